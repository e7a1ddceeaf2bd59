// Readers of the two older drawing-file layouts; they are read, never written (the next save writes
// the current layout).
//
// Layout A: i32 n (1..7) is the element count itself; n + 1 records in the old record form; value
// block A; then for every metafile record among 1..n its payload (u32 size, the bytes).
// Layout B: i32 -1, i32 n; n + 1 old records; value block B; the payloads as in layout A.
//
// The old record form stores each 192-byte record field by field (875 bytes, see kOldRecordFields
// in the source): every field is a slice of the record at a fixed offset, later fields overwriting
// earlier ones, bytes no field covers left zero. The value blocks restore much of the program state
// of the moment the file was saved (tools, attach points, units, layers, selection, view position).
//
// As for the current layout, the file is parsed whole and checked first, then applied: a damaged
// file is refused and the drawing in memory stays as it was.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ElementList.h"
#include "Pictures.h"

class ArchiveReader;
struct DrawingFileContents;

inline constexpr size_t kOldRecordBytes = 875;

// The values the blocks restore, in the file's own types. Rows of one layout that the other lacks
// stay zero and are not applied.
struct LegacyValues {
    int32_t globalReference, changeLayerFlag, zoomWindowActive, placingSheetCorner, linePatternIndex;
    int32_t fillPatternIndex, modifiedDrawingShown;
    int32_t toolButtons[9]; // states of the left tool bar's buttons, in block order
    double destination[10]; // x, y of destination points 1..5
    uint8_t attachGeometry[440];
    int32_t originalDrawingVisible, modifiedDrawingVisible, attachMode, inputMode;
    uint8_t buttonDown, pointerDragging;
    uint8_t textFont[60];
    int32_t textFontHeight;
    char textFontFace[32];
    uint8_t textFontOutPrecision, textFontClipPrecision, textFontQuality, textFontPitchAndFamily;
    int32_t curveInputMethod, drawCommand;
    uint16_t colorCount;
    int32_t drawState, calculatorOpen;
    double scaleCoefficientX, scaleCoefficientY, currentZ;
    int32_t verticalConstraint, horizontalConstraint, snapToPoints, snapToZ, angleUnit, angleDirection;
    int32_t elementCapacity, activeLayer;
    int32_t layerVisible[100];
    int32_t dimOtherLayers, activeLayerOnly, hatchingsVisible, textsVisible, tolvCodesVisible;
    uint16_t codeFlag, currentCategory, currentSet;
    double calculatorRegisters[4];
    double measuredArea, measuredPerimeter, measuredChainLength;
    double measuredDelta[3], measuredStart[3], measuredEnd[3];
    double measuredChordLength, measuredChordAzimuth, measuredFirstMoment[2], measuredCentroidOffset[2];
    uint16_t vertexBuffer, circleSegments;
    double customUnitFactor, unitFactor;
    int32_t fitWidthBase, fitHeightBase;
    double designScale, sheetWidthCm, sheetHeightCm, fitWidthCm, fitHeightCm, fitHeight, fitWidth;
    double worldUnitsPerSheetUnit, worldUnitsPerPoint;
    double lastSegmentSlope[3];
    int32_t perpendicularConstraint, parallelConstraint;
    uint16_t headerWord2;
    int32_t pointTyped, polygonStarted, exportingImage, lastSelectionWasSingle, selectionActive;
    int32_t multipleSelection, selectedCount, selectedIndex;
    double gridStep[2];
    int32_t snapToGrid;
    double unsnappedPoint[2], outputResolution;
    uint16_t colourDepthChoice, transparencyChoice, clipMode;
    double cursorWorld[3];
    int32_t zoomLocked;
    uint32_t colorRgb[7];
    uint16_t currentColor, currentMarkerType;
    double extents[4];
    uint16_t scrollOrigin[2];
    int32_t referenceOriginFixed, scrollPosition[2];
    uint16_t referenceOrigin[2];
    double currentPoint[3], moveFromPoint[2], moveToPoint[2], moveVector[3];
    uint16_t currentThickness;
    double joinReferenceSegment[4], attachPoint5[2];
    int32_t headerWord1;
    double selectionBox[4], polarBasePoint[2], lastSegmentAngle, lastSegmentLength;
    int32_t movingSelection, sheetWidth, sheetHeight;
};

// One row of a value block: `size` bytes that go to a LegacyValues member (`target` is its byte
// offset), to a reference record (target = field offset), to one of the default codes (a string;
// target = its index), or nowhere.
struct LegacyRow {
    enum Kind : uint8_t { value, skip, record1, record2, code, skipString } kind;
    uint16_t size;
    uint16_t target;
};

// The rows of block A (all of them) and of block B (from row 2: row 1 is the count before the records).
const std::vector<LegacyRow>& legacyBlockRows(bool layoutB);
// The old record form: (offset in the record, size) of each field, in file order.
const std::vector<std::pair<uint8_t, uint8_t>>& oldRecordFields();

// Reads `count` records of the old form from the read position on into out[0..count) (bytes no
// field covers become zero) and moves the read position past them; gives the indexes of the
// picture records (metafiles and bitmaps) among them, ascending. With `threads` above 1 and a file
// that reads at positions, the records are split into runs read and converted on that many threads
// (the calling one among them); the result is the same. Throws ArchiveError.
std::vector<uint32_t> readOldRecords(ArchiveReader& ar, elemento* out, size_t count, int threads);
// The threads the reader uses for `count` records.
int oldRecordThreads(size_t count);

struct LegacyDrawingContents {
    int32_t version = 0; // n for layout A, -1 for layout B
    int32_t count = 0;   // the element count the file gives
    ElementList records; // indexes 0..n, at least 3
    LegacyValues values{};
    std::array<std::string, 5> defaultCodes;
    std::vector<std::pair<size_t, Picture>> pictures; // metafiles by 0-based record index
};

// Reads what follows the version word (`versionWord` is n for layout A, -1 for layout B). Throws
// DrawingFileError or ArchiveError. `capacity` bounds the count.
void readLegacyDrawing(ArchiveReader& ar, int32_t versionWord, LegacyDrawingContents& out, int32_t capacity);

// Makes the contents the open drawing: a new document, the records and their metafiles, the restored
// values, then the attach map recomputed. The save after it writes the current layout.
void applyLegacyDrawing(LegacyDrawingContents&& contents);

// The contents as File > Join takes a file of the current layout: the records (3..n are appended)
// with their metafiles, the header words, and for the joins that take the other drawing's settings
// the tail: layer settings, colours, units, sheet and the dynamic-attach state. What these layouts
// do not hold (the XYZ format, the zoom, the unit code, colour names, the colours past the seventh,
// the meshes) stays as the open drawing has it. Changes nothing in the program state.
DrawingFileContents legacyDrawingForJoin(LegacyDrawingContents&& contents);

inline bool isLegacyVersionWord(int32_t v) {
    return v == -1 || (v >= 1 && v <= 7);
}
