// Sheet, screen and world conversions of the one drawing view (zoomScale and scrollOrigin in
// viewState). Sheet values are f64 sheet units; screen values are view client pixels.
#pragma once
#include <cstdint>

#include "Geometry.h"

// roundToInt(v * zoomScale) - scrollOrigin.
int32_t sheetToScreenX(double v);
int32_t sheetToScreenY(double v);
// (scrollOrigin + p) / zoomScale, the sums in integers; z = 0.
point3 screenToSheet(int32_t px, int32_t py);
