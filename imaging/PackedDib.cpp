#include "PackedDib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "ByteFile.h"
#include "LargeMemory.h"
#include "LittleEndian.h"

namespace imaging {

namespace {

// The header the writer puts before the rows: size 40, 1 plane, BI_RGB, image size, no resolution
// and no colour counts.
BitmapInfoHeader writerHeader(const CDIBSectionLite& dib) {
    BitmapInfoHeader h;
    h.biWidth = dib.GetWidth();
    h.biHeight = dib.GetHeight();
    h.biBitCount = static_cast<uint16_t>(dib.GetBitCount());
    h.biSizeImage = static_cast<uint32_t>(dib.imageBytes());
    return h;
}

uint32_t writerTableEntries(int bits) {
    return bits <= 8 ? (1u << bits) : 0u;
}

// One channel of a BI_BITFIELDS pixel scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        width = std::popcount(m >> shift);
        if (width > 8) {
            shift += width - 8;
            width = 8;
        }
    }
    uint8_t operator()(uint32_t v) const {
        if (!mask) return 0;
        const uint32_t c = (v >> shift) & ((1u << width) - 1);
        if (width == 8) return uint8_t(c);
        // Replicate the high bits into the low ones, so that full scale stays full scale.
        uint32_t out = 0;
        int filled = 0;
        while (filled < 8) {
            out = (out << width) | c;
            filled += width;
        }
        return uint8_t(out >> (filled - 8));
    }
};

} // namespace

std::string_view dibErrorText(DibError e) {
    switch (e) {
    case DibError::none:
        return "no error";
    case DibError::truncated:
        return "the picture data ends early";
    case DibError::headerSize:
        return "bad picture header size";
    case DibError::size:
        return "picture width or height out of range";
    case DibError::bitCount:
        return "unsupported bits per pixel";
    case DibError::colorCount:
        return "too many colours";
    case DibError::compression:
        return "unsupported picture compression";
    case DibError::pixelsOutside:
        return "picture pixels outside the data";
    case DibError::memory:
        return "not enough memory for the picture";
    case DibError::outOfProportion:
        return "the picture is far larger than its data";
    }
    return "unknown picture error";
}

size_t packedDibHeaderBytes(const CDIBSectionLite& dib) {
    return kInfoHeaderSize + 4 * size_t{writerTableEntries(dib.GetBitCount())};
}

void writeFileHeader(uint8_t* out, uint32_t n, uint32_t headerBytes) {
    le::put16(out + 0, 0x4D42);
    le::put32(out + 2, n + 14);
    le::put16(out + 6, 0);
    le::put16(out + 8, 0);
    le::put32(out + 10, static_cast<uint32_t>(kFileHeaderSize) + headerBytes);
}

bool writeDibToArchive(const ByteSink& sink, const CDIBSectionLite& dib) {
    if (dib.isEmpty()) return false;
    // The object's colour table always has the writer's entry count (2^bits, or none).
    const size_t headerBytes = packedDibHeaderBytes(dib);
    const uint64_t n64 = headerBytes + dib.imageBytes();
    if (n64 > 0xFFFFFFFFu - kFileHeaderSize) return false;
    const uint32_t n = static_cast<uint32_t>(n64);
    uint8_t head[4 + kFileHeaderSize + kInfoHeaderSize];
    le::put32(head, n);
    writeFileHeader(head + 4, n, static_cast<uint32_t>(headerBytes));
    writerHeader(dib).write(head + 4 + kFileHeaderSize);
    if (!sink(head, sizeof head)) return false;
    const size_t tableBytes = headerBytes - kInfoHeaderSize;
    if (tableBytes && !sink(dib.packed().data() + kInfoHeaderSize, tableBytes)) return false;
    return sink(dib.GetDIBits(), static_cast<size_t>(dib.imageBytes()));
}

bool writeDibToArchive(ByteFile& file, const CDIBSectionLite& dib) {
    return writeDibToArchive([&](const void* data, size_t size) { return file.write(data, size) == size; },
                             dib);
}

std::vector<uint8_t> packedDibBlock(const CDIBSectionLite& dib) {
    std::vector<uint8_t> out;
    if (dib.isEmpty()) return out;
    out.reserve(4 + kFileHeaderSize + packedDibHeaderBytes(dib) + dib.imageBytes());
    writeDibToArchive(
        [&](const void* data, size_t size) {
            const auto* p = static_cast<const uint8_t*>(data);
            out.insert(out.end(), p, p + size);
            return true;
        },
        dib);
    return out;
}

std::vector<uint8_t> bitmapToPackedDib(const CDIBSectionLite& dib) {
    std::vector<uint8_t> block = packedDibBlock(dib);
    if (block.empty()) return block;
    block.erase(block.begin(), block.begin() + 4 + kFileHeaderSize);
    return block;
}

std::vector<uint8_t> bmpFileBytes(const CDIBSectionLite& dib) {
    std::vector<uint8_t> block = packedDibBlock(dib);
    if (block.empty()) return block;
    block.erase(block.begin(), block.begin() + 4);
    // An exported picture keeps its resolution, so that other programs print it at its size.
    BitmapInfoHeader h = BitmapInfoHeader::read(block.data() + kFileHeaderSize);
    h.biXPelsPerMeter = dib.header().biXPelsPerMeter;
    h.biYPelsPerMeter = dib.header().biYPelsPerMeter;
    h.write(block.data() + kFileHeaderSize);
    return block;
}

namespace {

struct Layout {
    BitmapInfoHeader header;
    uint32_t tableEntries = 0; // entries stored in the block
    size_t tableOffset = 0;
    size_t rowsOffset = 0;
    int64_t height = 0; // absolute
    bool topDown = false;
    uint32_t masks[3] = {};
};

DibError checkLayout(const uint8_t* data, size_t n, Layout& l) {
    if (n < kInfoHeaderSize) return DibError::truncated;
    l.header = BitmapInfoHeader::read(data);
    const BitmapInfoHeader& h = l.header;
    if (h.biSize < kInfoHeaderSize || h.biSize > n) return DibError::headerSize;
    if (h.biWidth <= 0 || h.biWidth > kMaxDibSide) return DibError::size;
    if (h.biHeight == 0 || h.biHeight < -kMaxDibSide || h.biHeight > kMaxDibSide) return DibError::size;
    if (!CDIBSectionLite::isSupportedBitCount(h.biBitCount)) return DibError::bitCount;
    // A deep picture has no colour table to fill: its colour count only moves the rows further on.
    if (h.biBitCount <= 8 && h.biClrUsed > 256) return DibError::colorCount;
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    const bool rle = (h.biCompression == BI_RLE8 && h.biBitCount == 8) ||
                     (h.biCompression == BI_RLE4 && h.biBitCount == 4);
    if (h.biCompression != BI_RGB && !rle && !(bitfields && (h.biBitCount == 16 || h.biBitCount == 32)))
        return DibError::compression;
    // Run-length pictures are bottom-up only.
    if (rle && h.biHeight < 0) return DibError::compression;
    l.topDown = h.biHeight < 0;
    l.height = l.topDown ? -int64_t{h.biHeight} : h.biHeight;
    l.tableOffset = h.biSize;
    size_t offset = h.biSize;
    if (h.biBitCount <= 8) {
        l.tableEntries = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
        offset += 4 * size_t{l.tableEntries};
    } else {
        // Deep pictures may still carry a table of biClrUsed entries; the masks of BI_BITFIELDS
        // follow a 40-byte header and lie inside the larger ones.
        if (bitfields) {
            // A header of 41 to 51 bytes has room for neither.
            if (h.biSize > kInfoHeaderSize && h.biSize < kInfoHeaderSize + 12) return DibError::headerSize;
            if (h.biSize == kInfoHeaderSize) {
                if (n < kInfoHeaderSize + 12) return DibError::pixelsOutside;
                offset += 12;
            }
            for (int i = 0; i < 3; ++i)
                l.masks[i] = le::u32(data + kInfoHeaderSize + 4 * i);
        }
        l.tableOffset = offset;
        offset += 4 * size_t{h.biClrUsed};
    }
    if (offset > n) return DibError::pixelsOutside;
    l.rowsOffset = offset;
    if (rle) {
        // The runs take biSizeImage bytes; what they decode to is bounded by the picture itself.
        if (h.biSizeImage == 0 || h.biSizeImage > n - offset) return DibError::pixelsOutside;
        const uint64_t decoded =
            CDIBSectionLite::ScanLineBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(l.height);
        if (decoded > kMaxDibBytes) return DibError::size;
        if (decoded > kPictureBytesAlwaysDecoded && decoded / kMaxRunLengthRatio > h.biSizeImage)
            return DibError::outOfProportion;
        return DibError::none;
    }
    const uint64_t image =
        CDIBSectionLite::ScanLineBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(l.height);
    if (image > kMaxDibBytes) return DibError::size;
    if (image > n - offset) return DibError::pixelsOutside;
    return DibError::none;
}

// True when the block is already laid out as the writer lays it out, so its memory can be kept.
bool inWriterForm(const Layout& l) {
    const BitmapInfoHeader& h = l.header;
    return h.biSize == kInfoHeaderSize && !l.topDown && h.biCompression == BI_RGB &&
           l.tableEntries == (h.biBitCount <= 8 ? (1u << h.biBitCount) : 0u) &&
           (h.biBitCount <= 8 || h.biClrUsed == 0);
}

// Decodes BI_RLE8 and BI_RLE4 runs into the rows of `out` (already made, all index 0). Pixels the runs
// skip keep index 0; a run past the row's end is cut at the end, and the data ends where it ends.
void decodeRle(const uint8_t* runs, size_t size, bool four, CDIBSectionLite& out) {
    const int32_t width = out.GetWidth(), height = out.GetHeight();
    int32_t x = 0, y = height - 1; // y from the top: the runs start at the bottom row
    auto put = [&](uint8_t index) {
        if (x < width && y >= 0) {
            uint8_t* r = out.row(y);
            if (four) {
                uint8_t& b = r[x >> 1];
                b = (x & 1) ? uint8_t((b & 0xF0) | (index & 15)) : uint8_t((b & 0x0F) | (index << 4));
            } else {
                r[x] = index;
            }
        }
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= size && y >= 0) {
        const uint8_t count = runs[at], value = runs[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            --y;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // delta
            if (at + 2 > size) break;
            x += runs[at];
            y -= runs[at + 1];
            at += 2;
        } else { // absolute run of `value` pixels, padded to 16 bits
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (at + bytes > size) break;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = runs[at + (four ? size_t(i) / 2 : size_t(i))];
                put(four ? ((i & 1) ? b & 15 : b >> 4) : b);
            }
            at += (bytes + 1) & ~size_t{1};
        }
    }
}

DibError convert(const uint8_t* data, const Layout& l, CDIBSectionLite& out) {
    const BitmapInfoHeader& h = l.header;
    // The converted picture is new memory: refused before it is made when the machine cannot
    // spare it, rather than taken until the system fails the allocation or the process.
    const int outBits = h.biCompression == BI_BITFIELDS ? 32 : h.biBitCount;
    if (CDIBSectionLite::ScanLineBytes(h.biWidth, outBits) * static_cast<uint64_t>(l.height) >
        pictureMemoryBudget())
        return DibError::memory;
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        std::vector<RgbQuad> table(l.tableEntries);
        std::memcpy(table.data(), data + l.tableOffset, 4 * size_t{l.tableEntries});
        if (!out.create(h.biWidth, static_cast<int32_t>(l.height), h.biBitCount, table, h.biXPelsPerMeter,
                        h.biYPelsPerMeter))
            return DibError::memory;
        decodeRle(data + l.rowsOffset, h.biSizeImage, h.biCompression == BI_RLE4, out);
        return DibError::none;
    }
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    if (!bitfields) {
        std::vector<RgbQuad> table;
        if (h.biBitCount <= 8) {
            table.resize(l.tableEntries);
            std::memcpy(table.data(), data + l.tableOffset, 4 * size_t{l.tableEntries});
        }
        BitmapInfoHeader clean = h;
        clean.biSize = kInfoHeaderSize;
        if (!out.SetFromBitmapInfo(clean, table.data(), table.size(), data + l.rowsOffset))
            return DibError::memory;
        return DibError::none;
    }
    // Bit-field pixels become plain 32-bit pixels.
    if (!out.create(h.biWidth, static_cast<int32_t>(l.height), 32, {}, h.biXPelsPerMeter, h.biYPelsPerMeter))
        return DibError::memory;
    const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
    const uint64_t inStride = CDIBSectionLite::ScanLineBytes(h.biWidth, h.biBitCount);
    for (int64_t r = 0; r < l.height; ++r) {
        const uint8_t* src = data + l.rowsOffset + static_cast<size_t>(r) * inStride;
        // Stored row r is picture row height-1-r when bottom-up, row r when top-down.
        const int32_t y = static_cast<int32_t>(l.topDown ? r : l.height - 1 - r);
        uint8_t* dst = out.row(y);
        for (int32_t x = 0; x < h.biWidth; ++x) {
            uint32_t v;
            if (h.biBitCount == 16) {
                uint16_t s;
                std::memcpy(&s, src + 2 * size_t(x), 2);
                v = s;
            } else {
                std::memcpy(&v, src + 4 * size_t(x), 4);
            }
            dst[4 * size_t(x) + 0] = blue(v);
            dst[4 * size_t(x) + 1] = green(v);
            dst[4 * size_t(x) + 2] = red(v);
            dst[4 * size_t(x) + 3] = 0;
        }
    }
    return DibError::none;
}

} // namespace

DibError readPackedDib(PictureBytes&& packed, CDIBSectionLite& out) {
    out.Empty();
    Layout l;
    if (const DibError e = checkLayout(packed.data(), packed.size(), l); e != DibError::none) return e;
    if (inWriterForm(l)) {
        // Keep the bytes; only trailing bytes past the rows go, and the header is put in the
        // writer's form so that a later save gives the same bytes.
        const uint64_t image = CDIBSectionLite::ScanLineBytes(l.header.biWidth, l.header.biBitCount) *
                               static_cast<uint64_t>(l.height);
        packed.resize(l.rowsOffset + image);
        BitmapInfoHeader h = l.header;
        h.biSizeImage = static_cast<uint32_t>(image);
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        h.biPlanes = 1;
        h.write(packed.data());
        out.adoptPacked(std::move(packed));
        return DibError::none;
    }
    return convert(packed.data(), l, out);
}

DibError readPackedDib(const uint8_t* data, size_t n, CDIBSectionLite& out) {
    out.Empty();
    Layout l;
    if (const DibError e = checkLayout(data, n, l); e != DibError::none) return e;
    if (inWriterForm(l)) {
        PictureBytes copy;
        try {
            const size_t bytes =
                l.rowsOffset + CDIBSectionLite::ScanLineBytes(l.header.biWidth, l.header.biBitCount) *
                                   static_cast<uint64_t>(l.height);
            copy.reserve(bytes);
            copy.assign(data, data + bytes);
        } catch (const std::bad_alloc&) {
            return DibError::memory;
        }
        return readPackedDib(std::move(copy), out);
    }
    return convert(data, l, out);
}

DibError readDibBlock(const uint8_t* data, size_t size, CDIBSectionLite& out, size_t* consumed) {
    out.Empty();
    if (size < 4 + kFileHeaderSize) return DibError::truncated;
    const uint32_t n = le::u32(data);
    if (n > size - 4 - kFileHeaderSize) return DibError::truncated;
    if (consumed) *consumed = 4 + kFileHeaderSize + size_t{n};
    return readPackedDib(data + 4 + kFileHeaderSize, n, out);
}

DibError readDibFromArchive(ByteFile& file, CDIBSectionLite& out) {
    out.Empty();
    uint8_t head[4 + kFileHeaderSize];
    if (file.read(head, sizeof head) != sizeof head) return DibError::truncated;
    const uint32_t n = le::u32(head);
    if (n > file.bytesLeft()) return DibError::truncated;
    PictureBytes bytes;
    try {
        bytes.reserve(n);
        bytes.resizeUnfilled(n); // the read fills it, or it is dropped
    } catch (const std::bad_alloc&) {
        file.seek(file.position() + n);
        return DibError::memory;
    }
    if (file.read(bytes.data(), n) != n) return DibError::truncated;
    return readPackedDib(std::move(bytes), out);
}

} // namespace imaging
