#include "ImageWarp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "DibSection.h"
#include "ElementBuilder.h"
#include "Frame.h"
#include "MeshWarp.h"
#include "Pictures.h"
#include "Processor.h"
#include "Services.h"
#include "SharedWork.h"
#include "State.h"
#include "Undo.h"
#include "WorkerPool.h"

platform::Seam<MetafileRasterizer>& metafileRasterizer() {
    static platform::Seam<MetafileRasterizer> seam;
    return seam;
}

namespace {

bool isPicture(int32_t type) {
    return type == typeMetafile || type == typeBitmap;
}

// Colours of the table entries of an indexed picture, 0 past the table (as DibView::pixel gives them).
std::array<uint32_t, 256> tableColours(const imaging::DibView& view) {
    std::array<uint32_t, 256> lut{};
    for (uint32_t i = 0; i < view.tableSize && i < 256; ++i) {
        const imaging::RgbQuad& q = view.table[i];
        lut[i] = (uint32_t{q.red} << 16) | (uint32_t{q.green} << 8) | q.blue;
    }
    return lut;
}

// The picture column under each raster column x in [xa, xb), for a picture `pictureWidth` wide
// stretched over `span` raster columns from `left` (xa >= left): (x - left) * pictureWidth / span,
// taken in steps rather than by a division each.
std::vector<int32_t> stretchedColumns(int32_t xa, int32_t xb, int32_t left, int64_t pictureWidth,
                                      int64_t span) {
    std::vector<int32_t> columns;
    if (xa >= xb) return columns;
    columns.resize(static_cast<size_t>(xb - xa));
    const int64_t start = (int64_t(xa) - left) * pictureWidth;
    const int64_t wholeStep = pictureWidth / span, restStep = pictureWidth % span;
    int64_t column = start / span, rest = start % span;
    for (int32_t& c : columns) {
        c = static_cast<int32_t>(column);
        column += wholeStep;
        rest += restStep;
        if (rest >= span) {
            rest -= span;
            ++column;
        }
    }
    return columns;
}

// A bitmap picture stretched into rect (left, top, right, bottom) of the source raster, nearest
// sample as SRCCOPY stretching: the same pixels as drawPictureInto of the picture's colours, read
// straight from the picture's rows without a copy of the whole picture.
void drawDibInto(const imaging::DibView& view, WarpRaster& target, const int32_t rect[4], int threads) {
    const int64_t rw = int64_t(rect[2]) - rect[0], rh = int64_t(rect[3]) - rect[1];
    if (rw <= 0 || rh <= 0 || view.width <= 0 || view.height <= 0) return;
    const int32_t xa = std::max<int32_t>(rect[0], 0),
                  xb = static_cast<int32_t>(std::min<int64_t>(rect[2], target.width));
    const int32_t ya = std::max<int32_t>(rect[1], 0),
                  yb = static_cast<int32_t>(std::min<int64_t>(rect[3], target.height));
    if (xa >= xb || ya >= yb) return;
    const std::vector<int32_t> columns = stretchedColumns(xa, xb, rect[0], view.width, rw);
    const std::array<uint32_t, 256> lut = tableColours(view);
    const int32_t* col = columns.data();
    const int32_t n = xb - xa;
    platform::onRowParts(yb - ya, threads, [&](int32_t low, int32_t high) {
        for (int32_t y = ya + low; y < ya + high; ++y) {
            const int32_t sy = static_cast<int32_t>((y - rect[1]) * int64_t(view.height) / rh);
            const uint8_t* r = view.row(sy);
            uint32_t* out =
                target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width) + xa;
            switch (view.bits) {
            case 32:
                for (int32_t k = 0; k < n; ++k) {
                    const uint8_t* q = r + 4 * size_t(col[k]);
                    out[k] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
                }
                break;
            case 24:
                for (int32_t k = 0; k < n; ++k) {
                    const uint8_t* q = r + 3 * size_t(col[k]);
                    out[k] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
                }
                break;
            case 8:
                for (int32_t k = 0; k < n; ++k)
                    out[k] = lut[r[col[k]]];
                break;
            default:
                for (int32_t k = 0; k < n; ++k)
                    out[k] = view.pixel(col[k], sy);
                break;
            }
        }
    });
}

// Colours 0x00RRGGBB of 24- or 32-bit pixels at byte offsets at[i] of row r, into out[i] for i in
// [lo, hi); from i = wordEnd on a pixel's four bytes would reach past the row, so it is read bytewise.
inline void gatherColoursBody(const uint8_t* r, const int32_t* at, int32_t lo, int32_t hi, int32_t wordEnd,
                              uint32_t* out) {
    const int32_t mid = std::clamp(wordEnd, lo, hi);
    if constexpr (std::endian::native == std::endian::little) {
        for (int32_t i = lo; i < mid; ++i) {
            uint32_t v;
            std::memcpy(&v, r + at[i], 4);
            out[i] = v & 0xFFFFFF;
        }
    } else {
        for (int32_t i = lo; i < mid; ++i) {
            const uint8_t* q = r + at[i];
            out[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
        }
    }
    for (int32_t i = mid; i < hi; ++i) {
        const uint8_t* q = r + at[i];
        out[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
    }
}

void gatherColoursPlain(const uint8_t* r, const int32_t* at, int32_t lo, int32_t hi, int32_t wordEnd,
                        uint32_t* out) {
    gatherColoursBody(r, at, lo, hi, wordEnd, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// With AVX2 the loads become gathers of eight pixels at a time.
[[gnu::target("avx2")]] void gatherColoursWide(const uint8_t* r, const int32_t* at, int32_t lo, int32_t hi,
                                               int32_t wordEnd, uint32_t* out) {
    gatherColoursBody(r, at, lo, hi, wordEnd, out);
}
#endif

void gatherColours(const uint8_t* r, const int32_t* at, int32_t lo, int32_t hi, int32_t wordEnd,
                   uint32_t* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (processorHasAvx2()) return gatherColoursWide(r, at, lo, hi, wordEnd, out);
#endif
    gatherColoursPlain(r, at, lo, hi, wordEnd, out);
}

// Sixteen 24- or 32-bit pixels whose bytes lie within 128 bytes of a row, picked by one byte
// permutation: a block of columns that the raster maps onto the picture with steps of a few pixels
// (any stretch up, or down by less than about 2.6 times) reads that way at a fraction of the cost of
// sixteen loads. `index` holds, for pixel k, the offsets of its blue, green and red bytes from the
// block's first byte at 4k, 4k + 1 and 4k + 2 (the fourth byte is cleared).
constexpr int32_t kBlockPixels = 16;
using BlockIndex = std::array<uint8_t, 4 * kBlockPixels>;
constexpr int32_t kBlockReach = 128;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool processorPermutesBytes() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return has;
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void
gatherBlocks(const uint8_t* r, const int32_t* base, const BlockIndex* index, int32_t blocks, uint32_t* out) {
    for (int32_t b = 0; b < blocks; ++b, out += kBlockPixels) {
        const uint8_t* p = r + base[b];
        const __m512i low = _mm512_loadu_si512(p), high = _mm512_loadu_si512(p + 64);
        const __m512i at = _mm512_loadu_si512(index[b].data());
        _mm512_storeu_si512(out, _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, low, at, high));
    }
}
#else
bool processorPermutesBytes() {
    return false;
}
void gatherBlocks(const uint8_t*, const int32_t*, const BlockIndex*, int32_t, uint32_t*) {}
#endif

// A bitmap picture as the source raster holds it after drawDibInto into its white raster, row by
// row straight from the picture's rows: the warp then needs no raster of the whole source.
class DibSource final : public WarpSource {
  public:
    DibSource(const imaging::DibView& view, int32_t width, int32_t height, const int32_t rect[4])
        : WarpSource(width, height), view_(view), lut_(tableColours(view)) {
        std::copy(rect, rect + 4, rect_);
        const int64_t rw = int64_t(rect[2]) - rect[0], rh = int64_t(rect[3]) - rect[1];
        if (rw <= 0 || rh <= 0 || view.width <= 0 || view.height <= 0) return;
        xa_ = std::max<int32_t>(rect[0], 0);
        xb_ = static_cast<int32_t>(std::min<int64_t>(rect[2], width));
        ya_ = std::max<int32_t>(rect[1], 0);
        yb_ = static_cast<int32_t>(std::min<int64_t>(rect[3], height));
        if (xa_ >= xb_ || ya_ >= yb_) {
            xa_ = xb_ = ya_ = yb_ = 0;
            return;
        }
        rh_ = rh;
        columns_ = stretchedColumns(xa_, xb_, rect[0], view.width, rw);
        if (view.bits == 24 || view.bits == 32) {
            // Byte offsets in the row; columns only grow, so those whose pixel ends within four
            // bytes of the row's end are the last ones.
            // The columns become the offsets (fresh memory is dear: one list, not two).
            const int32_t bytes = view.bits / 8;
            for (int32_t& c : columns_)
                c *= bytes;
            offsets_.swap(columns_);
            wordEnd_ = xa_;
            while (wordEnd_ < xb_ && uint64_t(offsets_[size_t(wordEnd_ - xa_)]) + 4 <= view.stride)
                ++wordEnd_;
            if (processorPermutesBytes()) planBlocks(view.stride);
        }
    }
    const uint32_t* row(int32_t j, int32_t first, int32_t end, uint32_t* scratch) const override {
        if (j < ya_ || j >= yb_) {
            std::fill(scratch + first, scratch + end, 0xFFFFFFu);
            return scratch;
        }
        const int32_t sy = static_cast<int32_t>((j - rect_[1]) * int64_t(view_.height) / rh_);
        const uint8_t* r = view_.row(sy);
        for (int32_t i = first; i < std::min(end, xa_); ++i)
            scratch[i] = 0xFFFFFF;
        for (int32_t i = std::max(first, xb_); i < end; ++i)
            scratch[i] = 0xFFFFFF;
        const int32_t lo = std::max(first, xa_), hi = std::min(end, xb_);
        switch (view_.bits) {
        case 32:
        case 24:
            gatherRow(r, lo, hi, scratch);
            break;
        case 8:
            for (int32_t i = lo; i < hi; ++i)
                scratch[i] = lut_[r[columns_[size_t(i - xa_)]]];
            break;
        default:
            for (int32_t i = lo; i < hi; ++i)
                scratch[i] = view_.pixel(columns_[size_t(i - xa_)], sy);
            break;
        }
        return scratch;
    }

  private:
    // The blocks of kBlockPixels columns from xa_ on whose bytes lie within kBlockReach bytes of
    // their first one, inside the row: their first byte's offset and their permutation. Other
    // blocks (a strong reduction, the row's last bytes) are read pixel by pixel.
    void planBlocks(uint64_t stride) {
        const int32_t blocks = (xb_ - xa_) / kBlockPixels;
        blockBase_.assign(static_cast<size_t>(blocks), -1);
        blockIndex_.assign(static_cast<size_t>(blocks), BlockIndex{});
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t* at = offsets_.data() + static_cast<size_t>(b) * kBlockPixels;
            const int32_t base = at[0];
            if (at[kBlockPixels - 1] - base + 3 > kBlockReach || uint64_t(base) + kBlockReach > stride)
                continue;
            blockBase_[size_t(b)] = base;
            for (int32_t k = 0; k < kBlockPixels; ++k)
                for (int32_t c = 0; c < 3; ++c)
                    blockIndex_[size_t(b)][size_t(4 * k + c)] = static_cast<uint8_t>(at[k] - base + c);
        }
    }
    // Raster columns [lo, hi) of a 24- or 32-bit row: whole planned blocks by permutation, the rest
    // pixel by pixel.
    void gatherRow(const uint8_t* r, int32_t lo, int32_t hi, uint32_t* out) const {
        if (lo >= hi) return;
        const int32_t* at = offsets_.data() - xa_;
        const int32_t blocks = static_cast<int32_t>(blockBase_.size());
        int32_t b = (lo - xa_ + kBlockPixels - 1) / kBlockPixels;
        int32_t i = std::min(hi, xa_ + b * kBlockPixels);
        gatherColours(r, at, lo, i, wordEnd_, out);
        while (b < blocks && xa_ + (b + 1) * kBlockPixels <= hi) {
            // A run of planned blocks, then one read pixel by pixel.
            int32_t e = b;
            while (e < blocks && xa_ + (e + 1) * kBlockPixels <= hi && blockBase_[size_t(e)] >= 0)
                ++e;
            gatherBlocks(r, blockBase_.data() + b, blockIndex_.data() + b, e - b,
                         out + xa_ + b * kBlockPixels);
            i = xa_ + e * kBlockPixels;
            if (e < blocks && xa_ + (e + 1) * kBlockPixels <= hi) {
                gatherColours(r, at, i, i + kBlockPixels, wordEnd_, out);
                i += kBlockPixels;
                ++e;
            }
            b = e;
        }
        gatherColours(r, at, i, hi, wordEnd_, out);
    }

    imaging::DibView view_;
    std::array<uint32_t, 256> lut_;
    std::vector<int32_t> columns_;   // below 24 bits: picture column of each raster column in [xa_, xb_)
    std::vector<int32_t> offsets_;   // at 24 and 32 bits: the byte offset of that column in its row
    int32_t wordEnd_ = 0;            // raster columns from here on are read bytewise
    std::vector<int32_t> blockBase_; // per block of columns: its first byte in the row, -1: not planned
    std::vector<BlockIndex> blockIndex_;
    int32_t rect_[4] = {};
    int32_t xa_ = 0, xb_ = 0, ya_ = 0, yb_ = 0;
    int64_t rh_ = 1;
};

// The warp's result into the new picture's rows at its depth: what setPixel gives pixel by pixel,
// row by row (indexed depths look each distinct colour up in the table once).
void copyIntoDib(const WarpRaster& work, imaging::CDIBSectionLite& dib, int threads) {
    const int bits = dib.GetBitCount();
    const int32_t width = std::min(work.width, dib.GetWidth()),
                  height = std::min(work.height, dib.GetHeight());
    if (width <= 0 || height <= 0) return;
    if (bits != 32 && bits != 24 && bits != 16) {
        // Few colours in a big picture: the nearest table entry of each is found once.
        std::unordered_map<uint32_t, uint8_t> nearest;
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* in =
                work.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(work.width);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t rgb = in[x];
                auto it = nearest.find(rgb);
                if (it == nearest.end()) it = nearest.emplace(rgb, dib.nearestIndex(rgb)).first;
                uint8_t* r = dib.row(y);
                const uint8_t i = it->second;
                if (bits == 8)
                    r[x] = i;
                else if (bits == 4)
                    r[x >> 1] =
                        (x & 1) ? uint8_t((r[x >> 1] & 0xF0) | i) : uint8_t((r[x >> 1] & 0x0F) | (i << 4));
                else if (bits == 1) {
                    const uint8_t bit = uint8_t(0x80 >> (x & 7));
                    r[x >> 3] = i ? uint8_t(r[x >> 3] | bit) : uint8_t(r[x >> 3] & ~bit);
                }
            }
        }
        return;
    }
    platform::onRowParts(height, threads, [&](int32_t low, int32_t high) {
        for (int32_t y = low; y < high; ++y) {
            const uint32_t* in =
                work.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(work.width);
            uint8_t* out = dib.row(y);
            switch (bits) {
            case 32:
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t v = in[x] & 0xFFFFFF; // blue, green, red, 0 in memory order
                    std::memcpy(out + 4 * size_t(x), &v, 4);
                }
                break;
            case 24:
                for (int32_t x = 0; x < width; ++x) {
                    out[3 * size_t(x)] = static_cast<uint8_t>(in[x]);
                    out[3 * size_t(x) + 1] = static_cast<uint8_t>(in[x] >> 8);
                    out[3 * size_t(x) + 2] = static_cast<uint8_t>(in[x] >> 16);
                }
                break;
            default: // 16: 5-5-5
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t v = in[x];
                    const uint16_t w = static_cast<uint16_t>((((v >> 16) & 255) >> 3) << 10 |
                                                             (((v >> 8) & 255) >> 3) << 5 | ((v & 255) >> 3));
                    std::memcpy(out + 2 * size_t(x), &w, 2);
                }
                break;
            }
        }
    });
}

// A bitmap picture stretched into rect of the source raster (nearest sample, as SRCCOPY stretching).
bool drawBitmapInto(uint32_t handle, WarpRaster& target, const int32_t rect[4], int threads) {
    const Picture* p = pictureStore().find(handle);
    if (!p || p->kind != PictureKind::packedDib) return false;
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    if (!view.valid()) return false;
    drawDibInto(view, target, rect, threads);
    return true;
}

} // namespace

std::unique_ptr<imaging::CDIBSectionLite> rasterToDib(const WarpRaster& raster, int bits, double dpi,
                                                      int threads) {
    std::unique_ptr<imaging::CDIBSectionLite> dib =
        imaging::createDibForImage(nullptr, nullptr, imaging::PixelBox{0, 0, raster.width, raster.height},
                                   bits, imaging::pixelsPerMeterFromDpi(dpi), bits, threads);
    if (!dib || dib->isEmpty()) return nullptr;
    copyIntoDib(raster, *dib, threads);
    return dib;
}

WarpSourceDrawer pictureSourceDrawer(const elemento& picture, int threads) {
    return [picture, threads](WarpRaster& source, const int32_t rect[4]) {
        return picture.type() == typeBitmap
                   ? drawBitmapInto(picture.u32(off::bitmapHandle), source, rect, threads)
                   : metafileRasterizer()->rasterize(picture.u32(off::metafileHandle), source, rect);
    };
}

bool findWarpSelection(int32_t& picture, int32_t& clipHeader) {
    const InteractionState& in = interaction;
    picture = clipHeader = 0;
    if (in.selectionActive) {
        if (in.multipleSelection) {
            for (int32_t k = 3;
                 k <= drawing.elementCount && static_cast<size_t>(k) <= drawing.elementList.size(); ++k) {
                const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
                if (!e.selected()) continue;
                if (isPicture(e.type())) picture = k;
                if (e.type() == typePolygonHeader) clipHeader = k;
            }
        } else {
            const int32_t k = in.selectedIndex;
            if (k >= 3 && k <= drawing.elementCount &&
                isPicture(drawing.elementList.element(static_cast<size_t>(k)).type()))
                picture = k;
        }
    }
    if (!picture) {
        clipHeader = 0;
        platform::beep(400, 200);
        return false;
    }
    return true;
}

namespace {
bool runAttachWarpUnguarded(int32_t pictureNumber, int32_t clipHeader, int threads);
bool runMeshWarpUnguarded(int32_t pictureNumber, int threads);
} // namespace

bool runMeshWarp(int32_t pictureNumber, int threads) {
    try {
        return runMeshWarpUnguarded(pictureNumber, threads);
    } catch (const std::bad_alloc&) {
        platform::messageBox(180);
        return false;
    }
}

bool runAttachWarp(int32_t pictureNumber, int32_t clipHeader, int threads) {
    try {
        return runAttachWarpUnguarded(pictureNumber, clipHeader, threads);
    } catch (const std::bad_alloc&) {
        // The rasters are allocated whole; a machine short of memory refuses them here.
        platform::messageBox(180);
        return false;
    }
}

namespace {

// A new 32-bit picture that the warp writes straight into. Its bytes are sized once and left
// unwritten; each band of the warp makes its own rows white just before it writes them, on its own
// thread, so no thread waits for another to make rows: on fresh memory the warp's threads share the
// page faults, and on pages an earlier picture freed (the page pool's, used where they lie) every
// row is written once white and once by the warp, while it is in the cache.
class NewPictureRows {
  public:
    // The picture's rows as the warp's target, at `dpi`; a target without rows when the picture
    // cannot be made.
    WarpTarget open(int32_t width, int32_t height, double dpi) {
        const int32_t ppm = imaging::pixelsPerMeterFromDpi(dpi);
        if (!dib_->createUnfilled(width, height, 32, {}, ppm, ppm)) return {};
        WarpTarget target;
        target.top = reinterpret_cast<uint32_t*>(dib_->row(0));
        target.rowStep = -static_cast<ptrdiff_t>(dib_->stride() / 4);
        target.width = width;
        target.height = height;
        target.unfilled = true; // 32-bit rows have no padding: the white rows are whole
        return target;
    }
    // The picture once the warp has written it; null when open() failed.
    std::unique_ptr<imaging::CDIBSectionLite> finish() {
        if (!dib_ || dib_->isEmpty()) return nullptr;
        return std::move(dib_);
    }

  private:
    std::unique_ptr<imaging::CDIBSectionLite> dib_ = std::make_unique<imaging::CDIBSectionLite>();
};

// The depth of the new picture: 8, 16 or 32 bits.
int outputBits() {
    const AttachState& at = attachState;
    return at.outputBitCount == 8 || at.outputBitCount == 16 ? at.outputBitCount : 32;
}

// `dib`, the result of a warp, as a new bitmap element; records undo kind 0. String 180 when there
// is no bitmap.
bool addWarpedDib(const WarpOutcome& outcome, std::unique_ptr<imaging::CDIBSectionLite> dib) {
    AttachState& at = attachState;
    setUndoKind(UndoKind::none);
    if (!dib) {
        platform::messageBox(180);
        return false;
    }
    if (drawing.elementCount >= drawing.elementCapacity) return false;

    const int32_t drawMode = at.transparencyChoice == 2 ? 1 : at.transparencyChoice == 1 ? 0 : 2;
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib->releasePacked()}));
    slot.setU32(off::metafileHandle, 0);
    slot.setU32(off::drawMode, static_cast<uint32_t>(drawMode));
    slot.setI16(off::pixelWidth, static_cast<int16_t>(std::clamp(outcome.pixelWidth, 0, 32767)));
    slot.setI16(off::pixelHeight, static_cast<int16_t>(std::clamp(outcome.pixelHeight, 0, 32767)));
    const warpBox box = outcome.box;
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, drawMode, box.minX, box.minY, interaction.currentPoint.z, box.width(),
               box.height(), 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    documentWindow()->invalidateView();
    return true;
}

// The result of a warp as a new bitmap element at the chosen depth and resolution.
bool addWarpedPicture(const WarpOutcome& outcome, int threads) {
    return addWarpedDib(outcome,
                        rasterToDib(outcome.result, outputBits(), attachState.outputResolution, threads));
}

bool runAttachWarpUnguarded(int32_t pictureNumber, int32_t clipHeader, int threads) {
    if (pictureNumber < 3 || pictureNumber > drawing.elementCount) return false;
    const elemento picture = drawing.elementList.element(static_cast<size_t>(pictureNumber));
    WarpSourceMaker makeSource;
    if (picture.type() == typeBitmap) {
        // A bitmap is read where it lies, without a source raster.
        makeSource = [&picture](int32_t width, int32_t height,
                                const int32_t rect[4]) -> std::unique_ptr<WarpSource> {
            const Picture* p = pictureStore().find(picture.u32(off::bitmapHandle));
            if (!p || p->kind != PictureKind::packedDib) return nullptr;
            const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
            if (!view.valid()) return nullptr;
            return std::make_unique<DibSource>(view, width, height, rect);
        };
    } else {
        makeSource = drawnSourceMaker(pictureSourceDrawer(picture, threads), threads);
    }
    WarpOutcome outcome;
    if (outputBits() == 32 && std::endian::native == std::endian::little) {
        // A 32-bit pixel is blue, green, red, 0 in memory: the 0x00RRGGBB samples as they are. The
        // warp writes straight into the new picture's rows.
        NewPictureRows rows;
        bool noBitmap = false;
        const auto makeTarget = [&](int32_t width, int32_t height) {
            const WarpTarget target = rows.open(width, height, attachState.outputResolution);
            noBitmap = !target.top;
            return target;
        };
        const bool made =
            warpPictureIntoTarget(picture, makeSource, makeTarget, clipHeader, outcome, threads);
        std::unique_ptr<imaging::CDIBSectionLite> dib = rows.finish();
        if (!made) {
            if (noBitmap) setUndoKind(UndoKind::none);
            platform::messageBox(180);
            return false;
        }
        return addWarpedDib(outcome, std::move(dib));
    }
    if (!warpPictureFromSource(picture, makeSource, clipHeader, outcome, threads)) {
        platform::messageBox(180);
        return false;
    }
    return addWarpedPicture(outcome, threads);
}

bool runMeshWarpUnguarded(int32_t pictureNumber, int threads) {
    if (pictureNumber < 3 || pictureNumber > drawing.elementCount) return false;
    const elemento picture = drawing.elementList.element(static_cast<size_t>(pictureNumber));
    WarpOutcome outcome;
    if (!warpPictureByMesh(picture, pictureSourceDrawer(picture, threads), outcome, threads)) {
        platform::messageBox(180);
        return false;
    }
    return addWarpedPicture(outcome, threads);
}
} // namespace
