// Pattern fills and strokes on a raster image take ways of their own (wide textures, rows written
// directly); every pixel must be the one the painter gives with the plain 8 x 8 texture of the
// pattern, aligned to the device origin.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <string>
#include <vector>

#include "qt/DeviceContext.h"

using namespace platform;

namespace {

constexpr QRgb kSentinel = 0xFF123456; // a colour the fills below never write
const PatternRows kRows{0xAA, 0x55, 0xF0, 0x0F, 0x81, 0x42, 0x24, 0x18};
constexpr uint32_t kFg = rgb(200, 30, 90), kBg = rgb(250, 240, 10);

QImage eightByEight(const PatternRows& rows) {
    QImage texture(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texture.setPixel(x, y, toQColor((rows[y] & (0x80 >> x)) ? kFg : kBg).rgb());
    return texture;
}

int differingPixels(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

// One drawing call, made through a device context and, for the expected pixels, through a painter
// with the 8 x 8 texture (both in device coordinates).
struct FillCase {
    const char* name;
    std::function<void(DeviceContext&)> draw;
    std::function<void(QPainter&, const QBrush&)> paint;
};

QPainterPath polygonPath(const std::vector<QPoint>& points, bool close) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(points.begin(), points.end()))));
    if (close) path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

std::vector<FillCase> fillCases(QPoint o) {
    // Shapes placed relative to the part's origin, so each reaches the part's edges and runs on
    // past them by more than the wide texture's 256 columns.
    const auto at = [o](int x, int y) { return QPoint(o.x() + x, o.y() + y); };
    const QPainterPath big = polygonPath({at(-700, -40), at(1400, 10), at(900, 380), at(-300, 330)}, true);
    const QPainterPath slanted = polygonPath({at(3, 5), at(611, 97), at(257, 301), at(1, 170)}, true);
    const QPainterPath stroke = polygonPath({at(-60, 30), at(650, 120), at(40, 250), at(700, 280)}, false);
    auto pen = [](const QBrush& b, int w) {
        QPen p(b, w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        p.setMiterLimit(10);
        return p;
    };
    return {
        {"fillPath across the whole part", [=](DeviceContext& dc) { dc.fillPath(big, patternBrush(kRows)); },
         [=](QPainter& p, const QBrush& b) { p.fillPath(big, b); }},
        {"fillPath of a slanted shape inside",
         [=](DeviceContext& dc) { dc.fillPath(slanted, patternBrush(kRows)); },
         [=](QPainter& p, const QBrush& b) { p.fillPath(slanted, b); }},
        {"fillRect over the edges",
         [=](DeviceContext& dc) {
             dc.fillRect(o.x() - 5, o.y() + 7, o.x() + 613, o.y() + 299, patternBrush(kRows));
         },
         [=](QPainter& p, const QBrush& b) { p.fillRect(QRect(at(-5, 7), at(612, 298)), b); }},
        {"wide patterned stroke",
         [=](DeviceContext& dc) {
             dc.selectPen(geometricPen(11));
             dc.selectBrush(patternBrush(kRows));
             dc.strokePath(stroke);
         },
         [=](QPainter& p, const QBrush& b) {
             p.setPen(pen(b, 11));
             p.setBrush(Qt::NoBrush);
             p.drawPath(stroke);
         }},
    };
}

// Parts of a larger device at every phase of the pattern across and down, and far from its origin
// (a band of a wide view scrolled away, or left of it).
TEST(WidePatternTest, FillsAndStrokesEqualThePaintersEightByEightTexture) {
    const QBrush texture(eightByEight(kRows));
    std::vector<QPoint> origins;
    for (int phase = 0; phase < 8; ++phase)
        origins.emplace_back(phase, (phase * 3) % 8);
    origins.insert(origins.end(), {QPoint(1029, 517), QPoint(-13, -7), QPoint(-2048, 4099)});
    constexpr int kW = 600, kH = 290;
    for (const QPoint& origin : origins)
        for (const FillCase& c : fillCases(origin)) {
            QImage expected(kW, kH, QImage::Format_RGB32);
            expected.fill(kSentinel);
            {
                QPainter p(&expected);
                p.translate(-origin.x(), -origin.y());
                c.paint(p, texture);
            }
            QImage part(kW, kH, QImage::Format_RGB32);
            part.fill(kSentinel);
            {
                DeviceContext dc(&part, origin);
                dc.setTextColor(kFg);
                dc.setBkColor(kBg);
                dc.setPolyFillMode(2);
                c.draw(dc);
            }
            const std::string where =
                std::string(c.name) + " at " + std::to_string(origin.x()) + "," + std::to_string(origin.y());
            QImage blank(kW, kH, QImage::Format_RGB32);
            blank.fill(kSentinel);
            EXPECT_GT(differingPixels(expected, blank), 1000) << where << ": the shape must really be drawn";
            EXPECT_EQ(differingPixels(part, expected), 0) << where;
        }
}

// Ellipse fills write their rows straight into the image. With a pattern brush each pixel they write
// must take the pattern's colour at its own place: spans of every length and phase (the rows of
// small and large ellipses start at every column), on parts of a device at every phase and far from
// its origin, clipped by the part's edges.
TEST(WidePatternTest, EllipseFillsTakeThePatternAtEveryPixel) {
    const struct {
        int left, top, right, bottom;
    } ellipses[] = {
        {3, 2, 12, 9}, {-40, -30, 70, 61}, {5, 7, 300, 40}, {17, -200, 29, 400}, {-500, -300, 800, 700}};
    const QPoint origins[] = {{0, 0}, {3, 5}, {7, 1}, {-13, -7}, {1029, 517}};
    constexpr int kW = 120, kH = 90;
    for (const QPoint& origin : origins)
        for (const auto& e : ellipses) {
            const int l = origin.x() + e.left, t = origin.y() + e.top, r = origin.x() + e.right,
                      b = origin.y() + e.bottom;
            auto fill = [&](const DcBrush& brush) {
                QImage img(kW, kH, QImage::Format_RGB32);
                img.fill(kSentinel);
                DeviceContext dc(&img, origin);
                dc.setTextColor(kFg);
                dc.setBkColor(kBg);
                dc.fillEllipse(l, t, r, b, brush);
                return img;
            };
            const QImage shape = fill(solidBrush(rgb(1, 2, 3))), patterned = fill(patternBrush(kRows));
            int differ = 0, ink = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int dx = x + origin.x(), dy = y + origin.y();
                    const bool set = kRows[dy & 7] & (0x80 >> (dx & 7));
                    const QRgb want =
                        shape.pixel(x, y) == kSentinel ? kSentinel : toQColor(set ? kFg : kBg).rgb();
                    differ += patterned.pixel(x, y) != want;
                    ink += want != kSentinel;
                }
            const std::string where = "ellipse " + std::to_string(e.left) + "," + std::to_string(e.top) +
                                      " at " + std::to_string(origin.x()) + "," + std::to_string(origin.y());
            EXPECT_GT(ink, 20) << where << ": the ellipse must really be drawn";
            EXPECT_EQ(differ, 0) << where;
        }
}

} // namespace
