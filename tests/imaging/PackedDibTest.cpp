// Packed DIBs: exact bytes of what the drawing file stores, reading back, and refusal of damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ByteFile.h"
#include "DibSection.h"
#include "PackedDib.h"
#include "StretchDib.h"

using namespace imaging;

namespace {

// Copies through memcpy because the fields read here need not be aligned: in a packed block the
// info header starts at offset 18. The value comes out in the host's byte order, so the
// little-endian numbers the tests expect need a little-endian machine. There is no bounds check;
// at + 4 must lie within b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
// Overwrites four bytes in place and never grows the vector, so the caller makes room first, as
// the bit-field masks below do with a resize before each put32.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// Makes a picture whose pixels vary with both x and y, so that swapped rows, swapped columns or a
// wrong stride show up in a comparison. Up to 8 bits each colour comes from the table itself;
// deeper pictures compute it, and 16 bits cannot hold all of it, so tests compare such pixels with
// dib.pixel and not with the formula.
CDIBSectionLite patterned(int w, int h, int bits) {
    CDIBSectionLite dib;
    std::vector<RgbQuad> table;
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            table.push_back(RgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a picture.
    EXPECT_TRUE(dib.create(w, h, bits, table));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
                // The step of 3 per column and 5 per row walks through the table: at 4 bits, x = 7
                // and y = 2 give 31 % 16 = entry 15. Blue equals the entry number, so no two
                // entries share a colour and each colour stands for exactly one index.
                const RgbQuad q = table[size_t((x * 3 + y * 5) % (1 << bits))];
                dib.setPixel(x, y, (uint32_t(q.red) << 16) | (uint32_t(q.green) << 8) | q.blue);
            } else {
                dib.setPixel(x, y,
                             uint32_t((x * 37) & 255) << 16 | uint32_t((y * 11) & 255) << 8 |
                                 uint32_t((x + y) & 255));
            }
        }
    return dib;
}

// A row is rounded up to whole 32-bit words: 33 pixels of 1 bit need two words, so 8 bytes, while
// 32 pixels fit in one, so 4. 7 pixels of 16 bits are 14 bytes and become 16.
TEST(ScanLineBytes, PadsRowsTo32Bits) {
    struct Case {
        int width, bits;
        uint64_t bytes;
    } cases[] = {{1, 24, 4},  {33, 1, 8}, {100, 24, 300}, {3, 8, 4},           {5, 4, 4},
                 {7, 16, 16}, {1, 32, 4}, {32, 1, 4},     {100000, 24, 300000}};
    for (const Case& c : cases)
        EXPECT_EQ(CDIBSectionLite::ScanLineBytes(c.width, c.bits), c.bytes) << c.width << " x " << c.bits;
}

// A count of 0 means the full table of 2^bits entries up to 8 bits and no table above. Bit fields
// count their three masks as entries. A count above the depth's maximum is cut, 300 to 256 at 8
// bits; refusing such a count is left to readPackedDib, which answers colorCount for 257 below.
TEST(ColorTableSize, FollowsDepthCompressionAndCount) {
    struct Case {
        int bits;
        uint32_t compression, used, entries;
    } cases[] = {{1, BI_RGB, 0, 2},        {4, BI_RGB, 0, 16}, {8, BI_RGB, 0, 256},      {8, BI_RGB, 20, 20},
                 {8, BI_RGB, 300, 256},    {16, BI_RGB, 0, 0}, {16, BI_BITFIELDS, 0, 3}, {24, BI_RGB, 0, 0},
                 {32, BI_BITFIELDS, 0, 3}, {32, BI_RGB, 0, 0}, {1, BI_RGB, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CDIBSectionLite::ColorTableSize(c.bits, c.compression, c.used), c.entries)
            << c.bits << "/" << c.used;
}

TEST(PackedDibBlock, TwentyFourBitPictureIsLaidOutExactly) {
    const CDIBSectionLite dib = patterned(100, 50, 24);
    const std::vector<uint8_t> block = packedDibBlock(dib);
    // Three parts follow each other: a 4-byte length, the 14-byte file header, and the packed DIB
    // of 40 header bytes plus 50 rows of 300 bytes, 15040 in all. The length at offset 0 counts
    // the packed DIB alone, whereas the size at offset 6 counts the file header too.
    ASSERT_EQ(block.size(), 4u + 14u + 15040u);
    EXPECT_EQ(u32(block, 0), 15040u);
    EXPECT_EQ(u16(block, 4), 0x4D42);
    EXPECT_EQ(u32(block, 6), 15040u + 14u);
    EXPECT_EQ(u16(block, 10), 0);
    EXPECT_EQ(u16(block, 12), 0);
    // The offset of the pixels is counted from the start of the file header, not of the block: 14
    // + 40 = 54. In the block itself they therefore start at 4 + 54 = 58, which the row
    // comparisons below use.
    EXPECT_EQ(u32(block, 14), 54u);
    // BITMAPINFOHEADER: 40, 100, 50, 1 plane, 24 bits, BI_RGB, image size, no resolution or counts.
    const uint32_t header[] = {40, 100, 50};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(u32(block, 18 + 4 * i), header[i]);
    EXPECT_EQ(u16(block, 30), 1);
    EXPECT_EQ(u16(block, 32), 24);
    EXPECT_EQ(u32(block, 34), 0u);
    EXPECT_EQ(u32(block, 38), 15000u);
    // These four fields, at 24 to 36 within the info header, are the two resolutions and the two
    // colour counts.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(u32(block, 42 + 4 * i), 0u);
    // Rows bottom-up: the first stored row is the picture's last one.
    EXPECT_EQ(0, std::memcmp(block.data() + 58, dib.row(49), 300));
    // The last stored row starts 49 rows of 300 bytes after the first and must be the picture's
    // top one. Checking both ends catches a writer that keeps the rows in top-down order.
    EXPECT_EQ(0, std::memcmp(block.data() + 58 + 300 * 49, dib.row(0), 300));
}

TEST(PackedDibBlock, EightAndOneBitPicturesCarryTheirColourTables) {
    // The offset is 14 + 40 plus four bytes per table entry: 1024 for 8 bits gives 1078, 8 for 1
    // bit gives 62, and 64 for 4 bits gives 118.
    struct Case {
        int bits;
        uint32_t offset;
    } cases[] = {{8, 1078}, {1, 62}, {4, 118}};
    for (const Case& c : cases) {
        const CDIBSectionLite dib = patterned(9, 3, c.bits);
        const std::vector<uint8_t> block = packedDibBlock(dib);
        const uint32_t n = u32(block, 0);
        EXPECT_EQ(u32(block, 14), c.offset) << c.bits;
        // The offset includes the 14-byte file header but the length does not, hence the
        // subtraction. At 8 bits, 9 pixels pad to 12 bytes, so n = 1078 - 14 + 36 = 1100.
        EXPECT_EQ(n, c.offset - 14 + CDIBSectionLite::ScanLineBytes(9, c.bits) * 3) << c.bits;
        EXPECT_EQ(block.size(), 18u + n);
        // Colour table straight after the header, in B, G, R, 0 order.
        const RgbQuad* table = dib.GetColorTable();
        EXPECT_EQ(0, std::memcmp(block.data() + 58, table, 4u << c.bits)) << c.bits;
    }
}

TEST(PackedDibBlock, OneBitRowsHoldTheBitsMostSignificantFirst) {
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.create(9, 2, 1, {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}}));
    dib.setPixel(0, 0, 0xFFFFFF); // top row: first and last pixel white
    dib.setPixel(8, 0, 0xFFFFFF);
    dib.setPixel(1, 1, 0xFFFFFF); // bottom row: second pixel white
    const std::vector<uint8_t> block = packedDibBlock(dib);
    // The pixels begin at 18 + 62 - 14 = 66: the 18 bytes before the packed DIB, then its 40-byte
    // header and two table entries.
    const std::vector<uint8_t> rows(block.begin() + 18 + 62 - 14, block.end());
    // Bottom row first: pixel 1 is the second highest bit of its byte, 0x40. In the top row, pixel
    // 0 is 0x80 of the first byte and pixel 8 is 0x80 of the second. Nine bits pad to four bytes,
    // and the unused ones must be 0.
    const std::vector<uint8_t> expected = {0x40, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00};
    EXPECT_EQ(rows, expected);
}

TEST(PackedDibBlock, WhatWeWriteReadsBackToTheSameBytes) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        const CDIBSectionLite dib = patterned(13, 7, bits);
        const std::vector<uint8_t> first = packedDibBlock(dib);
        CDIBSectionLite back;
        size_t consumed = 0;
        // consumed must come back as the whole block, length field and file header included, since
        // that is how far a caller steps to reach whatever follows the picture.
        ASSERT_EQ(readDibBlock(first.data(), first.size(), back, &consumed), DibError::none) << bits;
        EXPECT_EQ(consumed, first.size());
        EXPECT_EQ(back.GetWidth(), 13);
        EXPECT_EQ(back.GetHeight(), 7);
        EXPECT_EQ(back.GetBitCount(), bits);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(back.pixel(x, y), dib.pixel(x, y)) << bits << " " << x << "," << y;
        // Comparing the rewritten bytes also covers what pixel() cannot see: header fields, the
        // colour table and the row padding.
        EXPECT_EQ(packedDibBlock(back), first) << bits;
    }
}

TEST(PackedDibBlock, ReadsThroughAFileAndRefusesALengthPastItsEnd) {
    const CDIBSectionLite dib = patterned(5, 4, 8);
    MemoryFile file;
    ASSERT_TRUE(writeDibToArchive(file, dib));
    // Writing moved the file on, so it goes back to the start before the read. Afterwards the
    // position must be the file's end, which shows that the reader took neither too few bytes nor
    // too many.
    file.seek(0);
    CDIBSectionLite back;
    EXPECT_EQ(readDibFromArchive(file, back), DibError::none);
    EXPECT_EQ(file.position(), file.size());
    EXPECT_EQ(packedDibBlock(back), file.data);

    // Only the last byte is missing, the smallest possible cut. back still holds the picture read
    // above, so its being empty afterwards shows that a failed read clears the output and does not
    // leave the old picture in place.
    MemoryFile cut(std::vector<uint8_t>(file.data.begin(), file.data.end() - 1));
    EXPECT_EQ(readDibFromArchive(cut, back), DibError::truncated);
    EXPECT_TRUE(back.isEmpty());
    std::vector<uint8_t> huge = file.data;
    // A length near the top of 32 bits: adding the 18 bytes in front of the DIB in 32-bit
    // arithmetic would wrap to 2 and seem to fit. The answer has to be truncated all the same.
    put32(huge, 0, 0xFFFFFFF0u);
    MemoryFile hugeFile(huge);
    EXPECT_EQ(readDibFromArchive(hugeFile, back), DibError::truncated);
}

TEST(PackedDibBlock, EmptyPictureWritesNothing) {
    CDIBSectionLite empty;
    MemoryFile file;
    EXPECT_FALSE(writeDibToArchive(file, empty));
    EXPECT_TRUE(file.data.empty());
}

// A valid 8-bit packed DIB (without the u32 length and file header) to damage.
std::vector<uint8_t> validPacked() {
    // 6 pixels of 8 bits pad to 8 bytes, so the block is 40 + 1024 + 5 * 8 = 1104 bytes with none
    // to spare. The cases below rely on this: one more row, or a wider stride, already runs past
    // the end.
    return bitmapToPackedDib(patterned(6, 5, 8));
}

TEST(PackedDibChecks, DamagedHeadersAreRefusedBeforeUse) {
    // Each case overwrites one field, at its offset within the info header, and leaves the rest
    // valid, so the error names that field's check. Width 9 makes the stride 12 and the rows 60
    // bytes where 40 are present; height 6 needs 48. A height of 0x80000000 is the one negative
    // value whose sign cannot be flipped in 32 bits.
    struct Case {
        const char* what;
        size_t at;
        int width; // 2 or 4 bytes
        uint32_t value;
        DibError expected;
    } cases[] = {
        {"core header", 0, 4, 12, DibError::headerSize},
        {"header past block", 0, 4, 100000, DibError::headerSize},
        {"zero width", 4, 4, 0, DibError::size},
        {"negative width", 4, 4, 0xFFFFFFFF, DibError::size},
        {"huge width", 4, 4, 100001, DibError::size},
        {"zero height", 8, 4, 0, DibError::size},
        {"huge height", 8, 4, 0x7FFFFFFF, DibError::size},
        {"huge top-down height", 8, 4, 0x80000000, DibError::size},
        {"2 bits", 14, 2, 2, DibError::bitCount},
        {"0 bits", 14, 2, 0, DibError::bitCount},
        {"64 bits", 14, 2, 64, DibError::bitCount},
        {"RLE4 on 8 bits", 16, 4, BI_RLE4, DibError::compression},
        {"bitfields on 8 bits", 16, 4, BI_BITFIELDS, DibError::compression},
        {"257 colours", 32, 4, 257, DibError::colorCount},
        {"rows past the block", 4, 4, 9, DibError::pixelsOutside},
        {"taller than the data", 8, 4, 6, DibError::pixelsOutside},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = validPacked();
        if (c.width == 4)
            put32(bytes, c.at, c.value);
        else
            put16(bytes, c.at, static_cast<uint16_t>(c.value));
        CDIBSectionLite out;
        EXPECT_EQ(readPackedDib(bytes.data(), bytes.size(), out), c.expected) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
    }
    CDIBSectionLite out;
    const std::vector<uint8_t> bytes = validPacked();
    // One byte short of the header is truncated. With the header whole, a block that ends inside
    // the colour table, here one entry early, counts as pixelsOutside instead.
    EXPECT_EQ(readPackedDib(bytes.data(), 39, out), DibError::truncated);
    EXPECT_EQ(readPackedDib(bytes.data(), 40 + 1024 - 4, out), DibError::pixelsOutside);
}

TEST(PackedDibChecks, ForeignLayoutsAreNormalisedToTheWritersForm) {
    // A top-down 24-bit picture with a resolution and a short colour count: rows come back bottom-up.
    const CDIBSectionLite source = patterned(4, 3, 24);
    std::vector<uint8_t> packed = bitmapToPackedDib(source);
    std::vector<uint8_t> topDown(packed.begin(), packed.begin() + 40);
    // A negative height marks rows stored top first. The reader has to report a height of 3 and
    // turn the rows round, and the equality with packed also shows that the resolution of 3780 is
    // not carried over.
    put32(topDown, 8, static_cast<uint32_t>(-3));
    put32(topDown, 24, 3780);
    for (int y = 0; y < 3; ++y)
        topDown.insert(topDown.end(), source.row(y), source.row(y) + 12);
    CDIBSectionLite out;
    ASSERT_EQ(readPackedDib(topDown.data(), topDown.size(), out), DibError::none);
    EXPECT_EQ(out.GetHeight(), 3);
    EXPECT_EQ(bitmapToPackedDib(out), packed);

    // An 8-bit picture with only 4 colours in its table: the table grows to 256 entries.
    std::vector<uint8_t> small(40, 0);
    const uint32_t head[] = {40, 2, 1};
    for (int i = 0; i < 3; ++i)
        put32(small, 4 * i, head[i]);
    put16(small, 12, 1);
    put16(small, 14, 8);
    put32(small, 32, 4);
    // Entries are in B, G, R, 0 order: black, red, green, blue. The row's indices 1 and 3 must
    // therefore read as 0xFF0000 and 0x0000FF; a reader that took the entries as R, G, B would
    // swap them.
    const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    small.insert(small.end(), table, table + 16);
    const uint8_t row[4] = {1, 3, 0, 0};
    small.insert(small.end(), row, row + 4);
    ASSERT_EQ(readPackedDib(small.data(), small.size(), out), DibError::none);
    EXPECT_EQ(out.GetColorTableSize(), 256u);
    EXPECT_EQ(out.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(out.pixel(1, 0), 0x0000FFu);
    // The header, 256 entries of 4 bytes although the input had 4, and one row of 2 pixels padded
    // to 4 bytes.
    EXPECT_EQ(bitmapToPackedDib(out).size(), 40u + 1024u + 4u);

    // 16-bit 5-6-5 bit fields become plain 32-bit pixels.
    std::vector<uint8_t> bf(40, 0);
    const uint32_t bfHead[] = {40, 2, 1};
    for (int i = 0; i < 3; ++i)
        put32(bf, 4 * i, bfHead[i]);
    put16(bf, 12, 1);
    put16(bf, 14, 16);
    put32(bf, 16, BI_BITFIELDS);
    // After a 40-byte header the red, green and blue masks stand where a colour table would, so
    // the pixels start 12 bytes later.
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) {
        bf.resize(bf.size() + 4);
        put32(bf, bf.size() - 4, mask);
    }
    // 0xF800 is red at its full 31; 0x07FF is green at 63 and blue at 31. Full fields have to
    // widen to 255, not to the 248 or 252 that a bare shift would give.
    const uint16_t pixels[2] = {0xF800, 0x07FF};
    bf.resize(bf.size() + 4);
    std::memcpy(bf.data() + bf.size() - 4, pixels, 4);
    ASSERT_EQ(readPackedDib(bf.data(), bf.size(), out), DibError::none);
    EXPECT_EQ(out.GetBitCount(), 32);
    EXPECT_EQ(out.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(out.pixel(1, 0), 0x00FFFFu);
}

// A run-length packed DIB: header, table of 2^bits entries (entry i = grey i), runs.
std::vector<uint8_t> rlePacked(int w, int h, int bits, const std::vector<uint8_t>& runs, int height = 0) {
    std::vector<uint8_t> b(40, 0);
    // A height other than 0 replaces h in the header, which lets a test store a negative, top-down
    // height. Zero itself cannot be asked for.
    const uint32_t head[] = {40, uint32_t(w), uint32_t(height ? height : h)};
    for (int i = 0; i < 3; ++i)
        put32(b, 4 * i, head[i]);
    put16(b, 12, 1);
    put16(b, 14, uint16_t(bits));
    put32(b, 16, bits == 8 ? BI_RLE8 : BI_RLE4);
    // The size field holds the number of run bytes. The reader checks it against the block, as the
    // case with 1000 below shows.
    put32(b, 20, uint32_t(runs.size()));
    for (int i = 0; i < (1 << bits); ++i) {
        const uint8_t q[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        b.insert(b.end(), q, q + 4);
    }
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

TEST(PackedDibChecks, RunLengthPicturesAreDecoded) {
    CDIBSectionLite out;
    // RLE8, 3 x 2: bottom row a run of two 5s and one 7; top row an absolute run 1, 2, 3.
    const std::vector<uint8_t> rle8 = rlePacked(3, 2, 8, {2, 5, 1, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1});
    ASSERT_EQ(readPackedDib(rle8.data(), rle8.size(), out), DibError::none);
    EXPECT_EQ(out.GetBitCount(), 8);
    const uint32_t expected8[2][3] = {{0x010101, 0x020202, 0x030303}, {0x050505, 0x050505, 0x070707}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.pixel(x, y), expected8[y][x]) << x << "," << y;
    // RLE4, 5 x 2: bottom row a run of five alternating 1 and 2; top row a delta of 2, then 3, 4, 3.
    const std::vector<uint8_t> rle4 = rlePacked(5, 2, 4, {5, 0x12, 0, 0, 0, 2, 2, 0, 3, 0x34, 0, 1});
    ASSERT_EQ(readPackedDib(rle4.data(), rle4.size(), out), DibError::none);
    const uint32_t expected4[2][5] = {{0, 0, 0x030303, 0x040404, 0x030303},
                                      {0x010101, 0x020202, 0x010101, 0x020202, 0x010101}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out.pixel(x, y), expected4[y][x]) << x << "," << y;
    // Runs that claim more than they hold stop where the data stops; a run past a row's end is cut.
    const std::vector<uint8_t> cut = rlePacked(3, 2, 8, {200, 9, 0, 0, 0, 250, 1, 2});
    ASSERT_EQ(readPackedDib(cut.data(), cut.size(), out), DibError::none);
    EXPECT_EQ(out.pixel(2, 1), 0x090909u);
    EXPECT_EQ(out.pixel(0, 0), 0u);
    // Top-down run-length pictures do not exist; a run length past the block is refused.
    const std::vector<uint8_t> topDown = rlePacked(3, 2, 8, {0, 1}, -2);
    EXPECT_EQ(readPackedDib(topDown.data(), topDown.size(), out), DibError::compression);
    std::vector<uint8_t> longer = rle8;
    put32(longer, 20, 1000);
    EXPECT_EQ(readPackedDib(longer.data(), longer.size(), out), DibError::pixelsOutside);
    // After reading, the picture is kept in the writer's plain form.
    ASSERT_EQ(readPackedDib(rle8.data(), rle8.size(), out), DibError::none);
    EXPECT_EQ(bitmapToPackedDib(out).size(), 40u + 1024u + 8u);
}

TEST(PackedDibChecks, RunLengthPicturesOutOfProportionToTheirRunsAreRefused) {
    CDIBSectionLite out;
    // 60000 x 50000 at 8 bits is 3,000,000,000 bytes, and 100000 x 50000 at 4 bits is
    // 2,500,000,000. 4000 x 4000 is only 16,000,000, and 9000 x 9000 from 80,000 run bytes is
    // about 1012 pixels a byte, which is still accepted.
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
        DibError expected;
    } cases[] = {
        // 3 GB of pixels from the end-of-picture code alone.
        {"60000 x 50000 from two bytes", rlePacked(60000, 50000, 8, {0, 1}), DibError::outOfProportion},
        {"RLE4 100000 x 50000 from two bytes", rlePacked(100000, 50000, 4, {0, 1}),
         DibError::outOfProportion},
        // Small pictures decode whatever their runs; large ones in proportion to their runs too.
        {"4000 x 4000 from two bytes", rlePacked(4000, 4000, 8, {0, 1}), DibError::none},
        {"9000 x 9000 from 80,000 bytes", rlePacked(9000, 9000, 8, std::vector<uint8_t>(80000, 0)),
         DibError::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readPackedDib(c.dib.data(), c.dib.size(), out), c.expected);
        EXPECT_EQ(out.isEmpty(), c.expected != DibError::none);
    }
}

TEST(PackedDibChecks, APictureLargerThanTheMemoryAllowsIsRefusedBeforeItIsMade) {
    // In a child whose data may grow by 64 MB only: a 100 MB picture in proportion to its runs
    // must be refused with `memory` at once, not fail half-way or end the process.
    const std::vector<uint8_t> dib = rlePacked(10000, 10000, 8, std::vector<uint8_t>(200000, 0));
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0, skip = 0, data = 0;
        std::ifstream statm("/proc/self/statm");
        // The sixth field of statm is the data size in pages, so the resident, shared, text and
        // library fields between the first and it are read and dropped.
        statm >> pages >> skip >> skip >> skip >> skip >> data;
        const rlim_t used = static_cast<rlim_t>(data) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (64u << 20), used + (64u << 20)};
        // Both limits are lowered, and only the child is affected, so the parent can still make
        // the picture below. The child leaves through _exit so that it neither runs the remaining
        // tests nor flushes output inherited from the parent; 10 tells that the limit could not be
        // set.
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(10);
        // The drawing file's check refuses it at the load as well.
        if (runLengthPictureFits(uint64_t{10000} * 10000, 200000)) ::_exit(2);
        CDIBSectionLite out;
        const DibError e = readPackedDib(dib.data(), dib.size(), out);
        ::_exit(e == DibError::memory && out.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code means something only if the child ended by itself; one killed by a signal
    // fails here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused by the picture code, 2: by the load check";
    // With the memory there, the same picture is made.
    CDIBSectionLite out;
    EXPECT_EQ(readPackedDib(dib.data(), dib.size(), out), DibError::none);
}

TEST(CreateDibForImage, SizeDepthAndColourTable) {
    // Full width: the section is as wide as the box asks (16 bits would leave 4464).
    auto wide = createDibForImage(nullptr, nullptr, PixelBox{0, 0, 70000, 2}, 1, 0, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetWidth(), 70000);
    EXPECT_EQ(wide->GetColorTable()[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(wide->GetColorTable()[1], (RgbQuad{255, 255, 255, 0}));

    auto halftone = createDibForImage(nullptr, nullptr, PixelBox{10, 10, 30, 20}, 8, 11811.9, 8);
    ASSERT_TRUE(halftone);
    EXPECT_EQ(halftone->GetWidth(), 20);
    EXPECT_EQ(halftone->GetHeight(), 10);
    // The fraction of the resolution is dropped, not rounded: 11811.9 becomes 11811.
    EXPECT_EQ(halftone->header().biXPelsPerMeter, 11811);
    EXPECT_EQ(0, std::memcmp(halftone->GetColorTable(), halftonePalette().data(), 1024));

    const CDIBSectionLite source = patterned(7, 3, 16);
    // A source picture wins over both the box of 100 x 100 and the requested 24 bits: the result
    // takes its size and its depth of 16.
    auto same = createDibForImage(&source, nullptr, PixelBox{0, 0, 100, 100}, 24, 0, 32);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetWidth(), 7);
    EXPECT_EQ(same->GetHeight(), 3);
    EXPECT_EQ(same->GetBitCount(), 16);

    const PixelBox bounds{0, 0, 144, 72};
    // Without a source the bounds give the size, even though the box is empty.
    auto fromMetafile = createDibForImage(nullptr, &bounds, PixelBox{}, 24, 0, 32);
    ASSERT_TRUE(fromMetafile);
    EXPECT_EQ(fromMetafile->GetWidth(), 144);

    // No picture comes back for an empty width, for one of 200000 while 70000 above was accepted,
    // or for 3 bits, which is no bitmap depth.
    EXPECT_FALSE(createDibForImage(nullptr, nullptr, PixelBox{0, 0, 0, 5}, 24, 0, 32));
    EXPECT_FALSE(createDibForImage(nullptr, nullptr, PixelBox{0, 0, 200000, 5}, 24, 0, 32));
    EXPECT_FALSE(createDibForImage(nullptr, nullptr, PixelBox{0, 0, 5, 5}, 3, 0, 32));
    EXPECT_EQ(pixelsPerMeterFromDpi(300), 11811);
}

} // namespace

namespace {

// Pictures the fuzzer found that decoded gigabytes from a few hundred bytes (each took seconds
// and most of the memory): each is now refused, or shown only in proportion to its data.
TEST(PackedDibChecks, PicturesFoundByFuzzingStayInProportionToTheirBytes) {
    const std::filesystem::path corpus = std::filesystem::path(VELLUMO_TEST_DATA_DIR) / "../fuzz/corpus/dib";
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // rfind with position 0 can match only at the start of the name, so this passes over files
        // without the prefix.
        if (entry.path().filename().string().rfind("found_large_picture_", 0) != 0) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++found;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        ASSERT_GT(seed.size(), 41u);
        // The fuzz target's first byte chooses the path: these go to the display copy.
        const DisplayCopy copy(seed.data() + 1, seed.size() - 1);
        // A refused picture is a good outcome and was already counted in found; only those that
        // are shown have their size checked.
        if (!copy.valid()) continue;
        // Widened before multiplying, since a size such as 60000 x 50000 does not fit in a signed
        // 32-bit product.
        const uint64_t pixels = uint64_t(copy.width()) * uint64_t(copy.height());
        EXPECT_LE(pixels, kPictureBytesAlwaysDecoded + kMaxRunLengthRatio * seed.size());
    }
    // Without this count the test would pass with nothing checked if the seeds were renamed or
    // removed.
    EXPECT_GE(found, 20);
}

} // namespace
