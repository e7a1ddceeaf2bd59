// The drawing file reader: any bytes are either taken whole or refused, never a crash, never a read
// past the store; what was taken saves again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"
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
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    try {
        ArchiveReader ar(file, 4096);
        theDocument().Serialize(ar);
    } catch (const DrawingFileError&) {
        return 0;
    } catch (const ArchiveError&) {
        return 0;
    }
    MemoryFile out;
    ArchiveWriter aw(out, 4096);
    theDocument().Serialize(aw);
    aw.flush();
    return 0;
}
