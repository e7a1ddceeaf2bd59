/*
 * Runs the XYZ, CXF and join commands: a menu handler asks for a path, hands it to a reader,
 * writer or join routine, and shows a message box when that fails. A true result means the drawing
 * changed, which addExchangeCommands turns into a new title and a repaint. Files given by path
 * take two steps instead: prepareExchangeByPath tests or reads the file while the old drawing
 * still exists, then importExchangeByPath fills the current one.
 */
#include "ExchangeCommands.h"
#include "AboutDialog.h"

#include <algorithm>
#include <new>
#include <optional>

#include <QDialog>

#include "CxfFile.h"
#include "Document.h"
#include "ElementList.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "MainFrame.h"
#include "Progress.h"
#include "Services.h"
#include "State.h"
#include "XyzFile.h"
#include "XyzFormatDialog.h"

namespace {

const char* const kXyzFilter = "(*.xyz)|*.xyz|All files (*.*)|*.*||";
const char* const kCxfFilter = "(*.cxf)|*.cxf|All files (*.*)|*.*||";
const char* const kDrawingFilter = "Vellumo_3D drawings (*.vlm)|*.vlm|All files (*.*)|*.*||";

// An empty result means that no path was chosen, and the callers then leave without a message. A
// null title, as onFileJoin passes, becomes an empty one before it reaches the request.
std::optional<std::string> choose(bool save, const char* filter, const char* extension, const char* title) {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = filter;
    request.defaultExtension = extension;
    request.title = title ? title : "";
    return platform::fileDialogs()->choose(request);
}

void report(const std::string& text) {
    platform::messageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// A file that holds more than the store can take keeps what came first; the DWG/DXF import says so alike.
void reportCapacity(bool stoppedAtCapacity, size_t kept, const std::string& path) {
    if (stoppedAtCapacity)
        report("The drawing is full: the import of \"" + CVellumo_3DDoc::fileNameOf(path) +
               "\" kept the first " + std::to_string(kept) + " elements.");
}

bool importXyz(const std::string& path) {
    XyzImport result;
    std::string error;
    if (!readXyzFile(path, result, error)) {
        report(error);
        return false;
    }
    reportCapacity(result.stoppedAtCapacity, result.imported, path);
    return true;
}

bool importCxf(const std::string& path) {
    CxfImport result;
    std::string error;
    // Each section's keyword in the bottom bar while the sheet is read.
    const auto shown = [](const std::string& keyword) {
        // The keyword is stored as well as shown: QtFrameServices::setWaitCursor looks at this
        // text to decide whether the coordinates must come back when the work ends.
        progressText() = keyword;
        showProgressText("");
    };
    if (!readCxfFile(path, result, error, shown)) {
        report(error);
        return false;
    }
    reportCapacity(result.stoppedAtCapacity, result.added, path);
    return true;
}

} // namespace

bool onFileImportXyz() {
    const std::optional<std::string> path = choose(false, kXyzFilter, ".xyz", "Open a XYZ file");
    return path && importXyz(*path);
}

bool onFileExportXyz() {
    const std::optional<std::string> path = choose(true, kXyzFilter, ".xyz", "Save a XYZ file");
    if (!path) return false;
    size_t written = 0;
    std::string error;
    if (!writeXyzFile(*path, written, error)) report(error);
    // Writing a file leaves the drawing as it was, so success gives false just as cancelling or
    // failing does.
    return false;
}

bool onFileImportCxf() {
    const std::optional<std::string> path = choose(false, kCxfFilter, ".cxf", "Open a CXF file");
    return path && importCxf(*path);
}

bool onFileJoin(JoinKind kind) {
    const std::optional<std::string> path = choose(false, kDrawingFilter, ".vlm", nullptr);
    if (!path) return false;
    JoinOutcome outcome;
    std::string error;
    if (!joinDrawingFile(*path, kind, outcome, error)) {
        report(error);
        return false;
    }
    switch (outcome) {
    case JoinOutcome::refused:
        report(
            kind == JoinKind::fourPoints
                ? "The drawings cannot be joined by four points: both need their four origin attach points."
                : "The drawings cannot be joined by two points: both need two distinct reference points.");
        return false;
    case JoinOutcome::loadedInPlace:
        // The drawing was empty: it is now the file, as File > Open made it.
        return true;
    case JoinOutcome::appended:
        return true;
    }
    return true;
}

bool prepareExchangeByPath(const std::string& path, FileKind kind, std::optional<PreparedXyz>& prepared) {
    // Emptied first, so that a refused file, a CXF file or another kind leaves no points of an
    // earlier call behind.
    prepared.reset();
    constexpr int64_t kNewDrawingRoom = kElementStoreCapacity - 2;
    if (kind == FileKind::cxf) {
        // Checked only: the sheet's angles are read in the new drawing's angle unit, which its
        // parameter file sets after this; a sheet is small, so it is read again into the new drawing.
        std::string error;
        if (checkCxfFile(path, kNewDrawingRoom, error)) return true;
        report(error);
        return false;
    }
    if (kind != FileKind::xyz) return false;
    PreparedXyz p;
    p.path = path;
    std::string error;
    // Column format and limit are those of the drawing to come; how full the open one is must not
    // shorten the list.
    if (!readXyzPoints(path, XyzFormat::ofNewDocument(), static_cast<size_t>(kNewDrawingRoom), p.points,
                       error)) {
        report(error);
        return false;
    }
    prepared = std::move(p);
    return true;
}

bool importExchangeByPath(const std::string& path, FileKind kind, std::optional<PreparedXyz> prepared) {
    // Free places, in 64 bits so that the comparison with the number of points is signed on both
    // sides. With a capacity of 1000 and 990 elements the room is 10: 10 prepared points are
    // appended, while 11 send the file to importXyz to be read afresh.
    const int64_t room = int64_t{drawing.elementCapacity} - drawing.elementCount;
    if (kind == FileKind::xyz && prepared && prepared->path == path &&
        static_cast<int64_t>(prepared->points.points.size()) <= room) {
        const XyzPoints& points = prepared->points;
        try {
            appendXyzMarkers(points);
        } catch (const std::bad_alloc&) {
            report("The XYZ file \"" + CVellumo_3DDoc::fileNameOf(path) +
                   "\" cannot be imported: there is not enough memory.");
            return false;
        }
        // The flag was set by the reading in prepareExchangeByPath, which says nothing about it; a
        // list cut short there is reported only now, once its points are in the drawing.
        reportCapacity(points.stoppedAtCapacity, points.points.size(), path);
        return true;
    }
    if (kind == FileKind::xyz) return importXyz(path);
    if (kind == FileKind::cxf) return importCxf(path);
    return false;
}

void addExchangeCommands(CommandHandlers& h, CMainFrame* frame) {
    auto xyzColumnsUsed = [] {
        // Code 4 marks a column that carries nothing: if every code is 4 the result is false and
        // both XYZ items are disabled, while a single other code enables them.
        return std::any_of(std::begin(drawing.xyzFieldCodes), std::end(drawing.xyzFieldCodes),
                           [](uint16_t c) { return c != 4; });
    };
    auto changed = [](bool drawingChanged) {
        if (!drawingChanged) return;
        documentWindow()->updateFrameTitle();
        documentWindow()->invalidateView();
    };
    h[cmd::fileXyzSetup].run = [frame] { // File > XYZ Setup...
        // The dialog can change the column codes, so the command states are worked out again for
        // the two XYZ items to follow.
        runXyzSetupDialog(frame, [](QDialog& d) { return appDialogs()->runModal(d); });
        frame->updateCommandUi();
    };
    h[cmd::fileImportXyz] = {[changed] { changed(onFileImportXyz()); }, {}, xyzColumnsUsed};
    h[cmd::fileExportXyz] = {[] { onFileExportXyz(); }, {}, xyzColumnsUsed};
    h[cmd::fileImportCxf].run = [changed] { changed(onFileImportCxf()); };
    h[cmd::fileJoin2].run = [changed] { changed(onFileJoin(JoinKind::twoPoints)); };
    h[cmd::fileJoin4].run = [changed] { changed(onFileJoin(JoinKind::fourPoints)); };
    h[cmd::fileJoinAdd].run = [changed] { changed(onFileJoin(JoinKind::add)); };
}
