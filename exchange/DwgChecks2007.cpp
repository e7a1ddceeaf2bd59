// CRC-64s and checksum of DWG 2007 files (see the header for where each one goes).
#include "DwgChecks2007.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "DwgCompression.h"

namespace kit::dwg {

namespace {

// Computes checksums and CRCs by putting a message into its word-swapped reading order and running
// a table-driven sum over the result. The two lookup tables are the only state kept here between
// calls; each is built on first use and constant afterwards. Page, key and record functions derive
// a seed from the message length and pass it to one of the loops. The check data instead seeds its
// CRCs from its own two words, and the first CRC becomes part of the message of the second.
constexpr uint64_t kMirroredPolynomial = 0x95AC9329AC4BC9B5ull; // 0xAD93D23594C935A9 bit-reversed
constexpr uint64_t kNormalPolynomial = 0x42F0E1EBA9EA3693ull;

// Copying through memcpy allows any alignment. The value takes the machine's byte order, so the
// word order below presumes a little-endian one.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// An eight-byte chunk as it is read: its 16-bit words in reverse order.
inline uint64_t wordsReversed(uint64_t x) {
    return (x >> 48) | ((x >> 16) & 0xFFFF0000ull) | ((x << 16) & 0xFFFF00000000ull) | (x << 48);
}

// The bytes of data in their reading order into out (same size).
void readingOrder(const uint8_t* data, size_t size, uint8_t* out) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t w = wordsReversed(load64(data + i));
        std::memcpy(out + i, &w, 8);
    }
    // Writes out[0] before data[0] is read, so the two buffers must not overlap. A seven-byte tail
    // comes out as bytes 2 3 0 1 4 5 6.
    if (i + 4 <= size) {
        out[i] = data[i + 2];
        out[i + 1] = data[i + 3];
        out[i + 2] = data[i];
        out[i + 3] = data[i + 1];
        i += 4;
    }
    for (; i < size; ++i)
        out[i] = data[i];
}

// Slicing by eight for the reflected CRC: t[k][b] is the change byte b makes when k more bytes
// follow it in the step.
struct MirroredTable {
    std::array<std::array<uint64_t, 256>, 8> t{};
    MirroredTable() {
        for (unsigned i = 0; i < 256; ++i) {
            uint64_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kMirroredPolynomial : c >> 1;
            t[0][i] = c;
        }
        // Each table is the one before it advanced by one zero byte, so t[k - 1] has to be
        // complete first.
        for (int k = 1; k < 8; ++k)
            for (unsigned i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const MirroredTable& mirroredTable() {
    static const MirroredTable table;
    return table;
}

const std::array<uint64_t, 256>& normalTable() {
    static const auto table = [] {
        std::array<uint64_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            // The byte starts at the top because this CRC shifts left and looks up its highest
            // byte.
            uint64_t c = uint64_t(i) << 56;
            for (int k = 0; k < 8; ++k)
                c = (c >> 63) ? (c << 1) ^ kNormalPolynomial : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Only the low five bits of the count matter: 33 rotates by 1, and 32 leaves v unchanged. Zero is
// handled apart because a shift by 64 is undefined.
inline uint64_t rotateLeft(uint64_t v, uint64_t by) {
    const unsigned s = static_cast<unsigned>(by & 31);
    return s == 0 ? v : (v << s) | (v >> (64 - s));
}

void putLe64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

} // namespace

// The sums stay 64 bits wide: from length 20057 on, s exceeds 32 bits and its upper part is ORed
// with t, so narrowing it would change the seed.
uint64_t lengthSeedA(uint64_t length) {
    const uint64_t s = 214013u * length + 2531011u;
    const uint64_t t = 214013u * s + 2531011u;
    return ~(s | (t << 32));
}

// Multiplied out, this is s in the upper half plus the next step from s plus the length, wrapping
// modulo 2^64 before the inversion.
uint64_t lengthSeedB(uint64_t length) {
    const uint64_t s = 214013u * length + 2531011u;
    return ~(s * ((uint64_t{1} << 32) + 214013u) + length + 2531011u);
}

uint64_t crc64Mirrored(uint64_t seed, const uint8_t* data, size_t size) {
    const auto& t = mirroredTable().t;
    uint64_t c = seed;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        c ^= wordsReversed(load64(data + i));
        // The lowest byte comes first in reading order and has seven behind it, hence t[7]; the
        // top byte comes last and takes t[0].
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][(c >> 24) & 0xFF] ^
            t[3][(c >> 32) & 0xFF] ^ t[2][(c >> 40) & 0xFF] ^ t[1][(c >> 48) & 0xFF] ^ t[0][c >> 56];
    }
    // At most seven bytes remain here, so eight are enough; an empty message returns the seed
    // unchanged.
    uint8_t tail[8];
    readingOrder(data + i, size - i, tail);
    for (size_t k = 0; k < size - i; ++k)
        c = (c >> 8) ^ t[0][(c ^ tail[k]) & 0xFF];
    return c;
}

uint64_t crc64Normal(uint64_t seed, const uint8_t* data, size_t size) {
    const auto& t = normalTable();
    uint64_t c = seed;
    uint8_t chunk[8];
    // Only the last chunk can be short, so reordering chunk by chunk matches reordering the whole
    // message.
    for (size_t i = 0; i < size; i += 8) {
        const size_t n = std::min<size_t>(8, size - i);
        readingOrder(data + i, n, chunk);
        for (size_t k = 0; k < n; ++k)
            c = t[((c >> 56) ^ chunk[k]) & 0xFF] ^ (c << 8);
    }
    return ~c;
}

uint64_t pageCrc2007(const uint8_t* data, size_t size) {
    return crc64Mirrored(lengthSeedA(size), data, size);
}

uint32_t pageChecksum2007(const uint8_t* data, size_t size) {
    // The 2004 sums over the bytes in reading order, a run at a time; a run is a whole number of
    // eight-byte chunks and as long as the sums' own run, so the sums reduce where they would.
    constexpr size_t kRun = 0x15B0;
    static_assert(kRun % 8 == 0);
    uint32_t sums = static_cast<uint32_t>(214013u * size + 2531011u);
    uint8_t buffer[kRun];
    // The sums carry over from run to run: 6000 bytes go as 5552 and then 448. An empty page
    // returns the seed.
    for (size_t at = 0; at < size; at += kRun) {
        const size_t n = std::min(kRun, size - at);
        readingOrder(data + at, n, buffer);
        sums = pageChecksum(sums, buffer, n);
    }
    return sums;
}

uint64_t keyCrc2007(uint64_t key) {
    uint8_t m[16];
    putLe64(m, key);
    putLe64(m + 8, rotateLeft(key, key));
    return crc64Normal(lengthSeedA(16), m, 16);
}

uint64_t recordCrc2007(const uint8_t* data, size_t size) {
    return crc64Normal(lengthSeedB(size), data, size);
}

void checkDataCrcs2007(uint64_t r1, uint64_t r2, uint64_t& normal, uint64_t& mirrored) {
    uint64_t a[8];
    a[0] = rotateLeft(r1, r2);
    a[1] = rotateLeft(a[0], a[0]);
    a[2] = rotateLeft(r2, a[1]);
    a[3] = rotateLeft(a[2], a[2]);
    a[4] = rotateLeft(r1, a[3]);
    a[5] = rotateLeft(a[4], a[4]);
    a[6] = rotateLeft(a[5], a[5]);
    a[7] = rotateLeft(a[6], a[6]);
    uint8_t m[64];
    for (int i = 0; i < 8; ++i)
        putLe64(m + 8 * i, a[i]);
    // This must come before the second chain, which rotates normal itself in b[1], b[3] and b[5].
    normal = crc64Normal(~r2, m, 64);
    uint64_t b[8];
    b[0] = rotateLeft(r1, r2);
    b[1] = rotateLeft(normal, b[0]);
    b[2] = rotateLeft(r2, b[1]);
    b[3] = rotateLeft(normal, b[2]);
    b[4] = rotateLeft(r1, b[3]);
    b[5] = rotateLeft(normal, b[4]);
    b[6] = rotateLeft(r2, b[5]);
    b[7] = rotateLeft(b[6], b[6]);
    for (int i = 0; i < 8; ++i)
        putLe64(m + 8 * i, b[i]);
    mirrored = crc64Mirrored(~r1, m, 64);
}

} // namespace kit::dwg
