// What the interaction with the drawing view holds from one event to the next and what is no part
// of the drawing: the feedback on the screen and the drag under way. The drawing view owns one and
// passes it to every interaction function; a test makes a fresh one.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Element.h"
#include "Feedback.h"
#include "Geometry.h"
#include "InputEvents.h"

struct meshGrid;

// The drag of one point by its grip: record `number`, its x at xOffset and its y at yOffset, or
// node (column, row) of `mesh`; drawn with rubber lines from the fixed points.
struct GripDrag {
    bool active = false;
    int32_t number = 0;
    size_t xOffset = off::x, yOffset = off::y;
    meshGrid* mesh = nullptr;
    int column = 0, row = 0;
    std::vector<point2> fixed;
    PixelPoint last{INT32_MIN, INT32_MIN};
};

// The selection window (or the window of Zoom Window) while the left button is held.
struct WindowDrag {
    bool active = false;
    PixelPoint anchor;
    PixelRect rect;
};

// A press on the selection in pointer mode may start dragging it: the press waits, and the release
// either drops the selection where the pointer went or, without a move, selects as a click does.
struct SelectionDrag {
    bool armed = false;
    bool moving = false;
    int32_t pressX = 0, pressY = 0;
    point3 pressPoint;
    KeyModifiers keys;
};

struct InteractionSession {
    FeedbackLayer feedback;
    GripDrag grip;
    WindowDrag window;
    SelectionDrag selectionDrag;
    // The selection kind of a mesh made to be dropped by the next click (0 when none is waiting).
    int32_t meshAwaitingDrop = 0;
    // The window being dragged is that of Zoom Window, not the selection window.
    bool zoomWindowDragging = false;
};
