/*
 * Holds a picture as one packed block, with header, colour table and rows in a single buffer, and
 * reads and writes its pixels with bounds checks. createOpen is the common root: it empties the
 * object, checks the size, reserves the whole block and writes header and table; create and
 * createUnfilled then extend the buffer over the rows. header_, colorTableSize_ and rowsOffset_
 * describe packed_ and must change together with it, which is why replacing the picture starts
 * from Empty. A DibView reads pixels without copying, either from a section or from outside bytes
 * that viewPackedDib has checked.
 */
#include "DibSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "FreshMemory.h"
#include "LargeMemory.h"
#include "LittleEndian.h"

namespace imaging {

namespace {

// Packs the colour as 0x00RRGGBB with blue in the low byte, the form that pixel returns and
// setPixel takes; the reserved byte is dropped.
uint32_t quadToRgb(const RgbQuad& q) {
    return (uint32_t{q.red} << 16) | (uint32_t{q.green} << 8) | q.blue;
}

} // namespace

// The fields go out one by one at fixed offsets in little-endian order, so the result depends
// neither on struct padding nor on the machine. out needs room for 40 bytes.
void BitmapInfoHeader::write(uint8_t* out) const {
    le::put32(out + 0, biSize);
    le::put32(out + 4, static_cast<uint32_t>(biWidth));
    le::put32(out + 8, static_cast<uint32_t>(biHeight));
    le::put16(out + 12, biPlanes);
    le::put16(out + 14, biBitCount);
    le::put32(out + 16, biCompression);
    le::put32(out + 20, biSizeImage);
    le::put32(out + 24, static_cast<uint32_t>(biXPelsPerMeter));
    le::put32(out + 28, static_cast<uint32_t>(biYPelsPerMeter));
    le::put32(out + 32, biClrUsed);
    le::put32(out + 36, biClrImportant);
}

BitmapInfoHeader BitmapInfoHeader::read(const uint8_t* in) {
    BitmapInfoHeader h;
    h.biSize = le::u32(in + 0);
    // Width and height are signed in the file: a negative height marks rows stored from the top
    // down and has to survive the reading.
    h.biWidth = static_cast<int32_t>(le::u32(in + 4));
    h.biHeight = static_cast<int32_t>(le::u32(in + 8));
    h.biPlanes = le::u16(in + 12);
    h.biBitCount = le::u16(in + 14);
    h.biCompression = le::u32(in + 16);
    h.biSizeImage = le::u32(in + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(le::u32(in + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(le::u32(in + 28));
    h.biClrUsed = le::u32(in + 32);
    h.biClrImportant = le::u32(in + 36);
    return h;
}

uint32_t CDIBSectionLite::ColorTableSize(int bitsPerPixel, uint32_t compression, uint32_t colorsUsed) {
    uint32_t size = 0;
    switch (bitsPerPixel) {
    case 1:
        size = 2;
        break;
    case 4:
        size = 16;
        break;
    case 8:
        size = 256;
        break;
    case 16:
    case 32:
        // With BI_BITFIELDS three 4-byte colour masks stand where the table would be, so they are
        // counted as entries to put the rows at the right offset.
        size = compression == BI_BITFIELDS ? 3 : 0;
        break;
    default:
        size = 0;
        break;
    }
    // colorsUsed can only shorten the table: at 8 bits, 16 gives 16 entries, while 0 or 300 leaves
    // 256.
    if (colorsUsed != 0 && colorsUsed <= size) size = colorsUsed;
    return size;
}

uint64_t CDIBSectionLite::ScanLineBytes(int64_t width, int bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    // Rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits, rounded up to
    // 128, so a row takes 16 bytes with one of padding. The product is formed in 64 bits so that
    // wide rows do not overflow.
    return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) & ~uint64_t{31}) / 8;
}

bool CDIBSectionLite::isSupportedBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void CDIBSectionLite::Empty() {
    // Swapping with a temporary gives the memory back at once, where clearing a vector would keep
    // its capacity. generation_ moves on instead of restarting, so an emptied picture does not
    // fall back to an earlier number.
    PictureBytes().swap(packed_);
    header_ = BitmapInfoHeader{};
    colorTableSize_ = 0;
    rowsOffset_ = 0;
    ++generation_;
}

bool CDIBSectionLite::create(int32_t width, int32_t height, int bitsPerPixel,
                             const std::vector<RgbQuad>& colorTable, int32_t pixelsPerMeterX,
                             int32_t pixelsPerMeterY, int threads) {
    if (!createOpen(width, height, bitsPerPixel, colorTable, pixelsPerMeterX, pixelsPerMeterY)) return false;
    const size_t total = rowsOffset_ + imageBytes();
    // The row pointer is taken before the buffer is extended over the rows. It stays valid only
    // because createOpen reserved the full size, so that the resize does not move the block.
    writeWithPagesAhead(GetDIBits(), imageBytes(), threads, [&] { packed_.resize(total); });
    return true;
}

bool CDIBSectionLite::createOpen(int32_t width, int32_t height, int bitsPerPixel,
                                 const std::vector<RgbQuad>& colorTable, int32_t pixelsPerMeterX,
                                 int32_t pixelsPerMeterY) {
    // The old picture is given up before the new size is checked, so a refused size leaves the
    // object empty. On success packed_ ends at rowsOffset_, and the caller still has to extend it
    // over the rows.
    Empty();
    if (!isSupportedBitCount(bitsPerPixel) || width <= 0 || height <= 0 || width > kMaxDibSide ||
        height > kMaxDibSide)
        return false;
    const uint64_t image = ScanLineBytes(width, bitsPerPixel) * static_cast<uint64_t>(height);
    if (image > kMaxDibBytes) return false;
    const uint32_t entries = ColorTableSize(bitsPerPixel, BI_RGB, 0);
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<uint16_t>(bitsPerPixel);
    // Kept in 32 bits as the file layout has it; pictures above 4 GiB are refused above.
    h.biSizeImage = static_cast<uint32_t>(image);
    h.biXPelsPerMeter = pixelsPerMeterX;
    h.biYPelsPerMeter = pixelsPerMeterY;
    const size_t offset = kInfoHeaderSize + 4 * size_t{entries};
    try {
        // All the room at once: making the rows moves nothing.
        packed_.reserve(offset + image);
        packed_.resize(offset);
    } catch (const std::bad_alloc&) {
        Empty();
        return false;
    }
    // These fields must be set before the colours are written: setColorTableEntry ignores indexes
    // at or above colorTableSize_, which is still 0 after Empty. Colours beyond the table's size
    // are dropped.
    header_ = h;
    colorTableSize_ = entries;
    rowsOffset_ = offset;
    h.write(packed_.data());
    for (size_t i = 0; i < entries && i < colorTable.size(); ++i)
        setColorTableEntry(i, colorTable[i]);
    return true;
}

bool CDIBSectionLite::createUnfilled(int32_t width, int32_t height, int bitsPerPixel,
                                     const std::vector<RgbQuad>& colorTable, int32_t pixelsPerMeterX,
                                     int32_t pixelsPerMeterY) {
    if (!createOpen(width, height, bitsPerPixel, colorTable, pixelsPerMeterX, pixelsPerMeterY)) return false;
    packed_.resizeUnfilled(rowsOffset_ + imageBytes()); // within the room createOpen reserved
    return true;
}

bool CDIBSectionLite::SetFromBitmapInfo(const BitmapInfoHeader& header, const RgbQuad* colorTable,
                                        size_t colorCount, const uint8_t* bits) {
    const bool topDown = header.biHeight < 0;
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t height = topDown ? -int64_t{header.biHeight} : header.biHeight;
    if (header.biCompression != BI_RGB || height > kMaxDibSide) {
        Empty();
        return false;
    }
    // The colours are copied out before create empties this object.
    std::vector<RgbQuad> table(colorTable, colorTable + colorCount);
    if (!create(header.biWidth, static_cast<int32_t>(height), header.biBitCount, table,
                header.biXPelsPerMeter, header.biYPelsPerMeter))
        return false;
    if (bits) {
        const uint64_t s = stride();
        if (!topDown) {
            // Both sides are bottom-up with the same row padding, so the rows can be copied as one
            // block. bits must hold imageBytes() bytes.
            std::memcpy(GetDIBits(), bits, imageBytes());
        } else {
            // A top-down source begins with the picture's top row, so each row is placed by its
            // own number instead of copying the block. The source rows must be padded to the same
            // stride.
            for (int64_t y = 0; y < height; ++y)
                std::memcpy(row(static_cast<int32_t>(y)), bits + static_cast<size_t>(y) * s, s);
        }
    }
    return true;
}

bool CDIBSectionLite::SetFromBitmap(const CDIBSectionLite& source) {
    // Copying from itself has to be caught before Empty, which would destroy the source.
    if (&source == this) return !isEmpty();
    Empty();
    if (source.isEmpty()) return false;
    try {
        // The describing fields are copied only after the bytes are in place, so a failed
        // allocation leaves a consistent empty object.
        packed_.reserve(source.packed_.size());
        packed_.assign(source.packed_.begin(), source.packed_.end());
    } catch (const std::bad_alloc&) {
        Empty();
        return false;
    }
    header_ = source.header_;
    colorTableSize_ = source.colorTableSize_;
    rowsOffset_ = source.rowsOffset_;
    return true;
}

// Takes over a finished block without copying. The caller must supply at least a whole header, as
// it is read at once, with the colour table directly behind its kInfoHeaderSize bytes and the rows
// directly behind the table.
void CDIBSectionLite::adoptPacked(PictureBytes&& packed) {
    Empty();
    packed_ = std::move(packed);
    header_ = BitmapInfoHeader::read(packed_.data());
    colorTableSize_ = ColorTableSize(header_.biBitCount, header_.biCompression, header_.biClrUsed);
    rowsOffset_ = kInfoHeaderSize + 4 * size_t{colorTableSize_};
}

const RgbQuad* CDIBSectionLite::GetColorTable() const {
    if (packed_.empty() || colorTableSize_ == 0) return nullptr;
    // The table is read in place, which works only while RgbQuad is exactly the four stored bytes.
    // The pointer leads into packed_ and ends with that buffer.
    static_assert(sizeof(RgbQuad) == 4);
    return reinterpret_cast<const RgbQuad*>(packed_.data() + kInfoHeaderSize);
}

void CDIBSectionLite::setColorTableEntry(size_t index, RgbQuad colour) {
    if (index >= colorTableSize_) return;
    uint8_t* p = packed_.data() + kInfoHeaderSize + 4 * index;
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
    p[3] = colour.reserved;
    ++generation_;
}

uint32_t DibView::pixel(int32_t x, int32_t y) const {
    if (!valid() || x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* r = row(y);
    // An index beyond the table gives black, since a table may be shorter than the bit depth
    // allows.
    auto indexed = [&](unsigned index) { return index < tableSize ? quadToRgb(table[index]) : 0u; };
    switch (bits) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 is in byte 1 and is shifted down by 5. At
        // 4 bits, an even x takes the high half of the byte.
        return indexed((r[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        return indexed((r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
        return indexed(r[x]);
    case 16: {
        const unsigned v = le::u16(r + 2 * size_t(x));
        const unsigned red = (v >> 10) & 31, green = (v >> 5) & 31, blue = v & 31;
        // Each 5-bit channel is widened by repeating its top bits, so that 31 becomes 255 and 16
        // becomes 132; a plain shift would stop at 248.
        return (((red << 3) | (red >> 2)) << 16) | (((green << 3) | (green >> 2)) << 8) |
               ((blue << 3) | (blue >> 2));
    }
    case 24: {
        const uint8_t* p = r + 3 * size_t(x);
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    case 32: {
        const uint8_t* p = r + 4 * size_t(x);
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    default:
        return 0;
    }
}

// Checks a block from outside against its length n and returns a view into it, or a default view
// when something does not fit. Nothing is copied, so data must outlive the view.
DibView viewPackedDib(const uint8_t* data, size_t n) {
    DibView v;
    if (!data || n < kInfoHeaderSize) return v;
    const BitmapInfoHeader h = BitmapInfoHeader::read(data);
    if (h.biSize < kInfoHeaderSize || h.biSize > n || h.biCompression != BI_RGB) return v;
    if (!CDIBSectionLite::isSupportedBitCount(h.biBitCount) || h.biClrUsed > 256) return v;
    if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight == 0 || h.biHeight < -kMaxDibSide ||
        h.biHeight > kMaxDibSide)
        return v;
    // At 8 bits or fewer a count of 0 means the full table. At higher depths the given entries are
    // not used for pixels but still take up room before the rows. An 8-bit picture with biSize 40
    // and 16 colours has its rows at 40 + 64 = 104.
    const uint32_t entries =
        h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : h.biClrUsed;
    const size_t rowsAt = h.biSize + 4 * size_t{entries};
    if (rowsAt > n) return v;
    const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
    const uint64_t stride = CDIBSectionLite::ScanLineBytes(h.biWidth, h.biBitCount);
    // rowsAt is known not to exceed n here, so the subtraction cannot wrap around.
    if (stride * static_cast<uint64_t>(height) > n - rowsAt) return v;
    v.rows = data + rowsAt;
    v.stride = stride;
    v.width = h.biWidth;
    v.height = static_cast<int32_t>(height);
    v.bits = h.biBitCount;
    v.topDown = h.biHeight < 0;
    if (h.biBitCount <= 8) {
        v.table = reinterpret_cast<const RgbQuad*>(data + h.biSize);
        v.tableSize = entries;
    }
    return v;
}

DibView CDIBSectionLite::view() const {
    DibView v;
    if (packed_.empty()) return v;
    v.rows = packed_.data() + rowsOffset_;
    v.stride = stride();
    v.width = header_.biWidth;
    v.height = header_.biHeight;
    v.bits = header_.biBitCount;
    v.table = GetColorTable();
    v.tableSize = colorTableSize_;
    return v;
}

PictureBytes CDIBSectionLite::releasePacked() {
    PictureBytes out;
    if (packed_.empty()) return out;
    BitmapInfoHeader h;
    h.biWidth = header_.biWidth;
    h.biHeight = header_.biHeight;
    h.biBitCount = header_.biBitCount;
    h.biSizeImage = static_cast<uint32_t>(imageBytes());
    h.write(packed_.data());
    out = std::move(packed_);
    // Empty also resets the size and offsets, so the object does not go on describing rows it has
    // handed over.
    Empty();
    return out;
}

uint8_t CDIBSectionLite::nearestIndex(uint32_t rgb) const {
    const RgbQuad* table = GetColorTable();
    if (!table) return 0;
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int best = 0;
    long bestDistance = -1;
    for (uint32_t i = 0; i < colorTableSize_; ++i) {
        const long dr = r - table[i].red, dg = g - table[i].green, db = b - table[i].blue;
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the first of equally near entries, so the order of the table
        // decides ties. The start value -1 means that nothing has been found yet.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

void CDIBSectionLite::setPixel(int32_t x, int32_t y, uint32_t rgb) {
    if (isEmpty() || x < 0 || y < 0 || x >= header_.biWidth || y >= header_.biHeight) return;
    uint8_t* r = row(y);
    const uint8_t red = (rgb >> 16) & 255, green = (rgb >> 8) & 255, blue = rgb & 255;
    switch (header_.biBitCount) {
    case 1: {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        // Only the bit is stored: index 0 clears it and index 1 sets it, leaving the seven
        // neighbours alone.
        if (nearestIndex(rgb))
            r[x >> 3] |= bit;
        else
            r[x >> 3] &= uint8_t(~bit);
        break;
    }
    case 4: {
        const uint8_t i = nearestIndex(rgb);
        uint8_t& b = r[x >> 1];
        // The other pixel of the byte is kept. A 4-bit table has at most 16 entries, so the index
        // fits its half.
        b = (x & 1) ? uint8_t((b & 0xF0) | i) : uint8_t((b & 0x0F) | (i << 4));
        break;
    }
    case 8:
        r[x] = nearestIndex(rgb);
        break;
    case 16:
        // Each channel loses its low three bits: 255 is stored as 31, and 7 becomes 0.
        le::put16(r + 2 * size_t(x), uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)));
        break;
    case 24: {
        uint8_t* p = r + 3 * size_t(x);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        break;
    }
    case 32: {
        uint8_t* p = r + 4 * size_t(x);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        p[3] = 0;
        break;
    }
    default:
        break;
    }
    ++generation_;
}

const std::vector<RgbQuad>& halftonePalette() {
    static const std::vector<RgbQuad> table = [] {
        std::vector<RgbQuad> t;
        t.reserve(256);
        auto add = [&](int r, int g, int b) { t.push_back(RgbQuad{uint8_t(b), uint8_t(g), uint8_t(r), 0}); };
        // The sixteen standard colours first, so that 1- and 4-bit needs find them at once.
        static const int standard[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& c : standard)
            add(c[0], c[1], c[2]);
        // Six steps of 51 per channel give 216 colours. Pure red is also in the cube, at 16 + 5 *
        // 36 = 196, but nearestIndex stops at its earlier entry 9.
        static const int levels[6] = {0, 51, 102, 153, 204, 255};
        for (int r : levels)
            for (int g : levels)
                for (int b : levels)
                    add(r, g, b);
        // Grey ramp for the rest (256 - 16 - 216 = 24 entries), between the cube's grey levels.
        for (int i = 0; t.size() < 256; ++i) {
            // The ramp runs 8, 18, up to 238. Its 128 repeats the standard grey at entry 8, which
            // a search finds first.
            const int v = 8 + i * 10;
            add(v, v, v);
        }
        return t;
    }();
    return table;
}

std::unique_ptr<CDIBSectionLite> createDibForImage(const CDIBSectionLite* bitmap,
                                                   const PixelBox* metafileBounds, PixelBox box,
                                                   int bitsPerPixel, double pixelsPerMeter,
                                                   int outputBitCount, int threads) {
    int64_t width = box.width(), height = box.height();
    // An existing bitmap decides both size and depth, overriding bitsPerPixel; a metafile decides
    // only the size, and box is used when neither is given.
    if (bitmap && !bitmap->isEmpty()) {
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
        bitsPerPixel = bitmap->GetBitCount();
    } else if (metafileBounds) {
        width = metafileBounds->width();
        height = metafileBounds->height();
    }
    // Sizes stay full width: cutting them to 16 bits would make a section narrower than the loops
    // that fill it. A size out of bounds is an allocation failure for the caller.
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return nullptr;
    std::vector<RgbQuad> table;
    // The palette follows outputBitCount while the section's depth is bitsPerPixel; create keeps
    // only the entries that depth has room for, so a 24-bit section takes none.
    if (outputBitCount == 1) {
        table = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    } else if (outputBitCount == 8) {
        table = halftonePalette();
    }
    const double ppm = std::trunc(pixelsPerMeter);
    // Converting a double outside the integer's range is undefined, so not-a-number, negative and
    // too large values become 0.
    const int32_t resolution =
        std::isfinite(ppm) && ppm >= 0 && ppm <= 2147483647.0 ? static_cast<int32_t>(ppm) : 0;
    auto dib = std::make_unique<CDIBSectionLite>();
    if (!dib->create(static_cast<int32_t>(width), static_cast<int32_t>(height), bitsPerPixel, table,
                     resolution, resolution, threads))
        return nullptr;
    return dib;
}

int32_t pixelsPerMeterFromDpi(double dpi) {
    // Written as a negation so that not-a-number is refused too. The upper limit keeps the result
    // within 32 bits; 96 dpi gives 3779.53, rounded to 3780.
    if (!(dpi > 0) || dpi > 1e6) return 0;
    return static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0));
}

} // namespace imaging
