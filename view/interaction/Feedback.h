// XOR feedback of the drawing view: the cursor cross, rubber bands, the selection highlight, the
// outline of a selection being moved and the selection window. Everything is drawn with the
// raster operation R2_NOTXORPEN into the view's back buffer and erased by drawing it again.
//
// Each kind of feedback keeps the exact strokes it last put on the screen, so erasing replays them
// whatever changed in between (zoom, selection, construction state), and a full repaint, which
// wipes the back buffer, can put back what was showing. The drawing itself goes through the small
// FeedbackCanvas interface so that the interaction logic runs without a widget.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A point in view client pixels.
struct PixelPoint {
    int32_t x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};
// A rectangle in view client pixels.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Pattern bitmaps used by the feedback (8 x 8 monochrome).
inline constexpr int kPatternSolid = 191;
inline constexpr int kPatternDimPicture = 258;
inline constexpr int kPatternCheckerboard = 319;

// One inverted figure, in view pixels.
struct XorStroke {
    enum Kind : uint8_t {
        Line,         // 1-pixel line from points[0] to points[1], the end pixel left out (as LineTo)
        Polyline,     // a path through the points widened by a pen of `width`, filled with `pattern`
        FilledRect,   // points[0] = (left, top), points[1] = (right, bottom), right and bottom excluded
        FilledPolygon // the closed polygon through the points, filled with `pattern` (winding)
    };
    Kind kind = Line;
    bool closed = false;
    int32_t width = 1;
    int32_t pattern = kPatternSolid;
    std::vector<PixelPoint> points;
    bool operator==(const XorStroke&) const = default;
};
using XorStrokes = std::vector<XorStroke>;

// Where feedback and new pieces are drawn: the view's back buffer, or a recorder in tests.
class FeedbackCanvas {
  public:
    virtual ~FeedbackCanvas() = default;
    // Inverts the figure (R2_NOTXORPEN with a black pen and brush): drawing it twice restores the pixels.
    virtual void xorStroke(const XorStroke& stroke) = 0;
    // Paints a stored element (1-based number) normally, as the full repaint would; for a polygon
    // vertex the number is that of its header.
    virtual void paintElement(int32_t number) = 0;
    // Paints a line between two sheet points in colour index `color`, `thickness` pixels wide, as a
    // stored segment would be painted (no inversion).
    virtual void paintLine(double x1, double y1, double x2, double y2, uint16_t thickness, uint16_t color) {
        (void)x1, (void)y1, (void)x2, (void)y2, (void)thickness, (void)color;
    }
};

// A canvas that draws nothing (benchmarks, callers without a view).
class NullCanvas : public FeedbackCanvas {
  public:
    void xorStroke(const XorStroke&) override {}
    void paintElement(int32_t) override {}
};

enum class FeedbackSlot : int { Cross, Rubber, MoveOutline, MoveMarker, Window, Highlight, Count };

class FeedbackLayer {
  public:
    // Replaces what the slot shows by `strokes` (the old strokes are erased first).
    void show(FeedbackSlot slot, XorStrokes strokes, FeedbackCanvas& dc);
    // Erases what the slot shows.
    void hide(FeedbackSlot slot, FeedbackCanvas& dc);
    bool shown(FeedbackSlot slot) const { return !slots_[index(slot)].empty(); }
    const XorStrokes& strokes(FeedbackSlot slot) const { return slots_[index(slot)]; }
    // The surface was wiped: every slot is off the screen. What was showing is kept aside for
    // takeWiped(), the highlight excepted (it is drawn anew for the current selection).
    void wiped();
    bool surfaceWiped() const { return wiped_; }
    // What slot showed before the surface was wiped (emptied by the call).
    XorStrokes takeWiped(FeedbackSlot slot);
    void endWipe() { wiped_ = false; }

  private:
    static size_t index(FeedbackSlot s) { return static_cast<size_t>(s); }
    std::array<XorStrokes, static_cast<size_t>(FeedbackSlot::Count)> slots_;
    std::array<XorStrokes, static_cast<size_t>(FeedbackSlot::Count)> wipedSlots_;
    bool wiped_ = false;
};

struct InteractionSession;

// After every full repaint of the back buffer: the cross and rubber band come back at the current
// zoom, the move outline and window where they were, and the selection highlight for the current
// selection when the rendering did not draw it. Without FeedbackLayer::wiped() first (called before
// the rendering, whose own highlight call then draws on a clean surface), the surface is taken as
// wiped now.
void restoreFeedbackAfterRepaint(InteractionSession& session, FeedbackCanvas& dc);

// Figures in pixels, shared by the tracking and the selection.
XorStroke pixelLine(PixelPoint a, PixelPoint b);
// Sheet figures as wide strokes: a segment, a circle and an arc (angles in degrees, 0 straight up,
// growing clockwise), as the renderer strokes them. A radius of zero or less, or a segment of no
// length, gives no stroke.
XorStrokes sheetLineStroke(double x1, double y1, double x2, double y2, int32_t width, int32_t pattern);
XorStrokes sheetCircleStroke(double cx, double cy, double r, int32_t width, int32_t pattern);
XorStrokes sheetArcStroke(double cx, double cy, double r, double startDeg, double sweepDeg, int32_t width,
                          int32_t pattern);
