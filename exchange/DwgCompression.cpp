// Decompressors, checksums and the Reed-Solomon decoder of the paged DWG containers. The
// decompressors check every opcode's reach once (not every byte), so a damaged stream costs no
// more than a sound one and never touches memory outside the two buffers.
#include "DwgCompression.h"

#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kit::dwg {

namespace {

// Copies `length` bytes that start `distance` bytes back in the output. When the two ranges
// overlap, the source is copied in steps no longer than the distance, which repeats the pattern
// as a byte-by-byte copy would.
inline void copyBack(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, src, length);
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
    uint8_t next() {
        if (p == end) {
            overrun = true;
            return 0;
        }
        return *p++;
    }
};

// A run length stored as zero bytes worth 0xFF each, closed by a non-zero byte added to the sum.
// The zero bytes are counted in one scan and capped so the sum cannot wrap.
size_t zeroRun(Cursor& in) {
    size_t sum = 0;
    for (;;) {
        const uint8_t b = in.next();
        if (in.overrun)
            return 0;
        if (b != 0)
            return sum + b;
        sum += 0xFF;
        if (sum > (size_t(1) << 40))
            return sum;
    }
}

// Literal length of the 2004 format: 1..15 means that plus 3; 0 starts an extended count.
size_t literalLength2004(uint8_t opcode, Cursor& in) {
    if (opcode != 0)
        return size_t(opcode) + 3;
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
        std::memcpy(out + pos, in.p, count);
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
            if (in.overrun)
                error = "compressed data ends inside a literal length";
            return false;
        }
        opcode = in.next();
    }
    for (;;) {
        if (in.overrun) {
            error = "compressed data ends without its end mark";
            return false;
        }
        if (opcode == 0x11)
            break;
        size_t length = 0, distance = 0;
        uint8_t literalBits = 0;
        if (opcode >= 0x40) {
            length = (opcode >> 4) - 1;
            const uint8_t b = in.next();
            distance = ((size_t(b) << 2) | ((opcode >> 2) & 3)) + 1;
            literalBits = opcode & 3;
        } else if (opcode >= 0x20) {
            length = opcode & 0x1F;
            if (length == 0)
                length = zeroRun(in) + 0x1F;
            length += 2;
            const uint8_t b1 = in.next(), b2 = in.next();
            distance = ((size_t(b1) >> 2) | (size_t(b2) << 6)) + 1;
            literalBits = b1 & 3;
        } else if (opcode >= 0x10) {
            length = opcode & 7;
            if (length == 0)
                length = zeroRun(in) + 7;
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
        copyBack(out + pos, distance, length);
        pos += length;

        size_t literals = literalBits;
        if (literals == 0) {
            // No literals counted in the reference: the next byte is either a literal length
            // (below 0x10) or the next instruction.
            opcode = in.next();
            if (in.overrun || opcode >= 0x10)
                continue;
            literals = literalLength2004(opcode, in);
            if (in.overrun) {
                error = "compressed data ends inside a literal length";
                return false;
            }
        }
        if (!copyLiteral(literals))
            return false;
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

// order[n][i]: the source byte of output byte i in a tail of n bytes.
struct TailOrder {
    std::array<std::array<uint8_t, 32>, 32> order{};
    TailOrder() {
        for (int n = 1; n < 32; ++n) {
            int at = 0;
            for (const Piece& piece : kTailPieces[n]) {
                const int w = piece.width, f = piece.from;
                for (int i = 0; i < w; ++i) {
                    int src = f + i;
                    if (w == 2 || w == 3)
                        src = f + w - 1 - i;
                    else if (w == 16)
                        src = f + (i < 8 ? i + 8 : i - 8);
                    order[n][at++] = static_cast<uint8_t>(src);
                }
            }
        }
    }
};

const TailOrder& tailOrder() {
    static const TailOrder table;
    return table;
}

void copyLiteral2007(uint8_t* dst, const uint8_t* src, size_t length) {
    while (length >= 32) {
        std::memcpy(dst, src + 24, 8);
        std::memcpy(dst + 8, src + 16, 8);
        std::memcpy(dst + 16, src + 8, 8);
        std::memcpy(dst + 24, src, 8);
        src += 32;
        dst += 32;
        length -= 32;
    }
    const auto& order = tailOrder().order[length];
    for (size_t i = 0; i < length; ++i)
        dst[i] = src[order[i]];
}

// Decodes one back-reference instruction of the 2007 format. `opcode` is replaced by the last
// byte read, whose low three bits count the literals that follow.
bool instruction2007(Cursor& in, uint8_t& opcode, size_t& length, size_t& distance) {
    switch (opcode >> 4) {
    case 0: {
        length = (opcode & 0x0F) + 0x13;
        distance = in.next();
        opcode = in.next();
        length += (opcode >> 3) & 0x10;
        distance += (size_t(opcode & 0x78) << 5) + 1;
        break;
    }
    case 1: {
        length = (opcode & 0x0F) + 3;
        distance = in.next();
        opcode = in.next();
        distance += (size_t(opcode & 0xF8) << 5) + 1;
        break;
    }
    case 2: {
        distance = in.next();
        distance |= size_t(in.next()) << 8;
        length = opcode & 7;
        if ((opcode & 8) == 0) {
            opcode = in.next();
            length += opcode & 0xF8;
        } else {
            ++distance;
            length += size_t(in.next()) << 3;
            opcode = in.next();
            length += (size_t(opcode & 0xF8) << 8) + 0x100;
        }
        break;
    }
    default: {
        length = opcode >> 4;
        distance = opcode & 0x0F;
        opcode = in.next();
        distance += (size_t(opcode & 0xF8) << 1) + 1;
        break;
    }
    }
    return !in.overrun;
}

} // namespace

bool decompress2007(const uint8_t* inData, size_t inSize, uint8_t* out, size_t capacity, size_t& produced,
                    std::string& error) {
    Cursor in{inData, inData + inSize};
    size_t pos = 0;
    produced = 0;
    uint8_t opcode = in.next();
    if (in.overrun) {
        error = "compressed data is empty";
        return false;
    }
    size_t literals = 0;
    if ((opcode & 0xF0) == 0x20) {
        // A stream may open with two bytes of no meaning and a short literal count.
        in.next();
        in.next();
        literals = in.next() & 7;
        if (in.overrun || literals == 0) {
            error = "compressed data has a damaged opening";
            return false;
        }
    }
    while (in.left() > 0) {
        if (literals == 0) {
            literals = size_t(opcode) + 8;
            if (literals == 0x17) {
                const uint8_t n = in.next();
                literals += n;
                if (n == 0xFF) {
                    for (;;) {
                        const size_t more = in.next() | (size_t(in.next()) << 8);
                        if (in.overrun)
                            break;
                        literals += more;
                        if (more != 0xFFFF)
                            break;
                    }
                }
                if (in.overrun) {
                    error = "compressed data ends inside a literal length";
                    return false;
                }
            }
        }
        if (literals > in.left()) {
            error = "compressed data ends inside a literal run";
            return false;
        }
        if (literals > capacity - pos) {
            error = "decompressed data would exceed its page";
            return false;
        }
        copyLiteral2007(out + pos, in.p, literals);
        in.p += literals;
        pos += literals;
        literals = 0;
        if (in.left() == 0)
            break;

        opcode = in.next();
        size_t length = 0, distance = 0;
        if (!instruction2007(in, opcode, length, distance)) {
            error = "compressed data ends inside a back reference";
            return false;
        }
        for (;;) {
            // The two-byte form of the distance has no +1, so a damaged stream can ask for a
            // copy of the byte being written.
            if (distance == 0) {
                error = "a back reference has no distance";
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
            copyBack(out + pos, distance, length);
            pos += length;
            literals = opcode & 7;
            if (literals != 0 || in.left() == 0)
                break;
            opcode = in.next();
            if ((opcode >> 4) == 0)
                break; // a literal length follows
            if ((opcode >> 4) == 0x0F)
                opcode &= 0x0F;
            if (!instruction2007(in, opcode, length, distance)) {
                error = "compressed data ends inside a back reference";
                return false;
            }
        }
    }
    produced = pos;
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
    // timesRoot[k][v] = v * alpha^(k+1): one table step per byte in the syndrome sums;
    // timesRootSquared[k][v] = v * alpha^(2(k+1)), for two bytes per step.
    uint8_t timesRoot[32][256];
    uint8_t timesRootSquared[32][256];
    explicit Field(unsigned polynomial) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= polynomial;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        log[0] = 0;
        for (int k = 0; k < 32; ++k)
            for (int v = 0; v < 256; ++v)
                timesRoot[k][v] = mul(static_cast<uint8_t>(v), exp[k + 1]);
        for (int k = 0; k < 32; ++k)
            for (int v = 0; v < 256; ++v)
                timesRootSquared[k][v] = mul(static_cast<uint8_t>(v), exp[(2 * (k + 1)) % 255]);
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

// A sound codeword is a multiple of the generator g(x) = (x - alpha^1) ... (x - alpha^P), whose
// roots are distinct: its remainder by g is zero exactly when every syndrome is. The remainder
// is found as a CRC is, one table step per byte, from the highest coefficient down; row v of the
// table holds v * x^P mod g, the P coefficients high first.
template <int P> struct Divider {
    std::array<std::array<uint8_t, P>, 256> row{};
    explicit Divider(const Field& f) {
        uint8_t g[P + 1] = {1};  // g[k]: coefficient of x^k, built one root at a time
        for (int i = 1; i <= P; ++i) {
            const uint8_t root = f.exp[i];
            for (int k = i; k > 0; --k)
                g[k] = static_cast<uint8_t>(g[k - 1] ^ f.mul(g[k], root));
            g[0] = f.mul(g[0], root);
        }
        // x^P = g[P-1] x^(P-1) + ... + g[0] modulo g (g is monic; minus is plus).
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < P; ++k)
                row[v][k] = f.mul(static_cast<uint8_t>(v), g[P - 1 - k]);
    }
    bool divides(const uint8_t* codeword) const {
        uint8_t r[P] = {};  // r[0] the highest coefficient
        for (int i = 254; i >= 0; --i) {
            const uint8_t top = r[0];
            for (int k = 0; k + 1 < P; ++k)
                r[k] = static_cast<uint8_t>(r[k + 1] ^ row[top][k]);
            r[P - 1] = static_cast<uint8_t>(row[top][P - 1] ^ codeword[i]);
        }
        for (int k = 0; k < P; ++k)
            if (r[k])
                return false;
        return true;
    }
};

// The 4-coefficient remainder of the data pages in one 32-bit word, a shift and a look-up a byte.
struct Divider4 {
    std::array<uint32_t, 256> row{};
    explicit Divider4(const Field& f) {
        const Divider<4> d(f);
        for (int v = 0; v < 256; ++v)
            row[v] = uint32_t(d.row[v][0]) << 24 | uint32_t(d.row[v][1]) << 16 | uint32_t(d.row[v][2]) << 8 | d.row[v][3];
    }
    bool divides(const uint8_t* codeword) const {
        uint32_t r = 0;
        for (int i = 254; i >= 0; --i)
            r = (r << 8) ^ row[r >> 24] ^ codeword[i];
        return r == 0;
    }
};

// The codeword's value at alpha^1 ... alpha^P by Horner's rule, two coefficients per step so
// that each sum's chain of dependent table look-ups is half as long. With P fixed the sums stay
// in registers; this is nearly all the time a clean 2007 file spends in its Reed-Solomon code.
template <int P>
void syndromesOf(const Field& f, const uint8_t* codeword, uint8_t* syndrome) {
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
    if (parity == 4 && fieldPolynomial == kDataField) {
        static const Divider4 divider(field(kDataField));
        if (divider.divides(codeword))
            return 0;
    } else if (parity == 16 && fieldPolynomial == kSystemField) {
        static const Divider<16> divider(field(kSystemField));
        if (divider.divides(codeword))
            return 0;
    }
    uint8_t syndrome[32] = {};
    if (parity == 4) {
        syndromesOf<4>(f, codeword, syndrome);
    } else if (parity == 16) {
        syndromesOf<16>(f, codeword, syndrome);
    } else {
        for (int i = n - 1; i >= 0; --i) {
            const uint8_t c = codeword[i];
            for (int k = 0; k < parity; ++k)
                syndrome[k] = f.timesRoot[k][syndrome[k]] ^ c;
        }
    }
    bool clean = true;
    for (int k = 0; k < parity; ++k)
        clean = clean && syndrome[k] == 0;
    if (clean)
        return 0;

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
    if (2 * degree > parity)
        return -1;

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
        if (f.evalAtPower(locator, degree + 1, -i) != 0)
            continue;
        uint8_t derivative = 0;
        const uint8_t xInv = f.exp[(255 - i) % 255];
        uint8_t power = 1; // xInv^(j-1) for odd j
        const uint8_t xInv2 = f.mul(xInv, xInv);
        for (int j = 1; j <= degree; j += 2) {
            derivative ^= f.mul(locator[j], power);
            power = f.mul(power, xInv2);
        }
        if (derivative == 0 || found == 16)
            return -1;
        positions[found] = i;
        values[found] = f.div(f.evalAtPower(evaluator, parity, -i), derivative);
        ++found;
    }
    if (found != degree)
        return -1;
    for (int k = 0; k < found; ++k)
        codeword[positions[k]] ^= values[k];
    for (int k = 0; k < parity; ++k)
        if (f.evalAtPower(codeword, n, k + 1) != 0)
            return -1;
    return found;
}

} // namespace kit::dwg
