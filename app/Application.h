// The application object and its start-up: program folder, settings with the recent-file list,
// the per-user registration of the drawing document type, the main frame, the command line (the
// first drawing window, or the file named there) and the frame shown maximised.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "AboutDialog.h"
#include "AppState.h"
#include "AttachEngine.h"
#include "AttachView.h"
#include "CommandTable.h"
#include "MainFrame.h"
#include "RecentFiles.h"
#include "ViewInput.h"
#include "ViewSeamList.h"
#include "qt/QtFileDialogs.h"
#include "qt/QtServices.h"

class CVellumo_3DView;

// Makes the drawing view (a test or benchmark may give its own view).
class ViewFactory {
  public:
    virtual ~ViewFactory() = default;
    virtual CVellumo_3DView* makeView() = 0;
};

// The engines under the window: the attach engine serves the drawing model, the view's attach points
// and metafile player the picture layer, the engine and the picture painter the renderer, the view's
// feedback Undo. The start-up makes one; a program without the main window (a benchmark) makes one
// the same way.
class EngineServices {
  public:
    EngineServices() = default;
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;
    // Points the seams these engines serve at them.
    void serve(ViewSeamTargets& targets);
    // The renderer's settings the seams are pointed at.
    RenderSettings& renderSettings() { return renderSettings_; }

  private:
    AttachEngineService attachEngine_;
    EngineRenderServices render_;
    RenderSettings renderSettings_;
    ViewAttachPoints attachPoints_;
    ViewMetafileRasterizer metafiles_;
    ViewUndoFeedback undoFeedback_;
};

// What a test or a benchmark gives the start-up in place of the program's own services (none of
// them owned); each one left null is the program's own: Qt's message boxes and file dialogs, the
// modal dialogs run over the frame, the program's drawing view.
struct ServiceOverrides {
    platform::Services* services = nullptr;
    platform::FileDialogs* fileDialogs = nullptr;
    AppDialogs* appDialogs = nullptr;
    ViewFactory* views = nullptr;
};

class CVellumo_3DApp : private FrameOwner {
  public:
    explicit CVellumo_3DApp(const ServiceOverrides& overrides = {});
    ~CVellumo_3DApp();
    CVellumo_3DApp(const CVellumo_3DApp&) = delete;
    CVellumo_3DApp& operator=(const CVellumo_3DApp&) = delete;

    // Start-up. `arguments` are the command line without the program name. False ends the program.
    bool InitInstance(const QStringList& arguments);
    // Help > About: the About box, modal.
    void OnAppAbout();

    CMainFrame* mainFrame() const { return frame_.get(); }
    AppState& state() { return state_; }
    RecentFileList& recentFiles() { return recent_; }
    // Opens a file by path as the shell and the recent-file list do; a drawing that cannot be read
    // leaves the list.
    bool openDocumentFile(const QString& path);
    // The handlers of every command the program has.
    CommandHandlers commandHandlers();

  private:
    struct WindowServices;
    void openRecentFile(const QString& path) override { openDocumentFile(path); }
    void shutdownKit() override { stopKit(); }
    // The drawing window: the About box first, then the view in the frame.
    void createDrawingWindow();
    // Stops the drawing-exchange kit once, when this start-up started it.
    void stopKit();
    // Connects the frame's side of the seams (once the frame exists).
    void connectWindow();

    ServiceOverrides overrides_;
    // Outlives the frame and the commands that use it.
    AppState state_;
    platform::QtServices qtServices_;
    platform::QtFileDialogs qtFileDialogs_;
    QtAppDialogs qtAppDialogs_;
    EngineServices engines_;
    std::unique_ptr<CMainFrame> frame_;
    // The drawing view until the frame takes it.
    std::unique_ptr<CVellumo_3DView> view_;
    // The frame's side of every seam towards the window, and every seam connected (goes before
    // the frame).
    std::unique_ptr<WindowServices> window_;
    bool kitStarted_ = false;
    RecentFileList recent_;
};

// Writes the per-user desktop entry of the drawing document type under $XDG_DATA_HOME/applications
// (no file extension is associated with it). Returns false when it could not be written.
bool registerDocumentType(const QString& executablePath);
// Where that entry goes.
QString documentTypeEntryPath();
