// Pick tests: does a click (sheet units) hit an element? All use pickTolerance (4 pixels).
#pragma once
#include <cstdint>
#include <functional>

#include "Element.h"
#include "Geometry.h"

// Hit when the click lies within the tolerance of segment AB, with no tolerance before A: the click
// must lie on B's side of A in both axes (+0 counts as positive).
int pickSegment(const point3& p, double x1, double y1, double x2, double y2);
// 1 when (X, Y) lies left of the line through (x1, y1) and (x2, y2).
int isLeftOfLine(double X, double Y, double x1, double y1, double x2, double y2);
int pickCircle(const point3& p, double cx, double cy, double radius);
// Angles in degrees, 0 straight up and growing clockwise; the window is strict at both ends.
int pickArc(const point3& p, double cx, double cy, double radius, double start, double sweep);
// Inclusive at every edge, without tolerance.
int pickPictureBox(const point3& p, double x1, double y1, double x2, double y2);
// In pixels: the text's 0.9 mark rectangle (left and top inclusive), rotated with the text.
int pickText(const point3& p, int32_t elementNumber);
// The origin mesh, then the destination mesh: on a hit the selection becomes that mesh.
int pickMeshLine(const point3& p);

// The highest (or, with !highest, the lowest) element number in 3..elementCount for which test(k)
// holds, trying only the elements that may lie within `tolerance` (sheet units) of p, or within a
// text's pick reach: the spatial index names them, so a pick or a snap reads the records near p and
// not the whole store. 0 when none.
int32_t findElementNear(const point3& p, double tolerance, bool highest,
                        const std::function<bool(int32_t)>& test);

// One element against the click by its type (vertex records by the edge from the record before);
// a polygon header itself is never hit.
bool pickElement(const point3& p, int32_t elementNumber);
