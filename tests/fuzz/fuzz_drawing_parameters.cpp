// The "PGraf56.vlq" reader and the set-up that derives the sheet values from what it accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteFile.h"
#include "FuzzSeams.h"
#include "ParameterFiles.h"
#include "State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    const DrawingParameterValues v = readDrawingParameterFields(file);
    if (!drawingParametersUsable(v)) return 0;
    drawing.unitFactor = v.unitFactor;
    drawing.designScale = v.designScale;
    drawing.sheetWidthCm = v.sheetWidthCm;
    drawing.sheetHeightCm = v.sheetHeightCm;
    drawing.fitWidthCm = v.fitWidthCm;
    drawing.fitHeightCm = v.fitHeightCm;
    drawing.loadingDocument = 1; // derive only: no file, no dialog
    setupDrawingParameters();
    drawing.loadingDocument = 0;
    return 0;
}
