// Stretching a picture into its box on the screen, one visible part at a time.
//
// A picture is drawn stretched into a destination rectangle with nearest-neighbour sampling (as
// COLORONCOLOR does). At deep zoom the destination can be far larger than the window, so only the
// pixels of the visible part are ever computed, straight from the picture's own rows: a repaint costs
// one sample per visible pixel whatever the zoom, and never walks or copies the whole picture. (A
// picture shown small reads its rows in order, and a picture shown tiny has few pixels to sample, so
// reduced copies would cost more memory than they save time.)
#pragma once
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
    void stretchVisible(PixelBox dest, PixelBox visible, uint32_t* out, size_t outStride);

  private:
    CDIBSectionLite converted_;
    DibView view_;
};

// The whole picture stretched into a w x h image (for small pictures and tests).
Rgb32Image stretchWhole(const DibView& dib, int32_t w, int32_t h);
inline Rgb32Image stretchWhole(const CDIBSectionLite& dib, int32_t w, int32_t h) { return stretchWhole(dib.view(), w, h); }

} // namespace imaging
