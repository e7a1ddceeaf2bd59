// Entry points for commands and dialogs that act on the drawing view's selection and construction:
// they draw their feedback into the view's back buffer (or nowhere while there is no view).
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "PointInput.h"

// A point typed in a coordinate dialog (sheet units), through the dispatcher as a click goes: kind
// single for a point, finish for "End Element", marker for the marker dialog's point.
AddedElements enterTypedPoint(const point3& p, ClickKind kind);
// Edit > Select All (Shift held adds to the selection).
void selectAllInView(bool shiftHeld);
// The input mode changed (key E, the palette): the digitize feedback goes or comes, the cursor follows.
void viewInputModeChanged();
// Cancels the selection and erases its highlight.
void cancelSelectionInView();
// Zoom Window: the next press starts dragging the window; at the release the view zooms to it.
void startZoomWindow();
// The mesh just made follows the pointer on the view until the next click drops it.
void followNextClickWithMeshInView();
