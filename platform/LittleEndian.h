// Fixed-width little-endian fields inside byte blocks (file headers, records, payloads). The host
// is little-endian (checked where the element record is defined), so a field is its bytes.
#pragma once
#include <cstdint>
#include <cstring>

namespace le {

template <class T> T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline uint16_t u16(const uint8_t* p) {
    return load<uint16_t>(p);
}
inline int16_t i16(const uint8_t* p) {
    return load<int16_t>(p);
}
inline uint32_t u32(const uint8_t* p) {
    return load<uint32_t>(p);
}
inline int32_t i32(const uint8_t* p) {
    return load<int32_t>(p);
}
inline void put16(uint8_t* p, uint16_t v) {
    store(p, v);
}
inline void put32(uint8_t* p, uint32_t v) {
    store(p, v);
}

} // namespace le
