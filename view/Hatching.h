// Polygon hatching: parallel lines at the header's spacing and angle, clipped to the polygon, and an
// optional second set at right angles.
#pragma once
#include <cstdint>

namespace platform {
class DeviceContext;
}

// Scan lines per set beyond which a hatching is not drawn: a spacing so small that this many lines
// cross one polygon paints it solid anyway and would cost minutes.
inline constexpr int64_t kMaxHatchLines = 200000;
// Edge tests per set (scan lines in view times edges) beyond which a hatching is not drawn, so a
// polygon of tens of thousands of vertices with a fine spacing cannot stall a repaint.
inline constexpr int64_t kMaxHatchWork = 50000000;

// Draws the hatching of the polygon whose header is element `header` (1-based) with a 1-pixel pen of
// `color`, in the device context's raster mode.
void drawHatching(int32_t header, uint32_t color, platform::DeviceContext& dc);
