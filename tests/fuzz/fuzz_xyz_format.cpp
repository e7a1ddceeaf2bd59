// The "FormParD" reader: whatever the bytes, the table ends up valid.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteFile.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    uint16_t mode = 0, codes[4] = {};
    readXyzFormatFile(&file, mode, codes);
    if (mode != 11 && mode != 13) __builtin_trap();
    for (uint16_t c : codes)
        if (c > 4) __builtin_trap();
    return 0;
}
