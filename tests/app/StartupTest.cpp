/*
 * Runs the program's start-up inside the test process and checks what it leaves behind: the frame,
 * the global drawing state, the connected seams, the user's registration entry and the recorded
 * messages. Whatever the start-up reads, such as settings, environment or a saved drawing, has to
 * be in place before start() is called, and the expectations follow it. The About box alone is
 * also tested directly, without a started program. An empty drawing already counts 2 elements, so
 * the first one added is number 3.
 */
#include <QAbstractButton>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "DialogBars.h"
#include "DrawingFile.h"
#include "EditDialogs.h"
#include "ElementBuilder.h"
#include "FrameServices.h"
#include "ImageWarp.h"
#include "KeysAndWheel.h"
#include "PictureImport.h"
#include "PointInput.h"
#include "ProgramSeamList.h"
#include "Progress.h"
#include "Renderer.h"
#include "Zoom.h"

namespace {

// Adds nothing to the fixture, so each test decides itself when start() runs and what it prepares
// first.
class StartupTest : public AppTest {};

TEST_F(StartupTest, WithoutArgumentsTheAboutBoxComesFirstThenTheFrameMaximised) {
    start();
    EXPECT_EQ(appDialogsAnswers.aboutCount, 1);
    // The answering double notes the frame's visibility at the moment of the first About call;
    // after start() the frame is already shown and the order could no longer be observed.
    EXPECT_FALSE(appDialogsAnswers.frameVisibleAtFirstAbout);
    EXPECT_TRUE(frame().isVisible());
    // The window state is a set of flags, so the maximised bit is tested by itself and other bits
    // may be set beside it.
    EXPECT_TRUE(frame().windowState() & Qt::WindowMaximized);
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
    EXPECT_NE(frame().view(), nullptr);
    EXPECT_EQ(frame().centralWidget(), frame().view());
    // A new, empty drawing ready to digitize segments.
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
    // New elements start solid: the frame sets the line pattern the reset leaves alone.
    EXPECT_EQ(drawing.currentLinePattern, 191);
    EXPECT_EQ(interaction.linePatternIndex, 16);
    EXPECT_EQ(drawing.programFolder, QCoreApplication::applicationDirPath().toStdString());
}

// The start-up connects every seam of the program's list: the doubles the test gave in place of
// the platform's services and dialogs, the program's own side for every other seam (not whatever
// the test program had connected), and the application's end puts back what was there before.
TEST_F(StartupTest, TheStartUpConnectsEverySeamAndItsEndPutsBackWhatWasThere) {
    // Taken before start(), because the start-up replaces these connections and this snapshot is
    // the reference for both comparisons below.
    const ProgramSeamTargets before = platform::connectedSeams<ProgramSeamTargets>();
    start();
    const ProgramSeamTargets during = platform::connectedSeams<ProgramSeamTargets>();
    // Only the three seams set here have an expected target; the rest stay null, which sends them
    // to the other branch of the loop, where differing from the earlier connection is enough.
    ProgramSeamTargets given;
    given.services = &messages();
    given.fileDialogs = &fileDialogs();
    given.appDialogs = &appDialogsAnswers;
    ProgramSeamTargets::forEach([&](auto& seam, auto member) {
        EXPECT_NE(during.*member, nullptr) << seam.interfaceName();
        if (given.*member)
            EXPECT_EQ(during.*member, given.*member) << seam.interfaceName();
        else
            EXPECT_NE(during.*member, before.*member) << seam.interfaceName();
    });
    // The window's seams go to the frame's services.
    EXPECT_NE(dynamic_cast<QtFrameServices*>(&*documentWindow()), nullptr);
    EXPECT_NE(dynamic_cast<QtFrameServices*>(&*viewFrame()), nullptr);
    EXPECT_TRUE(frame().owner.connected());
    // Destroying the application is what restores the seams, so the last snapshot must come after
    // it and frame() must not be used from here on.
    app.reset();
    const ProgramSeamTargets after = platform::connectedSeams<ProgramSeamTargets>();
    ProgramSeamTargets::forEach(
        [&](auto& seam, auto member) { EXPECT_EQ(after.*member, before.*member) << seam.interfaceName(); });
}

TEST_F(StartupTest, TheDocumentTypeIsRegisteredForTheUserWithoutAnExtension) {
    start();
    QFile entry(documentTypeEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Comment=Vellum Document"));
    // The program path is quoted so that a folder name with spaces stays one argument; %f is where
    // the desktop puts the file to open.
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\" %f"));
    EXPECT_FALSE(text.contains("MimeType"));
}

TEST_F(StartupTest, AnUnwritableDataFolderOnlySkipsTheRegistration) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // An ordinary file stands where the data folder should be, so no folder or entry can be
    // created beneath it.
    const std::string blocker = tempPath("not-a-folder");
    QFile f(QString::fromStdString(blocker));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(blocker));
    start();
    // Put back before the expectations, so later tests in this process do not inherit the blocked
    // folder.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(StartupTest, ADrawingNamedOnTheCommandLineOpensInTheFirstWindow) {
    {
        // Recording services serve only while the file is prepared; the block ends before start()
        // connects the fixture's own.
        platform::ScopedRecordingServices quiet;
        theDocument().OnNewDocument();
        addElement(typeSegment, 0, 10, 10, 0, 500, 300, 0, 1, 0, 191);
        std::string error;
        ASSERT_TRUE(writeDrawing(tempPath("start.vlm"), error, false)) << error;
    }
    // Empties the drawing again, so the count of 3 after start() can only come from the file: 2 of
    // an empty drawing plus the saved segment.
    theDocument().OnNewDocument();
    start({QString::fromStdString(tempPath("start.vlm"))});
    EXPECT_EQ(appDialogsAnswers.aboutCount, 1);
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentFileName, "start.vlm");
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -start.vlm");
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_TRUE(frame().windowState() & Qt::WindowMaximized);
}

TEST_F(StartupTest, AnUnreadableFileOnTheCommandLineIsReportedAndTheProgramRuns) {
    start({QString::fromStdString(tempPath("missing.vlm"))});
    ASSERT_EQ(messages().messages.size(), 1u)
        << messages().messages[0].text << "|" << messages().messages.back().text;
    EXPECT_NE(messages().messages[0].text.find("missing.vlm"), std::string::npos);
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_TRUE(drawing.currentFileName.empty());
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
}

TEST_F(StartupTest, TheRecentFileListIsLoadedFromTheSettings) {
    {
        // The settings object lives in its own block because its destructor writes pending changes
        // out before the program reads them.
        QSettings s;
        s.setValue("Recent File List/File1", "/tmp/one.vlm");
        s.setValue("Recent File List/File2", "/tmp/two.vlm");
    }
    start();
    EXPECT_EQ(app->recentFiles().files(), (QStringList{"/tmp/one.vlm", "/tmp/two.vlm"}));
    const QList<QAction*> items = frame().recentFileActions();
    // The menu keeps four entries whatever the list holds; with two files the third is present but
    // hidden.
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_EQ(items[0]->text(), "&1 /tmp/one.vlm");
    EXPECT_TRUE(items[1]->isVisible());
    EXPECT_FALSE(items[2]->isVisible());
}

TEST_F(StartupTest, TheAboutBoxShowsTheVersionLineAndClosesOnAClick) {
    EXPECT_EQ(aboutVersionText(), "Version RELEASE 9.02 ");
    CAboutDlg box;
    EXPECT_EQ(box.windowTitle(), "Info Vellumo_3D");
    EXPECT_EQ(box.versionText(), "Version RELEASE 9.02 ");
    // Without a button in the box, the click below lands on the dialog itself.
    EXPECT_TRUE(box.findChildren<QAbstractButton*>().isEmpty());
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Rejected);
}

TEST_F(StartupTest, HelpAboutShowsTheBoxAgain) {
    start();
    choose(cmd::appAbout);
    // One showing comes from the start-up and one from the menu command.
    EXPECT_EQ(appDialogsAnswers.aboutCount, 2);
}

TEST_F(StartupTest, TheFrameHasItsToolbarAndThreeBarsAndNoStatusBar) {
    start();
    ASSERT_NE(frame().toolBar(), nullptr);
    EXPECT_EQ(frame().toolBarArea(frame().toolBar()), Qt::TopToolBarArea);
    EXPECT_EQ(frame().dockWidgetArea(frame().leftDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame().dockWidgetArea(frame().bottomDock()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame().dockWidgetArea(frame().rightDock()), Qt::RightDockWidgetArea);
    EXPECT_EQ(frame().bottomBar()->scrollBar()->orientation(), Qt::Horizontal);
    EXPECT_EQ(frame().rightBar()->scrollBar()->orientation(), Qt::Vertical);
    // Searched among the children because QMainWindow::statusBar() would create a bar when there
    // is none.
    EXPECT_EQ(frame().findChildren<QStatusBar*>().size(), 0);
    // The end of the toolbar: constraints, the attribute buttons, About, the coordinate buttons.
    QStringList tail;
    const QList<QAction*> buttons = frame().toolBar()->actions();
    // Separators are actions too, so the last 11 entries are nine buttons and two separators.
    for (int i = buttons.size() - 11; i < buttons.size(); ++i)
        tail << (buttons[i]->isSeparator() ? QString("-") : buttons[i]->toolTip());
    EXPECT_EQ(tail,
              (QStringList{"Vertical", "-", "Grid", "Color", "Thickness", "Line pattern", "Fill pattern", "-",
                           "About", "Cartesian coordinates", "Polar coordinates"}));
}

} // namespace
