// The drawing's extents taken through the spatial index are those of the walk over every record, to
// the last bit, at any zoom (texts reach by their frames), and stay so while the drawing is edited.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "ElementIndex.h"
#include "RenderFixture.h"

namespace {

class ExtentsIndexTest : public RenderTest {
  public:
    void TearDown() override {
        elementIndexUse() = true;
        RenderTest::TearDown();
    }
    // Some of everything, texts at every kind of angle with their extents, a few things far out.
    static void scatter(int seed, int n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> X(-300, 2700), Y(-300, 1900), d(-60, 60);
        for (int i = 0; i < n; ++i) {
            const double x = X(rng), y = Y(rng);
            switch (i % 8) {
            case 0:
                segment(x, y, x + d(rng), y + d(rng), 1, 191, 0, static_cast<int16_t>(i % 3));
                break;
            case 1:
                marker(x, y, i % 7);
                break;
            case 2: {
                const int32_t h =
                    polygon({{x, y}, {x + d(rng), y + 5}, {x + 30, y + d(rng)}, {x - 10, y + 20}});
                // Some headers claim fewer or more vertices than follow them.
                if (i % 5 == 2) drawing.elementList[h - 1].setVertexCount(static_cast<int16_t>(1 + i % 6));
                break;
            }
            case 3: {
                static constexpr int16_t angles[] = {100, 200, 0, 300, -100, 45, 1370};
                elemento& t = text(x, y, "Lote 17", angles[i % 7], static_cast<int16_t>(-8 - i % 20));
                t.setI16(off::extentCx, static_cast<int16_t>(20 + i % 90));
                t.setI16(off::extentCy, static_cast<int16_t>(8 + i % 30));
                break;
            }
            case 4:
            case 5: {
                elemento& a = append(i % 8 == 4 ? typeCircle : typeArc);
                a.setX(x);
                a.setY(y);
                a.setRadius(i % 3 ? d(rng) : std::abs(d(rng))); // negative radii too
                a.setF64(off::sweepAngle, 120);
                break;
            }
            case 6:
                segment(x, y, x + 3000, y - 40);
                break; // across most of the sheet
            default:
                if (i % 40 == 7) {
                    elemento& p = append(typeBitmap);
                    p.setX(x);
                    p.setY(y);
                    p.setF64(off::pictureWidth, 150);
                    p.setF64(off::pictureHeight, -90);
                } else {
                    marker(x, y, 1).setLayer(static_cast<int16_t>(i % 4));
                }
                break;
            }
        }
    }
    static std::array<double, 6> extents(bool indexed) {
        elementIndexUse() = indexed;
        std::array<double, 6> v{};
        computeExtents(v[0], v[1], v[2], v[3], v[4], v[5]);
        return v;
    }
    static void expectSameExtents(const std::string& name) {
        for (const double zoom : {0.02, 0.3, 1.0, 7.5}) {
            setZoomScale(zoom);
            const std::array<double, 6> walked = extents(false), indexed = extents(true);
            for (size_t i = 0; i < walked.size(); ++i)
                EXPECT_EQ(std::bit_cast<uint64_t>(indexed[i]), std::bit_cast<uint64_t>(walked[i]))
                    << name << ", zoom " << zoom << ", value " << i << ": " << indexed[i] << " against "
                    << walked[i];
        }
    }
};

TEST_F(ExtentsIndexTest, EqualTheWalkOverEveryRecordThroughEdits) {
    for (const int seed : {1, 2, 3}) {
        drawing.elementCount = 2;
        drawing.elementList.resize(2);
        drawing.sheetWidth = seed == 3 ? 5000 : 0; // a sheet that holds the whole drawing, or none
        drawing.sheetHeight = seed == 3 ? 4000 : 0;
        scatter(seed, 3000);
        const std::string name = "seed " + std::to_string(seed);
        expectSameExtents(name);

        // Elements that push each edge out, one far text, a layer hidden, a shorter count.
        elemento& far = drawing.elementList[drawing.elementCount / 2];
        far = elemento{};
        far.setType(typeSegment);
        far.setX(-9000);
        far.setY(12000);
        far.setF64(off::segX2, 15000);
        far.setF64(off::segY2, -7000);
        expectSameExtents(name + ", a segment moved far out");
        text(20000, 20000, "far", 45, -30).setI16(off::extentCx, 500);
        expectSameExtents(name + ", a far text");
        drawing.layerSettings.layerVisible[2] = false;
        expectSameExtents(name + ", layer 2 hidden");
        drawing.layerSettings.layerVisible[2] = true;
        drawing.layerSettings.textsVisible = seed != 2;
        drawing.elementCount -= 700;
        expectSameExtents(name + ", 700 records behind the count");
        drawing.elementCount += 700;
        drawing.elementList[10].setX(std::numeric_limits<double>::quiet_NaN());
        drawing.elementList[11].setX(std::numeric_limits<double>::infinity());
        expectSameExtents(name + ", coordinates that are no finite numbers");
        drawing.layerSettings.textsVisible = true;
    }
}

} // namespace
