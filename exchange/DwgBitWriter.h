// The writing side of the DWG bit encodings (see DwgBits.h for the reading side): bits, bit
// codes, raw values at any bit offset, modular numbers and handle references. Bits are packed
// from the high bit of each byte down, as the format stores them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "KitGeometry.h"

namespace kit::dwg {

// Every byte of the buffer past the last bit written is zero, so a write only ORs its bits in:
// each write of up to 32 bits is one load and one store of the 8 bytes it falls into.
class BitWriter {
  public:
    void clear() {
        // A writer that has written nothing has no buffer yet.
        if (const std::size_t n = byteSize()) std::memset(buf_.data(), 0, n);
        pos_ = 0;
    }
    uint64_t position() const { return pos_; }
    std::size_t byteSize() const { return static_cast<std::size_t>((pos_ + 7) / 8); }
    const uint8_t* data() const { return buf_.data(); }
    // The bytes written, the last one padded with zero bits.
    std::span<const uint8_t> bytes() const { return {buf_.data(), byteSize()}; }

    // The low `n` bits of `v` (n <= 32), high bit first.
    __attribute__((always_inline)) void bits(unsigned n, uint32_t v) {
        if (n == 0) return;
        wide(n, v & static_cast<uint32_t>((uint64_t{1} << n) - 1));
    }
    // The low `n` bits of `v` (1 <= n <= 57, no bits above them), high bit first: one load and
    // one store of the 8 bytes they fall into.
    __attribute__((always_inline)) void wide(unsigned n, uint64_t v) {
        const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
        if (byte + 8 > buf_.size()) [[unlikely]]
            grow(byte + 8);
        const unsigned shift = 64 - static_cast<unsigned>(pos_ & 7) - n;
        uint64_t w;
        std::memcpy(&w, buf_.data() + byte, 8);
        w = __builtin_bswap64(__builtin_bswap64(w) | v << shift);
        std::memcpy(buf_.data() + byte, &w, 8);
        pos_ += n;
    }
    void B(bool b) { bits(1, b ? 1 : 0); }
    void BB(unsigned v) { bits(2, v & 3); }
    void RC(uint8_t v) { bits(8, v); }
    // Raw values are little-endian: their bytes in order, each high bit first.
    void RS(uint16_t v) { bits(16, __builtin_bswap16(v)); }
    void RL(uint32_t v) { bits(32, __builtin_bswap32(v)); }
    void RD(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        RL(static_cast<uint32_t>(v));
        RL(static_cast<uint32_t>(v >> 32));
    }
    void BS(int16_t s) {
        const auto v = static_cast<uint16_t>(s);
        if (v == 0)
            BB(2);
        else if (v == 256)
            BB(3);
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
        if (v == 0)
            BB(2);
        else if (v < 256) {
            BB(1);
            RC(static_cast<uint8_t>(v));
        } else {
            BB(0);
            RL(v);
        }
    }
    void BD(double d) {
        if (d == 0.0 && !std::signbit(d))
            BB(2);
        else if (d == 1.0)
            BB(1);
        else {
            BB(0);
            RD(d);
        }
    }
    // A double given against a default: unchanged, or whole.
    void DD(double d, double def) {
        if (std::memcmp(&d, &def, 8) == 0)
            BB(0);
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
        const unsigned n = value ? static_cast<unsigned>((71 - __builtin_clzll(value)) / 8) : 0;
        if (n <= 6) {
            wide(8 + 8 * n, static_cast<uint64_t>(code << 4 | n) << (8 * n) | value);
            return;
        }
        RC(static_cast<uint8_t>(code << 4 | n));
        for (unsigned i = n; i-- > 0;)
            RC(static_cast<uint8_t>(value >> (8 * i)));
    }
    // An 8-bit text: its length, then its bytes (with a terminating zero counted from R2004).
    void TV(std::string_view s, bool withZero) {
        const std::size_t n = s.size() + (withZero && !s.empty() ? 1 : 0);
        BS(static_cast<int16_t>(static_cast<uint16_t>(n)));
        for (char c : s)
            RC(static_cast<uint8_t>(c));
        if (n > s.size()) RC(0);
    }
    // A UTF-16 text (R2007 and later): its length in code units with the terminating zero, the
    // units, the zero; an empty text is its length 0 alone.
    void TU(std::u16string_view s) {
        if (s.empty()) {
            BB(2);
            return;
        }
        BS(static_cast<int16_t>(static_cast<uint16_t>(s.size() + 1)));
        for (char16_t c : s)
            RS(static_cast<uint16_t>(c));
        RS(0);
    }
    // Object type (R2010 and later): a bit pair saying one byte, one byte above 0x1F0, or a
    // raw short.
    void BOT(int type) {
        if (type >= 0 && type < 0x100) {
            BB(0);
            RC(static_cast<uint8_t>(type));
        } else if (type >= 0x1F0 && type < 0x2F0) {
            BB(1);
            RC(static_cast<uint8_t>(type - 0x1F0));
        } else {
            BB(2);
            RS(static_cast<uint16_t>(type));
        }
    }
    void rawBytes(const uint8_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            bits(32, static_cast<uint32_t>(p[i]) << 24 | static_cast<uint32_t>(p[i + 1]) << 16 |
                         static_cast<uint32_t>(p[i + 2]) << 8 | p[i + 3]);
        for (; i < n; ++i)
            RC(p[i]);
    }
    // Appends the first `count` bits of another writer.
    void append(const BitWriter& o, uint64_t count) {
        const std::size_t whole = static_cast<std::size_t>(count >> 3);
        const unsigned shift = static_cast<unsigned>(pos_ & 7);
        const std::size_t at = static_cast<std::size_t>(pos_ >> 3);
        if (buf_.size() < at + whole + 8) grow(at + whole + 8);
        uint8_t* d = buf_.data() + at;
        const uint8_t* s = o.buf_.data();
        if (shift == 0) {
            if (whole) std::memcpy(d, s, whole);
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
    // Fills in 32 bits at a bit position written as zeros before (a size known only later).
    void patchRL(uint64_t at, uint32_t v) {
        const std::size_t byte = static_cast<std::size_t>(at >> 3);
        const unsigned shift = static_cast<unsigned>(at & 7);
        // Raw values are little-endian: their bytes in order, each high bit first.
        const uint64_t bitsHighFirst = static_cast<uint64_t>(__builtin_bswap32(v)) << (32 - shift);
        uint64_t w;
        std::memcpy(&w, buf_.data() + byte, 8);
        w = __builtin_bswap64(__builtin_bswap64(w) | bitsHighFirst);
        std::memcpy(buf_.data() + byte, &w, 8);
    }

  private:
    __attribute__((noinline, cold)) void grow(std::size_t atLeast) {
        buf_.resize(std::max(atLeast + 64, buf_.size() * 2), 0);
    }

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

} // namespace kit::dwg
