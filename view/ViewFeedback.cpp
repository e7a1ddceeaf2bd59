// The drawing view's side of the interaction: the feedback canvas on the view's device context and
// the event entry points that the view calls (ViewInput.h).
#include <QPainterPath>

#include "Conversions.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "Frame.h"
#include "Grips.h"
#include "InteractionSession.h"
#include "PointInput.h"
#include "Renderer.h"
#include "Selection.h"
#include "State.h"
#include "Tracking.h"
#include "Undo.h"
#include "ViewInput.h"
#include "ViewPointInput.h"
#include "Zoom.h"

namespace {

// Inverted figures with a black pen and brush in R2_NOTXORPEN; pieces painted by the renderer.
class DcCanvas : public FeedbackCanvas {
  public:
    // Keeps a reference only, so the device context must outlive the canvas.
    explicit DcCanvas(platform::DeviceContext& dc) : dc_(dc) {}

    // The same stroke sent twice cancels itself, which is how callers erase a mark; the points
    // must therefore be identical both times. Points are in pixels, and each setting changed on
    // the device context is put back before the return, because others draw on it too.
    void xorStroke(const XorStroke& s) override {
        if (s.points.empty()) return;
        const int mode = dc_.setROP2(platform::R2_NOTXORPEN);
        // Black on white matters for the pattern: in R2_NOTXORPEN a black source inverts the pixel
        // and a white one leaves it as it is.
        const uint32_t text = dc_.setTextColor(0);
        const uint32_t background = dc_.setBkColor(0xFFFFFF);
        const platform::DcBrush brush = platform::patternBrush(s.pattern);
        switch (s.kind) {
        case XorStroke::Line: {
            // Only the first two points count for a line; a single point just moves the current
            // position.
            const platform::DcPen pen = dc_.selectPen(platform::cosmeticPen(0));
            dc_.moveTo(s.points[0].x, s.points[0].y);
            if (s.points.size() > 1) dc_.lineTo(s.points[1].x, s.points[1].y);
            dc_.selectPen(pen);
            break;
        }
        case XorStroke::Polyline: {
            // One path for the whole polyline: separately inverted segments would hit their shared
            // joints twice and leave gaps there.
            QPainterPath path(QPointF(s.points[0].x, s.points[0].y));
            for (size_t i = 1; i < s.points.size(); ++i)
                path.lineTo(s.points[i].x, s.points[i].y);
            if (s.closed) path.closeSubpath();
            const platform::DcPen pen = dc_.selectPen(platform::geometricPen(s.width));
            const platform::DcBrush old = dc_.selectBrush(brush);
            dc_.strokePath(path);
            dc_.selectBrush(old);
            dc_.selectPen(pen);
            break;
        }
        case XorStroke::FilledRect:
            // Two opposite corners are needed; with fewer nothing is drawn.
            if (s.points.size() > 1)
                dc_.fillRect(s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y, brush);
            break;
        case XorStroke::FilledPolygon: {
            QPainterPath path(QPointF(s.points[0].x, s.points[0].y));
            for (size_t i = 1; i < s.points.size(); ++i)
                path.lineTo(s.points[i].x, s.points[i].y);
            path.closeSubpath();
            // With the winding rule, parts where an outline turning one way overlaps itself stay
            // filled; the path's default odd-even rule would leave them empty.
            path.setFillRule(Qt::WindingFill);
            dc_.fillPath(path, brush);
            break;
        }
        }
        dc_.setBkColor(background);
        dc_.setTextColor(text);
        dc_.setROP2(mode);
    }

    // Unlike xorStroke this takes sheet coordinates and overwrites the pixels, so a second call
    // does not erase it. A thickness of 0 is drawn 1 pixel wide.
    void paintLine(double x1, double y1, double x2, double y2, uint16_t thickness, uint16_t color) override {
        const int mode = dc_.setROP2(platform::R2_COPYPEN);
        const platform::DcPen pen =
            dc_.selectPen(platform::geometricPen(std::max<int>(1, thickness), colorOfIndex(color)));
        dc_.moveTo(sheetToScreenX(x1), sheetToScreenY(y1));
        dc_.lineTo(sheetToScreenX(x2), sheetToScreenY(y2));
        dc_.selectPen(pen);
        dc_.setROP2(mode);
    }

    void paintElement(int32_t number) override {
        const int mode = dc_.setROP2(platform::R2_COPYPEN);
        renderOneElement(number, dc_);
        dc_.setROP2(mode);
    }

  private:
    platform::DeviceContext& dc_;
};

// The interaction session of the connected view; a program without a view (a benchmark, a test of
// the renderer) gets one of its own for the call, as there are no marks or drags to keep.
template <class F> void withSession(F&& f) {
    if (drawingView().connected()) {
        f(drawingView()->interactionSession());
        return;
    }
    InteractionSession none;
    f(none);
}

// Runs `f` with the view's interaction session and a canvas on its back buffer (a canvas that draws
// nothing before the view shows the drawing).
template <class F> void withViewCanvas(F&& f) {
    withSession([&](InteractionSession& session) {
        CVellumo_3DView* view = shownView();
        // Without a shown view f still runs, once, on a canvas that paints nothing. The callers
        // depend on this: selections, points and drag states change even when there is nothing to
        // draw on.
        if (!view) {
            NullCanvas none;
            f(session, none);
            return;
        }
        // The device context is held until f returns, so work that repaints the whole view belongs
        // after withViewCanvas, as in viewLeftButtonUp.
        auto dc = view->deviceContext();
        DcCanvas canvas(*dc);
        f(session, canvas);
    });
}

} // namespace

// Which half of the pair a call is follows from the feedback slots in the session, not from a flag
// here. If either the cross or the rubber band is shown, both are erased while the old state still
// gives their old place. The :: in the other branch is needed to reach the free function, as the
// plain name would find this method.
void ViewUndoFeedback::drawCursorFeedback() {
    withViewCanvas([](InteractionSession& session, FeedbackCanvas& c) {
        // Erased before the undo, shown again after it at the new state.
        if (session.feedback.shown(FeedbackSlot::Cross) || session.feedback.shown(FeedbackSlot::Rubber)) {
            eraseCrossXor(session, c);
            hideRubberBand(session, c);
        } else {
            ::drawCursorFeedback(session, c);
        }
    });
}

void ViewUndoFeedback::measuringChainChanged() {
    computePolygonArea();
}

void viewTrackMouse(const PointerEvent& e) {
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) { trackMouse(session, e, c); });
    // The cursor is set after trackMouse so that it reflects this move: snapToExistingPoint, for
    // one, stores its cursor number in interaction.cursorResource. A 0 leaves the present cursor
    // alone.
    CVellumo_3DView* view = shownView();
    if (view && interaction.inputMode == InputMode::digitize && interaction.cursorResource)
        view->setCursorId(interaction.cursorResource);
}

// Only arms the mode. The next press in viewLeftClick starts the rectangle, and viewLeftButtonUp
// zooms and clears the flag.
void startZoomWindow() {
    viewState.zoomWindowActive = 1;
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void viewLeftClick(const PointerEvent& e) {
    // The window drag works in whole pixels, so 10.9 becomes 10; handleLeftClick gets the event
    // with its fraction.
    const int32_t x = static_cast<int32_t>(e.x), y = static_cast<int32_t>(e.y);
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) {
        if (viewState.zoomWindowActive && !windowDragActive(session)) {
            // The press that starts the zoom window is not a point of the drawing.
            session.zoomWindowDragging = true;
            // The zoom window shares the drag code of the selection window; zoomWindowDragging,
            // set just before, is what lets the release tell them apart.
            beginWindowDrag(session, x, y, c);
            return;
        }
        handleLeftClick(session, e, c);
        // A point that snapped shows it until the next move.
        CVellumo_3DView* view = shownView();
        if (view && interaction.inputMode == InputMode::digitize && interaction.cursorResource)
            view->setCursorId(interaction.cursorResource);
    });
}

void viewDoubleClick(const PointerEvent& e) {
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) { handleDoubleClick(session, e, c); });
}

// The drag states are tested in the same order as in viewDrag: grip, selection, window. Keep the
// two in step, or a drag could be moved by one handler and ended by another. A release with no
// drag running leaves the lambda with zoomWindowEnded still false, and nothing further happens.
void viewLeftButtonUp(const PointerEvent& e) {
    const int32_t x = static_cast<int32_t>(e.x), y = static_cast<int32_t>(e.y);
    bool zoomWindowEnded = false;
    PixelRect r;
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) {
        if (gripDragActive(session)) {
            endGripDrag(session, x, y, c);
        } else if (selectionDragArmed(session)) {
            endSelectionDrag(session, x, y, c);
        } else if (!windowDragActive(session)) {
            return;
        } else if (session.zoomWindowDragging) {
            session.zoomWindowDragging = false;
            // The rectangle is carried out of the lambda in r, as the zoom itself has to wait.
            r = finishWindowDrag(session, c);
            zoomWindowEnded = true;
        } else {
            endWindowDrag(session, c);
        }
    });
    // The zoom repaints the whole view: the canvas on the back buffer has ended by then.
    if (!zoomWindowEnded) return;
    // Cleared before applyCursorRules, so that the cursor is chosen for the mode after the zoom
    // window.
    viewState.zoomWindowActive = 0;
    zoomToWindow(r.left, r.top, r.right, r.bottom);
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
    documentWindow()->invalidateView();
}

bool viewDrag(const PointerEvent& e) {
    const int32_t x = static_cast<int32_t>(e.x), y = static_cast<int32_t>(e.y);
    bool taken = true;
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) {
        if (gripDragActive(session))
            moveGripDrag(session, x, y, c);
        else if (selectionDragArmed(session))
            dragSelection(session, x, y, c);
        else if (windowDragActive(session))
            moveWindowDrag(session, x, y, c);
        else
            taken = false;
    });
    return taken;
}

// Draws on the device context of the repaint in progress instead of asking the view for one
// through withViewCanvas.
void viewRestoreFeedbackAfterRepaint(InteractionSession& session, platform::DeviceContext& dc) {
    DcCanvas c(dc);
    restoreFeedbackAfterRepaint(session, c);
}

// Needs no shown view, since the caller supplies the device context; only the session is looked
// up.
void viewSelectionXor(platform::DeviceContext& dc) {
    DcCanvas c(dc);
    withSession([&](InteractionSession& session) { drawSelectionXor(session, c); });
}

// Passes empty modifiers, so Shift or Control held while typing has no effect on the point. The
// result leaves the lambda through added, because withViewCanvas returns nothing.
AddedElements enterTypedPoint(const point3& p, ClickKind kind) {
    AddedElements added;
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) {
        added = dispatchPoint(session, {p, kind, true}, KeyModifiers{}, c);
    });
    return added;
}

void selectAllInView(bool shiftHeld) {
    withViewCanvas([&](InteractionSession& session, FeedbackCanvas& c) { selectAll(session, shiftHeld, c); });
}

// Call it after interaction.inputMode has its new value, as the test below reads that. The cursor
// rules are applied for a change in either direction.
void viewInputModeChanged() {
    withViewCanvas([](InteractionSession& session, FeedbackCanvas& c) {
        // The cross and the rubber band belong to digitize mode.
        if (interaction.inputMode != InputMode::digitize) {
            eraseCrossXor(session, c);
            hideRubberBand(session, c);
        }
    });
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void followNextClickWithMeshInView() {
    withViewCanvas(
        [](InteractionSession& session, FeedbackCanvas& c) { followNextClickWithMesh(session, c); });
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void cancelSelectionInView() {
    withViewCanvas([](InteractionSession& session, FeedbackCanvas& c) {
        // The erase must come first: it repeats the highlight of the current selection, which
        // cancelSelection then gives up. In the other order the inverted marks would stay on the
        // view.
        eraseSelectionXor(session, c);
        cancelSelection();
    });
}
