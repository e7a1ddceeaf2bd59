/*
 * Turns a drop on the frame into one import: the event filter collects the local paths,
 * openDroppedFiles picks a reader by the kind of the first, and the view is repainted afterwards.
 * For pictures, CXF and XYZ files the element count before and after decides whether Undo is set
 * here. The help page is separate: its path is built, tested by opening the file and passed to a
 * replaceable opener.
 */
#include "FileDrop.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "Document.h"
#include "DrawingView.h"
#include "DwgDxfCommands.h"
#include "ExchangeCommands.h"
#include "FileKinds.h"
#include "Frame.h"
#include "KitDatabase.h"
#include "PictureImport.h"
#include "Selection.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

// Links to web pages are left out and the order is kept. Without mime data or URLs the list is
// empty, which the filter takes as nothing to accept.
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// Holds fileGiven while a dropped file is read, so that the importers take its path.
struct FileGiven {
    FileGiven() { drawing.fileGiven = 1; }
    ~FileGiven() { drawing.fileGiven = 0; }
};

} // namespace

void openDroppedFiles(const QStringList& paths, QWidget* frame) {
    if (paths.isEmpty()) return;
    // Lives until the function ends, so the flag also drops back to 0 when a reader throws.
    const FileGiven given;
    const QString path = paths.first();
    const std::string p = path.toStdString();
    // A folder is no file to read, whatever its name ends with.
    const FileKind kind = QFileInfo(path).isDir() ? FileKind::other : fileKindOf(p);
    switch (kind) {
    case FileKind::drawing:
        theDocument().OnDropDrawing(p);
        break;
    case FileKind::picture: {
        // The picture loader names a file it cannot read.
        const int32_t before = drawing.elementCount;
        pictures::importDroppedPicture(p);
        if (drawing.elementCount > before) setUndoKind(UndoKind::add);
        break;
    }
    case FileKind::dwgDxf:
        importDwgDxf(p, frame);
        clearSelection();
        break;
    case FileKind::cxf:
    case FileKind::xyz: {
        const int32_t before = drawing.elementCount;
        const int32_t undoneCount = drawing.countBeforeAdd;
        // Set before the import, with the old value kept aside. With 12 elements and an old value
        // of 5, a file adding 30 gives 42 and keeps 12 for Undo; a refused file leaves 12
        // elements, and 5 is put back.
        drawing.countBeforeAdd = before;
        importExchangeByPath(p, kind);
        // A refused file leaves Undo as it was.
        if (drawing.elementCount > before)
            setUndoKind(UndoKind::add);
        else
            drawing.countBeforeAdd = undoneCount;
        clearSelection();
        break;
    }
    case FileKind::other:
        break;
    }
    documentWindow()->invalidateView();
}

FileDropFilter::FileDropFilter(QWidget* frame) : QObject(frame), frame_(frame) {
    frame->setAcceptDrops(true);
    frame->installEventFilter(this);
}

// True ends the event here, even for a drag without local files that was not accepted; false
// passes it on to the frame.
bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != frame_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!localFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!localFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList paths = localFiles(e->mimeData());
        if (paths.isEmpty()) return false;
        e->acceptProposedAction();
        openDroppedFiles(paths, frame_);
        return true;
    }
    default:
        return false;
    }
}

std::function<void(const QUrl&)>& helpPageOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

QString helpGuidePath() {
    return QString::fromStdString(drawing.programFolder) +
           QStringLiteral("/English_Help/Vellumo_3D_Guide.html");
}

void openHelpGuide() {
    const QString path = helpGuidePath();
    QFile file(path);
    // Opening tests more than existence: a guide that is there but cannot be read gets the message
    // too.
    if (file.open(QIODevice::ReadOnly)) {
        file.close();
        helpPageOpener()(QUrl::fromLocalFile(path));
        return;
    }
    platform::messageBox("File not found:" + path.toStdString());
}
