// Qt's input events as the interaction library's plain events.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ViewInput.h"

// The result is filled by position: Shift, Control, Alt. A new order of the members in
// KeyModifiers would swap them here without an error.
KeyModifiers keyModifiersOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)};
}

// The position is relative to the widget that got the event and may have a fraction, which the
// handlers working in whole pixels cut off themselves.
PointerEvent pointerEventOf(const QMouseEvent& event, Press press) {
    PointerEvent e;
    const QPointF p = event.position();
    e.x = p.x();
    e.y = p.y();
    // button() names the button that caused this event, so a plain move has none and ends in the
    // default case. Whether the left button is down during that move comes from buttons() below,
    // which no longer includes it on its release.
    switch (event.button()) {
    case Qt::LeftButton:
        e.button = PointerButton::left;
        break;
    case Qt::RightButton:
        e.button = PointerButton::right;
        break;
    case Qt::MiddleButton:
        e.button = PointerButton::middle;
        break;
    default:
        e.button = PointerButton::none;
        break;
    }
    e.press = press;
    e.leftHeld = event.buttons().testFlag(Qt::LeftButton);
    e.modifiers = keyModifiersOf(event.modifiers());
    return e;
}

KeyEvent keyEventOf(const QKeyEvent& event) {
    KeyEvent e;
    e.modifiers = keyModifiersOf(event.modifiers());
    const int k = event.key();
    // keyModifiersOf does not pass the keypad flag on, so the distinction has to be made here.
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    // A 5 on the main keyboard stays 53, its ASCII code, while the keypad's 5 becomes keypad0 + 5.
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        // Qt numbers the digit keys by their ASCII codes; the keypad's digits have codes of their own.
        e.key = keypad ? keycode::keypad0 + (k - Qt::Key_0) : k;
        return e;
    }
    // Qt reports the capital's code with or without Shift, so a and A both give 65; only the
    // modifiers tell them apart.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        e.key = k; // as ASCII
        return e;
    }
    switch (k) {
    case Qt::Key_Backspace:
        e.key = keycode::backspace;
        break;
    // The main Return key and the keypad's Enter are deliberately one key from here on.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e.key = keycode::enter;
        break;
    case Qt::Key_Escape:
        e.key = keycode::escape;
        break;
    // Navigation keys ignore the keypad flag: the keypad's arrows and page keys with Num Lock off
    // give the same codes as the separate ones.
    case Qt::Key_PageUp:
        e.key = keycode::pageUp;
        break;
    case Qt::Key_PageDown:
        e.key = keycode::pageDown;
        break;
    case Qt::Key_Left:
        e.key = keycode::left;
        break;
    case Qt::Key_Up:
        e.key = keycode::up;
        break;
    case Qt::Key_Right:
        e.key = keycode::right;
        break;
    case Qt::Key_Down:
        e.key = keycode::down;
        break;
    case Qt::Key_Delete:
        e.key = keycode::del;
        break;
    // The operator keys count as the keypad's only there; on the main keyboard they have no code.
    case Qt::Key_Asterisk:
        e.key = keypad ? keycode::keypadMultiply : 0;
        break;
    case Qt::Key_Plus:
        e.key = keypad ? keycode::keypadAdd : 0;
        break;
    case Qt::Key_Minus:
        e.key = keypad ? keycode::keypadSubtract : 0;
        break;
    case Qt::Key_Slash:
        e.key = keypad ? keycode::keypadDivide : 0;
        break;
    default:
        e.key = 0;
        break;
    }
    return e;
}

WheelEvent wheelEventOf(const QWheelEvent& event) {
    WheelEvent e;
    const QPointF p = event.position();
    e.x = p.x();
    e.y = p.y();
    // Only the vertical part is taken: a usual wheel notch gives 120 or -120, a finer device
    // smaller steps, and a purely sideways scroll 0.
    e.delta = event.angleDelta().y();
    e.leftHeld = event.buttons().testFlag(Qt::LeftButton);
    e.rightHeld = event.buttons().testFlag(Qt::RightButton);
    e.middleHeld = event.buttons().testFlag(Qt::MiddleButton);
    e.modifiers = keyModifiersOf(event.modifiers());
    return e;
}
