/*
 * Drives the started main frame through its public calls and menu commands, then checks the
 * window, the shared drawing and view state, and the messages shown. Answers to prompts and file
 * dialogs are queued before the action that asks for them, so a test's order of pushes has to
 * match the order of questions. The closing tests cover when the save prompt appears, what each
 * answer does to the drawing and when the exchange kit stops. The others cover the title, scroll
 * bars, toolbars, readout, Undo and the colour menu, which have to follow the state behind them.
 */
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>

#include "AppFixture.h"
#include "DialogBars.h"
#include "Editing.h"
#include "KitHost.h"
#include "KitServices.h"
#include "ParameterFiles.h"
#include "Progress.h"
#include "TestSupport.h"

namespace {

// The start of the save prompt. The tests append the file name, or "Untitled ?" for a drawing that
// has no name yet.
const std::string kPrompt = "Do you want to save the modifications to ";

class MainFrameTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    // The frame may refuse to close, so the result is read from its visibility: true means the
    // close went through, false that the program is still running.
    bool closeFrame() {
        frame().close();
        return !frame().isVisible();
    }
};

TEST_F(MainFrameTest, TitleFollowsTheFileName) {
    drawing.currentFileName = "a.vlm";
    frame().OnUpdateFrameTitle(true);
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -a.vlm");
    drawing.currentFileName.clear();
    // The name is already empty here, yet the title must keep a.vlm until a call with true.
    frame().OnUpdateFrameTitle(false); // without the add-to-title flag nothing changes
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -a.vlm");
    frame().OnUpdateFrameTitle(true);
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
}

TEST_F(MainFrameTest, ClosingAnEmptyDrawingAsksNothing) {
    EXPECT_TRUE(closeFrame());
    EXPECT_TRUE(messages().messages.empty());
}

// A picture that could not be rebuilt never lets the program close over unsaved work: with edits
// the close asks, with nothing changed since the drawing was read it asks nothing.
TEST_F(MainFrameTest, ClosingAfterAFailedPictureRebuildAsksOnlyOverUnsavedWork) {
    drawSegment(100);
    drawing.pictureRebuildStatus = 0;
    // One answer for one prompt. The second close below queues none, because it must not ask.
    messages().answers.push_back(platform::IDCANCEL);
    EXPECT_FALSE(closeFrame());
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages.back().text, kPrompt + "Untitled ?");
    // The two elements of a new drawing plus the segment: a cancelled close has dropped nothing.
    EXPECT_EQ(drawing.elementCount, 3);
    messages().clear();
    // The rebuild status stays at 0, so the only thing that changes between the two closes is
    // whether there is unsaved work.
    markDrawingUnmodified();
    EXPECT_TRUE(closeFrame());
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(MainFrameTest, CancelInTheClosePromptKeepsProgramAndDrawing) {
    drawSegment(100);
    messages().answers.push_back(platform::IDCANCEL);
    EXPECT_FALSE(closeFrame());
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text, kPrompt + "Untitled ?");
    // The style is checked as well as the text, since Cancel has to be on offer for the user to
    // stay in the program.
    EXPECT_EQ(messages().messages.back().style, platform::MB_YESNOCANCEL);
    EXPECT_EQ(drawing.elementCount, 3);
}

TEST_F(MainFrameTest, NoClosesWithoutWriting) {
    drawSegment(100);
    drawing.currentFileName = "kept.vlm";
    // A complete, writable path, so the missing file checked below shows that No was obeyed and
    // not that a write failed.
    drawing.currentFilePath = tempPath("kept.vlm");
    messages().answers.push_back(platform::IDNO);
    EXPECT_TRUE(closeFrame());
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text, kPrompt + "kept.vlm");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempPath("kept.vlm"))));
    EXPECT_EQ(drawing.closing, 1);
    // A close that goes through leaves one element, fewer than the 3 drawn and the 2 of a new
    // drawing, so the count also tells a finished close from a cancelled one.
    EXPECT_EQ(drawing.elementCount, 1);
}

// The exchange kit runs from start-up to the close: a close that is cancelled keeps it, every
// close that goes through stops it, with or without the prompt.
TEST_F(MainFrameTest, TheExchangeKitRunsFromStartUpUntilTheProgramCloses) {
    ASSERT_TRUE(kit::isInitialized());
    // The cast gives both sides the same pointer type, the kit's host interface, so the check is
    // that the kit holds this very object.
    EXPECT_EQ(kit::hostServices(), static_cast<kit::HostServices*>(&myServices()));
    drawSegment(100);
    messages().answers.push_back(platform::IDCANCEL);
    EXPECT_FALSE(closeFrame());
    EXPECT_TRUE(kit::isInitialized());
    messages().answers.push_back(platform::IDNO);
    EXPECT_TRUE(closeFrame());
    EXPECT_FALSE(kit::isInitialized());
}

// The kit's progress meter drives a bar laid over the bottom bar's readout, from the meter's
// creation to its release.
TEST_F(MainFrameTest, TheKitsProgressMeterMovesABarOverTheReadout) {
    CReadoutControl* readout = frame().bottomBar()->readout();
    auto* bar = readout->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(readout->progressShown());
    kit::ProgressMeter* meter = myServices().newProgressMeter();
    EXPECT_TRUE(readout->progressShown());
    EXPECT_EQ(bar->value(), 0);
    meter->setLimit(200);
    // 101 steps of 200 are 50.5 percent, and the bar must show 50: the fraction is cut off, not
    // rounded up.
    for (int i = 0; i < 101; ++i)
        meter->meterProgress();
    EXPECT_EQ(bar->value(), 50);
    myServices().releaseProgressMeter(meter);
    EXPECT_FALSE(readout->progressShown());
    myServices().releaseProgressMeter(meter); // a second release does nothing
    EXPECT_FALSE(readout->progressShown());
}

// The drawing is empty, so this close takes the path without a prompt, which must stop the kit
// just as the answered one does.
TEST_F(MainFrameTest, ClosingWithoutAPromptStopsTheExchangeKitToo) {
    ASSERT_TRUE(kit::isInitialized());
    EXPECT_TRUE(closeFrame());
    EXPECT_FALSE(kit::isInitialized());
}

TEST_F(MainFrameTest, YesWritesTheNamedDrawingThenCloses) {
    drawSegment(100);
    drawing.currentFileName = "named.vlm";
    drawing.currentFilePath = tempPath("named.vlm");
    messages().answers.push_back(platform::IDYES);
    EXPECT_TRUE(closeFrame());
    // A 44-byte header and three records of 192 bytes make 620 bytes, and the file must be longer
    // than that. A file holding only the header or part of the records fails here.
    EXPECT_EQ(readFileBytes(tempPath("named.vlm")).size() > 44 + 3 * 192, true);
}

TEST_F(MainFrameTest, YesThenCancelInTheSaveDialogKeepsTheProgramRunning) {
    drawSegment(100);
    messages().answers.push_back(platform::IDYES);
    // An empty optional stands for a file dialog that was cancelled. Yes alone is then not enough
    // to close, as nothing has been written.
    fileDialogs().answers.push_back(std::nullopt);
    EXPECT_FALSE(closeFrame());
    EXPECT_EQ(drawing.elementCount, 3);
    // Yes with a chosen name writes there and closes.
    messages().answers.push_back(platform::IDYES);
    fileDialogs().answers.push_back(tempPath("chosen.vlm"));
    EXPECT_TRUE(closeFrame());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(tempPath("chosen.vlm"))));
}

TEST_F(MainFrameTest, AFileThatCannotBeWrittenAtCloseIsReportedAndTheDrawingKept) {
    drawSegment(100);
    drawing.currentFileName = "x.vlm";
    // The folder missing-folder is never created, so opening the file for writing fails.
    drawing.currentFilePath = tempPath("missing-folder/x.vlm");
    messages().answers.push_back(platform::IDYES);
    EXPECT_FALSE(closeFrame());
    // Two messages: the save prompt first, then the report of the failed write, which is the one
    // read with back().
    ASSERT_EQ(messages().messages.size(), 2u);
    EXPECT_NE(messages().messages.back().text.find("cannot be saved"), std::string::npos);
    EXPECT_EQ(drawing.elementCount, 3);
}

TEST_F(MainFrameTest, ScrollPositionIsClampedToExtentMinusPageMinusOne) {
    viewState.scrollExtentX = 1000;
    viewState.scrollExtentY = 800;
    viewState.scrollPositionX = 950;
    viewState.scrollPositionY = 10;
    // The width of 600 becomes the horizontal page, so the last allowed position is 1000 - 600 - 1
    // = 399 and the stored 950 is pulled back to it. The vertical position of 10 is within its
    // range and stays.
    frame().OnSize(0, 600, 500);
    EXPECT_EQ(frame().horzScrollPos, 1000 - 600 - 1);
    EXPECT_EQ(frame().horzScrollPage, 600);
    EXPECT_EQ(frame().bottomBar()->scrollBar()->value(), 399);
    EXPECT_EQ(frame().bottomBar()->scrollBar()->pageStep(), 600);
    EXPECT_EQ(frame().vertScrollPos, 10);
    EXPECT_EQ(frame().rightBar()->scrollBar()->value(), 10);
    // The bars' controls as laid out for that size.
    EXPECT_EQ(frame().bottomBar()->scrollBar()->geometry(), QRect(498, 5, 600 - 562, 16));
    EXPECT_EQ(frame().rightBar()->scrollBar()->geometry(), QRect(5, 2, 16, 500 - 56));
}

TEST_F(MainFrameTest, MovingAScrollBarScrollsTheView) {
    viewState.scrollExtentX = 5000;
    viewState.scrollExtentY = 5000;
    // Gives the bars their ranges from the extents just set. A Qt scroll bar clamps setValue to
    // its range, so without this call 120 and 64 might not be reached.
    frame().syncScrollBars();
    frame().bottomBar()->scrollBar()->setValue(120);
    frame().rightBar()->scrollBar()->setValue(64);
    EXPECT_EQ(viewState.scrollOriginX, 120);
    EXPECT_EQ(viewState.scrollPositionX, 120);
    EXPECT_EQ(viewState.scrollOriginY, 64);
}

TEST_F(MainFrameTest, ViewTogglesHideTheBarsAndLayOutForTheLargerClient) {
    QAction* tools = frame().action(cmd::viewToolsBar);
    QAction* standard = frame().action(cmd::viewStandardBar);
    // Brings the check marks up to date before they are first read; after each choose below they
    // are expected to be right without another call.
    frame().updateCommandUi();
    EXPECT_TRUE(tools->isChecked());
    EXPECT_TRUE(standard->isChecked());
    frame().resize(1000, 700);
    viewState.scrollExtentX = viewState.scrollExtentY = 100000;
    choose(cmd::viewToolsBar);
    EXPECT_TRUE(frame().leftDock()->isHidden());
    EXPECT_FALSE(tools->isChecked());
    choose(cmd::viewStandardBar);
    EXPECT_TRUE(frame().toolBar()->isHidden());
    EXPECT_FALSE(standard->isChecked());
    choose(cmd::viewToolsBar);
    EXPECT_FALSE(frame().leftDock()->isHidden());
    EXPECT_TRUE(tools->isChecked());
}

TEST_F(MainFrameTest, ReadoutShowsTextAndDoublesAsProgress) {
    frame().ShowCoordinateText("X:    100.00  Y:     50.00");
    EXPECT_EQ(frame().bottomBar()->readout()->text(), "X:    100.00  Y:     50.00");
    frame().showProgress(40);
    EXPECT_TRUE(frame().bottomBar()->readout()->progressShown());
    // A negative value ends the progress display and gives the readout back to its text.
    frame().showProgress(-1);
    EXPECT_FALSE(frame().bottomBar()->readout()->progressShown());
    // Painted white with the text on it.
    CReadoutControl* r = frame().bottomBar()->readout();
    r->resize(200, 16);
    QImage img(r->size(), QImage::Format_RGB32);
    // Red is neither the white background nor dark text, so a corner pixel that the control failed
    // to paint would show up in the check of (199, 15), the last pixel of the 200 by 16 image.
    img.fill(Qt::red);
    r->render(&img);
    EXPECT_EQ(img.pixelColor(199, 15), QColor(Qt::white));
    bool dark = false;
    // Looks for one pixel darker than mid grey, which is enough to show that text was drawn
    // without depending on the font or its position.
    for (int x = 0; x < img.width() && !dark; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) dark = true;
    EXPECT_TRUE(dark);
}

TEST_F(MainFrameTest, EditUndoFollowsTheKindAndUndoesTheUndo) {
    QAction* undo = frame().action(cmd::editUndo);
    EXPECT_EQ(undo->text(), "Undo");
    EXPECT_FALSE(undo->isEnabled()); // nothing to undo
    drawSegment(100);
    EXPECT_EQ(undo->text(), "Undo Add");
    // Undo is itself undoable: taking back the Add leaves a Delete in the slot, and taking that
    // back brings the segment in again, so the count goes 3, 2, 3.
    choose(cmd::editUndo);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(undo->text(), "Undo Delete");
    choose(cmd::editUndo);
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(undo->text(), "Restore Delete");
    // Ctrl+Z reaches the same command.
    QApplication::setActiveWindow(&frame());
    QTest::keyClick(&frame(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(drawing.elementCount, 2);
    // Every kind's text, as the menu shows it.
    const std::pair<int, const char*> kinds[] = {{0, "Undo"},
                                                 {1, "Undo Delete"},
                                                 {5, "Undo Move"},
                                                 {6, "Undo Add"},
                                                 {7, "Undo Modify"},
                                                 {8, "Undo Origin Mesh"},
                                                 {9, "Undo Destination Mesh"},
                                                 {10, "Undo Scale Image"}};
    for (const auto& [kind, text] : kinds) {
        // Only the kind is set, with no edit behind it: the menu text has to follow the slot at
        // once, without a separate refresh.
        setUndoKind(static_cast<UndoKind>(kind));
        EXPECT_EQ(undo->text(), text);
    }
    // New clears the slot: the menu is back to "Undo".
    messages().answers.push_back(platform::IDNO);
    drawSegment(100);
    choose(cmd::fileNew);
    EXPECT_EQ(undo->text(), "Undo");
}

} // namespace

namespace {
TEST_F(MainFrameTest, TransformationProgressIsPaintedIntoTheReadout) {
    // The last percentage is shared state that an earlier test may have left behind; -1 makes sure
    // that 42 differs from it.
    lastProgressPercent() = -1;
    showTransformProgress(42);
    EXPECT_TRUE(frame().bottomBar()->readout()->text().startsWith("Transformation: %"));
    EXPECT_TRUE(frame().bottomBar()->readout()->text().contains("42"));
}
} // namespace

namespace {
// The colour loader of a new drawing builds Draw > Color from the colour table: one item per colour,
// by name; choosing one makes it the colour of new elements.
TEST_F(MainFrameTest, TheColourMenuIsBuiltFromTheColourTable) {
    QMenu* colors = frame().menu(QStringLiteral("&Draw/C&olor"));
    ASSERT_NE(colors, nullptr);
    // Stops the test if the sizes differ, since the loop below indexes the menu's actions by the
    // colour table's count.
    ASSERT_EQ(colors->actions().size(), drawing.colorCount);
    for (int i = 0; i < drawing.colorCount; ++i) {
        QAction* a = colors->actions()[i];
        EXPECT_EQ(a->text().toStdString(), drawing.colorTable[i].name) << i;
        // The command number is the first colour command plus the colour's index, so item 2
        // carries colorFirst + 2 and choosing it makes 2 the current colour.
        EXPECT_EQ(a->data().toInt(), cmd::colorFirst + i);
        EXPECT_TRUE(a->isEnabled()) << i;
    }
    colors->actions()[2]->trigger();
    EXPECT_EQ(drawing.currentColor, 2);
    EXPECT_TRUE(colors->isEnabled());
    // The colour dialog's working copy rebuilds it again.
    drawing.menuColorCount = 2;
    drawing.menuColorNames[0] = "Nero";
    drawing.menuColorNames[1] = "Rosso";
    drawing.activeColorIndex = 0;
    // Replaces the table by the working copy of two names. The menu pointer fetched at the top is
    // used again afterwards, so the rebuild has to refill the same menu and not put a new one in
    // its place.
    commitColorWorkingCopy();
    ASSERT_EQ(colors->actions().size(), 2);
    EXPECT_EQ(colors->actions()[1]->text(), "Rosso");
    // A new drawing reads the colour file again (the default colours, here).
    theDocument().OnNewDocument();
    EXPECT_EQ(colors->actions().size(), drawing.colorCount);
}

// Edit > Undo is offered whenever the slot holds something to take back, a move included.
TEST_F(MainFrameTest, UndoIsDisabledOnlyWhenThereIsNothingToUndo) {
    QAction* undo = frame().action(cmd::editUndo);
    // Goes from a move to nothing and on to an add, so that the command is seen to be switched off
    // and then on again.
    setUndoKind(UndoKind::move);
    EXPECT_TRUE(undo->isEnabled());
    setUndoKind(UndoKind::none);
    EXPECT_FALSE(undo->isEnabled());
    setUndoKind(UndoKind::add);
    EXPECT_TRUE(undo->isEnabled());
}
} // namespace
