// The "ParamColor" reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Archive.h"
#include "ByteFile.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"

// Parses the bytes through an archive and traps when an accepted file yields no colours or more
// than kMaxColors. An ArchiveError counts as an ordinary refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    std::vector<colorEntry> entries;
    try {
        ArchiveReader ar(file, 4096);
        if (parseColorFile(ar, entries) && (entries.empty() || entries.size() > kMaxColors)) __builtin_trap();
    } catch (const ArchiveError&) {
    }
    return 0;
}
