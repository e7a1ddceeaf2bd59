// The device context the renderer and the interactive feedback draw through: a GDI-shaped layer on
// QPainter. Geometry is given in device pixels (the painter keeps an identity transform, so 8 x 8
// patterns stay aligned to the device origin as GDI aligns them, not to the element).
//
// GDI rules kept here: a 1-pixel pen leaves out the end pixel of LineTo; geometric pens have round
// caps, miter joins and a miter limit of 10; a pattern brush paints its set bits in the text colour
// and the others in the background colour (white unless changed); raster modes R2_* act on raster
// surfaces. A printer or PDF has no raster modes: there they fall back to what they look like on white
// paper (NOT-XOR of black over white is black, so it prints as a copy).
#pragma once
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LogFont.h"
#include "PatternTable.h"

class QPaintDevice;

namespace platform {

// Raster modes, numbered as GDI numbers them.
enum : int {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16,
};
// Background modes.
enum : int { BK_TRANSPARENT = 1, BK_OPAQUE = 2 };

// COLORREF: red in the low byte, then green, then blue.
constexpr uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
QColor toQColor(uint32_t colorRef);

struct DcPen {
    enum Style { Null, Cosmetic, Geometric } style = Cosmetic;
    int width = 1;
    uint32_t color = 0; // what LineTo draws; a widened path is filled with the brush instead
    bool operator==(const DcPen&) const = default;
};

struct DcBrush {
    enum Style { Null, Solid, Pattern } style = Solid;
    uint32_t color = 0xFFFFFF; // Solid
    PatternRows rows{};        // Pattern: set bits in the text colour, the rest in the background colour
    bool operator==(const DcBrush&) const = default;
};

DcPen cosmeticPen(uint32_t color, int width = 1);
// PS_GEOMETRIC | PS_JOIN_MITER with round end caps and a solid LOGBRUSH of `color`.
DcPen geometricPen(int width, uint32_t color = 0);
DcBrush solidBrush(uint32_t color);
// The pattern of bitmap `bitmapId`; an id that names no pattern gives the solid pattern, so a bad
// field from a file still draws something sensible.
DcBrush patternBrush(int bitmapId);
DcBrush patternBrush(const PatternRows& rows);
DcBrush nullBrush();
// True when `bitmapId` names a pattern.
bool isPatternId(int bitmapId);

class DeviceContext {
  public:
    // Paints on `device` for the lifetime of the object. `printing`: the device is a printer, a PDF
    // or a recording, where raster modes do not exist.
    explicit DeviceContext(QPaintDevice* device, bool printing = false);
    // Paints on `image`, which holds the part of a larger device that starts at `origin`: coordinates
    // stay those of the larger device, and patterns stay aligned to its origin.
    DeviceContext(QImage* image, QPoint origin);
    // Paints through a painter that is already active on its device (not owned).
    DeviceContext(QPainter& painter, bool printing);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QPainter& painter() { return *painter_; }
    bool isPrinting() const { return printing_; }
    // The drawing view's own surface (screen-only items such as reference-code labels go there).
    bool isViewSurface() const { return viewSurface_; }
    void setViewSurface(bool v) { viewSurface_ = v; }
    // The device area in pixels that drawing can reach (used to skip what lies outside).
    QRect clipBox() const { return clipBox_; }
    void setClipBox(const QRect& r) { clipBox_ = r; }

    // The image painted on when this context paints a raster image in device coordinates (no printer,
    // no outside painter), else null. Its pixel (0, 0) is the device pixel rasterOrigin().
    QImage* rasterImage() const { return rasterImage_; }
    QPoint rasterOrigin() const { return origin_; }
    // Takes over the raster mode, colours, modes, pen and brush of `other`.
    void copyStateFrom(const DeviceContext& other);
    // Told how much of a long drawing on this context is done (0..100), on the thread that draws;
    // nothing is told while it is unset.
    void setProgress(std::function<void(int percent)> report) { progress_ = std::move(report); }
    const std::function<void(int percent)>& progress() const { return progress_; }

    int setROP2(int mode);
    int getROP2() const { return rop2_; }
    uint32_t setTextColor(uint32_t color);
    uint32_t textColor() const { return textColor_; }
    uint32_t setBkColor(uint32_t color);
    int setBkMode(int mode);
    int bkMode() const { return bkMode_; }
    int setPolyFillMode(int mode);             // 1 alternate, 2 winding
    DcPen selectPen(const DcPen& pen);         // returns the previous pen
    DcBrush selectBrush(const DcBrush& brush); // returns the previous brush
    const DcPen& pen() const { return pen_; }
    const DcBrush& brush() const { return brush_; }

    // Current position and lines with the current pen.
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void polyline(const QPoint* points, int count);

    // WidenPath + FillPath: the outline widened by the current pen (geometric: its width, round caps,
    // miter joins, limit 10; otherwise 1 pixel) and filled once with the current brush.
    void strokePath(const QPainterPath& path);
    // The same for a figure of points (open, or closed back to its first point). A 1-pixel pen
    // paints each pixel of the outline once, end points included.
    void strokePolyline(const QPoint* points, int count, bool closed);
    // The elliptic region of the rectangle (right and bottom left out) filled with `brush`.
    void fillEllipse(int left, int top, int right, int bottom, const DcBrush& brush);
    // True when fillEllipse of this rectangle with any brush would write every pixel of the raster
    // image, each in a colour that does not depend on what was there: whatever was painted on the
    // image before is then wholly overwritten.
    bool ellipseFillCoversImage(int left, int top, int right, int bottom) const;
    // A row of pixels from x0 to x1, both included.
    struct PixelSpan {
        int y, x0, x1;
    };
    // The rows fillEllipse of this rectangle writes within the clip box, top to bottom, appended to
    // `out`, when it writes them directly: each pixel in a colour of the brush alone, whatever was
    // there. False, with nothing appended, when the fill would go through the painter.
    bool ellipseFillSpans(int left, int top, int right, int bottom, std::vector<PixelSpan>& out) const;
    // Writes the spans (within the clip box) with `brush`, each pixel as fillEllipse writes it; only
    // where fillEllipse writes directly (nothing is written otherwise).
    void fillSpans(const PixelSpan* spans, size_t count, const DcBrush& brush);
    // FillPath / PaintRgn: the interior filled with the current brush.
    void fillPath(const QPainterPath& path);
    void fillPath(const QPainterPath& path, const DcBrush& brush);
    // FillRect: (left, top) included, (right, bottom) left out.
    void fillRect(int left, int top, int right, int bottom, const DcBrush& brush);
    // Rectangle: outline with the pen, interior with the brush; right and bottom left out.
    void rectangle(int left, int top, int right, int bottom);

    // TextOut of code page 1252 text with the font: a positive height is the character cell height, a
    // negative one the em height, in pixels; the escapement (tenths of a degree, counter-clockwise)
    // rotates the text about (x, y), which is the top-left corner of the first character cell.
    void textOut(int x, int y, std::string_view text, const LogFont& font);

    // StretchBlt with COLORONCOLOR: no smoothing.
    void drawImage(const QRect& target, const QImage& image);

  private:
    QBrush qbrush(const DcBrush& b) const;
    // Calls paint() to put `brush` on the rows `reach` (in this context's coordinates) can touch.
    template <class Paint> void paintInStrips(const QRect& reach, const QBrush& brush, Paint paint);
    // Direct pixel writing, for what GDI would copy onto a plain raster image.
    bool canWriteDirectly() const;
    // Calls visit(y, x0, x1) for each row of fillEllipse's fill within the clip box.
    template <class Visit> void ellipseRows(int left, int top, int right, int bottom, Visit visit) const;
    void stampLine(QPoint a, QPoint b, int width, bool withEnd);
    // The polyline of stampLine steps, closed back to its first point or ended with its last pixel.
    void stampFigure(const QPoint* points, int count, bool closed, int width);
    void writeSpan(int xa, int xb, int y);
    uint32_t directFg_ = 0, directBg_ = 0;
    uint64_t directRows_ = 0;
    bool directSolid_ = true;
    uchar* directBits_ = nullptr;
    qsizetype directStride_ = 0;
    void prepareDirect(const DcBrush& b);
    void thinLine(QPoint a, QPoint b, const QBrush& brush);
    void applyRop();
    void begin();

    QPainter ownPainter_;
    QImage* rasterImage_ = nullptr;
    QPoint origin_{0, 0};
    QPainter* painter_ = nullptr;
    bool printing_ = false;
    bool viewSurface_ = false;
    QRect clipBox_;
    int rop2_ = R2_COPYPEN;
    uint32_t textColor_ = 0;
    uint32_t bkColor_ = 0xFFFFFF;
    int bkMode_ = BK_OPAQUE;
    Qt::FillRule fillRule_ = Qt::OddEvenFill;
    DcPen pen_{};
    DcBrush brush_{};
    QPoint position_{0, 0};
    std::function<void(int)> progress_;
};

// The box of every pixel DeviceContext::textOut(x, y, text, font) can paint, in the device's pixels
// (empty for an empty text): glyph ink, background cell, underline, turned with the escapement.
QRect textReach(int x, int y, std::string_view text, const LogFont& font);

// A text a frame is about to draw: its string (code page 1252) and its font.
struct TextRun {
    std::string text;
    LogFont font;
};
// Runs task(0) .. task(count - 1), each once, on one thread or several, and returns when all are done.
using TaskRunner = std::function<void(int count, const std::function<void(int)>& task)>;
// Shapes every distinct font and string of `runs` that is not shaped yet, and with `masks` makes its
// mask (see textMasksUse), so that textReach and textOut find them ready on every thread. The texts
// of one face go to one task unless they are many, so a face is opened by few threads; the work is
// spread over up to `threads` tasks, given to `run`.
void prepareTexts(const std::vector<TextRun>& runs, bool masks, int threads, const TaskRunner& run);

// Whether texts drawn on a raster image in the text colour over what is there are copied from
// masks of their pixels, made once and shared by all threads (on by default; the pixels are the same
// either way).
bool& textMasksUse();

// The QFont of a LOGFONT at the pixel sizes of this device, with its ascent (cached).
struct ResolvedFont {
    QFont font;
    int ascent = 0;
};
ResolvedFont resolveFont(const LogFont& font);

} // namespace platform
