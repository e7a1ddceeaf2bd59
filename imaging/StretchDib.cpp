/*
 * Draws device-independent bitmaps at another size into 32-bit pixels, limited to the visible part
 * of the destination. DisplayCopy holds a view of the picture; stretchVisible takes the nearest
 * source pixel, while averageVisible weighs all source pixels a destination pixel covers and falls
 * back to stretchVisible when neither direction shrinks. For strong reductions averageVisible can
 * start from ReducedCopies, a chain of images each half the size of the one before, which must
 * have been built from the same picture. Both paths, and the building of the chain, read picture
 * rows of any supported depth through sampleRow.
 */
#include "StretchDib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "Pictures.h"

namespace imaging {

namespace {

// Reads one picture row into 0xFFRRGGBB pixels at the given source columns.
void sampleRow(const DibView& dib, int32_t y, const int32_t* columns, size_t count, uint32_t* out) {
    const uint8_t* r = dib.row(y);
    const int bits = dib.bits;
    const RgbQuad* table = dib.table;
    const uint32_t tableSize = dib.tableSize;
    uint32_t lut[256];
    // Indices past the end of the colour table give opaque black, so a table shorter than the
    // depth allows is not read beyond its end.
    if (bits <= 8) {
        for (uint32_t i = 0; i < 256; ++i)
            lut[i] = i < tableSize ? 0xFF000000u | (uint32_t{table[i].red} << 16) |
                                         (uint32_t{table[i].green} << 8) | table[i].blue
                                   : 0xFF000000u;
    }
    switch (bits) {
    case 1:
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = columns[i];
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right
            // by 5.
            out[i] = lut[(r[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = columns[i];
            // An even column is the high half of its byte, an odd one the low half.
            out[i] = lut[(r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        }
        break;
    case 8:
        for (size_t i = 0; i < count; ++i)
            out[i] = lut[r[columns[i]]];
        break;
    case 16:
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            // memcpy reads the 16-bit value without asking for an aligned address.
            std::memcpy(&v, r + 2 * size_t(columns[i]), 2);
            const uint32_t red = (v >> 10) & 31, green = (v >> 5) & 31, blue = v & 31;
            // Five bits become eight by repeating the top three bits below them, so that 31 gives
            // 248 | 7 = 255 and full white stays full white; 16 gives 128 | 4 = 132.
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
            // The fourth byte is ignored and the result made opaque, as for the other depths.
            out[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
        break;
    default:
        // An unsupported depth gives black pixels, so the output is defined for any value of bits.
        std::fill(out, out + count, 0xFF000000u);
        break;
    }
}

// Source index of destination pixel d (0-based from the destination's start) for a stretch of
// `source` pixels over `dest` pixels: the pixel whose span holds the destination pixel's centre.
inline int32_t sourceIndex(int64_t d, int64_t dest, int64_t source) {
    // The centre of pixel d is (d + 1/2) x source / dest, kept in whole numbers by doubling. With
    // 10 source pixels over 4, d = 0..3 gives 1, 3, 6 and 8. dest must not be 0; the callers
    // return early for an empty destination.
    const int64_t s = ((2 * d + 1) * source) / (2 * dest);
    return static_cast<int32_t>(std::clamp<int64_t>(s, 0, source - 1));
}

// The mean of the 2 x 2 pixels (0xFFRRGGBB) p, q, r, s, rounded. Red and blue are summed side by side
// in one word (ten bits each leave no carry between them), green in another.
inline uint32_t mean4(uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    const uint32_t rb = (p & 0xFF00FFu) + (q & 0xFF00FFu) + (r & 0xFF00FFu) + (s & 0xFF00FFu);
    const uint32_t g = (p & 0xFF00u) + (q & 0xFF00u) + (r & 0xFF00u) + (s & 0xFF00u);
    // The added constants are 2 in each channel's own position, half the divisor: channel values
    // 1, 2, 2, 2 give (7 + 2) >> 2 = 2. The masks drop the remainder bits that the shift moves
    // into the neighbouring channel's place.
    return 0xFF000000u | (((rb + 0x00020002u) >> 2) & 0xFF00FFu) | (((g + 0x200u) >> 2) & 0xFF00u);
}

// One row of the next level from rows a and b (w pixels each) of the level before.
void halveRows(const uint32_t* a, const uint32_t* b, int32_t w, uint32_t* out) {
    const int32_t pairs = w / 2;
    for (int32_t i = 0; i < pairs; ++i)
        out[i] = mean4(a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1]);
    // An odd width leaves a last column without a partner, so it is paired with itself: 5 pixels
    // give 3. out therefore needs room for (w + 1) / 2 pixels.
    if (w & 1) out[pairs] = mean4(a[w - 1], a[w - 1], b[w - 1], b[w - 1]);
}

// Sample positions and weights along one direction of a stretch: for each visible destination pixel,
// the run of source pixels (of the chosen level) it takes and what share each has.
struct AxisTaps {
    std::vector<int32_t> first;   // first source index of each destination pixel
    // Pixel i owns the weights from offset[i] up to offset[i + 1], which is why the closing entry
    // is needed. The weights of one pixel add up to 1, apart from rounding.
    std::vector<uint32_t> offset; // where its weights start in `weights`; one more entry at the end
    std::vector<float> weights;
    int32_t lowest = 0, highest = 0; // source indices reached
    int32_t most = 1;                // longest run
};

// Destination pixels [from, to) of a destination of `destLen` pixels starting at `destStart` (mirrored
// with `mirror`) over `source` picture pixels, read from a level reduced 2^level times with
// `levelSize` pixels. With `average` each pixel covers its share of the picture; otherwise it is the
// nearest picture pixel, as stretchVisible takes it.
AxisTaps axisTaps(int64_t from, int64_t to, int64_t destStart, int64_t destLen, bool mirror, int64_t source,
                  int level, int64_t levelSize, bool average) {
    AxisTaps t;
    const size_t n = static_cast<size_t>(to - from);
    t.first.resize(n);
    t.offset.resize(n + 1);
    // Starts at the largest value so that the first pixel sets it. This needs from < to, which
    // averageVisible checks beforehand.
    t.lowest = INT32_MAX;
    t.highest = 0;
    // Level pixels per destination pixel, taken from the true picture size and not from levelSize.
    // Where halving rounded an odd size up, the last level pixel then gets only the share it
    // stands for: 5 picture pixels are 2.5 pixels of a 3-pixel level.
    const double scale = double(source) / double(destLen) / double(int64_t{1} << level);
    for (size_t i = 0; i < n; ++i) {
        int64_t d = from + int64_t(i) - destStart;
        // Mirroring only reverses which destination pixel is meant; the source runs are still
        // listed in ascending order.
        if (mirror) d = destLen - 1 - d;
        t.offset[i] = static_cast<uint32_t>(t.weights.size());
        if (!average) {
            // This index counts picture pixels, so it fits only level 0. averageVisible keeps to
            // that by choosing a higher level only when both directions are averaged.
            const int32_t s = sourceIndex(d, destLen, source);
            t.first[i] = s;
            t.weights.push_back(1.0f);
        } else {
            // The destination pixel covers [a, b) on the level. With 10 pixels over 4, d = 1
            // covers 2.5 to 5: pixels 2, 3 and 4 have shares 0.5, 1 and 1, which become weights
            // 0.2, 0.4 and 0.4.
            const double a = double(d) * scale, b = double(d + 1) * scale;
            const int64_t i0 = std::clamp<int64_t>(int64_t(std::floor(a)), 0, levelSize - 1);
            const int64_t i1 = std::clamp<int64_t>(int64_t(std::ceil(b)) - 1, i0, levelSize - 1);
            t.first[i] = static_cast<int32_t>(i0);
            double sum = 0;
            const size_t at = t.weights.size();
            for (int64_t k = i0; k <= i1; ++k) {
                const double share = std::max(0.0, std::min(b, double(k + 1)) - std::max(a, double(k)));
                t.weights.push_back(static_cast<float>(share));
                sum += share;
            }
            // If the clamped run has no overlap with [a, b), the pixel at i0 takes the whole
            // weight, which avoids a division by zero.
            if (sum <= 0) {
                t.weights.resize(at);
                t.weights.push_back(1.0f);
            } else {
                for (size_t k = at; k < t.weights.size(); ++k)
                    t.weights[k] = static_cast<float>(t.weights[k] / sum);
            }
        }
        const int32_t count = static_cast<int32_t>(t.weights.size() - t.offset[i]);
        t.most = std::max(t.most, count);
        t.lowest = std::min(t.lowest, t.first[i]);
        t.highest = std::max(t.highest, t.first[i] + count - 1);
    }
    t.offset[n] = static_cast<uint32_t>(t.weights.size());
    return t;
}

} // namespace

DisplayCopy::DisplayCopy(const DibView& view) : view_(view) {}

DisplayCopy::DisplayCopy(const uint8_t* packed, size_t n) : view_(viewPackedDib(packed, n)) {
    if (view_.valid()) return;
    // Conversion is tried only when the bytes cannot be viewed directly. If it fails too, view_
    // stays invalid and the drawing methods return without touching the output.
    if (readPackedDib(packed, n, converted_) == DibError::none) view_ = converted_.view();
}

// dest may reach far outside visible, and a right or bottom edge smaller than its opposite mirrors
// that direction. out starts at the top-left corner of visible, and outStride counts pixels, not
// bytes. Only pixels in both boxes are written.
void DisplayCopy::stretchVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride) const {
    if (!view_.valid() || !out) return;
    const bool mirrorX = dest.right < dest.left, mirrorY = dest.bottom < dest.top;
    const int64_t destLeft = std::min(dest.left, dest.right), destTop = std::min(dest.top, dest.bottom);
    const int64_t destW = std::abs(dest.width()), destH = std::abs(dest.height());
    if (destW == 0 || destH == 0) return;
    const int64_t x0 = std::max<int64_t>(visible.left, destLeft),
                  x1 = std::min<int64_t>(visible.right, destLeft + destW);
    const int64_t y0 = std::max<int64_t>(visible.top, destTop),
                  y1 = std::min<int64_t>(visible.bottom, destTop + destH);
    if (x0 >= x1 || y0 >= y1) return;

    const int64_t sw = view_.width, sh = view_.height;

    // The source column of each visible x is the same for every row, so it is worked out once.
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
        // When enlarging, neighbouring rows often come from the same source row, and the finished
        // one is copied. Two source rows over six are read twice and copied four times.
        if (sy == lastRow && lastOut) {
            std::memcpy(o, lastOut, columns.size() * 4);
            continue;
        }
        sampleRow(view_, sy, columns.data(), columns.size(), o);
        lastRow = sy;
        lastOut = o;
    }
}

void DisplayCopy::averageVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride,
                                 const ReducedCopies* reduced) const {
    if (!view_.valid() || !out) return;
    const bool mirrorX = dest.right < dest.left, mirrorY = dest.bottom < dest.top;
    const int64_t destLeft = std::min(dest.left, dest.right), destTop = std::min(dest.top, dest.bottom);
    const int64_t destW = std::abs(dest.width()), destH = std::abs(dest.height());
    if (destW == 0 || destH == 0) return;
    const int64_t sw = view_.width, sh = view_.height;
    // Each direction is judged alone: a picture made narrower but taller is averaged along x and
    // takes the nearest row along y.
    const bool averageX = destW < sw, averageY = destH < sh;
    if (!averageX && !averageY) {
        stretchVisible(dest, visible, out, outStride);
        return;
    }
    const int64_t x0 = std::max<int64_t>(visible.left, destLeft),
                  x1 = std::min<int64_t>(visible.right, destLeft + destW);
    const int64_t y0 = std::max<int64_t>(visible.top, destTop),
                  y1 = std::min<int64_t>(visible.bottom, destTop + destH);
    if (x0 >= x1 || y0 >= y1) return;

    // The smallest level that still has at least one pixel per destination pixel in both directions:
    // each destination pixel then takes at most about 2 x 2 of its pixels.
    int level = 0;
    if (averageX && averageY && reduced) {
        // The direction that shrinks less decides, so neither ends up with fewer level pixels than
        // destination pixels. A ratio of 5 passes 2 and 4 but not 8, giving level 2 with 1.25
        // level pixels per destination pixel.
        const double r = std::min(double(sw) / double(destW), double(sh) / double(destH));
        while (level < reduced->levels() && double(int64_t{2} << level) <= r)
            ++level;
    }
    const Rgb32Image* levelImage = level > 0 ? &reduced->level(level) : nullptr;
    const int64_t levelW = levelImage ? levelImage->width : sw, levelH = levelImage ? levelImage->height : sh;
    const AxisTaps tx = axisTaps(x0, x1, destLeft, destW, mirrorX, sw, level, levelW, averageX);
    const AxisTaps ty = axisTaps(y0, y1, destTop, destH, mirrorY, sh, level, levelH, averageY);

    // Rows of the picture itself are read once into 32-bit pixels over the columns reached.
    const size_t span = size_t(tx.highest - tx.lowest + 1);
    std::vector<int32_t> columns;
    std::vector<uint32_t> converted;
    if (!levelImage) {
        columns.resize(span);
        std::iota(columns.begin(), columns.end(), tx.lowest);
        converted.resize(span);
    }
    // The returned pointer stands for column tx.lowest, not column 0. For rows of the picture
    // itself it points into the one shared buffer, which the next call overwrites, so a row must
    // be used up before another is fetched.
    auto sourceRow = [&](int32_t j) -> const uint32_t* {
        if (levelImage)
            return levelImage->pixels.data() + size_t(j) * size_t(levelImage->width) + size_t(tx.lowest);
        sampleRow(view_, j, columns.data(), span, converted.data());
        return converted.data();
    };

    // Source rows filtered along x, kept in slots so that neighbouring destination rows share them.
    const size_t nx = size_t(x1 - x0);
    // A destination row needs at most ty.most consecutive source rows, and consecutive rows fall
    // into different slots, so none of the rows it still uses is overwritten. With 4 slots, rows
    // 4, 5 and 6 go to slots 0, 1 and 2.
    const int slots = ty.most + 1;
    std::vector<float> filtered(size_t(slots) * nx * 3);
    // No source row has the number -1, so every slot starts out empty.
    std::vector<int32_t> slotRow(size_t(slots), -1);
    auto filteredRow = [&](int32_t j) -> const float* {
        const size_t slot = size_t(j % slots);
        float* f = filtered.data() + slot * nx * 3;
        if (slotRow[slot] == j) return f;
        slotRow[slot] = j;
        const uint32_t* row = sourceRow(j);
        for (size_t i = 0; i < nx; ++i) {
            const uint32_t* p = row + (tx.first[i] - tx.lowest);
            const float* w = tx.weights.data() + tx.offset[i];
            const uint32_t count = tx.offset[i + 1] - tx.offset[i];
            float r = 0, g = 0, b = 0;
            for (uint32_t k = 0; k < count; ++k) {
                r += w[k] * float((p[k] >> 16) & 0xFF);
                g += w[k] * float((p[k] >> 8) & 0xFF);
                b += w[k] * float(p[k] & 0xFF);
            }
            f[3 * i] = r;
            f[3 * i + 1] = g;
            f[3 * i + 2] = b;
        }
        return f;
    };

    std::vector<const float*> rows(size_t(ty.most));
    for (int64_t y = y0; y < y1; ++y) {
        const size_t yi = size_t(y - y0);
        const uint32_t count = ty.offset[yi + 1] - ty.offset[yi];
        const float* w = ty.weights.data() + ty.offset[yi];
        // All rows of the run are fetched before any is blended; the pointers stay valid for this
        // destination row only.
        for (uint32_t k = 0; k < count; ++k)
            rows[k] = filteredRow(ty.first[yi] + int32_t(k));
        uint32_t* o = out + size_t(y - visible.top) * outStride + size_t(x0 - visible.left);
        for (size_t i = 0; i < nx; ++i) {
            float r = 0, g = 0, b = 0;
            for (uint32_t k = 0; k < count; ++k) {
                r += w[k] * rows[k][3 * i];
                g += w[k] * rows[k][3 * i + 1];
                b += w[k] * rows[k][3 * i + 2];
            }
            // Adding 0.5 rounds to the nearest value, and the clamp keeps a sum made slightly too
            // large by float rounding out of the next channel's bits.
            const auto channel = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            o[i] = 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
        }
    }
}

bool ReducedCopies::build(const DibView& picture, const std::atomic<bool>* cancel) {
    // Cleared first, so that every failure, including the early ones, leaves no levels from an
    // earlier picture.
    levels_.clear();
    if (!picture.valid() || picture.width <= 0 || picture.height <= 0) return false;
    const uint64_t w = uint64_t(picture.width), h = uint64_t(picture.height);
    // All levels together take about a third of the picture's pixels, four bytes each.
    if ((w * h * 4) / 3 + 64 > pictureMemoryBudget()) return false;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    try {
        // Level 1 from the picture's own rows.
        std::vector<int32_t> columns(size_t(picture.width));
        std::iota(columns.begin(), columns.end(), 0);
        std::vector<uint32_t> a(size_t(picture.width)), b(size_t(picture.width));
        Rgb32Image first;
        first.width = (picture.width + 1) / 2;
        first.height = (picture.height + 1) / 2;
        first.pixels.resize(size_t(first.width) * size_t(first.height));
        for (int32_t j = 0; j < first.height; ++j) {
            // Cancelling is looked at every 64 rows here, as the first level is the longest to
            // build, and once before each further level.
            if ((j & 63) == 0 && cancelled()) {
                levels_.clear();
                return false;
            }
            sampleRow(picture, 2 * j, columns.data(), columns.size(), a.data());
            // With an odd height the last row is averaged with itself: for 5 rows, j = 2 takes row
            // 4 twice.
            sampleRow(picture, std::min(2 * j + 1, picture.height - 1), columns.data(), columns.size(),
                      b.data());
            halveRows(a.data(), b.data(), picture.width,
                      first.pixels.data() + size_t(j) * size_t(first.width));
        }
        levels_.push_back(std::move(first));
        // A side of 1 stays 1 while the other goes on halving, so the chain ends at a single
        // pixel: 5 x 3 gives 3 x 2, 2 x 1 and 1 x 1.
        while (levels_.back().width > 1 || levels_.back().height > 1) {
            if (cancelled()) {
                levels_.clear();
                return false;
            }
            // This reference points into levels_, and push_back may move the elements, so the new
            // level is added only after its last use.
            const Rgb32Image& prev = levels_.back();
            Rgb32Image next;
            next.width = (prev.width + 1) / 2;
            next.height = (prev.height + 1) / 2;
            next.pixels.resize(size_t(next.width) * size_t(next.height));
            for (int32_t j = 0; j < next.height; ++j) {
                const uint32_t* r0 = prev.pixels.data() + size_t(2 * j) * size_t(prev.width);
                const uint32_t* r1 =
                    prev.pixels.data() + size_t(std::min(2 * j + 1, prev.height - 1)) * size_t(prev.width);
                halveRows(r0, r1, prev.width, next.pixels.data() + size_t(j) * size_t(next.width));
            }
            levels_.push_back(std::move(next));
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory halfway drops the levels already made, so a partial chain is never
        // left behind.
        levels_.clear();
        return false;
    }
    return true;
}

uint64_t ReducedCopies::bytes() const {
    uint64_t n = 0;
    for (const Rgb32Image& l : levels_)
        n += uint64_t(l.pixels.size()) * 4;
    return n;
}

Rgb32Image stretchWhole(const DibView& dib, int32_t w, int32_t h) {
    Rgb32Image image;
    if (w <= 0 || h <= 0) return image;
    image.width = w;
    image.height = h;
    // White is what remains if the view is invalid, because stretchVisible then writes nothing;
    // otherwise every pixel is overwritten.
    image.pixels.assign(size_t(w) * size_t(h), 0xFFFFFFFFu);
    DisplayCopy copy(dib);
    copy.stretchVisible(PixelBox{0, 0, w, h}, PixelBox{0, 0, w, h}, image.pixels.data(), size_t(w));
    return image;
}

} // namespace imaging
