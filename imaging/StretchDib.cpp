#include "StretchDib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

// Reads one picture row into 0xFFRRGGBB pixels at the given source columns.
void sampleRow(const DibView& dib, int32_t y, const int32_t* columns, size_t count, uint32_t* out) {
    const uint8_t* r = dib.row(y);
    const int bits = dib.bits;
    const RgbQuad* table = dib.table;
    const uint32_t tableSize = dib.tableSize;
    uint32_t lut[256];
    if (bits <= 8) {
        for (uint32_t i = 0; i < 256; ++i)
            lut[i] = i < tableSize ? 0xFF000000u | (uint32_t{table[i].red} << 16) | (uint32_t{table[i].green} << 8) |
                                         table[i].blue
                                   : 0xFF000000u;
    }
    switch (bits) {
    case 1:
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = columns[i];
            out[i] = lut[(r[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = columns[i];
            out[i] = lut[(r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        }
        break;
    case 8:
        for (size_t i = 0; i < count; ++i) out[i] = lut[r[columns[i]]];
        break;
    case 16:
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, r + 2 * size_t(columns[i]), 2);
            const uint32_t red = (v >> 10) & 31, green = (v >> 5) & 31, blue = v & 31;
            out[i] = 0xFF000000u | (((red << 3) | (red >> 2)) << 16) | (((green << 3) | (green >> 2)) << 8) |
                     ((blue << 3) | (blue >> 2));
        }
        break;
    case 24:
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = r + 3 * size_t(columns[i]);
            out[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
        break;
    case 32:
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = r + 4 * size_t(columns[i]);
            out[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
        break;
    default: std::fill(out, out + count, 0xFF000000u); break;
    }
}

// Source index of destination pixel d (0-based from the destination's start) for a stretch of
// `source` pixels over `dest` pixels: the pixel whose span holds the destination pixel's centre.
inline int32_t sourceIndex(int64_t d, int64_t dest, int64_t source) {
    const int64_t s = ((2 * d + 1) * source) / (2 * dest);
    return static_cast<int32_t>(std::clamp<int64_t>(s, 0, source - 1));
}

} // namespace

DisplayCopy::DisplayCopy(const DibView& view) : view_(view) {}

DisplayCopy::DisplayCopy(const uint8_t* packed, size_t n) : view_(viewPackedDib(packed, n)) {
    if (view_.valid()) return;
    if (readPackedDib(packed, n, converted_) == DibError::none) view_ = converted_.view();
}

void DisplayCopy::stretchVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride) {
    if (!view_.valid() || !out) return;
    const bool mirrorX = dest.right < dest.left, mirrorY = dest.bottom < dest.top;
    const int64_t destLeft = std::min(dest.left, dest.right), destTop = std::min(dest.top, dest.bottom);
    const int64_t destW = std::abs(dest.width()), destH = std::abs(dest.height());
    if (destW == 0 || destH == 0) return;
    const int64_t x0 = std::max<int64_t>(visible.left, destLeft), x1 = std::min<int64_t>(visible.right, destLeft + destW);
    const int64_t y0 = std::max<int64_t>(visible.top, destTop), y1 = std::min<int64_t>(visible.bottom, destTop + destH);
    if (x0 >= x1 || y0 >= y1) return;

    const int64_t sw = view_.width, sh = view_.height;

    std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x) {
        int64_t d = x - destLeft;
        if (mirrorX) d = destW - 1 - d;
        columns[size_t(x - x0)] = sourceIndex(d, destW, sw);
    }
    int32_t lastRow = -1;
    uint32_t* lastOut = nullptr;
    for (int64_t y = y0; y < y1; ++y) {
        int64_t d = y - destTop;
        if (mirrorY) d = destH - 1 - d;
        const int32_t sy = sourceIndex(d, destH, sh);
        uint32_t* o = out + size_t(y - visible.top) * outStride + size_t(x0 - visible.left);
        if (sy == lastRow && lastOut) {
            std::memcpy(o, lastOut, columns.size() * 4);
            continue;
        }
        sampleRow(view_, sy, columns.data(), columns.size(), o);
        lastRow = sy;
        lastOut = o;
    }
}

Rgb32Image stretchWhole(const DibView& dib, int32_t w, int32_t h) {
    Rgb32Image image;
    if (w <= 0 || h <= 0) return image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
    DisplayCopy copy(dib);
    copy.stretchVisible(PixelBox{0, 0, w, h}, PixelBox{0, 0, w, h}, image.pixels.data(), size_t(w));
    return image;
}

} // namespace imaging
