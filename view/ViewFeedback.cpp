// The drawing view's side of the interaction: the feedback canvas on the view's device context and
// the event entry points that the view calls (ViewInput.h).
#include <QPainterPath>

#include "Conversions.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "Frame.h"
#include "Grips.h"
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
    explicit DcCanvas(platform::DeviceContext& dc) : dc_(dc) {}

    void xorStroke(const XorStroke& s) override {
        if (s.points.empty()) return;
        const int mode = dc_.setROP2(platform::R2_NOTXORPEN);
        const uint32_t text = dc_.setTextColor(0);
        const uint32_t background = dc_.setBkColor(0xFFFFFF);
        const platform::DcBrush brush = platform::patternBrush(s.pattern);
        switch (s.kind) {
        case XorStroke::Line: {
            const platform::DcPen pen = dc_.selectPen(platform::cosmeticPen(0));
            dc_.moveTo(s.points[0].x, s.points[0].y);
            if (s.points.size() > 1) dc_.lineTo(s.points[1].x, s.points[1].y);
            dc_.selectPen(pen);
            break;
        }
        case XorStroke::Polyline: {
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
            if (s.points.size() > 1)
                dc_.fillRect(s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y, brush);
            break;
        case XorStroke::FilledPolygon: {
            QPainterPath path(QPointF(s.points[0].x, s.points[0].y));
            for (size_t i = 1; i < s.points.size(); ++i)
                path.lineTo(s.points[i].x, s.points[i].y);
            path.closeSubpath();
            path.setFillRule(Qt::WindingFill);
            dc_.fillPath(path, brush);
            break;
        }
        }
        dc_.setBkColor(background);
        dc_.setTextColor(text);
        dc_.setROP2(mode);
    }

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

// Runs `f` with a canvas on the view's back buffer (nothing without a view).
template <class F> void withViewCanvas(F&& f) {
    CVellumo_3DView* view = shownView();
    if (!view) {
        NullCanvas none;
        f(none);
        return;
    }
    auto dc = view->deviceContext();
    DcCanvas canvas(*dc);
    f(canvas);
}

} // namespace

void ViewUndoFeedback::drawCursorFeedback() {
    withViewCanvas([](FeedbackCanvas& c) {
        // Erased before the undo, shown again after it at the new state.
        if (feedback().shown(FeedbackSlot::Cross) || feedback().shown(FeedbackSlot::Rubber)) {
            eraseCrossXor(c);
            hideRubberBand(c);
        } else {
            ::drawCursorFeedback(c);
        }
    });
}

void ViewUndoFeedback::measuringChainChanged() {
    computePolygonArea();
}

void viewTrackMouse(const PointerEvent& e) {
    withViewCanvas([&](FeedbackCanvas& c) { trackMouse(e, c); });
    CVellumo_3DView* view = shownView();
    if (view && interaction.inputMode == InputMode::digitize && interaction.cursorResource)
        view->setCursorId(interaction.cursorResource);
}

namespace {
// The window of Zoom Window is being dragged (the selection window is, otherwise).
bool zoomWindowDragging = false;
} // namespace

void startZoomWindow() {
    viewState.zoomWindowActive = 1;
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void viewLeftClick(const PointerEvent& e) {
    if (viewState.zoomWindowActive && !windowDragActive()) {
        // The press that starts the zoom window is not a point of the drawing.
        zoomWindowDragging = true;
        withViewCanvas([&](FeedbackCanvas& c) {
            beginWindowDrag(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c);
        });
        return;
    }
    withViewCanvas([&](FeedbackCanvas& c) { handleLeftClick(e, c); });
    // A point that snapped shows it until the next move.
    CVellumo_3DView* view = shownView();
    if (view && interaction.inputMode == InputMode::digitize && interaction.cursorResource)
        view->setCursorId(interaction.cursorResource);
}

void viewDoubleClick(const PointerEvent& e) {
    withViewCanvas([&](FeedbackCanvas& c) { handleDoubleClick(e, c); });
}

void viewLeftButtonUp(const PointerEvent& e) {
    if (gripDragActive()) {
        withViewCanvas(
            [&](FeedbackCanvas& c) { endGripDrag(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c); });
        return;
    }
    if (selectionDragArmed()) {
        withViewCanvas([&](FeedbackCanvas& c) {
            endSelectionDrag(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c);
        });
        return;
    }
    if (!windowDragActive()) return;
    if (zoomWindowDragging) {
        zoomWindowDragging = false;
        PixelRect r;
        withViewCanvas([&](FeedbackCanvas& c) { r = finishWindowDrag(c); });
        viewState.zoomWindowActive = 0;
        zoomToWindow(r.left, r.top, r.right, r.bottom);
        if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
        documentWindow()->invalidateView();
        return;
    }
    withViewCanvas([](FeedbackCanvas& c) { endWindowDrag(c); });
}

bool viewDrag(const PointerEvent& e) {
    if (gripDragActive()) {
        withViewCanvas([&](FeedbackCanvas& c) {
            moveGripDrag(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c);
        });
        return true;
    }
    if (selectionDragArmed()) {
        withViewCanvas([&](FeedbackCanvas& c) {
            dragSelection(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c);
        });
        return true;
    }
    if (!windowDragActive()) return false;
    withViewCanvas(
        [&](FeedbackCanvas& c) { moveWindowDrag(static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), c); });
    return true;
}

void viewRestoreFeedbackAfterRepaint(platform::DeviceContext& dc) {
    DcCanvas c(dc);
    restoreFeedbackAfterRepaint(c);
}

void viewSelectionXor(platform::DeviceContext& dc) {
    DcCanvas c(dc);
    drawSelectionXor(c);
}

void enterTypedPoint(const point3& p, int16_t kind) {
    withViewCanvas([&](FeedbackCanvas& c) { dispatchTypedPoint(p, kind, c); });
}

void selectAllInView(bool shiftHeld) {
    withViewCanvas([&](FeedbackCanvas& c) { selectAll(shiftHeld, c); });
}

void viewInputModeChanged() {
    withViewCanvas([](FeedbackCanvas& c) {
        // The cross and the rubber band belong to digitize mode.
        if (interaction.inputMode != InputMode::digitize) {
            eraseCrossXor(c);
            hideRubberBand(c);
        }
    });
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void followNextClickWithMeshInView() {
    withViewCanvas([](FeedbackCanvas& c) { followNextClickWithMesh(c); });
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
}

void cancelSelectionInView() {
    withViewCanvas([](FeedbackCanvas& c) {
        eraseSelectionXor(c);
        cancelSelection();
    });
}
