// The element store's memory: records survive growth, and every record a resize adds is zero,
// whatever the store held there before (a shrink, a clear, a copy or a swap in between).
#include <gtest/gtest.h>

#include <vector>

#include "ElementList.h"

namespace {

elemento marked(size_t k) {
    elemento e;
    e.bytes.fill(static_cast<uint8_t>(0x5A ^ k));
    e.setI32(off::type, static_cast<int32_t>(k));
    return e;
}

bool isZero(const elemento& e) {
    for (uint8_t b : e.bytes)
        if (b) return false;
    return true;
}

// Fills [0, n) with marked records.
void fill(ElementList& list, size_t n) {
    list.resize(n);
    for (size_t k = 0; k < n; ++k)
        list[k] = marked(k);
}

void expectMarked(const ElementList& list, size_t n) {
    for (size_t k = 0; k < n; ++k)
        ASSERT_EQ(list[k].bytes, marked(k).bytes) << "record " << k;
}

void expectZero(const ElementList& list, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        ASSERT_TRUE(isZero(list[k])) << "record " << k;
}

TEST(ElementList, RecordsSurviveGrowthByAppendAndResize) {
    ElementList list;
    for (size_t k = 0; k < 100000; ++k)
        list.append(marked(k));
    expectMarked(list, 100000);
    list.resize(300000); // several growths of a mapping of many megabytes
    expectMarked(list, 100000);
    expectZero(list, 100000, 300000);
    EXPECT_GE(list.capacityBytes(), 300000 * sizeof(elemento));
}

// Memory that held records before is zero again when a resize brings it back.
TEST(ElementList, RecordsAddedByResizeAreZeroAfterEveryKindOfShrink) {
    struct Case {
        const char* name;
        size_t filled, shrunk, grown;
        bool clear, shrinkToFit;
    };
    const Case cases[] = {
        {"shrink and grow within the capacity", 5000, 10, 5000, false, false},
        {"clear and grow", 5000, 0, 6000, true, false},
        {"shrink to fit, then grow past the old capacity", 50000, 777, 60000, false, true},
        {"shrink to fit to nothing", 300, 0, 400, false, true},
        {"a record that straddles the last page after a shrink", 1000, 21, 1000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElementList list;
        fill(list, c.filled);
        if (c.clear)
            list.clear();
        else
            list.resize(c.shrunk);
        if (c.shrinkToFit) list.shrinkToFit();
        list.resize(c.grown);
        expectMarked(list, c.shrunk);
        expectZero(list, c.shrunk, c.grown);
    }
}

TEST(ElementList, CopiesAndSwapsAreIndependent) {
    ElementList a;
    fill(a, 2000);
    ElementList b = a;
    expectMarked(b, 2000);
    b[5] = elemento{};
    EXPECT_EQ(a[5].bytes, marked(5).bytes);

    ElementList c;
    fill(c, 10);
    c = a;
    expectMarked(c, 2000);
    c.resize(10);
    c.resize(20);
    expectZero(c, 10, 20);

    ElementList d;
    d.swap(a);
    EXPECT_EQ(a.size(), 0u);
    expectMarked(d, 2000);
    a.resize(3);
    expectZero(a, 0, 3);

    ElementList moved(std::move(d));
    expectMarked(moved, 2000);
}

TEST(ElementList, AccessOutsideTheRecordsThrows) {
    ElementList list;
    EXPECT_THROW(list.at(0), std::out_of_range);
    EXPECT_THROW(list.element(1), std::out_of_range);
    list.resize(3);
    EXPECT_NO_THROW(list.element(3));
    EXPECT_THROW(list.element(4), std::out_of_range);
    EXPECT_THROW(list.element(0), std::out_of_range);
}

} // namespace
