/*
 * Converts imported raster or metafile dimensions into a 72-per-inch pixel size and a sheet size.
 */
#include "PictureSizes.h"

#include <cmath>

namespace imaging {

namespace {
// NaN and infinity give 0, because casting them to an integer is undefined.
int64_t truncated(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::trunc(v));
}
} // namespace

PictureSizes rasterImportSizes(int64_t w, int64_t h, int r) {
    PictureSizes s;
    // Returns zero sizes instead of dividing by r; otherwise 300 pixels at 150 give 144 and 508.0.
    if (r <= 0) return s;
    const double rd = static_cast<double>(r);
    s.pixelWidth = truncated(static_cast<double>(w) / rd * 72.0);
    s.pixelHeight = truncated(static_cast<double>(h) / rd * 72.0);
    s.width = static_cast<double>(w) / rd * 254.0;
    s.height = static_cast<double>(h) / rd * 254.0;
    return s;
}

PictureSizes metafileImportSizes(const PixelBox& bounds) {
    PictureSizes s;
    s.pixelWidth = bounds.width();
    s.pixelHeight = bounds.height();
    s.width = static_cast<double>(s.pixelWidth) / 72.0 * 254.0;
    s.height = static_cast<double>(s.pixelHeight) / 72.0 * 254.0;
    return s;
}

} // namespace imaging
