// Grip editing of the single selected element: a press on one of its defining points drags that
// point while rubber lines show the new shape; on a polygon, Ctrl inserts a point after the one
// pressed and Alt deletes it. The drag follows the pointer through moveGripDrag until the button is
// released (endGripDrag), which writes the point into the record: the record as it was before is
// kept for Undo (kind 7). A node of a selected mesh is dragged the same way, with rubber lines to
// its neighbours along its row and column; a mesh node is no record, so nothing is kept for Undo.
#pragma once
#include <cstdint>

#include "Feedback.h"
#include "Geometry.h"
#include "InputEvents.h"
#include "PointInput.h"

// Offered a click (single or double) at sheet point p with the selection in place: true when it hit a grip of
// the selected segment, polygon or mesh (the view is then repainted, or a drag runs), false when the click is
// the selection's to handle.
bool editSelectionByGrip(InteractionSession& session, const point3& p, ClickKind kind,
                         const KeyModifiers& keys, FeedbackCanvas& dc);

bool gripDragActive(const InteractionSession& session);
// The pointer at view pixel (px, py) with the left button held.
void moveGripDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
// The button was released there: the point is stored (snapped to an existing point when snapping
// to points is on).
void endGripDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
