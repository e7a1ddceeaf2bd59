/*
 * Turns pointer moves into the current sheet point and keeps the cross and the rubber band drawn
 * at it. trackMouse works out the point, stores it in interaction.currentPoint and, while
 * digitizing, calls drawCurveRubberBand, which derives secondPoint and the curve values from it.
 * rubberStrokes reads those values back from the shared interaction state, so they must be up to
 * date before a band is shown. The session's feedback has one slot for the cross and one for the
 * band.
 */
#include "Tracking.h"

#include <cmath>

#include "Conversions.h"
#include "Geometry.h"
#include "InteractionSession.h"
#include "PointInput.h"
#include "State.h"

namespace {
bool curveCommand() {
    return isCurveCommand(interaction.drawCommand);
}
bool byCentreAndRadius() {
    return interaction.curveInputMethod == 0;
}

// Direction from the curve centre to a point in radians, clockwise from straight up (y negated).
double directionFromCentre(double x, double y, double* distance = nullptr) {
    double d = 0, a = 0;
    computeAngleAndDistance(interaction.curveCentre.x, -interaction.curveCentre.y, x, -y, d, a,
                            drawing.angleDirection);
    if (distance) *distance = d;
    return a;
}

// Modes in which the cross follows the cursor.
bool followsCursor(InputMode mode) {
    switch (mode) {
    case InputMode::digitize:
    case InputMode::windowSelection:
    case InputMode::sheetCorner:
    case InputMode::attachPoint:
        return true;
    case InputMode::pointer:
        return false;
    }
    return false; // a mode no command sets
}
} // namespace

int activeRubberKind() {
    const InteractionState& in = interaction;
    if (in.inputMode != InputMode::digitize) return 0;
    switch (in.drawState) {
    case DrawState::idle:
        return 0;
    case DrawState::measuringChain:
        return kRubberLine;
    case DrawState::firstPointPlaced:
        if (isLineCommand(in.drawCommand)) return kRubberLine;
        // With centre and radius, the first stage sizes a circle even when an arc is being drawn;
        // with three points it shows a line, as two points do not fix a curve yet.
        if (curveCommand()) return byCentreAndRadius() ? kRubberCircle : kRubberLine;
        return 0;
    case DrawState::curveSecondStage:
        if (!curveCommand()) return 0;
        return in.drawCommand == DrawCommand::circle ? kRubberCircle : kRubberArc;
    }
    return 0; // a state no construction step sets
}

XorStrokes rubberStrokes(int kind) {
    const InteractionState& in = interaction;
    const int32_t width = drawing.currentThickness;
    const int32_t pattern = drawing.currentLinePattern > 0 ? drawing.currentLinePattern : kPatternSolid;
    switch (kind) {
    case kRubberLine:
        return sheetLineStroke(in.firstPoint.x, in.firstPoint.y, in.secondPoint.x, in.secondPoint.y, width,
                               pattern);
    case kRubberCircle:
        return sheetCircleStroke(in.curveCentre.x, in.curveCentre.y, in.curveRadius, width, pattern);
    case kRubberArc:
        return sheetArcStroke(in.curveCentre.x, in.curveCentre.y, in.curveRadius, in.arcStartAngle,
                              in.arcSweepAngle, width, pattern);
    default:
        return {};
    }
}

void showRubberBand(InteractionSession& session, int kind, FeedbackCanvas& dc) {
    session.feedback.show(FeedbackSlot::Rubber, rubberStrokes(kind), dc);
}
void hideRubberBand(InteractionSession& session, FeedbackCanvas& dc) {
    session.feedback.hide(FeedbackSlot::Rubber, dc);
}

void applyPerpendicularConstraint() {
    const segmentSlope& r = drawing.lastSegmentSlope;
    const point3& F = interaction.firstPoint;
    point2& S = interaction.secondPoint;
    if (r.vertical) {
        // A vertical reference has no finite slope; its perpendicular is the horizontal through F,
        // so only y changes.
        S = {S.x, F.y};
        return;
    }
    // Projects S at a right angle onto the line through F that is perpendicular to slope m, with k
    // = 1 / (1 + m2). For F = (0, 0), S = (4, 0) and m = 1, S becomes (2, -2). Nothing is divided
    // by m, so a horizontal reference (m = 0) works too and gives (F.x, S.y).
    const double m = r.slope, m2 = r.slopeSquared, k = r.inverseOnePlusSlopeSquared;
    const double x = (m2 * S.x + F.x + (F.y - S.y) * m) * k;
    const double y = (m2 * F.y + S.y + (F.x - S.x) * m) * k;
    S = {x, y};
}

void applyParallelConstraint() {
    const segmentSlope& r = drawing.lastSegmentSlope;
    const point3& F = interaction.firstPoint;
    point2& S = interaction.secondPoint;
    if (r.vertical) {
        S = {F.x, S.y};
        return;
    }
    // The same projection, onto the line of slope m through F: F = (0, 0), S = (4, 0) and m = 1
    // give (2, 2).
    const double m = r.slope, m2 = r.slopeSquared, k = r.inverseOnePlusSlopeSquared;
    const double x = (m2 * F.x + S.x + (S.y - F.y) * m) * k;
    const double y = (m2 * S.y + F.y + (S.x - F.x) * m) * k;
    S = {x, y};
}

void applyActiveConstraint() {
    if (interaction.constraintPerpendicular)
        applyPerpendicularConstraint();
    else if (interaction.constraintParallel)
        applyParallelConstraint();
}

void drawCurveRubberBand(InteractionSession& session, int kind, FeedbackCanvas& dc) {
    InteractionState& in = interaction;
    hideRubberBand(session, dc);
    in.secondPoint = {in.currentPoint.x, in.currentPoint.y};
    applyActiveConstraint();
    // Copied only after the constraint has moved secondPoint, so the radius, the sweep and the
    // third point follow the constrained position. A line band needs nothing more, since
    // rubberStrokes reads secondPoint itself.
    const point2 S = in.secondPoint;
    if (kind == kRubberCircle) {
        if (byCentreAndRadius()) {
            in.curveRadius = computeDistance(in.curveCentre.x, in.curveCentre.y, S.x, S.y);
        } else {
            in.curvePoint3 = {S.x, S.y, 0};
            computeCircleThroughThreePoints(in.curvePoint1, in.curvePoint2, in.curvePoint3, in.curveCentre,
                                            in.curveRadius);
        }
    } else if (kind == kRubberArc) {
        if (byCentreAndRadius()) {
            const double a = directionFromCentre(S.x, S.y);
            // Only the sweep changes here: the radius and the start angle keep their earlier
            // values, so the cursor's distance from the centre does not alter the arc.
            in.arcSweepAngle = static_cast<int16_t>(arcSweepDegrees(a - in.curveStartDirection));
        } else {
            in.curvePoint3 = {S.x, S.y, 0};
            computeArcThroughThreePoints(in.curvePoint1, in.curvePoint2, in.curvePoint3, in.curveCentre,
                                         in.curveRadius, in.arcStartAngle, in.arcSweepAngle);
        }
    }
    showRubberBand(session, kind, dc);
}

XorStrokes crossStrokes(double x, double y, int arm) {
    const int32_t sx = sheetToScreenX(x), sy = sheetToScreenY(y);
    // The extra 1 makes up for a line's end pixel not being drawn: arm 4 runs from sx - 4 to sx +
    // 5 and covers 9 pixels, centred on sx.
    return {pixelLine({sx - arm, sy}, {sx + arm + 1, sy}), pixelLine({sx, sy - arm}, {sx, sy + arm + 1})};
}

void drawCrossXor(InteractionSession& session, double x, double y, FeedbackCanvas& dc) {
    session.feedback.show(FeedbackSlot::Cross, crossStrokes(x, y, 4), dc);
}
void drawSmallCrossXor(InteractionSession& session, double x, double y, FeedbackCanvas& dc) {
    session.feedback.show(FeedbackSlot::Cross, crossStrokes(x, y, 2), dc);
}
void eraseCrossXor(InteractionSession& session, FeedbackCanvas& dc) {
    session.feedback.hide(FeedbackSlot::Cross, dc);
}

void drawCursorFeedback(InteractionSession& session, FeedbackCanvas& dc) {
    const InteractionState& in = interaction;
    switch (in.inputMode) {
    case InputMode::digitize:
    case InputMode::sheetCorner:
    case InputMode::attachPoint:
        drawCrossXor(session, in.currentPoint.x, in.currentPoint.y, dc);
        break;
    case InputMode::windowSelection:
        drawSmallCrossXor(session, in.currentPoint.x, in.currentPoint.y, dc);
        break;
    case InputMode::pointer:
        break;
    }
    // The construction values are not worked out again; the same sheet values are only converted
    // to pixels anew. In pointer mode the kind is 0, so a leftover band is hidden.
    const int kind = activeRubberKind();
    if (kind)
        showRubberBand(session, kind, dc);
    else
        hideRubberBand(session, dc);
}

void trackMouse(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc) {
    InteractionState& in = interaction;
    const int32_t px = static_cast<int32_t>(e.x), py = static_cast<int32_t>(e.y);
    const bool shiftHeld = e.modifiers.shift;
    const InputMode mode = in.inputMode;
    if (!followsCursor(mode)) return;
    point3 p = screenToSheet(px, py);
    if (mode == InputMode::digitize) in.cursorResource = CursorId::digitize;
    if (drawing.snapToGrid) snapPointToGrid(p.x, p.y);

    bool lockX = false, lockY = false;
    if (shiftHeld && (mode == InputMode::digitize || mode == InputMode::attachPoint)) {
        // The smaller offset is dropped: from a first point (10, 10), a cursor at (13, 18) gives
        // (10, 18). Equal offsets lock x.
        if (std::fabs(p.x - in.firstPoint.x) <= std::fabs(p.y - in.firstPoint.y))
            lockX = true;
        else
            lockY = true;
    }
    // A Shift lock overrides the constraint on its own axis. constraintVertical holds x at its
    // last tracked value, not at the first point's.
    const double nx = lockX ? in.firstPoint.x : (in.constraintVertical ? in.currentPoint.x : p.x);
    const double ny = lockY ? in.firstPoint.y : (in.constraintHorizontal ? in.currentPoint.y : p.y);
    // With the grid on, many pixels round to the same point, and those moves redraw nothing.
    const bool moved = nx != in.currentPoint.x || ny != in.currentPoint.y;

    if (mode == InputMode::windowSelection) {
        if (!moved) return;
        in.currentPoint.x = nx;
        in.currentPoint.y = ny;
        if (in.movingSelection && in.selectionActive) moveSelectionOutline(session, px, py, dc);
        drawSmallCrossXor(session, nx, ny, dc);
        return;
    }
    // Done before the test for movement, so clickKind is cleared even when the point stays the
    // same.
    if (mode == InputMode::sheetCorner) in.clickKind = 0;
    if (!moved) return;
    in.currentPoint.x = nx;
    in.currentPoint.y = ny;
    if (mode == InputMode::digitize) {
        if (const int kind = activeRubberKind()) drawCurveRubberBand(session, kind, dc);
    }
    drawCrossXor(session, nx, ny, dc);
}
