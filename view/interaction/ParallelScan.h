// Whole-store scans (picks, snapping, window selection) split over a few threads: reading 450,000
// records of 192 bytes is bound by memory bandwidth, which one core alone does not use up. The
// chunks run on the program's worker threads; small ranges run on the caller's thread.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "WorkerPool.h"

// Calls body(begin, end, chunk) for consecutive chunks covering [first, last] (inclusive), chunk 0
// holding the lowest numbers; returns the number of chunks. The body must only read shared state.
template <class F> int forEachChunk(int32_t first, int32_t last, F&& body) {
    const int64_t n = static_cast<int64_t>(last) - first + 1;
    if (n <= 0) return 0;
    const int chunks = n < 50000 ? 1 : std::min(platform::stepThreads(), 4);
    if (chunks == 1) {
        body(first, last, 0);
        return 1;
    }
    const int64_t size = (n + chunks - 1) / chunks;
    platform::runOnWorkers(chunks, [&](int c) {
        const auto b = static_cast<int32_t>(first + c * size);
        const auto e = static_cast<int32_t>(std::min<int64_t>(last, first + (c + 1) * size - 1));
        if (b <= e) body(b, e, c);
    });
    return chunks;
}

// The lowest (or, with highest, the highest) number in [first, last] for which test(k) holds; 0 when none.
template <class T> int32_t findInRange(int32_t first, int32_t last, bool highest, T&& test) {
    std::vector<int32_t> found(4, 0);
    forEachChunk(first, last, [&](int32_t b, int32_t e, int c) {
        if (highest) {
            for (int32_t k = e; k >= b; --k)
                if (test(k)) {
                    found[static_cast<size_t>(c)] = k;
                    return;
                }
        } else {
            for (int32_t k = b; k <= e; ++k)
                if (test(k)) {
                    found[static_cast<size_t>(c)] = k;
                    return;
                }
        }
    });
    int32_t best = 0;
    for (int32_t k : found)
        if (k && (!best || (highest ? k > best : k < best))) best = k;
    return best;
}
