#include "Conversions.h"

#include <algorithm>
#include <climits>

#include "State.h"

namespace {
// A pixel beyond the 32-bit range stays at its end rather than wrapping round to the other side.
int32_t clampPixel(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

int32_t sheetToScreenX(double v) {
    return clampPixel(static_cast<int64_t>(roundToInt(v * viewState.zoomScale)) - viewState.scrollOriginX);
}

int32_t sheetToScreenY(double v) {
    return clampPixel(static_cast<int64_t>(roundToInt(v * viewState.zoomScale)) - viewState.scrollOriginY);
}

point3 screenToSheet(int32_t px, int32_t py) {
    const int64_t sx = static_cast<int64_t>(viewState.scrollOriginX) + px;
    const int64_t sy = static_cast<int64_t>(viewState.scrollOriginY) + py;
    return {static_cast<double>(sx) / viewState.zoomScale, static_cast<double>(sy) / viewState.zoomScale, 0};
}
