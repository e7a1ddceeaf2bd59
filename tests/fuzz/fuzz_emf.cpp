// The program's own metafile reading, as picture files and drawing payloads reach it: a placeable or
// plain Windows metafile is loaded and recorded again as an enhanced metafile, which must then pass
// the enhanced metafile checks; any other bytes are checked as an enhanced metafile, and what is
// accepted is copied for the player and sized for the import. A packed DIB that the program can show
// is wrapped as the picture of an enhanced metafile, as the picture export does, which must pass the
// checks too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteFile.h"
#include "FuzzSeams.h"
#include "LittleEndian.h"
#include "Metafile.h"
#include "PictureSizes.h"
#include "StretchDib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace imaging;
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    CMetaFile wmf;
    if (wmf.Load(file)) {
        const std::vector<uint8_t> emf = wmf.Draw("Vellumo3D");
        const PixelBox box{0, 0, 120, 90};
        const std::vector<uint8_t> boxed = wmf.Draw("Vellumo3D", &box);
        EnhMetaHeader h;
        if (!emf.empty() && !parseEnhMetaFile(emf.data(), emf.size(), h)) __builtin_trap();
        if (!boxed.empty() && !parseEnhMetaFile(boxed.data(), boxed.size(), h)) __builtin_trap();
        return 0;
    }
    EnhMetaHeader h;
    if (parseEnhMetaFile(data, size, h)) {
        if (enhMetaFileBits(data, size).size() != h.bytes) __builtin_trap();
        const std::vector<uint8_t> playable = enhMetaFileForPlayer(data, size);
        if (playable.size() != h.bytes) __builtin_trap();
        EnhMetaHeader again;
        if (!parseEnhMetaFile(playable.data(), playable.size(), again)) __builtin_trap();
        (void)metafileImportSizes(h.bounds);
        return 0;
    }
    // A picture the program shows, exported as the picture of a metafile, reads back as one.
    const DisplayCopy shown(data, size);
    if (!shown.valid() || uint64_t(shown.width()) * uint64_t(shown.height()) > 1u << 22) return 0;
    const std::vector<uint8_t> wrapped = enhMetaFileOfDib(data, size, PixelBox{-5, 3, 60, 40}, "Vellumo3D");
    if (!wrapped.empty() && !parseEnhMetaFile(wrapped.data(), wrapped.size(), h)) __builtin_trap();
    return 0;
}
