// Image warps by attach points: every sample of the source raster is pushed forward through the
// attach map into the result raster (no interpolation, no gap filling; the source is sampled more
// densely than the result for that reason). A selected polygon can clip the source or the result.
// Sheet units unless said; rasters are 0x00RRGGBB, rows top-down.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "LargeMemory.h"

struct elemento;

// Leaves new elements unwritten, so that a raster about to be written whole is not filled first (a
// fill of fresh memory is a page fault for every page, on one thread).
template <class T> struct UnfilledAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnfilledAllocator<U>; };
    UnfilledAllocator() = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
};

struct WarpRaster {
    int32_t width = 0, height = 0;
    std::vector<uint32_t, UnfilledAllocator<uint32_t>> pixels;
    WarpRaster() = default;
    // Pixels left unwritten, for a raster that its maker writes whole (on its threads). Big rasters
    // go into memory advised for huge pages: one page fault per 2 MiB instead of per 4 KiB.
    struct Unfilled {};
    WarpRaster(int32_t w, int32_t h, Unfilled) : width(w), height(h) {
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        pixels.reserve(n);
        platform::adviseHugePages(pixels.data(), n * sizeof(uint32_t));
        pixels.resize(n);
    }
    WarpRaster(int32_t w, int32_t h, uint32_t fill = 0xFFFFFF) : WarpRaster(w, h, Unfilled{}) {
        std::fill(pixels.begin(), pixels.end(), fill);
    }
    uint32_t& at(int32_t x, int32_t y) {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
    uint32_t at(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
};

// Writes `value` into every pixel of `raster`, split among `threads` (which share the first touch of
// fresh memory).
void fillRaster(WarpRaster& raster, uint32_t value, int threads);

// A scale or factor a warp can use: finite and above 0.
inline bool finitePositive(double v) {
    return std::isfinite(v) && v > 0;
}

// A size in whole pixels, truncated toward zero; false when it is not a usable raster size.
inline bool toSize(double v, int32_t& out) {
    if (!(v >= 1) || v >= 2147483647.0) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The rows a warp writes its result into: a raster's, or a 32-bit picture's own rows, which lie
// bottom-up in memory (rowStep negative), so that the result needs no raster of its own. Row y of
// `width` pixels starts at top + y * rowStep.
struct WarpTarget {
    uint32_t* top = nullptr;
    ptrdiff_t rowStep = 0; // pixels from the start of one row to the start of the next one down
    int32_t width = 0, height = 0;
    // Rows not written yet: the warp makes them white first, each band on the thread that warps it,
    // so that fresh memory is touched once and while it is about to be written anyway.
    bool unfilled = false;
    uint32_t* row(int32_t y) const { return top + static_cast<ptrdiff_t>(y) * rowStep; }
    static WarpTarget of(WarpRaster& raster) {
        return {raster.pixels.data(), raster.width, raster.width, raster.height, false};
    }
};

// The samples the warp pushes, row by row: those of a source raster, or of a picture read where the
// source raster would have copied them from, so that the warp needs no copy of the picture.
class WarpSource {
  public:
    WarpSource(int32_t w, int32_t h) : width(w), height(h) {}
    virtual ~WarpSource() = default;
    const int32_t width, height;
    // Samples [first, end) of row j (0 <= j < height, 0 <= first <= end <= width): a pointer p with
    // p[i] sample i. `scratch` holds `width` samples that may be written.
    virtual const uint32_t* row(int32_t j, int32_t first, int32_t end, uint32_t* scratch) const = 0;
};

class RasterSource final : public WarpSource {
  public:
    explicit RasterSource(const WarpRaster& r) : WarpSource(r.width, r.height), raster_(r) {}
    const uint32_t* row(int32_t j, int32_t, int32_t, uint32_t*) const override {
        return raster_.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(width);
    }

  private:
    const WarpRaster& raster_;
};

// min x, min y, max x, max y.
struct warpBox {
    double minX = 1e99, minY = 1e99, maxX = -1e99, maxY = -1e99;
    void widen(double x, double y);
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

// The warp's working state, set by the bounds step and read by the mapping loop.
struct WarpState {
    warpBox warpImageBox;       // the picture element's box
    warpBox warpSourceBox;      // the sheet area the source raster covers; its min is source pixel (0, 0)
    warpBox warpDestinationBox; // the result's sheet area; its min is result pixel (0, 0)
    double warpImageOffsets[4] = {}; // picture corners relative to the source box min
    double outputPixelsPerPoint = 150.0 / 72;
    double warpSamplingFactor = 0;  // source samples per typographic point
    int32_t warpSourceSize[2] = {}; // samples; 32 bits, where 16 would wrap for large scans
    int32_t warpOutputSize[2] = {}; // pixels
    int16_t warpPartCount = 1;
    std::vector<point2> vertexBuffer; // the clip polygon: header point, then each vertex
};
WarpState& warpState();

// Largest raster the warp makes (pixels, 4 bytes each: 1 GiB); beyond it the warp reports
// "Insufficient Memory".
inline constexpr int64_t kMaxWarpPixels = int64_t(1) << 28;

// Bounds of a warp of `picture` (type 10 or 11), clipped by the polygon whose header is `clipHeader`
// (1-based element number, 0 for none). False when the boxes are empty or the rasters too large.
bool computeAttachWarpBounds(const elemento& picture, int32_t clipHeader);

// Sizes of the source raster and the rectangle the picture is drawn into (left, top, right, bottom),
// and the result's pixel size at 72 per inch, from the bounds.
void computeWarpRasterSizes(bool clipPolygon, int32_t drawRect[4], int32_t resultSize[2]);

// 1 when (x, y) lies inside the clip polygon of vertexBuffer (a point within 0.0001 of a vertex
// counts as inside), else 0.
uint32_t pointInClipPolygon(const double* x, const double* y);
uint32_t isOddCount(int16_t n);

// Pushes every sample of `source` into `work` (part index `part` of warpPartCount, for the
// percentage; the calling thread shows it). With `threads` > 1 and a projective map the threads
// take small bands of result rows, each visiting only the part of every source row that reaches it.
// Other maps share the source rows instead, each chunk of rows splatted into its own layer, and the
// layers are laid over the result in source order. Maps that fold the picture over make the layers
// outgrow warpWorkMemory().layers: then an order stamp per result pixel (8 bytes each) keeps the
// sample latest in row-major order; when that is beyond warpWorkMemory().stampBytes or cannot be
// allocated the threads split the result into bands of rows. Either way the result is the same
// pixel for pixel as one thread's.
struct WarpWorkMemory {
    double layers = 2;              // layers may take this many times the result's memory
    int64_t stampBytes = INT64_MAX; // largest stamp array
};
WarpWorkMemory& warpWorkMemory();
void warpImageForward(int16_t part, bool clipPolygon, const WarpSource& source, WarpRaster& work,
                      int threads = 1);
void warpImageForward(int16_t part, bool clipPolygon, const WarpSource& source, const WarpTarget& work,
                      int threads = 1);
void warpImageForward(int16_t part, bool clipPolygon, const WarpRaster& source, WarpRaster& work,
                      int threads = 1);

// Draws `picture` stretched into rect (left, top, right, bottom) of `target` (nearest sample).
void drawPictureInto(const WarpRaster& picture, WarpRaster& target, const int32_t rect[4]);

// The plan of a warp by attach points: the attach map recomputed from the points in force (the
// map in force may be older: placing points recomputes it only while the modified drawing is
// shown), then the bounds and the raster sizes. False when there is nothing to warp or the source
// raster would be empty or larger than kMaxWarpPixels.
struct WarpPlan {
    bool clip = false;          // a clip polygon was given
    int32_t drawRect[4] = {};   // where the picture goes in the source raster (left, top, right, bottom)
    int32_t resultSize[2] = {}; // the result's size at 72 per inch
};
bool planAttachWarp(const elemento& picture, int32_t clipHeader, WarpPlan& plan);

// The whole warp of a picture by attach points: plan, source raster, mapping. Transform Image runs
// it with a drawer that reads the picture store; `pictureRaster` stands for the picture in the
// second form. Returns false (nothing made) when the rasters cannot be made or the picture cannot
// be drawn; `result` then stays empty.
struct WarpOutcome {
    WarpRaster result;
    int32_t pixelWidth = 0, pixelHeight = 0; // the result's size at 72 per inch
    warpBox box;                             // where the new picture lies on the sheet
};
using WarpSourceDrawer = std::function<bool(WarpRaster& source, const int32_t rect[4])>;
bool warpPictureByAttachPoints(const elemento& picture, const WarpSourceDrawer& drawSource,
                               int32_t clipHeader, WarpOutcome& out, int threads = 1);
// The same with the source made by `makeSource` (width, height and the picture's rectangle in it,
// as for the drawer); null when it cannot be made.
using WarpSourceMaker =
    std::function<std::unique_ptr<WarpSource>(int32_t width, int32_t height, const int32_t rect[4])>;
bool warpPictureFromSource(const elemento& picture, const WarpSourceMaker& makeSource, int32_t clipHeader,
                           WarpOutcome& out, int threads = 1);
// The same into rows the caller makes once the size is known (after the source): `makeTarget(width,
// height)` gives them, unfilled or white, or a target without rows when they cannot be had (then
// false). out.result stays empty; the pixels are those warpPictureFromSource puts in out.result.
using WarpTargetMaker = std::function<WarpTarget(int32_t width, int32_t height)>;
bool warpPictureIntoTarget(const elemento& picture, const WarpSourceMaker& makeSource,
                           const WarpTargetMaker& makeTarget, int32_t clipHeader, WarpOutcome& out,
                           int threads = 1);
// A source drawn by `drawSource` into a raster of its own, white where the drawer leaves it (for
// pictures that cannot be read where they lie).
WarpSourceMaker drawnSourceMaker(const WarpSourceDrawer& drawSource, int threads = 1);
bool warpPictureByAttachPoints(const elemento& picture, const WarpRaster& pictureRaster, int32_t clipHeader,
                               WarpOutcome& out, int threads = 1);
