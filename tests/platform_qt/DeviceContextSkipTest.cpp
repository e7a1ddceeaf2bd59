// The shortcuts a device context takes must not change a pixel: the cover test of ellipse fills
// agrees with what fillEllipse really writes, and texts left out of a tile leave nothing missing.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <cstring>
#include <iterator>
#include <random>

#include "PatternTable.h"
#include "qt/DeviceContext.h"

using namespace platform;

namespace {

constexpr QRgb kSentinel = 0xFF123456; // a colour the fills below never write

struct CoverCase {
    const char* name;
    int left, top, right, bottom;
    bool covers;
};

// Image 64 x 48; the inscribed ellipse covers a rectangle when its corners' pixel centres are inside.
const CoverCase kCoverCases[] = {
    {"far larger", -200, -200, 264, 248, true},        {"just large enough", -13, -10, 77, 58, true},
    {"corner pixel outside", -8, -6, 72, 54, false},   {"inside the image", 5, 5, 60, 40, false},
    {"reversed corners", 264, 248, -200, -200, true},  {"wide but flat", -1000, 0, 1064, 48, true},
    {"first row left out", -1000, 1, 1064, 48, false}, {"empty", 0, 0, 0, 0, false},
};

class EllipseCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(EllipseCover, AgreesWithTheFill) {
    const CoverCase& c = GetParam();
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(kSentinel);
    bool covers;
    {
        DeviceContext dc(&img);
        dc.setTextColor(rgb(0, 0, 255));
        covers = dc.ellipseFillCoversImage(c.left, c.top, c.right, c.bottom);
        dc.fillEllipse(c.left, c.top, c.right, c.bottom, patternBrush(kCheckerPatternId));
    }
    EXPECT_EQ(covers, c.covers);
    bool untouched = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            untouched |= img.pixel(x, y) == kSentinel;
    EXPECT_EQ(covers, !untouched) << "the cover test must say exactly whether every pixel was written";
}

INSTANTIATE_TEST_SUITE_P(Rectangles, EllipseCover, ::testing::ValuesIn(kCoverCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(EllipseCoverTest, RandomRectanglesAgreeWithTheFillOnBandsToo) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> lo(-120, 40), hi(30, 200);
    int covering = 0;
    for (int i = 0; i < 400; ++i) {
        const int l = lo(rng), t = lo(rng), r = hi(rng), b = hi(rng);
        // A band of a larger device: its own image, coordinates those of the device.
        QImage band(80, 24, QImage::Format_RGB32);
        band.fill(kSentinel);
        bool covers;
        {
            DeviceContext dc(&band, QPoint(10, 40));
            covers = dc.ellipseFillCoversImage(l, t + 30, r, b + 30);
            dc.fillEllipse(l, t + 30, r, b + 30, solidBrush(rgb(0, 200, 0)));
        }
        bool untouched = false;
        for (int y = 0; y < band.height(); ++y)
            for (int x = 0; x < band.width(); ++x)
                untouched |= band.pixel(x, y) == kSentinel;
        ASSERT_EQ(covers, !untouched)
            << "rectangle " << i << ": " << l << ", " << t << ", " << r << ", " << b;
        covering += covers;
    }
    EXPECT_GT(covering, 20) << "the table must hold covering rectangles";
}

// Where the fill would not be a plain copy of its own colours, nothing counts as covered.
TEST(EllipseCoverTest, NoCoverWithoutDirectCopies) {
    QImage img(32, 32, QImage::Format_RGB32);
    {
        DeviceContext dc(&img);
        dc.setROP2(R2_NOTXORPEN);
        EXPECT_FALSE(dc.ellipseFillCoversImage(-100, -100, 200, 200)) << "inverting mode";
    }
    {
        DeviceContext dc(&img, true);
        EXPECT_FALSE(dc.ellipseFillCoversImage(-100, -100, 200, 200)) << "printing";
    }
    {
        DeviceContext dc(&img);
        dc.setClipBox(QRect(4, 4, 20, 20));
        EXPECT_FALSE(dc.ellipseFillCoversImage(-100, -100, 200, 200)) << "clip box smaller than the image";
    }
    {
        QPainter painter(&img);
        DeviceContext dc(painter, false);
        EXPECT_FALSE(dc.ellipseFillCoversImage(-100, -100, 200, 200)) << "an outside painter";
    }
}

// Texts are left out of a tile they cannot reach; tiles painted one by one must add up to the image
// painted whole, for large turned texts whose ink reaches just over tile edges.
TEST(TextTileTest, TilesAddUpToTheWholeImage) {
    struct Text {
        int x, y, height, escapement, weight;
        bool italic, underline;
        const char* s;
    };
    const Text texts[] = {
        {10, 10, -40, 0, 400, false, false, "Parcel 1234"},
        {150, 120, -60, 450, 700, true, false, "jg\xC0\xC9"},
        {60, 200, 30, -900, 400, false, true, "Wq_|"},
        {230, 60, -36, 1800, 400, true, true, "fff///"},
        {120, 90, -80, 2700, 400, false, false, "Ag"},
        {5, 230, -25, 300, 900, false, false, "Ingreso"},
        {280, 200, -50, 1350, 400, true, false, "\xC0\xC9\xD1yj"},
    };
    auto paint = [&](DeviceContext& dc) {
        dc.setBkMode(BK_TRANSPARENT);
        for (size_t i = 0; i < std::size(texts); ++i) {
            const Text& t = texts[i];
            LogFont f;
            f.height = t.height;
            f.weight = t.weight;
            f.italic = t.italic;
            f.underline = t.underline;
            f.escapement = f.orientation = t.escapement;
            std::strcpy(f.faceName, i % 2 ? "DejaVu Serif" : "DejaVu Sans");
            dc.setBkMode(i % 3 == 0 ? BK_OPAQUE : BK_TRANSPARENT);
            dc.setBkColor(rgb(255, 255, 0));
            dc.setTextColor(rgb(0, 0, 200));
            dc.textOut(t.x, t.y, t.s, f);
        }
    };
    QImage whole(320, 256, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        DeviceContext dc(&whole);
        paint(dc);
    }
    QImage tiled(320, 256, QImage::Format_RGB32);
    for (int ty = 0; ty < 256; ty += 16)
        for (int tx = 0; tx < 320; tx += 20) {
            QImage tile(20, 16, QImage::Format_RGB32);
            tile.fill(Qt::white);
            {
                DeviceContext dc(&tile, QPoint(tx, ty));
                paint(dc);
            }
            for (int y = 0; y < 16; ++y)
                std::memcpy(tiled.scanLine(ty + y) + tx * 4, tile.constScanLine(y), 20 * 4);
        }
    int differ = 0, ink = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            differ += whole.pixel(x, y) != tiled.pixel(x, y);
            ink += (whole.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_GT(ink, 2000) << "the texts must really be drawn";
    EXPECT_EQ(differ, 0);

    // A clip box smaller than the image does not clip texts, so it leaves none out either.
    QImage clipped(320, 256, QImage::Format_RGB32);
    clipped.fill(Qt::white);
    {
        DeviceContext dc(&clipped);
        dc.setClipBox(QRect(0, 0, 8, 8));
        paint(dc);
    }
    EXPECT_EQ(clipped, whole);
}

} // namespace

namespace {

// Strokes of small widths are written straight into the image; a figure wholly inside the clip box
// takes a way without a test per pixel. Painted whole (most figures inside) and in small tiles (most
// figures crossing a tile's edge), the pixels must be the same, for curves of a few pixels, short
// and long lines in every direction, figures reaching out of the image, solid and patterned brushes.
TEST(StrokeTileTest, FiguresInsideAndAcrossTileEdgesDrawTheSamePixels) {
    struct Figure {
        std::vector<QPoint> points;
        bool closed;
        int width;
        bool pattern;
        uint32_t color;
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> px(-30, 190), py(-30, 150), step(-2, 2), longStep(-40, 40),
        width(1, 3);
    std::vector<Figure> figures;
    for (int i = 0; i < 240; ++i) {
        Figure f;
        f.closed = i % 3 == 0;
        f.width = width(rng);
        f.pattern = i % 4 == 1;
        f.color = rgb(i * 37 % 256, i * 91 % 256, i * 53 % 256);
        QPoint p(px(rng), py(rng));
        const int n = i % 5 == 4 ? 2 : 3 + i % 40;
        for (int k = 0; k < n; ++k) {
            f.points.push_back(p);
            p += i % 5 == 4 ? QPoint(longStep(rng), longStep(rng)) : QPoint(step(rng), step(rng));
        }
        figures.push_back(std::move(f));
    }
    figures.push_back({{QPoint(50, 50)}, false, 3, false, rgb(0, 0, 0)});               // a single point
    figures.push_back({{QPoint(70, 40), QPoint(70, 40)}, true, 2, true, rgb(9, 9, 9)}); // a repeated one
    auto paint = [&](DeviceContext& dc) {
        for (const Figure& f : figures) {
            dc.selectPen(geometricPen(f.width));
            dc.setTextColor(f.color);
            dc.selectBrush(f.pattern
                               ? patternBrush(PatternRows{0xAA, 0x55, 0xF0, 0x0F, 0x81, 0x42, 0x24, 0x18})
                               : solidBrush(f.color));
            dc.strokePolyline(f.points.data(), static_cast<int>(f.points.size()), f.closed);
        }
    };
    constexpr int kW = 160, kH = 128, kTileW = 20, kTileH = 16; // whole tiles
    QImage whole(kW, kH, QImage::Format_RGB32);
    whole.fill(kSentinel);
    {
        DeviceContext dc(&whole);
        paint(dc);
    }
    QImage tiled(kW, kH, QImage::Format_RGB32);
    for (int ty = 0; ty < kH; ty += kTileH)
        for (int tx = 0; tx < kW; tx += kTileW) {
            QImage tile(kTileW, kTileH, QImage::Format_RGB32);
            tile.fill(kSentinel);
            {
                DeviceContext dc(&tile, QPoint(tx, ty));
                paint(dc);
            }
            for (int y = 0; y < kTileH; ++y)
                std::memcpy(tiled.scanLine(ty + y) + tx * 4, tile.constScanLine(y), kTileW * 4);
        }
    int differ = 0, ink = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            differ += whole.pixel(x, y) != tiled.pixel(x, y);
            ink += whole.pixel(x, y) != kSentinel;
        }
    EXPECT_GT(ink, 3000) << "the figures must really be drawn";
    EXPECT_EQ(differ, 0);

    // A clip box smaller than the image: nothing is written outside it, and inside it the pixels are
    // those of the whole image.
    const QRect clip(33, 21, 50, 41);
    QImage clipped(kW, kH, QImage::Format_RGB32);
    clipped.fill(kSentinel);
    {
        DeviceContext dc(&clipped);
        dc.setClipBox(clip);
        paint(dc);
    }
    differ = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            differ += clipped.pixel(x, y) != (clip.contains(x, y) ? whole.pixel(x, y) : kSentinel);
    EXPECT_EQ(differ, 0);
}

} // namespace

namespace {

// One-pixel lines of a solid colour are written straight into a raster image's rows; through an
// outside painter the same lines are filled by the painter. Both ways give the same pixels, for
// lines in every direction, lines leaving the image, and a clip box smaller than the image.
TEST(ThinLineDirectTest, WrittenRowsEqualThePaintersFill) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> coord(-40, 140), shortStep(-3, 3);
    std::vector<std::pair<QPoint, QPoint>> lines;
    for (int i = 0; i < 300; ++i) {
        const QPoint a(coord(rng), coord(rng));
        lines.emplace_back(a, i % 2 ? a + QPoint(shortStep(rng), shortStep(rng))
                                    : QPoint(coord(rng), coord(rng)));
    }
    lines.push_back({QPoint(-1000000, 50), QPoint(1000000, 51)}); // far beyond the image both ways
    for (const QRect& clip : {QRect(0, 0, 100, 80), QRect(17, 9, 40, 33)}) {
        auto paint = [&](DeviceContext& dc) {
            dc.setClipBox(clip);
            for (size_t i = 0; i < lines.size(); ++i) {
                dc.selectPen(cosmeticPen(rgb(int(i) * 41 % 256, int(i) * 13 % 256, 200)));
                dc.moveTo(lines[i].first.x(), lines[i].first.y());
                dc.lineTo(lines[i].second.x(), lines[i].second.y());
            }
        };
        QImage direct(100, 80, QImage::Format_RGB32), painted(100, 80, QImage::Format_RGB32);
        direct.fill(kSentinel);
        painted.fill(kSentinel);
        {
            DeviceContext dc(&direct);
            paint(dc);
        }
        {
            QPainter painter(&painted);
            DeviceContext dc(painter, false);
            paint(dc);
        }
        int differ = 0, ink = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) {
                differ += direct.pixel(x, y) != painted.pixel(x, y);
                ink += painted.pixel(x, y) != kSentinel;
            }
        EXPECT_GT(ink, 500) << "the lines must really be drawn";
        EXPECT_EQ(differ, 0) << "clip box " << clip.x() << "," << clip.y();
    }
}

} // namespace

namespace {

// Pattern fills and wide patterned strokes taller than a few dozen rows are painted in strips of
// rows on a raster image. Shapes far larger than the image, at several places and on bands of
// several heights and offsets, must come out as one fill of Qt's own with the same texture.
TEST(StripFillTest, TallPatternFillsEqualOneFillOfThePainter) {
    const PatternRows rows{0xAA, 0x55, 0xF0, 0x0F, 0x81, 0x42, 0x24, 0x18};
    const uint32_t fg = rgb(200, 30, 90), bg = rgb(250, 240, 10);
    QImage texture(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texture.setPixel(x, y, toQColor((rows[y] & (0x80 >> x)) ? fg : bg).rgb());
    struct Shape {
        const char* name;
        std::vector<QPoint> points;
        Qt::FillRule rule;
        int strokeWidth; // 0: filled
    };
    const Shape shapes[] = {
        {"covers everything",
         {{-90000, -70000}, {95000, -60000}, {80000, 99000}, {-70000, 85000}},
         Qt::WindingFill,
         0},
        {"edges across the image",
         {{-3000, -2000}, {2500, 90}, {180, 2600}, {-500, 1900}},
         Qt::WindingFill,
         0},
        {"crossing itself", {{-400, -300}, {700, 500}, {-300, 520}, {650, -250}}, Qt::OddEvenFill, 0},
        {"crossing itself, winding",
         {{-400, -300}, {700, 500}, {-300, 520}, {650, -250}},
         Qt::WindingFill,
         0},
        {"thin sliver", {{-5000, 40}, {5000, 231}, {5000, 233}}, Qt::WindingFill, 0},
        {"narrow and tall", {{150, -9000}, {153, 9000}, {149, 9000}}, Qt::WindingFill, 0},
        {"wide stroke", {{-200, -100}, {420, 130}, {30, 380}, {-50, 60}}, Qt::WindingFill, 9},
        {"wide stroke, sharp turns", {{-20, 10}, {310, 140}, {-20, 150}, {320, 290}}, Qt::WindingFill, 4},
    };
    constexpr int kW = 300, kH = 280;
    const struct {
        int top, height, left;
    } bands[] = {{0, kH, 0}, {0, 136, 0}, {136, 144, 0}, {40, 72, 0}, {8, 250, 3}, {101, 37, 0}};
    for (const Shape& shape : shapes) {
        QPainterPath path;
        path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(shape.points.begin(), shape.points.end()))));
        if (!shape.strokeWidth) path.closeSubpath();
        path.setFillRule(shape.rule);
        QImage expected(kW, kH, QImage::Format_RGB32);
        expected.fill(kSentinel);
        {
            QPainter p(&expected);
            if (shape.strokeWidth) {
                QPen pen(QBrush(texture), shape.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                p.setPen(pen);
                p.drawPath(path);
            } else {
                p.fillPath(path, QBrush(texture));
            }
        }
        int ink = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ink += expected.pixel(x, y) != kSentinel;
        EXPECT_GT(ink, 200) << shape.name << ": the shape must really be drawn";
        for (const auto& band : bands) {
            QImage part(kW - band.left, band.height, QImage::Format_RGB32);
            part.fill(kSentinel);
            {
                DeviceContext dc(&part, QPoint(band.left, band.top));
                dc.setTextColor(fg);
                dc.setBkColor(bg);
                dc.setPolyFillMode(shape.rule == Qt::WindingFill ? 2 : 1);
                if (shape.strokeWidth) {
                    dc.selectPen(geometricPen(shape.strokeWidth));
                    dc.selectBrush(patternBrush(rows));
                    dc.strokePath(path);
                } else {
                    dc.fillPath(path, patternBrush(rows));
                }
            }
            int differ = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    differ += part.pixel(x, y) != expected.pixel(x + band.left, y + band.top);
            EXPECT_EQ(differ, 0) << shape.name << ", band at " << band.left << "," << band.top;
        }
    }
}

} // namespace

namespace {

// Lines are walked only over the steps that can reach the clip box, along both axes. Whatever part
// of a line a band or a clip box takes, its pixels are the steps of the whole line: the longer axis
// one pixel a step, the shorter one at i * minor / major rounded half up, the end point left out
// (stamped as a block of the pen's width for wider pens). Shallow and steep lines that cross the
// image, run far beyond it, or pass just outside it.
TEST(LineStepsTest, EveryPartOfALineIsTheStepsOfTheWholeLine) {
    constexpr int kW = 120, kH = 96;
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> coord(-400, 520), far(-3000000, 3000000), width(1, 3);
    struct Line {
        QPoint a, b;
        int width;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 400; ++i) {
        const QPoint a(coord(rng), coord(rng));
        QPoint b(coord(rng), coord(rng));
        if (i % 4 == 1) b = QPoint(far(rng), a.y() + coord(rng) / 8); // long and shallow
        if (i % 4 == 2) b = QPoint(a.x() + coord(rng) / 8, far(rng)); // long and steep
        lines.push_back({a, b, i % 3 == 0 ? width(rng) : 1});
    }
    lines.push_back({QPoint(-2000, -3), QPoint(3000, -1), 1});     // just above the image
    lines.push_back({QPoint(-2000, kH + 2), QPoint(3000, kH), 3}); // grazing the bottom row
    const uint32_t colour = 0xFFC80000;                            // rgb(200, 0, 0) as Qt stores it
    // What the whole line paints, step by step.
    QImage expected(kW, kH, QImage::Format_RGB32);
    expected.fill(kSentinel);
    for (const Line& l : lines) {
        const int64_t dx = int64_t(l.b.x()) - l.a.x(), dy = int64_t(l.b.y()) - l.a.y();
        const int64_t adx = std::abs(dx), ady = std::abs(dy), major = std::max(adx, ady),
                      minor = std::min(adx, ady);
        const bool xMajor = adx >= ady;
        const int lo = -(l.width / 2), hi = lo + l.width - 1;
        auto put = [&](int64_t x, int64_t y) {
            for (int64_t py = y + lo; py <= y + hi; ++py)
                for (int64_t px = x + lo; px <= x + hi; ++px)
                    if (px >= 0 && px < kW && py >= 0 && py < kH) expected.setPixel(int(px), int(py), colour);
        };
        // Only the steps near the image along the longer axis (for the time of this loop).
        const int64_t m0 = xMajor ? l.a.x() : l.a.y(), limit = std::max(kW, kH) + 4;
        const bool back = (xMajor ? dx : dy) < 0;
        const int64_t from = std::max<int64_t>(0, back ? m0 - limit : -4 - m0);
        const int64_t to = std::min<int64_t>(major - 1, back ? m0 + 4 : limit - m0);
        for (int64_t i = from; i <= to; ++i) {
            const int64_t m = m0 + (back ? -i : i);
            const int64_t q = (2 * i * minor + major) / (2 * major);
            const int64_t n = (xMajor ? l.a.y() : l.a.x()) + ((xMajor ? dy : dx) < 0 ? -q : q);
            if (xMajor)
                put(m, n);
            else
                put(n, m);
        }
        if (l.width > 1) put(l.b.x(), l.b.y()); // a wide figure ends with its last point's block
    }
    auto paint = [&](DeviceContext& dc) {
        for (const Line& l : lines) {
            if (l.width == 1) {
                dc.selectPen(cosmeticPen(rgb(200, 0, 0)));
                dc.moveTo(l.a.x(), l.a.y());
                dc.lineTo(l.b.x(), l.b.y());
            } else {
                dc.selectPen(geometricPen(l.width));
                dc.selectBrush(solidBrush(rgb(200, 0, 0)));
                const QPoint figure[] = {l.a, l.b};
                dc.strokePolyline(figure, 2, false);
            }
        }
    };
    const QRect parts[] = {QRect(0, 0, kW, kH), QRect(0, 0, kW, 24), QRect(0, 40, kW, 17),
                           QRect(13, 9, 30, 70), QRect(0, 95, kW, 1)};
    for (const QRect& part : parts) {
        QImage band(part.size(), QImage::Format_RGB32);
        band.fill(kSentinel);
        {
            DeviceContext dc(&band, part.topLeft());
            paint(dc);
        }
        int differ = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                differ += band.pixel(x, y) != expected.pixel(x + part.left(), y + part.top());
        EXPECT_EQ(differ, 0) << "part at " << part.x() << "," << part.y() << " " << part.width() << "x"
                             << part.height();
    }
    int ink = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ink += expected.pixel(x, y) != kSentinel;
    EXPECT_GT(ink, 2000) << "the lines must really cross the image";
}

} // namespace

namespace {

// Texts drawn again are copied from masks of the pixels drawText paints: every pixel must be the
// painter's, for faces, sizes, weights, decorations and turns, at places across the image's edges,
// on whole images and on tiles of a larger one, and with the mask made on one image and used on
// another. Texts too large to keep and opaque backgrounds go through the painter as before.
class TextMaskTest : public ::testing::Test {
  protected:
    void TearDown() override { textMasksUse() = true; }
};

TEST_F(TextMaskTest, MasksPaintWhatThePainterPaints) {
    struct Font {
        const char* face;
        int height, weight;
        bool italic, underline, strikeOut;
    };
    const Font fonts[] = {
        {"Arial", -8, 400, false, false, false},
        {"DejaVu Sans", -13, 700, false, true, false},
        {"Liberation Serif", 11, 400, true, false, true},
        {"DejaVu Sans Mono", -3, 400, false, false, false},
        {"Courier New", -22, 400, true, true, true},
        {"DejaVu Serif", -70, 400, false, false, false},
        // As a deep zoom draws them: glyphs far past the painter's glyph cache, masks of a few hundred
        // thousand pixels, and one too large to keep.
        {"Liberation Sans", -190, 400, false, false, false},
        {"DejaVu Sans", -330, 700, true, true, false},
        {"Liberation Serif", -900, 400, false, false, false},
    };
    const int escapements[] = {0, 450, 900, -900, 1800, 2700, 1234, -37, 3599};
    const char* const strings[] = {"Parcel 1234", "jg\xC0\xC9_|", " "};
    // Anchors inside and across every edge of a 96 x 72 image.
    const QPoint anchors[] = {{30, 30}, {-12, 20}, {80, 64}, {40, -6}, {90, 10}};
    const struct {
        const char* name;
        QImage::Format format;
        QPoint origin; // a tile of a larger image starting here
        int bkMode;
        bool noisy; // every pixel of the image and every text of its own colour: smoothed edges
                    // blended over all sorts of values
    } surfaces[] = {
        {"whole RGB32", QImage::Format_RGB32, {0, 0}, BK_TRANSPARENT, false},
        {"tile ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, {-20, 16}, BK_TRANSPARENT, false},
        {"tile ARGB32", QImage::Format_ARGB32, {33, -7}, BK_TRANSPARENT, false},
        {"opaque background", QImage::Format_RGB32, {0, 0}, BK_OPAQUE, false},
        {"noisy RGB32", QImage::Format_RGB32, {0, 0}, BK_TRANSPARENT, true},
        {"noisy tile ARGB32 premultiplied",
         QImage::Format_ARGB32_Premultiplied,
         {7, -3},
         BK_TRANSPARENT,
         true},
        {"noisy tile ARGB32", QImage::Format_ARGB32, {-5, 9}, BK_TRANSPARENT, true},
    };
    auto noise = [](uint32_t i) { // a well-mixed 32-bit value
        i = (i ^ 61u) ^ (i >> 16);
        i *= 9u;
        i ^= i >> 4;
        i *= 0x27d4eb2du;
        return i ^ (i >> 15);
    };
    auto paint = [&](const Font& font, int escapement, const char* s, const auto& surface, bool masks) {
        textMasksUse() = masks;
        QImage img(96, 72, surface.format);
        img.fill(0xFF808080);
        if (surface.noisy)
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const uint32_t v = noise(uint32_t(y * 96 + x));
                    const int a = surface.format == QImage::Format_RGB32 ? 255 : int(v >> 24);
                    img.setPixel(x, y,
                                 surface.format == QImage::Format_ARGB32_Premultiplied
                                     ? qPremultiply(qRgba(v & 255, (v >> 8) & 255, (v >> 16) & 255, a))
                                     : qRgba(v & 255, (v >> 8) & 255, (v >> 16) & 255, a));
                }
        DeviceContext dc(&img, surface.origin);
        dc.setBkMode(surface.bkMode);
        dc.setBkColor(rgb(255, 255, 0));
        LogFont f;
        f.height = font.height;
        f.weight = font.weight;
        f.italic = font.italic;
        f.underline = font.underline;
        f.strikeOut = font.strikeOut;
        f.escapement = f.orientation = escapement;
        std::strcpy(f.faceName, font.face);
        int colour = 0;
        for (const QPoint& a : anchors) {
            const uint32_t v = noise(uint32_t(colour + 1000 * escapement));
            dc.setTextColor(surface.noisy ? rgb(v & 255, (v >> 8) & 255, (v >> 16) & 255)
                                          : rgb(40 * colour, 200 - 30 * colour, 7 * colour));
            ++colour;
            dc.textOut(a.x() + surface.origin.x(), a.y() + surface.origin.y(), s, f);
        }
        return img;
    };
    int inked = 0;
    for (const auto& surface : surfaces)
        for (const Font& font : fonts)
            for (const int escapement : escapements)
                for (const char* s : strings) {
                    SCOPED_TRACE(std::string(surface.name) + " / " + font.face + " " +
                                 std::to_string(font.height) + " / " + std::to_string(escapement) + " / " +
                                 s);
                    const QImage painter = paint(font, escapement, s, surface, false);
                    const QImage first = paint(font, escapement, s, surface, true);
                    const QImage again = paint(font, escapement, s, surface, true);
                    ASSERT_EQ(first.format(), painter.format());
                    int differ = 0;
                    for (int y = 0; y < 72; ++y)
                        for (int x = 0; x < 96; ++x) {
                            differ += first.pixel(x, y) != painter.pixel(x, y) ||
                                      again.pixel(x, y) != painter.pixel(x, y);
                            inked += painter.pixel(x, y) != 0xFF808080;
                        }
                    ASSERT_EQ(differ, 0);
                }
    EXPECT_GT(inked, 100000) << "the texts must really be drawn";
}

} // namespace
