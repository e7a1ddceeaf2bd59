// Sizes of an imported picture: its pixel size at 72 per inch and its size on the sheet.
#pragma once
#include <cstdint>

#include "DibSection.h"

namespace imaging {

struct PictureSizes {
    // Pixel size at 72 per inch, computed wide; the element record keeps it in 16 bits (pixelWidth16).
    int64_t pixelWidth = 0, pixelHeight = 0;
    double width = 0, height = 0; // sheet units (tenths of a millimetre)
    int16_t pixelWidth16() const { return saturate16(pixelWidth); }
    int16_t pixelHeight16() const { return saturate16(pixelHeight); }
    // A size that does not fit the record's 16 bits is kept at the largest value it can hold, so a
    // large scan never turns into a negative size.
    static int16_t saturate16(int64_t v) {
        return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
};

// A raster picture of w x h pixels imported at r points per inch: pixel size truncate(w / r * 72),
// sheet size w / r * 254. r must be positive.
PictureSizes rasterImportSizes(int64_t w, int64_t h, int r);

// A metafile whose header bounds are `bounds` (device units): the box width and height as pixel size,
// box / 72 * 254 on the sheet.
PictureSizes metafileImportSizes(const PixelBox& bounds);

} // namespace imaging
