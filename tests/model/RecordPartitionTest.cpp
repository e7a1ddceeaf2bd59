// The in-place partition of delete and reorder: whatever the pattern of left and right records and
// however small the buffer, the result is the stable partition, and records outside the run stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RecordPartition.h"

namespace {

elemento numbered(int32_t k) {
    elemento e;
    e.setI32(off::type, k);
    e.bytes[100] = static_cast<uint8_t>(k * 7);
    return e;
}

struct PartitionCase {
    std::string name;
    std::string pattern; // one letter per record of the run: L left, R right
    size_t buffer;
    size_t first; // records before the run, which must stay
};

// Runs the partition over `pattern` and compares with std::stable_partition.
void check(const PartitionCase& c, ElementList& buffer) {
    const size_t n = c.first + c.pattern.size() + 3; // three records after the run, which must stay too
    ElementList list;
    list.resize(n);
    for (size_t i = 0; i < n; ++i)
        list[i] = numbered(static_cast<int32_t>(i));
    std::vector<int32_t> want(n);
    for (size_t i = 0; i < n; ++i)
        want[i] = static_cast<int32_t>(i);
    const auto runEnd = want.begin() + static_cast<std::ptrdiff_t>(c.first + c.pattern.size());
    const auto middle =
        std::stable_partition(want.begin() + static_cast<std::ptrdiff_t>(c.first), runEnd,
                              [&](int32_t k) { return c.pattern[static_cast<size_t>(k) - c.first] == 'L'; });

    RecordPartition part(list.data(), c.first, buffer, c.buffer);
    for (const char side : c.pattern) {
        if (side == 'L')
            part.left();
        else
            part.right();
    }
    EXPECT_EQ(part.finish(), static_cast<size_t>(middle - want.begin())) << c.name;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(list[i].type(), want[i]) << c.name << ", place " << i;
        ASSERT_EQ(list[i].bytes[100], static_cast<uint8_t>(want[i] * 7)) << c.name << ", place " << i;
    }
}

TEST(RecordPartition, GivesTheStablePartitionWhateverThePatternAndBuffer) {
    const std::vector<PartitionCase> cases = {
        {"empty run", "", 4, 2},
        {"all left", "LLLLLLLL", 3, 2},
        {"all right, many buffers full", "RRRRRRRRRRR", 3, 2},
        {"right ones first", "RRRRRLLLLL", 2, 0},
        {"right ones last", "LLLLLRRRRR", 2, 2},
        {"alternating", "LRLRLRLRLRLRLRLR", 3, 2},
        {"buffer of one", "RLRRLLRRRLLLRRRR", 1, 2},
        {"ring wraps between flushes", "RRRLLRRRLLLLLRRRLRLRRRRRRLL", 3, 5},
        {"buffer larger than the run", "RLLRLRRL", 64, 2},
    };
    ElementList buffer;
    for (const PartitionCase& c : cases)
        check(c, buffer);
}

TEST(RecordPartition, RandomPatternsMatchTheStablePartition) {
    std::mt19937 random(1234);
    ElementList buffer; // reused from run to run, as delete and reorder do
    for (int run = 0; run < 300; ++run) {
        const size_t length = random() % 400;
        const double rightShare = (random() % 101) / 100.0;
        PartitionCase c{"random run " + std::to_string(run), "", 1 + random() % 17, random() % 4};
        for (size_t i = 0; i < length; ++i)
            c.pattern += (random() % 1000) < rightShare * 1000 ? 'R' : 'L';
        check(c, buffer);
    }
}

} // namespace
