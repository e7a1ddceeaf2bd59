// The XYZ reader and writer: the first two bytes choose the column format, the rest is the file.
// Whatever the text, the file is taken or refused whole, the store never passes its capacity, and
// what was taken writes out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteFile.h"
#include "Document.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"
#include "Reset.h"
#include "State.h"
#include "XyzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        parameterFileLocations().currentDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().userDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().programDir = "/nonexistent-vellumo-fuzz";
        theDocument().OnNewDocument();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    initEmptyDrawing();
    drawing.elementCapacity = 2 + (data[1] & 0x3f);
    drawing.xyzFormatMode = (data[0] & 1) ? 13 : 11;
    for (int i = 0; i < 4; ++i)
        drawing.xyzFieldCodes[i] = static_cast<uint16_t>(((data[0] >> (1 + 2 * i)) & 3) + (i == 3 ? 1 : 0));
    MemoryFile in(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
    XyzImport result;
    std::string error;
    const bool ok = readXyzRecords(in, "fuzz.xyz", result, error);
    if (drawing.elementCount > drawing.elementCapacity) __builtin_trap();
    if (!ok && drawing.elementCount != 2) __builtin_trap();
    if (ok && static_cast<size_t>(drawing.elementCount) != 2 + result.imported) __builtin_trap();
    for (int32_t k = 3; k <= drawing.elementCount; ++k)
        if (drawing.elementList[static_cast<size_t>(k - 1)].type() != typeMarker) __builtin_trap();
    MemoryFile out;
    writeXyzRecords(out);
    return 0;
}
