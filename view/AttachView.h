// The attach engine as the drawing view sees it: the attached copy of the drawing, the destination
// point markers, attach points placed by clicks, and invalidation after they change.
#pragma once

namespace platform {
class DeviceContext;
}

// Blue markers of the destination points: 1 and 2 always, 3 and 4 in the four-point modes.
void drawDestinationPoints(platform::DeviceContext& dc);

// Connects the engine to the renderer and the view (called once at start-up).
void installAttachViewHooks();
