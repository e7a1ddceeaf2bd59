// Little-endian byte building for the file tests: expected files are written field by field from
// the layout here, independently of the program's own writers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Element.h"

namespace filetest {

struct Bytes {
    std::vector<uint8_t> b;
    template <class T> Bytes& put(T v) {
        const size_t at = b.size();
        b.resize(at + sizeof(T));
        std::memcpy(b.data() + at, &v, sizeof(T));
        return *this;
    }
    Bytes& u8(uint8_t v) { return put(v); }
    Bytes& u16(uint16_t v) { return put(v); }
    Bytes& i16(int16_t v) { return put(v); }
    Bytes& u32(uint32_t v) { return put(v); }
    Bytes& i32(int32_t v) { return put(v); }
    Bytes& f64(double v) { return put(v); }
    Bytes& raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) { return raw(v.data(), v.size()); }
    Bytes& record(const elemento& e) { return raw(e.bytes.data(), e.bytes.size()); }
    Bytes& zeros(size_t n) {
        b.resize(b.size() + n, 0);
        return *this;
    }
    // Archive string with a one-byte length (names shorter than 255 characters).
    Bytes& shortString(const std::string& s) {
        u8(static_cast<uint8_t>(s.size()));
        return raw(s.data(), s.size());
    }
    size_t size() const { return b.size(); }
};

// A small 24-bit packed DIB of w x h pixels (rows padded to 4 bytes), pixel value = index.
inline std::vector<uint8_t> packedDib24(int32_t w, int32_t h) {
    Bytes d;
    const uint32_t stride = ((w * 24 + 31) & ~31) / 8;
    d.u32(40).i32(w).i32(h).u16(1).u16(24).u32(0).u32(stride * h).i32(0).i32(0).u32(0).u32(0);
    for (uint32_t i = 0; i < stride * static_cast<uint32_t>(h); ++i)
        d.u8(static_cast<uint8_t>(i * 7 + 1));
    return d.b;
}

} // namespace filetest
