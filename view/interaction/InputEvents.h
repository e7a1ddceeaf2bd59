// Input events as plain values: the drawing view turns each toolkit event into one of these once,
// with the modifier keys as the event carried them, and the interaction code sees only these.
// Tests build them directly.
#pragma once
#include <cstdint>

// The modifier keys held during the event.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

enum class PointerButton : uint8_t { none, left, right, middle };

// What a press was: the first press of a click, or the second press of a double click (which the
// toolkit delivers after the first press and its release, at the same place).
enum class Press : uint8_t { none, single, doubleClick };

// A mouse event at a point of the view, in client pixels.
struct PointerEvent {
    double x = 0, y = 0;
    PointerButton button = PointerButton::none; // the button pressed or released; none for a move
    Press press = Press::none;
    bool leftHeld = false; // the left button is down (during a move: a drag)
    KeyModifiers modifiers;
};

// A key press. `key` is the key's virtual-key code: the digit and letter keys by their ASCII codes
// ('0'..'9', 'A'..'Z'), the other keys by the codes below.
struct KeyEvent {
    int32_t key = 0;
    KeyModifiers modifiers;
};

namespace keycode {
inline constexpr int32_t backspace = 0x08, enter = 0x0D, escape = 0x1B, pageUp = 0x21, pageDown = 0x22;
inline constexpr int32_t left = 0x25, up = 0x26, right = 0x27, down = 0x28, del = 0x2E;
inline constexpr int32_t keypad0 = 0x60; // keypad digits n: keypad0 + n
inline constexpr int32_t keypadMultiply = 0x6A, keypadAdd = 0x6B, keypadSubtract = 0x6D, keypadDivide = 0x6F;
} // namespace keycode

// A turn of the mouse wheel at a point of the view (client pixels). `delta` is in steps of 120 a
// notch, positive when the wheel turns away from the user.
struct WheelEvent {
    double x = 0, y = 0;
    int32_t delta = 0;
    bool leftHeld = false, rightHeld = false, middleHeld = false;
    KeyModifiers modifiers;
};
