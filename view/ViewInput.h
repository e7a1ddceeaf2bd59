// What the drawing view asks of the interaction layer. The view turns each Qt event into the plain
// event of InputEvents.h (with the modifiers the event carried) and passes it here; these wrappers
// run the interaction library's entry points on a canvas over the view's back buffer.
#pragma once
#include <QPoint>
#include <QtCore/qnamespace.h>

#include "InputEvents.h"
#include "KeysAndWheel.h"

#include "Undo.h"

class QKeyEvent;
class QMenu;
class QWidget;
class QMouseEvent;
class QWheelEvent;
namespace platform {
class DeviceContext;
}
struct InteractionSession;

// Qt events as plain events.
KeyModifiers keyModifiersOf(Qt::KeyboardModifiers modifiers);
PointerEvent pointerEventOf(const QMouseEvent& event, Press press);
// Qt key codes as virtual-key codes (letters and digits as their ASCII codes, the keypad's operator
// keys apart from the main keyboard's); 0 for a key without one.
KeyEvent keyEventOf(const QKeyEvent& event);
WheelEvent wheelEventOf(const QWheelEvent& event);

// Cursor tracking: grid snap, constraints, rubber band.
void viewTrackMouse(const PointerEvent& e);
// A single left press (the view has already set its cursor); during Zoom Window it starts the window.
void viewLeftClick(const PointerEvent& e);
// The second press of a double click (it arrives here, not in viewLeftClick).
void viewDoubleClick(const PointerEvent& e);
// The left button was released: ends the drag states (selection window, zoom window).
void viewLeftButtonUp(const PointerEvent& e);
// The mouse moved with the left button held in a drag state; true when the drag took the move.
bool viewDrag(const PointerEvent& e);

// The back buffer was repainted from scratch, which wiped every XOR mark: draw again whatever
// feedback is meant to be showing (cursor cross, rubber band, drag frame), so that the next erase
// does not leave a stale mark.
void viewRestoreFeedbackAfterRepaint(InteractionSession& session, platform::DeviceContext& dc);
// Inverts the highlight of the current selection (the connected view's, whose repaint calls it); a
// second call erases it.
void viewSelectionXor(platform::DeviceContext& dc);

// The context menu at a screen position, shown by the frame; true when handled. It is offered only
// in digitize mode with nothing being drawn, and only inside the view.
bool handleViewContextMenu(const QPoint& globalPosition);
bool viewContextMenuOffered(const QPoint& globalPosition);

// Undo's view side: the cursor feedback around the undo on the view's back buffer, and the
// measuring figures after the measuring chain lost a point.
class ViewUndoFeedback final : public UndoFeedback {
  public:
    void drawCursorFeedback() override;
    void measuringChainChanged() override;
};
