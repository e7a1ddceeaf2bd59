#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "TextRender.h"
#include "qt/DeviceContext.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class TextRenderTest : public RenderTest {};

TEST_F(TextRenderTest, EscapementDirectionTable) {
    const struct {
        int angle;
        int escapement;
    } cases[] = {{100, 0},     {200, -900}, {0, 900},    {300, 1800},
                 {-100, 1800}, {50, 450},   {150, -450}, {400, 900 - 3600}};
    drawing.angleUnit = 0; // gon
    for (const auto& c : cases)
        EXPECT_EQ(textEscapement(c.angle), c.escapement) << c.angle;
}

TEST_F(TextRenderTest, EachDirectionGrowsFromTheAnchorItsOwnWay) {
    // (anchor at 60, 60) the side of the anchor where the ink must lie: reading direction and cell side.
    const struct {
        int16_t angle;
        bool right, below, wide;
    } cases[] = {
        {100, true, true, true},
        {0, true, false, false},
        {200, false, true, false},
        {300, false, false, true},
    };
    for (const auto& c : cases) {
        RenderTest::SetUp();
        text(60, 60, "HHHH", c.angle, -4);
        const QImage img = render(120, 120);
        const QRect box = inkBox(img.copy(2, 2, 118, 118)).translated(2, 2);
        ASSERT_FALSE(box.isEmpty()) << c.angle;
        if (c.right)
            EXPECT_GE(box.left(), 59) << c.angle;
        else
            EXPECT_LE(box.right(), 61) << c.angle;
        if (c.below)
            EXPECT_GE(box.top(), 59) << c.angle;
        else
            EXPECT_LE(box.bottom(), 61) << c.angle;
        EXPECT_EQ(box.width() > box.height(), c.wide) << c.angle;
    }
}

TEST_F(TextRenderTest, FiftyGonRisesToTheRight) {
    text(20, 100, "HHHHHHHH", 50, -4);
    const QImage img = render(120, 120);
    const QRect box = inkBox(img.copy(2, 2, 118, 118)).translated(2, 2);
    EXPECT_GE(box.left(), 15);
    EXPECT_LT(box.top(), 70);
    EXPECT_GT(box.width(), 40);
    EXPECT_GT(box.height(), 40);
}

TEST_F(TextRenderTest, CellHeightFollowsZoomWithATwoPixelFloor) {
    elemento& e = text(0, 0, "a", 100, -10);
    setZoomScale(1.0);
    // -roundToInt(-35.28) and -roundToInt(-70.56): the rounding truncates toward zero after adding 0.5.
    EXPECT_EQ(textCellHeight(e, 1.0), 34);
    EXPECT_EQ(textCellHeight(e, 2.0), 70);
    setZoomScale(0.01);
    EXPECT_EQ(textCellHeight(e, 1.0), 2);
}

TEST_F(TextRenderTest, FrameStraddlesTheAnchorLine) {
    elemento& e = text(1000, 1000, "abc", 100);
    e.setI16(off::extentCx, 20);
    e.setI16(off::extentCy, 10);
    const double H = 10 * 3.527777778, W = 20 * 3.527777778;
    const struct {
        int16_t angle;
        double minX, minY, maxX, maxY;
    } cases[] = {
        {100, 1000, 1000 - 0.7 * H, 1000 + W, 1000 + 0.3 * H},
        {200, 1000 - 0.3 * H, 1000, 1000 + 0.7 * H, 1000 + W},
        {0, 1000 - 0.7 * H, 1000 - W, 1000 + 0.3 * H, 1000},
        {300, 1000 - W, 1000 - 0.3 * H, 1000, 1000 + 0.7 * H},
    };
    for (const auto& c : cases) {
        e.setI16(off::textAngle, c.angle);
        double* b = interaction.selectionBox;
        b[0] = b[1] = 1e99;
        b[2] = b[3] = -1e99;
        computeTextFrame(e);
        EXPECT_NEAR(b[0], c.minX, 1e-6) << c.angle;
        EXPECT_NEAR(b[1], c.minY, 1e-6) << c.angle;
        EXPECT_NEAR(b[2], c.maxX, 1e-6) << c.angle;
        EXPECT_NEAR(b[3], c.maxY, 1e-6) << c.angle;
    }
    // A general angle of 100 gon plus a hair gives nearly the horizontal frame.
    drawing.angleUnit = 1;
    e.setI16(off::textAngle, 90); // 90 degrees: left to right, by the formula
    double* b = interaction.selectionBox;
    b[0] = b[1] = 1e99;
    b[2] = b[3] = -1e99;
    computeTextFrame(e);
    EXPECT_NEAR(b[0], 1000, 1e-6);
    EXPECT_NEAR(b[1], 1000 - 0.7 * H, 1e-6);
    EXPECT_NEAR(b[2], 1000 + W, 1e-6);
    EXPECT_NEAR(b[3], 1000 + 0.3 * H, 1e-6);
}

TEST_F(TextRenderTest, XorFrameTwiceRestoresTheImage) {
    for (int16_t angle : {100, 200, 0, 300, 50}) {
        RenderTest::SetUp();
        elemento& e = text(60, 60, "abc", angle, -4);
        e.setI16(off::extentCx, 10);
        e.setI16(off::extentCy, 5);
        QImage img = render(120, 120);
        const QImage before = img.copy();
        {
            platform::DeviceContext dc(&img);
            drawTextFrameXor(drawing.elementCount, dc);
        }
        EXPECT_FALSE(img == before) << angle;
        {
            platform::DeviceContext dc(&img);
            drawTextFrameXor(drawing.elementCount, dc);
        }
        sameImage(img, before, "text-frame-xor-" + std::to_string(angle));
    }
}

TEST_F(TextRenderTest, HiddenTextsAreNotDrawn) {
    text(10, 10, "HHHH", 100, -4);
    drawing.layerSettings.textsVisible = 0;
    const QImage img = render(80, 40);
    EXPECT_TRUE(inkBox(img.copy(2, 2, 78, 38)).isEmpty());
}

} // namespace

namespace {

// Texts turned by a quarter and a half turn are the horizontal text turned about its anchor, within
// the pixel noise of glyph rasterisation.
TEST_F(TextRenderTest, TurnedTextsAreTheHorizontalTextTurnedAboutTheAnchor) {
    auto draw = [this](int16_t angle) {
        RenderTest::SetUp();
        text(100, 100, "Vellumo", angle, -5);
        return render(200, 200);
    };
    const QImage horizontal = draw(100);
    // Pixel (i, j) at (u, v) from the anchor goes to (-u - 1, -v - 1) for a half turn, to (v, -u - 1)
    // for a quarter turn anticlockwise (reading upward) and to (-v - 1, u) clockwise (reading down).
    const struct {
        int16_t angle;
        QPoint (*map)(int u, int v);
    } cases[] = {
        {300, [](int u, int v) { return QPoint(-u - 1, -v - 1); }},
        {-100, [](int u, int v) { return QPoint(-u - 1, -v - 1); }},
        {0, [](int u, int v) { return QPoint(v, -u - 1); }},
        {200, [](int u, int v) { return QPoint(-v - 1, u); }},
    };
    for (const auto& c : cases) {
        QImage expected(200, 200, QImage::Format_RGB32);
        expected.fill(Qt::white);
        for (int j = 2; j < 200; ++j)
            for (int i = 2; i < 200; ++i)
                if (!isWhite(horizontal, i, j)) {
                    const QPoint p = QPoint(100, 100) + c.map(i - 100, j - 100);
                    if (expected.rect().contains(p)) expected.setPixel(p, 0xFF000000);
                }
        QImage turned = draw(c.angle);
        for (int k = 0; k < 2; ++k) // the collapsed sheet frame at the origin is no part of the text
            for (int m = 0; m < 2; ++m)
                turned.setPixel(k, m, 0xFFFFFFFF);
        similarInk(turned, expected, 0.25, "text-turned-" + std::to_string(c.angle));
    }
}

} // namespace

namespace {

// Frames drawn with the text masks are the frames drawn through the painter: at several zooms (each
// a new cell height), with texts at every kind of turn, painted in bands on the render threads, and
// after texts are edited between two frames (string, height, turn, colour, font).
class TextMaskRenderTest : public RenderTest {
  protected:
    void TearDown() override {
        platform::textMasksUse() = true;
        RenderTest::TearDown();
    }
    static QImage frame(bool masks) {
        platform::textMasksUse() = masks;
        return render(320, 240);
    }
};

TEST_F(TextMaskRenderTest, FramesAreThoseOfThePainterAtEveryZoomAndAfterEdits) {
    const int16_t angles[] = {100, 200, 0, 300, 50, 137, 1370, -100};
    const char* const strings[] = {"Parcel 1234", "Lote 17", "\xC0gua", "x"};
    for (int i = 0; i < 48; ++i) {
        const double x = 20 + (i % 8) * 38, y = 20 + (i / 8) * 36;
        text(x, y, strings[i % 4], angles[i % 8], static_cast<int16_t>(i % 5 == 4 ? 9 : -5 - i % 7), i % 3);
        segment(x - 10, y, x + 10, y); // something else to draw, so the frame is painted in bands
    }
    for (const double zoom : {0.5, 1.0, 1.7, 3.0}) {
        setZoomScale(zoom);
        const std::string name = "zoom " + std::to_string(zoom);
        const QImage painter = frame(false);
        int ink = 0;
        for (int y = 0; y < painter.height(); ++y)
            for (int x = 0; x < painter.width(); ++x)
                ink += !isWhite(painter, x, y);
        EXPECT_GT(ink, 1500 * zoom) << name << ": the texts must really be drawn";
        EXPECT_TRUE(sameImage(frame(true), painter, "text-masks-first")) << name;
        EXPECT_TRUE(sameImage(frame(true), painter, "text-masks-again")) << name;
    }
    // Deep zooms at places over the texts: glyphs a hundred and more pixels tall crossing several
    // bands, their masks made by one render thread and copied by the others.
    for (const double zoom : {6.0, 12.0})
        for (const auto& [cx, cy] :
             {std::pair{28.0, 18.0}, std::pair{104.0, 90.0}, std::pair{214.0, 197.0}}) {
            setZoomScale(zoom);
            viewState.scrollOriginX = std::llround(cx * zoom) - 160;
            viewState.scrollOriginY = std::llround(cy * zoom) - 120;
            const std::string name = "zoom " + std::to_string(zoom) + " at " + std::to_string(cx);
            const QImage painter = frame(false);
            int ink = 0;
            for (int y = 0; y < painter.height(); ++y)
                for (int x = 0; x < painter.width(); ++x)
                    ink += !isWhite(painter, x, y);
            EXPECT_GT(ink, 3000) << name << ": the texts must really be drawn";
            EXPECT_TRUE(sameImage(frame(true), painter, "text-masks-deep-first")) << name;
            EXPECT_TRUE(sameImage(frame(true), painter, "text-masks-deep-again")) << name;
        }
    // Edits between frames: a text drawn from a mask made before the edit would show the old pixels.
    setZoomScale(1.0);
    (void)frame(true);
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        elemento& e = drawing.elementList[k - 1];
        if (e.type() != typeText) continue;
        switch (k % 5) {
        case 0:
            std::strcpy(reinterpret_cast<char*>(e.bytes.data() + off::text), "Edited 99");
            break;
        case 1:
            e.setI16(off::fontHeight, static_cast<int16_t>(e.i16(off::fontHeight) - 3));
            break;
        case 2:
            e.setI16(off::textAngle, static_cast<int16_t>(e.textAngle() + 33));
            break;
        case 3:
            e.setI16(off::textColor, static_cast<int16_t>((e.textColor() + 1) % 3));
            break;
        default: {
            LogFont f = e.font();
            f.weight = 700;
            f.italic = 1;
            e.setFont(f);
        }
        }
    }
    const QImage painter = frame(false);
    EXPECT_TRUE(sameImage(frame(true), painter, "text-masks-edited"));
}

// One string in several faces, sizes and turns in one frame: each is shaped and masked on its own
// (a mask or a measure taken for another face, size or turn would put the wrong glyphs there), and
// a drawing that follows with the same string in other fonts at the same places is drawn with its
// own, not with what the frame before prepared.
TEST_F(TextMaskRenderTest, OneStringInSeveralFacesSizesAndTurnsIsDrawnInEach) {
    const char* const faces[] = {"DejaVu Sans", "Liberation Serif", "DejaVu Sans Mono"};
    const int16_t heights[] = {-3, -5};
    const int16_t angles[] = {100, 0, 137};
    // Text i in face i / 6, size i / 3 and turn i: eighteen fonts, each once; `shift` moves them on.
    auto build = [&](int shift) {
        drawing.elementList.clear();
        drawing.elementCount = 2;
        drawing.elementList.resize(2);
        for (int i = 0; i < 18; ++i) {
            const double x = 60 + (i % 6) * 100, y = 60 + (i / 6) * 100;
            elemento& e = text(x, y, "Parcel 12", angles[i % 3], heights[(i / 3 + shift) % 2]);
            LogFont f = e.font();
            std::memset(f.faceName, 0, sizeof f.faceName);
            std::strcpy(f.faceName, faces[(i / 6 + shift) % 3]);
            e.setFont(f);
            segment(x - 12, y, x + 12, y); // enough to draw for bands
        }
    };
    auto draw = [](bool masks) {
        platform::textMasksUse() = masks;
        return render(680, 360);
    };
    for (const int shift : {0, 1, 2}) {
        build(shift);
        for (const double zoom : {1.0, 0.6}) {
            setZoomScale(zoom);
            const std::string name = "drawing " + std::to_string(shift) + " at zoom " + std::to_string(zoom);
            settings.threadLimit = 1;
            const QImage painter = draw(false);
            settings.threadLimit = 0;
            EXPECT_TRUE(sameImage(draw(true), painter, "text-one-string-many-fonts")) << name;
            if (zoom != 1.0) continue;
            // Every face, size and turn leaves ink of its own: no two texts of the frame look alike.
            std::vector<QImage> cells;
            for (int i = 0; i < 18; ++i)
                cells.push_back(painter.copy(10 + (i % 6) * 100, 10 + (i / 6) * 100, 100, 100));
            for (size_t a = 0; a < cells.size(); ++a) {
                EXPECT_GT(inkBox(cells[a]).width(), 8) << name << ": text " << a;
                for (size_t b = a + 1; b < cells.size(); ++b)
                    EXPECT_TRUE(cells[a] != cells[b]) << name << ": texts " << a << " and " << b;
            }
        }
    }
}

} // namespace
