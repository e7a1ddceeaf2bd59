// The drawing-file reader decides on loading whether a bitmap payload can be rebuilt (and reports
// "Insufficient Memory!" when not); the picture code decodes it later. The two must agree, or a
// picture is kept that never shows, or one that would show is dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DibSection.h"
#include "DrawingFile.h"
#include "PackedDib.h"

namespace {

struct Header {
    uint32_t size = 40;
    int32_t width = 4, height = 2;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0, imageSize = 0, colorsUsed = 0;
};

std::vector<uint8_t> dib(const Header& h, size_t tail) {
    std::vector<uint8_t> b(h.size + tail, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    put32(0, h.size);
    put32(4, static_cast<uint32_t>(h.width));
    put32(8, static_cast<uint32_t>(h.height));
    put16(12, h.planes);
    put16(14, h.bits);
    put32(16, h.compression);
    put32(20, h.imageSize);
    put32(32, h.colorsUsed);
    return b;
}

TEST(PackedDibAgreement, LoaderAndDecoderTakeTheSamePayloads) {
    struct Case {
        std::string what;
        Header h;
        size_t tail; // bytes after the header
        bool usable;
    };
    const std::vector<Case> cases = {
        {"24 bits", {}, 24, true},
        {"24 bits, rows cut short", {}, 23, false},
        {"8 bits, full table", {40, 4, 2, 1, 8, 0, 0, 0}, 1024 + 8, true},
        {"8 bits, 16 colours", {40, 4, 2, 1, 8, 0, 0, 16}, 64 + 8, true},
        {"8 bits, 300 colours", {40, 4, 2, 1, 8, 0, 0, 300}, 1200 + 8, false},
        // The rows of a deep picture follow biClrUsed entries, however many.
        {"24 bits, 300 colours before the rows", {40, 4, 2, 1, 24, 0, 0, 300}, 1200 + 24, true},
        {"24 bits, 300 colours, rows cut short", {40, 4, 2, 1, 24, 0, 0, 300}, 1200 + 23, false},
        {"16-bit fields after a 40-byte header", {40, 4, 2, 1, 16, 3, 0, 0}, 12 + 16, true},
        {"16-bit fields inside a 56-byte header", {56, 4, 2, 1, 16, 3, 0, 0}, 16, true},
        {"16-bit fields, 44-byte header", {44, 4, 2, 1, 16, 3, 0, 0}, 0, false},
        {"16-bit fields, 44-byte header, room after it", {44, 4, 2, 1, 16, 3, 0, 0}, 64, false},
        {"24-bit fields", {40, 4, 2, 1, 24, 3, 0, 0}, 12 + 24, false},
        {"run-length 8 bits", {40, 4, 2, 1, 8, 1, 4, 0}, 1024 + 4, true},
        {"run-length 8 bits, top-down", {40, 4, -2, 1, 8, 1, 4, 0}, 1024 + 4, false},
        {"run-length 4 bits", {40, 4, 2, 1, 4, 2, 4, 0}, 64 + 4, true},
        {"run-length 8 bits, no run bytes", {40, 4, 2, 1, 8, 1, 0, 0}, 1024 + 4, false},
        {"run-length on 24 bits", {40, 4, 2, 1, 24, 1, 4, 0}, 28, false},
        // 100000 x 100000 at 8 bits decodes to more memory than a picture may take.
        {"run-length decoding past the memory limit", {40, 100000, 100000, 1, 8, 1, 4, 0}, 1024 + 4, false},
        {"top-down 24 bits", {40, 4, -2, 1, 24, 0, 0, 0}, 24, true},
        {"7 bits", {40, 4, 2, 1, 7, 0, 0, 0}, 64, false},
        {"width 0", {40, 0, 2, 1, 24, 0, 0, 0}, 24, false},
        {"height 0", {40, 4, 0, 1, 24, 0, 0, 0}, 24, false},
        {"header size 39", {39, 4, 2, 1, 24, 0, 0, 0}, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = dib(c.h, c.tail);
        imaging::CDIBSectionLite out;
        const imaging::DibError e = imaging::readPackedDib(bytes.data(), bytes.size(), out);
        EXPECT_EQ(e == imaging::DibError::none, c.usable) << imaging::dibErrorText(e);
        EXPECT_EQ(isUsablePackedDib(bytes), c.usable);
    }
}

} // namespace
