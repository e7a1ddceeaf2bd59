// Do-nothing bodies of the interaction hooks that the interaction layer has not written yet.
// Delete a body here when its real one is added elsewhere.
#include "ViewInput.h"

void trackMouse(double, double, bool) {}
void handleLeftClick(double, double) {}
void handleDoubleClick(double, double) {}
void handleLeftButtonUp(double, double) {}
bool handleDrag(double, double) { return false; }
void drawCursorFeedback(platform::DeviceContext&) {}
void restoreFeedbackAfterRepaint(platform::DeviceContext&) {}
void drawSelectionXor(platform::DeviceContext&) {}
bool handleViewKey(QKeyEvent*) { return false; }
bool handleViewWheel(QWheelEvent*) { return false; }
bool handleViewContextMenu(const QPoint&) { return false; }
