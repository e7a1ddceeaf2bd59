#include "Application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <utility>

#include "DialogBars.h"
#include "DrawingView.h"
#include "PointInput.h"
#include "ViewInput.h"
#include "ViewPointInput.h"
#include "Zoom.h"

#include "AboutDialog.h"
#include "AttachCommands.h"
#include "AttachPoints.h"
#include "AttachView.h"
#include "AttributeMenus.h"
#include "CalculatorDialog.h"
#include "DialogCommands.h"
#include "Document.h"
#include "DrawingCommands.h"
#include "DrawingFile.h"
#include "DrawingView.h"
#include "DwgDxfCommands.h"
#include "EditCommands.h"
#include "EditDialogs.h"
#include "ElementDialogs.h"
#include "ExchangeCommands.h"
#include "FileDrop.h"
#include "FileTypes.h"
#include "Frame.h"
#include "FrameServices.h"
#include "KitHost.h"
#include "KitProgressView.h"
#include "MainFrame.h"
#include "PaletteCommands.h"
#include "ParameterFiles.h"
#include "PictureExport.h"
#include "PictureImport.h"
#include "PrintCommands.h"
#include "ProgramSeamList.h"
#include "Progress.h"
#include "State.h"
#include "Undo.h"
#include "XyzFormatDialog.h"

namespace {

// What a click in the view leads to outside the interaction code.
class AppPointInput : public PointInputServices {
  public:
    void setOriginAttachPoint(int n) override { ::setOriginAttachPoint(static_cast<int16_t>(n)); }
    void setDestinationAttachPoint(int n) override { ::setDestinationAttachPoint(static_cast<int16_t>(n)); }
    void invalidateView() override { documentWindow()->invalidateView(); }
};

// The element dialogs that a click in the view opens.
class AppElementDialogs : public ElementDialogs {
  public:
    void showTextDialog(int modify) override { ::showTextDialog(modify); }
    bool editPointCoordinates(double& x, double& y, double& z) override {
        return ::editPointCoordinates(x, y, z);
    }
    bool editCurveByDialog(int32_t number, bool circle) override {
        return ::editCurveByDialog(number, circle);
    }
};

CVellumo_3DView* makeDrawingView() {
    auto* view = new CVellumo_3DView;
    view->setObjectName(QStringLiteral("drawingView"));
    return view;
}

// The view commands of the Draw > View menu: the zoom mode, then a full repaint.
CommandHandler zoomCommand(int16_t mode, bool leavesSheetCorner, bool checkable) {
    CommandHandler h;
    h.run = [mode, leavesSheetCorner] {
        if (leavesSheetCorner) viewState.placingSheetCorner = 0;
        setZoom(mode);
        viewState.viewMode = mode;
        documentWindow()->invalidateView();
    };
    if (checkable) h.checked = [mode] { return viewState.viewMode == mode; };
    return h;
}

} // namespace

// Choosing a drawing command ends the placing of attach points and of the sheet corner: the next
// click draws.
void returnToDrawingInput() {
    viewState.placingSheetCorner = 0;
    switch (interaction.inputMode) {
    case InputMode::sheetCorner:
    case InputMode::attachPoint:
        setInputMode(InputMode::digitize);
        break;
    case InputMode::pointer:
    case InputMode::digitize:
    case InputMode::windowSelection:
        break;
    }
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

// The drawing-command switch of the Draw menu (the tool palette's buttons follow with the palette).
void selectDrawCommand(DrawCommand command) {
    InteractionState& in = interaction;
    returnToDrawingInput();
    if (isCurveCommand(command)) {
        if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier))
            in.curveInputMethod = !in.curveInputMethod;
        if (in.drawCommand == command) return;
    }
    // The feedback is drawn again from the construction state by the full repaint below.
    NullCanvas canvas;
    if (in.drawCommand == DrawCommand::measuring) endCalculator();
    if (command == DrawCommand::segment)
        acceptPoint(drawingView()->interactionSession(), cursorAsLastInput(), canvas);
    setDrawCommand(command);
    documentWindow()->invalidateView();
}

QString documentTypeEntryPath() {
    return QString::fromStdString(platform::userDataDir()) +
           QStringLiteral("/applications/vellumo3d.desktop");
}

bool registerDocumentType(const QString& executablePath) {
    const QString path = documentTypeEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QString exec = executablePath;
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vellumo_3D\n"
                                         "GenericName=Vellum Document\n"
                                         "Comment=Vellum Document\n"
                                         "Exec=\"%1\" %f\n"
                                         "Icon=vellumo3d\n"
                                         "Terminal=false\n"
                                         "X-Vellumo-DocumentType=Vellumo3D.Document\n")
                              .arg(exec);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == entry) return true;
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(entry.toUtf8()) == entry.toUtf8().size();
}

// The importers of files opened by path that are not drawings: pictures, DWG/DXF, XYZ and CXF.
class ProgramImporter final : public FileImporter {
  public:
    ProgramImporter(QWidget* frame, PreparedImports& prepared) : frame_(frame), prepared_(prepared) {}
    // What was read ahead is taken whatever the import does with it.
    bool importByPath(const std::string& path, FileKind kind) override {
        switch (kind) {
        case FileKind::picture:
            return pictures::openPictureByPath(path, std::exchange(prepared_.picture, std::nullopt));
        case FileKind::dwgDxf:
            return importDwgDxf(path, frame_, std::move(prepared_.dwgDxf));
        case FileKind::cxf:
        case FileKind::xyz:
            return importExchangeByPath(path, kind, std::exchange(prepared_.xyz, std::nullopt));
        case FileKind::drawing:
        case FileKind::other:
            break;
        }
        return false;
    }
    // Every kind is read and checked before the drawing is given up, so that a file that cannot be
    // taken is reported and leaves the drawing as it was.
    bool prepareImportByPath(const std::string& path, FileKind kind) override {
        switch (kind) {
        case FileKind::picture:
            return pictures::preparePictureByPath(path, prepared_.picture);
        case FileKind::dwgDxf:
            return prepareDwgDxfByPath(path, prepared_.dwgDxf);
        case FileKind::cxf:
        case FileKind::xyz:
            return prepareExchangeByPath(path, kind, prepared_.xyz);
        case FileKind::drawing:
        case FileKind::other:
            break;
        }
        return false;
    }
    void cancelImportByPath() override { prepared_.clear(); }

  private:
    QWidget* frame_;
    PreparedImports& prepared_;
};

// The frame's side of the seams, and every seam of the program connected for the frame's lifetime.
struct CVellumo_3DApp::WindowServices {
    WindowServices(CMainFrame& frame, RecentFileList& recent, FrameOwner& app, PreparedImports& prepared,
                   ProgramSeamTargets targets)
        : frameServices(frame, recent), importer(&frame, prepared), viewCommandsImpl(frame),
          kitProgress(frame, frameServices), seams(withFrame(targets)), ownerSeam(frame.owner, &app),
          drops(new FileDropFilter(&frame)) {}

    ProgramSeamTargets withFrame(ProgramSeamTargets t) {
        t.documentWindow = &frameServices;
        t.frameMenus = &frameServices;
        t.viewFrame = &frameServices;
        t.progressDisplay = &frameServices;
        t.pictureImportDialogs = &frameServices;
        t.fileImporter = &importer;
        t.pointInputServices = &pointInput;
        t.viewCommands = &viewCommandsImpl;
        t.elementDialogs = &elementDialogsImpl;
        t.kitProgressBar = &kitProgress;
        return t;
    }

    QtFrameServices frameServices;
    ProgramImporter importer;
    AppPointInput pointInput;
    AppElementDialogs elementDialogsImpl;
    FrameViewCommands viewCommandsImpl;
    // The kit's progress bar over the frame's readout.
    ReadoutProgressView kitProgress;
    platform::ScopedSeams<ProgramSeamTargets> seams;
    platform::ScopedSeam<FrameOwner> ownerSeam;
    // Files dropped on the frame (the frame owns the filter object).
    FileDropFilter* drops;
};

void EngineServices::serve(ViewSeamTargets& targets) {
    targets.attachTransformEngine = &attachEngine_;
    targets.renderServices = &render_;
    targets.renderSettings = &renderSettings_;
    targets.attachPointView = &attachPoints_;
    targets.metafileRasterizer = &metafiles_;
    targets.undoFeedback = &undoFeedback_;
}

CVellumo_3DApp::CVellumo_3DApp(const ServiceOverrides& overrides) : overrides_(overrides) {}

CVellumo_3DApp::~CVellumo_3DApp() {
    // A run that ends without the frame's close (start-up failed, or the object goes away first)
    // still stops the kit it started.
    stopKit();
    window_.reset();
    frame_.reset();
}

bool CVellumo_3DApp::InitInstance(const QStringList& arguments) {
    // The program folder.
    drawing.programFolder = QCoreApplication::applicationDirPath().toStdString();
    // The drawing-exchange kit, before any document can import or export through it.
    initDwgKit();
    kitStarted_ = true;
    // The recent-file list of four.
    recent_.load();
    // The drawing document type for the current user; a failure only skips it.
    registerDocumentType(QCoreApplication::applicationFilePath());
    // The main frame.
    frame_ = std::make_unique<CMainFrame>();
    view_.reset(overrides_.views ? overrides_.views->makeView() : makeDrawingView());
    qtServices_.parentWidget = frame_.get();
    qtFileDialogs_.parentWidget = frame_.get();
    connectWindow();
    frame_->setCommandHandlers(commandHandlers());
    connectPalette(*frame_);
    frame_->setRecentFiles(recent_.files());
    // The command line: the first drawing window, then a new drawing or the file named there.
    createDrawingWindow();
    QString file;
    for (const QString& a : arguments)
        if (!a.startsWith('-')) {
            file = a;
            break;
        }
    if (file.isEmpty()) {
        theDocument().OnNewDocument();
        frame_->OnUpdateFrameTitle(true);
    } else {
        // A file that cannot be read has been reported; the program goes on with a new drawing.
        if (!openDocumentFile(file)) {
            theDocument().OnNewDocument();
            frame_->OnUpdateFrameTitle(true);
        }
    }
    // Shown maximised. The geometry first, so that the frame fills the screen also where no
    // window manager carries out the maximise.
    if (const QScreen* screen = frame_->screen()) frame_->setGeometry(screen->availableGeometry());
    frame_->showMaximized();
    return true;
}

void CVellumo_3DApp::stopKit() {
    if (!kitStarted_) return;
    kitStarted_ = false;
    uninitDwgKit();
}

void CVellumo_3DApp::createDrawingWindow() {
    appDialogs()->runAbout(frame_.get());
    frame_->setView(view_.release());
}

void CVellumo_3DApp::OnAppAbout() {
    appDialogs()->runAbout(frame_.get());
}

bool CVellumo_3DApp::openDocumentFile(const QString& path) {
    const bool ok = theDocument().OnOpenDocument(path.toStdString());
    if (!ok) {
        recent_.remove(path);
        if (frame_) frame_->setRecentFiles(recent_.files());
    }
    return ok;
}

void CVellumo_3DApp::connectWindow() {
    ProgramSeamTargets targets;
    targets.services = overrides_.services ? overrides_.services : &qtServices_;
    targets.fileDialogs = overrides_.fileDialogs ? overrides_.fileDialogs : &qtFileDialogs_;
    targets.appDialogs = overrides_.appDialogs ? overrides_.appDialogs : &qtAppDialogs_;
    targets.drawingView = view_.get();
    engines_.serve(targets);
    window_ = std::make_unique<WindowServices>(*frame_, recent_, static_cast<FrameOwner&>(*this),
                                               state_.prepared, targets);
}

CommandHandlers CVellumo_3DApp::commandHandlers() {
    CVellumo_3DDoc& doc = theDocument();
    CMainFrame* frame = frame_.get();
    CommandHandlers h;
    h[cmd::fileNew].run = [&doc] { doc.OnFileNew(); };
    h[cmd::fileNewButton].run = [&doc] { doc.OnFileNew(); };
    h[cmd::fileOpen].run = [&doc] { doc.OnFileOpen(); };
    h[cmd::fileOpenButton].run = [&doc] { doc.OnFileOpen(); };
    h[cmd::fileSave].run = [&doc] { doc.OnFileSave(); };
    h[cmd::fileSaveAs].run = [&doc] { doc.OnFileSaveAs(); };
    h[cmd::appExit].run = [frame] { frame->close(); };
    h[cmd::editUndo].run = [&doc] { doc.OnEditUndo(); };
    h[cmd::fileImportImage].run = [] { pictures::onFileImportImage(); }; // File > Import > Image
    addExchangeCommands(h, frame);
    addPictureExportCommands(h, frame);
    h[cmd::appAbout].run = [this] { OnAppAbout(); };
    h[cmd::viewToolsBar] = {[frame] { frame->OnViewToolsBar(); },
                            [frame] { return frame->toolsBarShown = !frame->leftDock()->isHidden(); }};
    h[cmd::viewStandardBar] = {[frame] { frame->OnViewToolbar(); },
                               [frame] { return frame->standardBarShown = !frame->toolBar()->isHidden(); }};
    h[cmd::viewSheet] = zoomCommand(ViewMode::sheet, true, false);
    h[cmd::viewNormal] = zoomCommand(ViewMode::normal, true, false);
    h[cmd::viewNormalX2] = zoomCommand(ViewMode::normalTimes2, false, true);
    h[cmd::viewNormalX4] = zoomCommand(ViewMode::normalTimes4, false, true);
    h[cmd::viewNormalHalf] = zoomCommand(ViewMode::normalHalf, false, true);
    h[cmd::viewNormalQuarter] = zoomCommand(ViewMode::normalQuarter, false, true);
    h[cmd::zoomIn] = zoomCommand(ViewMode::zoomIn, true, false);
    h[cmd::zoomOut] = zoomCommand(ViewMode::zoomOut, true, false);
    h[cmd::zoomAll] = zoomCommand(ViewMode::zoomAll, true, false);
    // Zoom Window: the window is dragged in the view and the zoom happens at the release.
    h[cmd::zoomWindow].run = [] {
        viewState.placingSheetCorner = 0;
        startZoomWindow();
    };
    h[cmd::refresh].run = [] { documentWindow()->invalidateView(); }; // Refresh
    const std::pair<int, DrawCommand> drawCommands[] = {{cmd::drawSegments, DrawCommand::segment},
                                                        {cmd::drawPolygons, DrawCommand::polygon},
                                                        {cmd::drawCircles, DrawCommand::circle},
                                                        {cmd::drawArcs, DrawCommand::arc}};
    for (const auto& [id, command] : drawCommands)
        h[id] = {[command] { selectDrawCommand(command); },
                 [command] { return interaction.drawCommand == command; }};
    addDrawingCommandHandlers(h, frame);
    addPrintCommands(h, frame, state_.printLayout);
    addDwgDxfCommands(h, frame, state_.exportOptions);
    addAttachCommands(h);
    addDialogCommands(h, frame);
    addEditCommands(h, frame);
    addAttributeCommands(h, frame);
    addPaletteCommands(h, frame);
    addPictureClipboardCommands(h);
    return h;
}
