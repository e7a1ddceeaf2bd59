// The mixed drawings the benchmarks fill the store with: segments, markers, circles, arcs, texts
// and triangles on a grid, in the proportions a benchmark chooses, up to a number of records.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ElementBuilder.h"
#include "State.h"

// What one step of a round adds.
enum class MixStep { segment, marker, circle, arc, text, triangle };

// The proportions of a mixed drawing: the steps of one round, taken in turn (a triangle is three
// records, the others one); the grid the steps stand on and the sizes of the figures, in sheet
// units; the line pattern of every figure; the text of a text step.
struct DrawingMix {
    std::vector<MixStep> round;
    double originX = 0, originY = 0, stepX = 10, stepY = 10;
    int columns = 1000;
    double segmentDx = 8, segmentDy = 3, radius = 4, triangleSide = 5;
    uint16_t pattern = 0;
    uint16_t triangleColor = 6;
    // Adds the text of step `i` at (x, y).
    std::function<void(int i, double x, double y)> text;
};

// Fills the store up to `target` records (a triangle that would pass it is a short segment).
inline void fillDrawing(const DrawingMix& mix, int target) {
    const int steps = static_cast<int>(mix.round.size());
    int i = 0;
    while (drawing.elementCount < target) {
        const double x = mix.originX + (i % mix.columns) * mix.stepX,
                     y = mix.originY + (i / mix.columns) * mix.stepY;
        switch (mix.round[static_cast<size_t>(i % steps)]) {
        case MixStep::segment:
            addElement(typeSegment, 0, x, y, 0, x + mix.segmentDx, y + mix.segmentDy, 0, 1, 1, mix.pattern);
            break;
        case MixStep::marker:
            addElement(typeMarker, 0, x, y, 0, 2, 0, 0, 1, 2, mix.pattern);
            break;
        case MixStep::circle:
            addElement(typeCircle, 0, x, y, mix.radius, 0, 0, 0, 1, 3, mix.pattern);
            break;
        case MixStep::arc:
            addElement(typeArc, 0, x, y, mix.radius, 10, 90, 0, 1, 4, mix.pattern);
            break;
        case MixStep::text:
            mix.text(i, x, y);
            break;
        case MixStep::triangle: {
            if (drawing.elementCount + 3 > target) {
                addElement(typeSegment, 0, x, y, 0, x + 1, y, 0, 1, 1, mix.pattern);
                break;
            }
            const double side = mix.triangleSide;
            addElement(typePolygonHeader, 0, x, y, 0, 0, 0, 0, 1, mix.triangleColor, mix.pattern);
            addElement(typePolygonVertex, 0, x + side, y, 0, 0, 0, 0, 0, 0, 0);
            addElement(typePolygonVertex, 0, x + side, y + side, 0, 0, 0, 0, 0, 0, 0);
            break;
        }
        }
        ++i;
    }
}

// The mixed drawing of the store, editing and mouse benchmarks: on a grid of 10 sheet units, a
// segment, a marker, a circle, an arc, a text "P<step>" and three triangles in each round of eight.
inline void fillMixedDrawing(int target = drawing.elementCapacity) {
    DrawingMix mix;
    mix.round = {MixStep::segment, MixStep::marker,   MixStep::circle,   MixStep::arc,
                 MixStep::text,    MixStep::triangle, MixStep::triangle, MixStep::triangle};
    mix.text = [](int i, double x, double y) {
        addElement(typeText, 0, x, y, 0, 0, 0, 0, 0, 5, 0, "P" + std::to_string(i));
    };
    fillDrawing(mix, target);
}
