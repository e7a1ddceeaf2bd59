// The calculator through the real main window: a measuring chain drawn with the mouse in the view,
// its figures pasted by the measure keys, the arithmetic typed into the display, and the window's
// end by its close box or by another drawing command.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cmath>

#include "AppFixture.h"
#include "CalculatorDialog.h"
#include "Conversions.h"
#include "CustomControls.h"
#include "DialogBars.h"
#include "Geometry.h"
#include "Modes.h"
#include "Numbers.h"

namespace {

// Drives the calculator with synthetic mouse and key events sent to the real main window, then
// reads the results back from its display, the shared interaction state, the drawing and the
// recorded messages. Each test opens the window by the calculator command, and the helpers look it
// up again on every call because a test may close and reopen it. Expected figures are computed
// from view pixels through the view's own conversions, so they follow the current zoom. Points
// must be clicked while the measuring command is active; closing the window or choosing another
// command ends the chain.
class CalculatorAppTest : public AppTest {
  protected:
    // The order matters: the frame must exist, have its size and be shown before pixels are mapped
    // to it, and the zero wait lets pending layout and show events run before the view is used.
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        frame().show();
        QTest::qWait(0);
        view = frame().view();
    }
    // A calculator the test left open is closed while the frame and its state still exist, that
    // is, before the base class takes them down.
    void TearDown() override {
        if (CCalcolatriceDlg* w = calculatorWindow()) w->close();
        AppTest::TearDown();
    }
    // Mouse events go to the native window, so a view position has to be shifted by the view's
    // place inside the frame.
    QPoint at(QPoint v) { return view->mapTo(&frame(), v); }
    QWindow* window() { return frame().windowHandle(); }
    void click(QPoint v) {
        // The pointer is moved there first, as with a real mouse, so the view has seen the
        // position before the button goes down.
        QTest::mouseMove(window(), at(v));
        QTest::mouseClick(window(), Qt::LeftButton, {}, at(v));
    }
    void doubleClick(QPoint v) {
        QTest::mouseMove(window(), at(v));
        QTest::mouseDClick(window(), Qt::LeftButton, {}, at(v));
    }
    // The world point of a view pixel, as the view converts a click.
    static point2 world(QPoint v) {
        // Takes two steps, pixel to sheet and sheet to world; both depend on the current view, so
        // call it under the same zoom as the click it is compared with.
        const point3 s = screenToSheet(v.x(), v.y());
        point2 w;
        sheetPointToWorld(s.x, s.y, w.x, w.y);
        return w;
    }
    CCalcolatriceDlg& calculator() {
        // Call this only while the window is open; a test that expects it to be gone asks
        // calculatorWindow() itself.
        CCalcolatriceDlg* w = calculatorWindow();
        EXPECT_NE(w, nullptr);
        return *w;
    }
    // Clicks a key's button and gives what the display then shows.
    QString press(CalculatorKey key) {
        QPushButton* b = calculator().button(key);
        EXPECT_NE(b, nullptr);
        // The click is delivered before this call returns, so the text read next is already the
        // key's result, or the unchanged entry if the key was refused.
        QTest::mouseClick(b, Qt::LeftButton);
        return calculator().display->text();
    }
    // Types into the display as a user does after an operator: the old text is replaced.
    void type(const QString& text) {
        CEditCalcDisplay* d = calculator().display;
        // With everything selected, the first character typed replaces the old number instead of
        // being added to it.
        d->selectAll();
        QTest::keyClicks(d, text);
    }
    // The keypad modifier tells an operator key from the same character on the main keyboard,
    // which the display swallows.
    void keypad(Qt::Key key) { QTest::keyClick(calculator().display, key, Qt::KeypadModifier); }
    static QString fixed3(double v) { return QString::fromStdString(cnum::fixed(v, 3)); }

    QWidget* view = nullptr;
};

TEST_F(CalculatorAppTest, MeasureKeysShowTheFiguresOfAChainDrawnInTheView) {
    // Set before measuring, since the azimuth below is expected in degrees.
    drawing.angleUnit = 1; // degrees
    choose(cmd::calculator);
    ASSERT_NE(calculatorWindow(), nullptr);
    EXPECT_EQ(calculator().windowTitle(), "Calculator");
    EXPECT_EQ(interaction.drawCommand, DrawCommand::measuring);
    EXPECT_TRUE(frame().leftBar()->button(PaletteTool::calculator)->shownPressed());
    ASSERT_EQ(interaction.inputMode, InputMode::digitize);

    // A rectangle of 300 x 200 pixels, its last corner ended by a double click.
    const QPoint a{200, 150}, b{500, 150}, c{500, 350}, d{200, 350};
    click(a);
    click(b);
    click(c);
    // The fourth corner gets no single click of its own: the double click both places it and ends
    // the chain.
    doubleClick(d);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.elementCount, 2) << "the chain is measured, never stored";

    const point2 wa = world(a), wb = world(b), wc = world(c), wd = world(d);
    // The sides run along the axes, so one coordinate difference gives each length; the absolute
    // value makes the result independent of the direction of the world axes.
    const double w = std::fabs(wb.x - wa.x), h = std::fabs(wc.y - wb.y);
    ASSERT_GT(w, 0);
    // The chord is the closing side from the last point back to the first. In pixels the perimeter
    // is 1000 and the chord 200, so the open chain is 800 long.
    const double chord = std::hypot(wd.x - wa.x, wd.y - wa.y);
    double length = 0, azimuth = 0;
    computeAngleAndDistance(0, 0, wd.x - wa.x, wd.y - wa.y, length, azimuth, drawing.angleDirection);
    // The centroid is expected relative to the first point, hence half a side and not a world
    // position. Labels are compared letter by letter, trailing space included.
    const struct {
        CalculatorKey key;
        double value;
        const char* label;
    } cases[] = {
        {CalculatorKey::area, w * h, "Area"},
        {CalculatorKey::perimeter, 2 * (w + h), "Perimeter "},
        {CalculatorKey::chainLength, 2 * (w + h) - chord, "Lenght"},
        {CalculatorKey::startX, wa.x, "x Start"},
        {CalculatorKey::startY, wa.y, "y Start"},
        {CalculatorKey::endX, wd.x, "x End"},
        {CalculatorKey::endY, wd.y, "y End"},
        {CalculatorKey::deltaX, wd.x - wa.x, "Delta X"},
        {CalculatorKey::deltaY, wd.y - wa.y, "Delta Y"},
        {CalculatorKey::centroidX, (wb.x - wa.x) / 2, "x Barycenter"},
        {CalculatorKey::centroidY, (wc.y - wb.y) / 2, "y Barycenter"},
        {CalculatorKey::azimuth, radiansToDegrees(azimuth), "Azimutth 1->n"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(press(k.key), fixed3(k.value)) << k.label;
        EXPECT_EQ(calculator().label->text(), k.label);
    }
    // A typed coefficient multiplies every measure, the area once.
    calculator().coefficientEdit->setText("2");
    // With sides 3 and 2, a coefficient of 2 turns area 6 into 12, not 24, and perimeter 10 into
    // 20.
    EXPECT_EQ(press(CalculatorKey::area), fixed3(2 * w * h));
    EXPECT_EQ(press(CalculatorKey::perimeter), fixed3(4 * (w + h)));
    // The figures go into the arithmetic as the display shows them: area + perimeter.
    calculator().coefficientEdit->setText("1");
    // The rounded text is read back because it is what gets added: 1.0004 + 2.0004 shows as 1.000
    // + 2.000 = 3.000, while the unrounded sum would show 3.001.
    const double shownArea = press(CalculatorKey::area).toDouble();
    press(CalculatorKey::add);
    const double shownPerimeter = press(CalculatorKey::perimeter).toDouble();
    EXPECT_EQ(press(CalculatorKey::equals), fixed3(shownArea + shownPerimeter));
    EXPECT_EQ(calculator().label->text(), "Operation");
}

TEST_F(CalculatorAppTest, ArithmeticAndMemoryTypedIntoTheDisplay) {
    choose(cmd::calculator);
    // The rows are one continuous session and their order counts. Memory goes (6 + 4) * 3 = 30. An
    // operator key first finishes the pending operation and then waits with its own, so there is
    // no precedence: 2 + 3 gives 5, times 4 gives 20, minus 0.5 gives 19.5.
    const struct {
        const char* typed; // characters typed, then the key: digits and '.' only
        CalculatorKey key;
        const char* shown; // the display after the key (none: as it was)
    } steps[] = {
        {"", CalculatorKey::clearMemory, nullptr},
        {"", CalculatorKey::recallMemory, "0.000"},
        {"6", CalculatorKey::memoryAdd, nullptr},
        {"4", CalculatorKey::memoryAdd, nullptr},
        {"", CalculatorKey::recallMemory, "10.000"},
        {"3", CalculatorKey::memoryMultiply, nullptr},
        {"", CalculatorKey::recallMemory, "30.000"},
        {"7", CalculatorKey::divide, "7.000"},
        {"2", CalculatorKey::equals, "3.500"},
        {"", CalculatorKey::equals, "3.500"}, // nothing pending: the display value again
        {"2", CalculatorKey::add, "2.000"},
        {"3", CalculatorKey::multiply, "5.000"},
        {"4", CalculatorKey::subtract, "20.000"},
        {"0.5", CalculatorKey::equals, "19.500"},
        {"1", CalculatorKey::divide, "1.000"},
        {"0", CalculatorKey::equals, "inf"}, // no message: floating-point rules
    };
    for (const auto& s : steps) {
        if (*s.typed) type(QString::fromLatin1(s.typed));
        // Taken after the typing, so a memory key must leave even the format alone: "6" stays "6"
        // and does not become "6.000".
        const QString before = calculator().display->text();
        const QString shown = press(s.key);
        EXPECT_EQ(shown, s.shown ? QString::fromLatin1(s.shown) : before) << s.typed << " " << int(s.key);
    }
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(CalculatorAppTest, KeypadOperatorsPressTheButtonsAndOperatorCharactersAreNotTyped) {
    choose(cmd::calculator);
    CEditCalcDisplay* d = calculator().display;
    type("12");
    QTest::keyClicks(d, "+-*/");
    EXPECT_EQ(d->text(), "12") << "operator characters are swallowed";
    // A swallowed character must not start an operation either.
    EXPECT_EQ(calculator().pendingOp, CalculatorOp::none);

    // The keypad + is the + button: down while the key is held.
    QPushButton* plus = calculator().button(CalculatorKey::add);
    // Press and release are sent separately so that the state in between can be seen: the
    // operation has already run on the press, before the key comes up.
    QTest::keyPress(d, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(plus->isDown());
    EXPECT_EQ(d->text(), "12.000");
    EXPECT_EQ(calculator().label->text(), "Operation");
    QTest::keyRelease(d, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_FALSE(plus->isDown());
    EXPECT_EQ(d->selectedText(), d->text()) << "the next number replaces the result";

    QTest::keyClicks(d, "8");
    // The chain continues from the pending plus: 12 + 8 = 20, 20 * 3 = 60, 60 - 15 = 45 and 45 / 9
    // = 5, each result appearing when the next operator is pressed.
    keypad(Qt::Key_Asterisk);
    EXPECT_EQ(d->text(), "20.000");
    QTest::keyClicks(d, "3");
    keypad(Qt::Key_Minus);
    EXPECT_EQ(d->text(), "60.000");
    QTest::keyClicks(d, "15");
    keypad(Qt::Key_Slash);
    EXPECT_EQ(d->text(), "45.000");
    QTest::keyClicks(d, "9");
    // Return stands for the equals button, which must not stay down afterwards.
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_EQ(d->text(), "5.000");
    EXPECT_FALSE(calculator().button(CalculatorKey::equals)->isDown());
}

TEST_F(CalculatorAppTest, ADisplayOrCoefficientThatIsNoNumberIsRefusedAndChangesNothing) {
    choose(cmd::calculator);
    type("5");
    press(CalculatorKey::memoryAdd);
    const struct {
        bool coefficient;
        const char* text;
        CalculatorKey key;
        const char* named;
    } cases[] = {
        {false, "abc", CalculatorKey::add, "Display"},
        {false, "", CalculatorKey::memoryAdd, "Display"},
        {false, "1e999", CalculatorKey::equals, "Display"},
        {true, "2,5", CalculatorKey::area, "Mult.Coef."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the count of one below belongs to this refusal alone.
        messages().messages.clear();
        QLineEdit* field = c.coefficient ? calculator().coefficientEdit : calculator().display;
        // Setting the text directly bypasses the key handling, so the refusal is tested at the
        // moment the key reads the field.
        field->setText(QString::fromLatin1(c.text));
        press(c.key);
        ASSERT_EQ(messages().messages.size(), 1u) << c.text;
        EXPECT_NE(messages().messages[0].text.find(c.named), std::string::npos)
            << messages().messages[0].text;
        EXPECT_EQ(field->text(), QString::fromLatin1(c.text)) << "the entry stays to be mended";
    }
    // The refused plus left nothing pending, the memory holds only the 5 added before the cases,
    // and the bad coefficient did not replace the 1.
    EXPECT_EQ(calculator().pendingOp, CalculatorOp::none);
    EXPECT_EQ(calculatorMemory(), 5);
    EXPECT_EQ(calculatorCoefficient(), 1.0);
}

TEST_F(CalculatorAppTest, TheCloseBoxEndsTheChainAndTheRegistersOutlastTheWindow) {
    choose(cmd::calculator);
    type("42.5");
    press(CalculatorKey::memoryAdd);
    press(CalculatorKey::recallMemory);
    click({200, 200});
    click({400, 200});
    ASSERT_EQ(interaction.drawState, DrawState::measuringChain);

    calculator().close();
    // Lets the events posted by the close, deferred deletions included, run before the window is
    // looked for.
    QTest::qWait(0);
    EXPECT_EQ(calculatorWindow(), nullptr);
    EXPECT_EQ(interaction.calculatorOpen, 0);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
    EXPECT_FALSE(frame().leftBar()->button(PaletteTool::calculator)->shownPressed());
    // The chain's two points were measured when it ended.
    const point2 a = world({200, 200}), b = world({400, 200});
    // Even a chain of two points is measured as a closed figure, out and back, hence twice the
    // distance.
    EXPECT_NEAR(interaction.measuredPerimeter, 2 * std::fabs(b.x - a.x), 1e-9);

    // Reopened from the palette: the memory and the display value are still there.
    QTest::mouseClick(frame().leftBar()->button(PaletteTool::calculator), Qt::LeftButton);
    ASSERT_NE(calculatorWindow(), nullptr);
    // The kept value is shown with four decimals on opening, while a key writes three, as the
    // recall on the next line shows.
    EXPECT_EQ(calculator().display->text(), "42.5000");
    EXPECT_EQ(press(CalculatorKey::recallMemory), "42.500");
    EXPECT_EQ(interaction.drawCommand, DrawCommand::measuring);
}

TEST_F(CalculatorAppTest, AnotherDrawingCommandEndsTheChainAndTheWindow) {
    choose(cmd::calculator);
    click({200, 200});
    click({400, 200});
    ASSERT_EQ(interaction.drawState, DrawState::measuringChain);
    choose(cmd::drawSegments);
    QTest::qWait(0);
    EXPECT_EQ(calculatorWindow(), nullptr);
    EXPECT_EQ(interaction.calculatorOpen, 0);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
    // The next two clicks draw a segment, not more of the chain.
    click({200, 300});
    click({400, 300});
    // The drawing began with two elements and the list counts from 1, so the new segment is
    // element 3. A point left over from the chain would have changed what these two clicks make.
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.elementList.element(3).type(), typeSegment);
}

TEST_F(CalculatorAppTest, ANewDrawingEndsTheCalculator) {
    choose(cmd::calculator);
    click({200, 200});
    click({400, 200});
    // Chosen in the middle of a chain, so the new drawing has to end both the measuring and its
    // window.
    choose(cmd::fileNew);
    QTest::qWait(0);
    EXPECT_EQ(calculatorWindow(), nullptr);
    EXPECT_EQ(interaction.calculatorOpen, 0);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
    EXPECT_FALSE(frame().leftBar()->button(PaletteTool::calculator)->shownPressed());
}

} // namespace
