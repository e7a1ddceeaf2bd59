// The view's context menu is not built yet: the event goes on to the toolkit.
#include "ViewInput.h"

bool handleViewContextMenu(const QPoint&) { return false; }
