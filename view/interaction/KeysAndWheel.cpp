/*
 * Translates key presses and wheel turns into actions of the program. A key event goes to one of
 * two tables, chosen by Ctrl; most entries send a command through the shared viewCommands() seam,
 * while marker types, attach points and the input mode are set directly. The result tells the view
 * whether the event was used up, so an unknown key must come back as false. The seam has to be
 * connected before the first event arrives, since the handlers call through it without checking.
 */
#include "KeysAndWheel.h"

#include "PointInput.h"
#include "State.h"

// The static inside the function is built on the first call, so start-up code may connect it
// regardless of the order in which global objects are initialised.
platform::Seam<ViewCommands>& viewCommands() {
    static platform::Seam<ViewCommands> seam;
    return seam;
}

namespace {

void run(ViewCommand c, int argument = 0) {
    viewCommands()->run(c, argument);
}

// Letters arrive as upper-case codes, and the same letter can mean something else without Ctrl: C
// copies here but picks line pattern 36 in plainKey.
bool controlKey(int32_t key) {
    switch (key) {
    case '1':
        run(ViewCommand::normalView);
        return true;
    case '2':
        run(ViewCommand::normalViewX2);
        return true;
    case '4':
        run(ViewCommand::normalViewX4);
        return true;
    case 'A':
        run(ViewCommand::selectAll);
        return true;
    case 'C':
        run(ViewCommand::copy);
        return true;
    case 'F':
        run(ViewCommand::sheetView);
        return true;
    case 'M':
        run(ViewCommand::insertMarkerDialog);
        return true;
    case 'N':
        run(ViewCommand::fileNew);
        return true;
    case 'O':
        run(ViewCommand::fileOpen);
        return true;
    case 'P':
        return true; // the page set-up of the document does nothing
    case 'R':
        run(ViewCommand::zoomWindow);
        return true;
    case 'S':
        run(ViewCommand::fileSave);
        return true;
    case 'V':
        run(ViewCommand::paste);
        return true;
    case 'X':
        run(ViewCommand::cut);
        return true;
    case 'Z':
        run(ViewCommand::undo);
        return true;
    default:
        return false;
    }
}

bool plainKey(int32_t key) {
    // Digit codes are consecutive, so '7' - '0' passes 7 as the thickness. Zero is kept out of the
    // range because it selects a marker type below.
    if (key >= '1' && key <= '9') {
        run(ViewCommand::thickness, key - '0');
        return true;
    }
    // Returning true lets a case set the value and report the key as taken in one statement.
    auto markerType = [](uint16_t t) {
        drawing.currentMarkerType = t;
        return true;
    };
    auto origin = [](int n) {
        pointInputServices()->setOriginAttachPoint(n);
        return true;
    };
    switch (key) {
    case keycode::pageUp:
        run(ViewCommand::zoomIn);
        return true;
    case keycode::pageDown:
        run(ViewCommand::zoomOut);
        return true;
    case keycode::backspace:
        run(ViewCommand::deleteSelection);
        return true;
    case '0':
        return markerType(4);
    case 'T':
        return markerType(1);
    case 'Q':
        return markerType(2);
    case keycode::keypadMultiply:
        return markerType(0);
    case keycode::keypadAdd:
        return markerType(3);
    case 'G':
        run(ViewCommand::linePattern, 1);
        return true;
    case 'N':
        run(ViewCommand::linePattern, 16);
        return true;
    case 'S':
        run(ViewCommand::linePattern, 32);
        return true;
    case 'C':
        run(ViewCommand::linePattern, 36);
        return true;
    case 'E':
        toggleInputMode();
        return true;
    case 'J':
        return origin(1);
    case 'K':
        return origin(2);
    case 'U':
        return origin(3);
    case 'I':
        return origin(4);
    case 'Y':
        return origin(5);
    case 'P':
        run(ViewCommand::snapToPoints);
        return true;
    case 'M':
        run(ViewCommand::snapToZ);
        return true;
    case 'B':
        run(ViewCommand::parallelConstraint);
        return true;
    case 'L':
        run(ViewCommand::perpendicularConstraint);
        return true;
    case 'O':
        run(ViewCommand::horizontalConstraint);
        return true;
    case 'V':
        run(ViewCommand::verticalConstraint);
        return true;
    case 'Z':
        run(ViewCommand::zCoordinateDialog);
        return true;
    default:
        return false;
    }
}

} // namespace

// The mode is set before inputModeChanged is called, so whoever follows the change finds the new
// mode already in place.
void toggleInputMode() {
    if (interaction.inputMode == InputMode::digitize) {
        setInputMode(InputMode::pointer);
    } else {
        // Out of every other mode, attach-point placing and the sheet corner included.
        viewState.placingSheetCorner = 0;
        setInputMode(InputMode::digitize);
    }
    viewCommands()->inputModeChanged();
}

bool handleViewKey(const KeyEvent& event) {
    // Alt is refused before Ctrl is looked at, so Ctrl+Alt combinations, which is how AltGr
    // arrives on Windows, run no shortcut.
    if (event.key == 0 || event.modifiers.alt) return false;
    // A Ctrl key missing from its table is not retried as a plain key: Ctrl+T returns false and
    // leaves the marker type alone.
    return event.modifiers.control ? controlKey(event.key) : plainKey(event.key);
}

bool handleViewWheel(const WheelEvent& event) {
    // No turn at all (a horizontal wheel, or a touchpad's stray event) is no step either way.
    if (event.delta == 0) return false;
    // Only the sign of the turn counts: a delta of 120 and one of 360 both give a single step.
    const bool back = event.delta > 0;
    const KeyModifiers& m = event.modifiers;
    // The keys are compared as a whole: Ctrl alone zooms, Shift alone scrolls sideways.
    if (m.control && !m.shift && !m.alt && !event.leftHeld && !event.rightHeld && !event.middleHeld) {
        viewCommands()->zoomAbout(back, event.x, event.y);
    } else if (m.shift && !m.control && !m.alt && !event.leftHeld && !event.rightHeld && !event.middleHeld) {
        viewCommands()->scrollLine(true, back);
    } else {
        // Whatever matches neither combination ends here, so Ctrl+Shift or a wheel turn with a
        // button held scrolls vertically.
        viewCommands()->scrollLine(false, back);
    }
    return true;
}
