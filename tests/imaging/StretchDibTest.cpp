// Stretching pictures into their boxes: nearest samples, visible parts only, mirrored boxes; averaged
// pictures shown smaller, from the picture or from its reduced copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DibSection.h"
#include "StretchDib.h"

using namespace imaging;

namespace {

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, X = 0xFF123456;

CDIBSectionLite quadrants(int bits) {
    CDIBSectionLite dib;
    std::vector<RgbQuad> table = {RgbQuad{0, 0, 255, 0}, RgbQuad{0, 255, 0, 0}, RgbQuad{255, 0, 0, 0},
                                  RgbQuad{255, 255, 255, 0}};
    EXPECT_TRUE(dib.create(2, 2, bits, table));
    dib.setPixel(0, 0, 0xFF0000);
    dib.setPixel(1, 0, 0x00FF00);
    dib.setPixel(0, 1, 0x0000FF);
    dib.setPixel(1, 1, 0xFFFFFF);
    return dib;
}

TEST(StretchDib, EveryDepthStretchesToTheSamePixels) {
    for (int bits : {4, 8, 16, 24, 32}) {
        const CDIBSectionLite dib = quadrants(bits);
        const Rgb32Image image = stretchWhole(dib, 4, 4);
        const std::vector<uint32_t> expected = {R, R, G, G, R, R, G, G, B, B, W, W, B, B, W, W};
        EXPECT_EQ(image.pixels, expected) << bits;
    }
}

TEST(StretchDib, OnlyTheVisiblePartIsWritten) {
    const CDIBSectionLite dib = quadrants(24);
    DisplayCopy copy(dib);
    // Destination 1000 x 1000 at (-500, -500); the visible window is 4 x 2 pixels around the origin.
    std::vector<uint32_t> out(4 * 2, X);
    copy.stretchVisible(PixelBox{-500, -500, 500, 500}, PixelBox{-2, -1, 2, 1}, out.data(), 4);
    const std::vector<uint32_t> expected = {R, R, G, G, B, B, W, W};
    EXPECT_EQ(out, expected);
    // Pixels outside the destination stay as they were.
    std::vector<uint32_t> edge(3, X);
    copy.stretchVisible(PixelBox{0, 0, 2, 2}, PixelBox{1, 0, 4, 1}, edge.data(), 3);
    EXPECT_EQ(edge, (std::vector<uint32_t>{G, X, X}));
}

TEST(StretchDib, PackedBytesThatCannotBeViewedInPlaceAreConverted) {
    // A 2 x 1 picture of 32-bit bit fields (red in the high byte order B, G, R masks swapped).
    std::vector<uint8_t> packed(40 + 12 + 8, 0);
    const uint32_t header[] = {40, 2, 1};
    std::memcpy(packed.data(), header, 12);
    const uint16_t planes = 1, bits = 32;
    std::memcpy(packed.data() + 12, &planes, 2);
    std::memcpy(packed.data() + 14, &bits, 2);
    const uint32_t compression = BI_BITFIELDS;
    std::memcpy(packed.data() + 16, &compression, 4);
    const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0x00FF0000}; // red low, blue high
    std::memcpy(packed.data() + 40, masks, 12);
    const uint32_t pixels[2] = {0x000000FF, 0x00FF0000};
    std::memcpy(packed.data() + 52, pixels, 8);
    DisplayCopy copy(packed.data(), packed.size());
    ASSERT_TRUE(copy.valid());
    std::vector<uint32_t> out(2, X);
    copy.stretchVisible(PixelBox{0, 0, 2, 1}, PixelBox{0, 0, 2, 1}, out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{R, B}));
    const std::vector<uint8_t> junk(30, 0);
    EXPECT_FALSE(DisplayCopy(junk.data(), junk.size()).valid());
}

TEST(StretchDib, ABoxWithNegativeSizeMirrors) {
    const CDIBSectionLite dib = quadrants(32);
    DisplayCopy copy(dib);
    std::vector<uint32_t> out(4, X);
    copy.stretchVisible(PixelBox{2, 0, 0, 2}, PixelBox{0, 0, 2, 2}, out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{G, R, W, B}));
}

TEST(StretchDib, LargePicturesShownSmallAndDeep) {
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.create(4096, 2048, 24));
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 4096; ++x)
            dib.setPixel(x, y, x < 2048 ? 0xFF0000 : 0x0000FF);
    DisplayCopy copy(dib);
    std::vector<uint32_t> out(64 * 32, X);
    copy.stretchVisible(PixelBox{0, 0, 64, 32}, PixelBox{0, 0, 64, 32}, out.data(), 64);
    EXPECT_EQ(out[0], R);
    EXPECT_EQ(out[31], R);
    EXPECT_EQ(out[32], B);
    EXPECT_EQ(out[64 * 32 - 1], B);
    std::vector<uint32_t> one(1, X);
    copy.stretchVisible(PixelBox{0, 0, 4096 * 50, 2048 * 50}, PixelBox{2048 * 50, 7, 2048 * 50 + 1, 8},
                        one.data(), 1);
    EXPECT_EQ(one[0], B);
}

// A white picture ruled with one-pixel black lines every `spacing` pixels, both ways.
CDIBSectionLite ruledGrid(int32_t w, int32_t h, int32_t spacing) {
    CDIBSectionLite dib;
    EXPECT_TRUE(dib.create(w, h, 24));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = dib.row(y);
        for (int32_t x = 0; x < w; ++x)
            std::memset(row + 3 * x, (x % spacing == 0 || y % spacing == 0) ? 0 : 255, 3);
    }
    return dib;
}

// Destination columns whose pixel in row `y` is darker than the white between the lines.
int darkColumnRuns(const Rgb32Image& image, int32_t y) {
    int runs = 0;
    bool inRun = false;
    for (int32_t x = 0; x < image.width; ++x) {
        const bool dark = (image.pixels[size_t(y) * size_t(image.width) + size_t(x)] & 0xFF) < 240;
        if (dark && !inRun) ++runs;
        inRun = dark;
    }
    return runs;
}

TEST(ReducedCopies, EachLevelIsTheMeanOfTwoByTwoOfTheOneBefore) {
    // 5 x 3, 8 bits: pixel value = 10 x + 50 y in every channel.
    CDIBSectionLite dib;
    std::vector<RgbQuad> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    ASSERT_TRUE(dib.create(5, 3, 8, grey));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            dib.row(y)[x] = uint8_t(10 * x + 50 * y);
    ReducedCopies copies;
    ASSERT_TRUE(copies.build(dib.view()));
    ASSERT_EQ(copies.levels(), 3); // 3 x 2, 2 x 1, 1 x 1
    const Rgb32Image& one = copies.level(1);
    ASSERT_EQ(one.width, 3);
    ASSERT_EQ(one.height, 2);
    auto v = [](uint32_t p) { return int(p & 0xFF); };
    EXPECT_EQ(v(one.pixels[0]), 30);  // (0 + 10 + 50 + 60) / 4
    EXPECT_EQ(v(one.pixels[2]), 65);  // odd last column counted twice: (40 + 40 + 90 + 90) / 4
    EXPECT_EQ(v(one.pixels[3]), 105); // odd last row counted twice: (100 + 110) / 2
    EXPECT_EQ(copies.level(2).width, 2);
    EXPECT_EQ(copies.level(2).height, 1);
    EXPECT_EQ(copies.level(3).width, 1);
    EXPECT_EQ(copies.level(3).height, 1);
    EXPECT_EQ(one.pixels[0] >> 24, 0xFFu);

    std::atomic<bool> cancel{true};
    EXPECT_FALSE(copies.build(dib.view(), &cancel));
    EXPECT_EQ(copies.levels(), 0);
}

TEST(AverageVisible, EveryLineOfARuledGridShowsWhereNearestSamplesLoseThem) {
    // 2000 x 1400 (the proportions of a 20000 x 14000 scan) ruled every 16 pixels, shown 5.3 times
    // smaller: 125 vertical lines, three screen pixels apart.
    const CDIBSectionLite grid = ruledGrid(2000, 1400, 16);
    const int32_t w = 377, h = 264;
    ReducedCopies copies;
    ASSERT_TRUE(copies.build(grid.view()));
    DisplayCopy copy(grid);
    for (const ReducedCopies* reduced : std::initializer_list<const ReducedCopies*>{nullptr, &copies}) {
        Rgb32Image image{w, h, std::vector<uint32_t>(size_t(w) * size_t(h), X)};
        copy.averageVisible(PixelBox{0, 0, w, h}, PixelBox{0, 0, w, h}, image.pixels.data(), size_t(w),
                            reduced);
        // A row between horizontal lines: one dark run per vertical line, and the line dark enough to see.
        const int32_t y = 10;
        EXPECT_EQ(darkColumnRuns(image, y), 125) << (reduced ? "from reduced copies" : "from the picture");
        for (int32_t line = 0; line < 125; ++line) {
            const int32_t centre = int32_t((line * 16 + 0.5) * w / 2000.0);
            uint32_t darkest = 255;
            for (int32_t x = std::max(0, centre - 1); x <= std::min(w - 1, centre + 1); ++x)
                darkest = std::min(darkest, image.pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFF);
            EXPECT_LE(darkest, 232u)
                << "line " << line; // a line split between two pixels darkens each by half its share
        }
        // Down a column between vertical lines: every horizontal line.
        int runs = 0;
        bool inRun = false;
        for (int32_t yy = 0; yy < h; ++yy) {
            const bool dark = (image.pixels[size_t(yy) * size_t(w) + 2] & 0xFF) < 240;
            if (dark && !inRun) ++runs;
            inRun = dark;
        }
        EXPECT_EQ(runs, 88);
    }
    // Nearest samples step over most lines.
    EXPECT_LT(darkColumnRuns(stretchWhole(grid, w, h), 10), 60);
}

TEST(AverageVisible, FullSizeAndLargerKeepTheExactPixels) {
    const CDIBSectionLite grid = ruledGrid(40, 30, 3);
    ReducedCopies copies;
    ASSERT_TRUE(copies.build(grid.view()));
    DisplayCopy copy(grid);
    struct Case {
        PixelBox dest, visible;
    } cases[] = {
        {{0, 0, 40, 30}, {0, 0, 40, 30}},             // full size
        {{-10, 5, 110, 95}, {0, 0, 60, 50}},          // 3 times larger, a part
        {{40, 30, 0, 0}, {0, 0, 40, 30}},             // full size, mirrored both ways
        {{0, 0, 4000, 3000}, {1000, 700, 1040, 740}}, // deep zoom
    };
    for (const Case& c : cases) {
        const size_t w = size_t(c.visible.width()), h = size_t(c.visible.height());
        std::vector<uint32_t> exact(w * h, X), averaged(w * h, X);
        copy.stretchVisible(c.dest, c.visible, exact.data(), w);
        copy.averageVisible(c.dest, c.visible, averaged.data(), w, &copies);
        EXPECT_EQ(averaged, exact) << c.dest.left << "," << c.dest.right;
    }
}

TEST(AverageVisible, MirroredAndPartialBoxesAverageTheSameArea) {
    // A picture that is red on its left half and blue on its right, shown at a quarter size
    // mirrored left to right: red on the right, blue on the left, whatever part is drawn.
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.create(64, 32, 32));
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
            dib.setPixel(x, y, x < 32 ? 0xFF0000 : 0x0000FF);
    ReducedCopies copies;
    ASSERT_TRUE(copies.build(dib.view()));
    DisplayCopy copy(dib);
    std::vector<uint32_t> whole(16 * 8, X), part(4 * 2, X);
    copy.averageVisible(PixelBox{16, 0, 0, 8}, PixelBox{0, 0, 16, 8}, whole.data(), 16, &copies);
    EXPECT_EQ(whole[0], B);
    EXPECT_EQ(whole[15], R);
    copy.averageVisible(PixelBox{16, 0, 0, 8}, PixelBox{6, 3, 10, 5}, part.data(), 4, &copies);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(part[size_t(y * 4 + x)], whole[size_t((y + 3) * 16 + x + 6)]);
}

} // namespace
