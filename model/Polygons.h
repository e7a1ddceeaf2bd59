// Where a polygon's records lie in the element store. A polygon is a header record (type 7)
// followed directly by its vertexCount vertex records (type 8); each vertex keeps its distance from
// the header in vertexNumber. Records read from a file may break that: the run stops at the
// header's vertexCount, at the first record that is not a vertex, at elementCount and at the end of
// the store, whichever comes first, and nothing here reads past the store.
#pragma once
#include <cstdint>

#include "ElementList.h"

// The vertex records of one polygon, by 1-based element number; empty when last < first.
struct VertexRun {
    int32_t first = 0;
    int32_t last = -1;
    int32_t count() const { return last >= first ? last - first + 1 : 0; }
};

// The vertex records of the polygon whose header is element `header` among the first `count`
// elements of `list`. A record that is no polygon header has none.
VertexRun polygonVertices(const ElementList& list, int32_t count, int32_t header);

// The header of vertex record `vertex`: the polygon header vertexNumber records before it (element 3
// or later), when the vertex lies in that header's run. 0 for any other record.
int32_t polygonHeaderOfVertex(const ElementList& list, int32_t count, int32_t vertex);
