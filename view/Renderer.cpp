#include "Renderer.h"
#include "PictureRender.h"
#include "RenderWorkers.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "Conversions.h"
#include "ElementIndex.h"
#include "Hatching.h"
#include "PatternTable.h"
#include "Polygons.h"
#include "State.h"
#include "TextRender.h"
#include "ViewInput.h"

using namespace platform;

platform::Seam<RenderSettings>& renderSettings() {
    static platform::Seam<RenderSettings> seam;
    return seam;
}

platform::Seam<RenderServices>& renderServices() {
    static platform::Seam<RenderServices> seam;
    return seam;
}

bool modifiedDrawingVisible() {
    return renderServices()->attachedCopyShown();
}

void transformPoint(double x, double y, double& outX, double& outY) {
    renderServices()->transformPoint(x, y, outX, outY);
}

int renderThreadCount();

namespace {

constexpr uint32_t kBlack = 0;
constexpr uint32_t kRed = rgb(255, 0, 0);
constexpr uint32_t kBlue = rgb(0, 0, 255);
constexpr double kTwoPi = 6.283185308;

inline int sx(double v) {
    return pixelX(v);
}
inline int sy(double v) {
    return pixelY(v);
}

// A pen width from a record: at least one pixel, and no wider than anything a drawing uses, so a
// damaged field cannot ask for a stroke wider than the screen.
int strokeWidth(int thickness) {
    return std::clamp(thickness, 1, 100);
}

bool isDimmed(const elemento& e) {
    const layerSettingsBlock& ls = drawing.layerSettings;
    return ls.dimOtherLayers && clampLayer(e.layer()) != ls.activeLayer;
}

// The pass state: whether elements can be skipped by their pixel box.
struct Pass {
    bool cull = true;
    QRect clip;
    // The clip box in sheet units, for tests that need no conversion.
    double sheetL = 0, sheetT = 0, sheetR = 0, sheetB = 0;
    void setClip(const QRect& r) {
        clip = r;
        const double z = viewState.zoomScale;
        sheetL = (double(viewState.scrollOriginX) + r.left()) / z;
        sheetR = (double(viewState.scrollOriginX) + r.right() + 1) / z;
        sheetT = (double(viewState.scrollOriginY) + r.top()) / z;
        sheetB = (double(viewState.scrollOriginY) + r.bottom() + 1) / z;
    }
    // A sheet box wholly outside the clip box by more than `margin` pixels (and a pixel of rounding).
    bool outsideSheet(double l, double t, double r, double b, int margin) const {
        if (!cull) return false;
        const double m = (margin + 2) / viewState.zoomScale;
        return r < sheetL - m || l > sheetR + m || b < sheetT - m || t > sheetB + m;
    }
    bool outside(int64_t l, int64_t t, int64_t r, int64_t b, int margin) const {
        if (!cull) return false;
        return r < clip.left() - margin || l > clip.right() + margin || b < clip.top() - margin ||
               t > clip.bottom() + margin;
    }
};

// cos and sin of k * 2pi / n (k = 0..n) for a point count a circle can have (300..600). Each table is
// worked out when a circle first needs it: a frame meets few of the counts, and all of them take 2 MB.
const std::vector<std::pair<double, double>>& unitCircle(int n) {
    struct Tables {
        std::once_flag made[301];
        std::vector<std::pair<double, double>> table[301];
    };
    static Tables tables;
    const size_t i = static_cast<size_t>(n - 300);
    std::call_once(tables.made[i], [&] {
        auto& t = tables.table[i];
        t.resize(static_cast<size_t>(n) + 1);
        for (int k = 0; k <= n; ++k)
            t[static_cast<size_t>(k)] = {std::cos(k * kTwoPi / n), std::sin(k * kTwoPi / n)};
    });
    return tables.table[i];
}

struct CircleFrame {
    int64_t cx, cy, R;
    int n;
};
CircleFrame circleFrame(double x, double y, double r) {
    const int64_t l = sx(x - r), t = sy(y - r), rr = sx(x + r), b = sy(y + r);
    CircleFrame f;
    f.cx = (l + rr) / 2;
    f.cy = (t + b) / 2;
    f.R = (rr - l) / 2;
    f.n = static_cast<int>(std::clamp<int64_t>(2 * f.R, 300, 600));
    return f;
}

// Appends p unless it repeats the previous point (a repeated vertex adds nothing to a stroke).
inline void addPoint(std::vector<QPoint>& pts, QPoint p) {
    if (pts.empty() || pts.back() != p) pts.push_back(p);
}

void circleFigure(double x, double y, double r, std::vector<QPoint>& pts) {
    const CircleFrame f = circleFrame(x, y, r);
    const auto& t = unitCircle(f.n);
    // Every point first, then the repeats left out in place.
    pts.resize(static_cast<size_t>(f.n));
    QPoint* out = pts.data();
    for (int k = 1; k <= f.n; ++k)
        out[k - 1] =
            QPoint(static_cast<int>(f.cx + f.R * t[k].first), static_cast<int>(f.cy + f.R * t[k].second));
    size_t kept = 1;
    for (size_t i = 1; i < pts.size(); ++i)
        if (out[i] != out[kept - 1]) out[kept++] = out[i];
    pts.resize(kept);
    if (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
}

void arcFigure(double x, double y, double r, double start, double sweep, std::vector<QPoint>& pts) {
    const CircleFrame f = circleFrame(x, y, r);
    const double a0 = convertAngleToRadians(start, 1), a1 = convertAngleToRadians(start + sweep, 1);
    const double step = (a1 - a0) / f.n;
    const double cx = static_cast<double>(f.cx), cy = static_cast<double>(f.cy), R = static_cast<double>(f.R);
    const bool clockwise = drawing.angleDirection != 0;
    pts.clear();
    // As computePolarPoint places each point: (R sin a + cx, -R cos a + cy) for angles that grow
    // clockwise.
    auto place = [&](double sn, double cs, double& ox, double& oy) {
        ox = clockwise ? R * sn + cx : -R * cs + cx;
        oy = clockwise ? -R * cs + cy : R * sn + cy;
    };
    auto exact = [&](int k, double& ox, double& oy) {
        double s, c;
        sincos(a0 + k * step, &s, &c);
        place(s, c, ox, oy);
    };
    if (!(R < 1e5)) { // very large radii: every point by the direct formula
        for (int k = 0; k <= f.n; ++k) {
            double ox, oy;
            exact(k, ox, oy);
            addPoint(pts, QPoint(static_cast<int>(ox), static_cast<int>(oy)));
        }
        return;
    }
    // Every 32nd point comes from the direct formula; the 31 after it from that point turned by j
    // steps, with the cos and sin of j steps worked out once per arc by repeated turns. Where that
    // leaves a coordinate too close to a whole number for its truncation to be certain, the point is
    // computed exactly instead, so the pixels are those of the direct formula.
    constexpr int kBlock = 32;
    double turnC[kBlock], turnS[kBlock];
    turnC[0] = 1;
    turnS[0] = 0;
    sincos(step, &turnS[1], &turnC[1]);
    for (int j = 2; j < kBlock; ++j) {
        turnC[j] = turnC[j - 1] * turnC[1] - turnS[j - 1] * turnS[1];
        turnS[j] = turnS[j - 1] * turnC[1] + turnC[j - 1] * turnS[1];
    }
    const double eps = 1e-9 * (R + 1);
    double bx[kBlock], by[kBlock];
    for (int first = 0; first <= f.n; first += kBlock) {
        double s0, c0;
        sincos(a0 + first * step, &s0, &c0);
        const int count = std::min(kBlock, f.n - first + 1);
        for (int j = 0; j < count; ++j)
            place(s0 * turnC[j] + c0 * turnS[j], c0 * turnC[j] - s0 * turnS[j], bx[j], by[j]);
        place(s0, c0, bx[0], by[0]);
        addPoint(pts, QPoint(static_cast<int>(bx[0]), static_cast<int>(by[0])));
        for (int j = 1; j < count; ++j) {
            // Truncated once for the test and the point (|R| < 1e5 and the centre within kPixelLimit
            // keep them within int).
            const int ix = static_cast<int>(bx[j]), iy = static_cast<int>(by[j]);
            const double fx = std::abs(bx[j] - ix), fy = std::abs(by[j] - iy);
            if ((fx < eps) | (fx > 1 - eps) | (fy < eps) | (fy > 1 - eps)) {
                double ox, oy;
                exact(first + j, ox, oy);
                addPoint(pts, QPoint(static_cast<int>(ox), static_cast<int>(oy)));
            } else {
                addPoint(pts, QPoint(ix, iy));
            }
        }
    }
}

QPainterPath figurePath(const std::vector<QPoint>& pts, bool close) {
    QPainterPath path;
    if (pts.empty()) return path;
    path.moveTo(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    if (close) path.closeSubpath();
    return path;
}

void transformedRadius(double x, double y, double r, double& mx, double& my, double& mr) {
    transformPoint(x, y, mx, my);
    double ex, ey;
    transformPoint(x + r, y, ex, ey);
    mr = std::hypot(ex - mx, ey - my);
}

double attachRotationDegrees() {
    return convertRadiansToAngle(renderServices()->attachRotation(), 1);
}

// The polygon's pixel points (mapped to the attached copy when `mapped`).
void polygonPixels(int32_t header, int32_t last, bool mapped, std::vector<QPoint>& points) {
    points.clear();
    for (int32_t k = header; k <= last; ++k) {
        const elemento& e = std::as_const(drawing.elementList)[k - 1];
        double x = e.x(), y = e.y();
        if (mapped) transformPoint(x, y, x, y);
        points.emplace_back(sx(x), sy(y));
    }
}

// Attenuates what lies under `path` (the dimming of other layers' fills): the checkerboard's set
// pixels turn white, which works the same on screen and on paper.
void attenuate(const QPainterPath& path, DeviceContext& dc) {
    const PatternRows* rows = patternRows(kCheckerPatternId);
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, ((*rows)[y] & (0x80 >> x)) ? 0xFFFFFFFF : 0);
    static thread_local const QBrush brush(img);
    QPainter& p = dc.painter();
    const auto mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath filled = path;
    filled.setFillRule(Qt::WindingFill);
    p.fillPath(filled, brush);
    p.setCompositionMode(mode);
}

void polygonFillOutline(const std::vector<QPoint>& pts, int32_t header, bool fill, bool dimmed,
                        DeviceContext& dc, uint32_t color) {
    const elemento& h = std::as_const(drawing.elementList)[header - 1];
    const int fillPattern = h.u16(off::polyFillPattern);
    if (fill && fillPattern >= 1 && pts.size() >= 2) {
        QPainterPath region;
        region.addPolygon(QPolygonF(QPolygon(QList<QPoint>(pts.begin(), pts.end()))));
        region.closeSubpath();
        const uint32_t previous = dc.setTextColor(color);
        const int mode = dc.setPolyFillMode(2);
        dc.fillPath(region, patternBrush(fillPattern));
        dc.setPolyFillMode(mode);
        dc.setTextColor(previous);
        if (dimmed) attenuate(region, dc);
    }
    // The outline starts at the second point, runs back to the first and then on through every
    // point; it is not closed.
    thread_local std::vector<QPoint> outline;
    outline.clear();
    if (pts.size() >= 2) {
        outline.push_back(pts[1]);
        for (const QPoint& p : pts)
            addPoint(outline, p);
    } else if (!pts.empty()) {
        outline.push_back(pts[0]);
    }
    dc.strokePolyline(outline.data(), static_cast<int>(outline.size()), false);
}

// The element style of one stroked element: geometric pen of its thickness, pattern brush, colour.
struct StyleScope {
    DeviceContext& dc;
    DcPen pen;
    DcBrush brush;
    uint32_t text;
    int fillMode;
    StyleScope(DeviceContext& d, int thickness, int pattern, uint32_t color) : dc(d) {
        pen = dc.selectPen(geometricPen(strokeWidth(thickness), kBlack));
        brush = dc.selectBrush(patternBrush(pattern));
        fillMode = dc.setPolyFillMode(2);
        text = dc.setTextColor(color);
    }
    ~StyleScope() {
        dc.selectPen(pen);
        dc.selectBrush(brush);
        dc.setPolyFillMode(fillMode);
        dc.setTextColor(text);
    }
};

// True when nothing of element k can reach the pass's clip box. Pictures are never culled here (their
// drawing belongs to the picture layer); vertices are drawn with their header.
// The sheet box by which an element is culled, and its margin in pixels; `never` and `always` for
// kinds decided without one.
struct CullBox {
    double l = 0, t = 0, r = 0, b = 0;
    int margin = 0;
};
enum class CullKind { box, never, always };

CullKind cullBox(int32_t k, const elemento& e, CullBox& box) {
    switch (e.type()) {
    case typeSegment:
        box = {std::min(e.x(), e.x2()), std::min(e.y(), e.y2()), std::max(e.x(), e.x2()),
               std::max(e.y(), e.y2()), strokeWidth(e.u16(off::segThickness)) + 2};
        return CullKind::box;
    case typeMarker:
        box = {e.x(), e.y(), e.x(), e.y(), strokeWidth(e.u16(off::markerThickness)) + 6};
        return CullKind::box;
    case typePolygonHeader: {
        const int32_t last = polygonLastVertex(k);
        double l = e.x(), t = e.y(), r = e.x(), b = e.y();
        for (int32_t v = k + 1; v <= last; ++v) {
            const elemento& ve = std::as_const(drawing.elementList)[v - 1];
            l = std::min(l, ve.x());
            r = std::max(r, ve.x());
            t = std::min(t, ve.y());
            b = std::max(b, ve.y());
        }
        box = {l, t, r, b, strokeWidth(e.u16(off::polyThickness)) + 2};
        return CullKind::box;
    }
    case typePolygonVertex:
        return CullKind::always;
    case typeText: {
        if (!drawing.layerSettings.textsVisible) return CullKind::always;
        // However it is turned, a text stays within its length in cells (and two more) of its
        // anchor, as drawTextGlyphs culls it.
        const char* chars = reinterpret_cast<const char*>(e.bytes.data() + off::text);
        const int64_t length = static_cast<int64_t>(strnlen(chars, off::textSize));
        const int64_t reach = int64_t(textCellHeight(e, 1.0)) * (length + 2) + 4;
        box = {e.anchorX(), e.anchorY(), e.anchorX(), e.anchorY(),
               static_cast<int>(std::min<int64_t>(reach, 1 << 30))};
        return CullKind::box;
    }
    case typeCircle:
    case typeArc: {
        const double r = std::abs(e.radius());
        const int th = strokeWidth(e.u16(e.type() == typeCircle ? off::circleThickness : off::arcThickness));
        box = {e.x() - r, e.y() - r, e.x() + r, e.y() + r, th + 2};
        return CullKind::box;
    }
    case typeMetafile:
    case typeBitmap:
        return CullKind::never;
    default:
        return CullKind::always;
    }
}

// Brings the open drawing's index up to date once the interface thread has handled what is waiting
// (the frame being painted among it); a later frame, pick or snap then finds it ready.
void buildIndexWhenIdle() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [] {
            if (!elementIndexUse()) return;
            std::lock_guard<std::mutex> lock(drawingIndexMutex());
            if (renderSettings().connected()) {
                const IndexWorkers workers = renderIndexWorkers();
                drawingIndex(&workers);
            } else {
                drawingIndex();
            }
        },
        Qt::QueuedConnection);
}

// Whether the walk may take its elements from the spatial index (a culling pass with a usable
// view transform); when so, `out` gets the candidates for the pass's clip box: every element
// number that culled() could let through, ascending.
bool indexedCandidates(const Pass& pass, std::vector<int32_t>& out) {
    const double z = viewState.zoomScale, scale = viewState.textScale;
    if (!(z > 0) || !std::isfinite(z) || !std::isfinite(scale)) return false;
    // The first frame of a drawing just read does not wait for its index: sifting every record costs
    // a small part of building the index afresh, and the pixels are the same. The index is built once
    // the frame is shown, or by the next frame that finds it still missing.
    if (elementIndexUse() && drawingIndexMayWait()) {
        buildIndexWhenIdle();
        return false;
    }
    // The widest margin a stroked element is culled with (a marker of the thickest pen), and the
    // cull reach of the texts within the index's limits, both with the pixels of rounding that
    // outsideSheet adds, in sheet units.
    const double strokeReach = (strokeWidth(1 << 30) + 6 + 2 + 2) / z;
    const IndexWorkers workers = renderIndexWorkers();
    return drawingCandidates(
        pass.sheetL, pass.sheetT, pass.sheetR, pass.sheetB, strokeReach,
        [&](const ElementIndex::TextLimits& limits) {
            // A text's cell is at most |fontHeight x textScale| + 2 pixels (and
            // at least 2), and it reaches (length + 2) cells: bounded by the
            // largest cell and length of the limits, and by the largest product
            // of height and length, whichever is less.
            const double lengthCells = limits.length + 2.0;
            const double cell = std::max(2.0, std::ceil(limits.fontHeight * std::abs(scale)) + 1);
            const double reach = std::min(
                cell * lengthCells, double(limits.heightByLength) * std::abs(scale) + 2 * lengthCells + 1);
            return (reach + 4 + 2 + 2) / z;
        },
        out, &workers);
}

bool culled(int32_t k, const elemento& e, const Pass& pass) {
    if (!pass.cull) return false;
    CullBox b;
    switch (cullBox(k, e, b)) {
    case CullKind::box:
        return pass.outsideSheet(b.l, b.t, b.r, b.b, b.margin);
    case CullKind::never:
        return false;
    case CullKind::always:
        return true;
    }
    return true;
}

// The rows of a circle's fill that the walk writes in place of the whole fill (see VisibleFills).
struct FillRows {
    const DeviceContext::PixelSpan* spans = nullptr;
    size_t count = 0;
};

// Element k as the walk draws it, once culled() has let it through; `fillRows`, when given, are all
// of a circle's fill that can show.
void paintElement(int32_t k, const elemento& e, DeviceContext& dc, const Pass& pass,
                  const FillRows* fillRows = nullptr) {
    switch (e.type()) {
    case typeSegment: {
        const int th = strokeWidth(e.u16(off::segThickness));
        const bool dimmed = isDimmed(e) && !viewState.exportingImage;
        StyleScope style(dc, th,
                         dimmed ? kCheckerPatternId : mapLegacyLinePattern(e.u16(off::segLinePattern)),
                         colorOfIndex(e.u16(off::segColor)));
        drawElementShape(typeSegment, e.x(), e.y(), e.x2(), e.y2(), 0, dc);
        break;
    }
    case typeMarker: {
        const int th = strokeWidth(e.u16(off::markerThickness));
        StyleScope style(dc, th, isDimmed(e) ? kCheckerPatternId : e.u16(off::markerLinePattern),
                         colorOfIndex(e.u16(off::markerColor)));
        drawElementShape(typeMarker, e.x(), e.y(), e.i16(off::markerType), 0, 0, dc);
        break;
    }
    case typePolygonHeader: {
        const int th = strokeWidth(e.u16(off::polyThickness));
        const uint32_t color = colorOfIndex(e.u16(off::polyColor));
        {
            StyleScope style(
                dc, th, isDimmed(e) ? kCheckerPatternId : mapLegacyLinePattern(e.u16(off::polyLinePattern)),
                color);
            drawPolygonWithFill(k, dc, color);
        }
        if (drawing.layerSettings.hatchingsVisible && e.u32(off::hatched)) drawHatching(k, color, dc);
        break;
    }
    case typeText:
        // Not only a cull: a walk that culls nothing (attached copy shown) must hide texts too.
        if (drawing.layerSettings.textsVisible) drawTextElement(k, dc, pass.cull);
        break;
    case typeMetafile:
    case typeBitmap:
        renderServices()->drawPicture(k, dc);
        break;
    case typeCircle:
    case typeArc: {
        const bool circle = e.type() == typeCircle;
        const int th = strokeWidth(e.u16(circle ? off::circleThickness : off::arcThickness));
        const double r = e.radius();
        const uint32_t color = colorOfIndex(e.u16(circle ? off::circleColor : off::arcColor));
        StyleScope style(dc, th,
                         isDimmed(e) ? kCheckerPatternId
                                     : e.u16(circle ? off::circleLinePattern : off::arcLinePattern),
                         color);
        if (circle) {
            if (fillRows) {
                const uint32_t previous = dc.setTextColor(color);
                dc.fillSpans(fillRows->spans, fillRows->count, patternBrush(e.u16(off::circleFillPattern)));
                dc.setTextColor(previous);
            } else {
                fillCircleElement(k, e.x(), e.y(), r, color, dc);
            }
            drawElementShape(typeCircle, e.x(), e.y(), r, 0, 0, dc);
        } else {
            const double start = e.f64(off::startAngle), sweep = e.f64(off::sweepAngle);
            fillArcElement(k, e.x(), e.y(), r, start, sweep, color, dc);
            drawElementShape(typeArc, e.x(), e.y(), r, start, sweep, dc);
        }
        break;
    }
    default:
        break;
    }
}

void drawElement(int32_t k, const elemento& e, DeviceContext& dc, const Pass& pass) {
    if (!culled(k, e, pass)) paintElement(k, e, dc, pass);
}

// The elements to draw, in array order: shown by the layers (and selected, for selectedOnly) and
// reaching the clip box. A culling pass takes its candidates from the spatial index, so a deep zoom
// reads only the records near the view; many candidates are sifted on several threads, each over
// its own slice.
void collectElements(bool selectedOnly, const Pass& pass, std::vector<int32_t>& out) {
    const ElementList& records = drawing.elementList;
    const int32_t count = std::min<int64_t>(drawing.elementCount, records.size());
    out.clear();
    if (count < 3) return;
    std::vector<int32_t> candidates;
    const bool indexed = pass.cull && indexedCandidates(pass, candidates);
    const int32_t total = indexed ? static_cast<int32_t>(candidates.size()) : count - 2;
    // Position i of the walk (0-based) is this element number.
    auto number = [&](int32_t i) { return indexed ? candidates[static_cast<size_t>(i)] : i + 3; };
    auto sift = [&](int32_t first, int32_t last, std::vector<int32_t>& into) {
        for (int32_t i = first; i <= last; ++i) {
            // Candidates from the index lie all over the store: the records some places ahead are
            // asked for now, so that their reads overlap (a record spans three cache lines, of which
            // the sift reads the first two).
            if (indexed && i + 8 <= last) {
                const char* ahead = reinterpret_cast<const char*>(&records[number(i + 8) - 1]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            const int32_t k = number(i);
            const elemento& e = records[k - 1];
            if (!elementLayerShown(e)) continue;
            if (selectedOnly && !e.selected()) continue;
            if (culled(k, e, pass)) continue;
            into.push_back(k);
        }
    };
    const int threads = total >= 50000 ? renderThreadCount() : 1;
    if (threads <= 1) {
        sift(0, total - 1, out);
        return;
    }
    std::vector<std::vector<int32_t>> parts(threads);
    const int32_t slice = (total + threads - 1) / threads;
    runOnRenderWorkers(threads, [&](int t) {
        const int32_t first = t * slice, last = std::min(total, first + slice) - 1;
        if (first <= last) sift(first, last, parts[t]);
    });
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
}

// True when a polygon of these pixel points, filled by the painter of dc with an opaque brush,
// paints every pixel of dc's image. The image, widened by a pixel each way, must lie inside the
// polygon with no edge of it crossing or touching the widened box: every pixel centre is then more
// than a pixel inside, whatever rule the rasterizer rounds by, and inside under either fill rule
// (the winding number there is plus or minus one).
bool polygonFillCoversImage(const std::vector<QPoint>& points, DeviceContext& dc) {
    const QImage* image = dc.rasterImage();
    if (!image || image->isNull() || dc.isPrinting() || dc.getROP2() != R2_COPYPEN || points.size() < 3)
        return false;
    const QPainter& painter = dc.painter();
    const QTransform& world = painter.worldTransform();
    if (painter.hasClipping() || world.type() > QTransform::TxTranslate) return false;
    // The image in the painter's coordinates, widened.
    const double left = -world.dx() - 1, top = -world.dy() - 1;
    if (left != std::floor(left) || top != std::floor(top) || std::abs(left) > kPixelLimit ||
        std::abs(top) > kPixelLimit)
        return false;
    const int64_t l = int64_t(left), t = int64_t(top), r = l + image->width() + 2,
                  b = t + image->height() + 2;
    const int64_t cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
    int winding = 0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const int64_t ax = points[i].x(), ay = points[i].y(), bx = points[(i + 1) % n].x(),
                      by = points[(i + 1) % n].y();
        // The edge against the box: apart when both ends lie beyond one side, or when the box's
        // corners all lie strictly on one side of the edge's line.
        if (ax == bx && ay == by) {
            if (ax >= l && ax <= r && ay >= t && ay <= b) return false; // a repeated point in the box
        } else if (!(std::max(ax, bx) < l || std::min(ax, bx) > r || std::max(ay, by) < t ||
                     std::min(ay, by) > b)) {
            int sides = 0;
            for (int c = 0; c < 4; ++c) {
                const int64_t cross = (bx - ax) * (cy[c] - ay) - (by - ay) * (cx[c] - ax);
                sides |= cross > 0 ? 1 : cross < 0 ? 2 : 3;
            }
            if (sides == 3) return false;
        }
        // The winding number about the box's first corner (no edge passes through it).
        const int64_t cross = (bx - ax) * (t - ay) - (by - ay) * (l - ax);
        if (ay <= t && by > t && cross > 0)
            ++winding;
        else if (ay > t && by <= t && cross < 0)
            --winding;
    }
    return winding == 1 || winding == -1;
}

// True when the fill of element e paints over every pixel of dc's image in colours of its own, so
// nothing drawn before it can show. Only plain circle and polygon fills of the pass's own elements
// qualify: a dimmed fill, an attached copy or a device without direct writing keeps the full walk.
bool hidesEverythingBefore(int32_t k, const elemento& e, const Pass& pass, DeviceContext& dc) {
    if (!pass.cull || isDimmed(e)) return false;
    if (e.type() == typeCircle) {
        if (e.u16(off::circleFillPattern) < 1) return false;
        const double x = e.x(), y = e.y(), r = e.radius();
        // As fillCircleElement places the fill.
        return dc.ellipseFillCoversImage(sx(x - r), sy(y - r), sx(x + r), sy(y + r));
    }
    if (e.type() == typePolygonHeader) {
        // As polygonFillOutline fills it: a pattern brush of the element's colour on the
        // background colour, both opaque.
        if (e.u16(off::polyFillPattern) < 1) return false;
        thread_local std::vector<QPoint> points;
        polygonPixels(k, polygonLastVertex(k), false, points);
        return polygonFillCoversImage(points, dc);
    }
    return false;
}

// Circle fills of a walk that later circle fills paint over in part: each writes only the parts of
// its rows that no later one covers. A fill qualifies when it is written straight into the image
// (each pixel in a colour of its own, whatever was there) and is not dimmed; then every pixel left
// out is written again later, and what was painted there in between is overwritten too.
class VisibleFills {
  public:
    // Works out the rows of the qualifying circle fills among list[first..], from the last back.
    void prepare(DeviceContext& dc, const std::vector<int32_t>& list, size_t first, const Pass& pass) {
        ranges_.assign(list.size(), {0, 0});
        shown_.clear();
        if (!pass.cull) return; // an attached copy may be drawn over each element
        const QRect clip = dc.clipBox();
        if (clip.isEmpty()) return;
        bool any = false;
        for (size_t i = list.size(); i-- > first;) {
            const int32_t k = list[i];
            const elemento& e = std::as_const(drawing.elementList)[k - 1];
            if (e.type() != typeCircle || e.u16(off::circleFillPattern) < 1 || isDimmed(e)) continue;
            if (!any) {
                // The rows of the clip box, each with the spans later fills cover (in order, apart).
                if (cover_.size() < size_t(clip.height())) cover_.resize(size_t(clip.height()));
                for (int y = 0; y < clip.height(); ++y)
                    cover_[size_t(y)].clear();
                any = true;
            }
            const double x = e.x(), y = e.y(), r = e.radius();
            // As fillCircleElement places the fill. Small fills are drawn whole: they hide little,
            // and a view of thousands of them would pay more for the rows' bookkeeping than it saves.
            const int l = sx(x - r), t = sy(y - r), rr = sx(x + r), b = sy(y + r);
            if (std::abs(int64_t(rr) - l) < kLeastRows || std::abs(int64_t(b) - t) < kLeastRows) continue;
            rows_.clear();
            if (!dc.ellipseFillSpans(l, t, rr, b, rows_)) {
                ranges_.assign(list.size(), {0, 0});
                return;
            }
            const size_t start = shown_.size();
            for (const DeviceContext::PixelSpan& row : rows_)
                showAndCover(cover_[size_t(row.y - clip.top())], row);
            ranges_[i] = {start,
                          shown_.size() - start + 1}; // the count plus one: zero means no rows of its own
        }
    }
    // The rows to write for list[i], or null to draw it whole.
    const FillRows* rows(size_t i) {
        if (ranges_[i].second == 0) return nullptr;
        current_ = {shown_.data() + ranges_[i].first, ranges_[i].second - 1};
        return &current_;
    }

  private:
    static constexpr int64_t kLeastRows = 32; // pixels across a fill that takes part, each way
    // Adds the parts of `row` that `covered` leaves out to shown_, then adds `row` to `covered`.
    void showAndCover(std::vector<std::pair<int, int>>& covered, const DeviceContext::PixelSpan& row) {
        const int a = row.x0, b = row.x1;
        // The first covered span ending at or after a - 1: everything before it lies apart from row.
        auto lo = std::lower_bound(covered.begin(), covered.end(), a - 1,
                                   [](const std::pair<int, int>& c, int x) { return c.second < x; });
        int x = a;
        auto hi = lo;
        for (; hi != covered.end() && hi->first <= b + 1; ++hi) {
            if (hi->first > x) shown_.push_back({row.y, x, std::min(b, hi->first - 1)});
            x = std::max(x, hi->second + 1);
        }
        if (x <= b) shown_.push_back({row.y, x, b});
        // [lo, hi) overlap or touch the row: they merge with it into one span.
        if (lo == hi) {
            covered.insert(lo, {a, b});
        } else {
            lo->first = std::min(lo->first, a);
            lo->second = std::max((hi - 1)->second, b);
            covered.erase(lo + 1, hi);
        }
    }

    std::vector<std::pair<size_t, size_t>> ranges_; // per list position: first row in shown_, count + 1
    std::vector<DeviceContext::PixelSpan> shown_, rows_;
    std::vector<std::vector<std::pair<int, int>>> cover_;
    FillRows current_;
};

void drawElementList(DeviceContext& dc, const std::vector<int32_t>& list, const Pass& pass) {
    // At a deep zoom one large fill often covers the whole view: the elements before it would only
    // be painted over, so the walk starts at it.
    const bool skipHidden = renderSettings()->skipHiddenElements;
    size_t first = 0;
    if (skipHidden)
        for (size_t i = list.size(); i-- > 0;)
            if (hidesEverythingBefore(list[i], std::as_const(drawing.elementList)[list[i] - 1], pass, dc)) {
                first = i;
                break;
            }
    thread_local VisibleFills fills;
    if (skipHidden) fills.prepare(dc, list, first, pass);
    // The list holds only what the pass's own cull let through.
    const std::function<void(int)>& progress = dc.progress();
    int told = -1;
    for (size_t i = first; i < list.size(); ++i) {
        if (progress) {
            const int percent = int((i - first) * 100 / (list.size() - first));
            if (percent != told) progress(told = percent);
        }
        paintElement(list[i], std::as_const(drawing.elementList)[list[i] - 1], dc, pass,
                     skipHidden ? fills.rows(i) : nullptr);
    }
}

// Whether the drawing may be painted on several threads: only on a raster image, with enough to
// draw, and with nothing drawn through hooks whose code may not expect other threads (attached
// copies, pictures).
bool canSplitIntoBands(const DeviceContext& dc, const std::vector<int32_t>& list) {
    if (!dc.rasterImage() || renderThreadCount() <= 1) return false;
    if (list.size() < 8 || dc.clipBox().height() < 128) return false;
    if (modifiedDrawingVisible()) return false;
    if (!renderServices()->picturesOnAnyThread())
        for (int32_t k : list) {
            const int32_t t = std::as_const(drawing.elementList)[k - 1].type();
            if (t == typeMetafile || t == typeBitmap) return false;
        }
    return true;
}

// Shapes the texts of the walk on the render workers before it starts, so that a first frame
// neither shapes a text on every thread that meets it nor opens every face on every thread.
void prepareListTexts(const DeviceContext& dc, const std::vector<int32_t>& list, const Pass& pass) {
    const int threads = renderThreadCount();
    if (threads <= 1 || !dc.rasterImage() || dc.isPrinting() || !pass.cull ||
        !drawing.layerSettings.textsVisible)
        return;
    thread_local std::vector<TextRun> runs;
    runs.clear();
    for (int32_t k : list) {
        const elemento& e = std::as_const(drawing.elementList)[k - 1];
        if (e.type() == typeText) runs.push_back(textElementRun(e));
    }
    if (runs.empty()) return;
    prepareTexts(runs, textMasksUse(), threads, runOnRenderWorkers);
    runs.clear();
}

void drawElements(DeviceContext& dc, bool selectedOnly) {
    Pass pass;
    pass.cull = !modifiedDrawingVisible();
    pass.setClip(dc.clipBox());
    std::vector<int32_t> list;
    collectElements(selectedOnly, pass, list);
    prepareListTexts(dc, list, pass);
    if (!canSplitIntoBands(dc, list)) {
        drawElementList(dc, list, pass);
        return;
    }
    // The clip and the bands are in device pixels; the target may hold only part of the device (a band
    // of a large picture), whose first pixel is the device pixel `origin`.
    QImage& target = *dc.rasterImage();
    const QPoint origin = dc.rasterOrigin();
    const QRect clip = dc.clipBox().intersected(QRect(origin, target.size()));
    if (clip.isEmpty()) return;
    const int threads = renderThreadCount();
    // Each element's rows and the bands' edges. The rows an element can paint come from its cull
    // box (with its margin and the rounding Pass::outsideSheet allows, and two rows more) or, for a text,
    // from the pixels it can paint (its font and shaping give them), which at a deep zoom is far
    // smaller than its cull box. Worked out once, on all threads, each over its own slice of the list.
    const int height = clip.height(), groups = (height + 7) / 8;
    // Texts weigh more than their number says (each is placed with its font), so slices come sooner.
    const int slices = static_cast<int>(std::clamp<size_t>(list.size() / 500, 1, size_t(threads)));
    std::vector<std::pair<int, int>> rows(list.size()); // from clip.top(); first > last: none
    std::vector<std::vector<uint32_t>> counts(static_cast<size_t>(slices), std::vector<uint32_t>(groups));
    const double z = viewState.zoomScale, top = double(viewState.scrollOriginY) + clip.top();
    runOnRenderWorkers(slices, [&](int t) {
        std::vector<uint32_t>& count = counts[static_cast<size_t>(t)];
        const size_t first = list.size() * t / slices, last = list.size() * (t + 1) / slices;
        for (size_t j = first; j < last; ++j) {
            const int32_t k = list[j];
            const elemento& e = std::as_const(drawing.elementList)[k - 1];
            CullBox b;
            const CullKind kind = cullBox(k, e, b);
            double r0 = 0, r1 = height - 1;
            if (kind == CullKind::always) {
                r0 = 1, r1 = 0;
            } else if (kind == CullKind::box && e.type() == typeText) {
                const QRect reach = textElementReach(e);
                if (reach.right() < clip.left() || reach.left() > clip.right())
                    r0 = 1, r1 = 0;
                else
                    r0 = double(reach.top()) - clip.top(), r1 = double(reach.bottom()) - clip.top();
            } else if (kind == CullKind::box) {
                const double a = std::floor(b.t * z - top) - b.margin - 4,
                             c = std::ceil(b.b * z - top) + b.margin + 4;
                if (a == a && c == c) r0 = a, r1 = c; // a box that is not a number reaches every band
            }
            r0 = std::max(r0, 0.0), r1 = std::min(r1, double(height - 1));
            if (r0 > r1) {
                rows[j] = {1, 0};
                continue;
            }
            rows[j] = {int(r0), int(r1)};
            ++count[size_t((rows[j].first + rows[j].second) / 2 / 8)];
        }
    });
    // Horizontal bands, each painted by its own thread, with about as many elements each (by the row
    // in the middle of each), at least 64 rows tall. Band edges fall on multiples of 8 rows, so the
    // 8 x 8 patterns line up across them.
    std::vector<uint64_t> before(size_t(groups) + 1, 0); // elements in the groups before each
    for (int g = 0; g < groups; ++g) {
        before[size_t(g) + 1] = before[size_t(g)];
        for (const auto& count : counts)
            before[size_t(g) + 1] += count[size_t(g)];
    }
    std::vector<int> firstGroup{0};
    for (int i = 1; i < threads; ++i) {
        const uint64_t share = before.back() * uint64_t(i) / uint64_t(threads);
        int g = static_cast<int>(std::lower_bound(before.begin(), before.end(), share) - before.begin());
        g = std::max(g, firstGroup.back() + 8);
        if (g >= groups) break;
        if (g > firstGroup.back()) firstGroup.push_back(g);
    }
    std::vector<QRect> bands;
    std::vector<int> bandOfGroup(static_cast<size_t>(groups));
    for (size_t i = 0; i < firstGroup.size(); ++i) {
        const int end = i + 1 < firstGroup.size() ? firstGroup[i + 1] : groups;
        const int bandTop = clip.top() + firstGroup[i] * 8;
        bands.emplace_back(clip.left(), bandTop, clip.width(),
                           std::min(clip.bottom() + 1, clip.top() + end * 8) - bandTop);
        for (int g = firstGroup[i]; g < end; ++g)
            bandOfGroup[size_t(g)] = static_cast<int>(i);
    }
    // A band of a 32-bit image is painted in place, through an image on the target's own rows (the
    // bands share no pixel); other formats paint on copies that are copied back.
    const bool inPlace = target.depth() == 32;
    uchar* const bits = inPlace ? target.bits() : nullptr;
    std::vector<QImage> parts(bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        parts[i] = inPlace
                       ? QImage(bits + qsizetype(bands[i].top() - origin.y()) * target.bytesPerLine() +
                                    qsizetype(bands[i].left() - origin.x()) * 4,
                                bands[i].width(), bands[i].height(), target.bytesPerLine(), target.format())
                       : target.copy(bands[i].translated(-origin));
    const size_t bandCount = bands.size();
    std::vector<Pass> bandPasses(bandCount, pass);
    for (size_t i = 0; i < bandCount; ++i)
        bandPasses[i].setClip(bands[i]);
    // Each band walks only the elements that reach it, in array order.
    std::vector<std::vector<std::vector<int32_t>>> sliceLists(slices,
                                                              std::vector<std::vector<int32_t>>(bandCount));
    runOnRenderWorkers(slices, [&](int t) {
        const size_t first = list.size() * t / slices, last = list.size() * (t + 1) / slices;
        for (size_t j = first; j < last; ++j) {
            const auto [r0, r1] = rows[j];
            if (r0 > r1) continue;
            for (int i = bandOfGroup[size_t(r0 / 8)], end = bandOfGroup[size_t(r1 / 8)]; i <= end; ++i)
                sliceLists[t][size_t(i)].push_back(list[j]);
        }
    });
    std::vector<std::vector<int32_t>> bandLists(bandCount);
    for (size_t i = 0; i < bandCount; ++i)
        for (int t = 0; t < slices; ++t)
            bandLists[i].insert(bandLists[i].end(), sliceLists[t][i].begin(), sliceLists[t][i].end());
    // The bands go to whichever thread is free: on a busy machine a thread may get no processor for
    // milliseconds, and then the others take the bands it would have painted.
    shareOnRenderWorkers(static_cast<int>(bandCount), threads, [&](int i) {
        DeviceContext band(&parts[i], bands[i].topLeft());
        band.copyStateFrom(dc);
        drawElementList(band, bandLists[i], bandPasses[i]);
    });
    if (inPlace) return;
    QPainter& p = dc.painter();
    const auto mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (size_t i = 0; i < bands.size(); ++i)
        p.drawImage(bands[i].topLeft(), parts[i]);
    p.setCompositionMode(mode);
}

} // namespace

int renderThreadCount() {
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int limit = renderSettings()->threadLimit;
    return std::clamp(limit > 0 ? limit : hardware, 1, 16);
}

int pixelX(double v) {
    return std::clamp(sheetToScreenX(v), -kPixelLimit, kPixelLimit);
}
int pixelY(double v) {
    return std::clamp(sheetToScreenY(v), -kPixelLimit, kPixelLimit);
}

int clampLayer(int layer) {
    return std::clamp(layer, 0, 99);
}

bool elementLayerShown(const elemento& e) {
    const layerSettingsBlock& ls = drawing.layerSettings;
    const int layer = clampLayer(e.layer());
    if (!ls.layerVisible[layer]) return false;
    if (ls.activeLayerOnly && layer != ls.activeLayer) return false;
    return true;
}

uint32_t colorOfIndex(int index) {
    return drawing.colorTable[std::clamp(index, 0, kMaxColors - 1)].rgb;
}

int32_t polygonLastVertex(int32_t header) {
    return polygonVertices(drawing.elementList, drawing.elementCount, header).last;
}

std::vector<QPoint> circlePoints(double x, double y, double r) {
    const CircleFrame f = circleFrame(x, y, r);
    const auto& t = unitCircle(f.n);
    std::vector<QPoint> pts;
    pts.reserve(f.n);
    for (int k = 1; k <= f.n; ++k)
        pts.emplace_back(static_cast<int>(f.cx + f.R * t[k].first),
                         static_cast<int>(f.cy + f.R * t[k].second));
    return pts;
}

std::vector<QPoint> arcPoints(double x, double y, double r, double start, double sweep) {
    const CircleFrame f = circleFrame(x, y, r);
    const double a0 = convertAngleToRadians(start, 1), a1 = convertAngleToRadians(start + sweep, 1);
    const double step = (a1 - a0) / f.n;
    std::vector<QPoint> pts;
    pts.reserve(f.n + 1);
    for (int k = 0; k <= f.n; ++k) {
        double ox, oy;
        computePolarPoint(static_cast<double>(f.cx), static_cast<double>(f.cy), a0 + k * step,
                          static_cast<double>(f.R), ox, oy, drawing.angleDirection);
        pts.emplace_back(static_cast<int>(ox), static_cast<int>(oy));
    }
    return pts;
}

std::vector<QPoint> arcOutline(double x, double y, double r, double start, double sweep) {
    std::vector<QPoint> pts;
    arcFigure(x, y, r, start, sweep, pts);
    return pts;
}

QPoint polarOffset(int angleDegrees, double length) {
    const double a = angleDegrees * 3.14 / 180;
    return {static_cast<int>(std::cos(a) * length), static_cast<int>(std::sin(a) * length)};
}

void strokeShape(int type, double x1, double y1, double x2, double y2, double z, DeviceContext& dc) {
    thread_local std::vector<QPoint> pts;
    switch (type) {
    case typeSegment: {
        const QPoint line[2] = {QPoint(sx(x1), sy(y1)), QPoint(sx(x2), sy(y2))};
        dc.strokePolyline(line, line[0] == line[1] ? 1 : 2, false);
        break;
    }
    case typeMarker:
        drawMarker(roundToInt(x2), sx(x1), sy(y1), dc);
        break;
    case typeCircle:
        circleFigure(x1, y1, x2, pts);
        dc.strokePolyline(pts.data(), static_cast<int>(pts.size()), true);
        break;
    case typeArc:
        arcFigure(x1, y1, x2, y2, z, pts);
        dc.strokePolyline(pts.data(), static_cast<int>(pts.size()), false);
        break;
    default:
        break;
    }
}

void drawElementShape(int type, double x1, double y1, double x2, double y2, double z, DeviceContext& dc) {
    strokeShape(type, x1, y1, x2, y2, z, dc);
    if (!modifiedDrawingVisible()) return;
    switch (type) {
    case typeSegment: {
        double a, b, c, d;
        transformPoint(x1, y1, a, b);
        transformPoint(x2, y2, c, d);
        strokeShape(type, a, b, c, d, z, dc);
        break;
    }
    case typeMarker: {
        double a, b;
        transformPoint(x1, y1, a, b);
        strokeShape(type, a, b, x2, y2, z, dc);
        break;
    }
    case typeCircle:
    case typeArc: {
        double mx, my, mr;
        transformedRadius(x1, y1, x2, mx, my, mr);
        const double start =
            (type == typeArc && attachState.attachMode == 0) ? y2 + attachRotationDegrees() : y2;
        strokeShape(type, mx, my, mr, start, z, dc);
        break;
    }
    default:
        break;
    }
}

void drawMarker(int markerType, int x, int y, DeviceContext& dc) {
    auto line = [&dc](int ax, int ay, int bx, int by) {
        dc.moveTo(ax, ay);
        dc.lineTo(bx, by);
    };
    switch (markerType) {
    case 0: {
        const int mode = dc.setROP2(R2_COPYPEN);
        line(x - 2, y, x + 2, y);
        line(x, y - 2, x, y + 2);
        line(x - 2, y - 2, x + 3, y + 3);
        line(x - 2, y + 2, x + 3, y - 3);
        dc.setROP2(mode);
        break;
    }
    case 1: {
        const int mode = dc.setROP2(R2_NOTXORPEN);
        dc.moveTo(x, y - 4);
        dc.lineTo(x + 3, y + 2);
        dc.lineTo(x - 3, y + 2);
        dc.lineTo(x, y - 4);
        dc.setROP2(mode);
        break;
    }
    case 2:
        dc.fillRect(x - 2, y - 2, x + 3, y + 3, solidBrush(kBlack));
        break;
    case 3: {
        const int mode = dc.setROP2(R2_NOTXORPEN);
        line(x - 2, y, x + 3, y);
        line(x, y - 2, x, y + 3);
        dc.setROP2(mode);
        break;
    }
    case 4: {
        const QPoint pts[] = {{x - 2, y},     {x, y - 2}, {x + 1, y - 2}, {x + 3, y}, {x + 3, y + 1},
                              {x + 1, y + 3}, {x, y + 3}, {x - 2, y + 1}, {x - 2, y}};
        dc.polyline(pts, 9);
        break;
    }
    case 5:
    case 6: {
        const int mode = dc.setROP2(R2_NOTXORPEN);
        const DcPen pen = dc.selectPen(cosmeticPen(kBlack));
        fillRectPath(x - 3, y - 3, x + 4, y + 4, dc);
        dc.selectPen(pen);
        dc.setROP2(mode);
        break;
    }
    default:
        break;
    }
}

void fillRectPath(int left, int top, int right, int bottom, DeviceContext& dc) {
    dc.setTextColor(kBlack);
    QPainterPath path;
    path.addRect(left, top, right - left, bottom - top);
    const int mode = dc.setPolyFillMode(2);
    dc.fillPath(path);
    dc.setPolyFillMode(mode);
}

void paintPointRegion(const std::vector<QPoint>& points, DeviceContext& dc) {
    if (points.size() < 3) return;
    QPainterPath path;
    path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(points.begin(), points.end()))));
    path.closeSubpath();
    dc.fillPath(path);
}

void drawPolygonElement(int32_t header, bool fill, DeviceContext& dc, uint32_t color) {
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    if (header < 1 || header > count) return;
    const int32_t last = polygonLastVertex(header);
    const bool dimmed = isDimmed(std::as_const(drawing.elementList)[header - 1]);
    thread_local std::vector<QPoint> points;
    if (modifiedDrawingVisible()) {
        polygonPixels(header, last, true, points);
        polygonFillOutline(points, header, fill, dimmed, dc, color);
    }
    polygonPixels(header, last, false, points);
    polygonFillOutline(points, header, fill, dimmed, dc, color);
    points.clear();
}

void drawPolygonWithFill(int32_t header, DeviceContext& dc, uint32_t color) {
    drawPolygonElement(header, true, dc, color);
}

void fillCircleElement(int32_t index, double x, double y, double r, uint32_t color, DeviceContext& dc) {
    const elemento& e = std::as_const(drawing.elementList).at(index - 1);
    const int fillPattern = e.u16(off::circleFillPattern);
    if (fillPattern < 1) return;
    const bool dimmed = isDimmed(e);
    auto fillOne = [&](double cx, double cy, double cr) {
        const int l = sx(cx - cr), t = sy(cy - cr), rr = sx(cx + cr), b = sy(cy + cr);
        const uint32_t previous = dc.setTextColor(color);
        dc.fillEllipse(l, t, rr, b, patternBrush(fillPattern));
        dc.setTextColor(previous);
        if (dimmed) {
            QPainterPath ellipse;
            ellipse.addEllipse(QRectF(l, t, rr - l, b - t));
            attenuate(ellipse, dc);
        }
    };
    fillOne(x, y, r);
    if (modifiedDrawingVisible()) {
        double mx, my, mr;
        transformedRadius(x, y, r, mx, my, mr);
        fillOne(mx, my, mr);
    }
}

void fillArcElement(int32_t index, double x, double y, double r, double start, double sweep, uint32_t color,
                    DeviceContext& dc) {
    const elemento& e = std::as_const(drawing.elementList).at(index - 1);
    const int fillPattern = e.u16(off::arcFillPattern);
    if (fillPattern < 1) return;
    const bool dimmed = isDimmed(e);
    auto fillOne = [&](double cx, double cy, double cr, double a0) {
        thread_local std::vector<QPoint> pts;
        arcFigure(cx, cy, cr, a0, sweep, pts);
        const QPainterPath segment = figurePath(pts, true);
        const uint32_t previous = dc.setTextColor(color);
        const int mode = dc.setPolyFillMode(2);
        dc.fillPath(segment, patternBrush(fillPattern));
        dc.setPolyFillMode(mode);
        dc.setTextColor(previous);
        if (dimmed) attenuate(segment, dc);
    };
    fillOne(x, y, r, start);
    if (modifiedDrawingVisible()) {
        double mx, my, mr;
        transformedRadius(x, y, r, mx, my, mr);
        fillOne(mx, my, mr, attachState.attachMode == 0 ? start + attachRotationDegrees() : start);
    }
}

void drawSheetFrame(DeviceContext& dc) {
    const DcPen pen = dc.selectPen(geometricPen(viewState.viewMode == PictureExportMode::imageEmf ? 4 : 2));
    const DcBrush brush = dc.selectBrush(patternBrush(kCheckerPatternId));
    const uint32_t text = dc.setTextColor(kRed);
    const int mode = dc.setPolyFillMode(2);
    QPainterPath path;
    path.moveTo(sx(0), sy(0));
    path.lineTo(sx(0), sy(drawing.sheetHeight));
    path.lineTo(sx(drawing.sheetWidth), sy(drawing.sheetHeight));
    path.lineTo(sx(drawing.sheetWidth), sy(0));
    path.lineTo(sx(0), sy(0));
    dc.strokePath(path);
    dc.setPolyFillMode(mode);
    dc.setTextColor(text);
    dc.selectBrush(brush);
    dc.selectPen(pen);
}

void drawMeshes(DeviceContext& dc) {
    auto drawMesh = [&dc](const meshGrid& m, uint32_t color) {
        const int rows = std::clamp<int>(m.rows, 0, kMaxMeshSize),
                  columns = std::clamp<int>(m.columns, 0, kMaxMeshSize);
        if (rows <= 1 || columns <= 1) return;
        const DcPen pen = dc.selectPen(cosmeticPen(color));
        std::vector<QPoint> pts;
        for (int r = 0; r < rows; ++r) {
            pts.clear();
            for (int c = 0; c < columns; ++c)
                pts.emplace_back(sx(m.nodeX(c, r)), sy(m.nodeY(c, r)));
            dc.polyline(pts.data(), static_cast<int>(pts.size()));
        }
        for (int c = 0; c < columns; ++c) {
            pts.clear();
            for (int r = 0; r < rows; ++r)
                pts.emplace_back(sx(m.nodeX(c, r)), sy(m.nodeY(c, r)));
            dc.polyline(pts.data(), static_cast<int>(pts.size()));
        }
        dc.selectPen(pen);
    };
    drawMesh(attachState.originMesh, kRed);
    drawMesh(attachState.destinationMesh, kBlue);
}

void drawOriginAttachPoints(DeviceContext& dc) {
    if (drawing.elementList.size() < 2) return;
    const elemento& r1 = std::as_const(drawing.elementList)[0];
    const elemento& r2 = std::as_const(drawing.elementList)[1];
    const DcPen pen = dc.selectPen(cosmeticPen(kRed));
    const int mode = dc.setROP2(R2_COPYPEN);
    auto line = [&dc](int ax, int ay, int bx, int by) {
        dc.moveTo(ax, ay);
        dc.lineTo(bx, by);
    };
    auto square = [&dc](int x, int y) {
        const DcBrush brush = dc.selectBrush(nullBrush());
        dc.rectangle(x - 2, y - 2, x + 2, y + 2);
        dc.selectBrush(brush);
    };
    auto diamond = [&dc](int x, int y) {
        const QPoint pts[] = {{x - 2, y}, {x, y + 2}, {x + 2, y}, {x, y - 2}, {x - 2, y}};
        dc.polyline(pts, 5);
    };
    const double p1x = r1.f64(off::ref1X), p1y = r1.f64(off::ref1Y), p2x = r1.f64(off::ref2X),
                 p2y = r1.f64(off::ref2Y);
    if (!(p1x == 0 && p1y == 0 && p2x == 0 && p2y == 0)) {
        square(sx(p1x), sy(p1y));
        diamond(sx(p2x), sy(p2y));
    }
    if (r2.i32(off::fourPoints)) {
        const int x3 = sx(r1.f64(off::attach3X)), y3 = sy(r1.f64(off::attach3Y));
        square(x3, y3);
        line(x3 - 2, y3 - 2, x3 - 4, y3 - 4);
        line(x3 + 2, y3 - 2, x3 + 4, y3 - 4);
        line(x3 + 2, y3 + 2, x3 + 4, y3 + 4);
        line(x3 - 2, y3 + 2, x3 - 4, y3 + 4);
        const int x4 = sx(r2.f64(off::attach4X)), y4 = sy(r2.f64(off::attach4Y));
        diamond(x4, y4);
        line(x4 - 2, y4, x4 - 4, y4);
        line(x4, y4 - 2, x4, y4 - 4);
        line(x4 + 2, y4, x4 + 4, y4);
        line(x4, y4 + 2, x4, y4 + 4);
    }
    dc.setROP2(mode);
    dc.selectPen(pen);
}

void drawCodeLabels(DeviceContext& dc) {
    LogFont font = drawing.textFont;
    font.height = 9;
    font.width = 0;
    font.escapement = 0;
    font.orientation = 0;
    font.weight = 400;
    const uint32_t text = dc.setTextColor(kRed);
    const int mode = dc.setROP2(R2_COPYPEN);
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    const QRect clip = dc.clipBox().adjusted(-200, -40, 200, 40);
    for (int32_t k = 3; k <= count; ++k) {
        const elemento& e = std::as_const(drawing.elementList)[k - 1];
        if (!elementLayerShown(e)) continue;
        int x, y;
        switch (e.type()) {
        case typeSegment:
            x = sx((e.x() + e.x2()) / 2) - 10;
            y = sy((e.y() + e.y2()) / 2) + 4;
            break;
        case typeMarker:
            x = sx(e.x()) + 4;
            y = sy(e.y()) + 4;
            break;
        case typePolygonVertex: {
            // A vertex's edge runs from the preceding record's point to the vertex.
            const elemento& prev = std::as_const(drawing.elementList)[k - 2];
            x = sx((prev.x() + e.x()) / 2) - 10;
            y = sy((prev.y() + e.y()) / 2) + 4;
            break;
        }
        default:
            continue;
        }
        if (!clip.contains(x, y)) continue;
        dc.textOut(x, y, e.code(), font);
    }
    dc.setROP2(mode);
    dc.setTextColor(text);
}

void redrawDrawing(DeviceContext& dc) {
    drawSheetFrame(dc);
    const DcPen pen = dc.selectPen(cosmeticPen(kBlack));
    const int mode = dc.setROP2(R2_COPYPEN);
    if (modifiedDrawingVisible()) renderServices()->drawDestinationPoints(dc);
    dc.selectPen(pen);

    drawElements(dc, false);

    // Labels belong to the screen only: never to prints or exported pictures.
    if (drawing.layerSettings.tolvCodesVisible && dc.isViewSurface() && !viewState.exportingImage)
        drawCodeLabels(dc);

    if (!viewState.exportingImage) {
        drawMeshes(dc);
        viewSelectionXor(dc);
        drawOriginAttachPoints(dc);
    }
    dc.setROP2(mode);
    dc.selectPen(pen);
}

void renderElements(DeviceContext& dc) {
    RenderServices& services = *renderServices();
    const bool shown = modifiedDrawingVisible();
    if (shown) services.setAttachedCopyShown(false);
    drawElements(dc, true);
    if (shown) services.setAttachedCopyShown(true);
}

void renderOneElement(int32_t k, DeviceContext& dc) {
    if (k < 3 || k > std::min<int64_t>(drawing.elementCount, drawing.elementList.size())) return;
    const elemento& e = std::as_const(drawing.elementList)[k - 1];
    if (!elementLayerShown(e)) return;
    Pass pass;
    pass.cull = false;
    drawElement(k, e, dc, pass);
}
