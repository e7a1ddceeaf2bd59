// The byte store of a picture: std::vector's meaning on every kind of memory it may stand on, pages
// of an earlier buffer taken where they lie, and growth that writes nothing when asked not to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "PagePool.h"
#include "PictureBytes.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

size_t page() {
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// The pool empty and buffers from one page on kept in it; limits and pool put back afterwards.
class PictureBytesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = platform::pagePoolLimits();
        platform::releasePooledPages();
        platform::setPagePoolLimits({64 * kMiB, page()});
    }
    void TearDown() override {
        platform::releasePooledPages();
        platform::setPagePoolLimits(saved_);
    }
    // A freed block of `bytes`, every byte `value`, kept in the pool; returns where it lies.
    static uint8_t* keepWrittenBlock(size_t bytes, uint8_t value) {
        const platform::PageBlock b = platform::takePageBlock(bytes);
        EXPECT_NE(b.data, nullptr);
        if (b.data) std::memset(b.data, value, b.bytes);
        platform::keepPageBlock(b);
        return b.data;
    }

  private:
    platform::PagePoolLimits saved_;
};

// Every operation the picture code uses, step by step beside a std::vector, on the C heap, on fresh
// pages and on pages that still hold another buffer's bytes: the bytes are the vector's after each
// step (new bytes 0 wherever they stand, bytes inserted from the array itself copied whole).
TEST_F(PictureBytesTest, BehavesAsAVectorOnEveryKindOfMemory) {
    using Step = std::function<void(PictureBytes&, std::vector<uint8_t>&)>;
    const std::vector<std::pair<const char*, Step>> steps = {
        {"resize up",
         [](auto& b, auto& v) {
             b.resize(70000);
             v.resize(70000);
         }},
        {"written",
         [](auto& b, auto& v) {
             for (size_t i = 0; i < v.size(); ++i)
                 b[i] = v[i] = static_cast<uint8_t>(i * 13 + 7);
         }},
        {"push_back",
         [](auto& b, auto& v) {
             for (int i = 0; i < 300; ++i) {
                 b.push_back(uint8_t(i));
                 v.push_back(uint8_t(i));
             }
         }},
        {"insert a range in the middle",
         [](auto& b, auto& v) {
             const uint8_t more[] = {9, 8, 7, 6, 5};
             b.insert(b.begin() + 1000, more, more + 5);
             v.insert(v.begin() + 1000, more, more + 5);
         }},
        {"insert copies of a byte at the front",
         [](auto& b, auto& v) {
             b.insert(b.begin(), 4000, uint8_t{0xEE});
             v.insert(v.begin(), 4000, uint8_t{0xEE});
         }},
        {"insert its own bytes at its end",
         [](auto& b, auto& v) {
             b.insert(b.end(), b.begin() + 10, b.begin() + 60000);
             v.insert(v.end(), v.begin() + 10, v.begin() + 60000);
         }},
        {"erase",
         [](auto& b, auto& v) {
             b.erase(b.begin() + 50, b.begin() + 5000);
             v.erase(v.begin() + 50, v.begin() + 5000);
         }},
        {"shrink, then grow over the written bytes",
         [](auto& b, auto& v) {
             b.resize(100);
             v.resize(100);
             b.resize(90000);
             v.resize(90000);
         }},
        {"clear, then grow",
         [](auto& b, auto& v) {
             b.clear();
             v.clear();
             b.resize(30000);
             v.resize(30000);
         }},
        {"a new buffer written whole, cleared, grown again",
         [](auto& b, auto& v) {
             b.reserve(b.capacity() * 2 + 100000);
             const size_t n = b.capacity();
             b.resize(n);
             v.resize(n);
             for (size_t i = 0; i < n; ++i)
                 b[i] = v[i] = static_cast<uint8_t>(i * 5 + 1);
             b.clear();
             v.clear();
             b.resize(n);
             v.resize(n);
         }},
        {"grow with a value",
         [](auto& b, auto& v) {
             b.resize(200000, 0x42);
             v.resize(200000, 0x42);
         }},
        {"assign copies of a byte",
         [](auto& b, auto& v) {
             b.assign(5000, uint8_t{3});
             v.assign(5000, uint8_t{3});
         }},
        {"assign a range",
         [](auto& b, auto& v) {
             const std::vector<uint8_t> r(12345, 0x77);
             b.assign(r.begin(), r.end());
             v.assign(r.begin(), r.end());
         }},
        {"shrink_to_fit, then grow",
         [](auto& b, auto& v) {
             b.shrink_to_fit();
             v.shrink_to_fit();
             b.resize(150000);
             v.resize(150000);
         }},
    };
    struct Memory {
        const char* name;
        size_t smallest; // buffers from this size on stand on pages
        bool poolHoldsBytes;
    };
    for (const Memory m : {Memory{"C heap", SIZE_MAX, false}, Memory{"fresh pages", page(), false},
                           Memory{"pages of another buffer", page(), true}}) {
        SCOPED_TRACE(m.name);
        platform::releasePooledPages();
        platform::setPagePoolLimits({64 * kMiB, m.smallest});
        if (m.poolHoldsBytes) keepWrittenBlock(16 * kMiB, 0xA5);
        PictureBytes b;
        std::vector<uint8_t> v;
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(name);
            step(b, v);
            ASSERT_EQ(b.size(), v.size());
            ASSERT_GE(b.capacity(), b.size());
            EXPECT_TRUE(b == v);
        }
        // Copies are independent of their original; a move leaves the original empty.
        PictureBytes copy(b);
        copy[0] ^= 0xFF;
        EXPECT_TRUE(b == v);
        copy = b;
        EXPECT_TRUE(copy == v);
        PictureBytes moved(std::move(copy));
        EXPECT_TRUE(moved == v);
        EXPECT_TRUE(copy.empty());
        const std::vector<uint8_t> back(moved);
        EXPECT_EQ(back, v);
    }
}

// A buffer the pool can hold whole takes a freed block's pages where they lie (no move, no copy)
// and still reads as std::vector: grown, its bytes are 0, whatever the pages held.
TEST_F(PictureBytesTest, BigBuffersStandOnFreedPagesWhereTheyLie) {
    const uint8_t* freed = keepWrittenBlock(8 * kMiB, 0x5A);
    ASSERT_NE(freed, nullptr);
    PictureBytes b;
    b.resize(3 * kMiB);
    EXPECT_EQ(b.data(), freed) << "the pages were used where they lie";
    EXPECT_LT(platform::pooledBytes(), 8 * kMiB) << "and left the pool";
    EXPECT_TRUE(b == std::vector<uint8_t>(3 * kMiB, 0));
}

// Growth asked not to write leaves fresh pages untouched: no pass over the bytes on one thread before
// their maker's threads write them. Ordinary growth on fresh pages, known to be 0, writes nothing
// either.
TEST_F(PictureBytesTest, GrowthOnFreshPagesWritesNothing) {
    constexpr size_t kBytes = 16 * kMiB;
    for (bool unfilled : {true, false}) {
        SCOPED_TRACE(unfilled ? "unfilled" : "resize");
        PictureBytes b;
        b.reserve(kBytes);
        if (unfilled)
            b.resizeUnfilled(kBytes);
        else
            b.resize(kBytes);
        ASSERT_EQ(b.size(), kBytes);
        EXPECT_EQ(platform::presentBytes(b.data(), kBytes), 0u);
        if (!unfilled) {
            EXPECT_TRUE(b == std::vector<uint8_t>(kBytes, 0));
        }
    }
}

} // namespace
