// The vector step of the projective warps against the plain formula: every sample's result pixel
// the same, on whichever vector width the processor runs, for samples that land exactly on pixel
// edges and band edges, outside the result, beyond the horizon, and for counts that are no whole
// number of vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "AttachEngine.h"
#include "ProjectiveSpan.h"

namespace {

// What projectiveBlockOffsets gives for one sample, by projectiveMapPoint and the scale to pixels.
int32_t plainOffset(const ProjectiveRowMap& m, double y, int32_t i, int32_t low, int32_t high) {
    double x = i * m.step + m.sourceMinX, py = y;
    projectiveMapPoint(m.c, x, py);
    const double fx = (x - m.destinationMinX) * m.scale, fy = (py - m.destinationMinY) * m.scale;
    const int32_t rowStep = m.rowStep ? m.rowStep : m.resultWidth;
    if (!(fx > -1.0 && fx < m.resultWidth && fy > -1.0 && fy < std::min(high, m.resultHeight))) {
        return kProjectiveOutside;
    }
    if (low > 0 && !(fy >= low)) return kProjectiveOutside;
    return static_cast<int32_t>(fy) * rowStep + static_cast<int32_t>(fx);
}

struct MapCase {
    const char* name;
    double c[8];
    double step, sourceMinX, scale, destinationMinX, destinationMinY;
    int32_t width, height, rowStep;
    double rowFirst, rowStepY; // the source rows' sheet y: rowFirst + j * rowStepY
};

const MapCase kMaps[] = {
    // Halves of pixels: many samples fall exactly on pixel edges and on the edges of the result.
    {"identity, samples on the pixel edges",
     {1, 0, 0, 0, 1, 0, 0, 0},
     0.5,
     -2.0,
     1.0,
     0,
     0,
     40,
     30,
     0,
     -2.0,
     0.5},
    // Thirds: sums and products that come out a rounding away from a whole pixel, on either side.
    {"identity, samples a rounding from the pixel edges",
     {1, 0, 0, 0, 1, 0, 0, 0},
     1.0 / 3,
     1.0 / 3,
     1.0,
     0,
     0,
     400,
     300,
     0,
     1.0 / 3,
     1.0 / 3},
    {"keystone",
     {1.02, 0.05, 3.0, -0.03, 0.98, 7.0, 2e-5, -1.5e-5},
     0.37,
     100.0,
     0.8,
     90.0,
     0.0,
     700,
     500,
     0,
     0.0,
     0.41},
    {"turned and mirrored, rows bottom-up",
     {-0.6, 0.8, 900.0, 0.8, 0.6, -50.0, 1e-4, 3e-5},
     0.9,
     10.0,
     0.5,
     -400.0,
     -300.0,
     900,
     800,
     -900,
     5.0,
     0.77},
    // The denominator passes through zero inside the rows: infinities and NaN.
    {"crossing the horizon",
     {1, 0, 0, 0, 1, 0, 0.01, 0},
     1.0,
     -150.0,
     2.0,
     -100.0,
     -100.0,
     300,
     300,
     0,
     -20.0,
     1.0},
};

TEST(ProjectiveSpan, EveryVectorWidthGivesThePlainFormulasPixels) {
    for (const MapCase& mc : kMaps) {
        SCOPED_TRACE(mc.name);
        ProjectiveRowMap m;
        m.c = mc.c;
        m.step = mc.step;
        m.sourceMinX = mc.sourceMinX;
        m.scale = mc.scale;
        m.destinationMinX = mc.destinationMinX;
        m.destinationMinY = mc.destinationMinY;
        m.resultWidth = mc.width;
        m.resultHeight = mc.height;
        m.rowStep = mc.rowStep;
        // Whole results and bands of rows, with band edges where samples land exactly.
        const int32_t bands[][2] = {{0, mc.height}, {3, 17}, {mc.height / 2, mc.height}, {0, 1}};
        std::vector<int32_t> offsets(kProjectiveBlock);
        int64_t landed = 0, checked = 0;
        for (int32_t j = 0; j < 400; ++j) {
            const double y = mc.rowFirst + j * mc.rowStepY;
            for (const auto& band : bands)
                // Blocks from several starts, whole and cut short of a whole number of vectors.
                for (const int32_t first : {0, 5, 1000})
                    for (const int32_t n : {kProjectiveBlock, 1, 7, 13, 200}) {
                        projectiveBlockOffsets(m, y, first, n, band[0], band[1], offsets.data());
                        for (int32_t k = 0; k < n; ++k) {
                            const int32_t expected = plainOffset(m, y, first + k, band[0], band[1]);
                            if (offsets[k] != expected) {
                                ADD_FAILURE()
                                    << "row " << j << ", sample " << first + k << ", rows " << band[0] << ".."
                                    << band[1] << ": " << offsets[k] << " instead of " << expected;
                                return;
                            }
                            landed += expected != kProjectiveOutside;
                            ++checked;
                        }
                    }
        }
        // Both kinds of sample were met.
        EXPECT_GT(landed, 10000);
        EXPECT_LT(landed, checked);
    }
}

TEST(ProjectiveSpan, LaterSamplesOverwriteEarlierOnesWithinTheRows) {
    // Ten samples a pixel along a row: the last of each run stays.
    const double c[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    ProjectiveRowMap m;
    m.c = c;
    m.step = 0.1;
    m.resultWidth = 50;
    m.resultHeight = 4;
    std::vector<uint32_t> row(600), out(200, 0xFFFFFF);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint32_t>(i);
    splatProjectiveSpan(m, 2.5, row.data(), 0, 600, 0, 4, out.data());
    for (int32_t x = 0; x < 50; ++x) {
        double last = -1;
        for (int32_t i = 0; i < 600; ++i) {
            double px = i * 0.1, py = 2.5;
            projectiveMapPoint(c, px, py);
            if (static_cast<int32_t>(px) == x) last = i;
        }
        EXPECT_EQ(out[2 * 50 + x], static_cast<uint32_t>(last)) << x;
    }
}

} // namespace
