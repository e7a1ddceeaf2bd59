// The packed-DIB block that follows every bitmap record of the drawing file:
//
//   u32 n | BITMAPFILEHEADER (14 bytes: "BM", n + 14, 0, 0, offset of the rows) | n bytes of packed DIB
//
// The packed DIB is a 40-byte BITMAPINFOHEADER, the colour table (2^bits entries for 1, 4 and 8
// bits, none for more) and the bottom-up pixel rows padded to 32 bits. What this program writes reads
// back into the same bytes; a foreign block is checked field by field before anything is taken from it
// and normalised to the same form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "DibSection.h"

class ByteFile;

namespace imaging {

enum class DibError {
    none,
    truncated,       // fewer bytes than the header needs, or than the block says
    headerSize,      // biSize below 40 or past the block
    size,            // width or height zero, negative width, or above the limit
    bitCount,        // bits per pixel not 1, 4, 8, 16, 24 or 32
    colorCount,      // more than 256 colour entries
    compression,     // neither BI_RGB nor BI_BITFIELDS on 16 or 32 bits
    pixelsOutside,   // the colour table or the rows run past the block
    memory,          // the picture cannot be allocated, or would take more than the memory allows
    outOfProportion, // run lengths that decode to a picture far larger than their data
};
std::string_view dibErrorText(DibError e);

// Bytes of the header and colour table that the writer puts before the rows.
size_t packedDibHeaderBytes(const CDIBSectionLite& dib);
// The packed DIB of a picture as the writer lays it out (header, colour table, rows).
std::vector<uint8_t> bitmapToPackedDib(const CDIBSectionLite& dib);
// The 14-byte file header for a packed DIB of n bytes whose rows start `headerBytes` into it.
void writeFileHeader(uint8_t* out, uint32_t n, uint32_t headerBytes);

// Writes the whole block through `sink`, the rows straight from the picture's memory (no copy of
// the pixels). False, writing nothing, for an empty picture or one whose packed form exceeds 4 GiB.
using ByteSink = std::function<bool(const void* data, size_t size)>;
bool writeDibToArchive(const ByteSink& sink, const CDIBSectionLite& dib);
bool writeDibToArchive(ByteFile& file, const CDIBSectionLite& dib);
// The whole block in memory.
std::vector<uint8_t> packedDibBlock(const CDIBSectionLite& dib);

// Reads the n bytes of a packed DIB (the part after the file header) into `out`. When the bytes are
// already in the writer's form they are taken over without a copy of the rows.
DibError readPackedDib(PictureBytes&& packed, CDIBSectionLite& out);
DibError readPackedDib(const uint8_t* data, size_t n, CDIBSectionLite& out);

// Reads a whole block (u32 n, file header, n bytes) from the file. A length past the end of the file
// gives `truncated` without allocating anything.
DibError readDibFromArchive(ByteFile& file, CDIBSectionLite& out);
// The same from memory; `consumed` receives the bytes of the block (when the length fits the data).
DibError readDibBlock(const uint8_t* data, size_t size, CDIBSectionLite& out, size_t* consumed = nullptr);

// A BMP file (file header and packed DIB) of a picture, as the picture export writes it.
std::vector<uint8_t> bmpFileBytes(const CDIBSectionLite& dib);

} // namespace imaging
