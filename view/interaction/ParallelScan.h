// Whole-store scans (picks, snapping, window selection) split over a few threads: reading 450,000
// records of 192 bytes is bound by memory bandwidth, which one core alone does not use up. Each
// chunk runs on its own thread; small ranges run on the caller's thread.
#pragma once
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// Calls body(begin, end, chunk) for consecutive chunks covering [first, last] (inclusive), chunk 0
// holding the lowest numbers; returns the number of chunks. The body must only read shared state.
template <class F> int forEachChunk(int32_t first, int32_t last, F&& body) {
    const int64_t n = static_cast<int64_t>(last) - first + 1;
    if (n <= 0) return 0;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int chunks = n < 50000 ? 1 : static_cast<int>(std::min<unsigned>(hw, 4));
    if (chunks == 1) {
        body(first, last, 0);
        return 1;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(chunks - 1));
    const int64_t size = (n + chunks - 1) / chunks;
    auto range = [&](int c, int32_t& b, int32_t& e) {
        b = static_cast<int32_t>(first + c * size);
        e = static_cast<int32_t>(std::min<int64_t>(last, first + (c + 1) * size - 1));
    };
    for (int c = 1; c < chunks; ++c) {
        int32_t b = 0, e = 0;
        range(c, b, e);
        workers.emplace_back([&body, b, e, c] {
            if (b <= e) body(b, e, c);
        });
    }
    int32_t b = 0, e = 0;
    range(0, b, e);
    body(b, e, 0);
    for (std::thread& t : workers)
        t.join();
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
