// The attribute menus and buttons, the colour table dialog and its file, the layers dialog and the
// tool palette, driven through the real main window.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "AppFixture.h"
#include "ColorSetupDialog.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "Frame.h"
#include "LayersDialog.h"
#include "ParameterFiles.h"

namespace {

// Compares colours only and ignores the alpha byte. The size check comes first because reading a
// pixel outside an image is invalid.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
}

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty vector.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shared helpers for drawing, selecting and reading pixels. Colour files stay inside the test's
// folder, so a test starts without a ParamColor file and gets the seven default colours.
class AttributesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // "ParamColor" is a bare name: it lives in the test's own folder.
        parameterFileLocations().currentDir = dir;
    }
    void TearDown() override {
        // Popups can be stacked, hence the loop. One left open would keep grabbing the mouse and
        // belongs to a window that the base teardown is about to deal with.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        AppTest::TearDown();
        parameterFileLocations().currentDir.clear();
        interaction.fillPatternIndex = 0;
    }
    // The fixed size makes the pixel positions used in the tests land on the drawing area, and the
    // zero wait lets the pending resize events run first.
    void startShown() {
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        ASSERT_NE(shownView(), nullptr);
    }
    // Needs at least one element: with a count of 0 the index would wrap to a huge value.
    const elemento& last() { return drawing.elementList[static_cast<size_t>(drawing.elementCount - 1)]; }
    // Renders the button's icon at 24 by 24 and reads one pixel, by default the centre, where the
    // current colour or pattern shows.
    QColor buttonPixel(int id, int x = 12, int y = 12) {
        return frame().toolbarAction(id)->icon().pixmap(24, 24).toImage().pixelColor(x, y);
    }
    // Sets the element flags together with the interaction fields that describe the selection,
    // because the commands read both. Numbers count from 1 and the list must not be empty. Earlier
    // selections are not cleared, so a test that selects twice calls clearSelectionForUndo() in
    // between.
    void select(std::initializer_list<int> numbers) {
        for (int n : numbers)
            drawing.elementList[static_cast<size_t>(n - 1)].setSelected(1);
        interaction.selectionActive = 1;
        interaction.multipleSelection = numbers.size() > 1;
        interaction.selectedIndex = *numbers.begin();
        interaction.selectedCount = static_cast<int32_t>(numbers.size());
    }
    // The pixels of the view in red, green or blue only, in a column across a horizontal line.
    int pixelsOf(QColor colour, int x, int y0, int y1) {
        // The back buffer is read only after a redraw, otherwise it could still show the state
        // before the last change. Both y0 and y1 are included, and only exact colour matches
        // count.
        shownView()->redrawNow();
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += shownView()->backBuffer().pixelColor(x, y) == colour;
        return n;
    }
};

TEST_F(AttributesTest, MenuPicksAreTheAttributesOfWhatIsDrawnNext) {
    startShown();
    // The ids run upwards from thickness 1, so an offset of 4 means a thickness of 5.
    choose(cmd::thicknessFirst + 4);
    ASSERT_NE(frame().colorAction(1), nullptr);
    frame().colorAction(1)->trigger(); // Red
    EXPECT_EQ(drawing.currentThickness, 5);
    EXPECT_EQ(drawing.currentColor, 1);
    EXPECT_TRUE(frame().action(cmd::thicknessFirst + 4)->isChecked());
    EXPECT_FALSE(frame().action(cmd::thicknessFirst)->isChecked());

    // The first click starts the segment and the double click ends it.
    choose(cmd::drawSegments);
    click({100, 200});
    doubleClick({400, 200});
    ASSERT_EQ(last().type(), typeSegment);
    EXPECT_EQ(last().u16(off::segThickness), 5);
    EXPECT_EQ(last().u16(off::segColor), 1);
    EXPECT_EQ(last().u16(off::segLinePattern), 191); // solid, as a new program starts
    // Five pixels wide, in the table's red.
    EXPECT_EQ(pixelsOf(QColor(255, 0, 0), 250, 190, 210), 5);

    // Line pattern position 21 (bitmap 287, a diagonal hatch) and thickness 1 for the next one.
    choose(cmd::linePatternFirst + 21);
    choose(cmd::thicknessFirst);
    EXPECT_EQ(drawing.currentLinePattern, 287);
    // The segment command stays in force after a double click, so the second line needs no new
    // choice from the menu.
    click({100, 400});
    doubleClick({400, 400});
    EXPECT_EQ(last().u16(off::segLinePattern), 287);
    EXPECT_EQ(last().u16(off::segThickness), 1);
    // A pattern position with no pattern sets none.
    choose(cmd::linePatternFirst + 8);
    // The pattern and its menu position are kept apart: the pattern drops to 0 while the position
    // is still recorded as 8.
    EXPECT_EQ(drawing.currentLinePattern, 0);
    EXPECT_EQ(interaction.linePatternIndex, 8);
}

TEST_F(AttributesTest, ToolbarPopupsPickAsTheMenusDoAndTheButtonsShowTheValue) {
    startShown();
    EXPECT_EQ(buttonPixel(cmd::toolColor), QColor(0, 0, 0));
    // The popup does not block: choose() returns while it is open, and the test then triggers one
    // of its entries.
    choose(cmd::toolColor);
    QMenu* colors = frame().colorPopup();
    ASSERT_TRUE(colors->isVisible());
    ASSERT_EQ(colors->actions().size(), 7); // the seven colours of a missing ParamColor
    // The trailing space is part of the colour's name and reaches the menu unchanged.
    EXPECT_EQ(colors->actions()[5]->text(), "Magenta ");
    colors->actions()[3]->trigger(); // Blue
    EXPECT_EQ(drawing.currentColor, 3);
    EXPECT_EQ(buttonPixel(cmd::toolColor), QColor(0, 0, 255));

    choose(cmd::toolThickness);
    ASSERT_TRUE(frame().thicknessPopup()->isVisible());
    // Positions start at 0 and widths at 1, so entry 2 gives a thickness of 3.
    frame().thicknessPopup()->actions()[2]->trigger();
    EXPECT_EQ(drawing.currentThickness, 3);

    // The fill pattern popup is a grid of five columns of eight; a click picks and closes it.
    choose(cmd::toolFillPattern);
    QMenu* fills = frame().fillPatternPopup();
    ASSERT_TRUE(fills->isVisible());
    // The grid's buttons are found by object name, which ends in the pattern position; position 16
    // stands for pattern 191.
    auto* solid = fills->findChild<QToolButton*>(QStringLiteral("pattern16"));
    ASSERT_NE(solid, nullptr);
    QTest::mouseClick(solid, Qt::LeftButton);
    EXPECT_EQ(drawing.currentFillPattern, 191);
    EXPECT_EQ(frame().fillPatternMenuIndex, 16);
    EXPECT_FALSE(fills->isVisible());
    EXPECT_EQ(buttonPixel(cmd::toolFillPattern), QColor(0, 0, 0));
    // Position 0 means no fill, so the pattern goes back to 0.
    choose(cmd::fillPatternFirst);
    EXPECT_EQ(drawing.currentFillPattern, 0);
    EXPECT_EQ(buttonPixel(cmd::toolFillPattern, 17, 6), QColor(255, 255, 255));

    const std::pair<int, const char*> tips[] = {{cmd::toolColor, "Color"},
                                                {cmd::toolThickness, "Thickness"},
                                                {cmd::toolLinePattern, "Line pattern"},
                                                {cmd::toolFillPattern, "Fill pattern"},
                                                {cmd::toolCartesian, "Cartesian coordinates"},
                                                {cmd::toolPolar, "Polar coordinates"}};
    for (const auto& [id, tip] : tips)
        EXPECT_EQ(frame().toolbarAction(id)->toolTip(), tip) << id;
}

TEST_F(AttributesTest, APickChangesTheSelectionUnlessSomethingIsBeingDrawn) {
    start();
    // A started drawing already holds two elements, so these segments are numbers 3 and 4, at
    // indexes 2 and 3.
    drawSegment(100);
    drawSegment(300);
    select({3});
    choose(cmd::thicknessFirst + 6);
    EXPECT_EQ(drawing.elementList[2].u16(off::segThickness), 7);
    // The segment that is not selected must keep its thickness, while the value for the next
    // drawing changes as well.
    EXPECT_EQ(drawing.elementList[3].u16(off::segThickness), 1);
    EXPECT_EQ(drawing.currentThickness, 7);
    choose(cmd::editUndo);
    EXPECT_EQ(drawing.elementList[2].u16(off::segThickness), 1);

    // select() only adds, so the old selection is dropped before the next one is made.
    clearSelectionForUndo();
    select({3, 4});
    frame().colorAction(2)->trigger();
    EXPECT_EQ(drawing.elementList[2].u16(off::segColor), 2);
    EXPECT_EQ(drawing.elementList[3].u16(off::segColor), 2);
    // A change to several elements at once leaves no undo step, unlike the single change undone
    // above.
    EXPECT_EQ(drawing.undoKind, UndoKind::none);

    // While a piece is being drawn a pick sets only what comes next.
    setDrawState(DrawState::firstPointPlaced);
    choose(cmd::linePatternFirst + 1);
    // Elements 3 and 4 were selected above, so the unchanged 191 comes from the drawing state and
    // not from a missing selection.
    EXPECT_EQ(drawing.elementList[2].u16(off::segLinePattern), 191);
    EXPECT_EQ(drawing.currentLinePattern, 198);
    setDrawState(DrawState::idle);
}

// Stored values can come from outside the menus' ranges, so applyStoredAttributes has to replace
// them before they serve as menu indexes.
TEST_F(AttributesTest, StoredAttributesAreShownAndBadOnesNeverIndexTheMenus) {
    start();
    struct Case {
        int color, thickness, line, fill;
        int wantColor, wantThickness, wantLine, wantFill; // colour index, width, pattern positions
    };
    // The first row is kept as it is. A colour of 299 passes although the table starts with seven
    // entries, while 5000 falls back to 0. Thickness 0 and 10 both become 1, line positions 77 and
    // 40 become 16, and fill positions -3 and 40 become 0.
    const Case cases[] = {
        {4, 6, 21, 24, 4, 6, 21, 24},
        {5000, 0, 77, -3, 0, 1, 16, 0}, // out of every range: the defaults
        {299, 10, 40, 40, 299, 1, 16, 0},
    };
    for (const Case& c : cases) {
        drawing.currentColor = static_cast<uint16_t>(c.color);
        drawing.currentThickness = static_cast<uint16_t>(c.thickness);
        interaction.linePatternIndex = c.line;
        interaction.fillPatternIndex = c.fill;
        // The flag is raised only while the stored values are applied, and is down again before
        // the next case.
        drawing.attributeSettersByValue = 1;
        frameMenus()->applyStoredAttributes();
        drawing.attributeSettersByValue = 0;
        EXPECT_EQ(drawing.currentColor, c.wantColor) << c.color;
        EXPECT_EQ(frame().checkedColorIndex, c.wantColor);
        EXPECT_EQ(drawing.currentThickness, c.wantThickness) << c.thickness;
        // The menu position is one less than the width: thickness 6 is checked at position 5.
        EXPECT_EQ(frame().thicknessMenuIndex, c.wantThickness - 1);
        EXPECT_EQ(frame().linePatternMenuIndex, c.wantLine) << c.line;
        EXPECT_EQ(frame().fillPatternMenuIndex, c.wantFill) << c.fill;
        // Only the first row ends on position 24, which stands for pattern 192; the other two end
        // on position 0, which has no pattern.
        EXPECT_EQ(drawing.currentFillPattern, c.wantFill == 24 ? 192 : 0);
    }
}

TEST_F(AttributesTest, ColourTableEditedSavedAndReadAgainWithItsMenu) {
    start();
    ASSERT_EQ(frame().menu("&Draw/C&olor")->actions().size(), 7);
    appDialogsAnswers.modal = [](QDialog& d) {
        // Casting to a reference throws if some other dialog comes up, so a wrong dialog cannot
        // pass unnoticed.
        auto& dlg = dynamic_cast<CSceltaColoriDlg&>(d);
        // OnAdd comes first because it makes the new colour the one being edited; the name, the
        // colour and the number that follow go to it. OnSave writes the file and OnOK commits the
        // table.
        dlg.OnAdd();
        dlg.nameEdit()->setText(QStringLiteral("Ocra è"));
        // Replaces the colour chooser, which would otherwise wait for a user. Returning true means
        // that a colour was picked.
        dlg.pickColor = [](uint32_t& c) {
            c = 0x0080C0;
            return true;
        };
        dlg.OnPickColor();
        dlg.OnSelectNumber(9);
        dlg.OnSave();
        dlg.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::colorSetup);
    ASSERT_EQ(drawing.colorCount, 8);
    // The name is held in a single-byte code page, where the accented letter is the one byte E8.
    EXPECT_EQ(drawing.colorTable[7].name, "Ocra \xE8");
    EXPECT_EQ(drawing.colorTable[7].rgb, 0x0080C0u);
    EXPECT_EQ(drawing.colorTable[7].number, 9);
    // The new colour also becomes the current one: index 7, the eighth entry.
    EXPECT_EQ(drawing.currentColor, 7);
    ASSERT_EQ(frame().menu("&Draw/C&olor")->actions().size(), 8);
    EXPECT_EQ(frame().colorAction(7)->text(), QStringLiteral("Ocra è"));

    // The file: u16 count, then per colour a length-prefixed name, the COLORREF and the pen.
    const std::vector<uint8_t> bytes = fileBytes(dir + "/ParamColor");
    // Guards the reads that follow, which step back 13 bytes from the end.
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[1], 0);
    // The last record takes 13 bytes: one for the length, six for the name, four for the colour
    // and two for the pen. A COLORREF keeps red in its lowest byte, so 0x0080C0 is stored as C0 80
    // 00 00.
    const std::vector<uint8_t> tail(bytes.end() - 13, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{6, 'O', 'c', 'r', 'a', ' ', 0xE8, 0xC0, 0x80, 0x00, 0x00, 9, 0}));

    // A new drawing reads it back and rebuilds the menu.
    appDialogsAnswers.modal = nullptr;
    // A wrong count is planted so that the 8 below can only come from reading the file.
    drawing.colorCount = 3;
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.colorCount, 8);
    EXPECT_EQ(frame().menu("&Draw/C&olor")->actions().size(), 8);

    // A damaged file gives the defaults and stays as it was on disk.
    std::vector<uint8_t> damaged = bytes;
    damaged[0] = 0x2C; // 300 colours claimed, 8 present
    damaged[1] = 0x01;
    // The temporary stream is flushed and closed at the end of this statement, before the new
    // document reads the file.
    std::ofstream(dir + "/ParamColor", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.colorCount, 7);
    EXPECT_EQ(frame().menu("&Draw/C&olor")->actions().size(), 7);
    EXPECT_EQ(fileBytes(dir + "/ParamColor"), damaged);
}

TEST_F(AttributesTest, AColourNameBeyondTheCodePageIsRefused) {
    start();
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& dlg = dynamic_cast<CSceltaColoriDlg&>(d);
        // Cyrillic letters have no place in the single-byte code page used for colour names.
        dlg.nameEdit()->setText(QStringLiteral("Чёрный"));
        dlg.OnOK();
        // Hands back what the dialog itself decided, so a refused OK is not turned into an
        // accepted one.
        return dlg.result();
    };
    choose(cmd::colorSetup);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_NE(messages().messages[0].text.find("colour name"), std::string::npos);
    // The refused name must not have reached the table.
    EXPECT_EQ(drawing.colorTable[0].name, "Black");
}

TEST_F(AttributesTest, ADeletedColourMovesTheElementsOnlyWhenTheTableIsCommitted) {
    start();
    // New colours go into a working copy and reach the drawing's table only with the commit: 7 + 3
    // = 10.
    for (int i = 0; i < 3; ++i)
        addWorkingColor();
    commitColorWorkingCopy();
    ASSERT_EQ(drawing.colorCount, 10);
    for (int c : {7, 8, 9}) {
        drawSegment(100 * c);
        drawing.elementList[static_cast<size_t>(drawing.elementCount - 1)].setColor(static_cast<uint16_t>(c));
    }
    // Starts at element 3 to skip the two that a new drawing already holds.
    auto colours = [] {
        std::vector<int> v;
        for (int i = 3; i <= drawing.elementCount; ++i)
            v.push_back(drawing.elementList[static_cast<size_t>(i - 1)].color());
        return v;
    };
    // Runs the same deletion with either ending, so that the two results differ only by the
    // confirmation.
    auto deleteColour8 = [this](int answer) {
        appDialogsAnswers.modal = [answer](QDialog& d) {
            auto& dlg = dynamic_cast<CSceltaColoriDlg&>(d);
            dlg.OnSelectColor(8);
            dlg.OnDelete();
            // Without OnOK the deletion stays in the dialog's working copy and is lost when it
            // closes.
            if (answer == QDialog::Accepted) dlg.OnOK();
            return answer;
        };
        // Deleting asks for confirmation while the dialog is running, so the answer has to be
        // queued before the command starts.
        messages().answers.push_back(platform::IDOK);
        choose(cmd::colorSetup);
    };
    deleteColour8(QDialog::Rejected);
    EXPECT_EQ(colours(), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(drawing.colorCount, 10);
    deleteColour8(QDialog::Accepted);
    // Nine colours are left, with indexes 0 to 8, so the segment that had 9 must move to 8. If it
    // stayed at 9 it would point past the table.
    EXPECT_EQ(colours(), (std::vector<int>{7, 8, 8}));
    EXPECT_EQ(drawing.colorCount, 9);

    // The first seven colours cannot be deleted.
    messages().clear();
    // Color 3 lies within the first seven, so OnDelete must answer with one error message, and the
    // OK that follows must commit an unchanged table.
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& dlg = dynamic_cast<CSceltaColoriDlg&>(d);
        dlg.OnSelectColor(3);
        dlg.OnDelete();
        dlg.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::colorSetup);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text, "Errore");
    EXPECT_EQ(drawing.colorCount, 9);
}

TEST_F(AttributesTest, LayersHiddenAndShownThroughTheDialog) {
    startShown();
    drawing.currentColor = 1;
    choose(cmd::drawSegments);
    click({100, 200});
    doubleClick({400, 200});
    ASSERT_EQ(last().type(), typeSegment);
    // last() hands out a const reference, but the element itself is not const, so the cast may be
    // used to change its layer.
    const_cast<elemento&>(last()).setLayer(99);
    // Shows that the red line is really there; without this, the zero count after hiding the layer
    // would prove nothing.
    ASSERT_GT(pixelsOf(QColor(255, 0, 0), 250, 195, 205), 0);

    // Changes the visibility and the active layer together, then confirms or cancels, so a
    // cancelled dialog is checked for both values.
    auto setLayer99 = [this](bool visible, int answer) {
        appDialogsAnswers.modal = [visible, answer](QDialog& d) {
            auto& dlg = dynamic_cast<CParametriLucidiDlg&>(d);
            dlg.layerCheck(99)->setChecked(visible);
            dlg.activeLayerEdit()->setValue(42);
            if (answer == QDialog::Accepted) dlg.OnOK();
            return answer;
        };
        choose(cmd::layersParameters);
    };
    setLayer99(false, QDialog::Rejected);
    EXPECT_EQ(drawing.layerSettings.layerVisible[99], 1);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 0);
    setLayer99(false, QDialog::Accepted);
    EXPECT_EQ(drawing.layerSettings.layerVisible[99], 0);
    // The neighbouring layer is checked to catch an index that is off by one.
    EXPECT_EQ(drawing.layerSettings.layerVisible[98], 1);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 42);
    // The element is still in the drawing but no longer painted, as the red coming back below
    // shows.
    EXPECT_EQ(pixelsOf(QColor(255, 0, 0), 250, 195, 205), 0);
    setLayer99(true, QDialog::Accepted);
    EXPECT_GT(pixelsOf(QColor(255, 0, 0), 250, 195, 205), 0);
}

TEST_F(AttributesTest, EveryPaletteToolIsChosenFromItsButton) {
    startShown();
    CLeftDialogBar* bar = frame().leftBar();
    // Sends a real mouse click through the widget, so a disabled button would ignore it just as it
    // does for a user.
    auto press = [bar](PaletteTool t) { QTest::mouseClick(bar->button(t), Qt::LeftButton); };
    // A new drawing: drawing input with segments.
    EXPECT_TRUE(bar->button(PaletteTool::tablet)->shownPressed());
    EXPECT_TRUE(bar->button(PaletteTool::segments)->shownPressed());

    press(PaletteTool::arrow);
    EXPECT_EQ(interaction.inputMode, InputMode::pointer);
    EXPECT_TRUE(bar->button(PaletteTool::arrow)->shownPressed());
    EXPECT_FALSE(bar->button(PaletteTool::tablet)->shownPressed());
    // The selection tool needs a selection: a beep, and the mode stays.
    press(PaletteTool::selection);
    EXPECT_TRUE(messages().beeped(400, 30));
    EXPECT_EQ(interaction.inputMode, InputMode::pointer);
    // Gives the selection tool something to work on; the same press now changes the mode.
    drawSegment(100);
    select({3});
    press(PaletteTool::selection);
    EXPECT_EQ(interaction.inputMode, InputMode::windowSelection);
    clearSelectionForUndo();
    press(PaletteTool::tablet);
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);

    // Segments come last on purpose of the check: it is the starting command, so pressing it first
    // could pass without any effect.
    const std::pair<PaletteTool, DrawCommand> commands[] = {
        {PaletteTool::polygons, DrawCommand::polygon}, {PaletteTool::circles, DrawCommand::circle},
        {PaletteTool::arcs, DrawCommand::arc},         {PaletteTool::text, DrawCommand::text},
        {PaletteTool::marker, DrawCommand::marker},    {PaletteTool::segments, DrawCommand::segment}};
    for (const auto& [tool, command] : commands) {
        press(tool);
        EXPECT_EQ(interaction.drawCommand, command) << static_cast<int>(tool);
        EXPECT_TRUE(bar->button(tool)->shownPressed()) << static_cast<int>(tool);
    }
    // Tools whose commands the program does not offer are disabled, not silent.
    for (PaletteTool t :
         {PaletteTool::calculator, PaletteTool::transformPoints, PaletteTool::transformMesh}) {
        const int id = t == PaletteTool::calculator        ? cmd::calculator
                       : t == PaletteTool::transformPoints ? cmd::transformByAttachPoints
                                                           : cmd::transformByMesh;
        // The expected value is read from the matching menu action, so that button and menu cannot
        // disagree about what is offered.
        EXPECT_EQ(bar->button(t)->isEnabled(), frame().action(id)->isEnabled()) << static_cast<int>(t);
    }
    // Every button has its tooltip.
    EXPECT_EQ(bar->button(PaletteTool::arcs)->toolTip(), "Arch");
    EXPECT_EQ(bar->button(PaletteTool::transformMesh)->toolTip(), "Trasform a selected image using the mesh");
}

// Options > Insert Curves with Three Points, and back: the Circles and Arcs buttons show the method's
// faces on the screen at once, with the pointer nowhere near them.
TEST_F(AttributesTest, TheCurveMethodCommandsRepaintTheCurveButtonsAtOnce) {
    startShown();
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    QTest::mouseMove(frame().windowHandle(), inWindow({400, 300}));
    QCoreApplication::processEvents();
    CLeftDialogBar* bar = frame().leftBar();
    // What the window shows of a button, and what the button paints now.
    auto shown = [this](QWidget* w) {
        // Reads the pixels from the screen and not from the widget, so a repaint that has not
        // happened yet is visible as a difference.
        const QImage shot =
            frame().screen()->grabWindow(frame().winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shot.copy(QRect(w->mapTo(&frame(), QPoint(0, 0)), w->size()));
    };
    // grab() makes the button paint itself afresh from the current state. Both images use the same
    // format so that they can be compared.
    auto painted = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const int command : {cmd::curvesThreePoints, cmd::curvesCentreRadius}) {
        for (PaletteTool tool : {PaletteTool::circles, PaletteTool::arcs}) {
            QWidget* button = bar->button(tool);
            // Screen and state must agree before the command runs, or a later match or mismatch
            // would say nothing about it.
            const QImage before = shown(button);
            ASSERT_TRUE(samePixels(before, painted(button))) << command;
        }
        const QImage circlesBefore = shown(bar->button(PaletteTool::circles));
        choose(command);
        // The window system takes the repaint at its next update, within a few milliseconds; the
        // palette's own look at the program state comes only every 150.
        auto curveButtonsShown = [&] {
            return samePixels(shown(bar->button(PaletteTool::circles)),
                              painted(bar->button(PaletteTool::circles))) &&
                   samePixels(shown(bar->button(PaletteTool::arcs)), painted(bar->button(PaletteTool::arcs)));
        };
        // At most ten waits of 5 ms, about 50 ms together. That is well below the palette's own
        // 150 ms refresh, which therefore cannot stand in for an immediate repaint.
        for (int i = 0; i < 10 && !curveButtonsShown(); ++i)
            QTest::qWait(5);
        for (PaletteTool tool : {PaletteTool::circles, PaletteTool::arcs}) {
            QWidget* button = bar->button(tool);
            EXPECT_TRUE(samePixels(shown(button), painted(button)))
                << command << " " << static_cast<int>(tool);
        }
        // The face must also differ from the one before, otherwise a command that changed nothing
        // would pass.
        EXPECT_FALSE(samePixels(shown(bar->button(PaletteTool::circles)), circlesBefore)) << command;
    }
}

// The palette's buttons act through the handlers the start-up connects; before that, or where a
// tool is not available, a button is disabled rather than a click that does nothing.
TEST(PaletteBar, ButtonsActOnlyThroughTheirConnectedHandler) {
    CLeftDialogBar bar;
    // Without handlers, refresh() has nothing that could report a tool as available, so the
    // buttons end up disabled.
    bar.refresh();
    for (int t = 0; t < kPaletteToolCount; ++t)
        EXPECT_FALSE(bar.button(static_cast<PaletteTool>(t))->isEnabled()) << t;
    std::vector<PaletteTool> chosen;
    bar.handlers().choose = [&chosen](PaletteTool t) { chosen.push_back(t); };
    bar.handlers().available = [](PaletteTool t) { return t != PaletteTool::calculator; };
    // The buttons take up newly connected handlers through refresh(), which is why it is called
    // again.
    bar.refresh();
    EXPECT_TRUE(bar.button(PaletteTool::segments)->isEnabled());
    EXPECT_FALSE(bar.button(PaletteTool::calculator)->isEnabled());
    QTest::mouseClick(bar.button(PaletteTool::segments), Qt::LeftButton);
    QTest::mouseClick(bar.button(PaletteTool::calculator), Qt::LeftButton);
    // The disabled calculator button swallowed its click, so only the segments tool was recorded.
    EXPECT_EQ(chosen, std::vector<PaletteTool>{PaletteTool::segments});
}

TEST_F(AttributesTest, TheLayerSelectorStepsAndWraps) {
    startShown();
    CLayersButton* layers = frame().leftBar()->layersButton();
    // The lower click positions are measured from the bottom edge, so the cases hold for whatever
    // height the button has.
    const int h = layers->height();
    // A click near the top steps up, one near the bottom steps down, and the middle does nothing.
    // The ends wrap: 99 goes to 0 and 0 to 99. Values outside the range come back into it, 150
    // upwards to 0 and -4 downwards to 99.
    const struct {
        int from, y, to;
    } cases[] = {{99, 2, 0},    {5, 2, 6},   {0, h - 3, 99}, {5, h - 3, 4},
                 {5, h / 2, 5}, {150, 2, 0}, {-4, h - 3, 99}};
    for (const auto& c : cases) {
        drawing.layerSettings.activeLayer = c.from;
        QTest::mouseClick(layers, Qt::LeftButton, {}, QPoint(10, c.y));
        EXPECT_EQ(drawing.layerSettings.activeLayer, c.to) << c.from << " " << c.y;
    }
    // Alt-click opens the layers dialog.
    int shown = 0;
    appDialogsAnswers.modal = [&shown](QDialog& d) {
        // Casting to a pointer gives null for another dialog, so only the layers dialog is
        // counted.
        shown += dynamic_cast<CParametriLucidiDlg*>(&d) != nullptr;
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(layers, Qt::LeftButton, Qt::AltModifier, QPoint(10, 5));
    EXPECT_EQ(shown, 1);
    // The window system now believes Alt is held until the next event says otherwise.
    QTest::mouseMove(frame().windowHandle(), inWindow({300, 300}));
    // Makes sure that the held Alt key does not carry over into the clicks of later tests.
    EXPECT_EQ(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
}

// The Color button with Alt held runs Options > Color Setup instead of its popup.
TEST_F(AttributesTest, AltClickOnTheColorButtonRunsTheColorSetup) {
    startShown();
    int shown = 0;
    appDialogsAnswers.modal = [&shown](QDialog& d) {
        shown += dynamic_cast<CSceltaColoriDlg*>(&d) != nullptr;
        return int(QDialog::Rejected);
    };
    // The click has to go to the real toolbar button, because choose() has no way to pass a
    // modifier key.
    QWidget* button = frame().toolBar()->widgetForAction(frame().toolbarAction(cmd::toolColor));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(frame().colorPopup()->isVisible());
    // A click without Alt shows the colours.
    QTest::mouseClick(button, Qt::LeftButton);
    // The count stays at 1, so the plain click did not open the setup dialog a second time.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(frame().colorPopup()->isVisible());
}

TEST_F(AttributesTest, ScreenshotOfTheWindowShowsTheToolbarAndThePalette) {
    // Under an X server (the test command runs this case once more in Xvfb) the picture is what the
    // server shows of the window; offscreen it is the window's own rendering.
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    // The variable marks the run that is meant for X. If that run fell back to another platform,
    // the test would pass without having looked at the screen.
    if (std::getenv("VELLUMO_SCREENSHOT_UNDER_X")) {
        ASSERT_TRUE(onScreen) << QGuiApplication::platformName().toStdString();
    }
    startShown();
    frame().show();
    frame().resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    // An X server needs time to put the window on the screen; the offscreen rendering is ready
    // much sooner.
    QTest::qWait(onScreen ? 300 : 20);
    const QImage shot =
        onScreen
            ? frame().screen()->grabWindow(frame().winId()).toImage().convertToFormat(QImage::Format_RGB32)
            : frame().grab().toImage();
    // The button rectangles below are in window coordinates, so they fit the picture only if both
    // have the same size.
    ASSERT_EQ(shot.size(), frame().size());
    shot.save(QString::fromStdString(tempPath(onScreen ? "main-window-x.png" : "main-window.png")));
    // Every toolbar button and every palette button carries a drawn face: more than two colours.
    auto colours = [&shot](QRect r) {
        std::set<QRgb> seen;
        // QRect's bottom() and right() are the last row and column inside the rectangle, so both
        // loops include them.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    int buttons = 0, shown = 0;
    for (QAction* a : frame().toolBar()->actions()) {
        if (a->isSeparator()) continue;
        // Counted before the visibility check, so the total covers buttons that the toolbar could
        // not fit.
        ++buttons;
        QWidget* w = frame().toolBar()->widgetForAction(a);
        ASSERT_NE(w, nullptr);
        const QRect r(w->mapTo(&frame(), QPoint(0, 0)), w->size());
        if (!w->isVisible() || !shot.rect().contains(r)) continue; // past the window's edge
        EXPECT_GT(colours(r), 2u) << a->toolTip().toStdString();
        ++shown;
    }
    // An exact count without separators; it has to follow when a toolbar button is added or
    // removed.
    EXPECT_EQ(buttons, 26);
    // Keeps the loop from passing by skipping nearly every button as hidden.
    EXPECT_GE(shown, 20);
    for (int t = 0; t < kPaletteToolCount; ++t) {
        QWidget* w = frame().leftBar()->button(static_cast<PaletteTool>(t));
        const QRect r(w->mapTo(&frame(), QPoint(0, 0)), w->size());
        // The palette faces are held to a stricter limit than the toolbar ones: at least four
        // colours instead of three.
        EXPECT_GT(colours(r), 3u) << t;
    }
}

} // namespace
