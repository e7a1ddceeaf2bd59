// The application object and its start-up: program folder, settings with the recent-file list,
// the per-user registration of the drawing document type, the main frame, the command line (the
// first drawing window, or the file named there) and the frame shown maximised.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "CommandTable.h"
#include "RecentFiles.h"

class CMainFrame;
class QWidget;

class CVellumo_3DApp {
  public:
    CVellumo_3DApp();
    ~CVellumo_3DApp();
    CVellumo_3DApp(const CVellumo_3DApp&) = delete;
    CVellumo_3DApp& operator=(const CVellumo_3DApp&) = delete;

    // Start-up. `arguments` are the command line without the program name. False ends the program.
    bool InitInstance(const QStringList& arguments);
    // Help > About: the About box, modal.
    void OnAppAbout();

    CMainFrame* mainFrame() const { return frame_.get(); }
    RecentFileList& recentFiles() { return recent_; }
    // Opens a file by path as the shell and the recent-file list do; a drawing that cannot be read
    // leaves the list.
    bool openDocumentFile(const QString& path);
    // The handlers of every command the program has.
    CommandHandlers commandHandlers();

    // Makes the drawing view (the real view unless a test or benchmark replaces it).
    std::function<QWidget*()> makeView;

  private:
    // The drawing window: the About box first, then the view in the frame.
    void createDrawingWindow();
    void connectDocument();
    // Stops the drawing-exchange kit once, when this start-up started it.
    void stopKit();

    std::unique_ptr<CMainFrame> frame_;
    // The kit's progress bar over the frame's readout (goes before the frame).
    std::unique_ptr<class ReadoutProgressView> kitProgress_;
    bool kitStarted_ = false;
    RecentFileList recent_;
};

// The application object (nullptr outside its lifetime).
CVellumo_3DApp* theApp();

// Writes the per-user desktop entry of the drawing document type under $XDG_DATA_HOME/applications
// (no file extension is associated with it). Returns false when it could not be written.
bool registerDocumentType(const QString& executablePath);
// Where that entry goes.
QString documentTypeEntryPath();
