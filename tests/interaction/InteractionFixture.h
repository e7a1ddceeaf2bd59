// Shared fixture of the interaction tests: a fresh drawing at one pixel per sheet unit, a canvas
// that records what was inverted and painted, and helpers that feed clicks like the view does.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "ElementDialogsDouble.h"
#include "Feedback.h"
#include "InteractionSession.h"
#include "PointInput.h"
#include "Selection.h"
#include "State.h"
#include "TestSupport.h"
#include "Tracking.h"

// Keeps the XOR parity of every figure: a figure is on the screen while its count is odd.
class RecordingCanvas : public FeedbackCanvas {
  public:
    void xorStroke(const XorStroke& s) override {
        ++xorCalls;
        parity[key(s)] ^= 1;
    }
    void paintElement(int32_t number) override { painted.push_back(number); }
    // Figures inverted an odd number of times.
    size_t figuresOnScreen() const {
        size_t n = 0;
        for (const auto& [k, v] : parity)
            n += v;
        return n;
    }
    void clear() {
        parity.clear();
        painted.clear();
        xorCalls = 0;
    }
    std::map<std::vector<int64_t>, int> parity;
    std::vector<int32_t> painted;
    int xorCalls = 0;

  private:
    static std::vector<int64_t> key(const XorStroke& s) {
        std::vector<int64_t> k{s.kind, s.closed, s.width, s.pattern};
        for (const PixelPoint& p : s.points) {
            k.push_back(p.x);
            k.push_back(p.y);
        }
        return k;
    }
};

// Records what the point input asked of the rest of the program, in order.
class RecordingPointInput : public PointInputServices {
  public:
    void setOriginAttachPoint(int n) override { calls.push_back("origin " + std::to_string(n)); }
    void setDestinationAttachPoint(int n) override { calls.push_back("destination " + std::to_string(n)); }
    void invalidateView() override { calls.push_back("invalidate"); }
    std::vector<std::string> calls;
};

class Interaction : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        previousServices = pointInputServices().connect(&services);
        previousDialogs = elementDialogs().connect(&dialogs);
        viewState.zoomScale = 1.0;
        viewState.scrollOriginX = viewState.scrollOriginY = 0;
        viewState.pickTolerance = 4.0;
        viewState.gripTolerance = 10.0;
        viewState.textScale = 3.527777778;
        setInputMode(InputMode::digitize);
        setDrawCommand(DrawCommand::segment);
        setDrawState(DrawState::idle);
        interaction.currentPoint = {0, 0, 0};
        drawing.currentZ = 0;
        keys = {};
        clearSelection();
        canvas.clear();
    }
    // Events as the view makes them, with the modifiers in `keys`.
    PointerEvent event(double x, double y, Press press = Press::none) const {
        PointerEvent e;
        e.x = x;
        e.y = y;
        e.press = press;
        if (press != Press::none) e.button = PointerButton::left;
        e.modifiers = keys;
        return e;
    }
    void move(double x, double y, bool shift = false) {
        PointerEvent e = event(x, y);
        e.modifiers.shift = e.modifiers.shift || shift;
        trackMouse(session, e, canvas);
    }
    void click(double x, double y) {
        const PointerEvent e = event(x, y, Press::single);
        trackMouse(session, e, canvas);
        handleLeftClick(session, e, canvas);
    }
    // A double click as the toolkit delivers it: press, release, double click, release.
    void doubleClick(double x, double y) {
        click(x, y);
        release();
        handleDoubleClick(session, event(x, y, Press::doubleClick), canvas);
        release();
    }
    // A point typed in a coordinate dialog.
    AddedElements type(const point3& p, ClickKind kind = ClickKind::single) {
        return dispatchPoint(session, {p, kind, true}, {}, canvas);
    }
    void release() {
        if (windowDragActive(session)) endWindowDrag(session, canvas);
    }
    const elemento& element(int32_t k) const { return drawing.elementList.element(static_cast<size_t>(k)); }
    void TearDown() override {
        pointInputServices().connect(previousServices);
        elementDialogs().connect(previousDialogs);
        FreshDrawing::TearDown();
    }
    InteractionSession session; // each test starts with no marks shown and no drag under way
    RecordingCanvas canvas;
    RecordingPointInput services;
    PointInputServices* previousServices = nullptr;
    CancellingElementDialogs dialogs; // a test that answers them connects its own over these
    ElementDialogs* previousDialogs = nullptr;
    KeyModifiers keys; // held during the next events
};
