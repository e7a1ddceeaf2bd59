// The walk that takes its elements from the spatial index paints exactly the pixels of the walk
// over every record, at any zoom and place, and goes on doing so while the drawing is edited.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <random>
#include <string>

#include "Editing.h"
#include "ElementIndex.h"
#include "RenderFixture.h"
#include "Undo.h"

namespace {

class RenderIndexTest : public RenderTest {
  public:
    void TearDown() override {
        elementIndexUse() = true;
        viewState.textScale = 1;
        RenderTest::TearDown();
    }
    // Some of everything over a sheet far larger than the image, a few elements much larger than
    // the rest, and texts of several sizes.
    static void scatter(int seed, int n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> X(-300, 2700), Y(-300, 1900), d(-60, 60);
        for (int i = 0; i < n; ++i) {
            const double x = X(rng), y = Y(rng);
            switch (i % 7) {
            case 0:
                segment(x, y, x + d(rng), y + d(rng), 1 + i % 5, i % 3 ? 191 : 198, i % 3);
                break;
            case 1:
                marker(x, y, i % 7);
                break;
            case 2: {
                const int32_t h = polygon({{x, y}, {x + 50, y + 5}, {x + 30, y + 40}, {x - 10, y + 20}},
                                          i % 2 ? 197 : 0, 1, 1 + i % 2);
                drawing.elementList[h - 1].setU32(off::hatched, i % 3 == 0);
                drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.1);
                break;
            }
            case 3:
                text(x, y, "Lote 17", i % 8 ? 100 : 50, static_cast<int16_t>(-8 - i % 20), i % 3);
                break;
            case 4:
            case 5: {
                elemento& a = append(i % 7 == 4 ? typeCircle : typeArc);
                a.setX(x);
                a.setY(y);
                a.setRadius(i % 50 == 4 ? 900 : std::abs(d(rng)));
                a.setF64(off::startAngle, x);
                a.setF64(off::sweepAngle, 120);
                a.setU16(off::arcThickness, 1 + i % 3);
                a.setU16(off::arcLinePattern, 191);
                a.setU16(off::circleThickness, 1 + i % 3);
                a.setU16(off::circleLinePattern, 191);
                a.setU16(off::circleFillPattern, i % 11 == 4 ? 198 : 0);
                break;
            }
            default:
                segment(x, y, x + 3000, y - 40, 2);
                break; // crosses most of the sheet
            }
        }
    }
    static QImage renderAt(bool indexed, int threads, double zoom, int64_t originX, int64_t originY) {
        elementIndexUse() = indexed;
        renderSettings()->threadLimit = threads;
        viewState.zoomScale = zoom;
        updateZoomDependents();
        viewState.scrollOriginX = originX;
        viewState.scrollOriginY = originY;
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(Qt::white);
        platform::DeviceContext dc(&img);
        redrawDrawing(dc);
        return img;
    }
    // The same pixels with and without the index, on one thread and in bands, at places over the
    // whole sheet from far out to deep in.
    static void expectSamePixels(const std::string& name) {
        const struct {
            double zoom;
            int64_t x, y;
        } views[] = {{0.1, -40, -40}, {1, 0, 0},       {1, 900, 700},
                     {3, 2000, 1500}, {8, 9000, 4000}, {8, -2400, -2400}};
        int v = 0;
        for (const auto& view : views) {
            const std::string at = name + "-view" + std::to_string(v++);
            // The indexed walk first: it follows the edits made since the last frame.
            const QImage indexed = renderAt(true, 1, view.zoom, view.x, view.y);
            const QImage bands = renderAt(true, 4, view.zoom, view.x, view.y);
            const QImage plain = renderAt(false, 1, view.zoom, view.x, view.y);
            EXPECT_TRUE(sameImage(indexed, plain, at));
            EXPECT_TRUE(sameImage(bands, plain, at + "-bands"));
        }
    }
    static void selectEvery(int step, int from) {
        int selected = 0;
        for (int32_t k = 3 + from; k <= drawing.elementCount; k += step) {
            if (drawing.elementList[k - 1].type() == typePolygonVertex) continue;
            drawing.elementList[k - 1].setSelected(1);
            if (drawing.elementList[k - 1].type() == typePolygonHeader)
                for (int32_t v = k + 1;
                     v <= drawing.elementCount && drawing.elementList[v - 1].type() == typePolygonVertex; ++v)
                    drawing.elementList[v - 1].setSelected(1);
            interaction.selectedIndex = k;
            ++selected;
        }
        interaction.selectionActive = 1;
        interaction.multipleSelection = selected > 1;
        interaction.selectedCount = selected;
        interaction.selectionKind = 1;
    }
};

TEST_F(RenderIndexTest, PaintsTheSamePixelsAsTheFullWalk) {
    scatter(1, 1500);
    expectSamePixels("index");
    // Texts follow the text scale, which changes their reach without any record changing.
    viewState.textScale = 3;
    expectSamePixels("index-text-scale");
}

// Each edit goes through the program's own commands; the frame after it is painted from an index
// that has followed the edit.
TEST_F(RenderIndexTest, PaintsTheSamePixelsAfterEveryKindOfEdit) {
    scatter(2, 1200);
    expectSamePixels("before-edits");
    selectEvery(37, 0);
    interaction.moveVector = {700, -450, 0};
    ASSERT_TRUE(moveSelection());
    expectSamePixels("after-move");
    performUndo();
    expectSamePixels("after-undo-of-move");
    clearSelectionForUndo();
    selectEvery(23, 2);
    deleteSelection();
    expectSamePixels("after-delete");
    performUndo();
    expectSamePixels("after-undo-of-delete");
    clearSelectionForUndo();
    selectEvery(41, 1);
    const std::vector<uint8_t> copied = copySelectionRecords();
    ASSERT_FALSE(copied.empty());
    ASSERT_TRUE(pasteRecords(copied));
    interaction.moveVector = {-900, 300, 0};
    ASSERT_TRUE(moveSelection()); // the pasted records are the selection
    expectSamePixels("after-paste-and-move");
    reorderSelection(false);
    expectSamePixels("after-send-to-back");
    scatter(3, 100); // drawn on top
    expectSamePixels("after-adding");
}

// Texts whose anchors lie outside the view while their glyphs run into it, of every length and
// several heights, pointing in from each side, among many small texts: each text is looked up by
// the margin of texts like it, and none that paints into the view is left out.
TEST_F(RenderIndexTest, TextsRunningIntoTheViewFromOutsideArePainted) {
    scatter(4, 700);
    setZoomScale(1.0);
    const std::string wide(40, 'W');
    // The view is [0, 320) x [0, 240); a text's run is about 0.9 cells a character.
    const struct {
        int16_t angle;
        double x, y;   // the view edge the text points in from
        double dx, dy; // outwards from the view
    } sides[] = {{100, 0, 120, -1, 0}, {300, 320, 120, 1, 0}, {0, 160, 240, 0, 1}, {200, 160, 0, 0, -1}};
    int placed = 0;
    for (const auto& side : sides)
        for (const int length : {1, 6, 40})
            for (const int16_t height : {-3, -12, -40}) {
                const double cell = -height * viewState.textScale;
                const double out = 0.7 * 0.9 * length * cell + 0.3 * cell;
                const double along = (placed++ % 5 - 2) * 30.0; // spread along the edge
                text(side.x + side.dx * out + side.dy * along, side.y + side.dy * out + side.dx * along,
                     wide.substr(0, static_cast<size_t>(length)).c_str(), side.angle, height, placed % 3);
            }
    const QImage plain = renderAt(false, 1, 1.0, 0, 0);
    int painted = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            painted += plain.pixel(x, y) != 0xFFFFFFFFu;
    ASSERT_GT(painted, 5000) << "the texts reach into the view";
    EXPECT_TRUE(sameImage(renderAt(true, 1, 1.0, 0, 0), plain, "texts-into-view"));
    EXPECT_TRUE(sameImage(renderAt(true, 4, 1.0, 0, 0), plain, "texts-into-view-bands"));
}

// A drawing just read has no index yet. Its first frame sifts the records instead of waiting for one,
// and the index is built once the events waiting are handled, or else by the next frame; every
// frame paints the pixels of the walk over every record.
TEST_F(RenderIndexTest, TheFirstFrameOfADrawingReadLeavesTheIndexForLater) {
    scatter(4, 1500);
    const struct {
        double zoom;
        int64_t x, y;
        bool eventsHandled;
    } views[] = {
        {0.1, -10, -10, true}, {8, 9000, 4000, true}, {0.1, -10, -10, false}, {8, 9000, 4000, false}};
    for (const auto& view : views) {
        const std::string name =
            "zoom " + std::to_string(view.zoom) + (view.eventsHandled ? " idle" : " busy");
        const QImage plain = renderAt(false, 1, view.zoom, view.x, view.y);
        // The records change hands, as when a drawing is read: the index must be built afresh.
        ElementList records;
        records = std::move(drawing.elementList);
        drawing.elementList = std::move(records);
        ASSERT_TRUE(drawingIndexNeedsRebuild()) << name;
        EXPECT_TRUE(sameImage(renderAt(true, 4, view.zoom, view.x, view.y), plain, "index-missing")) << name;
        EXPECT_TRUE(drawingIndexNeedsRebuild()) << name;
        if (view.eventsHandled) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(drawingIndexNeedsRebuild()) << name;
        }
        EXPECT_TRUE(sameImage(renderAt(true, 4, view.zoom, view.x, view.y), plain, "index-built")) << name;
        EXPECT_FALSE(drawingIndexNeedsRebuild()) << name;
        QCoreApplication::processEvents();
    }
}

} // namespace
