// Wide strokes stay on their figure: every pixel a polygon, segment, circle or arc of thickness 1 to
// 9 paints lies within half its width of the figure the renderer is meant to stroke, or within the
// miter of a joint that GDI's miter limit (10) keeps; a joint past the limit is bevelled. Checked for
// every line pattern, open and closed polygons, and several zooms.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <string>
#include <vector>

#include "RenderFixture.h"

namespace {

constexpr int kWidth = 240, kHeight = 200;
constexpr double kMiterLimit = 10;
// Rounding between a figure through whole pixels and the pixels a stroke fills.
constexpr double kSlack = 1.5;

// A figure in view pixels, as a stroke runs through it.
struct Figure {
    std::vector<QPoint> points;
    bool closed = false;
};

void addDistinct(std::vector<QPoint>& pts, QPoint p) {
    if (pts.empty() || pts.back() != p) pts.push_back(p);
}

// The pixels a stroke of `width` along `f` may cover: within width / 2 of a segment, and, at a joint
// whose miter stays within the limit, within the miter's reach of the joint.
QImage allowedPixels(const Figure& f, int width) {
    QImage mask(kWidth, kHeight, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    p.setPen(QPen(Qt::black, width + 2 * kSlack, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const std::vector<QPoint>& pts = f.points;
    if (pts.size() == 1) p.drawPoint(pts[0]);
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        p.drawLine(pts[i], pts[i + 1]);
    if (f.closed && pts.size() > 2) p.drawLine(pts.back(), pts.front());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        if (!f.closed && (i == 0 || i + 1 == n)) continue;
        const QPointF a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
        const QPointF u = a - b, v = c - b;
        const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
        if (lu == 0 || lv == 0) continue;
        const double cosine = std::clamp((u.x() * v.x() + u.y() * v.y()) / (lu * lv), -1.0, 1.0);
        const double halfAngle = std::acos(cosine) / 2;
        const double ratio = std::sin(halfAngle) > 0 ? 1 / std::sin(halfAngle) : HUGE_VAL;
        if (ratio > kMiterLimit) continue; // bevelled: nothing past the two segments' ends
        const double reach = ratio * width / 2 + kSlack;
        p.drawEllipse(b, reach, reach);
    }
    return mask;
}

struct Outside {
    int pixels = 0;
    QPoint first;
};
Outside inkOutside(const QImage& drawn, const QImage& allowed) {
    Outside o;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (!isWhite(drawn, x, y) && !isBlack(allowed, x, y) && o.pixels++ == 0) o.first = QPoint(x, y);
    return o;
}

// Whether some pixel within one of p is painted.
bool inkNear(const QImage& img, QPoint p) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.rect().contains(p.x() + dx, p.y() + dy) && !isWhite(img, p.x() + dx, p.y() + dy))
                return true;
    return false;
}

// Shapes given in view pixels, placed on the sheet for the zoom in force.
enum class Kind { polygon, segment, circle, arc };
struct Shape {
    const char* name;
    Kind kind;
    std::vector<QPointF> points; // polygon and segment: the points; circle and arc: the centre
    double radius = 0, start = 0, sweep = 0;
};

const Shape kShapes[] = {
    {"closed triangle", Kind::polygon, {{40, 40}, {200, 60}, {120, 170}, {40, 40}}},
    {"open chain", Kind::polygon, {{30, 150}, {110, 40}, {130, 160}, {210, 50}}},
    {"one edge", Kind::polygon, {{60, 120}, {190, 80}}},
    // A joint of about 6 degrees: its miter would pass the limit, so it is bevelled.
    {"hairpin", Kind::polygon, {{30, 95}, {210, 105}, {30, 115}}},
    {"closed square", Kind::polygon, {{50, 50}, {170, 50}, {170, 150}, {50, 150}, {50, 50}}},
    {"segment", Kind::segment, {{35, 170}, {205, 30}}},
    {"circle", Kind::circle, {{120, 100}}, 70},
    {"arc", Kind::arc, {{120, 100}}, 75, 300, 150},
    {"arc backwards", Kind::arc, {{120, 100}}, 60, 45, -260},
};

class ThickStrokeTest : public RenderTest {
  protected:
    // Adds the shape at `zoom` with the stroke's thickness and line pattern, and returns the figure
    // the renderer strokes for it, in pixels.
    Figure place(const Shape& s, int thickness, int pattern) {
        const double z = viewState.zoomScale;
        auto sheet = [z](QPointF p) { return QPointF(p.x() / z, p.y() / z); };
        Figure f;
        switch (s.kind) {
        case Kind::polygon: {
            elemento& h = append(typePolygonHeader);
            const int32_t header = drawing.elementCount;
            const QPointF first = sheet(s.points[0]);
            h.setX(first.x());
            h.setY(first.y());
            h.setVertexCount(static_cast<int16_t>(s.points.size() - 1));
            h.setU16(off::polyThickness, thickness);
            h.setU16(off::polyLinePattern, pattern);
            for (size_t i = 1; i < s.points.size(); ++i) {
                elemento& v = append(typePolygonVertex);
                const QPointF q = sheet(s.points[i]);
                v.setX(q.x());
                v.setY(q.y());
                v.setI32(off::vertexNumber, static_cast<int32_t>(i));
            }
            // The outline runs from the second point back to the first, then on through the rest.
            std::vector<QPoint> pixels;
            for (int32_t k = header; k <= drawing.elementCount; ++k) {
                const elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
                pixels.emplace_back(pixelX(e.x()), pixelY(e.y()));
            }
            addDistinct(f.points, pixels[1]);
            for (const QPoint& p : pixels)
                addDistinct(f.points, p);
            break;
        }
        case Kind::segment: {
            const QPointF a = sheet(s.points[0]), b = sheet(s.points[1]);
            segment(a.x(), a.y(), b.x(), b.y(), thickness, pattern);
            f.points = {QPoint(pixelX(a.x()), pixelY(a.y())), QPoint(pixelX(b.x()), pixelY(b.y()))};
            break;
        }
        case Kind::circle:
        case Kind::arc: {
            const QPointF c = sheet(s.points[0]);
            const double r = s.radius / z;
            elemento& e = append(s.kind == Kind::circle ? typeCircle : typeArc);
            e.setX(c.x());
            e.setY(c.y());
            e.setRadius(r);
            if (s.kind == Kind::circle) {
                e.setU16(off::circleThickness, thickness);
                e.setU16(off::circleLinePattern, pattern);
                for (const QPoint& p : circlePoints(c.x(), c.y(), r))
                    addDistinct(f.points, p);
                if (f.points.size() > 1 && f.points.back() == f.points.front()) f.points.pop_back();
                f.closed = true;
            } else {
                e.setF64(off::startAngle, s.start);
                e.setF64(off::sweepAngle, s.sweep);
                e.setU16(off::arcThickness, thickness);
                e.setU16(off::arcLinePattern, pattern);
                for (const QPoint& p : arcPoints(c.x(), c.y(), r, s.start, s.sweep))
                    addDistinct(f.points, p);
            }
            break;
        }
        }
        return f;
    }

    // Draws the shape alone and checks its pixels; with the solid pattern, also that every point of
    // the figure is painted.
    void check(const Shape& s, int thickness, int pattern) {
        drawing.elementCount = 2;
        const Figure f = place(s, thickness, pattern);
        const QImage drawn = render(kWidth, kHeight);
        const QImage allowed = allowedPixels(f, thickness);
        const Outside o = inkOutside(drawn, allowed);
        const std::string what = std::string(s.name) + ", thickness " + std::to_string(thickness) +
                                 ", pattern " + std::to_string(pattern) + ", zoom " +
                                 std::to_string(viewState.zoomScale);
        EXPECT_EQ(o.pixels, 0) << what << ": painted outside the stroke, first at (" << o.first.x() << ", "
                               << o.first.y() << ")";
        if (o.pixels > 0) {
            QImage both = drawn.copy();
            for (int y = 0; y < both.height(); ++y)
                for (int x = 0; x < both.width(); ++x)
                    if (!isWhite(drawn, x, y) && !isBlack(allowed, x, y)) both.setPixel(x, y, 0xFFFF0000);
            sameImage(both, drawn,
                      "thick-stroke-" + std::to_string(thickness) + "-" + std::to_string(pattern));
        }
        if (pattern == 191)
            for (const QPoint& p : f.points)
                if (!inkNear(drawn, p)) {
                    ADD_FAILURE() << what << ": nothing painted at (" << p.x() << ", " << p.y() << ")";
                    break;
                }
    }
};

TEST_F(ThickStrokeTest, SolidStrokesOfEveryThicknessStayOnTheirFigureAtEveryZoom) {
    for (double zoom : {0.2, 0.37, 1.0, 1.73, 4.0}) {
        setZoomScale(zoom);
        for (const Shape& s : kShapes)
            for (int thickness = 1; thickness <= 9; ++thickness)
                check(s, thickness, 191);
    }
}

TEST_F(ThickStrokeTest, PatternedStrokesStayOnTheirFigure) {
    // The named pattern bitmaps, and legacy codes 2 to 7 of segments and polygons.
    const int patterns[] = {192, 197, 198, 201, 319, 2, 3, 4, 5, 6, 7};
    for (int pattern : patterns)
        for (const Shape& s : kShapes)
            for (int thickness : {1, 2, 3, 4, 5, 9})
                check(s, thickness, pattern);
}

} // namespace
