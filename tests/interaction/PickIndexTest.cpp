// Picks and snaps that take their candidates from the spatial index find exactly what a scan of
// every record finds, on random drawings, at random points, at several zooms and text scales.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ElementIndex.h"
#include "PickTests.h"
#include "Snapping.h"
#include "State.h"
#include "TestSupport.h"

namespace {

// Builds one random drawing from a seed; the test then runs the same search with elementIndexUse()
// off and on and compares the two answers.
class PickIndexTest : public FreshDrawing {
  protected:
    void TearDown() override {
        // The switch outlives the test, so it goes back to true whatever the last search left in
        // it.
        elementIndexUse() = true;
        FreshDrawing::TearDown();
    }
    // Appends a blank record of the given type. The reference is good only until the next add,
    // because the resize may move the records.
    static elemento& add(int32_t type) {
        drawing.elementList.resize(drawing.elementCount + 1);
        elemento& e = drawing.elementList[drawing.elementCount];
        e = elemento{};
        e.setType(type);
        ++drawing.elementCount;
        return e;
    }
    // Elements of every kind a pick or a snap looks at, close together so that many points hit
    // several of them; some vertices stand outside any polygon.
    static void scatter(int seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> X(0, 600), Y(0, 400), d(-30, 30);
        for (int i = 0; i < 1500; ++i) {
            const double x = X(rng), y = Y(rng);
            // The remainder fixes the mix: 1500 rounds give 188 polygons of four records each and
            // 1312 single records, 2064 in all.
            switch (i % 8) {
            case 0: {
                elemento& e = add(typeSegment);
                e.setX(x), e.setY(y), e.setZ(i);
                e.setF64(off::segX2, x + d(rng)), e.setF64(off::segY2, y + d(rng)), e.setF64(off::segZ2, -i);
                break;
            }
            case 1:
                add(typeMarker).setX(x), drawing.elementList[drawing.elementCount - 1].setY(y);
                break;
            case 2: {
                elemento& h = add(typePolygonHeader);
                // The header is filled in completely before its vertices are added, since those
                // adds may leave h dangling.
                h.setX(x), h.setY(y), h.setVertexCount(3);
                for (int v = 1; v <= 3; ++v) {
                    elemento& ve = add(typePolygonVertex);
                    ve.setX(x + d(rng)), ve.setY(y + d(rng)), ve.setI32(off::vertexNumber, v);
                }
                break;
            }
            case 3: {
                // Round 3 of eight follows the polygon round, so the record before is that
                // polygon's third vertex.
                elemento& ve = add(typePolygonVertex); // an orphan: its edge starts at the record before
                ve.setX(x), ve.setY(y);
                break;
            }
            case 4:
            case 5: {
                elemento& c = add(i % 8 == 4 ? typeCircle : typeArc);
                // The radius falls between -30 and 30, so negative ones occur too, and both
                // searches must treat them alike.
                c.setX(x), c.setY(y), c.setRadius(d(rng));
                c.setF64(off::startAngle, x), c.setF64(off::sweepAngle, d(rng) * 6);
                break;
            }
            case 6: {
                elemento& t = add(typeText);
                t.setF64(off::anchorX, x), t.setF64(off::anchorY, y);
                std::strcpy(reinterpret_cast<char*>(t.bytes.data() + off::text), "Lote");
                // Here i leaves remainder 6 on division by 8, so the widths run 26, 34, 42, 50,
                // 58.
                t.setI16(off::extentCx, static_cast<int16_t>(20 + i % 40));
                t.setI16(off::extentCy, 9);
                t.setI16(off::textAngle, i % 3 ? 100 : 450);
                break;
            }
            default: {
                elemento& p = add(typeBitmap);
                p.setX(x), p.setY(y), p.setF64(off::pictureWidth, 40), p.setF64(off::pictureHeight, 30);
                break;
            }
            }
        }
    }
};

TEST_F(PickIndexTest, PicksAndSnapsFindWhatAScanOfEveryRecordFinds) {
    scatter(5);
    interaction.snapToPoints = 1;
    interaction.snapToZ = 1;
    std::mt19937 rng(9);
    // Points reach 20 units beyond the area where elements are placed, so some fall outside it.
    std::uniform_real_distribution<double> X(-20, 620), Y(-20, 420);
    const struct {
        double zoom, textScale, tolerance;
    } settings[] = {{1, 1, 4}, {0.25, 1, 16}, {4, 2.5, 1}, {1, 0.5, 0.5}};
    int picks = 0, snaps = 0;
    for (const auto& s : settings) {
        viewState.zoomScale = s.zoom;
        viewState.textScale = s.textScale;
        viewState.pickTolerance = viewState.gripTolerance = s.tolerance;
        for (int i = 0; i < 400; ++i) {
            const point3 p{X(rng), Y(rng), 0};
            auto pick = [&](bool indexed) {
                // Set on entry to the search, so the result doesn't depend on which variant ran
                // before.
                elementIndexUse() = indexed;
                return findElementNear(p, viewState.pickTolerance, true,
                                       [&](int32_t k) { return pickElement(p, k); });
            };
            auto snap = [&](bool indexed) {
                elementIndexUse() = indexed;
                // A fresh copy for each run, so the second snap starts from the same point as the
                // first.
                point3 q = p;
                const bool hit = snapToExistingPoint(q.x, q.y, q.z);
                return std::make_pair(hit, q);
            };
            // The plain scan gives the expected answer, with 0 for no hit.
            const int32_t scanned = pick(false);
            ASSERT_EQ(pick(true), scanned) << "pick at " << p.x << ", " << p.y << " zoom " << s.zoom;
            const auto scannedSnap = snap(false);
            ASSERT_EQ(snap(true), scannedSnap) << "snap at " << p.x << ", " << p.y << " zoom " << s.zoom;
            picks += scanned != 0;
            snaps += scannedSnap.first;
        }
    }
    // The points hit often enough for the comparison to mean something.
    EXPECT_GT(picks, 300);
    // Out of 1600 points; two searches that both find nothing would agree as well.
    EXPECT_GT(snaps, 50);
}

} // namespace
