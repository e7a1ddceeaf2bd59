// The pool of freed big buffers' pages: what it hands on, to whom, and how much it keeps.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DibSection.h"
#include "PagePool.h"

using namespace imaging;
using namespace platform;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

size_t page() {
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Bytes of the whole pages inside [p, p + n).
size_t wholePageBytes(const void* p, size_t n) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page() - 1) / page() * page();
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) / page() * page();
    return end > begin ? end - begin : 0;
}

// A block taken from the pool, written whole with `value`, as a buffer in use.
PageBlock writtenBlock(size_t bytes, uint8_t value) {
    const PageBlock b = takePageBlock(bytes);
    EXPECT_NE(b.data, nullptr);
    if (b.data) std::memset(b.data, value, b.bytes);
    return b;
}

// The pool empty and its limits the given ones for the test; both put back afterwards.
class PagePool : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = pagePoolLimits();
        releasePooledPages();
        setPagePoolLimits({64 * kMiB, page()});
    }
    void TearDown() override {
        releasePooledPages();
        setPagePoolLimits(saved_);
    }

  private:
    PagePoolLimits saved_;
};

// The pages of a freed block go under the next buffer, present: its first write costs no fault.
TEST_F(PagePool, FreedPagesGoPresentUnderTheNextBuffer) {
    keepPageBlock(writtenBlock(8 * kMiB, 0x11));
    EXPECT_EQ(pooledBytes(), 8 * kMiB);
    std::vector<uint8_t> buffer;
    reserveFresh(buffer, 6 * kMiB);
    recyclePagesInto(buffer.data(), buffer.capacity());
    const size_t whole = wholePageBytes(buffer.data(), 6 * kMiB);
    EXPECT_EQ(presentBytes(buffer.data(), 6 * kMiB), whole);
    // What the buffer took left the pool; the pages skipped to keep huge pages whole went back.
    EXPECT_LE(pooledBytes(), 8 * kMiB - whole);
    buffer.resize(6 * kMiB, 7);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 7; }));
}

// A block still in use is never handed on, and a kept page is handed on once: each buffer gets
// pages of the freed block only (its old bytes, or 0 where the kernel took the page back), and
// once the pool is empty the next buffer gets none.
TEST_F(PagePool, PagesInUseAreNeverHandedOn) {
    const PageBlock inUse = writtenBlock(4 * kMiB, 0x22);
    keepPageBlock(writtenBlock(4 * kMiB, 0x11));
    // Buffers of fresh pages of their own (0 wherever the pool does not reach).
    constexpr size_t kBuffer = 3 * kMiB;
    std::vector<uint8_t*> buffers;
    size_t covered = 0;
    for (int k = 0; k < 3; ++k) {
        void* m = ::mmap(nullptr, kBuffer, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        buffers.push_back(static_cast<uint8_t*>(m));
        const size_t n = recyclePagesInto(m, kBuffer);
        if (k == 2) {
            EXPECT_EQ(n, 0u) << "nothing left to hand on";
        }
        covered += n;
    }
    EXPECT_GT(covered, 2 * kMiB);
    EXPECT_EQ(pooledBytes(), 0u);
    for (uint8_t* b : buffers) {
        EXPECT_EQ(std::count(b, b + kBuffer, uint8_t{0x22}), 0);
        ::munmap(b, kBuffer);
    }
    EXPECT_EQ(std::count(inUse.data, inUse.data + inUse.bytes, uint8_t{0x22}),
              static_cast<ptrdiff_t>(inUse.bytes));
    keepPageBlock(inUse);
}

// A block taken from the pool reads as fresh memory: every byte 0, though its pages held another
// buffer's bytes.
TEST_F(PagePool, TakenBlocksAreZeroWhereverTheirPagesCameFrom) {
    keepPageBlock(writtenBlock(8 * kMiB, 0xAB));
    const PageBlock b = takePageBlock(5 * kMiB);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % (2 * kMiB), 0u);
    EXPECT_EQ(presentBytes(b.data, b.bytes), b.bytes) << "the pages came from the pool";
    EXPECT_EQ(std::count(b.data, b.data + b.bytes, uint8_t{0}), static_cast<ptrdiff_t>(b.bytes));
    keepPageBlock(b);
}

// The pool keeps at most its limit, the newest blocks first, and nothing below the smallest size.
TEST_F(PagePool, KeepsNoMoreThanItsLimit) {
    struct Case {
        const char* name;
        size_t keep, smallest;
        std::vector<size_t> blocks; // MiB, freed in this order
        size_t pooled;              // MiB
    };
    const Case cases[] = {
        {"within the limit", 64, 1, {8, 8, 8}, 24},
        {"the oldest go", 16, 1, {8, 8, 8}, 16},
        {"a block above the limit is not kept", 16, 1, {8, 32}, 8},
        {"small blocks are left to the allocator", 64, 4, {2, 8}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        releasePooledPages();
        setPagePoolLimits({c.keep * kMiB, c.smallest * kMiB});
        std::vector<PageBlock> blocks;
        for (size_t mib : c.blocks)
            blocks.push_back(writtenBlock(mib * kMiB, 1));
        for (const PageBlock& b : blocks)
            keepPageBlock(b);
        EXPECT_EQ(pooledBytes(), c.pooled * kMiB);
    }
    setPagePoolLimits({4 * kMiB, page()});
    EXPECT_EQ(pooledBytes(), 0u) << "a lower limit lets the blocks above it go";
}

// Pictures made on pages of another buffer, at every depth and row padding: the same bytes as on
// fresh memory (padding 0, nothing of the old bytes left).
TEST_F(PagePool, PicturesOnFreedPagesHoldTheBytesOfFreshOnes) {
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int32_t width : {1, 2, 3, 5, 7}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
            constexpr int32_t kHeight = 5000;
            const std::vector<RgbQuad> table(bits <= 8 ? size_t{1} << bits : 0, RgbQuad{1, 2, 3, 0});
            auto make = [&] {
                CDIBSectionLite dib;
                EXPECT_TRUE(dib.create(width, kHeight, bits, table, 3780, 3780));
                return dib.releasePacked();
            };
            releasePooledPages();
            const std::vector<uint8_t> fresh(make());
            keepPageBlock(writtenBlock(4 * kMiB, 0xC3));
            const std::vector<uint8_t> onFreedPages(make());
            EXPECT_LT(pooledBytes(), 4 * kMiB) << "the picture took pages of the pool";
            EXPECT_TRUE(onFreedPages == fresh);
        }
}

// Pictures made unfilled on pages of another buffer and then written whole, row padding included,
// as their maker does: the bytes of a blank picture written the same way, header and colour table
// included, and the pages came from the pool.
TEST_F(PagePool, UnfilledPicturesWrittenWholeHoldTheBytesOfBlankOnes) {
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int32_t width : {1, 2, 3, 5, 7}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
            constexpr int32_t kHeight = 3000;
            const std::vector<RgbQuad> table(bits <= 8 ? size_t{1} << bits : 0, RgbQuad{1, 2, 3, 0});
            auto writeRows = [](CDIBSectionLite& dib) {
                for (int32_t y = 0; y < kHeight; ++y)
                    for (uint64_t i = 0; i < dib.stride(); ++i)
                        dib.row(y)[i] = static_cast<uint8_t>(y * 31 + i * 7);
            };
            releasePooledPages();
            CDIBSectionLite blank;
            ASSERT_TRUE(blank.create(width, kHeight, bits, table, 3780, 3780));
            writeRows(blank);
            keepPageBlock(writtenBlock(4 * kMiB, 0xC3));
            CDIBSectionLite unfilled;
            ASSERT_TRUE(unfilled.createUnfilled(width, kHeight, bits, table, 3780, 3780));
            EXPECT_LT(pooledBytes(), 4 * kMiB) << "the picture took pages of the pool";
            ASSERT_EQ(unfilled.packed().size(), blank.packed().size());
            writeRows(unfilled);
            EXPECT_TRUE(unfilled.releasePacked() == blank.releasePacked());
        }
}

} // namespace
