// The progress of a read or a write of a drawing file: a block of many megabytes, passed in one
// call, still moves the share in steps, and the share never goes back or past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ByteFile.h"

namespace {

TEST(ReportingFile, OneBigBlockIsToldInStepsUpToTheWholeForReadsAndWrites) {
    const size_t bytes = 6u << 20;
    std::vector<double> shares;
    MemoryFile target;
    {
        ReportingFile out(target, bytes, [&](double s) { shares.push_back(s); });
        const std::vector<uint8_t> block(bytes, 7);
        EXPECT_EQ(out.write(block.data(), block.size()), bytes);
    }
    ASSERT_GE(shares.size(), 6u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);

    shares.clear();
    target.seek(0);
    ReportingFile in(target, target.size(), [&](double s) { shares.push_back(s); });
    std::vector<uint8_t> back(bytes + 100);
    EXPECT_EQ(in.read(back.data(), back.size()), bytes) << "a read past the end stops at the end";
    ASSERT_GE(shares.size(), 6u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

TEST(ReportingFile, AWriteBeyondTheExpectedSizeStaysAtTheWholeAndNothingIsToldTwice) {
    std::vector<double> shares;
    MemoryFile target;
    ReportingFile out(target, 1000, [&](double s) { shares.push_back(s); });
    const std::vector<uint8_t> small(10, 1);
    for (int i = 0; i < 300; ++i)
        out.write(small.data(), small.size()); // 3000 bytes of an expected 1000
    EXPECT_EQ(target.data.size(), 3000u);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.size(), 100u) << "one share per hundredth, 0.01 .. 1";
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_EQ(std::adjacent_find(shares.begin(), shares.end()), shares.end());
}

} // namespace
