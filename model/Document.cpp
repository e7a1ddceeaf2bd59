#include "Document.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "DrawingFile.h"
#include "Editing.h"
#include "FileDialogs.h"
#include "FileKinds.h"
#include "Frame.h"
#include "Geometry.h"
#include "ParameterFiles.h"
#include "Reset.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "Undo.h"

CVellumo_3DDoc& theDocument() {
    static CVellumo_3DDoc doc;
    return doc;
}

platform::Seam<FileImporter>& fileImporter() {
    static platform::Seam<FileImporter> seam;
    return seam;
}

namespace {

const char* const kDrawingFilter = "Vellumo_3D drawings (*.vlm)|*.vlm|All files (*.*)|*.*||";

// loadingDocument is 1 only while a drawing is read; also when the read throws.
class LoadingFlag {
  public:
    LoadingFlag() { drawing.loadingDocument = 1; }
    ~LoadingFlag() { drawing.loadingDocument = 0; }
    LoadingFlag(const LoadingFlag&) = delete;
    LoadingFlag& operator=(const LoadingFlag&) = delete;
};

std::optional<std::string> chooseDrawingFile(bool save) {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = kDrawingFilter;
    request.defaultExtension = ".vlm";
    return platform::fileDialogs()->choose(request);
}

bool fileIsReadable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void report(const std::string& text) {
    platform::messageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// A drawing that has just been read has nothing to undo: whatever the slot held belonged to the
// drawing before, and "Undo Add" would drop the records just read.
void clearUndoAfterLoad() {
    drawing.countBeforeAdd = drawing.elementCount;
    setUndoKind(UndoKind::none);
}

// Whether leaving the drawing needs the save prompt: only a drawing with something in it that
// changed since it was read or written (a named one emptied by the user counts too).
bool drawingNeedsSaving() {
    if (drawing.elementCount <= 2 && drawing.currentFileName.empty()) return false;
    return drawingModified();
}

} // namespace

void CVellumo_3DDoc::resetDrawing() {
    ::resetDrawing();
}

bool CVellumo_3DDoc::OnNewDocument() {
    resetDrawing();
    drawing.pictureRebuildStatus = 1;
    drawing.initialisingDocument = 1;
    // A drawing read by path starts from a new document too: its parameter files are read also
    // then, and the drawing's own values replace what they carry.
    const int32_t loading = drawing.loadingDocument;
    drawing.loadingDocument = 0;
    runSilentParameterLoaders();
    drawing.loadingDocument = loading;
    drawing.initialisingDocument = 0;
    markDrawingUnmodified();
    return true;
}

std::string CVellumo_3DDoc::ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return {};
    return path.substr(slash + 1);
}

std::string CVellumo_3DDoc::fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CVellumo_3DDoc::savePromptText() {
    std::string text = stringText(181);
    if (drawing.currentFileName.empty())
        text += std::string(stringText(182)) + " ?";
    else
        text += drawing.currentFileName;
    return text;
}

bool CVellumo_3DDoc::readDrawingFileReporting(const std::string& path, DrawingFileRead& read) {
    WaitCursor wait;
    std::string error;
    if (readDrawingFile(path, read, error)) return true;
    report(error);
    return false;
}

bool CVellumo_3DDoc::writeDrawingTo(const std::string& path) {
    WaitCursor wait;
    std::string error;
    if (writeDrawing(path, error)) {
        markDrawingUnmodified();
        return true;
    }
    report(error);
    return false;
}

void CVellumo_3DDoc::adoptFile(const std::string& path) {
    drawing.currentFilePath = path;
    drawing.currentFileName = fileNameOf(path);
    documentWindow()->addRecentFile(path);
}

void CVellumo_3DDoc::forgetFile() {
    drawing.currentFileName.clear();
    drawing.currentFilePath.clear();
    documentPath.clear();
}

void CVellumo_3DDoc::releaseAllPictures() {
    // Kept deleted records first (leaving kind 1 releases them), then the drawing's own.
    setUndoKind(UndoKind::none);
    const int32_t n =
        std::min<int32_t>(drawing.elementCount, static_cast<int32_t>(drawing.elementList.size()));
    for (int32_t i = 3; i <= n; ++i)
        releaseElementPicture(std::as_const(drawing.elementList)[static_cast<size_t>(i - 1)]);
}

bool CVellumo_3DDoc::saveBeforeDiscard(bool& cancelled) {
    cancelled = false;
    drawing.formatVersion = 9;
    if (!drawing.currentFileName.empty()) {
        return writeDrawingTo(drawing.currentFilePath);
    }
    const std::optional<std::string> chosen = chooseDrawingFile(true);
    if (!chosen) {
        cancelled = true;
        return false;
    }
    documentPath = *chosen;
    if (!writeDrawingTo(documentPath)) return false;
    drawing.currentFilePath = documentPath;
    return true;
}

bool CVellumo_3DDoc::needsSaving() {
    return drawingNeedsSaving();
}

bool CVellumo_3DDoc::askToSaveAndEmpty() {
    if (!drawingNeedsSaving()) {
        if (drawing.elementCount <= 2) return true;
        // Unchanged since read or written: given up without asking.
    } else {
        const int answer = platform::messageBox(savePromptText(), platform::MB_YESNOCANCEL);
        if (answer == platform::IDCANCEL) return false;
        if (answer == platform::IDYES) {
            bool cancelled = false;
            // Cancel in the Save dialog goes on without saving; a write that failed keeps the drawing.
            if (!saveBeforeDiscard(cancelled) && !cancelled) return false;
        }
        if (answer == platform::IDNO) drawing.closing = 1;
    }
    releaseAllPictures();
    initEmptyDrawing();
    drawing.joinReferenceSegment[0] = {0, 0};
    drawing.joinReferenceSegment[1] = {0, 0};
    interaction.lastSelectionWasSingle = 0;
    interaction.selectionActive = 0;
    interaction.multipleSelection = 0;
    interaction.selectedCount = 0;
    return true;
}

void CVellumo_3DDoc::OnFileNew() {
    if (!askToSaveAndEmpty()) return;
    ::resetDrawing();
    drawing.pictureRebuildStatus = 1;
    documentWindow()->invalidateBars();
    // Save after New must never write over the drawing that was open before.
    forgetFile();
    documentWindow()->setWindowText(stringText(57344));
    documentWindow()->emptyClipboard();
    drawing.sheetWidth = roundToInt(drawing.sheetWidthCm * 100);
    drawing.sheetHeight = roundToInt(drawing.sheetHeightCm * 100);
    documentWindow()->invalidateView();
}

void CVellumo_3DDoc::OnFileOpen() {
    const std::optional<std::string> chosen = chooseDrawingFile(false);
    if (!chosen) return;
    // "All files" may give a picture or an exchange file: opened as the shell opens it.
    OnOpenDocument(*chosen);
}

bool CVellumo_3DDoc::openDrawing(const std::string& path, bool askToSave) {
    if (!fileIsReadable(path)) {
        report("The drawing file \"" + fileNameOf(path) + "\" cannot be opened.");
        return false;
    }
    // The file is read whole before the open drawing is given up: one that cannot be taken is
    // reported by name and the drawing stays as it was, under its own name.
    DrawingFileRead read;
    if (!readDrawingFileReporting(path, read)) return false;
    if (askToSave && !askToSaveAndEmpty()) return true;
    takeDrawingRead(path, std::move(read));
    return true;
}

void CVellumo_3DDoc::takeDrawingRead(const std::string& path, DrawingFileRead&& read) {
    {
        // The drawing starts from a new document, then takes what was read.
        LoadingFlag loading;
        WaitCursor wait;
        applyDrawingFile(std::move(read));
        documentPath = path;
        adoptFile(path);
        clearUndoAfterLoad();
        computeGeoreferenceTransforms();
        clearSelectionForUndo();
        // A picture that could not be rebuilt ends the program, as the load says. What is in memory
        // is the file without that picture: nothing of the user's is lost by closing, and a save
        // would only write the file again without it, so the close asks nothing.
        if (drawing.pictureRebuildStatus == 0) {
            markDrawingUnmodified();
            documentWindow()->closeMainFrame();
            return;
        }
        documentWindow()->invalidateBars();
        drawing.attributeSettersByValue = 1;
        frameMenus()->applyStoredAttributes();
        setupDrawingParameters();
        drawing.attributeSettersByValue = 0;
        markDrawingUnmodified();
    }
    documentWindow()->updateFrameTitle();
    documentWindow()->invalidateView();
}

void CVellumo_3DDoc::OnFileSave() {
    drawing.formatVersion = 9;
    if (drawing.currentFileName.empty()) {
        bool cancelled = false;
        if (saveBeforeDiscard(cancelled)) {
            adoptFile(drawing.currentFilePath);
            documentWindow()->updateFrameTitle();
        }
        documentWindow()->invalidateView();
        return;
    }
    if (writeDrawingTo(drawing.currentFilePath)) documentWindow()->addRecentFile(drawing.currentFilePath);
    documentWindow()->invalidateView();
}

void CVellumo_3DDoc::OnFileSaveAs() {
    drawing.formatVersion = 9;
    const std::optional<std::string> chosen = chooseDrawingFile(true);
    if (!chosen) return;
    documentPath = *chosen;
    if (writeDrawingTo(documentPath)) adoptFile(documentPath);
    documentWindow()->setWindowText(std::string(stringText(172)) + drawing.currentFileName);
    documentWindow()->updateFrameTitle();
    documentWindow()->invalidateView();
}

bool CVellumo_3DDoc::OnOpenDocument(const std::string& path) {
    const FileKind kind = fileKindOf(path);
    // A file the program cannot take is reported by name and the drawing stays as it was.
    if (kind == FileKind::other) {
        report("The file \"" + fileNameOf(path) + "\" is not a drawing, a picture or an exchange file.");
        return false;
    }
    if (kind == FileKind::drawing) return openDrawing(path, true);
    if (!fileIsReadable(path)) {
        report("The file \"" + fileNameOf(path) + "\" cannot be opened.");
        return false;
    }
    // Any other file is read and checked before the drawing is given up: one the reader refuses
    // has been reported and changes nothing.
    if (!fileImporter()->prepareImportByPath(path, kind)) return false;
    // Opening by path replaces the drawing as File > Open does, so it asks first.
    if (!askToSaveAndEmpty()) {
        fileImporter()->cancelImportByPath();
        return true;
    }
    OnNewDocument();
    // An import is a new, unnamed drawing: Ctrl+S must not write it over the last named file.
    forgetFile();
    const bool ok = fileImporter()->importByPath(path, kind);
    clearSelectionForUndo();
    documentWindow()->updateFrameTitle();
    documentWindow()->invalidateView();
    return ok;
}

bool CVellumo_3DDoc::OnDropDrawing(const std::string& path) {
    return openDrawing(path, false);
}

void CVellumo_3DDoc::OnEditUndo() {
    performUndo();
}
