// The bit-level encodings of DWG data: bits, bit codes (BB, BS, BL, BD, BLL), raw values that sit
// at any bit offset, modular chars and shorts, handle references and the compressed forms of
// doubles, extrusions and thicknesses. Every read is bounded by the stream's end: running past it
// throws a KitError (TruncatedFile), so a damaged object never reads its neighbour's bytes.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "KitError.h"
#include "KitGeometry.h"

namespace kit::dwg {

// A handle reference: its code (2..5 absolute kinds, 6/8/A/C relative) and the handle it names,
// already resolved against the referring object's own handle.
struct HandleRef {
    uint8_t code = 0;
    uint64_t value = 0;
};

class BitReader {
  public:
    BitReader() = default;
    // `bitEnd` bits of `data` may be read (at most size * 8).
    BitReader(const uint8_t* data, std::size_t size)
        : data_(data), size_(size), avail_(size), end_(static_cast<uint64_t>(size) * 8) {}
    // The same, where `avail` >= size bytes from `data` may be loaded (never used), so that reads
    // near the end need not go byte by byte.
    BitReader(const uint8_t* data, std::size_t size, std::size_t avail)
        : data_(data), size_(size), avail_(avail < size ? size : avail),
          end_(static_cast<uint64_t>(size) * 8) {}

    uint64_t position() const { return pos_; }
    uint64_t end() const { return end_; }
    uint64_t bitsLeft() const { return pos_ < end_ ? end_ - pos_ : 0; }
    static double finite(double d) {
        if (!std::isfinite(d)) throw KitError(ErrorCode::InvalidValue, "a number that is not finite");
        return d;
    }
    void setPosition(uint64_t bit) {
        if (bit > end_) fail();
        pos_ = bit;
    }
    // Narrows the readable range to [begin of data, bit).
    void setEnd(uint64_t bit) {
        if (bit > static_cast<uint64_t>(size_) * 8) fail();
        end_ = bit;
        if (pos_ > end_) pos_ = end_;
    }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    bool B() {
        need(1);
        const bool b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    unsigned BB() {
        need(2);
        const unsigned v = static_cast<unsigned>(window() >> 62);
        pos_ += 2;
        return v;
    }
    // Up to 32 bits, the first read the highest.
    unsigned bits(int n) {
        if (n <= 0) return 0;
        need(static_cast<uint64_t>(n));
        const unsigned v = static_cast<unsigned>(window() >> (64 - n));
        pos_ += static_cast<uint64_t>(n);
        return v;
    }
    uint8_t RC() {
        need(8);
        const auto v = static_cast<uint8_t>(window() >> 56);
        pos_ += 8;
        return v;
    }
    uint16_t RS() {
        need(16);
        const uint64_t w = window();
        pos_ += 16;
        return static_cast<uint16_t>((w >> 56) | ((w >> 40) & 0xFF00));
    }
    uint32_t RL() {
        need(32);
        const auto v = __builtin_bswap32(static_cast<uint32_t>(window() >> 32));
        pos_ += 32;
        return v;
    }
    // Every double of a drawing is finite: a NaN or an infinity is refused where it is read (the
    // object that holds it is named by the reader's error).
    double RD() {
        need(64);
        const uint64_t v = __builtin_bswap64(window64());
        pos_ += 64;
        double d;
        std::memcpy(&d, &v, 8);
        return finite(d);
    }
    int16_t BS() {
        need(2);
        const uint64_t w = window();
        switch (w >> 62) {
        case 0:
            need(18);
            pos_ += 18;
            return static_cast<int16_t>(((w >> 54) & 0xFF) | ((w >> 38) & 0xFF00));
        case 1:
            need(10);
            pos_ += 10;
            return static_cast<int16_t>((w >> 54) & 0xFF);
        case 2:
            pos_ += 2;
            return 0;
        default:
            pos_ += 2;
            return 256;
        }
    }
    int32_t BL() {
        need(2);
        const uint64_t w = window();
        switch (w >> 62) {
        case 0:
            need(34);
            pos_ += 34;
            return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w >> 30)));
        case 1:
            need(10);
            pos_ += 10;
            return static_cast<int32_t>((w >> 54) & 0xFF);
        case 2:
            pos_ += 2;
            return 0;
        default:
            throw KitError(ErrorCode::InvalidValue, "bit long code 3");
        }
    }
    uint64_t BLL() {
        const unsigned len = bits(3);
        uint64_t v = 0;
        for (unsigned i = 0; i < len; ++i)
            v |= static_cast<uint64_t>(RC()) << (8 * i);
        return v;
    }
    double BD() {
        switch (BB()) {
        case 0:
            return RD();
        case 1:
            return 1.0;
        case 2:
            return 0.0;
        default:
            throw KitError(ErrorCode::InvalidValue, "bit double code 3");
        }
    }
    // A double given as a change of some bytes of a default value.
    double DD(double def) {
        const unsigned code = BB();
        if (code == 0) return def;
        if (code == 3) return RD();
        uint8_t b[8];
        std::memcpy(b, &def, 8);
        if (code == 1) {
            for (int i = 0; i < 4; ++i)
                b[i] = RC();
        } else {
            b[4] = RC();
            b[5] = RC();
            for (int i = 0; i < 4; ++i)
                b[i] = RC();
        }
        double d;
        std::memcpy(&d, b, 8);
        return finite(d);
    }
    Vec3 BD3() {
        Vec3 v;
        v.x = BD();
        v.y = BD();
        v.z = BD();
        return v;
    }
    Vec3 RD2() {
        Vec3 v;
        v.x = RD();
        v.y = RD();
        return v;
    }
    // Extrusion: from R2000 one bit says "the z axis".
    Vec3 BE(bool r2000) {
        if (r2000 && B()) return kZAxis;
        return BD3();
    }
    // Thickness: from R2000 one bit says "zero".
    double BT(bool r2000) {
        if (r2000 && B()) return 0.0;
        return BD();
    }
    // Object type: a bit pair then one or two bytes (R2010 and later).
    int BOT() {
        switch (BB()) {
        case 0:
            return RC();
        case 1:
            return RC() + 0x1F0;
        default:
            return RS();
        }
    }
    // Modular char: seven bits a byte, low first; the high bit continues, 0x40 of the last
    // byte is the sign.
    int64_t MC() {
        uint64_t v = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            const uint8_t c = RC();
            if (!(c & 0x80)) {
                v |= static_cast<uint64_t>(c & 0x3F) << shift;
                const auto s = static_cast<int64_t>(v);
                return (c & 0x40) ? -s : s;
            }
            v |= static_cast<uint64_t>(c & 0x7F) << shift;
        }
        throw KitError(ErrorCode::InvalidValue, "modular char too long");
    }
    uint64_t UMC() {
        uint64_t v = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            const uint8_t c = RC();
            v |= static_cast<uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80)) return v;
        }
        throw KitError(ErrorCode::InvalidValue, "modular char too long");
    }
    // Modular short: fifteen bits a word, the high bit continues.
    uint64_t MS() {
        uint64_t v = 0;
        for (int shift = 0; shift < 60; shift += 15) {
            const uint16_t w = RS();
            v |= static_cast<uint64_t>(w & 0x7FFF) << shift;
            if (!(w & 0x8000)) return v;
        }
        throw KitError(ErrorCode::InvalidValue, "modular short too long");
    }
    // A handle reference; relative codes are resolved against `own`.
    HandleRef H(uint64_t own = 0) {
        need(8);
        const uint64_t w = window();
        const auto head = static_cast<uint8_t>(w >> 56);
        HandleRef h;
        h.code = head >> 4;
        const unsigned n = head & 0x0F;
        if (n > 8) throw KitError(ErrorCode::InvalidValue, "handle longer than 8 bytes");
        uint64_t v = 0;
        if (n <= 6) {
            // The head and the value lie in one window.
            need(8 + 8 * static_cast<uint64_t>(n));
            if (n) v = (w << 8) >> (64 - 8 * n);
            pos_ += 8 + 8 * static_cast<uint64_t>(n);
        } else {
            pos_ += 8;
            for (unsigned i = 0; i < n; ++i)
                v = v << 8 | RC();
        }
        switch (h.code) {
        case 6:
            h.value = own + 1;
            break;
        case 8:
            h.value = own - 1;
            break;
        case 0xA:
            h.value = own + v;
            break;
        case 0xC:
            h.value = own - v;
            break;
        default:
            h.value = v;
            break;
        }
        return h;
    }
    // `n` raw bytes at the current (possibly unaligned) position.
    void bytes(uint8_t* out, std::size_t n) {
        need(static_cast<uint64_t>(n) * 8);
        if ((pos_ & 7) == 0) {
            std::memcpy(out, data_ + (pos_ >> 3), n);
            pos_ += static_cast<uint64_t>(n) * 8;
            return;
        }
        std::size_t i = 0;
        // Seven whole bytes a step, stored as eight: the eighth, partial, is stored again whole
        // by the next step or the last loop.
        for (; i + 8 <= n; i += 7) {
            const uint64_t w = __builtin_bswap64(window());
            std::memcpy(out + i, &w, 8);
            pos_ += 56;
        }
        for (; i < n; ++i)
            out[i] = RC();
    }
    void skipBits(uint64_t n) {
        need(n);
        pos_ += n;
    }

  private:
    void need(uint64_t n) const {
        if (n > end_ - pos_ || pos_ > end_) fail();
    }
    // The next 64 bits from the position, the first in the top bit, of which the top 57 are
    // always the stream's (bytes past the data read as zero). Callers check the end first.
    uint64_t window() const {
        const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
        uint64_t v;
        if (byte + 8 <= avail_) {
            std::memcpy(&v, data_ + byte, 8);
            v = __builtin_bswap64(v);
        } else {
            v = 0;
            for (std::size_t i = 0; i < 8 && byte + i < avail_; ++i)
                v |= static_cast<uint64_t>(data_[byte + i]) << (56 - 8 * i);
        }
        return v << (pos_ & 7);
    }
    // All 64 bits from the position.
    uint64_t window64() const {
        const unsigned shift = pos_ & 7;
        const uint64_t w = window();
        if (shift == 0) return w;
        const std::size_t last = static_cast<std::size_t>(pos_ >> 3) + 8;
        return w | (last < avail_ ? data_[last] >> (8 - shift) : 0);
    }
    [[noreturn]] __attribute__((noinline, cold)) static void fail() {
        throw KitError(ErrorCode::TruncatedFile, "DWG data ends inside an object");
    }

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0, avail_ = 0;
    uint64_t pos_ = 0, end_ = 0;
};

} // namespace kit::dwg
