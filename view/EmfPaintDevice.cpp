/*
 * Turns what a QPainter draws into the records of an enhanced metafile. Shapes become a
 * QPainterPath, which paintPath() maps to device pixels and passes on to be filled and then
 * stroked; polyRecord() writes the result as polygon or polyline records, while pictures go
 * through drawImage() into a bitmap record. The engine remembers the pen, brush and fill mode it
 * last wrote, so a run of shapes in the same style does not repeat those records. Drawing that
 * needs translucency is largely left out, because these records cannot express it. Painters must
 * have finished drawing before finish() takes the bytes, and the engine refuses to begin again
 * after that.
 */
#include "EmfPaintDevice.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "Metafile.h"

namespace {

// Record types written here.
enum : uint32_t {
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_STRETCHDIBITS = 81,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
};
// The high bit marks a stock object, which exists in every player and so is neither created nor
// deleted by a record.
constexpr uint32_t kNullBrush = 0x80000005; // stock objects
constexpr uint32_t kNullPen = 0x80000008;
// Index 0 of a metafile's handle table is reserved for the metafile itself, so created objects
// start at 1.
constexpr uint32_t kPenHandle = 1, kBrushHandle = 2;
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCAND = 0x008800C6;
constexpr uint32_t COLORONCOLOR = 3;
constexpr uint32_t PS_SOLID = 0, PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
                   PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_GEOMETRIC = 0x10000;
constexpr uint32_t BS_SOLID = 0;
// A polygon record's point count is a 32-bit field; so is its size. Coordinates beyond this are
// far outside any picture the program makes.
constexpr double kCoordinateLimit = 1 << 26;

// Lowest byte first, as the format requires: 0x00CC0020 is stored as 20 00 CC 00, whatever the
// byte order of the machine.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putI32(std::vector<uint8_t>& v, int32_t x) {
    put32(v, static_cast<uint32_t>(x));
}

// A metafile colour has red in the low byte and blue in the third, the reverse of QRgb. Red 255,
// green 128, blue 0 gives 0x000080FF. Alpha is dropped, so a caller that cares must test it first.
uint32_t colorRef(const QColor& c) {
    const QRgb rgb = c.rgb();
    return uint32_t(qRed(rgb)) | (uint32_t(qGreen(rgb)) << 8) | (uint32_t(qBlue(rgb)) << 16);
}

// The clamp comes before the rounding and the cast, since a double outside the range of int32_t
// has no defined conversion.
int32_t clampCoordinate(double v) {
    return static_cast<int32_t>(std::lround(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}

// BITMAPINFOHEADER of a bottom-up 32-bit picture, the layout every player reads.
void putInfoHeader(std::vector<uint8_t>& v, int32_t w, int32_t h) {
    put32(v, 40);
    putI32(v, w);
    // A positive height declares the rows bottom-up, so the pixel data must come from putRows(),
    // which starts at the last row.
    putI32(v, h);
    v.push_back(1), v.push_back(0); // planes
    v.push_back(32), v.push_back(0);
    put32(v, 0); // BI_RGB
    // Rows of 32-bit pixels are already multiples of four bytes, so there is no padding to count:
    // 8 by 8 pixels take 256 bytes.
    put32(v, uint32_t(w) * uint32_t(h) * 4);
    putI32(v, 0), putI32(v, 0), put32(v, 0), put32(v, 0);
}
// Expects Format_RGB32: its pixels lie in memory as blue, green, red and a filler byte on a
// little-endian machine, which is the bitmap's own order, so whole rows can be copied.
void putRows(std::vector<uint8_t>& v, const QImage& rgb32) {
    for (int y = rgb32.height() - 1; y >= 0; --y) {
        const uchar* line = rgb32.constScanLine(y);
        v.insert(v.end(), line, line + size_t(rgb32.width()) * 4);
    }
}

// The values a pen record is made from, with the width in device pixels. A default-made one stands
// for no pen; comparing two tells selectPen() whether the existing handle can be reused.
struct PenMade {
    bool null = true;
    uint32_t style = 0;
    int32_t width = 1;
    uint32_t color = 0;
    bool operator==(const PenMade&) const = default;
};

// The brush counterpart of PenMade. A null pattern means a solid brush of the colour. QImage
// compares by pixel content, so a tile built afresh for each shape still matches the one already
// in the handle.
struct BrushMade {
    bool null = true;
    uint32_t color = 0;
    QImage pattern; // 8 x 8 RGB32 when the brush is a pattern
    bool operator==(const BrushMade& o) const {
        return null == o.null && color == o.color && pattern == o.pattern;
    }
};

} // namespace

class EmfPaintEngine : public QPaintEngine {
  public:
    // AllFeatures tells Qt not to emulate anything, so transform, clip and opacity have to be
    // handled in this class. The box has inclusive edges: a width of 100 gives 0 to 99.
    EmfPaintEngine(int width, int height, std::string description)
        : QPaintEngine(QPaintEngine::AllFeatures),
          emf_(imaging::PixelBox{0, 0, std::max(width, 1) - 1, std::max(height, 1) - 1}, description) {
        emf_.handles = 3; // the stock objects need none; the pen and the brush one each
        // When a player shrinks a picture it drops rows and columns instead of combining them,
        // which would spoil fine black lines.
        emf_.record(EMR_SETSTRETCHBLTMODE, {COLORONCOLOR});
    }

    // Several painters may draw one after another into the same metafile, until finish() has
    // closed it.
    bool begin(QPaintDevice*) override {
        if (finished_) return false;
        setActive(true);
        return true;
    }
    bool end() override {
        setActive(false);
        return true;
    }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState&) override {} // read from the painter at each call

    void drawPath(const QPainterPath& path) override {
        paintPath(path, painter()->pen(), painter()->brush());
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count <= 0) return;
        QPainterPath path;
        path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        // A polyline stays open and unfilled. The other modes close the figure, so that the pen
        // also draws the edge from the last point back to the first.
        if (mode == PolylineMode) {
            paintPath(path, painter()->pen(), Qt::NoBrush);
            return;
        }
        path.closeSubpath();
        paintPath(path, painter()->pen(), painter()->brush());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        // A negative count would make an invalid range, so it becomes an empty list here, and the
        // overload called next returns on it.
        QList<QPointF> f(points, points + std::max(count, 0));
        drawPolygon(f.constData(), count, mode);
    }
    void drawLines(const QLineF* lines, int count) override {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            // Each line starts a subpath of its own, so that separate lines are not joined to one
            // another.
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        paintPath(path, painter()->pen(), Qt::NoBrush);
    }
    void drawLines(const QLine* lines, int count) override {
        QList<QLineF> f;
        for (int i = 0; i < count; ++i)
            f.push_back(QLineF(lines[i]));
        drawLines(f.constData(), count);
    }
    void drawRects(const QRectF* rects, int count) override {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(rects[i]);
        paintPath(path, painter()->pen(), painter()->brush());
    }
    void drawRects(const QRect* rects, int count) override {
        QList<QRectF> f;
        for (int i = 0; i < count; ++i)
            f.push_back(QRectF(rects[i]));
        drawRects(f.constData(), count);
    }
    void drawEllipse(const QRectF& r) override {
        QPainterPath path;
        path.addEllipse(r);
        paintPath(path, painter()->pen(), painter()->brush());
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
    void drawPoints(const QPointF* points, int count) override {
        // A point is one pixel of the pen's colour.
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(QRectF(points[i], QSizeF(1, 1)));
        paintPath(path, Qt::NoPen, painter()->pen().brush());
    }
    void drawPoints(const QPoint* points, int count) override {
        QList<QPointF> f(points, points + std::max(count, 0));
        drawPoints(f.constData(), count);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& origin) override {
        // What tiling covers, as a pattern of the whole rectangle.
        if (pm.isNull()) return;
        QBrush brush(pm);
        // Places the tile so that its point `origin` falls on the rectangle's top left corner.
        // With r.x() 10 and origin.x() 3 the shift is 7, and tile column 3 lands on x = 10.
        brush.setTransform(QTransform::fromTranslate(r.x() - origin.x(), r.y() - origin.y()));
        QPainterPath path;
        path.addRect(r);
        paintPath(path, Qt::NoPen, brush);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override;

    std::vector<uint8_t> finish() {
        finished_ = true;
        return emf_.finish();
    }

  private:
    // The painter's transform and clip, in device pixels.
    QTransform deviceTransform() const { return painter()->deviceTransform(); }
    // No value means that nothing is clipped; an empty path means that everything is. The painter
    // gives its clip in logical coordinates, hence the same mapping as for the shapes.
    std::optional<QPainterPath> deviceClip() const {
        if (!painter()->hasClipping()) return std::nullopt;
        return deviceTransform().map(painter()->clipPath());
    }
    // False for a painter state that would have to blend with what lies below; paintPath() and
    // drawImage() then write nothing.
    bool opaque() const {
        const QPainter::CompositionMode m = painter()->compositionMode();
        return painter()->opacity() >= 1.0 &&
               (m == QPainter::CompositionMode_SourceOver || m == QPainter::CompositionMode_Source);
    }

    void paintPath(const QPainterPath& logical, const QPen& pen, const QBrush& brush);
    void fillDevicePath(QPainterPath path, const QBrush& brush, const QTransform& brushTransform);
    void strokeDevicePath(const QPainterPath& path, const QPen& pen);
    bool brushToMake(const QBrush& brush, const QTransform& brushTransform, BrushMade& made) const;
    void selectPen(const PenMade& pen);
    void selectBrush(const BrushMade& brush);
    void polyRecord(uint32_t type, const QList<QPolygonF>& polygons);

    imaging::EmfBuilder emf_;
    std::optional<PenMade> pen_;     // what the pen handle holds, once made
    std::optional<BrushMade> brush_; // likewise the brush handle
    // 0 means that neither the stock object nor the made one is known to be selected, so the next
    // use writes a select record.
    uint32_t selectedPen_ = 0, selectedBrush_ = 0;
    // 0 matches neither fill mode, which makes the first fill write its mode.
    int fillMode_ = 0;
    bool finished_ = false;
};

void EmfPaintEngine::paintPath(const QPainterPath& logical, const QPen& pen, const QBrush& brush) {
    if (logical.isEmpty() || !opaque()) return;
    const QTransform t = deviceTransform();
    QPainterPath path = t.map(logical);
    path.setFillRule(logical.fillRule());
    // The fill goes first so that the outline lies on top of it. The brush's own transform applies
    // before the painter's, which carries the pattern along with the shape.
    if (brush.style() != Qt::NoBrush) fillDevicePath(path, brush, brush.transform() * t);
    if (pen.style() == Qt::NoPen) return;
    // Cosmetic pens keep their width in pixels; others scale with the painter.
    QPen devicePen = pen;
    // The square root of the determinant is the mean scale of the two axes: a pen of width 2 under
    // a scale of 4 by 9 becomes 2 * 6 = 12 pixels wide.
    if (!pen.isCosmetic())
        devicePen.setWidthF(std::max(pen.widthF(), 1.0) * std::sqrt(std::abs(t.determinant())));
    strokeDevicePath(path, devicePen);
}

void EmfPaintEngine::fillDevicePath(QPainterPath path, const QBrush& brush,
                                    const QTransform& brushTransform) {
    if (const std::optional<QPainterPath> clip = deviceClip()) {
        if (!clip->boundingRect().contains(path.boundingRect())) {
            // The rule is carried over the cut because it chooses the fill mode written below.
            const Qt::FillRule rule = path.fillRule();
            path = path.intersected(*clip);
            path.setFillRule(rule);
        }
    }
    if (path.isEmpty()) return;
    BrushMade made;
    // Tested before anything is selected, so a brush with no metafile form leaves no records
    // behind.
    if (!brushToMake(brush, brushTransform, made)) return;
    selectBrush(made);
    // A polygon record also outlines its figures with the current pen, so the null pen must be
    // selected for a plain fill.
    selectPen(PenMade{});
    // 1 is the alternate mode and 2 the winding mode of the format.
    const int mode = path.fillRule() == Qt::WindingFill ? 2 : 1;
    if (mode != fillMode_) {
        emf_.record(EMR_SETPOLYFILLMODE, {uint32_t(mode)});
        fillMode_ = mode;
    }
    // The subpaths share one record, since the fill mode has to see them together for an inner
    // contour to become a hole.
    polyRecord(EMR_POLYPOLYGON, path.toSubpathPolygons());
}

void EmfPaintEngine::strokeDevicePath(const QPainterPath& path, const QPen& pen) {
    const bool solid = pen.brush().style() == Qt::SolidPattern && pen.style() == Qt::SolidLine;
    const std::optional<QPainterPath> clip = deviceClip();
    // The box is widened by the pen width because the stroke reaches beyond the path: a path from
    // 10 to 20 with a pen of 4 is tested as 6 to 24.
    const bool clipped = clip && !clip->boundingRect().contains(path.boundingRect().adjusted(
                                     -pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF()));
    if (!solid || clipped) {
        // What the pen covers, filled: the same pixels, and a shape the clip can cut.
        QPainterPathStroker stroker(pen);
        stroker.setWidth(std::max(pen.widthF(), 1.0));
        QPainterPath outline = stroker.createStroke(path);
        // The outline of a stroke may overlap itself where the line crosses or turns; under the
        // odd-even rule those places would become holes.
        outline.setFillRule(Qt::WindingFill);
        fillDevicePath(outline, pen.brush(), pen.brush().transform());
        return;
    }
    PenMade made;
    made.null = false;
    made.color = colorRef(pen.color());
    if (pen.isCosmetic() || pen.widthF() <= 1.0) {
        made.style = PS_SOLID;
        made.width = 1;
    } else {
        const uint32_t cap = pen.capStyle() == Qt::FlatCap     ? PS_ENDCAP_FLAT
                             : pen.capStyle() == Qt::SquareCap ? PS_ENDCAP_SQUARE
                                                               : PS_ENDCAP_ROUND;
        const uint32_t join = pen.joinStyle() == Qt::BevelJoin   ? PS_JOIN_BEVEL
                              : pen.joinStyle() == Qt::RoundJoin ? PS_JOIN_ROUND
                                                                 : PS_JOIN_MITER;
        // Caps and joins take effect only with a geometric pen. Thin lines use the plain one-pixel
        // pen above, where they would not show.
        made.style = PS_GEOMETRIC | PS_SOLID | cap | join;
        made.width = std::max(1, int(std::lround(pen.widthF())));
    }
    selectPen(made);
    selectBrush(BrushMade{});
    polyRecord(EMR_POLYPOLYLINE, path.toSubpathPolygons());
}

// Fills `made` with what the brush record needs. On false the brush cannot be expressed and `made`
// may be half filled, so the caller must drop it.
bool EmfPaintEngine::brushToMake(const QBrush& brush, const QTransform& brushTransform,
                                 BrushMade& made) const {
    made.null = false;
    if (brush.style() == Qt::SolidPattern) {
        if (brush.color().alpha() < 255) return false; // translucent: no metafile form
        made.color = colorRef(brush.color());
        return true;
    }
    if (brush.style() != Qt::TexturePattern) {
        // Qt's own hatches are not used by the drawing; show them as their colour.
        made.color = colorRef(brush.color());
        return brush.style() != Qt::NoBrush;
    }
    const QImage texture = brush.textureImage();
    if (texture.isNull()) return false;
    if (texture.hasAlphaChannel()) {
        // A pattern with holes (the checkerboard that washes other layers) is a translucency.
        const QImage alpha = texture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x)
                if (qAlpha(alpha.pixel(x, y)) < 255) return false;
    }
    // Patterns repeat from the device origin, as the screen aligns them; a brush shifted by its
    // transform is shifted here by whole pixels.
    const int w = texture.width(), h = texture.height();
    // The remainder of a negative number is negative in C++, so the width is added and the
    // remainder taken again: a shift of -3 on a tile 8 wide gives -3, then 5.
    const int dx = ((int(std::lround(brushTransform.dx())) % w) + w) % w;
    const int dy = ((int(std::lround(brushTransform.dy())) % h) + h) % h;
    const QImage rgb = texture.convertToFormat(QImage::Format_RGB32);
    QImage aligned(w, h, QImage::Format_RGB32);
    // Copies the tile with wrap-around. For dx = 5 and w = 8, column 0 reads texture column 3 and
    // column 5 reads column 0, so the texture starts at 5.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            aligned.setPixel(x, y, rgb.pixel((x - dx + w) % w, (y - dy + h) % h));
    made.pattern = aligned;
    return true;
}

// One handle serves for the pens in turn. A null pen selects the stock object but leaves the made
// pen in its handle, so going red, none, red creates the red pen once and then only selects.
void EmfPaintEngine::selectPen(const PenMade& pen) {
    const uint32_t handle = pen.null ? kNullPen : kPenHandle;
    if (!pen.null && pen_ != pen) {
        // An object must not be deleted while it is selected, so the stock pen takes its place
        // first.
        if (selectedPen_ == kPenHandle) emf_.record(EMR_SELECTOBJECT, {kNullPen});
        if (pen_) emf_.record(EMR_DELETEOBJECT, {kPenHandle});
        // The four zeros after the handle are the offsets and sizes of a pattern bitmap, which a
        // solid pen does not have; the two at the end are the hatch and the count of custom
        // dashes.
        emf_.record(EMR_EXTCREATEPEN,
                    {kPenHandle, 0, 0, 0, 0, pen.style, uint32_t(pen.width), BS_SOLID, pen.color, 0, 0});
        pen_ = pen;
        // The handle number is unchanged but the object behind it is new, so the selection is
        // forgotten to force the select record below.
        selectedPen_ = 0;
    }
    if (selectedPen_ != handle) {
        emf_.record(EMR_SELECTOBJECT, {handle});
        selectedPen_ = handle;
    }
}

// Works as selectPen() does, with the same order of deselect, delete, create and select, but a
// pattern needs a record that carries its bitmap.
void EmfPaintEngine::selectBrush(const BrushMade& brush) {
    const uint32_t handle = brush.null ? kNullBrush : kBrushHandle;
    if (!brush.null && brush_ != brush) {
        if (selectedBrush_ == kBrushHandle) emf_.record(EMR_SELECTOBJECT, {kNullBrush});
        if (brush_) emf_.record(EMR_DELETEOBJECT, {kBrushHandle});
        if (brush.pattern.isNull()) {
            emf_.record(EMR_CREATEBRUSHINDIRECT, {kBrushHandle, BS_SOLID, brush.color, 0});
        } else {
            const int w = brush.pattern.width(), h = brush.pattern.height();
            std::vector<uint8_t> r;
            const uint32_t bits = uint32_t(w) * uint32_t(h) * 4;
            put32(r, kBrushHandle);
            put32(r, 0);    // DIB_RGB_COLORS
            // Offsets count from the start of the record: 8 bytes of type and size and six fields
            // of 4 bytes make 32, and the 40-byte bitmap header after them puts the pixels at 72.
            put32(r, 32);   // offBmi: past the record's fixed part
            put32(r, 40);   // cbBmi
            put32(r, 72);   // offBits
            put32(r, bits); // cbBits
            putInfoHeader(r, w, h);
            putRows(r, brush.pattern);
            emf_.rawRecord(EMR_CREATEDIBPATTERNBRUSHPT, r.data(), r.size());
        }
        brush_ = brush;
        selectedBrush_ = 0;
    }
    if (selectedBrush_ != handle) {
        emf_.record(EMR_SELECTOBJECT, {handle});
        selectedBrush_ = handle;
    }
}

// Writes the polygons with the current pen, brush and fill mode, so these must be selected before
// the call. Curves arrive already flattened into line segments.
void EmfPaintEngine::polyRecord(uint32_t type, const QList<QPolygonF>& polygons) {
    std::vector<QPolygon> rounded;
    size_t points = 0;
    QRect bounds;
    for (const QPolygonF& p : polygons) {
        // A single point makes neither a line nor an area. If no polygon is left, no record is
        // written.
        if (p.size() < 2) continue;
        QPolygon q;
        q.reserve(p.size());
        for (const QPointF& pt : p)
            q.push_back(QPoint(clampCoordinate(pt.x()), clampCoordinate(pt.y())));
        bounds = bounds.united(q.boundingRect());
        points += size_t(q.size());
        rounded.push_back(std::move(q));
    }
    if (rounded.empty()) return;
    std::vector<uint8_t> r;
    // Four bounds and two totals take 24 bytes, then each polygon has a 4-byte count and each
    // point 8 bytes. One closed triangle, with its first point repeated, takes 24 + 4 + 32 = 60.
    r.reserve(24 + rounded.size() * 4 + points * 8);
    putI32(r, bounds.left());
    putI32(r, bounds.top());
    putI32(r, bounds.right());
    putI32(r, bounds.bottom());
    put32(r, uint32_t(rounded.size()));
    put32(r, uint32_t(points));
    // The format wants the counts of the polygons together, ahead of the points, hence two passes
    // over the list.
    for (const QPolygon& q : rounded)
        put32(r, uint32_t(q.size()));
    for (const QPolygon& q : rounded)
        for (const QPoint& pt : q)
            putI32(r, pt.x()), putI32(r, pt.y());
    emf_.rawRecord(type, r.data(), r.size());
}

void EmfPaintEngine::drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                               Qt::ImageConversionFlags) {
    if (image.isNull() || !opaque()) return;
    const QTransform t = deviceTransform();
    QRectF target = t.mapRect(r);
    QRectF source = sr;
    // Clipped to the clip's bounding rectangle, the source cut in proportion.
    if (const std::optional<QPainterPath> clip = deviceClip()) {
        const QRectF cut = target.intersected(clip->boundingRect());
        // Also keeps the divisions below from a target without width or height, as its
        // intersection is empty.
        if (cut.isEmpty()) return;
        const double sx = source.width() / target.width(), sy = source.height() / target.height();
        // For a target from 0 to 100 shown from 50 source pixels, sx is 0.5; a cut starting at 20
        // and 40 wide takes the source from 10, 20 wide.
        source = QRectF(source.x() + (cut.x() - target.x()) * sx, source.y() + (cut.y() - target.y()) * sy,
                        cut.width() * sx, cut.height() * sy);
        target = cut;
    }
    // Rounded outwards to whole pixels, then held to the image, so the copy below does not read
    // beyond its edge.
    const QRect s = source.toAlignedRect().intersected(image.rect());
    const QRect d = target.toAlignedRect();
    if (s.isEmpty() || d.isEmpty()) return;
    // A picture with transparent parts lets what lies under it show through: on white paper that is
    // the AND of the two, with its transparent pixels white.
    const bool transparent = image.hasAlphaChannel();
    QImage part(s.size(), QImage::Format_RGB32);
    if (transparent) {
        // White has its colour bits set, so ANDing it with the paper leaves the paper as it was.
        // Partly transparent pixels are blended with this white before the AND.
        part.fill(Qt::white);
        QPainter p(&part);
        p.drawImage(QPoint(0, 0), image, s);
    } else {
        part = image.copy(s).convertToFormat(QImage::Format_RGB32);
    }
    if (part.isNull()) return;
    const uint32_t bits = uint32_t(part.width()) * uint32_t(part.height()) * 4;
    std::vector<uint8_t> rec;
    rec.reserve(80 + 40 + bits);
    putI32(rec, d.left()); // rclBounds
    putI32(rec, d.top());
    putI32(rec, d.right());
    putI32(rec, d.bottom());
    putI32(rec, d.left()); // xDest, yDest
    putI32(rec, d.top());
    // The source starts at 0, 0 because `part` already holds just the wanted pixels.
    putI32(rec, 0); // xSrc, ySrc
    putI32(rec, 0);
    putI32(rec, part.width());
    putI32(rec, part.height());
    // The record's 8 bytes of type and size and its 18 fields of 4 bytes make 80; the bitmap
    // header's 40 bytes then put the pixels at 120.
    put32(rec, 80);  // offBmiSrc
    put32(rec, 40);  // cbBmiSrc
    put32(rec, 120); // offBitsSrc
    put32(rec, bits);
    put32(rec, 0); // DIB_RGB_COLORS
    put32(rec, transparent ? SRCAND : SRCCOPY);
    // The target size may differ from that of `part`; the player does the scaling, in the stretch
    // mode set by the constructor.
    putI32(rec, d.width());
    putI32(rec, d.height());
    putInfoHeader(rec, part.width(), part.height());
    putRows(rec, part);
    emf_.rawRecord(EMR_STRETCHDIBITS, rec.data(), rec.size());
}

// Sizes below 1 become 1. The engine is built from width_ and height_, so the class must declare
// these two before engine_.
EmfPaintDevice::EmfPaintDevice(int width, int height, std::string description)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      engine_(std::make_unique<EmfPaintEngine>(width_, height_, std::move(description))) {}

// Defined here because the unique_ptr needs the complete EmfPaintEngine to delete it.
EmfPaintDevice::~EmfPaintDevice() = default;

// Gives the same engine each time and keeps ownership, which is how successive painters add to one
// picture.
QPaintEngine* EmfPaintDevice::paintEngine() const {
    return engine_.get();
}

std::vector<uint8_t> EmfPaintDevice::finish() {
    return engine_->finish();
}

int EmfPaintDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return width_;
    case PdmHeight:
        return height_;
    case PdmWidthMM:
        // The millimetres follow from the 96 dots per inch reported below and must agree with
        // them: 96 pixels are 25.4 mm, reported as 25.
        return int(std::lround(width_ * 25.4 / 96));
    case PdmHeightMM:
        return int(std::lround(height_ * 25.4 / 96));
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt expects this ratio multiplied by its fixed scale, so the bare scale stands for a
        // ratio of 1.
        return int(devicePixelRatioFScale());
    default:
        return 0;
    }
}
