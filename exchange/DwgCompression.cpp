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
