// Do-nothing bodies of the interaction hooks that the interaction layer has not written yet.
// Delete a body here when its real one is added elsewhere.
#include "ViewInput.h"

bool handleViewKey(QKeyEvent*) { return false; }
bool handleViewWheel(QWheelEvent*) { return false; }
bool handleViewContextMenu(const QPoint&) { return false; }
