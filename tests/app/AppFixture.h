// A started application with every dialog answered by the test: message boxes through the recording
// services, file dialogs from a queue, the About box counted.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDialogsDouble.h"
#include "Application.h"
#include "CommandTable.h"
#include "Document.h"
#include "MainFrame.h"
#include "PlatformDoubles.h"
#include "State.h"
#include "Undo.h"

// The About box counted; a settings dialog answered by `modal` (rejected while it is unset).
class ScriptedAppDialogs : public AnsweringAppDialogs {
  public:
    std::function<int(QDialog&)> modal;
    int runModal(QDialog& dialog) override { return modal ? modal(dialog) : int(QDialog::Rejected); }
};

// Watches the bottom bar's progress bar through a piece of long work: the values it was given, how
// often it was painted, and whether the wait cursor was on each time.
class ProgressWatch : public QObject {
  public:
    explicit ProgressWatch(CMainFrame& frame);
    ~ProgressWatch() override;
    // The bar went up (never down) to near its end in at least `steps` steps, it was painted
    // while the work ran, the wait cursor was on at each step; now the bar is hidden and the wait
    // cursor is gone. Work spread over threads may be done before the interface thread tells
    // more than its end: such work asks for one step.
    void expectMovedAndTakenDown(size_t steps = 3) const;
    std::vector<int> values;
    int paints = 0, stepsWithoutWaitCursor = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class QProgressBar* bar_ = nullptr;
};

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the application with these command-line arguments.
    void start(const QStringList& arguments = {});
    // Chooses a command from the menu bar (or the toolbar when the menu has no such item).
    void choose(int id);
    CMainFrame& frame() { return *app->mainFrame(); }
    platform::RecordingServices& messages() { return services.recorder; }
    platform::QueuedFileDialogs& fileDialogs() { return dialogs.dialogs; }
    // Adds a segment as drawing by mouse does, with undo kind Add.
    void drawSegment(double x);
    // A point of the view in the main window's coordinates.
    QPoint inWindow(QPoint p);
    // A click and a double click of the left button at p in the view, through the main window, with the
    // pointer moved there first as a user's hand moves it.
    void click(QPoint p);
    void doubleClick(QPoint p);
    // Drops the files on the frame as a drag from the file manager does.
    void drop(const QStringList& paths);
    void drop(const std::string& path);
    // The text of the last message box, empty when none was shown.
    std::string lastMessage();
    std::string tempPath(const std::string& name);

    platform::ScopedRecordingServices services;
    platform::ScopedFileDialogs dialogs;
    ScriptedAppDialogs appDialogsAnswers;
    // The fixture's dialogs answer also outside the application's lifetime.
    platform::ScopedSeam<AppDialogs> appDialogsSeam{appDialogs(), &appDialogsAnswers};
    std::unique_ptr<CVellumo_3DApp> app;
    std::string dir;
};

// Every settings dialog is accepted as it opens, and its title kept in `shown`.
class AcceptingDialogsTest : public AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> shown;
};
