#include "FileDrop.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "Document.h"
#include "DrawingView.h"
#include "DwgDxfCommands.h"
#include "ExchangeCommands.h"
#include "KitDatabase.h"
#include "PictureImport.h"
#include "Selection.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

bool isDrawingEnding(const std::string& e) {
    return e == "vlm" || e == "VLM" || e == "Vlm";
}

// A dropped raster picture that opens but holds no picture the toolkit reads. The importer adds
// nothing for it without a word (as File > Import does); a drop says why nothing happened. DIB files
// are left to the importer, which reads packed DIBs that the toolkit does not.
bool unreadableRaster(const QString& path, const std::string& ending) {
    for (const char* e : {"bmp", "BMP", "jpg", "JPG", "gif", "GIF", "ico", "ICO"})
        if (ending == e) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && !QImageReader(&file).canRead();
        }
    return false;
}

// Holds fileGiven while a dropped file is read, so that the importers take its path.
struct FileGiven {
    FileGiven() { drawing.fileGiven = 1; }
    ~FileGiven() { drawing.fileGiven = 0; }
};

} // namespace

void openDroppedFiles(const QStringList& paths, QWidget* frame) {
    if (paths.isEmpty()) return;
    const FileGiven given;
    const QString path = paths.first();
    const std::string p = path.toStdString();
    const std::string ending = p.size() >= 3 ? p.substr(p.size() - 3) : p;
    // A folder is no file to read, whatever its name ends with.
    const bool folder = QFileInfo(path).isDir();
    if (!folder) {
        if (isDrawingEnding(ending)) {
            theDocument().OnDropDrawing(p);
        } else if (unreadableRaster(path, ending)) {
            platform::messageBox("The picture \"" + QFileInfo(path).fileName().toStdString() +
                                     "\" cannot be read.",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else if (pictures::isPictureEnding(ending)) {
            const int32_t before = drawing.elementCount;
            pictures::importDroppedPicture(p);
            if (drawing.elementCount > before) setUndoKind(UndoKind::add);
        } else if (isDwgDxfEnding(ending)) {
            importDwgDxf(p, frame);
            clearSelection();
        } else if (isExchangeEnding(ending)) {
            const int32_t before = drawing.elementCount;
            drawing.countBeforeAdd = before;
            importExchangeByPath(p, ending);
            if (drawing.elementCount > before) setUndoKind(UndoKind::add);
            clearSelection();
        }
    }
    if (mainView) mainView->invalidate();
}

FileDropFilter::FileDropFilter(QWidget* frame) : QObject(frame), frame_(frame) {
    frame->setAcceptDrops(true);
    frame->installEventFilter(this);
}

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
    if (file.open(QIODevice::ReadOnly)) {
        file.close();
        helpPageOpener()(QUrl::fromLocalFile(path));
        return;
    }
    platform::messageBox("File not found:" + path.toStdString());
}
