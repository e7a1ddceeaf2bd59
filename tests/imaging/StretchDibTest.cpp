// Stretching pictures into their boxes: nearest samples, visible parts only, mirrored boxes.
#include <gtest/gtest.h>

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
        for (int x = 0; x < 4096; ++x) dib.setPixel(x, y, x < 2048 ? 0xFF0000 : 0x0000FF);
    DisplayCopy copy(dib);
    std::vector<uint32_t> out(64 * 32, X);
    copy.stretchVisible(PixelBox{0, 0, 64, 32}, PixelBox{0, 0, 64, 32}, out.data(), 64);
    EXPECT_EQ(out[0], R);
    EXPECT_EQ(out[31], R);
    EXPECT_EQ(out[32], B);
    EXPECT_EQ(out[64 * 32 - 1], B);
    std::vector<uint32_t> one(1, X);
    copy.stretchVisible(PixelBox{0, 0, 4096 * 50, 2048 * 50}, PixelBox{2048 * 50, 7, 2048 * 50 + 1, 8}, one.data(), 1);
    EXPECT_EQ(one[0], B);
}

} // namespace
