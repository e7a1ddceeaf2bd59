// The CXF reader: any bytes are taken whole or refused whole; what is taken never passes the
// store's capacity and its polygons are always whole blocks of a header and its vertices.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteFile.h"
#include "CxfFile.h"
#include "Document.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"
#include "Reset.h"
#include "State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        parameterFileLocations().currentDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().userDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().programDir = "/nonexistent-vellumo-fuzz";
        theDocument().OnNewDocument();
        return true;
    }();
    (void)ready;
    initEmptyDrawing();
    drawing.elementCapacity = 4000;
    MemoryFile in(std::string(reinterpret_cast<const char*>(data), size));
    CxfImport result;
    std::string error;
    const bool ok = readCxfRecords(in, "fuzz.cxf", result, error);
    if (drawing.elementCount > drawing.elementCapacity) __builtin_trap();
    if (!ok && drawing.elementCount != 2) __builtin_trap();
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        const elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
        if (e.type() != typePolygonHeader) continue;
        const int32_t n = e.vertexCount();
        if (n < 0 || k + n > drawing.elementCount) __builtin_trap();
        for (int32_t v = 1; v <= n; ++v)
            if (drawing.elementList[static_cast<size_t>(k + v - 1)].type() != typePolygonVertex)
                __builtin_trap();
    }
    return 0;
}
