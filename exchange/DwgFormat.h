// Fixed values of the DWG format that readers and writers share: the sentinels that open and
// close the sections of R13-R2000 files, and the 16-bit CRC that guards those sections, the
// object map and every object.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kit::dwg {

using Sentinel = std::array<uint8_t, 16>;

// After the section locators of the file header.
inline constexpr Sentinel kFileHeaderEnd = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                            0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
inline constexpr Sentinel kHeaderVarsStart = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                              0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
inline constexpr Sentinel kHeaderVarsEnd = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                            0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
inline constexpr Sentinel kClassesStart = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                           0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
inline constexpr Sentinel kClassesEnd = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                         0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};

// The seed of the CRC of sections, object-map pieces and objects.
inline constexpr uint16_t kCrcSeed = 0xC0C1;

// The file header's CRC (seed 0) is xor-ed with a value chosen by the number of section
// locators (3 to 6).
inline constexpr uint16_t fileHeaderCrcMask(int locators) {
    switch (locators) {
    case 3:
        return 0xA598;
    case 4:
        return 0x8101;
    case 5:
        return 0x3CC4;
    case 6:
        return 0x8461;
    default:
        return 0;
    }
}

// CRC-16 with the reflected polynomial 0xA001, eight bytes a step through eight tables: t[k][b]
// is the change byte b makes when k more bytes follow it in the step.
struct Crc16Table {
    std::array<std::array<uint16_t, 256>, 8> t{};
    constexpr Crc16Table() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[0][i] = static_cast<uint16_t>(c);
        }
        for (int k = 1; k < 8; ++k)
            for (unsigned i = 0; i < 256; ++i)
                t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};
inline constexpr Crc16Table kCrc16Table{};

inline uint16_t crc16(uint16_t seed, const uint8_t* data, std::size_t size) {
    const auto& t = kCrc16Table.t;
    unsigned c = seed;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint8_t* d = data + i;
        c ^= static_cast<unsigned>(d[0]) | static_cast<unsigned>(d[1]) << 8;
        c = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^
            t[0][d[7]];
    }
    for (; i < size; ++i)
        c = (c >> 8) ^ t[0][(c ^ data[i]) & 0xFF];
    return static_cast<uint16_t>(c);
}

// Line weights in hundredths of a millimetre by their code in entities and layers; codes 29,
// 30 and 31 are by layer, by block and the default.
inline constexpr int16_t kLineWeightCodes[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                               53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

} // namespace kit::dwg
