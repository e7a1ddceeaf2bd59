// Stretching a picture into its box on the screen, one visible part at a time.
//
// A picture is drawn stretched into a destination rectangle with nearest-neighbour sampling (as
// COLORONCOLOR does): the exact pixels, as printed and exported pictures need them. At deep zoom the
// destination can be far larger than the window, so only the pixels of the visible part are ever
// computed, straight from the picture's own rows: a repaint costs one sample per visible pixel
// whatever the zoom, and never walks or copies the whole picture.
//
// On the screen a picture shown below full size is averaged instead: each screen pixel takes the
// mean of the picture area it covers, so thin lines stay visible (as lighter lines) instead of
// vanishing where the nearest samples step over them. The averages come from reduced copies (each
// half the size of the one before), so a picture shown small costs about as much as one shown at
// full size, whatever its size.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DibSection.h"
#include "PackedDib.h"

namespace imaging {

// A 32-bit picture (0xFFRRGGBB, rows top-down) of a given size.
struct Rgb32Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The display copy of a picture: a checked view of its pixels where they lie. The viewed pixels must
// outlive the copy and not change; a packed DIB that cannot be viewed in place (bit fields, run
// lengths) is converted once into a copy of its own.
class DisplayCopy {
  public:
    explicit DisplayCopy(const DibView& view);
    explicit DisplayCopy(const CDIBSectionLite& dib) : DisplayCopy(dib.view()) {}
    // From the bytes of a packed DIB; `valid()` is false when they hold no usable picture.
    DisplayCopy(const uint8_t* packed, size_t n);
    bool valid() const { return view_.valid(); }
    int32_t width() const { return view_.width; }
    int32_t height() const { return view_.height; }

    // Fills `out` (visible.width() x visible.height() pixels, row stride `outStride` pixels) with the
    // part `visible` of the picture stretched into `dest` (device pixels; a negative width or height
    // mirrors the picture). Pixels of `visible` outside `dest` are left as they are.
    void stretchVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride) const;

    // As stretchVisible, but along a direction in which the picture is shown smaller than it is, each
    // pixel is the mean of the picture area it covers (from `reduced` when given, else from the
    // picture itself). Along a direction shown at full size or larger the pixels are those of
    // stretchVisible.
    void averageVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride,
                        const class ReducedCopies* reduced = nullptr) const;

    const DibView& view() const { return view_; }

  private:
    CDIBSectionLite converted_;
    DibView view_;
};

// Reduced copies of a picture: level k (k >= 1) is the picture reduced 2^k times in each direction,
// each pixel the mean of the 2 x 2 pixels of the level before it (an odd last row or column counts
// twice), down to a level of 1 x 1. Level k pixel (i, j)
// stands for the picture pixels [i 2^k, (i + 1) 2^k) x [j 2^k, (j + 1) 2^k).
class ReducedCopies {
  public:
    // Builds the levels from the picture. False when the memory cannot be had or `cancel` was set
    // (polled between rows); the object is then empty.
    bool build(const DibView& picture, const std::atomic<bool>* cancel = nullptr);
    // Number of reduced levels (level 0, the picture itself, not counted).
    int levels() const { return static_cast<int>(levels_.size()); }
    // Level k, 1 <= k <= levels().
    const Rgb32Image& level(int k) const { return levels_[size_t(k - 1)]; }
    uint64_t bytes() const;

  private:
    std::vector<Rgb32Image> levels_;
};

// The whole picture stretched into a w x h image (for small pictures and tests).
Rgb32Image stretchWhole(const DibView& dib, int32_t w, int32_t h);
inline Rgb32Image stretchWhole(const CDIBSectionLite& dib, int32_t w, int32_t h) {
    return stretchWhole(dib.view(), w, h);
}

} // namespace imaging
