#include "Polygons.h"

#include <algorithm>

namespace {
// The number of records that may be read: elementCount, but never past the store.
int32_t readable(const ElementList& list, int32_t count) {
    return static_cast<int32_t>(std::min<int64_t>(std::max(count, 0), static_cast<int64_t>(list.size())));
}
} // namespace

VertexRun polygonVertices(const ElementList& list, int32_t count, int32_t header) {
    const int32_t end = readable(list, count);
    VertexRun run{header + 1, header};
    if (header < 1 || header > end) return run;
    const elemento& h = list[static_cast<size_t>(header - 1)];
    if (h.type() != typePolygonHeader) return run;
    const int32_t declared = std::max<int32_t>(h.vertexCount(), 0);
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(int64_t{header} + declared, end));
    while (run.last < limit && list[static_cast<size_t>(run.last)].type() == typePolygonVertex)
        ++run.last;
    return run;
}

int32_t polygonHeaderOfVertex(const ElementList& list, int32_t count, int32_t vertex) {
    const int32_t end = readable(list, count);
    if (vertex < 1 || vertex > end) return 0;
    const elemento& v = list[static_cast<size_t>(vertex - 1)];
    if (v.type() != typePolygonVertex) return 0;
    const int64_t header = int64_t{vertex} - v.vertexNumber();
    if (header < 3 || header >= vertex) return 0;
    const elemento& h = list[static_cast<size_t>(header - 1)];
    if (h.type() != typePolygonHeader || vertex - header > h.vertexCount()) return 0;
    // Every record between the header and the vertex must be a vertex, or the run ends before it.
    for (int64_t k = header + 1; k < vertex; ++k)
        if (list[static_cast<size_t>(k - 1)].type() != typePolygonVertex) return 0;
    return static_cast<int32_t>(header);
}
