// The bit reader of DWG objects: raw bytes at any bit position.
#include <gtest/gtest.h>

#include <vector>

#include "DwgBits.h"
#include "KitError.h"

using namespace kit;
using namespace kit::dwg;

// Bytes read at every bit offset come back as they were written, whatever their count (the
// reader takes seven a step), and a count past the end is refused without reading on.
TEST(DwgBits, RawBytesAtAnyBitOffset) {
    std::vector<uint8_t> data(64);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    for (unsigned shift = 0; shift < 8; ++shift) {
        // The bytes `shift` bits into the stream, after a leading bit pattern of ones.
        std::vector<uint8_t> stream(data.size() + 1, 0);
        for (std::size_t bit = 0; bit < shift; ++bit)
            stream[0] |= static_cast<uint8_t>(0x80 >> bit);
        for (std::size_t i = 0; i < data.size(); ++i) {
            stream[i] |= static_cast<uint8_t>(data[i] >> shift);
            stream[i + 1] |= static_cast<uint8_t>(shift ? data[i] << (8 - shift) : 0);
        }
        for (std::size_t n = 0; n <= data.size(); ++n) {
            BitReader r(stream.data(), stream.size());
            r.skipBits(shift);
            std::vector<uint8_t> out(n + 8, 0xEE);
            r.bytes(out.data(), n);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(n)),
                      std::vector<uint8_t>(data.begin(), data.begin() + long(n)))
                << shift << " " << n;
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(n), out.end()), std::vector<uint8_t>(8, 0xEE))
                << shift << " " << n;
            EXPECT_EQ(r.position(), shift + 8 * n);
        }
        BitReader r(stream.data(), data.size()); // one bit short of the count asked
        r.skipBits(shift + 1);
        uint8_t out[80];
        EXPECT_THROW(r.bytes(out, data.size()), KitError) << shift;
    }
}
