// The renderer's shortcuts (elements hidden under a fill that covers the whole image are left out,
// bands painted in place on worker threads) must paint exactly the pixels of the plain walk.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "RenderFixture.h"
#include "RenderWorkers.h"
#include "ViewSeams.h"

namespace {

class RenderSkipTest : public RenderTest {
  public:
    static elemento& filledCircle(double x, double y, double r, int pattern = 198, int color = 2,
                                  int16_t layer = 0) {
        elemento& c = append(typeCircle, layer);
        c.setX(x);
        c.setY(y);
        c.setRadius(r);
        c.setU16(off::circleThickness, 2);
        c.setU16(off::circleLinePattern, 191);
        c.setU16(off::circleFillPattern, pattern);
        c.setU16(off::circleColor, color);
        return c;
    }
    static int32_t filledPolygon(std::initializer_list<std::pair<double, double>> points, int pattern,
                                 int color) {
        return polygon(points, pattern, color);
    }
    // Some of everything, spread over the 240 x 180 image and beyond its edges.
    static void assorted(int seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> X(-40, 280), Y(-40, 220), d(-90, 90);
        for (int i = 0; i < 40; ++i) {
            const double x = X(rng), y = Y(rng);
            segment(x, y, x + d(rng), y + d(rng), 1 + i % 4, i % 3 ? 191 : 198, i % 3);
            marker(x, y, i % 7);
            const int32_t h =
                polygon({{x, y}, {x + 50, y + 5}, {x + 30, y + 40}}, i % 2 ? 197 : 0, 1, 1 + i % 2);
            drawing.elementList[h - 1].setU32(off::hatched, i % 3 == 0);
            drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.1);
            if (i % 4 == 0) text(x, y, "Lote 17", i % 8 ? 100 : 50, -14, i % 3);
            elemento& a = append(typeArc);
            a.setX(y);
            a.setY(x);
            a.setRadius(std::abs(d(rng)));
            a.setF64(off::startAngle, x);
            a.setF64(off::sweepAngle, 120);
            a.setU16(off::arcThickness, 1 + i % 3);
            a.setU16(off::arcLinePattern, 191);
        }
    }
    static QImage renderWith(bool skip, int threads, QImage::Format format = QImage::Format_RGB32,
                             QRect clip = QRect()) {
        renderSettings()->skipHiddenElements = skip;
        renderSettings()->threadLimit = threads;
        QImage img(240, 180, format);
        img.fill(Qt::white);
        {
            platform::DeviceContext dc(&img);
            if (!clip.isNull()) dc.setClipBox(clip);
            redrawDrawing(dc);
        }
        return img.convertToFormat(QImage::Format_RGB32);
    }
};

struct SkipCase {
    const char* name;
    void (*build)();
};

// Each scene ends in drawing over what came before it; the pixels must not depend on the shortcut.
const SkipCase kSkipCases[] = {
    {"covering_fill_then_more",
     [] {
         RenderSkipTest::assorted(1);
         RenderSkipTest::filledCircle(120, 90, 400);
         RenderSkipTest::assorted(2);
     }},
    {"fill_missing_a_corner",
     [] {
         RenderSkipTest::assorted(3);
         RenderSkipTest::filledCircle(120, 90, 149); // the corners lie 150 from the centre
         RenderSkipTest::assorted(4);
     }},
    {"several_covering_fills",
     [] {
         RenderSkipTest::filledCircle(100, 100, 500, 191, 1);
         RenderSkipTest::assorted(5);
         RenderSkipTest::filledCircle(150, 60, 900, 217, 0);
         RenderSkipTest::assorted(6);
         RenderSkipTest::filledCircle(0, 0, 600, 198, 2);
     }},
    {"dimmed_covering_fill",
     [] {
         drawing.layerSettings.dimOtherLayers = 1;
         drawing.layerSettings.activeLayer = 0;
         RenderSkipTest::assorted(7);
         RenderSkipTest::filledCircle(120, 90, 400, 198, 2, 3);
         RenderSkipTest::assorted(8);
     }},
    // Enough elements that the bands' lists are sorted out on several threads, each over its own
    // slice, and many of them crossing band edges.
    {"thousands_across_band_edges",
     [] {
         for (int seed = 10; seed < 80; ++seed)
             RenderSkipTest::assorted(seed);
     }},
    {"covering_fill_on_a_hidden_layer",
     [] {
         drawing.layerSettings.layerVisible[4] = 0;
         RenderSkipTest::assorted(9);
         RenderSkipTest::filledCircle(120, 90, 400, 198, 2, 4);
     }},
    // Circle fills over one another: each earlier one writes only what no later one covers.
    {"circle_fills_over_each_other",
     [] {
         std::mt19937 rng(31);
         std::uniform_real_distribution<double> X(-60, 300), Y(-60, 240), rad(3, 160);
         const int patterns[] = {191, 198, 217, 197};
         for (int i = 0; i < 40; ++i) {
             RenderSkipTest::filledCircle(X(rng), Y(rng), rad(rng), patterns[i % 4], i % 5);
             if (i % 8 == 0) RenderSkipTest::assorted(40 + i);
         }
     }},
    {"dimmed_and_hidden_circles_between_fills",
     [] {
         drawing.layerSettings.dimOtherLayers = 1;
         drawing.layerSettings.activeLayer = 0;
         drawing.layerSettings.layerVisible[4] = 0;
         for (int i = 0; i < 24; ++i) {
             const int16_t layer = i % 3 == 1 ? 3 : i % 5 == 2 ? 4 : 0; // dimmed, hidden or shown
             RenderSkipTest::filledCircle(20 + i * 9, 30 + (i * 37) % 120, 25 + (i * 13) % 70,
                                          i % 2 ? 198 : 191, i % 4, layer);
         }
         RenderSkipTest::assorted(60);
     }},
    // Rows of small circles whose spans meet end to end or overlap by a pixel or two.
    {"circle_fills_side_by_side",
     [] {
         for (int row = 0; row < 5; ++row)
             for (int i = 0; i < 9; ++i)
                 RenderSkipTest::filledCircle(i * (34 + row % 3) - 3, 20 + row * 40 + i % 4,
                                              17 + (row + i) % 3, (row + i) % 2 ? 198 : 217, (row + i) % 3);
         RenderSkipTest::filledCircle(120, 90, 60, 191, 4); // over the middle of them all
         for (int i = 0; i < 9; ++i)
             RenderSkipTest::filledCircle(i * 34, 95, 17, 198, i % 3);
     }},
    // Polygon fills over the 240 x 180 image (a pixel a sheet unit): covering it, or all but a
    // sliver along an edge or at a corner, turned, crossing themselves, or wound twice.
    {"covering_polygon_then_more",
     [] {
         RenderSkipTest::assorted(11);
         RenderSkipTest::filledPolygon({{-30, -20}, {300, -5}, {260, 230}, {120, 260}, {-10, 200}}, 198, 2);
         RenderSkipTest::assorted(12);
     }},
    {"polygon_edge_on_the_image_edge",
     [] {
         RenderSkipTest::assorted(13);
         RenderSkipTest::filledPolygon({{0, -50}, {300, -50}, {300, 250}, {0, 250}}, 197,
                                       1); // column 0 on the edge
         RenderSkipTest::assorted(14);
     }},
    {"polygon_edge_one_pixel_in",
     [] {
         RenderSkipTest::assorted(15);
         RenderSkipTest::filledPolygon({{-50, -50}, {300, -50}, {300, 179}, {-50, 179}}, 198,
                                       2); // the last row uncovered
     }},
    {"polygon_missing_a_corner",
     [] {
         RenderSkipTest::assorted(16);
         RenderSkipTest::filledPolygon(
             {{-100, -100}, {400, -100}, {400, 300}, {-100, 300}, {-100, 170}, {10, 181}}, 198, 2);
     }},
    {"turned_polygon_covering",
     [] {
         RenderSkipTest::assorted(17);
         RenderSkipTest::filledPolygon({{120, -200}, {420, 90}, {120, 380}, {-180, 90}}, 217, 0);
         RenderSkipTest::assorted(18);
     }},
    {"self_crossing_polygon",
     [] {
         RenderSkipTest::assorted(19);
         // A bow tie whose crossing lies in the image: each half covers a part of it only.
         RenderSkipTest::filledPolygon({{-100, -100}, {400, 300}, {400, -100}, {-100, 300}}, 198, 2);
     }},
    {"polygon_wound_twice",
     [] {
         RenderSkipTest::assorted(20);
         RenderSkipTest::filledPolygon(
             {{-50, -50}, {300, -50}, {300, 250}, {-50, 250}, {-50, -50}, {300, -50}, {300, 250}, {-50, 250}},
             198, 2);
         RenderSkipTest::assorted(21);
     }},
    {"dimmed_covering_polygon",
     [] {
         drawing.layerSettings.dimOtherLayers = 1;
         drawing.layerSettings.activeLayer = 0;
         RenderSkipTest::assorted(22);
         const int32_t h =
             RenderSkipTest::filledPolygon({{-30, -20}, {300, -5}, {260, 230}, {-10, 200}}, 198, 2);
         drawing.elementList[h - 1].setLayer(3);
         RenderSkipTest::assorted(23);
     }},
    {"unfilled_covering_polygon",
     [] {
         RenderSkipTest::assorted(24);
         RenderSkipTest::filledPolygon({{-30, -20}, {300, -5}, {260, 230}, {-10, 200}}, 0, 2);
         RenderSkipTest::assorted(25);
     }},
};

class SkipScenes : public RenderSkipTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipScenes, PaintTheSamePixelsWithAndWithoutSkipping) {
    GetParam().build();
    const QImage plain = renderWith(false, 1);
    EXPECT_TRUE(sameImage(renderWith(true, 1), plain, std::string("skip-one-thread-") + GetParam().name));
    EXPECT_TRUE(sameImage(renderWith(true, 5), plain, std::string("skip-bands-") + GetParam().name));
    EXPECT_TRUE(sameImage(renderWith(false, 5), plain, std::string("bands-") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SkipScenes, ::testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shortcut really leaves out what lies under a covering fill (pictures are counted by the
// renderer's picture painter, which shows whether the walk reached them), and only that.
TEST_F(RenderSkipTest, ElementsUnderACoveringFillAreNotVisited) {
    ShiftedCopyRender painter;
    painter.countOnly = true;
    const platform::ScopedSeam<RenderServices> seam(renderServices(), &painter);
    int& pictures = painter.pictures;
    append(typeMetafile);
    filledCircle(120, 90, 400);
    append(typeMetafile);
    renderWith(true, 1);
    EXPECT_EQ(pictures, 1) << "only the picture after the fill";
    pictures = 0;
    renderWith(false, 1);
    EXPECT_EQ(pictures, 2);
    pictures = 0;
    drawing.elementList[drawing.elementCount - 2].setRadius(100); // no longer covers
    renderWith(true, 1);
    EXPECT_EQ(pictures, 2);
}

// A polygon fill that covers the image hides what lies under it the same way; one that leaves a
// sliver of the image uncovered does not.
TEST_F(RenderSkipTest, ElementsUnderACoveringPolygonAreNotVisited) {
    ShiftedCopyRender painter;
    painter.countOnly = true;
    const platform::ScopedSeam<RenderServices> seam(renderServices(), &painter);
    int& pictures = painter.pictures;
    append(typeMetafile);
    const int32_t h = polygon({{-30, -20}, {300, -5}, {260, 230}, {-10, 200}}, 198, 2);
    append(typeMetafile);
    renderWith(true, 1);
    EXPECT_EQ(pictures, 1) << "only the picture after the fill";
    pictures = 0;
    renderWith(false, 1);
    EXPECT_EQ(pictures, 2);
    drawing.elementList[h].setX(241); // the first vertex now cuts the image's top-left corner off
    drawing.elementList[h].setY(0);
    drawing.elementList[h - 1].setX(0);
    drawing.elementList[h - 1].setY(5);
    pictures = 0;
    renderWith(true, 1);
    EXPECT_EQ(pictures, 2);
}

// Deep in a random drawing of large fills: the view the benchmark measures, in small.
TEST_F(RenderSkipTest, DeepZoomOfLargeFillsIsUnchanged) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> X(0, 400), Y(0, 300), rad(10, 120);
    for (int i = 0; i < 300; ++i) {
        const double x = X(rng), y = Y(rng);
        if (i % 3 == 0)
            filledCircle(x, y, rad(rng), i % 2 ? 198 : 217, i % 3);
        else
            segment(x, y, x + rad(rng), y - rad(rng), 1 + i % 3, 191, i % 3);
        if (i % 25 == 0) text(x, y, "Parcel 1234", i % 50 ? 100 : 50, -8, 1);
    }
    viewState.zoomScale = 11.0;
    viewState.scrollOriginX = 2000;
    viewState.scrollOriginY = 1600;
    updateZoomDependents();
    const QImage plain = renderWith(false, 1);
    EXPECT_TRUE(sameImage(renderWith(true, 1), plain, "deep-one-thread"));
    EXPECT_TRUE(sameImage(renderWith(true, 5), plain, "deep-bands"));
}

// Texts far larger than a band, turned every way, with anchors inside the image and far outside it
// (long texts reach in from afar): the culled walk and every band draw exactly what drawing every
// text without a cull draws.
TEST_F(RenderSkipTest, HugeTextsAcrossBandEdgesMatchEveryTextDrawnUnculled) {
    const struct {
        double x, y;
        const char* s;
        int16_t angle;
    } texts[] = {
        {10, 14, "Parcel 1234", 100},
        {2, 2, "W", 100},
        {-60, 8, "Lote 17 - parcela rural numero 1234567", 100},
        {25, -50, "Agua", 200},
        {40, 30, "ygjq", 0},
        {90, 20, "Mmm", 300},
        {-15, 40, "fff///", 50},
        {60, -8, "Ingreso", 150},
        {25, 60, "Parcel", -100},
        {120, 25, "|", 100},
        {10, 27, "__", 100},
        {-440, 20, "Lote 17 - parcela rural numero 1234567", 100},
        {-300, 40, "Lote 17 - parcela rural numero 1234567", 100},
    };
    for (const auto& t : texts)
        text(t.x, t.y, t.s, t.angle, -8, 2);
    // And many more, for texts whose ink just reaches over a band's edge.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> X(-100, 160), Y(-60, 120);
    std::uniform_int_distribution<int> length(1, 12), angle(-150, 400);
    for (int i = 0; i < 60; ++i) {
        const std::string s = std::string("Agua Wq_|gjMy").substr(0, static_cast<size_t>(length(rng)));
        text(X(rng), Y(rng), s.c_str(), static_cast<int16_t>(i % 3 ? 100 * (i % 4) : angle(rng)), -8, i % 3);
    }
    for (double zoom : {11.0, 4.0}) {
        viewState.zoomScale = zoom;
        viewState.scrollOriginX = 40;
        viewState.scrollOriginY = 70;
        updateZoomDependents();
        // Every text drawn one by one, none culled.
        QImage plain(240, 180, QImage::Format_RGB32);
        plain.fill(Qt::white);
        {
            platform::DeviceContext dc(&plain);
            for (int32_t k = 3; k <= drawing.elementCount; ++k)
                renderOneElement(k, dc);
        }
        int ink = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                ink += !isWhite(plain, x, y);
        EXPECT_GT(ink, 5000) << "the texts must really reach the image";
        const std::string name = "huge-texts-zoom" + std::to_string(int(zoom));
        EXPECT_TRUE(sameImage(renderWith(false, 1), plain, name + "-culled"));
        EXPECT_TRUE(sameImage(renderWith(true, 1), plain, name));
        EXPECT_TRUE(sameImage(renderWith(true, 3), plain, name + "-bands"));
        EXPECT_TRUE(sameImage(renderWith(true, 8), plain, name + "-narrow-bands"));
    }
}

// Bands are painted in place on 32-bit images, also when the clip box leaves out a margin of the
// image (bands cover the clip box only, so only that part is compared).
TEST_F(RenderSkipTest, BandsMatchOneThreadOnEveryFormatAndClip) {
    assorted(11);
    filledCircle(60, 40, 50, 217, 1);
    assorted(12);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (QRect clip : {QRect(0, 0, 240, 180), QRect(13, 9, 200, 150)}) {
            const std::string name =
                "format" + std::to_string(int(format)) + "-clip" + std::to_string(clip.left());
            EXPECT_TRUE(sameImage(renderWith(true, 4, format, clip).copy(clip),
                                  renderWith(true, 1, format, clip).copy(clip), name));
        }
    }
}

TEST(RenderWorkersTest, EveryTaskRunsOnceAndNestedCallsRunInPlace) {
    for (int count : {1, 2, 7, 16}) {
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> nested{0};
        runOnRenderWorkers(count, [&](int i) {
            ++runs[i];
            runOnRenderWorkers(3, [&](int) { ++nested; });
        });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << count << " tasks, task " << i;
        EXPECT_EQ(nested.load(), 3 * count);
    }
    runOnRenderWorkers(0, [](int) { FAIL() << "no task to run"; });
}

// Shared tasks: each runs once, on no more threads than asked for; a thread held up in one task
// holds up only that task, because the others take the rest.
TEST(RenderWorkersTest, SharedTasksRunOnceEachAndGoToWhicheverThreadIsFree) {
    for (const auto& [count, threads] :
         {std::pair{1, 8}, std::pair{5, 1}, std::pair{6, 2}, std::pair{16, 8}, std::pair{3, 16}}) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        std::set<std::thread::id> ran;
        std::atomic<int> nested{0};
        shareOnRenderWorkers(count, threads, [&](int i) {
            ++runs[i];
            shareOnRenderWorkers(2, 4, [&](int) { ++nested; });
            std::lock_guard<std::mutex> lock(mutex);
            ran.insert(std::this_thread::get_id());
        });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << count << " tasks, task " << i;
        EXPECT_EQ(nested.load(), 2 * count);
        EXPECT_LE(ran.size(), size_t(std::min(count, threads)))
            << count << " tasks on " << threads << " threads";
    }
    // The first task taken waits for all the others: only a second thread taking them all can let it end.
    std::atomic<int> taken{0}, done{0};
    std::atomic<bool> heldUpAlone{false};
    shareOnRenderWorkers(6, 2, [&](int) {
        if (taken++ == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (done.load() < 5 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            heldUpAlone = done.load() == 5;
        } else {
            ++done;
        }
    });
    EXPECT_TRUE(heldUpAlone.load());
    shareOnRenderWorkers(0, 4, [](int) { FAIL() << "no task to run"; });
}

TEST(RenderWorkersTest, CallsFromSeveralThreadsAllComplete) {
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&total] {
            for (int round = 0; round < 50; ++round)
                runOnRenderWorkers(5, [&total](int i) { total += i + 1; });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 4 * 50 * 15);
}

} // namespace
