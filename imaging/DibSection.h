// Device-independent bitmaps on our own pixel memory: the picture of a bitmap element.
//
// A CDIBSectionLite keeps its picture as one packed DIB: the 40-byte BITMAPINFOHEADER, the colour
// table and the pixel rows, bottom-up, each row padded to 32 bits, exactly as the drawing file stores
// it. Keeping that form in memory lets the drawing file read and write a picture with one copy of its
// rows, and lets the renderer sample it directly.
//
// Pixel depths: 1, 4 and 8 bits (colour table of 2^bits entries), 16 bits (5-5-5), 24 bits (B, G, R)
// and 32 bits (B, G, R, unused).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Pictures.h"

namespace imaging {

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_RLE8 = 1;
inline constexpr uint32_t BI_RLE4 = 2;
inline constexpr uint32_t BI_BITFIELDS = 3;

inline constexpr size_t kInfoHeaderSize = 40;
inline constexpr size_t kFileHeaderSize = 14;

// Largest side and pixel memory a picture may have; anything larger read from a file is damage, and
// anything larger asked for by a picture operation is refused as an allocation failure.
inline constexpr int32_t kMaxDibSide = kMaxPictureSide;
inline constexpr uint64_t kMaxDibBytes = kMaxPictureBytes;

struct RgbQuad {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    bool operator==(const RgbQuad&) const = default;
};

// BITMAPINFOHEADER, field by field.
struct BitmapInfoHeader {
    uint32_t biSize = kInfoHeaderSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // Little-endian, 40 bytes.
    void write(uint8_t* out) const;
    static BitmapInfoHeader read(const uint8_t* in);
    bool operator==(const BitmapInfoHeader&) const = default;
};

// A read-only look at the pixels of a packed DIB, wherever its bytes live (a picture of the store, a
// CDIBSectionLite). Rows may be bottom-up or top-down; `row(y)` counts from the top either way.
struct DibView {
    const uint8_t* rows = nullptr;
    uint64_t stride = 0;
    int32_t width = 0, height = 0; // height is positive
    int bits = 0;
    bool topDown = false;
    const RgbQuad* table = nullptr;
    uint32_t tableSize = 0;

    bool valid() const { return rows != nullptr; }
    const uint8_t* row(int32_t y) const {
        return rows + static_cast<size_t>(topDown ? y : height - 1 - y) * static_cast<size_t>(stride);
    }
    // Colour of pixel (x, y), y from the top, as 0x00RRGGBB; 0 outside.
    uint32_t pixel(int32_t x, int32_t y) const;
};

// A view of the n bytes of a packed DIB when its pixels can be read in place: header, table and rows
// checked against n, BI_RGB, a depth of the set. Otherwise an invalid view.
DibView viewPackedDib(const uint8_t* data, size_t n);

class CDIBSectionLite {
  public:
    CDIBSectionLite() = default;

    // Number of colour-table entries a header implies: 2, 16 or 256 for 1, 4 and 8 bits, 3 masks for
    // 16 and 32 bits with BI_BITFIELDS, else 0; a non-zero colours-used count not larger is taken instead.
    static uint32_t ColorTableSize(int bitsPerPixel, uint32_t compression, uint32_t colorsUsed);
    // Bytes of one pixel row padded to 32 bits. 64-bit: a wide picture must not wrap.
    static uint64_t ScanLineBytes(int64_t width, int bitsPerPixel);
    static bool isSupportedBitCount(int bits);

    // Makes a blank picture (all pixel bytes 0) of the given size and depth with the given colour
    // table (taken up to 2^bits entries, the rest black). False, leaving the object empty, for a
    // depth not in the set, a size outside the limits or memory that cannot be had. A big picture's
    // fresh memory is first made present on `threads` threads.
    bool create(int32_t width, int32_t height, int bitsPerPixel, const std::vector<RgbQuad>& colorTable = {},
                int32_t pixelsPerMeterX = 0, int32_t pixelsPerMeterY = 0, int threads = 1);

    // create() for a maker that writes every byte of every row itself (padding included), on as many
    // threads as it likes, before anything reads them: the rows are left as the memory holds them,
    // which on pages of an earlier picture is that picture's bytes. Header and colour table as create().
    bool createUnfilled(int32_t width, int32_t height, int bitsPerPixel,
                        const std::vector<RgbQuad>& colorTable = {}, int32_t pixelsPerMeterX = 0,
                        int32_t pixelsPerMeterY = 0);

    // Rebuilds the object from a header, its colour table and bottom-up rows in the same padded
    // layout (null bits: blank). A top-down header (negative height) is turned bottom-up.
    bool SetFromBitmapInfo(const BitmapInfoHeader& header, const RgbQuad* colorTable, size_t colorCount,
                           const uint8_t* bits);
    // A copy of another picture.
    bool SetFromBitmap(const CDIBSectionLite& source);
    // Takes over a packed DIB that is already in this object's exact form (checked by the caller).
    void adoptPacked(PictureBytes&& packed);

    void Empty();
    bool isEmpty() const { return packed_.empty(); }

    int32_t GetWidth() const { return header_.biWidth; }
    int32_t GetHeight() const { return header_.biHeight; }
    int GetBitCount() const { return header_.biBitCount; }
    const BitmapInfoHeader& header() const { return header_; }
    uint32_t GetColorTableSize() const { return colorTableSize_; }
    const RgbQuad* GetColorTable() const;
    void setColorTableEntry(size_t index, RgbQuad colour);
    uint64_t stride() const { return ScanLineBytes(header_.biWidth, header_.biBitCount); }
    // Pixel rows, bottom row first.
    uint8_t* GetDIBits() { return packed_.empty() ? nullptr : packed_.data() + rowsOffset_; }
    const uint8_t* GetDIBits() const { return packed_.empty() ? nullptr : packed_.data() + rowsOffset_; }
    // The picture row y counted from the top.
    uint8_t* row(int32_t y) { return GetDIBits() + static_cast<size_t>(header_.biHeight - 1 - y) * stride(); }
    const uint8_t* row(int32_t y) const {
        return GetDIBits() + static_cast<size_t>(header_.biHeight - 1 - y) * stride();
    }
    uint64_t imageBytes() const { return stride() * static_cast<uint64_t>(header_.biHeight); }

    // The whole packed DIB: header, colour table, rows.
    const PictureBytes& packed() const { return packed_; }

    // Colour of pixel (x, y), y from the top, as 0x00RRGGBB.
    uint32_t pixel(int32_t x, int32_t y) const { return view().pixel(x, y); }
    DibView view() const;
    // Hands the packed DIB over in the writer's form (header of 40 bytes without resolution or colour
    // counts) and leaves the object empty: how a new picture goes into the picture store.
    PictureBytes releasePacked();
    // Sets pixel (x, y) to the nearest colour the depth can hold (nearest table entry at 8 bits or fewer).
    void setPixel(int32_t x, int32_t y, uint32_t rgb);
    // Index of the table entry nearest to a colour.
    uint8_t nearestIndex(uint32_t rgb) const;

    // Bumped whenever the pixels change through this object, so that display copies know when to rebuild.
    uint64_t generation() const { return generation_; }
    void touch() { ++generation_; }

  private:
    // The header, the colour table and room for every row (none made yet): the start of create()
    // and createUnfilled().
    bool createOpen(int32_t width, int32_t height, int bitsPerPixel, const std::vector<RgbQuad>& colorTable,
                    int32_t pixelsPerMeterX, int32_t pixelsPerMeterY);
    PictureBytes packed_;
    BitmapInfoHeader header_;
    uint32_t colorTableSize_ = 0;
    size_t rowsOffset_ = 0;
    uint64_t generation_ = 0;
};

// The 256 colours of the fixed halftone palette that 8-bit pictures made by the picture operations take:
// the sixteen standard colours, a 6 x 6 x 6 colour cube and a grey ramp.
const std::vector<RgbQuad>& halftonePalette();

// A blank picture for a picture operation to draw or resample into. Size and depth come from the
// given picture, else from the given metafile box, else from `box` and `bitsPerPixel`; the resolution
// fields take `pixelsPerMeter`. The colour table follows `outputBitCount`: 1 gives black and white,
// 8 the halftone palette. Null when the size is out of bounds or the memory cannot be had.
struct PixelBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t width() const { return int64_t{right} - left; }
    int64_t height() const { return int64_t{bottom} - top; }
};
std::unique_ptr<CDIBSectionLite> createDibForImage(const CDIBSectionLite* bitmap,
                                                   const PixelBox* metafileBounds, PixelBox box,
                                                   int bitsPerPixel, double pixelsPerMeter,
                                                   int outputBitCount, int threads = 1);

// Pixels per metre of a resolution in dots per inch.
int32_t pixelsPerMeterFromDpi(double dpi);

} // namespace imaging
