// Mouse tracking: the current point with grid snap, the Shift axis lock and the constraints, the
// XOR cursor crosses and the rubber bands that follow the cursor while an element is drawn.
#pragma once
#include "Feedback.h"
#include "InputEvents.h"

// Rubber band kinds, as the shapes they draw.
inline constexpr int kRubberLine = 1;
inline constexpr int kRubberCircle = 12;
inline constexpr int kRubberArc = 13;

// The cursor at client coordinates (e.x, e.y) (truncated toward zero) in the current input mode;
// Shift held locks the point to the axis nearer the first point.
void trackMouse(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc);

// Moves the rubber band of the kind to the current point.
void drawCurveRubberBand(InteractionSession& session, int kind, FeedbackCanvas& dc);
// The rubber band of the kind for the present construction values, without touching the screen.
XorStrokes rubberStrokes(int kind);
// Shows the rubber band of the kind for the present values, or hides it.
void showRubberBand(InteractionSession& session, int kind, FeedbackCanvas& dc);
void hideRubberBand(InteractionSession& session, FeedbackCanvas& dc);

// Move secondPoint onto the line through firstPoint perpendicular, or parallel, to the reference line.
void applyPerpendicularConstraint();
void applyParallelConstraint();
// The perpendicular constraint when on, else the parallel one when on.
void applyActiveConstraint();

// The cursor cross (9 pixels) and the small cross of input mode 2 (5 pixels) at a sheet point;
// the cross shown before is erased first, so only one cross is ever on the screen.
void drawCrossXor(InteractionSession& session, double x, double y, FeedbackCanvas& dc);
void drawSmallCrossXor(InteractionSession& session, double x, double y, FeedbackCanvas& dc);
void eraseCrossXor(InteractionSession& session, FeedbackCanvas& dc);
XorStrokes crossStrokes(double x, double y, int arm);

// After a zoom or scroll: the cross at currentPoint and, while drawing, the rubber band at their
// new pixel positions.
void drawCursorFeedback(InteractionSession& session, FeedbackCanvas& dc);

// The rubber band that the present input mode, command and state show (0 for none).
int activeRubberKind();
