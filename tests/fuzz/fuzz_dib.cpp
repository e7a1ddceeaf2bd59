// Picture payloads of the drawing file: packed-DIB blocks and metafile bytes, and the Windows
// metafile reader and its translation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DibSection.h"
#include "FuzzSeams.h"
#include "Metafile.h"
#include "PackedDib.h"
#include "PictureSizes.h"
#include "StretchDib.h"

#ifdef VELLUMO_FUZZ_EMF2SVG
extern "C" {
#include <emf2svg.h>
}
#endif

namespace {
// Run-length pixels of a few bytes decode to pictures of up to 64 MiB (kPictureBytesAlwaysDecoded),
// in proportion to their data or not. Such a picture runs the lines a small one runs, but zeroing and
// faulting in its fresh memory under AddressSanitizer costs tens of milliseconds, a hundred times the
// rest of an execution. The target passes on those between 256 KiB and that size; a larger one still
// goes to the reader, which refuses it before it allocates anything.
bool decodesToLargePicture(const uint8_t* packed, size_t n) {
    using namespace imaging;
    if (n < kInfoHeaderSize) return false;
    const BitmapInfoHeader h = BitmapInfoHeader::read(packed);
    if (h.biCompression != BI_RLE8 && h.biCompression != BI_RLE4) return false;
    // Run-length pictures are bottom-up only: a negative height is refused at once.
    if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight <= 0 || h.biHeight > kMaxDibSide)
        return false;
    const uint64_t decoded = CDIBSectionLite::ScanLineBytes(h.biWidth, h.biBitCount) * uint64_t(h.biHeight);
    return decoded > (uint64_t{256} << 10) && decoded <= kPictureBytesAlwaysDecoded;
}

// The converter the view hands checked metafiles to.
void convertToSvg(const std::vector<uint8_t>& playable) {
#ifdef VELLUMO_FUZZ_EMF2SVG
    std::vector<char> copy(playable.begin(), playable.end());
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = 100;
    options.imgHeight = 100;
    char* svg = nullptr;
    size_t length = 0;
    emf2svg(copy.data(), copy.size(), &svg, &length, &options);
    std::free(svg);
#else
    (void)playable;
#endif
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace imaging;
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    ++data, --size;
    switch (selector % 4) {
    case 0: {
        if (size >= 4 + kFileHeaderSize &&
            decodesToLargePicture(data + 4 + kFileHeaderSize, size - 4 - kFileHeaderSize))
            break;
        CDIBSectionLite dib;
        size_t consumed = 0;
        if (readDibBlock(data, size, dib, &consumed) == DibError::none) {
            // Whatever was accepted must write and read back, and sample without leaving its memory.
            const std::vector<uint8_t> block = packedDibBlock(dib);
            CDIBSectionLite again;
            if (readDibBlock(block.data(), block.size(), again) != DibError::none) __builtin_trap();
            if (packedDibBlock(again) != block) __builtin_trap();
            if (uint64_t(dib.GetWidth()) * uint64_t(dib.GetHeight()) <= 1u << 20) {
                const Rgb32Image image = stretchWhole(dib, 7, 5);
                (void)image;
            }
        }
        break;
    }
    case 1: {
        EnhMetaHeader h;
        if (parseEnhMetaFile(data, size, h)) {
            const std::vector<uint8_t> bits = enhMetaFileBits(data, size);
            if (bits.size() != h.bytes) __builtin_trap();
            const std::vector<uint8_t> playable = enhMetaFileForPlayer(data, size);
            if (playable.size() != h.bytes) __builtin_trap();
            convertToSvg(playable);
            (void)metafileImportSizes(h.bounds);
        }
        break;
    }
    case 3: {
        // A bitmap payload as the drawing file keeps it (packed DIB without file header), shown.
        if (decodesToLargePicture(data, size)) break;
        DisplayCopy copy(data, size);
        if (copy.valid() && uint64_t(copy.width()) * uint64_t(copy.height()) <= 1u << 22) {
            std::vector<uint32_t> out(16 * 9);
            copy.stretchVisible(PixelBox{-3, -2, 40, 30}, PixelBox{0, 0, 16, 9}, out.data(), 16);
            copy.stretchVisible(PixelBox{50, 40, 0, 0}, PixelBox{0, 0, 16, 9}, out.data(), 16);
        }
        break;
    }
    default: {
        WinMetaFile wmf;
        if (loadWinMetaFile(data, size, wmf)) {
            PixelBox box = placeablePlayBox(wmf.placeableHeader);
            if (box.width() <= 0 || box.height() <= 0) box = PixelBox{0, 0, 100, 100};
            const std::vector<uint8_t> emf = winMetaFileToEnhanced(wmf, box, "Vellumo3D");
            EnhMetaHeader h;
            if (!emf.empty() && !parseEnhMetaFile(emf.data(), emf.size(), h)) __builtin_trap();
            if (!emf.empty()) convertToSvg(enhMetaFileForPlayer(emf.data(), emf.size()));
        }
        break;
    }
    }
    return 0;
}
