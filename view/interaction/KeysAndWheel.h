// The drawing view's keyboard shortcuts and mouse wheel, as plain events. True when the event was
// taken; otherwise the view passes it on to the toolkit's default handling.
#pragma once
#include "InputEvents.h"

bool handleViewKey(const KeyEvent& event);
bool handleViewWheel(const WheelEvent& event);
