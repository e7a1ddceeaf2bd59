// The mixed drawing several benchmarks fill the store with: segments, markers, circles, arcs, texts
// and triangles, on a grid of 10 sheet units, up to the store's capacity.
#pragma once
#include <string>

#include "ElementBuilder.h"
#include "State.h"

inline void fillMixedDrawing(int target = drawing.elementCapacity) {
    int i = 0;
    while (drawing.elementCount < target) {
        const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
        switch (i % 8) {
        case 0:
            addElement(typeSegment, 0, x, y, 0, x + 8, y + 3, 0, 1, 1, 0);
            break;
        case 1:
            addElement(typeMarker, 0, x, y, 0, 2, 0, 0, 1, 2, 0);
            break;
        case 2:
            addElement(typeCircle, 0, x, y, 4, 0, 0, 0, 1, 3, 0);
            break;
        case 3:
            addElement(typeArc, 0, x, y, 4, 10, 90, 0, 1, 4, 0);
            break;
        case 4:
            addElement(typeText, 0, x, y, 0, 0, 0, 0, 0, 5, 0, "P" + std::to_string(i));
            break;
        default:
            if (drawing.elementCount + 3 > target) {
                addElement(typeSegment, 0, x, y, 0, x + 1, y, 0, 1, 1, 0);
                break;
            }
            addElement(typePolygonHeader, 0, x, y, 0, 0, 0, 0, 1, 6, 0);
            addElement(typePolygonVertex, 0, x + 5, y, 0, 0, 0, 0, 0, 0, 0);
            addElement(typePolygonVertex, 0, x + 5, y + 5, 0, 0, 0, 0, 0, 0, 0);
            break;
        }
        ++i;
    }
}
