// No shortcut and no wheel action is built yet: every key and wheel turn goes on to the toolkit,
// which gives the menus' own shortcuts their chance.
#include "KeysAndWheel.h"

bool handleViewKey(const KeyEvent&) { return false; }
bool handleViewWheel(const WheelEvent&) { return false; }
