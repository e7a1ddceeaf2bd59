// One scene with every kind of element, rendered and compared with a reference image kept in
// tests/data/reference. The other render tests compare the renderer with itself (threads, bands,
// culling) or probe a few pixels; this one catches any change of what the renderer draws.
//
// VELLUMO_UPDATE_REFERENCES=1 writes the reference when it is missing or differs: look at it
// before committing it. On a difference the test writes <name>.out.png and <name>.diff.png (the
// differing pixels red) beside the reference.
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Metafile.h"
#include "PackedDib.h"
#include "Pictures.h"
#include "RenderFixture.h"

namespace {

constexpr int kWidth = 400, kHeight = 320;
// Texts stand alone below this row: glyphs are compared with a small tolerance, the rest exactly.
constexpr int kTextBandTop = 236;

class ReferenceScene : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Seven distinct colours besides the fixture's black, red and blue.
        drawing.colorTable[3].rgb = platform::rgb(0, 128, 0);
        drawing.colorTable[4].rgb = platform::rgb(200, 120, 0);
        drawing.colorTable[5].rgb = platform::rgb(128, 0, 160);
        drawing.colorTable[6].rgb = platform::rgb(0, 150, 160);
    }

    static elemento& circle(double x, double y, double r, int thickness, int pattern, int fill, int color) {
        elemento& c = append(typeCircle);
        c.setX(x);
        c.setY(y);
        c.setRadius(r);
        c.setU16(off::circleThickness, thickness);
        c.setU16(off::circleLinePattern, pattern);
        c.setU16(off::circleFillPattern, fill);
        c.setU16(off::circleColor, color);
        return c;
    }
    static elemento& arc(double x, double y, double r, double start, double sweep, int thickness, int color) {
        elemento& a = append(typeArc);
        a.setX(x);
        a.setY(y);
        a.setRadius(r);
        a.setF64(off::startAngle, start);
        a.setF64(off::sweepAngle, sweep);
        a.setU16(off::arcThickness, thickness);
        a.setU16(off::arcLinePattern, 191);
        a.setU16(off::arcColor, color);
        return a;
    }
    // A picture of 8 x 6 distinct colours over the sheet box (x, y, w, h).
    static void bitmap(double x, double y, double w, double h) {
        imaging::CDIBSectionLite dib;
        ASSERT_TRUE(dib.create(8, 6, 24));
        for (int py = 0; py < 6; ++py)
            for (int px = 0; px < 8; ++px)
                dib.setPixel(px, py, 0x102040u + px * 0x1E0000u + py * 0x002A18u);
        Picture p;
        p.kind = PictureKind::packedDib;
        p.bytes = dib.releasePacked();
        elemento& e = append(typeBitmap);
        e.setX(x);
        e.setY(y);
        e.setF64(off::pictureWidth, w);
        e.setF64(off::pictureHeight, h);
        e.setU32(off::drawMode, 0);
        e.setU32(off::bitmapHandle, pictureStore().add(std::move(p)));
    }
    // A metafile of a green box with a red band across it.
    static void metafile(double x, double y, double w, double h) {
        imaging::EmfBuilder b(imaging::PixelBox{0, 0, 99, 49}, "scene");
        b.handles = 3;
        b.record(39, {1, 0, 0x0000A000, 0}); // CREATEBRUSHINDIRECT: solid green
        b.record(39, {2, 0, 0x000000FF, 0}); // solid red
        b.record(37, {0x80000008});          // SELECTOBJECT NULL_PEN
        b.record(37, {1});
        b.record(43, {0, 0, 100, 50}); // RECTANGLE
        b.record(37, {2});
        b.record(43, {0, 20, 100, 30});
        Picture p;
        p.kind = PictureKind::metafile;
        p.bytes = b.finish();
        elemento& e = append(typeMetafile);
        e.setX(x);
        e.setY(y);
        e.setF64(off::pictureWidth, w);
        e.setF64(off::pictureHeight, h);
        e.setU32(off::metafileHandle, pictureStore().add(std::move(p)));
    }

    static void buildScene() {
        // Segments: thicknesses, line patterns and colours.
        const int patterns[] = {191, 2, 3, 4, 5, 6};
        for (int i = 0; i < 6; ++i)
            segment(10, 10 + i * 12, 150, 16 + i * 14, 1 + i % 3, patterns[i], i);
        // Markers of every type.
        for (int t = 0; t < 7; ++t) {
            elemento& m = marker(20 + t * 20, 110, t);
            m.setU16(off::markerColor, t % 4);
        }
        // Closed polygons hatched, cross-hatched and filled with a pattern, and an open polygon.
        int32_t h = polygon({{10, 130}, {90, 130}, {100, 200}, {20, 215}, {10, 130}}, 0, 3, 2);
        drawing.elementList[h - 1].setU32(off::hatched, 1);
        drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.07);
        drawing.elementList[h - 1].setF64(off::hatchAngle, 0.5);
        h = polygon({{110, 130}, {180, 140}, {170, 210}, {115, 200}, {110, 130}}, 0, 4, 1);
        drawing.elementList[h - 1].setU32(off::hatched, 1);
        drawing.elementList[h - 1].setU32(off::crossHatched, 1);
        drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.1);
        polygon({{190, 215}, {225, 130}, {258, 215}, {190, 215}}, 197, 5, 1);
        polygon({{262, 225}, {272, 150}, {290, 205}, {315, 150}}, 0, 6, 3);
        // Circles plain and filled, arcs both ways.
        circle(210, 50, 30, 1, 191, 0, 0);
        circle(240, 90, 22, 2, 191, 198, 2);
        arc(345, 195, 22, 30, 120, 1, 1);
        arc(378, 200, 16, 200, -250, 3, 6);
        // Pictures.
        bitmap(290, 10, 96, 60);
        metafile(290, 90, 100, 50);
        // Texts in the bottom band: horizontal, tilted and upright (angles in grads, 100 horizontal).
        text(10, 262, "Vellumo 3D", 100, -5, 0);
        text(10, 302, "Lote 17 - 1:500", 90, -4, 2);
        text(200, 300, "quota 12,50", 80, -4, 3);
        text(378, 304, "N", 0, -6, 1);
    }
};

std::string referencePath(const std::string& name) {
    return std::string(VELLUMO_TEST_DATA_DIR) + "/reference/" + name + ".png";
}

// Compares `actual` with the reference image `name`: rows above `textTop` exactly, the rows from it
// on (texts only) by their ink within a pixel.
void expectReference(const QImage& actual, const std::string& name, int textTop) {
    const std::string path = referencePath(name);
    const bool update = std::getenv("VELLUMO_UPDATE_REFERENCES") &&
                        std::string(std::getenv("VELLUMO_UPDATE_REFERENCES")) == "1";
    QImage expected;
    if (!expected.load(QString::fromStdString(path)) || update) {
        if (!update) FAIL() << "no reference image " << path << "; VELLUMO_UPDATE_REFERENCES=1 writes it";
        QImage previous;
        if (previous.load(QString::fromStdString(path)) &&
            previous.convertToFormat(QImage::Format_RGB32) == actual)
            return;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(actual.save(QString::fromStdString(path), "PNG"));
        GTEST_SKIP() << "wrote the reference image " << path;
    }
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), actual.size());
    const int width = actual.width(), height = actual.height();

    // Everything above the text band exactly.
    QImage diff(actual.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    int exactDiffer = 0;
    for (int y = 0; y < std::min(textTop, height); ++y)
        for (int x = 0; x < width; ++x)
            if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
                ++exactDiffer;
                diff.setPixel(x, y, 0xFFFF0000);
            }
    // The glyphs: every ink pixel must have ink within a pixel in the other image, but for a few.
    auto inkNear = [](const QImage& img, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.rect().contains(x + dx, y + dy) && !isWhite(img, x + dx, y + dy)) return true;
        return false;
    };
    int ink = 0, textDiffer = 0;
    for (int y = textTop; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool a = !isWhite(actual, x, y), e = !isWhite(expected, x, y);
            ink += a || e;
            if ((a && !inkNear(expected, x, y)) || (e && !inkNear(actual, x, y))) {
                ++textDiffer;
                diff.setPixel(x, y, 0xFFFF0000);
            }
        }
    const bool textOk = textTop >= height || (ink > 0 && textDiffer <= ink / 50);
    EXPECT_EQ(exactDiffer, 0) << "pixels outside the texts differ from " << path;
    EXPECT_TRUE(textOk) << textDiffer << " of " << ink << " text ink pixels differ from " << path;
    if (exactDiffer != 0 || !textOk) {
        const std::string stem = path.substr(0, path.size() - 4);
        actual.save(QString::fromStdString(stem + ".out.png"), "PNG");
        diff.save(QString::fromStdString(stem + ".diff.png"), "PNG");
        ADD_FAILURE() << "wrote " << stem << ".out.png and " << stem << ".diff.png";
    }
}

TEST_F(ReferenceScene, EveryElementKindDrawsAsTheReference) {
    buildScene();
    expectReference(render(kWidth, kHeight), "scene", kTextBandTop);
}

// Wide strokes of thickness 1 to 9: closed and open polygons (among them a single edge, which the
// outline runs along and back), a hairpin whose joint is bevelled, segments, circles and arcs, in
// solid and patterned lines. A joint must never grow a spike past its figure.
TEST_F(ReferenceScene, ThickShapesDrawAsTheReference) {
    constexpr int kThickWidth = 400, kThickHeight = 300;
    const int patterns[] = {191, 192, 197, 198, 201, 319, 287, 191, 197};
    for (int t = 1; t <= 9; ++t) {
        const double x = 12 + (t - 1) * 43.0;
        const int pattern = patterns[t - 1], color = t % 7;
        auto withPattern = [pattern](int32_t header) {
            drawing.elementList[static_cast<size_t>(header - 1)].setU16(off::polyLinePattern, pattern);
        };
        // Closed triangle, open chain, single edge and hairpin, one above the other.
        withPattern(polygon({{x, 12}, {x + 30, 20}, {x + 12, 48}, {x, 12}}, t % 3 == 0 ? 198 : 0, color, t));
        withPattern(polygon({{x, 96}, {x + 10, 62}, {x + 20, 96}, {x + 32, 62}}, 0, color, t));
        withPattern(polygon({{x + 4, 108}, {x + 30, 124}}, 0, color, t));
        withPattern(polygon({{x + 2, 134}, {x + 34, 140}, {x + 2, 146}}, 0, color, t));
        segment(x, 158, x + 32, 176, t, pattern, color);
        circle(x + 16, 206, 14, t, pattern, 0, color);
        arc(x + 16, 252, 16, 300 + t * 7, 150 + t * 13, t, color);
        arc(x + 16, 282, 10, 90, -(200.0 + t * 5), t, (color + 2) % 7);
    }
    expectReference(render(kThickWidth, kThickHeight), "thick-shapes", kThickHeight);
}

// Circles and arcs from below a pixel to a few dozen pixels across, short segments of every
// direction, and strokes crossing the band edges (rows 64 and 128 with four threads) and the image's
// edges, each at zooms that put them at different fractions of a pixel: drawn on one thread and in
// bands, both exactly as the reference.
TEST_F(ReferenceScene, SmallShapesAtSeveralZoomsDrawAsTheReference) {
    constexpr int kShapesWidth = 256, kShapesHeight = 192;
    for (int i = 0; i < 48; ++i) {
        const double x = 8 + (i % 12) * 21.3, y = 10 + (i / 12) * 45.7, r = 0.3 * std::pow(1.1, i);
        const int thickness = 1 + i % 3;
        // Solid and patterned outlines, some filled.
        circle(x, y, r, thickness, i % 4 == 3 ? 197 : 191, i % 5 == 2 && r < 9 ? 198 : 0, i % 7);
        arc(x + 9.5, y + 14.2, r * 0.8, i * 37.0, i % 2 ? 95.0 + i : -(200.0 + i), thickness, (i + 3) % 7);
    }
    for (int i = 0; i < 24; ++i) {
        const double a = i * 0.2618, x = 20 + (i % 6) * 40.5, y = 30 + (i / 6) * 41.3;
        segment(x, y, x + 9.7 * std::cos(a), y + 9.7 * std::sin(a), 1 + i % 3, i % 4 == 1 ? 197 : 191, i % 7);
    }
    // Across the band edges and out of the image.
    for (int i = 0; i < 6; ++i) {
        segment(-20 + i * 50.3, 50 + i * 3.1, 15 + i * 50.3, 140 - i * 2.9, 1 + i % 3, 191, i % 7);
        circle(30 + i * 45.1, 64 + (i % 2 ? 0.4 : -0.6) * (1 + i), 6.3 + i, 1 + i % 3, 191, 0, (i + 1) % 7);
    }
    circle(-3, 96, 14.5, 2, 191, 0, 1);
    arc(259, 100, 20.5, 10, 300, 3, 2);
    const struct {
        double zoom;
        const char* name;
    } zooms[] = {{0.37, "small-shapes-far"}, {1.0, "small-shapes-1"}, {1.73, "small-shapes-near"}};
    for (const auto& z : zooms) {
        setZoomScale(z.zoom);
        settings.threadLimit = 1;
        const QImage one = render(kShapesWidth, kShapesHeight);
        settings.threadLimit = 4;
        const QImage bands = render(kShapesWidth, kShapesHeight);
        settings.threadLimit = 0;
        expectReference(one, z.name, kShapesHeight);
        expectReference(bands, z.name, kShapesHeight);
    }
}

} // namespace
