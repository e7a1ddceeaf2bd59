// Snapping a clicked point onto an existing point of the drawing.
#pragma once

// While snapToPoints is on, moves (x, y) onto the first point of the store (elements 3 upward) that
// lies strictly within gripTolerance of the cursor in both axes: a segment's start then its end, a
// marker, a polygon's first point, a polygon vertex. With the grid on, the cursor before grid
// rounding is compared. z becomes currentZ, or the hit point's Z while snapToZ is on. Returns true
// on a hit.
bool snapToExistingPoint(double& x, double& y, double& z);
