// The one rule for a polygon's records: a header followed directly by vertexCount vertex records,
// cut short by the first other record, by elementCount and by the end of the store.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Polygons.h"

namespace {

// One record: its type, and the header's vertexCount or the vertex's vertexNumber.
struct Rec {
    int32_t type;
    // The default lets a record that is neither header nor vertex be written as {S}; store()
    // ignores the value for such types.
    int32_t value = 0;
};

// Records 1 and 2 are the sheet and world references, as in every drawing.
ElementList store(const std::vector<Rec>& records) {
    // Element numbers count from 1 and the two references come first, so records[i] becomes
    // element i + 3, held at list[i + 2]. The first record of a case is therefore element 3.
    ElementList list;
    list.resize(records.size() + 2);
    list[0].setType(typeSheetReference);
    list[1].setType(typeWorldReference);
    for (size_t i = 0; i < records.size(); ++i) {
        elemento& e = list[i + 2];
        e.setType(records[i].type);
        // The count is narrowed to 16 bits, so the cases stay within that range: 32767 is the
        // largest count it can hold, and -2 stays negative.
        if (records[i].type == typePolygonHeader) e.setVertexCount(static_cast<int16_t>(records[i].value));
        // A vertex is numbered from 1 within its polygon, so its header is the element number less
        // the vertexNumber: element 6 with number 3 belongs to header 3.
        if (records[i].type == typePolygonVertex) e.setI32(off::vertexNumber, records[i].value);
    }
    return list;
}

constexpr int32_t H = typePolygonHeader, V = typePolygonVertex, S = typeSegment;

// An empty run is expected as first = header + 1 and last = header, so that a loop from first to
// last takes no step. Even header 0 keeps to this, giving 1 and 0.
TEST(Polygons, VertexRunOfAHeader) {
    struct Case {
        const char* name;
        std::vector<Rec> records; // elements 3 on
        int32_t count;            // elementCount; -1: every record
        int32_t header;
        int32_t first, last; // the run; last < first when empty
    };
    // The smallest limit decides. With header 3 asking for three vertices and elementCount 5,
    // element 6 is in the store but not counted, so the run is 4 to 5. A count of 32767 over two
    // vertices also ends at 5.
    const Case cases[] = {
        {"whole polygon", {{H, 3}, {V, 1}, {V, 2}, {V, 3}, {S}}, -1, 3, 4, 6},
        {"polygon at the end", {{S}, {H, 2}, {V, 1}, {V, 2}}, -1, 4, 5, 6},
        {"no vertex", {{H, 0}, {S}}, -1, 3, 4, 3},
        {"count cut short by elementCount", {{H, 3}, {V, 1}, {V, 2}, {V, 3}}, 5, 3, 4, 5},
        {"count beyond the store", {{H, 3}, {V, 1}}, -1, 3, 4, 4},
        {"elementCount beyond the store", {{H, 3}, {V, 1}}, 1000, 3, 4, 4},
        {"huge count", {{H, 32767}, {V, 1}, {V, 2}}, -1, 3, 4, 5},
        {"negative count", {{H, -2}, {V, 1}}, -1, 3, 4, 3},
        {"a segment inside the run", {{H, 3}, {V, 1}, {S}, {V, 3}}, -1, 3, 4, 4},
        {"a header inside the run", {{H, 3}, {V, 1}, {H, 1}, {V, 1}}, -1, 3, 4, 4},
        {"the next polygon is not taken", {{H, 1}, {V, 1}, {H, 1}, {V, 1}}, -1, 3, 4, 4},
        {"not a header", {{S}, {V, 1}}, -1, 3, 4, 3},
        {"header past elementCount", {{H, 1}, {V, 1}}, 2, 3, 4, 3},
        {"element 0", {{H, 1}, {V, 1}}, -1, 0, 1, 0},
        {"negative elementCount", {{H, 1}, {V, 1}}, -5, 3, 4, 3},
    };
    for (const Case& c : cases) {
        const ElementList list = store(c.records);
        // Only -1 stands for the whole store; the case with -5 reaches polygonVertices as a
        // negative elementCount.
        const int32_t count = c.count == -1 ? static_cast<int32_t>(list.size()) : c.count;
        const VertexRun run = polygonVertices(list, count, c.header);
        EXPECT_EQ(run.first, c.first) << c.name;
        EXPECT_EQ(run.last, c.last) << c.name;
        // The count must not go below zero: a run from 4 to 3 counts 0, one from 4 to 6 counts 3.
        EXPECT_EQ(run.count(), std::max(0, c.last - c.first + 1)) << c.name;
    }
}

// Since elements count from 1, 0 is free to mean that there is no header.
TEST(Polygons, HeaderOfAVertex) {
    struct Case {
        const char* name;
        std::vector<Rec> records;
        int32_t count; // -1: every record
        int32_t vertex;
        int32_t header; // 0: none
    };
    // Finding a header by subtraction is not enough; the vertex must also lie in that header's
    // run. Element 7 with number 4 leads to header 3, whose run is just element 4, so the answer
    // is 0. INT_MIN is there because 4 less that number does not fit in 32 bits.
    const Case cases[] = {
        {"first vertex", {{H, 3}, {V, 1}, {V, 2}, {V, 3}}, -1, 4, 3},
        {"last vertex", {{H, 3}, {V, 1}, {V, 2}, {V, 3}}, -1, 6, 3},
        {"second polygon", {{H, 1}, {V, 1}, {H, 2}, {V, 1}, {V, 2}}, -1, 7, 5},
        {"vertexNumber pointing at another polygon", {{H, 1}, {V, 1}, {H, 2}, {V, 1}, {V, 4}}, -1, 7, 0},
        {"vertexNumber pointing at a segment", {{S}, {V, 1}}, -1, 4, 0},
        {"vertexNumber pointing at the references", {{V, 2}}, -1, 3, 0},
        {"vertexNumber zero", {{H, 1}, {V, 0}}, -1, 4, 0},
        {"vertexNumber negative", {{H, 1}, {V, -1}, {H, 1}}, -1, 4, 0},
        {"vertexNumber far below", {{H, 1}, {V, INT_MIN}}, -1, 4, 0},
        {"vertexNumber far above", {{H, 1}, {V, INT_MAX}}, -1, 4, 0},
        {"beyond the header's count", {{H, 1}, {V, 1}, {V, 2}}, -1, 5, 0},
        {"after a gap in the run", {{H, 3}, {V, 1}, {S}, {V, 3}}, -1, 6, 0},
        {"not a vertex", {{H, 1}, {S}}, -1, 4, 0},
        {"past elementCount", {{H, 2}, {V, 1}, {V, 2}}, 4, 5, 0},
        {"past the store", {{H, 2}, {V, 1}}, 1000, 6, 0},
        {"element 0", {{H, 1}, {V, 1}}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const ElementList list = store(c.records);
        const int32_t count = c.count == -1 ? static_cast<int32_t>(list.size()) : c.count;
        EXPECT_EQ(polygonHeaderOfVertex(list, count, c.vertex), c.header) << c.name;
    }
}

// Every vertex of every run names that run's header back, and no other record has one.
TEST(Polygons, RunsAndHeadersAgree) {
    // The runs are 4 to 5 for header 3, 8 to 9 for header 7 (cut by the next header), 11 for
    // header 10, and 14 to 15 for header 13 (cut by the end). Element 12 is a vertex beyond its
    // header's count and belongs to none.
    const ElementList list = store({{H, 2},
                                    {V, 1},
                                    {V, 2},
                                    {S},
                                    {H, 3},
                                    {V, 1},
                                    {V, 2},
                                    {H, 1},
                                    {V, 1},
                                    {V, 1},
                                    {H, 4},
                                    {V, 1},
                                    {V, 2}});
    const int32_t count = static_cast<int32_t>(list.size());
    // The extra place lets owner be indexed by element number, with place 0 unused. Elements that
    // no run claims keep 0, the same value polygonHeaderOfVertex gives for none.
    std::vector<int32_t> owner(static_cast<size_t>(count) + 1, 0);
    // Every element is tried as a header; the ones that are not give an empty run and claim
    // nothing.
    for (int32_t k = 1; k <= count; ++k) {
        const VertexRun run = polygonVertices(list, count, k);
        for (int32_t v = run.first; v <= run.last; ++v)
            owner[static_cast<size_t>(v)] = k;
    }
    // The comparison covers headers, the segment and the stray vertex too, so a header reported
    // for a record outside all runs also fails.
    for (int32_t k = 1; k <= count; ++k)
        EXPECT_EQ(polygonHeaderOfVertex(list, count, k), owner[static_cast<size_t>(k)]) << k;
}

} // namespace
