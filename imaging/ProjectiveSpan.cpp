#include "ProjectiveSpan.h"

#include <algorithm>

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

#endif

using BlockFunction = void (*)(const ProjectiveRowMap&, double, int32_t, int32_t, int32_t, int32_t, int32_t*);
BlockFunction blockFunction() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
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
