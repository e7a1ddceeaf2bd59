// The writing side of the DWG bit encodings (see DwgBits.h for the reading side): bits, bit
// codes, raw values at any bit offset, modular numbers and handle references. Bits are packed
// from the high bit of each byte down, as the format stores them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "KitGeometry.h"

namespace kit::dwg {

class BitWriter {
  public:
    void clear() {
        buf_.clear();
        pos_ = 0;
    }
    uint64_t position() const { return pos_; }
    std::size_t byteSize() const { return static_cast<std::size_t>((pos_ + 7) / 8); }
    const uint8_t* data() const { return buf_.data(); }
    // The bytes written, the last one padded with zero bits.
    const std::vector<uint8_t>& bytes() {
        buf_.resize(byteSize());
        return buf_;
    }

    // The low `n` bits of `v` (n <= 32), high bit first.
    void bits(unsigned n, uint32_t v) {
        while (n > 0) {
            const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
            if (byte >= buf_.size()) buf_.resize(byte + 1 + (buf_.size() >> 1) + 64, 0);
            const unsigned free = 8 - static_cast<unsigned>(pos_ & 7);
            const unsigned take = n < free ? n : free;
            const unsigned chunk = (v >> (n - take)) & ((1u << take) - 1);
            buf_[byte] = static_cast<uint8_t>(buf_[byte] | chunk << (free - take));
            pos_ += take;
            n -= take;
        }
    }
    void B(bool b) { bits(1, b ? 1 : 0); }
    void BB(unsigned v) { bits(2, v & 3); }
    void RC(uint8_t v) { bits(8, v); }
    void RS(uint16_t v) {
        RC(static_cast<uint8_t>(v));
        RC(static_cast<uint8_t>(v >> 8));
    }
    void RL(uint32_t v) {
        RS(static_cast<uint16_t>(v));
        RS(static_cast<uint16_t>(v >> 16));
    }
    void RD(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int i = 0; i < 8; ++i) RC(static_cast<uint8_t>(v >> (8 * i)));
    }
    void BS(int16_t s) {
        const auto v = static_cast<uint16_t>(s);
        if (v == 0) BB(2);
        else if (v == 256) BB(3);
        else if (v < 256) {
            BB(1);
            RC(static_cast<uint8_t>(v));
        } else {
            BB(0);
            RS(v);
        }
    }
    void BL(int32_t l) {
        const auto v = static_cast<uint32_t>(l);
        if (v == 0) BB(2);
        else if (v < 256) {
            BB(1);
            RC(static_cast<uint8_t>(v));
        } else {
            BB(0);
            RL(v);
        }
    }
    void BD(double d) {
        if (d == 0.0 && !std::signbit(d)) BB(2);
        else if (d == 1.0) BB(1);
        else {
            BB(0);
            RD(d);
        }
    }
    // A double given against a default: unchanged, or whole.
    void DD(double d, double def) {
        if (std::memcmp(&d, &def, 8) == 0) BB(0);
        else {
            BB(3);
            RD(d);
        }
    }
    void BD3(const Vec3& v) {
        BD(v.x);
        BD(v.y);
        BD(v.z);
    }
    void RD2(const Vec3& v) {
        RD(v.x);
        RD(v.y);
    }
    // Extrusion: from R2000 one bit says "the z axis".
    void BE(const Vec3& n, bool r2000) {
        if (r2000) {
            const bool z = n == kZAxis;
            B(z);
            if (z) return;
        }
        BD3(n);
    }
    // Thickness: from R2000 one bit says "zero".
    void BT(double t, bool r2000) {
        if (r2000) {
            const bool zero = t == 0.0;
            B(zero);
            if (zero) return;
        }
        BD(t);
    }
    // A handle reference in its absolute form: code, byte count, bytes high first.
    void H(unsigned code, uint64_t value) {
        unsigned n = 0;
        for (uint64_t v = value; v; v >>= 8) ++n;
        RC(static_cast<uint8_t>(code << 4 | n));
        for (unsigned i = n; i-- > 0;) RC(static_cast<uint8_t>(value >> (8 * i)));
    }
    // An 8-bit text: its length, then its bytes (with a terminating zero counted from R2004).
    void TV(std::string_view s, bool withZero) {
        const std::size_t n = s.size() + (withZero && !s.empty() ? 1 : 0);
        BS(static_cast<int16_t>(static_cast<uint16_t>(n)));
        for (char c : s) RC(static_cast<uint8_t>(c));
        if (n > s.size()) RC(0);
    }
    // A UTF-16 text (R2007 and later): its length in code units, then the units.
    void TU(std::u16string_view s) {
        BS(static_cast<int16_t>(static_cast<uint16_t>(s.size())));
        for (char16_t c : s) RS(static_cast<uint16_t>(c));
    }
    void rawBytes(const uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) RC(p[i]);
    }
    // Appends the first `count` bits of another writer.
    void append(const BitWriter& o, uint64_t count) {
        const std::size_t whole = static_cast<std::size_t>(count >> 3);
        const unsigned shift = static_cast<unsigned>(pos_ & 7);
        const std::size_t at = static_cast<std::size_t>(pos_ >> 3);
        if (buf_.size() < at + whole + 2) buf_.resize(at + whole + 2 + (buf_.size() >> 1) + 64, 0);
        uint8_t* d = buf_.data() + at;
        const uint8_t* s = o.buf_.data();
        if (shift == 0) {
            std::memcpy(d, s, whole);
        } else {
            for (std::size_t i = 0; i < whole; ++i) {
                d[i] = static_cast<uint8_t>(d[i] | s[i] >> shift);
                d[i + 1] = static_cast<uint8_t>(s[i] << (8 - shift));
            }
        }
        pos_ += static_cast<uint64_t>(whole) * 8;
        const unsigned rest = static_cast<unsigned>(count & 7);
        if (rest) bits(rest, static_cast<uint32_t>(s[whole] >> (8 - rest)));
    }
    // Overwrites 32 bits at a bit position already written (a size known only later).
    void patchRL(uint64_t at, uint32_t v) {
        const uint64_t keep = pos_;
        for (int k = 0; k < 32; ++k) {
            const uint64_t p = at + static_cast<uint64_t>(k);
            uint8_t& byte = buf_[static_cast<std::size_t>(p >> 3)];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (p & 7));
            // Bytes are little-endian; within each byte the high bit comes first.
            const int bit = (v >> (8 * (k / 8) + (7 - k % 8))) & 1;
            byte = static_cast<uint8_t>(bit ? (byte | mask) : (byte & ~mask));
        }
        pos_ = keep;
    }

  private:
    std::vector<uint8_t> buf_;
    uint64_t pos_ = 0;
};

// Modular numbers into a byte buffer: seven bits a byte, low first, the high bit continues; the
// signed form keeps 0x40 of the last byte for the sign.
inline void appendModularChar(std::vector<uint8_t>& out, int64_t v) {
    uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    while (m >= 0x40) {
        out.push_back(static_cast<uint8_t>(0x80 | (m & 0x7F)));
        m >>= 7;
    }
    out.push_back(static_cast<uint8_t>(m | (v < 0 ? 0x40 : 0)));
}

// Modular short: fifteen bits a little-endian word, the high bit continues.
inline void appendModularShort(std::vector<uint8_t>& out, uint64_t v) {
    do {
        uint16_t w = static_cast<uint16_t>(v & 0x7FFF);
        v >>= 15;
        if (v) w |= 0x8000;
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    } while (v);
}

} // namespace kit::dwg
