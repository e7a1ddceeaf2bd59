// Whole-store scans split over threads give the same answer as a scan in order.
#include <gtest/gtest.h>

#include <atomic>

#include "ParallelScan.h"

namespace {

TEST(ParallelScan, FindsTheLowestAndHighestHitAcrossChunks) {
    const int32_t last = 450000;
    // The pairs include a == b, where one number must be both the lowest and the highest hit, and
    // 449999 with 450000, the two last numbers of the range.
    for (int32_t a : {3, 100, 200000, 449999}) {
        for (int32_t b : {a, a + 1, 300000, 450000}) {
            if (b < a || b > last) continue;
            auto hit = [&](int32_t k) { return k == a || k == b; };
            EXPECT_EQ(findInRange(3, last, false, hit), a);
            EXPECT_EQ(findInRange(3, last, true, hit), b);
        }
    }
    EXPECT_EQ(findInRange(3, last, true, [](int32_t) { return false; }), 0);
    // First above last is an empty range, so the answer is 0 although the predicate accepts any
    // number.
    EXPECT_EQ(findInRange(5, 4, true, [](int32_t) { return true; }), 0);
}

TEST(ParallelScan, ChunksCoverEveryNumberOnce) {
    // Indexed by the number itself, and atomic because chunks may be counted on several threads at
    // once.
    std::vector<std::atomic<int>> seen(450001);
    forEachChunk(3, 450000, [&](int32_t b, int32_t e, int) {
        for (int32_t k = b; k <= e; ++k)
            seen[static_cast<size_t>(k)]++;
    });
    for (int32_t k = 0; k <= 450000; ++k)
        ASSERT_EQ(seen[static_cast<size_t>(k)].load(), k >= 3 ? 1 : 0) << k;
}

} // namespace
