// Join and Add: the first byte chooses the command and which reference data the open drawing has;
// the rest is the file joined to it. Whatever the bytes, the join is made, refused with a beep or the
// file refused, and in the last case the drawing is exactly as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"
#include "State.h"

namespace {
std::vector<uint8_t> saved() {
    MemoryFile out;
    ArchiveWriter aw(out, 4096);
    writeDrawing(aw);
    aw.flush();
    return out.data;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        parameterFileLocations().currentDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().userDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().programDir = "/nonexistent-vellumo-fuzz";
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    viewState.viewMode = 0;
    theDocument().OnNewDocument();
    const uint8_t choice = data[0];
    addElement(typeSegment, 0, 100, 100, 0, 200, 300, 0, 1, 1, 1);
    addElement(typeArc, 0, 500, 500, 20, 10, 90, 0, 1, 1, 1);
    elemento& sheet = drawing.elementList[0];
    elemento& world = drawing.elementList[1];
    if (choice & 4) {
        drawing.joinReferenceSegment[0] = {1000, 1000};
        drawing.joinReferenceSegment[1] = {1000, 1200};
    }
    if (choice & 8) {
        sheet.setF64(off::ref1X, 10);
        sheet.setF64(off::ref2X, 210);
        sheet.setF64(off::attach3X, 210);
        sheet.setF64(off::attach3Y, 300);
        world.setF64(off::attach4Y, 300);
        world.setI32(off::fourPoints, 1);
    }
    if (choice & 16) {
        world.setI32(off::georeferenced, 1);
        world.setF64(off::world2X, 500);
        computeGeoreferenceTransforms();
    }
    if (choice & 32) drawing.elementCapacity = 64;
    static const int16_t kModes[3] = {51, 52, 54};
    viewState.viewMode = kModes[(choice & 3) % 3];
    const std::vector<uint8_t> before = saved();
    const int32_t count = drawing.elementCount;
    MemoryFile file(std::vector<uint8_t>(data + 1, data + size));
    try {
        ArchiveReader ar(file, 4096);
        theDocument().Serialize(ar);
    } catch (const DrawingFileError&) {
        if (drawing.elementCount != count || saved() != before) __builtin_trap();
    } catch (const ArchiveError&) {
        if (drawing.elementCount != count || saved() != before) __builtin_trap();
    }
    if (drawing.elementCount > std::max(drawing.elementCapacity, count)) __builtin_trap();
    viewState.viewMode = 0;
    saved();
    return 0;
}
