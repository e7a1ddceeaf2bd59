// Decompressors, checksums and the Reed-Solomon decoder of the paged DWG containers. The
// decompressors check every opcode's reach once (not every byte), so a damaged stream costs no
// more than a sound one and never touches memory outside the two buffers.
#include "DwgCompression.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "Processor.h"
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELLUMO_DWG_AVX2 1
#endif

namespace kit::dwg {

namespace {

// Copies `length` bytes that start `distance` bytes back in the output. When the two ranges
// overlap, the source is copied in steps no longer than the distance, which repeats the pattern
// as a byte-by-byte copy would. `room` is how many bytes from dst may be written (>= length):
// with 16 to spare, short copies go in whole 16-byte steps that may write past `length`, bytes
// that later output overwrites.
inline void copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
}

// Copies `n` bytes forward in 16-byte steps and then the rest; `src` may lie behind `dst` by 16
// bytes or more, so that each step reads only bytes already final.
inline void copyForward(uint8_t* dst, const uint8_t* src, size_t n) {
    for (; n >= 16; n -= 16, dst += 16, src += 16)
        copy16(dst, src);
    std::memcpy(dst, src, n);
}

inline void copyBack(uint8_t* dst, size_t distance, size_t length, size_t room) {
    const uint8_t* src = dst - distance;
    if (distance >= 16 && room - length >= 16) {
        // Each step reads only bytes already final: the distance is at least one step.
        for (size_t k = 0; k < length; k += 16)
            copy16(dst + k, src + k);
        return;
    }
    if (distance >= 16) {
        copyForward(dst, src, length);
        return;
    }
    while (length > 0) {
        const size_t step = std::min(distance, length);
        std::memcpy(dst, src, step);
        dst += step;
        length -= step;
        distance += step; // the source stays put while the written run doubles
    }
}

// A read cursor over the compressed input that reports running off its end instead of reading on.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    bool overrun = false;
    size_t left() const { return static_cast<size_t>(end - p); }
    __attribute__((always_inline)) uint8_t next() {
        if (p == end) [[unlikely]] {
            overrun = true;
            return 0;
        }
        return *p++;
    }
    __attribute__((always_inline)) uint8_t byte() { return next(); }
};

// A run length stored as zero bytes worth 0xFF each, closed by a non-zero byte added to the sum.
// The zero bytes are counted in one scan and capped so the sum cannot wrap.
size_t zeroRun(Cursor& in) {
    size_t sum = 0;
    for (;;) {
        const uint8_t b = in.next();
        if (in.overrun) return 0;
        if (b != 0) return sum + b;
        sum += 0xFF;
        if (sum > (size_t(1) << 40)) return sum;
    }
}

// Literal length of the 2004 format: 1..15 means that plus 3; 0 starts an extended count.
size_t literalLength2004(uint8_t opcode, Cursor& in) {
    if (opcode != 0) return size_t(opcode) + 3;
    return zeroRun(in) + 0x0F + 3;
}

} // namespace

bool decompress2004(const uint8_t* inData, size_t inSize, uint8_t* out, size_t capacity, size_t& produced,
                    std::string& error) {
    Cursor in{inData, inData + inSize};
    size_t pos = 0;
    produced = 0;
    auto copyLiteral = [&](size_t count) {
        if (count > in.left()) {
            error = "compressed data ends inside a literal run";
            return false;
        }
        if (count > capacity - pos) {
            error = "decompressed data would exceed its page";
            return false;
        }
        if (in.left() - count >= 16 && capacity - pos - count >= 16) {
            // Whole 16-byte steps, reading and writing no further than the buffers go.
            for (size_t k = 0; k < count; k += 16)
                copy16(out + pos + k, in.p + k);
        } else {
            copyForward(out + pos, in.p, count);
        }
        in.p += count;
        pos += count;
        return true;
    };

    uint8_t opcode = in.next();
    if (in.overrun) {
        error = "compressed data is empty";
        return false;
    }
    if (opcode < 0x10) {
        const size_t count = literalLength2004(opcode, in);
        if (in.overrun || !copyLiteral(count)) {
            if (in.overrun) error = "compressed data ends inside a literal length";
            return false;
        }
        opcode = in.next();
    }
    for (;;) {
        if (in.overrun) {
            error = "compressed data ends without its end mark";
            return false;
        }
        if (opcode == 0x11) break;
        size_t length = 0, distance = 0;
        uint8_t literalBits = 0;
        if (opcode >= 0x40) {
            length = (opcode >> 4) - 1;
            const uint8_t b = in.next();
            distance = ((size_t(b) << 2) | ((opcode >> 2) & 3)) + 1;
            literalBits = opcode & 3;
        } else if (opcode >= 0x20) {
            length = opcode & 0x1F;
            if (length == 0) length = zeroRun(in) + 0x1F;
            length += 2;
            const uint8_t b1 = in.next(), b2 = in.next();
            distance = ((size_t(b1) >> 2) | (size_t(b2) << 6)) + 1;
            literalBits = b1 & 3;
        } else if (opcode >= 0x10) {
            length = opcode & 7;
            if (length == 0) length = zeroRun(in) + 7;
            length += 2;
            const uint8_t b1 = in.next(), b2 = in.next();
            distance = ((size_t(opcode & 8) << 11) | (size_t(b1) >> 2) | (size_t(b2) << 6)) + 0x4000;
            literalBits = b1 & 3;
        } else {
            error = "compressed data has an opcode where none may stand";
            return false;
        }
        if (in.overrun) {
            error = "compressed data ends inside a back reference";
            return false;
        }
        if (distance > pos) {
            error = "a back reference points before the start of the data";
            return false;
        }
        if (length > capacity - pos) {
            error = "decompressed data would exceed its page";
            return false;
        }
        copyBack(out + pos, distance, length, capacity - pos);
        pos += length;

        size_t literals = literalBits;
        if (literals == 0) {
            // No literals counted in the reference: the next byte is either a literal length
            // (below 0x10) or the next instruction.
            opcode = in.next();
            if (in.overrun || opcode >= 0x10) continue;
            literals = literalLength2004(opcode, in);
            if (in.overrun) {
                error = "compressed data ends inside a literal length";
                return false;
            }
        }
        if (!copyLiteral(literals)) return false;
        opcode = in.next();
    }
    produced = pos;
    return true;
}

namespace {

// The 2007 format stores each literal run with its bytes shuffled: whole 32-byte blocks have
// their four 8-byte quarters in reverse order, and a shorter tail is laid out as pieces taken
// from the end of the run. A piece is (width, source offset); widths 2 and 3 are byte-reversed,
// width 16 has its 8-byte halves swapped, widths 1, 4 and 8 are plain.
struct Piece {
    uint8_t width, from;
};
constexpr Piece kTailPieces[32][5] = {
    {},
    {{1, 0}},
    {{2, 0}},
    {{3, 0}},
    {{4, 0}},
    {{1, 4}, {4, 0}},
    {{1, 5}, {4, 1}, {1, 0}},
    {{2, 5}, {4, 1}, {1, 0}},
    {{8, 0}},
    {{1, 8}, {8, 0}},
    {{1, 9}, {8, 1}, {1, 0}},
    {{2, 9}, {8, 1}, {1, 0}},
    {{4, 8}, {8, 0}},
    {{1, 12}, {4, 8}, {8, 0}},
    {{1, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{2, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{16, 0}},
    {{8, 9}, {1, 8}, {8, 0}},
    {{1, 17}, {16, 1}, {1, 0}},
    {{3, 16}, {16, 0}},
    {{4, 16}, {16, 0}},
    {{1, 20}, {4, 16}, {16, 0}},
    {{2, 20}, {4, 16}, {16, 0}},
    {{3, 20}, {4, 16}, {16, 0}},
    {{8, 16}, {16, 0}},
    {{8, 17}, {1, 16}, {16, 0}},
    {{1, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{2, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{4, 24}, {8, 16}, {16, 0}},
    {{1, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{2, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{1, 30}, {4, 26}, {8, 18}, {16, 2}, {2, 0}},
};

// One piece of a tail, `W` bytes from source offset `F` to output offset `At`.
template <int W, int F, int At> inline void copyPiece(uint8_t* dst, const uint8_t* src) {
    if constexpr (W == 2) {
        dst[At] = src[F + 1];
        dst[At + 1] = src[F];
    } else if constexpr (W == 3) {
        dst[At] = src[F + 2];
        dst[At + 1] = src[F + 1];
        dst[At + 2] = src[F];
    } else if constexpr (W == 16) {
        std::memcpy(dst + At, src + F + 8, 8);
        std::memcpy(dst + At + 8, src + F, 8);
    } else {
        std::memcpy(dst + At, src + F, W);
    }
}

constexpr int pieceCount(int n) {
    int k = 0;
    while (k < 5 && kTailPieces[n][k].width != 0)
        ++k;
    return k;
}

constexpr int pieceStart(int n, int k) {
    int at = 0;
    for (int i = 0; i < k; ++i)
        at += kTailPieces[n][i].width;
    return at;
}

// A tail of N bytes, its pieces copied by straight-line code.
template <int N> void copyTail(uint8_t* dst, const uint8_t* src) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (copyPiece<kTailPieces[N][K].width, kTailPieces[N][K].from, pieceStart(N, int(K))>(dst, src), ...);
    }
    (std::make_index_sequence<pieceCount(N)>());
}

// A literal run of the 2007 format: whole 32-byte blocks, then the tail by its own straight-line
// code, chosen by a jump within this function rather than a call through a table.
inline __attribute__((always_inline)) void copyLiteral2007(uint8_t* dst, const uint8_t* src, size_t length) {
    while (length >= 32) {
#ifdef __SSE2__
        const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi32(back, 0x4E));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_shuffle_epi32(front, 0x4E));
#else
        std::memcpy(dst, src + 24, 8);
        std::memcpy(dst + 8, src + 16, 8);
        std::memcpy(dst + 16, src + 8, 8);
        std::memcpy(dst + 24, src, 8);
#endif
        src += 32;
        dst += 32;
        length -= 32;
    }
#define VELLUMO_TAIL(N)                                                                                      \
    case N:                                                                                                  \
        copyTail<N>(dst, src);                                                                               \
        return;
    // clang-format off
    switch (length) {
        VELLUMO_TAIL(1) VELLUMO_TAIL(2) VELLUMO_TAIL(3) VELLUMO_TAIL(4) VELLUMO_TAIL(5) VELLUMO_TAIL(6) VELLUMO_TAIL(7)
        VELLUMO_TAIL(8) VELLUMO_TAIL(9) VELLUMO_TAIL(10) VELLUMO_TAIL(11) VELLUMO_TAIL(12) VELLUMO_TAIL(13)
        VELLUMO_TAIL(14) VELLUMO_TAIL(15) VELLUMO_TAIL(16) VELLUMO_TAIL(17) VELLUMO_TAIL(18) VELLUMO_TAIL(19)
        VELLUMO_TAIL(20) VELLUMO_TAIL(21) VELLUMO_TAIL(22) VELLUMO_TAIL(23) VELLUMO_TAIL(24) VELLUMO_TAIL(25)
        VELLUMO_TAIL(26) VELLUMO_TAIL(27) VELLUMO_TAIL(28) VELLUMO_TAIL(29) VELLUMO_TAIL(30) VELLUMO_TAIL(31)
        default: return;
    }
    // clang-format on
#undef VELLUMO_TAIL
}

// Bytes read where the caller has made sure they are there.
struct RawBytes {
    const uint8_t* p;
    __attribute__((always_inline)) uint8_t byte() { return *p++; }
};

// Decodes one back-reference instruction of the 2007 format, most frequent form first.
// `opcode` is replaced by the last byte read, whose low three bits count the literals that
// follow. Read from a Cursor, the bytes stop at the end of the input; from RawBytes, the caller
// has made sure at least four are left, the most one instruction reads after its opcode.
template <class Source>
inline __attribute__((always_inline)) void instruction2007(Source& in, uint8_t& opcode, size_t& length,
                                                           size_t& distance) {
    if (opcode >= 0x30) {
        length = opcode >> 4;
        const uint8_t b = in.byte();
        distance = (opcode & 0x0F) + (size_t(b & 0xF8) << 1) + 1;
        opcode = b;
    } else if (opcode < 0x20) {
        // 0x1X: X + 3 bytes; 0x0X (an 0xFX with its high half cut): X + 0x13, 16 more by bit 7
        // of the second byte, which then gives the distance one bit fewer.
        const uint8_t b1 = in.byte(), b2 = in.byte();
        if (opcode >= 0x10) {
            length = (opcode & 0x0F) + 3;
            distance = b1 + (size_t(b2 & 0xF8) << 5) + 1;
        } else {
            length = (opcode & 0x0F) + 0x13 + ((b2 >> 3) & 0x10);
            distance = b1 + (size_t(b2 & 0x78) << 5) + 1;
        }
        opcode = b2;
    } else {
        distance = in.byte();
        distance |= size_t(in.byte()) << 8;
        length = opcode & 7;
        if ((opcode & 8) == 0) {
            opcode = in.byte();
            length += opcode & 0xF8;
        } else {
            ++distance;
            length += size_t(in.byte()) << 3;
            opcode = in.byte();
            length += (size_t(opcode & 0xF8) << 8) + 0x100;
        }
    }
}

// A back reference where at least 16 bytes more than `length` may be written from dst: whole
// 16-byte steps, whose bytes past `length` later output overwrites. A source closer than 16
// bytes repeats: each step adds one more copy of the run written so far, read from its start.
inline __attribute__((always_inline)) void copyBackWide(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* const src = dst - distance;
    if (distance < 16) [[unlikely]] {
        do {
            copy16(dst, src);
            if (length <= distance) return;
            dst += distance;
            length -= distance;
            distance += distance;
        } while (distance < 16);
    }
    const uint8_t* from = dst - distance;
    copy16(dst, from);
    for (size_t k = 16; k < length; k += 16)
        copy16(dst + k, from + k);
}

} // namespace

bool decompress2007(const uint8_t* inData, size_t inSize, uint8_t* out, size_t capacity, size_t& produced,
                    std::string& error) {
    const uint8_t* p = inData;
    const uint8_t* const end = inData + inSize;
    uint8_t* o = out;
    uint8_t* const outEnd = out + capacity;
    // Before fourLeft an instruction's bytes need no checks; a back reference that ends at
    // wideEnd or before may be copied in whole 16-byte steps.
    const uint8_t* const fourLeft = inSize >= 4 ? end - 4 : inData;
    uint8_t* const wideEnd = capacity >= 16 ? outEnd - 16 : out;
    produced = 0;
    if (p == end) {
        error = "compressed data is empty";
        return false;
    }
    uint8_t opcode = *p++;
    size_t literals = 0;
    if ((opcode & 0xF0) == 0x20) {
        // A stream may open with two bytes of no meaning and a short literal count.
        if (end - p < 3 || (p[2] & 7) == 0) {
            error = "compressed data has a damaged opening";
            return false;
        }
        literals = p[2] & 7;
        p += 3;
    }
    if (p == end) {
        produced = 0;
        return true;
    }
    for (;;) {
        if (literals == 0) {
            literals = size_t(opcode) + 8;
            if (literals == 0x17) [[unlikely]] {
                Cursor in{p, end};
                const uint8_t n = in.next();
                literals += n;
                if (n == 0xFF) {
                    for (;;) {
                        const size_t more = in.next() | (size_t(in.next()) << 8);
                        if (in.overrun) break;
                        literals += more;
                        if (more != 0xFFFF) break;
                    }
                }
                if (in.overrun) {
                    error = "compressed data ends inside a literal length";
                    return false;
                }
                p = in.p;
            }
        }
        if (literals > size_t(end - p)) {
            error = "compressed data ends inside a literal run";
            return false;
        }
        if (literals > size_t(outEnd - o)) {
            error = "decompressed data would exceed its page";
            return false;
        }
        copyLiteral2007(o, p, literals);
        p += literals;
        o += literals;
        if (p == end) break;

        opcode = *p++;
    reference : {
        size_t length = 0, distance = 0;
        if (p < fourLeft) [[likely]] {
            RawBytes in{p};
            instruction2007(in, opcode, length, distance);
            p = in.p;
        } else {
            Cursor in{p, end};
            instruction2007(in, opcode, length, distance);
            if (in.overrun) {
                error = "compressed data ends inside a back reference";
                return false;
            }
            p = in.p;
        }
        // The two-byte form of the distance has no +1, so a damaged stream can ask for a
        // copy of the byte being written: distance 0 wraps round to fail the one test.
        if (distance - 1 >= size_t(o - out)) [[unlikely]] {
            error = distance == 0 ? "a back reference has no distance"
                                  : "a back reference points before the start of the data";
            return false;
        }
        if (ptrdiff_t(length) <= wideEnd - o) [[likely]] {
            copyBackWide(o, distance, length);
        } else if (length <= size_t(outEnd - o)) {
            copyBack(o, distance, length, size_t(outEnd - o));
        } else {
            error = "decompressed data would exceed its page";
            return false;
        }
        o += length;
    }
        if (p == end) break;
        literals = opcode & 7;
        if (literals == 0) {
            opcode = *p++;
            if (opcode >= 0x10) {
                if (opcode >= 0xF0) opcode &= 0x0F;
                goto reference;
            }
            // a literal length follows
        }
    }
    produced = size_t(o - out);
    return true;
}

uint32_t pageChecksum(uint32_t seed, const uint8_t* data, size_t size) {
    uint64_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
    // 0x15B0 bytes is the longest run after which neither sum can have wrapped 32 bits.
    while (size > 0) {
        const size_t chunk = std::min<size_t>(size, 0x15B0);
        size_t i = 0;
#ifdef __SSE2__
        // Sixteen bytes a step in vector registers: the first sum gains the bytes' sum; the
        // second gains, per step, sixteen times the first sum before the step plus each byte
        // weighted by how many steps of one byte it stays in the first (16 down to 1).
        const size_t blocks = chunk / 16;
        if (blocks > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i plain = zero, before = zero, weighted = zero;
            for (size_t b = 0; b < blocks; ++b) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b));
                before = _mm_add_epi64(before, plain);
                plain = _mm_add_epi64(plain, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
            }
            uint64_t p[2], q[2];
            uint32_t w[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), plain);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), before);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
            sum2 += 16 * blocks * sum1 + 16 * (q[0] + q[1]) + w[0] + w[1] + w[2] + w[3];
            sum1 += p[0] + p[1];
            i = 16 * blocks;
        }
#endif
        for (; i < chunk; ++i) {
            sum1 += data[i];
            sum2 += sum1;
        }
        data += chunk;
        size -= chunk;
        sum1 %= 0xFFF1;
        sum2 %= 0xFFF1;
    }
    return static_cast<uint32_t>((sum2 << 16) | (sum1 & 0xFFFF));
}

uint32_t crc32(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

struct Field {
    uint8_t exp[512];
    uint8_t log[256];
    explicit Field(unsigned polynomial) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100) x ^= polynomial;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        log[0] = 0;
    }
    uint8_t mul(uint8_t a, uint8_t b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
    uint8_t div(uint8_t a, uint8_t b) const { return a ? exp[log[a] + 255 - log[b]] : 0; }
    // The value at x = alpha^power of a polynomial whose coefficient i is p[i].
    uint8_t evalAtPower(const uint8_t* p, int count, int power) const {
        const uint8_t x = exp[((power % 255) + 255) % 255];
        uint8_t v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = mul(v, x) ^ p[i];
        return v;
    }
};

const Field& field(unsigned polynomial) {
    static const Field system(kSystemField), data(kDataField);
    return polynomial == kSystemField ? system : data;
}

// Products by the roots, for the syndromes of a codeword that needs correcting (a sound file
// never needs them, so they are made on first use): timesRoot[k][v] = v * alpha^(k+1), one table
// step per byte in the syndrome sums; timesRootSquared[k][v] = v * alpha^(2(k+1)), for two bytes
// per step.
struct RootProducts {
    uint8_t timesRoot[32][256];
    uint8_t timesRootSquared[32][256];
    explicit RootProducts(const Field& f) {
        for (int k = 0; k < 32; ++k)
            for (int v = 0; v < 256; ++v) {
                timesRoot[k][v] = f.mul(static_cast<uint8_t>(v), f.exp[k + 1]);
                timesRootSquared[k][v] = f.mul(static_cast<uint8_t>(v), f.exp[(2 * (k + 1)) % 255]);
            }
    }
};

const RootProducts& rootProducts(unsigned polynomial) {
    static const RootProducts system(field(kSystemField)), data(field(kDataField));
    return polynomial == kSystemField ? system : data;
}

// A sound codeword is a multiple of the generator g(x) = (x - alpha^1) ... (x - alpha^P), whose
// roots are distinct: its remainder by g is zero exactly when every syndrome is. The remainder
// is found as a CRC is, one table step per byte, from the highest coefficient down; row v of the
// table holds v * x^P mod g, the P coefficients high first.
template <int P> struct Divider {
    std::array<std::array<uint8_t, P>, 256> row{};
    explicit Divider(const Field& f) {
        uint8_t g[P + 1] = {1}; // g[k]: coefficient of x^k, built one root at a time
        for (int i = 1; i <= P; ++i) {
            const uint8_t root = f.exp[i];
            for (int k = i; k > 0; --k)
                g[k] = static_cast<uint8_t>(g[k - 1] ^ f.mul(g[k], root));
            g[0] = f.mul(g[0], root);
        }
        // x^P = g[P-1] x^(P-1) + ... + g[0] modulo g (g is monic; minus is plus). Products are
        // sums over the bits of v, so each row beyond the single bits is two rows added.
        for (int bit = 1; bit < 256; bit <<= 1)
            for (int k = 0; k < P; ++k)
                row[bit][k] = f.mul(static_cast<uint8_t>(bit), g[P - 1 - k]);
        for (int v = 3; v < 256; ++v) {
            const int lowest = v & -v;
            if (lowest != v)
                for (int k = 0; k < P; ++k)
                    row[v][k] = static_cast<uint8_t>(row[v - lowest][k] ^ row[lowest][k]);
        }
    }
    bool divides(const uint8_t* codeword) const {
        uint8_t r[P] = {}; // r[0] the highest coefficient
        for (int i = 254; i >= 0; --i) {
            const uint8_t top = r[0];
            for (int k = 0; k + 1 < P; ++k)
                r[k] = static_cast<uint8_t>(r[k + 1] ^ row[top][k]);
            r[P - 1] = static_cast<uint8_t>(row[top][P - 1] ^ codeword[i]);
        }
        for (int k = 0; k < P; ++k)
            if (r[k]) return false;
        return true;
    }
};

// The 16-coefficient remainder of the system pages in two 64-bit words, highest coefficient in
// the top byte of `high`: a shift of both words and two look-ups a byte.
struct Divider16 {
    std::array<uint64_t, 256> high{}, low{};
    explicit Divider16(const Field& f) {
        const Divider<16> d(f);
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) {
                high[v] |= uint64_t(d.row[v][k]) << (56 - 8 * k);
                low[v] |= uint64_t(d.row[v][8 + k]) << (56 - 8 * k);
            }
    }
    // The parity of a codeword, 16 bytes low coefficient first, from its 239 data bytes: the
    // remainder of x^16 D(x), as x^255 = 1 modulo g makes x^239 P(x) + D(x) a multiple of g then.
    void parityOf(const uint8_t* data, uint8_t* parity) const {
        uint64_t h = 0, l = 0;
        for (int i = 254; i >= 0; --i) {
            const auto top = static_cast<uint8_t>(h >> 56);
            h = ((h << 8) | (l >> 56)) ^ high[top];
            l = ((l << 8) | (i >= 16 ? data[i - 16] : 0)) ^ low[top];
        }
        for (int j = 0; j < 8; ++j) {
            parity[j] = static_cast<uint8_t>(l >> (8 * j));
            parity[8 + j] = static_cast<uint8_t>(h >> (8 * j));
        }
    }
    // Byte i of the codeword at codeword[i * stride].
    bool divides(const uint8_t* codeword, size_t stride = 1) const {
        uint64_t h = 0, l = 0;
        for (int i = 254; i >= 0; --i) {
            const auto top = static_cast<uint8_t>(h >> 56);
            h = ((h << 8) | (l >> 56)) ^ high[top];
            l = ((l << 8) | codeword[size_t(i) * stride]) ^ low[top];
        }
        return (h | l) == 0;
    }
};

// The 4-coefficient remainder of the data pages in one 32-bit word, a shift and a look-up a byte.
struct Divider4 {
    std::array<uint32_t, 256> row{};
    explicit Divider4(const Field& f) {
        const Divider<4> d(f);
        for (int v = 0; v < 256; ++v)
            row[v] = uint32_t(d.row[v][0]) << 24 | uint32_t(d.row[v][1]) << 16 | uint32_t(d.row[v][2]) << 8 |
                     d.row[v][3];
    }
    // As Divider16::parityOf, for the 251 data bytes and 4 parity bytes of the data pages.
    void parityOf(const uint8_t* data, uint8_t* parity) const {
        uint32_t r = 0;
        for (int i = 254; i >= 0; --i)
            r = (r << 8) ^ row[r >> 24] ^ (i >= 4 ? data[i - 4] : 0);
        for (int j = 0; j < 4; ++j)
            parity[j] = static_cast<uint8_t>(r >> (8 * j));
    }
    // Byte i of the codeword at codeword[i * stride].
    bool divides(const uint8_t* codeword, size_t stride = 1) const {
        uint32_t r = 0;
        for (int i = 254; i >= 0; --i)
            r = (r << 8) ^ row[r >> 24] ^ codeword[size_t(i) * stride];
        return r == 0;
    }
};

const Divider4& dataDivider();
const Divider16& systemDivider();

// Whether the codeword whose byte i is at codeword[i * stride] is clean, told by one division
// where the code is one of the two the pages use; false (not known) for any other.
bool knownClean(const uint8_t* codeword, size_t stride, int parity, unsigned fieldPolynomial) {
    if (parity == 4 && fieldPolynomial == kDataField) return dataDivider().divides(codeword, stride);
    if (parity == 16 && fieldPolynomial == kSystemField) return systemDivider().divides(codeword, stride);
    return false;
}

// The codeword's value at alpha^1 ... alpha^P by Horner's rule, two coefficients per step so
// that each sum's chain of dependent table look-ups is half as long. With P fixed the sums stay
// in registers.
template <int P> void syndromesOf(const RootProducts& f, const uint8_t* codeword, uint8_t* syndrome) {
    uint8_t s[P];
    for (int k = 0; k < P; ++k)
        s[k] = codeword[254];
    for (int i = 253; i > 0; i -= 2) {
        const uint8_t high = codeword[i], low = codeword[i - 1];
        for (int k = 0; k < P; ++k)
            s[k] = f.timesRootSquared[k][s[k]] ^ f.timesRoot[k][high] ^ low;
    }
    for (int k = 0; k < P; ++k)
        syndrome[k] = s[k];
}

} // namespace

int correctCodeword(uint8_t* codeword, int parity, unsigned fieldPolynomial) {
    if (parity < 2 || parity > 32 || (fieldPolynomial != kSystemField && fieldPolynomial != kDataField))
        return -1;
    const Field& f = field(fieldPolynomial);
    constexpr int n = 255;
    // Nearly every codeword of a sound file is clean: that is told by one division.
    if (knownClean(codeword, 1, parity, fieldPolynomial)) return 0;
    uint8_t syndrome[32] = {};
    const RootProducts& roots = rootProducts(fieldPolynomial);
    if (parity == 4) {
        syndromesOf<4>(roots, codeword, syndrome);
    } else if (parity == 16) {
        syndromesOf<16>(roots, codeword, syndrome);
    } else {
        for (int i = n - 1; i >= 0; --i) {
            const uint8_t c = codeword[i];
            for (int k = 0; k < parity; ++k)
                syndrome[k] = roots.timesRoot[k][syndrome[k]] ^ c;
        }
    }
    bool clean = true;
    for (int k = 0; k < parity; ++k)
        clean = clean && syndrome[k] == 0;
    if (clean) return 0;

    // Berlekamp-Massey: the shortest error locator that generates the syndromes.
    uint8_t locator[33] = {1}, previous[33] = {1}, saved[33];
    int degree = 0, shift = 1;
    uint8_t lastDiscrepancy = 1;
    for (int k = 0; k < parity; ++k) {
        uint8_t d = syndrome[k];
        for (int i = 1; i <= degree; ++i)
            d ^= f.mul(locator[i], syndrome[k - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const uint8_t scale = f.div(d, lastDiscrepancy);
        std::memcpy(saved, locator, sizeof saved);
        for (int i = 0; i + shift <= parity; ++i)
            locator[i + shift] ^= f.mul(scale, previous[i]);
        if (2 * degree <= k) {
            degree = k + 1 - degree;
            std::memcpy(previous, saved, sizeof previous);
            lastDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (2 * degree > parity) return -1;

    // Error evaluator: syndromes times locator, cut at x^parity.
    uint8_t evaluator[32] = {};
    for (int i = 0; i < parity; ++i)
        for (int j = 0; j <= degree && j <= i; ++j)
            evaluator[i] ^= f.mul(syndrome[i - j], locator[j]);

    // Chien search for the error positions, Forney for the values (first root alpha^1).
    int found = 0;
    int positions[16];
    uint8_t values[16];
    for (int i = 0; i < n && found <= degree; ++i) {
        if (f.evalAtPower(locator, degree + 1, -i) != 0) continue;
        uint8_t derivative = 0;
        const uint8_t xInv = f.exp[(255 - i) % 255];
        uint8_t power = 1; // xInv^(j-1) for odd j
        const uint8_t xInv2 = f.mul(xInv, xInv);
        for (int j = 1; j <= degree; j += 2) {
            derivative ^= f.mul(locator[j], power);
            power = f.mul(power, xInv2);
        }
        if (derivative == 0 || found == 16) return -1;
        positions[found] = i;
        values[found] = f.div(f.evalAtPower(evaluator, parity, -i), derivative);
        ++found;
    }
    if (found != degree) return -1;
    for (int k = 0; k < found; ++k)
        codeword[positions[k]] ^= values[k];
    for (int k = 0; k < parity; ++k)
        if (f.evalAtPower(codeword, n, k + 1) != 0) return -1;
    return found;
}

namespace {

// Four rounds of interleaving 16 rows leave codeword k of a tile in register kTileColumn[k]
// (k with its four bits reversed).
[[maybe_unused]] constexpr uint8_t kTileColumn[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// The body of transposeRows in tiles of 16 rows by BITS / 8 codewords, turned in registers of BITS
// bits with the intrinsics of prefix P (_mm, _mm256). A 256-bit register holds two 16 by 16 tiles
// side by side, which the same four rounds of interleaving turn (they stay within each 128-bit half).
// STORE(tile, r, k) writes register r, codeword k of the tile at `tile`. The last tile of each
// direction is moved back to end at the edge and so overlaps its neighbour, writing some bytes twice.
#define VELLUMO_TRANSPOSE_TILES(P, BITS, STORE)                                                              \
    for (size_t j0 = 0;; j0 += 16) {                                                                         \
        j0 = std::min(j0, rows - 16);                                                                        \
        for (size_t b0 = 0;; b0 += BITS / 8) {                                                               \
            b0 = std::min(b0, blocks - BITS / 8);                                                            \
            __m##BITS##i r[16], t[16];                                                                       \
            _Pragma("GCC unroll 16") for (size_t i = 0; i < 16; ++i) r[i] =                                  \
                P##_loadu_si##BITS(reinterpret_cast<const __m##BITS##i*>(src + (j0 + i) * blocks + b0));     \
            _Pragma("GCC unroll 16") for (int i = 0; i < 8; ++i) {                                           \
                t[i] = P##_unpacklo_epi8(r[2 * i], r[2 * i + 1]);                                            \
                t[i + 8] = P##_unpackhi_epi8(r[2 * i], r[2 * i + 1]);                                        \
            }                                                                                                \
            _Pragma("GCC unroll 16") for (int i = 0; i < 8; ++i) {                                           \
                r[i] = P##_unpacklo_epi16(t[2 * i], t[2 * i + 1]);                                           \
                r[i + 8] = P##_unpackhi_epi16(t[2 * i], t[2 * i + 1]);                                       \
            }                                                                                                \
            _Pragma("GCC unroll 16") for (int i = 0; i < 8; ++i) {                                           \
                t[i] = P##_unpacklo_epi32(r[2 * i], r[2 * i + 1]);                                           \
                t[i + 8] = P##_unpackhi_epi32(r[2 * i], r[2 * i + 1]);                                       \
            }                                                                                                \
            _Pragma("GCC unroll 16") for (int i = 0; i < 8; ++i) {                                           \
                r[i] = P##_unpacklo_epi64(t[2 * i], t[2 * i + 1]);                                           \
                r[i + 8] = P##_unpackhi_epi64(t[2 * i], t[2 * i + 1]);                                       \
            }                                                                                                \
            uint8_t* const tile = out + b0 * rows + j0;                                                      \
            _Pragma("GCC unroll 16") for (int i = 0; i < 16; ++i) {                                          \
                STORE(tile, r[i], kTileColumn[i]);                                                           \
            }                                                                                                \
            if (b0 + BITS / 8 == blocks) break;                                                              \
        }                                                                                                    \
        if (j0 + 16 == rows) break;                                                                          \
    }

// out[b * rows + j] = src[j * blocks + b] for every j < rows and b < blocks.
void transposeRows(const uint8_t* src, size_t blocks, size_t rows, uint8_t* out) {
#ifdef __SSE2__
    if (blocks >= 16 && rows >= 16) {
#define VELLUMO_STORE_128(tile, r, k) _mm_storeu_si128(reinterpret_cast<__m128i*>((tile) + (k)*rows), r)
        VELLUMO_TRANSPOSE_TILES(_mm, 128, VELLUMO_STORE_128)
#undef VELLUMO_STORE_128
        return;
    }
#endif
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* s = src + b;
        uint8_t* d = out + b * rows;
        for (size_t j = 0; j < rows; ++j, s += blocks)
            d[j] = *s;
    }
}

#ifdef VELLUMO_DWG_AVX2
// transposeRows for 32 codewords or more.
__attribute__((target("avx2"))) void transposeRows32(const uint8_t* src, size_t blocks, size_t rows,
                                                     uint8_t* out) {
    // The left tile's codeword k from the low half, the right tile's from the high half.
#define VELLUMO_STORE_256(tile, r, k)                                                                        \
    _mm_storeu_si128(reinterpret_cast<__m128i*>((tile) + (k)*rows), _mm256_castsi256_si128(r));              \
    _mm_storeu_si128(reinterpret_cast<__m128i*>((tile) + 16 * rows + (k)*rows),                              \
                     _mm256_extracti128_si256(r, 1))
    VELLUMO_TRANSPOSE_TILES(_mm256, 256, VELLUMO_STORE_256)
#undef VELLUMO_STORE_256
}

// Products by the generator's coefficients g0..g3 of the data pages' code, by nibble: low[k][n] =
// g_k * n and high[k][n] = g_k * 16n, so that a byte's product is two table look-ups.
struct GeneratorNibbles {
    alignas(16) uint8_t low[4][16];
    alignas(16) uint8_t high[4][16];
    GeneratorNibbles() {
        const Field& f = field(kDataField);
        const Divider<4> d(f);
        for (int k = 0; k < 4; ++k) {
            const uint8_t g = d.row[1][3 - k]; // row[1] holds g3 ... g0, highest first
            for (int n = 0; n < 16; ++n) {
                low[k][n] = f.mul(g, static_cast<uint8_t>(n));
                high[k][n] = f.mul(g, static_cast<uint8_t>(n << 4));
            }
        }
    }
};

// A constant's products with 32 bytes given by their nibbles, from its two nibble tables.
__attribute__((target("avx2"), always_inline)) inline __m256i
timesNibbles(__m256i low, __m256i high, __m256i nibbleLow, __m256i nibbleHigh) {
    return _mm256_xor_si256(_mm256_shuffle_epi8(low, nibbleLow), _mm256_shuffle_epi8(high, nibbleHigh));
}

// The data pages' division by the generator for 32 interleaved codewords at once, one byte lane
// each: src + i * stride holds byte i of the 32 codewords. Bit k of the result is set when
// codeword k leaves no remainder, that is when it is clean.
__attribute__((target("avx2"))) uint32_t cleanLanes32(const uint8_t* src, size_t stride) {
    static const GeneratorNibbles tables;
    __m256i low[4], high[4];
    for (int k = 0; k < 4; ++k) {
        low[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[k])));
        high[k] =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[k])));
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i r0 = _mm256_setzero_si256(), r1 = r0, r2 = r0, r3 = r0; // r3 the highest coefficient
    for (int i = 254; i >= 0; --i) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(i) * stride));
        const __m256i topLow = _mm256_and_si256(r3, nibble);
        const __m256i topHigh = _mm256_and_si256(_mm256_srli_epi16(r3, 4), nibble);
        r3 = _mm256_xor_si256(r2, timesNibbles(low[3], high[3], topLow, topHigh));
        r2 = _mm256_xor_si256(r1, timesNibbles(low[2], high[2], topLow, topHigh));
        r1 = _mm256_xor_si256(r0, timesNibbles(low[1], high[1], topLow, topHigh));
        r0 = _mm256_xor_si256(c, timesNibbles(low[0], high[0], topLow, topHigh));
    }
    const __m256i any = _mm256_or_si256(_mm256_or_si256(r0, r1), _mm256_or_si256(r2, r3));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256())));
}

#endif

} // namespace

#undef VELLUMO_TRANSPOSE_TILES

long deinterleaveCodewords(const uint8_t* src, size_t blocks, int parity, unsigned fieldPolynomial,
                           uint8_t* out) {
    if (parity < 2 || parity > 32) return -1;
    const size_t rows = 255 - static_cast<size_t>(parity);
#ifdef VELLUMO_DWG_AVX2
    if (blocks >= 32 && rows >= 16 && processorHasAvx2())
        transposeRows32(src, blocks, rows, out);
    else
#endif
        transposeRows(src, blocks, rows, out);
    long corrected = 0;
    // Codeword b checked where it lies and, when it is not clean, gathered whole and corrected.
    auto mend = [&](size_t b) {
        if (knownClean(src + b, blocks, parity, fieldPolynomial)) return true;
        uint8_t codeword[255];
        const uint8_t* s = src + b;
        for (size_t j = 0; j < 255; ++j, s += blocks)
            codeword[j] = *s;
        const int fixed = correctCodeword(codeword, parity, fieldPolynomial);
        if (fixed < 0) return false;
        if (fixed > 0) {
            corrected += fixed;
            std::memcpy(out + b * rows, codeword, rows);
        }
        return true;
    };
#ifdef VELLUMO_DWG_AVX2
    // Data pages hold most of a file: their codewords are told clean 32 at a time, and only the
    // others are taken one by one. The last group is moved back to end at the last codeword.
    if (parity == 4 && fieldPolynomial == kDataField && blocks >= 32 && processorHasAvx2()) {
        for (size_t b0 = 0; b0 < blocks; b0 += 32) {
            const size_t at = std::min(b0, blocks - 32);
            const uint32_t clean = cleanLanes32(src + at, blocks);
            for (size_t lane = b0 - at; lane < 32; ++lane)
                if (!((clean >> lane) & 1) && !mend(at + lane)) return -1;
        }
        return corrected;
    }
#endif
    for (size_t b = 0; b < blocks; ++b)
        if (!mend(b)) return -1;
    return corrected;
}

namespace {

const Divider4& dataDivider() {
    static const Divider4 divider(field(kDataField));
    return divider;
}
const Divider16& systemDivider() {
    static const Divider16 divider(field(kSystemField));
    return divider;
}

} // namespace

bool encodeCodeword(uint8_t* codeword, int parity, unsigned fieldPolynomial) {
    if (parity == 4 && fieldPolynomial == kDataField)
        dataDivider().parityOf(codeword, codeword + 251);
    else if (parity == 16 && fieldPolynomial == kSystemField)
        systemDivider().parityOf(codeword, codeword + 239);
    else
        return false;
    return true;
}

bool interleaveCodewords(const uint8_t* data, size_t size, size_t blocks, int parity,
                         unsigned fieldPolynomial, uint8_t* dst) {
    if (!((parity == 4 && fieldPolynomial == kDataField) ||
          (parity == 16 && fieldPolynomial == kSystemField)))
        return false;
    const size_t rows = 255 - static_cast<size_t>(parity);
    if (size > rows * blocks) return false;
    // The codewords whole, one after another, then turned so that byte j of codeword b lands at
    // dst[j * blocks + b]: the tiles of the reading side's transposition, run the other way.
    std::vector<uint8_t> whole(blocks * 255);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* codeword = whole.data() + b * 255;
        const size_t from = std::min(size, b * rows);
        std::memcpy(codeword, data + from, std::min(rows, size - from));
        encodeCodeword(codeword, parity, fieldPolynomial);
    }
    transposeRows(whole.data(), 255, blocks, dst);
    return true;
}

} // namespace kit::dwg
