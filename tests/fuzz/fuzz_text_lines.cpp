// Text lines and number text of the XYZ and parameter readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ByteFile.h"
#include "FuzzSeams.h"
#include "Geometry.h"
#include "Numbers.h"
#include "State.h"

// Reads up to 1000 lines, converting each to both number types, then reads the same bytes as
// binary values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    std::string line;
    int32_t counter = 0;
    for (int i = 0; i < 1000; ++i) {
        readDataLine(file, line, counter);
        (void)cnum::toDouble(line);
        (void)cnum::toInt(line);
        if (drawing.endOfInput) break;
    }
    // The line loop has moved the position, so the binary reads start over.
    file.seek(0);
    (void)readFileShort(file);
    (void)readFileDouble(file);
    (void)readFileInt(file);
    return 0;
}
