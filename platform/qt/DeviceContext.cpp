#include "DeviceContext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unordered_map>

#include "Cp1252.h"
#include "LargeMemory.h"

namespace platform {

namespace {
// GDI bevels a miter joint that would reach past the miter limit; Qt::MiterJoin instead cuts it
// off at the limit, so a path that turns back on itself (a polygon's outline runs from its second
// point back to its first and on again) grows a spike there as long as the limit allows.
// Qt::SvgMiterJoin bevels as GDI does.
constexpr Qt::PenJoinStyle kGdiMiterJoin = Qt::SvgMiterJoin;
} // namespace

QColor toQColor(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

DcPen cosmeticPen(uint32_t color, int width) {
    return {DcPen::Cosmetic, std::max(1, width), color};
}
DcPen geometricPen(int width, uint32_t color) {
    return {DcPen::Geometric, std::max(1, width), color};
}
DcBrush solidBrush(uint32_t color) {
    return {DcBrush::Solid, color, {}};
}
DcBrush patternBrush(const PatternRows& rows) {
    return {DcBrush::Pattern, 0, rows};
}
DcBrush patternBrush(int bitmapId) {
    const PatternRows* rows = patternRows(bitmapId);
    if (!rows) rows = patternRows(kSolidPatternId);
    return patternBrush(*rows);
}
DcBrush nullBrush() {
    return {DcBrush::Null, 0, {}};
}
bool isPatternId(int bitmapId) {
    return patternRows(bitmapId) != nullptr;
}

namespace {

// Colourised pattern textures, shared by every device context of a thread.
struct TextureKey {
    uint64_t rows;
    uint32_t fg, bg;
    bool wide;
    bool operator==(const TextureKey&) const = default;
};
struct TextureKeyHash {
    size_t operator()(const TextureKey& k) const {
        return std::hash<uint64_t>()(k.rows ^ (uint64_t(k.fg) << 7) ^ (uint64_t(k.bg) << 37) ^
                                     uint64_t(k.wide));
    }
};

// Columns of the texture a raster image is filled from: the 8 x 8 pattern repeated across. Qt copies
// a tiled texture to a span one texture row at a time, so an 8-pixel texture costs a call per 8
// pixels; the pattern repeated to 256 columns gives the same pixels (the texture still starts at the
// device origin and 256 is a multiple of 8) in a few calls per span. Printers and metafiles keep the
// 8 x 8 texture, which is what they record.
constexpr int kWideTexture = 256;

QBrush patternTexture(const PatternRows& rows, uint32_t fg, uint32_t bg, bool wide) {
    thread_local std::unordered_map<TextureKey, QBrush, TextureKeyHash> cache;
    uint64_t packed = 0;
    std::memcpy(&packed, rows.data(), 8);
    const TextureKey key{packed, fg, bg, wide};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 256) cache.clear();
    const int width = wide ? kWideTexture : 8;
    QImage img(width, 8, QImage::Format_RGB32);
    const QRgb f = toQColor(fg).rgb(), b = toQColor(bg).rgb();
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = (rows[y] & (0x80 >> (x & 7))) ? f : b;
    }
    QBrush brush(img);
    cache.emplace(key, brush);
    return brush;
}

bool allSet(const PatternRows& rows) {
    return std::all_of(rows.begin(), rows.end(), [](uint8_t r) { return r == 0xFF; });
}
bool noneSet(const PatternRows& rows) {
    return std::all_of(rows.begin(), rows.end(), [](uint8_t r) { return r == 0; });
}

QPainter::CompositionMode compositionFor(int rop) {
    switch (rop) {
    case R2_NOTXORPEN:
        return QPainter::RasterOp_NotSourceXorDestination;
    case R2_XORPEN:
        return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTMASKPEN:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MASKPEN:
        return QPainter::RasterOp_SourceAndDestination;
    case R2_MERGEPEN:
        return QPainter::RasterOp_SourceOrDestination;
    case R2_NOTCOPYPEN:
        return QPainter::RasterOp_NotSource;
    case R2_NOT:
        return QPainter::RasterOp_NotDestination;
    case R2_NOTMERGEPEN:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN:
        return QPainter::RasterOp_NotSourceAndDestination;
    case R2_MASKPENNOT:
        return QPainter::RasterOp_SourceAndNotDestination;
    case R2_MERGENOTPEN:
        return QPainter::RasterOp_NotSourceOrDestination;
    case R2_BLACK:
        return QPainter::RasterOp_ClearDestination;
    case R2_WHITE:
        return QPainter::RasterOp_SetDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

int64_t floorDiv(int64_t n, int64_t d) {
    return n / d - ((n % d != 0) && ((n < 0) != (d < 0)));
}

// Narrows [i0, i1] to the steps (as lineSteps counts them) whose shorter-axis coordinate can lie
// within [lo, hi], give or take a step: a line that crosses a band of rows at a shallow angle need
// not walk the whole width of the clip box.
void narrowToMinor(QPoint a, QPoint b, int64_t lo, int64_t hi, int64_t& i0, int64_t& i1) {
    const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    if (major == 0 || minor == 0) return;
    const int64_t n0 = xMajor ? a.y() : a.x();
    constexpr int64_t kSafe = int64_t(1) << 30; // keeps the products below within 64 bits
    if (major > kSafe || std::max({n0 < 0 ? -n0 : n0, lo < 0 ? -lo : lo, hi < 0 ? -hi : hi}) > kSafe) return;
    const bool up = (xMajor ? dy : dx) > 0;
    // The minor coordinate at step i is n0 +- q(i), q(i) = floor((2 i minor + major) / (2 major)),
    // which never decreases; q must lie within [qa, qb].
    const int64_t qa = up ? lo - n0 : n0 - hi, qb = up ? hi - n0 : n0 - lo;
    if (qb < 0) {
        i1 = i0 - 1;
        return;
    }
    // q(i) >= qa from i = ceil((2 major qa - major) / (2 minor)); q(i) <= qb up to
    // i = floor((2 major (qb + 1) - major - 1) / (2 minor)).
    const int64_t first = -floorDiv(-(2 * major * qa - major), 2 * minor);
    const int64_t last = floorDiv(2 * major * (qb + 1) - major - 1, 2 * minor);
    i0 = std::max(i0, first - 1);
    i1 = std::min(i1, last + 1);
}

} // namespace

DeviceContext::DeviceContext(QPaintDevice* device, bool printing) : printing_(printing) {
    ownPainter_.begin(device);
    painter_ = &ownPainter_;
    clipBox_ = QRect(0, 0, device->width(), device->height());
    if (!printing && device->devType() == QInternal::Image) rasterImage_ = static_cast<QImage*>(device);
    begin();
}

DeviceContext::DeviceContext(QImage* image, QPoint origin) {
    ownPainter_.begin(image);
    painter_ = &ownPainter_;
    painter_->translate(-origin.x(), -origin.y());
    clipBox_ = QRect(origin, image->size());
    rasterImage_ = image;
    origin_ = origin;
    begin();
}

void DeviceContext::copyStateFrom(const DeviceContext& o) {
    rop2_ = o.rop2_;
    textColor_ = o.textColor_;
    bkColor_ = o.bkColor_;
    bkMode_ = o.bkMode_;
    fillRule_ = o.fillRule_;
    pen_ = o.pen_;
    brush_ = o.brush_;
    position_ = o.position_;
    viewSurface_ = o.viewSurface_;
    applyRop();
}

DeviceContext::DeviceContext(QPainter& painter, bool printing) : painter_(&painter), printing_(printing) {
    if (QPaintDevice* d = painter.device()) clipBox_ = QRect(0, 0, d->width(), d->height());
    begin();
}

DeviceContext::~DeviceContext() {
    if (ownPainter_.isActive()) ownPainter_.end();
}

void DeviceContext::begin() {
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->setBrushOrigin(0, 0);
    applyRop();
}

void DeviceContext::applyRop() {
    // A printer has no raster modes; on white paper NOT-XOR and NOT-MASK of a pen look like a copy of
    // the pen, which is what the printout should show.
    painter_->setCompositionMode(printing_ ? QPainter::CompositionMode_SourceOver : compositionFor(rop2_));
}

int DeviceContext::setROP2(int mode) {
    const int previous = rop2_;
    if (mode >= R2_BLACK && mode <= R2_WHITE) {
        rop2_ = mode;
        applyRop();
    }
    return previous;
}

uint32_t DeviceContext::setTextColor(uint32_t color) {
    return std::exchange(textColor_, color);
}
uint32_t DeviceContext::setBkColor(uint32_t color) {
    return std::exchange(bkColor_, color);
}
int DeviceContext::setBkMode(int mode) {
    return std::exchange(bkMode_, mode);
}
int DeviceContext::setPolyFillMode(int mode) {
    const int previous = fillRule_ == Qt::WindingFill ? 2 : 1;
    fillRule_ = mode == 2 ? Qt::WindingFill : Qt::OddEvenFill;
    return previous;
}
DcPen DeviceContext::selectPen(const DcPen& pen) {
    return std::exchange(pen_, pen);
}
DcBrush DeviceContext::selectBrush(const DcBrush& brush) {
    return std::exchange(brush_, brush);
}

QBrush DeviceContext::qbrush(const DcBrush& b) const {
    switch (b.style) {
    case DcBrush::Null:
        return Qt::NoBrush;
    case DcBrush::Solid:
        return QBrush(toQColor(b.color));
    case DcBrush::Pattern:
        if (allSet(b.rows)) return QBrush(toQColor(textColor_));
        if (noneSet(b.rows)) return QBrush(toQColor(bkColor_));
        return patternTexture(b.rows, textColor_, bkColor_, rasterImage_ && !printing_);
    }
    return Qt::NoBrush;
}

void DeviceContext::moveTo(int x, int y) {
    position_ = {x, y};
}

void DeviceContext::lineTo(int x, int y) {
    const QPoint from = position_;
    position_ = {x, y};
    if (pen_.style == DcPen::Null || from == position_) return;
    QPainter& p = *painter_;
    if (pen_.width <= 1) {
        thinLine(from, position_, QBrush(toQColor(pen_.color)));
        return;
    }
    QPen pen(QBrush(toQColor(pen_.color)), pen_.width, Qt::SolidLine, Qt::RoundCap, kGdiMiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, position_);
}

void DeviceContext::thinLine(QPoint a, QPoint b, const QBrush& brush) {
    // One pixel per step along the longer axis, from a up to but not including b (as LineTo). The
    // minor coordinate at step i is a's plus i * minor / major rounded half up, so rows, columns and
    // diagonals are exact and every pixel is painted once (raster modes apply once per pixel).
    const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    if (major == 0) return;
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1, sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t major0 = xMajor ? a.x() : a.y(), minor0 = xMajor ? a.y() : a.x();
    // Steps whose major coordinate lies in the clip box (with a pixel to spare).
    const QRect clip = clipBox_.adjusted(-1, -1, 1, 1);
    const int64_t lo = xMajor ? clip.left() : clip.top(), hi = xMajor ? clip.right() : clip.bottom();
    int64_t i0, i1;
    if (sMajor > 0) {
        i0 = lo - major0;
        i1 = hi - major0;
    } else {
        i0 = major0 - hi;
        i1 = major0 - lo;
    }
    i0 = std::max<int64_t>(i0, 0);
    i1 = std::min<int64_t>(i1, major - 1);
    if (i0 > i1) return;
    const int64_t minLo = xMajor ? clip.top() : clip.left(), minHi = xMajor ? clip.bottom() : clip.right();
    QPainter& p = *painter_;
    auto minorAt = [&](int64_t i) { return minor0 + sMinor * ((2 * i * minor + major) / (2 * major)); };
    if (printing_) {
        // A printer, a PDF or a metafile takes the line itself, one device pixel wide, rather than
        // the runs of pixels a raster needs.
        auto at = [&](int64_t i) {
            const int64_t mj = major0 + sMajor * i, mn = minorAt(i);
            return xMajor ? QPoint(int(mj), int(mn)) : QPoint(int(mn), int(mj));
        };
        QPen pen(brush, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (i0 == i1)
            p.drawPoint(at(i0));
        else
            p.drawLine(at(i0), at(i1));
        return;
    }
    // Runs outside the clip box's other axis are never filled: only the steps that can reach it.
    narrowToMinor(a, b, minLo, minHi, i0, i1);
    i0 = std::max<int64_t>(i0, 0);
    i1 = std::min<int64_t>(i1, major - 1);
    if (i0 > i1) return;
    // A solid opaque colour on a plain raster image is written straight into its rows, clipped to
    // the image as the painter clips a filled rectangle.
    const bool direct =
        brush.style() == Qt::SolidPattern && brush.color().alpha() == 255 && canWriteDirectly();
    const uint32_t fg = brush.color().rgb();
    const QRect image = direct ? QRect(origin_, rasterImage_->size()) : QRect();
    uchar* const bits = direct ? rasterImage_->bits() : nullptr;
    const qsizetype stride = direct ? rasterImage_->bytesPerLine() : 0;
    auto fill = [&](const QRect& run) {
        if (!direct) {
            p.fillRect(run, brush);
            return;
        }
        const QRect r = run.intersected(image);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + (y - origin_.y()) * stride) - origin_.x();
            std::fill(line + r.left(), line + r.right() + 1, fg);
        }
    };
    int64_t runStart = i0, runMinor = minorAt(i0);
    auto flush = [&](int64_t end) { // steps runStart..end share runMinor
        if (runMinor < minLo || runMinor > minHi) return;
        const int64_t m0 = major0 + sMajor * runStart, m1 = major0 + sMajor * end;
        const int64_t first = std::min(m0, m1), length = (m0 < m1 ? m1 - m0 : m0 - m1) + 1;
        if (xMajor)
            fill(QRect(int(first), int(runMinor), int(length), 1));
        else
            fill(QRect(int(runMinor), int(first), 1, int(length)));
    };
    for (int64_t i = i0 + 1; i <= i1; ++i) {
        const int64_t m = minorAt(i);
        if (m != runMinor) {
            flush(i - 1);
            runStart = i;
            runMinor = m;
        }
    }
    flush(i1);
}

void DeviceContext::polyline(const QPoint* points, int count) {
    if (count < 2) return;
    moveTo(points[0].x(), points[0].y());
    for (int i = 1; i < count; ++i)
        lineTo(points[i].x(), points[i].y());
}

namespace {
// Rows of one strip of a tall texture fill (see paintInStrips): well under the hundred rows at which
// Qt starts to share out the blending.
constexpr int kStripRows = 32;
} // namespace

template <class Paint>
void DeviceContext::paintInStrips(const QRect& reach, const QBrush& brush, Paint paint) {
    // Qt blends a texture brush on its own thread pool once one fill hands it about a hundred rows
    // of spans: from a render band that is a wait for threads that may get no processor soon (and
    // that the pool lets go after half a second idle, so a new frame starts them again). A tall
    // texture fill on a raster image goes in strips of rows instead, each under a clip rectangle:
    // the clip only drops the spans outside the strip, so every pixel is the one the single fill
    // paints.
    QPainter& p = *painter_;
    const QTransform& world = p.worldTransform();
    const bool texture = brush.style() == Qt::TexturePattern;
    if (!texture || !rasterImage_ || printing_ || p.hasClipping() || world.type() > QTransform::TxTranslate ||
        world.dx() != -origin_.x() || world.dy() != -origin_.y()) {
        paint();
        return;
    }
    const QRect rows = reach.intersected(QRect(origin_, rasterImage_->size()));
    if (rows.isEmpty()) return; // nothing of it can land on the image
    if (rows.height() <= kStripRows) {
        paint();
        return;
    }
    const QRect image(origin_, rasterImage_->size());
    for (int top = rows.top(); top <= rows.bottom(); top += kStripRows) {
        p.setClipRect(QRect(image.left(), top, image.width(), std::min(kStripRows, rows.bottom() + 1 - top)));
        paint();
    }
    p.setClipping(false);
}

void DeviceContext::strokePath(const QPainterPath& path) {
    if (pen_.style == DcPen::Null || brush_.style == DcBrush::Null) return;
    QPainter& p = *painter_;
    const int width = pen_.style == DcPen::Geometric ? pen_.width : 1;
    const QBrush brush = qbrush(brush_);
    QPen pen(brush, width, Qt::SolidLine, pen_.style == DcPen::Geometric ? Qt::RoundCap : Qt::FlatCap,
             kGdiMiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (width <= 1) { // Qt draws these lines itself, clipped where they cross a clip: never in strips
        p.drawPath(path);
        return;
    }
    // A wider pen is a filled outline; a miter joint reaches at most ten half widths from the line.
    const int reach = width * 5 + 2;
    paintInStrips(path.controlPointRect().toAlignedRect().adjusted(-reach, -reach, reach, reach), brush,
                  [&] { p.drawPath(path); });
}

bool DeviceContext::canWriteDirectly() const {
    if (!rasterImage_ || printing_ || rop2_ != R2_COPYPEN) return false;
    const QImage::Format f = rasterImage_->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform& t = painter_->worldTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == -origin_.x() && t.dy() == -origin_.y() &&
           !painter_->hasClipping();
}

void DeviceContext::prepareDirect(const DcBrush& b) {
    directBits_ = rasterImage_->bits();
    directStride_ = rasterImage_->bytesPerLine();
    directBg_ = toQColor(bkColor_).rgb();
    if (b.style == DcBrush::Solid) {
        directFg_ = toQColor(b.color).rgb();
        directSolid_ = true;
    } else {
        directFg_ = toQColor(textColor_).rgb();
        std::memcpy(&directRows_, b.rows.data(), 8);
        directSolid_ = allSet(b.rows);
    }
}

void DeviceContext::writeSpan(int xa, int xb, int y) {
    uint32_t* const line =
        reinterpret_cast<uint32_t*>(directBits_ + (y - origin_.y()) * directStride_) - origin_.x();
    if (directSolid_) {
        std::fill(line + xa, line + xb + 1, directFg_);
        return;
    }
    // The pattern's row as eight pixels from xa's phase on, written eight at a time (the compiler
    // keeps them in registers).
    const uint8_t row = static_cast<uint8_t>(directRows_ >> (8 * (y & 7)));
    uint32_t run[8];
    for (int i = 0; i < 8; ++i)
        run[i] = (row & (0x80 >> ((xa + i) & 7))) ? directFg_ : directBg_;
    uint32_t* out = line + xa;
    int n = xb - xa + 1;
    for (; n >= 8; n -= 8, out += 8)
        std::memcpy(out, run, sizeof run);
    for (int i = 0; i < n; ++i)
        out[i] = run[i];
}

namespace {

// The pixel steps of a line from a towards b (b left out), restricted to the steps i0..i1: the
// longer axis advances by one each step and the shorter one by i * minor / major rounded half up,
// kept as a running remainder instead of a division per step.
template <class Visit> void lineSteps(QPoint a, QPoint b, int64_t i0, int64_t i1, Visit visit) {
    const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    if (major == 0) return;
    i0 = std::max<int64_t>(i0, 0);
    i1 = std::min<int64_t>(i1, major - 1);
    if (i0 > i1) return;
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1, sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t twoMajor = 2 * major;
    int64_t num = 2 * i0 * minor + major;
    int64_t n = num / twoMajor;
    num %= twoMajor;
    int64_t m = (xMajor ? a.x() : a.y()) + sMajor * i0;
    const int64_t n0 = xMajor ? a.y() : a.x();
    for (int64_t i = i0; i <= i1; ++i) {
        if (xMajor)
            visit(int(m), int(n0 + sMinor * n));
        else
            visit(int(n0 + sMinor * n), int(m));
        m += sMajor;
        num += 2 * minor;
        while (num >= twoMajor) {
            num -= twoMajor;
            ++n;
        }
    }
}

// The range of steps whose longer-axis coordinate lies within [lo, hi].
void stepsWithin(QPoint a, QPoint b, int64_t lo, int64_t hi, int64_t& i0, int64_t& i1) {
    const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t major0 = xMajor ? a.x() : a.y();
    const bool forward = (xMajor ? dx : dy) >= 0;
    i0 = forward ? lo - major0 : major0 - hi;
    i1 = forward ? hi - major0 : major0 - lo;
}

// Writes the stamps of a figure whose every point lies so far inside the image that no stamp needs a
// clip test: the steps of stampLine, segment by segment, with the block of `W` x `W` pixels and the
// brush's kind fixed at compile time. `line(y)` is row y's pixel of device column 0.
template <int W, bool Solid, class Row>
void stampFigureInside(const QPoint* points, int count, bool closed, Row line, uint32_t fg, uint32_t bg,
                       uint64_t rows) {
    constexpr int lo = -(W / 2), hi = lo + W - 1;
    auto put = [&](int x, int y) {
        for (int dy = lo; dy <= hi; ++dy) {
            uint32_t* px = line(y + dy);
            if constexpr (Solid) {
                for (int dx = lo; dx <= hi; ++dx)
                    px[x + dx] = fg;
            } else {
                const uint8_t row = static_cast<uint8_t>(rows >> (8 * ((y + dy) & 7)));
                for (int dx = lo; dx <= hi; ++dx)
                    px[x + dx] = (row & (0x80 >> ((x + dx) & 7))) ? fg : bg;
            }
        }
    };
    // One segment from a up to b (b left out), as lineSteps walks it from step 0.
    auto segment = [&](QPoint a, QPoint b) {
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        const bool xMajor = adx >= ady;
        const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
        if (major == 0) return;
        if (major == 1) { // the usual step of a small curve: its first pixel only
            put(a.x(), a.y());
            return;
        }
        const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1, sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
        const int twoMajor = 2 * major;
        int num = major, n = xMajor ? a.y() : a.x(), m = xMajor ? a.x() : a.y();
        for (int i = 0; i < major; ++i) {
            if (xMajor)
                put(m, n);
            else
                put(n, m);
            m += sMajor;
            num += 2 * minor;
            if (num >= twoMajor) {
                num -= twoMajor;
                n += sMinor;
            }
        }
    };
    for (int i = 0; i + 1 < count; ++i)
        segment(points[i], points[i + 1]);
    if (closed && count > 2)
        segment(points[count - 1], points[0]);
    else
        put(points[count - 1].x(), points[count - 1].y());
}

} // namespace

void DeviceContext::stampFigure(const QPoint* points, int count, bool closed, int width) {
    const int lo = -(width / 2), hi = lo + width - 1;
    int minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x());
        maxX = std::max(maxX, points[i].x());
        minY = std::min(minY, points[i].y());
        maxY = std::max(maxY, points[i].y());
    }
    if (int64_t(maxX) + hi < clipBox_.left() || int64_t(minX) + lo > clipBox_.right() ||
        int64_t(maxY) + hi < clipBox_.top() || int64_t(minY) + lo > clipBox_.bottom())
        return;
    if (int64_t(minX) + lo < clipBox_.left() || int64_t(maxX) + hi > clipBox_.right() ||
        int64_t(minY) + lo < clipBox_.top() || int64_t(maxY) + hi > clipBox_.bottom()) {
        // Partly outside: segment by segment, with the tests at the clip box. A long curve crossing a
        // band has most of its segments beyond it: they are passed over here, by their ends alone.
        const int64_t l = int64_t(clipBox_.left()) - hi, r = int64_t(clipBox_.right()) - lo,
                      t = int64_t(clipBox_.top()) - hi, b = int64_t(clipBox_.bottom()) - lo;
        auto reaches = [&](const QPoint& p, const QPoint& q) {
            return std::max(p.x(), q.x()) >= l && std::min(p.x(), q.x()) <= r &&
                   std::max(p.y(), q.y()) >= t && std::min(p.y(), q.y()) <= b;
        };
        for (int i = 0; i + 1 < count; ++i)
            if (reaches(points[i], points[i + 1])) stampLine(points[i], points[i + 1], width, false);
        if (closed && count > 2)
            stampLine(points[count - 1], points[0], width, false);
        else
            stampLine(points[count - 1], points[count - 1], width, true);
        return;
    }
    uchar* const bits = directBits_;
    const qsizetype stride = directStride_;
    const int ox = origin_.x(), oy = origin_.y();
    auto line = [=](int y) { return reinterpret_cast<uint32_t*>(bits + (y - oy) * stride) - ox; };
    const uint32_t fg = directFg_, bg = directBg_;
    const uint64_t rows = directRows_;
    switch (width * 2 + (directSolid_ ? 1 : 0)) {
    case 3:
        stampFigureInside<1, true>(points, count, closed, line, fg, bg, rows);
        break;
    case 2:
        stampFigureInside<1, false>(points, count, closed, line, fg, bg, rows);
        break;
    case 5:
        stampFigureInside<2, true>(points, count, closed, line, fg, bg, rows);
        break;
    case 4:
        stampFigureInside<2, false>(points, count, closed, line, fg, bg, rows);
        break;
    case 7:
        stampFigureInside<3, true>(points, count, closed, line, fg, bg, rows);
        break;
    default:
        stampFigureInside<3, false>(points, count, closed, line, fg, bg, rows);
        break;
    }
}

void DeviceContext::stampLine(QPoint a, QPoint b, int width, bool withEnd) {
    // The same steps as thinLine, each pixel widened to a width x width block.
    const int lo = -(width / 2), hi = lo + width - 1;
    // A segment wholly outside the clip box (by more than the stamp) draws nothing.
    if (int64_t(std::max(a.x(), b.x())) + hi < clipBox_.left() ||
        int64_t(std::min(a.x(), b.x())) + lo > clipBox_.right() ||
        int64_t(std::max(a.y(), b.y())) + hi < clipBox_.top() ||
        int64_t(std::min(a.y(), b.y())) + lo > clipBox_.bottom())
        return;
    uchar* const bits = directBits_;
    const qsizetype stride = directStride_;
    const int ox = origin_.x(), oy = origin_.y();
    const uint32_t fg = directFg_, bg = directBg_;
    const uint64_t rows = directRows_;
    const bool solid = directSolid_;
    // The block of pixels x0..x1 by y0..y1, all inside the clip box.
    auto block = [=](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + (y - oy) * stride) - ox;
            if (solid) {
                for (int x = x0; x <= x1; ++x)
                    line[x] = fg;
            } else {
                const uint8_t row = static_cast<uint8_t>(rows >> (8 * (y & 7)));
                for (int x = x0; x <= x1; ++x)
                    line[x] = (row & (0x80 >> (x & 7))) ? fg : bg;
            }
        }
    };
    // Stamps centred within these bounds lie wholly inside the clip box.
    const int64_t il = int64_t(clipBox_.left()) - lo, ir = int64_t(clipBox_.right()) - hi,
                  it = int64_t(clipBox_.top()) - lo, ib = int64_t(clipBox_.bottom()) - hi;
    auto inside = [=](const QPoint& p) { return p.x() >= il && p.x() <= ir && p.y() >= it && p.y() <= ib; };
    // Every stamp of a segment with both ends inside is inside: no tests per step.
    if (inside(a) && inside(b)) {
        auto put = [&](int x, int y) { block(x + lo, x + hi, y + lo, y + hi); };
        if (withEnd) put(b.x(), b.y());
        lineSteps(a, b, 0, INT64_MAX, put);
        return;
    }
    const QRect& c = clipBox_;
    auto stamp = [&](int x, int y) {
        if (x >= il && x <= ir && y >= it && y <= ib) {
            block(x + lo, x + hi, y + lo, y + hi);
            return;
        }
        const int x0 = std::max(x + lo, c.left()), x1 = std::min(x + hi, c.right());
        const int y0 = std::max(y + lo, c.top()), y1 = std::min(y + hi, c.bottom());
        if (x0 <= x1 && y0 <= y1) block(x0, x1, y0, y1);
    };
    if (withEnd) stamp(b.x(), b.y());
    // Steps far outside the clip box are skipped.
    const QRect clip = clipBox_.adjusted(-width, -width, width, width);
    const int64_t dx = int64_t(b.x()) - a.x(), dy = int64_t(b.y()) - a.y();
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t i0, i1;
    stepsWithin(a, b, xMajor ? clip.left() : clip.top(), xMajor ? clip.right() : clip.bottom(), i0, i1);
    narrowToMinor(a, b, xMajor ? clip.top() : clip.left(), xMajor ? clip.bottom() : clip.right(), i0, i1);
    lineSteps(a, b, i0, i1, stamp);
}

namespace {

// The ellipse inscribed in a rectangle (right and bottom left out), as rows of pixel spans: the
// pixels whose centres lie inside it. One formula for filling and for the cover test, so the two can
// never disagree about a pixel.
struct EllipseRows {
    double cx, cy, ax, ay;
    EllipseRows(int left, int top, int right, int bottom)
        : cx((double(left) + right) / 2), cy((double(top) + bottom) / 2), ax((double(right) - left) / 2),
          ay((double(bottom) - top) / 2) {}
    // The span of row y, unclipped; false when the row misses the ellipse.
    bool span(int y, int64_t& xa, int64_t& xb) const {
        const double t = (y + 0.5 - cy) / ay;
        if (t * t >= 1) return false;
        const double half = ax * std::sqrt(1 - t * t);
        xa = static_cast<int64_t>(std::ceil(cx - half - 0.5));
        xb = static_cast<int64_t>(std::floor(cx + half - 0.5));
        return xa <= xb;
    }
};

} // namespace

template <class Visit>
void DeviceContext::ellipseRows(int left, int top, int right, int bottom, Visit visit) const {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (int64_t(right) - left < 1 || int64_t(bottom) - top < 1) return;
    const EllipseRows rows(left, top, right, bottom);
    const int y0 = std::max(top, clipBox_.top()), y1 = std::min(bottom - 1, clipBox_.bottom());
    for (int y = y0; y <= y1; ++y) {
        int64_t xa, xb;
        if (!rows.span(y, xa, xb)) continue;
        xa = std::max<int64_t>(xa, clipBox_.left());
        xb = std::min<int64_t>(xb, clipBox_.right());
        if (xa > xb) continue;
        visit(y, int(xa), int(xb));
    }
}

void DeviceContext::fillEllipse(int left, int top, int right, int bottom, const DcBrush& brush) {
    if (brush.style == DcBrush::Null) return;
    if (!canWriteDirectly()) {
        if (right < left) std::swap(left, right);
        if (bottom < top) std::swap(top, bottom);
        if (int64_t(right) - left < 1 || int64_t(bottom) - top < 1) return;
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(left, top, double(right) - left, double(bottom) - top));
        fillPath(ellipse, brush);
        return;
    }
    prepareDirect(brush);
    ellipseRows(left, top, right, bottom, [this](int y, int xa, int xb) { writeSpan(xa, xb, y); });
}

bool DeviceContext::ellipseFillSpans(int left, int top, int right, int bottom,
                                     std::vector<PixelSpan>& out) const {
    if (!canWriteDirectly()) return false;
    ellipseRows(left, top, right, bottom, [&out](int y, int xa, int xb) { out.push_back({y, xa, xb}); });
    return true;
}

void DeviceContext::fillSpans(const PixelSpan* spans, size_t count, const DcBrush& brush) {
    if (brush.style == DcBrush::Null || !canWriteDirectly()) return;
    prepareDirect(brush);
    for (size_t i = 0; i < count; ++i)
        writeSpan(spans[i].x0, spans[i].x1, spans[i].y);
}

bool DeviceContext::ellipseFillCoversImage(int left, int top, int right, int bottom) const {
    if (!canWriteDirectly()) return false;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // fillEllipse writes within the clip box only: the image must lie inside it.
    const QRect area(origin_, rasterImage_->size());
    if (area.isEmpty() || !clipBox_.contains(area)) return false;
    if (left > area.left() || top > area.top() || int64_t(right) - 1 < area.right() ||
        int64_t(bottom) - 1 < area.bottom())
        return false;
    const EllipseRows rows(left, top, right, bottom);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int64_t xa, xb;
        if (!rows.span(y, xa, xb) || xa > area.left() || xb < area.right()) return false;
    }
    return true;
}

void DeviceContext::strokePolyline(const QPoint* points, int count, bool closed) {
    if (count <= 0 || pen_.style == DcPen::Null || brush_.style == DcBrush::Null) return;
    const int width = pen_.style == DcPen::Geometric ? pen_.width : 1;
    if (width <= 3 && canWriteDirectly()) {
        // Small widths on a raster image: each pixel of the outline widened to a small block, written
        // directly in the brush's colours.
        prepareDirect(brush_);
        stampFigure(points, count, closed, width);
        return;
    }
    // The fast 1-pixel way paints a pixel again where the figure doubles back; that is only harmless
    // when the pixel is copied, so inverting modes take the widened path, which is filled once.
    if (width <= 1 && (rop2_ == R2_COPYPEN || printing_)) {
        const QBrush brush = qbrush(brush_);
        for (int i = 0; i + 1 < count; ++i)
            thinLine(points[i], points[i + 1], brush);
        if (closed && count > 2)
            thinLine(points[count - 1], points[0], brush);
        else if (clipBox_.contains(points[count - 1]))
            painter_->fillRect(QRect(points[count - 1], QSize(1, 1)), brush);
        return;
    }
    // Segments that lie wholly beyond reach of the clip box are left out: a widened segment reaches
    // at most half the width from its line, and a miter joint at most ten times that.
    const int64_t reach = int64_t(width) * 5 + 4;
    const int64_t l = clipBox_.left() - reach, t = clipBox_.top() - reach, r = clipBox_.right() + reach,
                  b = clipBox_.bottom() + reach;
    auto near = [&](const QPoint& a, const QPoint& c) {
        return std::max(a.x(), c.x()) >= l && std::min(a.x(), c.x()) <= r && std::max(a.y(), c.y()) >= t &&
               std::min(a.y(), c.y()) <= b;
    };
    QPainterPath path;
    if (count == 1) {
        path.moveTo(points[0]);
        path.lineTo(points[0]);
    } else {
        bool allNear = true;
        for (int i = 0; i + 1 < count && allNear; ++i)
            allNear = near(points[i], points[i + 1]);
        if (allNear && (!closed || near(points[count - 1], points[0]))) {
            path.moveTo(points[0]);
            for (int i = 1; i < count; ++i)
                path.lineTo(points[i]);
            if (closed) path.closeSubpath();
        } else {
            const int segments = closed ? count : count - 1;
            // A closed figure starts after a far segment, so that no run is cut at the first point.
            int first = 0;
            if (closed)
                for (int i = 0; i < segments; ++i)
                    if (!near(points[i], points[(i + 1) % count])) {
                        first = i + 1;
                        break;
                    }
            bool open = false;
            for (int j = 0; j < segments; ++j) {
                const int i = (first + j) % segments;
                const QPoint& a = points[i];
                const QPoint& c = points[(i + 1) % count];
                if (!near(a, c)) {
                    open = false;
                    continue;
                }
                if (!open) path.moveTo(a);
                path.lineTo(c);
                open = true;
            }
        }
    }
    if (!path.isEmpty()) strokePath(path);
}

void DeviceContext::fillPath(const QPainterPath& path) {
    fillPath(path, brush_);
}

void DeviceContext::fillPath(const QPainterPath& path, const DcBrush& brush) {
    if (brush.style == DcBrush::Null) return;
    QPainterPath filled = path;
    filled.setFillRule(fillRule_);
    const QBrush qb = qbrush(brush);
    paintInStrips(filled.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1), qb,
                  [&] { painter_->fillPath(filled, qb); });
}

void DeviceContext::fillRect(int left, int top, int right, int bottom, const DcBrush& brush) {
    if (right <= left || bottom <= top || brush.style == DcBrush::Null) return;
    // Only the part that can show; this also keeps the sizes within int.
    const QRect reach = clipBox_.adjusted(-8, -8, 8, 8);
    left = std::max(left, reach.left());
    top = std::max(top, reach.top());
    right = std::min(right, reach.right() + 1);
    bottom = std::min(bottom, reach.bottom() + 1);
    if (right <= left || bottom <= top) return;
    painter_->fillRect(QRect(left, top, right - left, bottom - top), qbrush(brush));
}

void DeviceContext::rectangle(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // Beyond the clip box nothing shows; keeping the corners near it keeps the sizes within int.
    const QRect reach = clipBox_.adjusted(-8, -8, 8, 8);
    if (right < reach.left() || left > reach.right() || bottom < reach.top() || top > reach.bottom()) return;
    left = std::max(left, reach.left() - 1);
    top = std::max(top, reach.top() - 1);
    right = std::min(right, reach.right() + 2);
    bottom = std::min(bottom, reach.bottom() + 2);
    fillRect(left + 1, top + 1, right - 1, bottom - 1, brush_);
    if (pen_.style == DcPen::Null || right - left < 1 || bottom - top < 1) return;
    // The outline runs on the rectangle's inside edge: (left, top) to (right - 1, bottom - 1).
    QPainter& p = *painter_;
    const QBrush c(toQColor(pen_.color));
    p.fillRect(QRect(left, top, right - left, 1), c);
    if (bottom - top > 1) p.fillRect(QRect(left, bottom - 1, right - left, 1), c);
    if (bottom - top > 2) {
        p.fillRect(QRect(left, top + 1, 1, bottom - top - 2), c);
        if (right - left > 1) p.fillRect(QRect(right - 1, top + 1, 1, bottom - top - 2), c);
    }
}

namespace {
struct FontKey {
    std::string face;
    int height, weight;
    uint8_t italic, underline, strikeOut;
    bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
    size_t operator()(const FontKey& k) const {
        return std::hash<std::string>()(k.face) ^ (size_t(k.height) * 131) ^ (size_t(k.weight) << 20) ^
               (size_t(k.italic) << 1) ^ (size_t(k.underline) << 2) ^ (size_t(k.strikeOut) << 3);
    }
};

// Cell height per em height of a face, weight and style, measured once for all threads: the probe
// loads the face at a size of its own, which a thread would otherwise pay for again.
class CellPerEm {
  public:
    static CellPerEm& instance() {
        static CellPerEm* ratios = new CellPerEm; // read by render threads until the process ends
        return *ratios;
    }
    bool find(const std::string& key, double& ratio) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = ratios_.find(key);
        if (it == ratios_.end()) return false;
        ratio = it->second;
        return true;
    }
    void add(const std::string& key, double ratio) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ratios_.size() > 4096) ratios_.clear();
        ratios_.emplace(key, ratio);
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, double> ratios_;
};
} // namespace

ResolvedFont resolveFont(const LogFont& lf) {
    thread_local std::unordered_map<FontKey, ResolvedFont, FontKeyHash> cache;
    thread_local std::unordered_map<std::string, double> cellPerEm; // face/weight/italic -> cell / em
    FontKey key{std::string(lf.faceName, strnlen(lf.faceName, sizeof lf.faceName)),
                lf.height,
                lf.weight,
                lf.italic,
                lf.underline,
                lf.strikeOut};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 2048) cache.clear();

    QFont font(QString::fromStdString(cp1252::toUtf8(key.face)));
    font.setStyleStrategy(QFont::NoAntialias);
    if (lf.weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.weight, 1, 1000)));
    font.setItalic(lf.italic != 0);
    font.setUnderline(lf.underline != 0);
    font.setStrikeOut(lf.strikeOut != 0);
    int height = lf.height == 0 ? -13 : lf.height;
    // Sizes beyond this are never readable and only cost glyph memory.
    height = std::clamp(height, -20000, 20000);
    if (height < 0) {
        font.setPixelSize(std::max(1, -height));
    } else {
        // A positive height is the cell: scale the em so that ascent + descent comes to it.
        const std::string ratioKey =
            key.face + '/' + std::to_string(lf.weight) + '/' + std::to_string(lf.italic);
        double ratio;
        if (auto it = cellPerEm.find(ratioKey); it != cellPerEm.end()) {
            ratio = it->second;
        } else {
            if (!CellPerEm::instance().find(ratioKey, ratio)) {
                QFont probe = font;
                probe.setPixelSize(100);
                QFontMetrics fm(probe);
                ratio = std::max(1, fm.ascent() + fm.descent()) / 100.0;
                CellPerEm::instance().add(ratioKey, ratio);
            }
            cellPerEm.emplace(ratioKey, ratio);
        }
        font.setPixelSize(std::max(1, static_cast<int>(height / ratio)));
    }
    ResolvedFont resolved{font, QFontMetrics(font).ascent()};
    cache.emplace(std::move(key), resolved);
    return resolved;
}

namespace {

// What the placement of a text needs from its shaping: the advance and height of its cell, and the
// box of every pixel it can paint (glyph ink, background cell, a few pixels more for rounding,
// underline and strike-out), measured from the cell's top-left corner. Shaping a string costs more
// than the rest of placing it, so the measures are kept per thread for the strings drawn again.
struct TextBox {
    int advance = 0, height = 0;
    QRect reach;
};

// The measures of all threads, so that a string in a font is shaped once in the process. A thread
// looks in its own table first, which takes no lock; the shared one is emptied when it outgrows its
// limit (the threads' tables hold copies).
class TextBoxStore {
  public:
    static TextBoxStore& instance() {
        static TextBoxStore* store = new TextBoxStore; // used by render threads until the process ends
        return *store;
    }
    bool find(const std::string& key, TextBox& box) {
        Shard& shard = shardOf(key);
        std::lock_guard<std::mutex> lock(shard.mutex);
        const auto it = shard.boxes.find(key);
        if (it == shard.boxes.end()) return false;
        box = it->second;
        return true;
    }
    void add(const std::string& key, const TextBox& box) {
        Shard& shard = shardOf(key);
        std::lock_guard<std::mutex> lock(shard.mutex);
        if (shard.boxes.size() > kMaxPerShard) shard.boxes.clear();
        shard.boxes.emplace(key, box);
    }

  private:
    static constexpr size_t kShards = 16, kMaxPerShard = 4096;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, TextBox> boxes;
    };
    Shard& shardOf(const std::string& key) { return shards_[std::hash<std::string>()(key) % kShards]; }
    Shard shards_[kShards];
};

// The key of a text's measures: its face, the font fields that change its shaping, and the string
// (the escapement only turns the result).
void measureKey(const LogFont& lf, std::string_view text, std::string& key) {
    key.assign(lf.faceName, strnlen(lf.faceName, sizeof lf.faceName));
    key.push_back('\0');
    const int32_t fields[] = {lf.height, lf.weight, lf.italic, lf.underline, lf.strikeOut};
    key.append(reinterpret_cast<const char*>(fields), sizeof fields);
    key.append(text);
}

TextBox measureText(const LogFont& lf, std::string_view text) {
    thread_local std::unordered_map<std::string, TextBox> cache;
    thread_local std::string key;
    measureKey(lf, text, key);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 8192) cache.clear();
    if (TextBox shared; TextBoxStore::instance().find(key, shared)) {
        cache.emplace(key, shared);
        return shared;
    }
    // Only a text not measured before needs its font and its string in Qt's form.
    const ResolvedFont rf = resolveFont(lf);
    const QString s = QString::fromStdString(cp1252::toUtf8(text));
    const QFontMetrics fm(rf.font);
    TextBox box;
    box.advance = fm.horizontalAdvance(s);
    box.height = fm.height();
    const int extra = 3 + fm.lineWidth();
    box.reach = fm.boundingRect(s)
                    .translated(0, rf.ascent)
                    .united(QRect(0, 0, box.advance, box.height))
                    .adjusted(-extra, -extra, extra, extra);
    cache.emplace(key, box);
    TextBoxStore::instance().add(key, box);
    return box;
}

// The box of a text's reach turned and placed at (x, y).
QRect placedReach(int x, int y, const LogFont& lf, const TextBox& box) {
    QTransform place;
    place.translate(x, y);
    if (lf.escapement != 0) place.rotate(-lf.escapement / 10.0);
    return place.mapRect(QRectF(box.reach)).toAlignedRect();
}

// The pixels a text paints, kept so that drawing the same text again is a copy of spans instead of
// Qt's shaping and glyph placing. A non-antialiased text turned about a whole pixel paints the same
// pixels wherever that pixel lies (every glyph keeps its place relative to the anchor), so one mask
// serves every place, every band and every thread; the pixels are those that drawText writes, in the
// text colour.
struct TextMask {
    // Spans of fully painted pixels, from the anchor: row y, columns x0..x1, row by row. `kept` is
    // false for texts drawn through the painter each time (very large ones).
    struct Span {
        int16_t y, x0, x1;
    };
    // Pixels painted in part, with their coverage (1-254). Qt fills the outlines of large glyphs at
    // turns other than quarter turns with smoothed edges, whatever the font asks; such a pixel is
    // the text colour laid over what is there by its coverage, as Qt blends a solid fill.
    struct Partial {
        int16_t y, x;
        uint8_t coverage;
    };
    bool kept = false;
    QRect area; // the bounding box of the spans and partial pixels, from the anchor
    std::vector<Span> spans;
    std::vector<Partial> partials;
};

// Qt's product of the four channels of a premultiplied pixel by a / 255, rounded as its solid fills
// round it.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// Texts whose reach is larger than this many pixels, or wider or taller than kMaxMaskSide, are drawn
// through the painter each time. Up to this size a mask is made once and copied from then on: at a
// deep zoom a text a few hundred pixels tall crosses several bands, and the painter would outline
// and fill all its glyphs again in each of them, on every frame.
constexpr int kMaxMaskPixels = 4096 * 1024;
constexpr int kMaxMaskSide = 4096;
// A mask is painted in strips of at most this many pixels, so its scratch image stays small (4 MiB,
// two huge pages).
constexpr int kMaxStripPixels = 1024 * 1024;
// Spans and partial pixels kept for all threads together before the masks are dropped and made
// again (6 bytes each).
constexpr size_t kMaxMaskSpans = size_t{1} << 22;

// The first column at or after x whose pixel is not fully transparent (premultiplied zero).
int nextInk(const QRgb* line, int x, int width) {
    for (; x + 4 <= width; x += 4) {
        uint64_t a, b;
        std::memcpy(&a, line + x, 8);
        std::memcpy(&b, line + x + 2, 8);
        if (a | b) break;
    }
    while (x < width && line[x] == 0)
        ++x;
    return x;
}

// Memory for painting masks on. Small masks use a buffer of their thread. Large ones take a block of
// a whole strip from a pool shared by the threads, aligned to and advised for huge pages: the first
// touch of fresh memory, page by page, costs more than the text it is for, so blocks go back to the
// pool after use, and the pool is filled with two blocks already touched, on a thread that runs only
// when a processor is idle, as soon as the first large mask is painted (a drawing of small texts
// never needs the 8 MiB).
class MaskScratch {
  public:
    MaskScratch() = default;
    MaskScratch(const MaskScratch&) = delete;
    MaskScratch& operator=(const MaskScratch&) = delete;
    ~MaskScratch() {
        if (pooled_) pool().give(std::move(block_));
    }

    // An image of the given size on the scratch's memory (null if that memory cannot be had).
    QImage image(int width, int rows) {
        const size_t need = size_t(width) * size_t(rows) * 4;
        if (need > kSmall) warmUp();
        Block& block = need <= kSmall ? small() : (pooled_ = true, block_ = pool().take(), block_);
        if (need > block.capacity) block = Block::fresh(need);
        if (!block.bytes) return {};
        return QImage(block.bytes.get(), width, rows, width * 4, QImage::Format_ARGB32_Premultiplied);
    }

    // Fills the pool (once), on a thread of its own at idle priority.
    static void warmUp() {
        static std::once_flag once;
        std::call_once(once, [] {
            std::thread([] {
                sched_param idle{};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
                for (int i = 0; i < 2; ++i) {
                    Block block = Block::fresh(kLarge);
                    if (!block.bytes) return;
                    std::memset(block.bytes.get(), 0, block.capacity);
                    pool().give(std::move(block));
                }
            }).detach();
        });
    }

  private:
    static constexpr size_t kSmall = size_t{1} << 20;
    static constexpr size_t kLarge = size_t(kMaxStripPixels) * 4;
    struct Free {
        void operator()(uchar* p) const { std::free(p); }
    };
    struct Block {
        std::unique_ptr<uchar, Free> bytes;
        size_t capacity = 0;
        static Block fresh(size_t need) {
            Block b;
            const size_t bytes = need <= kSmall ? need : std::max(kLarge, need);
            b.bytes.reset(static_cast<uchar*>(need <= kSmall ? std::malloc(bytes)
                                                             : std::aligned_alloc(kHugePage, bytes)));
            b.capacity = b.bytes ? bytes : 0;
            if (b.bytes && need > kSmall) adviseHugePages(b.bytes.get(), b.capacity);
            return b;
        }
    };
    class Pool {
      public:
        Block take() {
            std::lock_guard<std::mutex> lock(mutex_);
            if (blocks_.empty()) return {};
            Block b = std::move(blocks_.back());
            blocks_.pop_back();
            return b;
        }
        void give(Block b) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (b.bytes && blocks_.size() < 4) blocks_.push_back(std::move(b));
        }

      private:
        std::mutex mutex_;
        std::vector<Block> blocks_;
    };
    static Pool& pool() {
        static Pool* p = new Pool; // its blocks serve until the process ends
        return *p;
    }
    static Block& small() {
        thread_local Block b;
        return b;
    }
    Block block_;
    bool pooled_ = false;
};

// The pixel size above which Qt draws glyphs by filling their outlines instead of from its glyph
// cache.
int largestCachedGlyph() {
    static const int size = [] {
        const int set = qEnvironmentVariableIntValue("QT_MAX_CACHED_GLYPH_SIZE");
        return set > 0 ? set : 64;
    }();
    return size;
}

TextMask makeTextMask(std::string_view text, const LogFont& lf) {
    TextMask mask;
    const TextBox box = measureText(lf, text);
    const QRect reach = placedReach(0, 0, lf, box);
    if (reach.width() > kMaxMaskSide || reach.height() > kMaxMaskSide ||
        int64_t(reach.width()) * reach.height() > kMaxMaskPixels)
        return mask;
    const ResolvedFont rf = resolveFont(lf);
    const QString s = QString::fromStdString(cp1252::toUtf8(text));
    // A margin past the reach: a pixel on the area's edge would mean the reach was short.
    const QRect area = reach.adjusted(-4, -4, 4, 4);
    const int stripRows = std::min(area.height(), std::max(1, kMaxStripPixels / area.width()));
    MaskScratch memory;
    QImage scratch = memory.image(area.width(), stripRows);
    if (scratch.isNull()) return mask;
    // Pixels painted in part are kept only where Qt fills the glyphs' outlines (larger than its glyph
    // cache takes); smaller glyphs are blended from their own images, which is not copied here.
    const bool outlined = rf.font.pixelSize() > largestCachedGlyph();
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (int top = 0; top < area.height(); top += stripRows) {
        const int rows = std::min(stripRows, area.height() - top);
        // Only the strip's rows are painted and read; the rest may hold an earlier strip.
        std::memset(scratch.bits(), 0, size_t(area.width()) * 4 * size_t(rows));
        {
            QPainter p(&scratch);
            p.setClipRect(QRect(0, 0, area.width(), rows));
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.translate(-area.left(), -area.top() - top);
            if (lf.escapement != 0) p.rotate(-lf.escapement / 10.0);
            p.setFont(rf.font);
            p.setPen(Qt::black);
            p.drawText(QPoint(0, rf.ascent), s);
        }
        for (int y = 0; y < rows; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
            const int ay = area.top() + top + y;
            for (int x = nextInk(line, 0, area.width()); x < area.width();
                 x = nextInk(line, x, area.width())) {
                if (x == 0 || top + y == 0 || top + y == area.height() - 1) return {};
                const int x0 = x;
                if (qAlpha(line[x]) == 255) {
                    while (x < area.width() && qAlpha(line[x]) == 255)
                        ++x;
                    if (x == area.width()) return {};
                    mask.spans.push_back(
                        {int16_t(ay), int16_t(area.left() + x0), int16_t(area.left() + x - 1)});
                } else {
                    // Black over transparent leaves the coverage in the alpha and nothing else.
                    if (!outlined || line[x] != qRgba(0, 0, 0, qAlpha(line[x])) || ++x == area.width())
                        return {};
                    mask.partials.push_back(
                        {int16_t(ay), int16_t(area.left() + x0), uint8_t(qAlpha(line[x0]))});
                }
                const int ax0 = area.left() + x0, ax1 = area.left() + x - 1;
                l = std::min(l, ax0), r = std::max(r, ax1), t = std::min(t, ay), b = std::max(b, ay);
            }
        }
    }
    mask.kept = true;
    if (!mask.spans.empty()) mask.area = QRect(QPoint(l, t), QPoint(r, b));
    return mask;
}

// The masks of all threads, keyed by font and text: each is made once, by the first thread that
// needs it (with that thread's own fonts, as Qt's fonts belong to their thread); a thread that needs
// it meanwhile waits for it, which costs less than drawing the text through the painter with fonts
// of a new size. Shards keep the threads of a frame from queueing on one lock. Each thread keeps the
// masks it has used in a table of its own, so a text drawn again takes no lock; when the store
// outgrows its limit it is emptied, and the threads drop their tables on their next text.
class TextMaskStore {
  public:
    struct Entry {
        enum State { unmade, making, made };
        std::atomic<int> state{unmade};
        TextMask mask; // read only once state is `made`
    };

    static TextMaskStore& instance() {
        static TextMaskStore* store = new TextMaskStore; // used by render threads until the process ends
        return *store;
    }

    std::shared_ptr<const Entry> find(const std::string& key, std::string_view text, const LogFont& lf) {
        thread_local std::unordered_map<std::string, std::shared_ptr<const Entry>> used;
        thread_local uint64_t usedGeneration = 0;
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        if (usedGeneration != generation) {
            used.clear();
            usedGeneration = generation;
        }
        if (auto it = used.find(key); it != used.end()) return it->second;
        Shard& shard = shards_[std::hash<std::string>()(key) % kShards];
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            std::shared_ptr<Entry>& slot = shard.entries[key];
            if (!slot) slot = std::make_shared<Entry>();
            entry = slot;
        }
        int state = entry->state.load(std::memory_order_acquire);
        if (state == Entry::unmade && entry->state.compare_exchange_strong(state, Entry::making)) {
            try {
                entry->mask = makeTextMask(text, lf);
            } catch (...) {
                entry->mask = {}; // not kept: the text goes through the painter
            }
            entry->state.store(Entry::made, std::memory_order_release);
            entry->state.notify_all();
            if (spans_.fetch_add(entry->mask.spans.size() + entry->mask.partials.size() + 4) > kMaxMaskSpans)
                clear();
        } else {
            for (int s = entry->state.load(std::memory_order_acquire); s != Entry::made;
                 s = entry->state.load(std::memory_order_acquire))
                entry->state.wait(s, std::memory_order_acquire);
        }
        used.emplace(key, entry);
        return entry;
    }

  private:
    static constexpr size_t kShards = 16;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<Entry>> entries;
    };

    void clear() {
        for (Shard& shard : shards_) {
            std::lock_guard<std::mutex> lock(shard.mutex);
            shard.entries.clear();
        }
        spans_.store(0);
        generation_.fetch_add(1, std::memory_order_release);
    }

    Shard shards_[kShards];
    std::atomic<size_t> spans_{0};
    std::atomic<uint64_t> generation_{1};
};

// The key of a text's mask: its face, the font fields that change its pixels, and the string.
void maskKey(const LogFont& lf, std::string_view text, std::string& key) {
    key.assign(lf.faceName, strnlen(lf.faceName, sizeof lf.faceName));
    const int32_t fields[] = {lf.height, lf.weight, lf.italic, lf.underline, lf.strikeOut, lf.escapement};
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(fields), sizeof fields);
    key.append(text);
}

// The mask of a text in a font, made on first use; null when the text is not kept. The entry holds
// the mask alive while it is drawn, even if the store is emptied meanwhile.
std::shared_ptr<const TextMaskStore::Entry> textMask(std::string_view text, const LogFont& lf) {
    thread_local std::string key;
    maskKey(lf, text, key);
    std::shared_ptr<const TextMaskStore::Entry> entry = TextMaskStore::instance().find(key, text, lf);
    return entry->mask.kept ? entry : nullptr;
}

} // namespace

void prepareTexts(const std::vector<TextRun>& runs, bool masks, int threads, const TaskRunner& run) {
    // Each distinct font and string once, grouped by face and style: a thread opens a face once for
    // all its sizes and angles, and opening one costs about as much as shaping a few dozen strings.
    std::unordered_map<std::string, std::vector<const TextRun*>> byFace;
    std::unordered_map<std::string, bool> seen;
    std::string key;
    for (const TextRun& r : runs) {
        if (r.text.empty()) continue;
        maskKey(r.font, r.text, key);
        if (!seen.emplace(key, true).second) continue;
        LogFont face = r.font;
        face.height = 0;
        measureKey(face, {}, key);
        byFace[key].push_back(&r);
    }
    if (byFace.empty()) return;
    // A face with many strings is shared out in pieces, each at least kPiece strings of one size
    // after another; the pieces go to the tasks largest first, each to the task with the least work.
    constexpr size_t kPiece = 48, kOpening = 32; // opening a face, in strings shaped
    using Piece = std::pair<const TextRun* const*, size_t>;
    std::vector<Piece> pieces;
    for (auto& [face, texts] : byFace) {
        std::stable_sort(texts.begin(), texts.end(),
                         [](const TextRun* a, const TextRun* b) { return a->font.height < b->font.height; });
        const size_t count = std::clamp<size_t>(texts.size() / kPiece, 1, size_t(std::max(threads, 1)));
        for (size_t i = 0; i < count; ++i) {
            const size_t first = texts.size() * i / count, last = texts.size() * (i + 1) / count;
            pieces.emplace_back(texts.data() + first, last - first);
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.second != b.second ? a.second > b.second : (*a.first)->text < (*b.first)->text;
    });
    const int tasks = std::clamp(threads, 1, static_cast<int>(pieces.size()));
    std::vector<std::vector<Piece>> work(static_cast<size_t>(tasks));
    std::vector<size_t> load(static_cast<size_t>(tasks), 0);
    for (const Piece& piece : pieces) {
        const size_t least = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        work[least].push_back(piece);
        load[least] += piece.second + kOpening;
    }
    run(tasks, [&](int t) {
        for (const auto& [texts, count] : work[static_cast<size_t>(t)])
            for (size_t i = 0; i < count; ++i) {
                measureText(texts[i]->font, texts[i]->text);
                if (masks) textMask(texts[i]->text, texts[i]->font);
            }
    });
}

QRect textReach(int x, int y, std::string_view text, const LogFont& lf) {
    if (text.empty()) return {};
    return placedReach(x, y, lf, measureText(lf, text));
}

bool& textMasksUse() {
    static bool use = true;
    return use;
}

void DeviceContext::textOut(int x, int y, std::string_view text, const LogFont& lf) {
    if (text.empty()) return;
    if (bkMode_ != BK_OPAQUE && textMasksUse() && canWriteDirectly())
        if (const std::shared_ptr<const TextMaskStore::Entry> entry = textMask(text, lf)) {
            const TextMask* mask = &entry->mask;
            const QRect image(origin_, rasterImage_->size());
            if (!image.intersects(mask->area.translated(x, y))) return;
            // Qt blends a straight (not premultiplied) image otherwise: such an image is painted
            // through the painter where a text has smoothed edges.
            if (mask->partials.empty() || rasterImage_->format() != QImage::Format_ARGB32) {
                const uint32_t color = toQColor(textColor_).rgb();
                uchar* const bits = rasterImage_->bits();
                const qsizetype stride = rasterImage_->bytesPerLine();
                auto pixelRow = [&](int row) {
                    return reinterpret_cast<uint32_t*>(bits + (row - origin_.y()) * stride) - origin_.x();
                };
                // The rows are in order: start at the first one in the image.
                auto span = std::lower_bound(mask->spans.begin(), mask->spans.end(), image.top() - y,
                                             [](const TextMask::Span& s, int row) { return s.y < row; });
                for (; span != mask->spans.end() && y + span->y <= image.bottom(); ++span) {
                    const int xa = std::max(x + span->x0, image.left()),
                              xb = std::min(x + span->x1, image.right());
                    if (xa <= xb)
                        std::fill(pixelRow(y + span->y) + xa, pixelRow(y + span->y) + xb + 1, color);
                }
                for (const TextMask::Partial& part : mask->partials) {
                    const QPoint at(x + part.x, y + part.y);
                    if (!image.contains(at)) continue;
                    uint32_t& pixel = pixelRow(at.y())[at.x()];
                    pixel = byteMul(color, part.coverage) + byteMul(pixel, 255u - part.coverage);
                }
                return;
            }
        }
    const TextBox box = measureText(lf, text);
    const ResolvedFont rf = resolveFont(lf);
    const QString s = QString::fromStdString(cp1252::toUtf8(text));
    const QTransform& world = painter_->worldTransform();
    if (rasterImage_ && world.type() <= QTransform::TxTranslate && world.dx() == -origin_.x() &&
        world.dy() == -origin_.y()) {
        // Large glyphs are costly to draw even where the image clips them: a text whose pixels all
        // fall outside the image is left out.
        if (!placedReach(x, y, lf, box).intersects(QRect(origin_, rasterImage_->size()))) return;
    }
    QPainter& p = *painter_;
    p.save();
    p.translate(x, y);
    if (lf.escapement != 0) p.rotate(-lf.escapement / 10.0);
    p.setFont(rf.font);
    if (bkMode_ == BK_OPAQUE) p.fillRect(QRect(0, 0, box.advance, box.height), toQColor(bkColor_));
    p.setPen(toQColor(textColor_));
    p.drawText(QPoint(0, rf.ascent), s);
    p.restore();
}

void DeviceContext::drawImage(const QRect& target, const QImage& image) {
    if (image.isNull() || target.isEmpty()) return;
    painter_->drawImage(target, image);
}

} // namespace platform
