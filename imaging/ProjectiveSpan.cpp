#include "ProjectiveSpan.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "AttachEngine.h"
#include "Processor.h"

namespace {

// One block of up to kProjectiveBlock samples, branch-free so that the compiler turns it into vector
// arithmetic. The row's constant products are taken once, which changes no rounding: each value is
// the one projectiveMapPoint gives. The count is rounded up to a multiple of 8, so that the loop is
// whole vectors only; the samples past the caller's count are worked out and not used.
// Products and sums stay separate operations (no fused multiply-add), as in the plain formula.
[[gnu::always_inline]] inline void blockOffsets(const ProjectiveRowMap& m, double y, int32_t first, int32_t n,
                                                int32_t low, int32_t high, int32_t* offsets) {
    const double* c = m.c;
    const double c0 = c[0], c3 = c[3], c6 = c[6];
    const double c1y = c[1] * y, c4y = c[4] * y, c7y = c[7] * y;
    const double c2 = c[2], c5 = c[5];
    const double step = m.step, sourceMinX = m.sourceMinX, scale = m.scale;
    const double destinationMinX = m.destinationMinX, destinationMinY = m.destinationMinY;
    const double w = m.resultWidth;
    const int32_t rowStep = m.rowStep ? m.rowStep : m.resultWidth;
    // trunc(fy) lies in [low, high) exactly when fy > -1, fy >= low (for low > 0) and fy < high:
    // trunc(f) lies in [0, n) exactly when -1 < f < n, which also drops NaN and infinities.
    const double lowBound = low > 0 ? double(low) : -1.0, highBound = std::min(high, m.resultHeight);
    const int32_t whole = (std::min(n, kProjectiveBlock) + 7) & ~7;
    for (int32_t k = 0; k < whole; ++k) {
        const double x = (first + k) * step + sourceMinX;
        const double den = c6 * x + c7y + 1;
        const double X = (c0 * x + c1y + c2) / den;
        const double Y = (c3 * x + c4y + c5) / den;
        const double fx = (X - destinationMinX) * scale;
        const double fy = (Y - destinationMinY) * scale;
        const bool in = (fx > -1.0) & (fx < w) & (fy > -1.0) & (fy >= lowBound) & (fy < highBound);
        const int32_t px = static_cast<int32_t>(in ? fx : 0.0), py = static_cast<int32_t>(in ? fy : 0.0);
        const int32_t at = py * rowStep + px;
        offsets[k] = in ? at : kProjectiveOutside;
    }
}

void blockOffsetsPlain(const ProjectiveRowMap& m, double y, int32_t first, int32_t n, int32_t low,
                       int32_t high, int32_t* offsets) {
    blockOffsets(m, y, first, n, low, high, offsets);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same on processors with 256-bit vectors: four samples an instruction instead of two. AVX2
// alone brings no fused multiply-add, so the values are the same to the last bit.
[[gnu::target("avx2")]] void blockOffsetsWide(const ProjectiveRowMap& m, double y, int32_t first, int32_t n,
                                              int32_t low, int32_t high, int32_t* offsets) {
    blockOffsets(m, y, first, n, low, high, offsets);
}

// And on processors with 512-bit vectors: eight samples an instruction, written out so that the
// compiler's preference for narrower vectors does not apply. The operations are those of
// blockOffsets, one by one; AVX-512 has fused multiply-add instructions, so contraction is turned
// off here: every product and sum is rounded on its own, as in the plain formula.
[[gnu::target("avx512f,avx512dq,avx512vl,avx512bw"), gnu::optimize("fp-contract=off")]] void
blockOffsetsWidest(const ProjectiveRowMap& m, double y, int32_t first, int32_t n, int32_t low, int32_t high,
                   int32_t* offsets) {
    const double* c = m.c;
    const __m512d c0 = _mm512_set1_pd(c[0]), c3 = _mm512_set1_pd(c[3]), c6 = _mm512_set1_pd(c[6]);
    const __m512d c1y = _mm512_set1_pd(c[1] * y), c4y = _mm512_set1_pd(c[4] * y),
                  c7y = _mm512_set1_pd(c[7] * y);
    const __m512d c2 = _mm512_set1_pd(c[2]), c5 = _mm512_set1_pd(c[5]), one = _mm512_set1_pd(1.0);
    const __m512d step = _mm512_set1_pd(m.step), sourceMinX = _mm512_set1_pd(m.sourceMinX),
                  scale = _mm512_set1_pd(m.scale);
    const __m512d destinationMinX = _mm512_set1_pd(m.destinationMinX),
                  destinationMinY = _mm512_set1_pd(m.destinationMinY);
    const __m512d w = _mm512_set1_pd(m.resultWidth), minusOne = _mm512_set1_pd(-1.0);
    const __m512d lowBound = _mm512_set1_pd(low > 0 ? double(low) : -1.0),
                  highBound = _mm512_set1_pd(double(std::min(high, m.resultHeight)));
    const __m256i rowStep = _mm256_set1_epi32(m.rowStep ? m.rowStep : m.resultWidth);
    const __m256i outside = _mm256_set1_epi32(kProjectiveOutside);
    // Sample numbers as doubles: whole numbers far below 2^53, so their sums are exact.
    const __m512d lanes = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const int32_t whole = (std::min(n, kProjectiveBlock) + 7) & ~7;
    for (int32_t k = 0; k < whole; k += 8) {
        const __m512d index = _mm512_add_pd(_mm512_set1_pd(double(first + k)), lanes);
        const __m512d x = _mm512_add_pd(_mm512_mul_pd(index, step), sourceMinX);
        const __m512d den = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c6, x), c7y), one);
        const __m512d X = _mm512_div_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c0, x), c1y), c2), den);
        const __m512d Y = _mm512_div_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c3, x), c4y), c5), den);
        const __m512d fx = _mm512_mul_pd(_mm512_sub_pd(X, destinationMinX), scale);
        const __m512d fy = _mm512_mul_pd(_mm512_sub_pd(Y, destinationMinY), scale);
        // Ordered comparisons: a NaN is in no range.
        const __mmask8 in =
            _mm512_cmp_pd_mask(fx, minusOne, _CMP_GT_OQ) & _mm512_cmp_pd_mask(fx, w, _CMP_LT_OQ) &
            _mm512_cmp_pd_mask(fy, minusOne, _CMP_GT_OQ) & _mm512_cmp_pd_mask(fy, lowBound, _CMP_GE_OQ) &
            _mm512_cmp_pd_mask(fy, highBound, _CMP_LT_OQ);
        const __m256i px = _mm512_maskz_cvttpd_epi32(in, fx), py = _mm512_maskz_cvttpd_epi32(in, fy);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(py, rowStep), px);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + k),
                            _mm256_mask_blend_epi32(in, outside, at));
    }
}

#endif

using BlockFunction = void (*)(const ProjectiveRowMap&, double, int32_t, int32_t, int32_t, int32_t, int32_t*);
BlockFunction blockFunction() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (processorHasAvx512()) return blockOffsetsWidest;
    return processorHasAvx2() ? blockOffsetsWide : blockOffsetsPlain;
#else
    return blockOffsetsPlain;
#endif
}

} // namespace

void projectiveBlockOffsets(const ProjectiveRowMap& map, double y, int32_t first, int32_t n, int32_t low,
                            int32_t high, int32_t* offsets) {
    blockFunction()(map, y, first, n, low, high, offsets);
}

void splatProjectiveSpan(const ProjectiveRowMap& map, double y, const uint32_t* row, int32_t first,
                         int32_t end, int32_t low, int32_t high, uint32_t* out) {
    alignas(64) int32_t offsets[kProjectiveBlock];
    const BlockFunction offsetsOf = blockFunction();
    for (int32_t i0 = std::max(first, 0); i0 < end; i0 += kProjectiveBlock) {
        const int32_t n = std::min(kProjectiveBlock, end - i0);
        offsetsOf(map, y, i0, n, low, high, offsets);
        const uint32_t* in = row + i0;
        for (int32_t k = 0; k < n; ++k)
            if (offsets[k] != kProjectiveOutside) out[offsets[k]] = in[k];
    }
}

std::pair<int32_t, int32_t> projectiveSubSpan(const ProjectiveRowMap& map, double y, int32_t from, int32_t to,
                                              int32_t low, int32_t high) {
    // The result row of sample i, unrounded, by the operations of projectiveMapPoint.
    auto rowAt = [&](int32_t i) {
        double px = i * map.step + map.sourceMinX, py = y;
        projectiveMapPoint(map.c, px, py);
        return (py - map.destinationMinY) * map.scale;
    };
    auto firstWhere = [&](auto holds) { // the first sample where `holds` turns true
        int32_t lo = from, hi = to;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (holds(rowAt(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const double below = low - 1.0, above = high + 1.0;
    if (rowAt(from) <= rowAt(to - 1))
        return {firstWhere([&](double v) { return v >= below; }),
                firstWhere([&](double v) { return v > above; })};
    return {firstWhere([&](double v) { return v <= above; }),
            firstWhere([&](double v) { return v < below; })};
}
