// Qt events as the interaction library's plain events: the modifiers come from the event itself.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ViewInput.h"

namespace {

// Letters and digits pass through as their own character code, while the keypad modifier decides
// whether a digit or operator gets a keypad code. Keys outside the mapping, such as F5, give 0, so
// 0 means "no key of interest" to the code that reads it.
TEST(ViewEvents, KeysBecomeVirtualKeyCodes) {
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int32_t key;
        KeyModifiers expected;
    };
    // The last column is shift, control, alt in that order, so {false, true, false} expects
    // control alone. Keypad digits count up from keypad0: Key_7 with the keypad modifier gives
    // keypad0 + 7. That modifier itself sets none of the three flags.
    const Case cases[] = {
        {Qt::Key_E, Qt::NoModifier, 'E', {}},
        {Qt::Key_Z, Qt::ControlModifier, 'Z', {false, true, false}},
        {Qt::Key_4, Qt::ShiftModifier | Qt::AltModifier, '4', {true, false, true}},
        {Qt::Key_0, Qt::KeypadModifier, keycode::keypad0, {}},
        {Qt::Key_7, Qt::KeypadModifier, keycode::keypad0 + 7, {}},
        {Qt::Key_Asterisk, Qt::KeypadModifier, keycode::keypadMultiply, {}},
        {Qt::Key_Plus, Qt::KeypadModifier, keycode::keypadAdd, {}},
        {Qt::Key_Plus, Qt::NoModifier, 0, {}}, // the main keyboard's + is no keypad key
        {Qt::Key_PageUp, Qt::NoModifier, keycode::pageUp, {}},
        {Qt::Key_PageDown, Qt::NoModifier, keycode::pageDown, {}},
        {Qt::Key_Backspace, Qt::NoModifier, keycode::backspace, {}},
        {Qt::Key_F5, Qt::NoModifier, 0, {}},
    };
    for (const Case& c : cases) {
        const QKeyEvent q(QEvent::KeyPress, c.qtKey, c.modifiers);
        const KeyEvent e = keyEventOf(q);
        EXPECT_EQ(e.key, c.key) << c.qtKey;
        EXPECT_EQ(e.modifiers.shift, c.expected.shift) << c.qtKey;
        EXPECT_EQ(e.modifiers.control, c.expected.control) << c.qtKey;
        EXPECT_EQ(e.modifiers.alt, c.expected.alt) << c.qtKey;
    }
}

TEST(ViewEvents, MouseEventsCarryTheirPointButtonsAndModifiers) {
    // Both values have exact binary fractions, so plain equality works below, and a conversion
    // that rounded to whole pixels would fail.
    const QPointF at(12.75, 40.5);
    // The first button argument is the one that changed, the second is the set held down; the
    // converted event reports them separately as button and leftHeld.
    const QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                            Qt::ShiftModifier | Qt::AltModifier);
    const PointerEvent e = pointerEventOf(press, Press::single);
    EXPECT_EQ(e.x, 12.75);
    EXPECT_EQ(e.y, 40.5);
    EXPECT_EQ(e.button, PointerButton::left);
    EXPECT_EQ(e.press, Press::single);
    EXPECT_TRUE(e.leftHeld);
    EXPECT_TRUE(e.modifiers.shift);
    EXPECT_FALSE(e.modifiers.control);
    EXPECT_TRUE(e.modifiers.alt);

    // A move changes no button and here none is held, so button is none and leftHeld is false.
    const QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    const PointerEvent m = pointerEventOf(move, Press::none);
    EXPECT_EQ(m.button, PointerButton::none);
    EXPECT_FALSE(m.leftHeld);
    EXPECT_TRUE(m.modifiers.control);
}

TEST(ViewEvents, WheelTurnsKeepTheirDirectionAndHeldButtons) {
    const QPointF at(100, 50);
    // Only the angle delta is filled in, with its vertical part as the turn; the pixel delta stays
    // null.
    const QWheelEvent away(at, at, QPoint(), QPoint(0, 120), Qt::RightButton, Qt::ControlModifier,
                           Qt::NoScrollPhase, false);
    const WheelEvent e = wheelEventOf(away);
    EXPECT_EQ(e.delta, 120);
    EXPECT_EQ(e.x, 100);
    EXPECT_TRUE(e.rightHeld);
    EXPECT_FALSE(e.leftHeld);
    EXPECT_TRUE(e.modifiers.control);
    // Two notches the other way: sign and size both survive, giving -240 and not a bare direction.
    const QWheelEvent toward(at, at, QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
    EXPECT_EQ(wheelEventOf(toward).delta, -240);
}

} // namespace
