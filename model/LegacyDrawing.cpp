/*
 * Reads drawings saved in two older layouts and turns them into records and values of the current
 * form. Data is taken strictly in file order: first the 875-byte records, then a block of settings
 * described by one of two row tables, then the metafile bytes that follow it. readLegacyDrawing
 * gathers all of this in a LegacyDrawingContents without touching the open drawing. That is then
 * consumed once, either by applyLegacyDrawing, which replaces the open document, or by
 * legacyDrawingForJoin, which repackages it as DrawingFileContents for a join. The row tables and
 * field table must match the file byte for byte, since a wrong size shifts all that comes after
 * it.
 */
#include "LegacyDrawing.h"
#include "Frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Archive.h"
#include "AttachGeometry.h"
#include "Document.h"
#include "DrawingFile.h"
#include "Modes.h"
#include "State.h"
#include "WorkerPool.h"

namespace {

using Row = LegacyRow;

// A LegacyValues member, or element i of an array member.
#define V(size, member)                                                                                      \
    Row {                                                                                                    \
        Row::value, size, static_cast<uint16_t>(offsetof(LegacyValues, member))                              \
    }
// The element offset is computed as i times size, so size must be the real size of one array
// element as well as the byte count in the file. VI(8, gridStep, 1) lands 8 bytes after the start
// of gridStep.
#define VI(size, member, i)                                                                                  \
    Row {                                                                                                    \
        Row::value, size, static_cast<uint16_t>(offsetof(LegacyValues, member) + (i) * (size))               \
    }
// Bytes that are passed over and stored nowhere. They still need a row, because the rows after
// them are found by reading position alone and fixedBytes counts them.
#define SKIP(size)                                                                                           \
    Row {                                                                                                    \
        Row::skip, size, 0                                                                                   \
    }
// A field that belongs to the first reference record: `at` is a byte offset inside records[0], not
// inside LegacyValues. It overwrites what the record pass put there.
#define R1(size, at)                                                                                         \
    Row {                                                                                                    \
        Row::record1, size, at                                                                               \
    }
// The same for the second reference record, records[1]. The row at 0x10 and those after it replace
// bytes already converted from the old record form, which is why the record pass has to come
// first.
#define R2(size, at)                                                                                         \
    Row {                                                                                                    \
        Row::record2, size, at                                                                               \
    }
// Here the target is an index into defaultCodes, not an offset. The size is 0 because the string's
// length comes from the archive, so the strings stay out of the sum that fixedBytes makes.
#define CODE(i)                                                                                              \
    Row {                                                                                                    \
        Row::code, 0, i                                                                                      \
    }
// A string with no place in the values. It must still be read through the archive, as its length
// is not known beforehand and the next row starts right behind it.
#define SKIPSTR                                                                                              \
    Row {                                                                                                    \
        Row::skipString, 0, 0                                                                                \
    }

// Rows shared by both blocks from the visibility flags of the attach up to the default codes.
#define ATTACH_TO_CODES                                                                                      \
    V(4, originalDrawingVisible), V(4, modifiedDrawingVisible), V(4, attachMode), V(4, inputMode),           \
        V(1, buttonDown), V(1, pointerDragging), V(60, textFont), V(4, textFontHeight), V(32, textFontFace), \
        V(1, textFontOutPrecision), V(1, textFontClipPrecision), V(1, textFontQuality),                      \
        V(1, textFontPitchAndFamily), V(4, curveInputMethod), V(4, drawCommand), V(2, colorCount),           \
        V(4, drawState), V(4, calculatorOpen), V(8, scaleCoefficientX), V(8, scaleCoefficientY),             \
        V(8, currentZ), SKIP(8), SKIP(8), SKIP(8), SKIP(8), V(4, verticalConstraint),                        \
        V(4, horizontalConstraint), V(4, snapToPoints), V(4, snapToZ), V(4, angleUnit),                      \
        V(4, angleDirection), V(4, elementCapacity), V(4, activeLayer), V(400, layerVisible),                \
        V(4, dimOtherLayers), V(4, activeLayerOnly), V(4, hatchingsVisible), V(4, textsVisible),             \
        V(4, tolvCodesVisible), V(2, codeFlag), CODE(0), CODE(1), CODE(2), CODE(3), CODE(4),                 \
        V(2, currentCategory), V(2, currentSet), SKIP(4), SKIP(8), SKIP(8), SKIP(4), SKIP(4),                \
        VI(8, calculatorRegisters, 0), VI(8, calculatorRegisters, 1), VI(8, calculatorRegisters, 2),         \
        V(8, measuredArea), V(8, measuredPerimeter), V(8, measuredChainLength), VI(8, measuredDelta, 0),     \
        VI(8, measuredDelta, 1), VI(8, measuredDelta, 2), VI(8, measuredStart, 0), VI(8, measuredStart, 1),  \
        VI(8, measuredStart, 2), VI(8, measuredEnd, 0), VI(8, measuredEnd, 1), VI(8, measuredEnd, 2),        \
        SKIP(8), SKIP(8), V(8, measuredChordLength), VI(8, calculatorRegisters, 3),                          \
        V(8, measuredChordAzimuth), VI(8, measuredFirstMoment, 0), VI(8, measuredFirstMoment, 1),            \
        VI(8, measuredCentroidOffset, 0), VI(8, measuredCentroidOffset, 1), V(2, vertexBuffer), SKIPSTR,     \
        V(2, circleSegments)

// From the unit factor to the clip mode.
#define UNITS_TO_CLIP                                                                                        \
    V(8, unitFactor), V(4, fitWidthBase), V(4, fitHeightBase), V(8, designScale), V(8, sheetWidthCm),        \
        V(8, sheetHeightCm), V(8, fitWidthCm), V(8, fitHeightCm), V(8, fitHeight), V(8, fitWidth),           \
        V(8, worldUnitsPerSheetUnit), V(8, worldUnitsPerPoint), SKIP(2), VI(8, lastSegmentSlope, 0),         \
        VI(8, lastSegmentSlope, 1), VI(8, lastSegmentSlope, 2), V(4, perpendicularConstraint),               \
        V(4, parallelConstraint), V(2, headerWord2), SKIP(4), SKIP(4), V(4, pointTyped),                     \
        V(4, polygonStarted), V(4, exportingImage), V(4, lastSelectionWasSingle), V(4, selectionActive),     \
        V(4, multipleSelection), V(4, selectedCount), V(4, selectedIndex), SKIP(4), VI(8, gridStep, 0),      \
        VI(8, gridStep, 1), V(4, snapToGrid), VI(8, unsnappedPoint, 0), VI(8, unsnappedPoint, 1),            \
        V(8, outputResolution), V(2, colourDepthChoice), V(2, transparencyChoice), V(2, clipMode)

// From the cursor to the end of the block.
#define CURSOR_TO_END                                                                                        \
    VI(8, cursorWorld, 0), VI(8, cursorWorld, 1), VI(8, cursorWorld, 2), V(4, zoomLocked),                   \
        VI(4, colorRgb, 0), VI(4, colorRgb, 1), VI(4, colorRgb, 2), VI(4, colorRgb, 3), VI(4, colorRgb, 4),  \
        VI(4, colorRgb, 5), VI(4, colorRgb, 6), SKIP(8), SKIP(4), SKIP(4), SKIP(2), SKIP(2),                 \
        V(2, currentColor), SKIP(2), V(2, currentMarkerType), VI(8, extents, 0), VI(8, extents, 1),          \
        VI(8, extents, 2), VI(8, extents, 3), VI(2, scrollOrigin, 0), VI(2, scrollOrigin, 1),                \
        V(4, referenceOriginFixed), VI(4, scrollPosition, 0), VI(4, scrollPosition, 1),                      \
        VI(2, referenceOrigin, 0), VI(2, referenceOrigin, 1), VI(8, currentPoint, 0),                        \
        VI(8, currentPoint, 1), VI(8, currentPoint, 2), VI(8, moveFromPoint, 0), VI(8, moveFromPoint, 1),    \
        VI(8, moveToPoint, 0), VI(8, moveToPoint, 1), VI(8, moveVector, 0), VI(8, moveVector, 1),            \
        VI(8, moveVector, 2), SKIP(2), V(2, currentThickness), R1(4, 0x10), R1(8, 0x30), R1(8, 0x38),        \
        R1(8, 0x48), R1(8, 0x50), R1(8, 0x40), R1(8, 0x58), VI(8, joinReferenceSegment, 0),                  \
        VI(8, joinReferenceSegment, 1), VI(8, joinReferenceSegment, 2), VI(8, joinReferenceSegment, 3),      \
        R1(4, 0x60), R2(4, 0x10), R2(8, 0x30), R2(8, 0x38), R2(8, 0x40), R2(8, 0x48), R2(8, 0x50),           \
        R2(8, 0x58), R2(4, 0x60), R2(4, 0x64), VI(8, attachPoint5, 0), VI(8, attachPoint5, 1),               \
        V(4, headerWord1), VI(8, selectionBox, 0), VI(8, selectionBox, 1), VI(8, selectionBox, 2),           \
        VI(8, selectionBox, 3), VI(8, polarBasePoint, 0), VI(8, polarBasePoint, 1), V(8, lastSegmentAngle),  \
        V(8, lastSegmentLength), V(4, movingSelection), V(4, sheetWidth), V(4, sheetHeight)

// Block of the layout whose first word is the element count itself. Rows stand in file order: 234
// of them, with 2190 bytes outside the strings. Unlike the other table it holds the 440-byte
// attachGeometry and customUnitFactor, so code that uses those two must first check the layout.
// Adding, dropping or resizing a row also means changing the totals checked in readLegacyDrawing.
const std::vector<Row> kBlockA = {SKIP(4),
                                  SKIP(4),
                                  V(4, globalReference),
                                  V(4, changeLayerFlag),
                                  VI(4, toolButtons, 0),
                                  VI(4, toolButtons, 1),
                                  VI(4, toolButtons, 2),
                                  VI(4, toolButtons, 3),
                                  VI(4, toolButtons, 4),
                                  VI(4, toolButtons, 5),
                                  SKIP(4),
                                  VI(4, toolButtons, 6),
                                  VI(4, toolButtons, 7),
                                  SKIP(4),
                                  SKIP(4),
                                  SKIP(4),
                                  SKIP(4),
                                  SKIP(4),
                                  SKIP(4),
                                  V(4, zoomWindowActive),
                                  VI(4, toolButtons, 8),
                                  V(4, placingSheetCorner),
                                  SKIP(4),
                                  V(4, linePatternIndex),
                                  SKIP(4),
                                  VI(8, destination, 0),
                                  VI(8, destination, 1),
                                  VI(8, destination, 2),
                                  VI(8, destination, 3),
                                  VI(8, destination, 4),
                                  VI(8, destination, 5),
                                  VI(8, destination, 6),
                                  VI(8, destination, 7),
                                  VI(8, destination, 8),
                                  VI(8, destination, 9),
                                  V(440, attachGeometry),
                                  ATTACH_TO_CODES,
                                  V(8, customUnitFactor),
                                  UNITS_TO_CLIP,
                                  SKIP(4),
                                  SKIP(4),
                                  CURSOR_TO_END};

// Block of the layout marked by version word -1: 225 rows, with 1718 bytes outside the strings. It
// has fillPatternIndex and modifiedDrawingShown, which the other table lacks, and linePatternIndex
// comes before the tool buttons instead of after them. The shared macros cover the stretches where
// both layouts agree, so an edit inside one changes both tables.
const std::vector<Row> kBlockB = {SKIP(4),
                                  SKIP(4),
                                  V(4, globalReference),
                                  V(4, changeLayerFlag),
                                  V(4, linePatternIndex),
                                  SKIP(4),
                                  VI(4, toolButtons, 0),
                                  VI(4, toolButtons, 1),
                                  VI(4, toolButtons, 2),
                                  VI(4, toolButtons, 3),
                                  VI(4, toolButtons, 4),
                                  VI(4, toolButtons, 5),
                                  SKIP(4),
                                  VI(4, toolButtons, 6),
                                  VI(4, toolButtons, 7),
                                  V(4, fillPatternIndex),
                                  V(4, modifiedDrawingShown),
                                  VI(8, destination, 0),
                                  VI(8, destination, 1),
                                  VI(8, destination, 2),
                                  VI(8, destination, 3),
                                  VI(8, destination, 4),
                                  VI(8, destination, 5),
                                  VI(8, destination, 6),
                                  VI(8, destination, 7),
                                  VI(8, destination, 8),
                                  VI(8, destination, 9),
                                  ATTACH_TO_CODES,
                                  UNITS_TO_CLIP,
                                  SKIP(8),
                                  SKIP(4),
                                  SKIP(4),
                                  CURSOR_TO_END};

#undef V
#undef VI
#undef SKIP
#undef R1
#undef R2
#undef CODE
#undef SKIPSTR
#undef ATTACH_TO_CODES
#undef UNITS_TO_CLIP
#undef CURSOR_TO_END

// (offset, size) of the 146 fields of the old record form, in file order.
constexpr std::pair<uint8_t, uint8_t> kOldRecordFields[] = {
    {0x10, 4},  {0x0c, 2},  {0x00, 2},  {0x04, 4},  {0x08, 4},  {0x1a, 13}, {0x28, 2}, {0x64, 2},
    {0x2a, 2},  {0x18, 2},  {0x62, 2},  {0x60, 2},  {0x66, 2},  {0x30, 8},  {0x48, 8}, {0x38, 8},
    {0x50, 8},  {0x40, 8},  {0x58, 8},  {0x1a, 13}, {0x28, 2},  {0x2a, 2},  {0x18, 2}, {0x60, 2},
    {0x62, 2},  {0x30, 8},  {0x48, 8},  {0x40, 8},  {0x38, 8},  {0x50, 8},  {0x58, 8}, {0x1a, 13},
    {0x60, 4},  {0x28, 2},  {0x2a, 2},  {0x18, 2},  {0x68, 2},  {0x64, 4},  {0x30, 8}, {0x48, 8},
    {0x40, 8},  {0x38, 8},  {0x50, 8},  {0x58, 8},  {0x1a, 13}, {0x28, 2},  {0x2a, 2}, {0x18, 2},
    {0x30, 8},  {0x38, 8},  {0x40, 8},  {0x48, 8},  {0x1a, 13}, {0x28, 2},  {0x4e, 2}, {0x2a, 2},
    {0x18, 2},  {0x4c, 2},  {0x4a, 2},  {0x48, 2},  {0x50, 2},  {0x30, 8},  {0x38, 8}, {0x40, 8},
    {0x50, 8},  {0x1a, 13}, {0x28, 2},  {0x66, 2},  {0x5c, 4},  {0x48, 8},  {0x2a, 2}, {0x18, 2},
    {0x60, 2},  {0x68, 2},  {0x64, 2},  {0x58, 4},  {0x62, 2},  {0x30, 8},  {0x38, 8}, {0x40, 8},
    {0x1a, 13}, {0x28, 2},  {0x48, 4},  {0x2a, 2},  {0x18, 2},  {0x30, 8},  {0x38, 8}, {0x40, 8},
    {0x58, 8},  {0x4a, 2},  {0x48, 2},  {0x1a, 13}, {0x28, 2},  {0x2a, 2},  {0x50, 8}, {0x18, 2},
    {0x40, 4},  {0x30, 8},  {0x38, 8},  {0x7a, 2},  {0x1a, 2},  {0xbe, 2},  {0x7c, 1}, {0xbc, 2},
    {0x18, 2},  {0x59, 32}, {0x30, 40}, {0x80, 60}, {0x58, 1},  {0x20, 8},  {0x28, 8}, {0x1a, 13},
    {0x28, 2},  {0x40, 8},  {0x4c, 2},  {0x4e, 2},  {0x2a, 2},  {0x18, 2},  {0x4a, 2}, {0x48, 2},
    {0x30, 8},  {0x38, 8},  {0x50, 8},  {0x48, 8},  {0x40, 8},  {0x1a, 13}, {0x28, 2}, {0x5c, 2},
    {0x5e, 2},  {0x2a, 2},  {0x18, 2},  {0x5a, 2},  {0x58, 2},  {0x30, 8},  {0x38, 8}, {0x1a, 13},
    {0x28, 2},  {0x2a, 2},  {0x18, 2},  {0x60, 4},  {0x30, 8},  {0x48, 8},  {0x40, 8}, {0x38, 8},
    {0x50, 8},  {0x58, 8}};

// Adds up the row sizes for the consistency check in readLegacyDrawing. String rows count as 0, so
// the result is the length of the block without its strings, not the distance the archive really
// moves.
size_t fixedBytes(const std::vector<Row>& rows) {
    size_t n = 0;
    for (const Row& r : rows)
        n += r.size;
    return n;
}

// A contiguous piece of the old record that lands unchanged in the new one.
struct CopyRun {
    // Needs 16 bits, since offsets in the old record go up to 874. The other two members fit in 8
    // bits because neither a target offset nor a run length can exceed 192.
    uint16_t from; // offset in the 875-byte old record
    uint8_t to;    // offset in the 192-byte record
    uint8_t size;
};

// For each byte of the record, the byte of the old form that fills it (later fields win), or -1.
constexpr std::array<int, kElementSize> sourceOfEachByte() {
    // Walks the field table with `at` as the running position in the old record. The first entry,
    // 4 bytes at 0x10, makes old bytes 0 to 3 the source of record bytes 0x10 to 0x13; the second,
    // 2 bytes at 0x0c, takes old bytes 4 and 5. Offsets such as 0x1a and 0x28 occur many times,
    // and each later entry overwrites the source noted before.
    std::array<int, kElementSize> source{};
    // Unfilled bytes are marked with -1 because 0 is a real source position, the first byte of the
    // old record.
    for (int& s : source)
        s = -1;
    int at = 0;
    for (const auto& [offset, size] : kOldRecordFields) {
        for (int i = 0; i < size; ++i)
            source[offset + i] = at + i;
        // The position moves on by the whole field even when a later field replaces its bytes,
        // since the old record stores every field one after another.
        at += size;
    }
    return source;
}

// The fields reduce to a few runs of plain copies (21 of them, 180 bytes of the 875).
// With N = 0 the number of runs, else the N runs.
template <size_t N = 0> constexpr auto buildCopyRuns() {
    // Goes through the record byte by byte and joins neighbours into runs. It is used in two
    // passes because an array's length must be a constant: the pass with N = 0 gives the count
    // that the second pass takes as N. Both passes must form runs in the same way, so the logic is
    // shared and just the storing and the result differ.
    constexpr std::array<int, kElementSize> source = sourceOfEachByte();
    std::array<CopyRun, N == 0 ? 1 : N> runs{};
    size_t count = 0;
    CopyRun last{};
    for (size_t d = 0; d < kElementSize; ++d) {
        if (source[d] < 0) continue;
        // A run grows only when target and source both continue. Record bytes 4 to 7 come from old
        // bytes 8 to 11 and bytes 8 to 11 from old bytes 12 to 15, giving one run of 8. Record
        // bytes 0 and 1 come from old bytes 6 and 7, yet they stay apart from it, because record
        // bytes 2 and 3 have no source and break the target side.
        if (count > 0 && last.to + last.size == static_cast<int>(d) && last.from + last.size == source[d]) {
            ++last.size;
        } else {
            last = {static_cast<uint16_t>(source[d]), static_cast<uint8_t>(d), 1};
            ++count;
        }
        // Stored again after each byte, so the entry holds the run's final length once the run
        // ends. In the counting pass the array has a single unused entry and nothing is written.
        if constexpr (N != 0) runs[count - 1] = last;
    }
    if constexpr (N == 0)
        return count;
    else
        return runs;
}

// The inner call counts the runs and the outer one fills an array of exactly that length. Both
// happen at compile time, so a change to the field table carries through without further edits.
constexpr auto kCopyRuns = buildCopyRuns<buildCopyRuns()>();

// Where the record type lies in the old form.
constexpr size_t typeInOldRecord() {
    // Looks for one run that holds all four bytes of the type, so that convertOldRecords can read
    // it with a single copy. If the type were split over two runs or not covered, the result would
    // be the record length, and the static_assert below would stop the build.
    for (const CopyRun& r : kCopyRuns)
        if (r.to <= off::type && off::type + 4 <= size_t{r.to} + r.size) return r.from + (off::type - r.to);
    return kOldRecordBytes;
}
constexpr size_t kTypeInOldRecord = typeInOldRecord();
static_assert(kTypeInOldRecord + 4 <= kOldRecordBytes, "the old record form holds the type whole");

// One record from its old form, with the bytes no field covers zero. The runs are constants, so
// each copy is a few plain moves. The record is made whole on the stack and then written past the
// cache: its three lines of the store are written whole, so reading them in first would be wasted
// (the store is far larger than the caches, and the lines are not read again soon).
template <size_t... I> void convertOldRecord(const uint8_t* from, uint8_t* to, std::index_sequence<I...>) {
    // Zeroed so that bytes without a source come out as 0, and aligned because the 16-byte loads
    // below require an aligned address.
    alignas(64) uint8_t r[kElementSize] = {};
    (std::memcpy(r + kCopyRuns[I].to, from + kCopyRuns[I].from, kCopyRuns[I].size), ...);
#ifdef __SSE2__
    // Streaming stores fault on an address that is not a multiple of 16, so a store placed
    // otherwise takes the ordinary copy at the end. Both ways write the same 192 bytes, here as
    // twelve pieces of 16.
    if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
        for (size_t k = 0; k < kElementSize; k += 16) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(r + k));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), v);
        }
        return;
    }
#endif
    std::memcpy(to, r, kElementSize);
}

// Converts `count` records into to[0..count); the indexes of picture records among them, counted
// from `first`, go to `pictures`.
void convertOldRecords(const uint8_t* from, elemento* to, size_t count, size_t first,
                       std::vector<uint32_t>& pictures) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* old = from + i * kOldRecordBytes;
        // The index sequence unfolds into one copy per run, so the number of copies follows the
        // table.
        convertOldRecord(old, to[i].bytes.data(), std::make_index_sequence<kCopyRuns.size()>());
        // The type is taken from the old bytes, which are still in the batch buffer. Reading it
        // from the new record would fetch back a line that was just streamed out to memory.
        int32_t type;
        std::memcpy(&type, old + kTypeInOldRecord, sizeof type);
        // Noting picture records here spares readPayloads a second pass over the whole store.
        // Adding `first` turns the position in the batch into the index in the drawing: entry 5 of
        // the batch that starts at 128 is noted as 133.
        if (type == typeMetafile || type == typeBitmap) pictures.push_back(static_cast<uint32_t>(first + i));
    }
#ifdef __SSE2__
    _mm_sfence(); // the streamed records are seen by every thread that reads the store after this one
#endif
}

// The single way out for a file that cannot be taken. Problem texts are fragments without a final
// full stop, the form in which joinDrawingFile puts such a text into its own sentence.
[[noreturn]] void refuse(const std::string& problem) {
    throw DrawingFileError(problem);
}

// Starts with a blank so that it can be appended directly to a problem text: where(875) gives "
// (at byte 875)".
std::string where(uint64_t position) {
    return " (at byte " + std::to_string(position) + ")";
}

// Plays a row table against the archive, each row taking up where the one before stopped. Values
// are copied as raw bytes to their offset in LegacyValues. The record vector must already hold the
// converted reference records, because the record1 and record2 rows write into the first two and
// their values are the ones that stay.
void readBlock(ArchiveReader& ar, const std::vector<Row>& rows, LegacyDrawingContents& c) {
    uint8_t* values = reinterpret_cast<uint8_t*>(&c.values);
    for (const Row& r : rows) {
        switch (r.kind) {
        case Row::value:
            ar.read(values + r.target, r.size);
            break;
        case Row::skip:
            ar.skip(r.size);
            break;
        case Row::record1:
            ar.read(c.records[0].bytes.data() + r.target, r.size);
            break;
        case Row::record2:
            ar.read(c.records[1].bytes.data() + r.target, r.size);
            break;
        case Row::code:
            // The target serves as an index here, 0 to 4 in the order of the CODE rows.
            c.defaultCodes[r.target] = ar.string();
            break;
        case Row::skipString:
            (void)ar.string();
            break;
        }
    }
}

// Values that later code uses as indexes or counts must lie within what the program can hold.
void checkValues(const LegacyDrawingContents& c, uint64_t blockEnd) {
    // Runs after the whole block is read and before any of it is used. The apply and join
    // functions rely on it: they cast the three mode codes to their enums and size the colour list
    // without looking at the values again.
    const LegacyValues& v = c.values;
    // The first bad value ends the check, since refuse throws. The position given is the end of
    // the block, not that of the field: an angle unit of 3 in a block ending at byte 5000 reads
    // "its angle unit 3 is out of range (at byte 5000)".
    auto bad = [&](const std::string& what, long long value) {
        refuse("its " + what + " " + std::to_string(value) + " is out of range" + where(blockEnd));
    };
    if (v.angleUnit < 0 || v.angleUnit > 2) bad("angle unit", v.angleUnit);
    if (v.activeLayer < 0 || v.activeLayer > 99) bad("active layer", v.activeLayer);
    if (v.colorCount > kMaxColors) bad("colour count", v.colorCount);
    if (v.vertexBuffer > 100) bad("measuring chain length", v.vertexBuffer);
    if (v.circleSegments < 1 || v.circleSegments > 32766) bad("circle segment count", v.circleSegments);
    // The codes of what the next click does: only the ones the program knows.
    if (!isKnownInputMode(v.inputMode)) bad("input mode", v.inputMode);
    if (!isKnownDrawCommand(v.drawCommand)) bad("drawing command", v.drawCommand);
    if (!isKnownDrawState(v.drawState)) bad("drawing state", v.drawState);
}

// Reference record 1 (in the file) of a non-empty drawing says how many records there are.
// `pictures`: the records that were picture records as the records were read, ascending. The value
// block has written reference record 2's type since, so that record is looked at again.
void readPayloads(ArchiveReader& ar, LegacyDrawingContents& c, int32_t n,
                  const std::vector<uint32_t>& pictures) {
    // Reads the payload of one record if it is a picture record. The payloads carry no record
    // number, so calls must come in ascending record order; skipping or repeating one would assign
    // all later pictures to the wrong records.
    auto take = [&](size_t i) {
        elemento& e = c.records[i];
        if (e.type() != typeMetafile && e.type() != typeBitmap) return;
        std::memset(e.bytes.data() + off::metafileHandle, 0, 8); // handles of the saving program
        if (e.type() != typeMetafile) return;                    // bitmaps of these layouts carry no picture
        // Taken before the length word is read, so that the error text points at the length that
        // is wrong.
        const uint64_t at = ar.position();
        const uint32_t size = ar.u32();
        // Checked before the buffer is sized, so a damaged length ends in a clear refusal and not
        // in a huge allocation.
        if (size > ar.bytesLeft())
            refuse("the metafile of record " + std::to_string(i) + " is longer than the rest of the file" +
                   where(at));
        // A metafile of length 0 has no bytes to keep. The record stays with its handle cleared
        // and gets no entry in the picture list.
        if (size == 0) return;
        Picture pic;
        pic.kind = PictureKind::metafile;
        pic.bytes.resize(size);
        ar.read(pic.bytes.data(), size);
        c.pictures.emplace_back(i, std::move(pic));
    };
    // Record index 1 is examined whatever the list says, because the R2 row at 0x10 may have
    // changed its type since the list was made.
    take(1);
    // Indexes 0 and 1 are passed over, so the record handled just above is not read twice. The
    // upper bound includes n itself, as n + 1 records were read and the extra one may own a
    // metafile too.
    for (const uint32_t i : pictures)
        if (i >= 2 && i <= static_cast<uint32_t>(n)) take(i);
}

} // namespace

// The tables live as long as the program, so the returned reference may be kept.
const std::vector<LegacyRow>& legacyBlockRows(bool layoutB) {
    return layoutB ? kBlockB : kBlockA;
}
// Gives the compile-time field table as a vector, built at the first call and shared by later
// ones. Its order is the file order, so offsets in the old record are found by adding up the
// sizes.
const std::vector<std::pair<uint8_t, uint8_t>>& oldRecordFields() {
    static const std::vector<std::pair<uint8_t, uint8_t>> fields(std::begin(kOldRecordFields),
                                                                 std::end(kOldRecordFields));
    return fields;
}

int oldRecordThreads(size_t count) {
    // Below some thousands of records a thread costs more than it saves.
    constexpr size_t kRecordsPerThread = 8192;
    // The number of cores is the upper limit and 1 the lower. Up to 16383 records the division
    // gives at most 1, so one thread does the work; 20000 records give 2.
    const auto cores = static_cast<size_t>(platform::stepThreads());
    return static_cast<int>(std::clamp<size_t>(count / kRecordsPerThread, 1, cores));
}

// Reads and converts `count` records from the archive's present position and returns the indexes
// of the picture records in ascending order, which readPayloads depends on. `out` must have room
// for all of them. `threads` is a wish that may be lowered. With one thread or several, the
// archive stands right behind the last record afterwards.
std::vector<uint32_t> readOldRecords(ArchiveReader& ar, elemento* out, size_t count, int threads) {
    // Records go through a buffer that stays in the reading core's cache (and below the size the
    // allocator maps afresh); only the 180 bytes of each 875 that the fields leave standing reach
    // the store.
    constexpr size_t kBatch = 128;
    // Several threads cannot share one moving read position, so an archive that cannot read at a
    // given place is read by one thread from front to back.
    if (threads > 1 && !ar.readsAtPositions()) threads = 1;
    // No thread gets less than a batch.
    const size_t batches = (count + kBatch - 1) / kBatch;
    // 300 records make 3 batches, so a request for 8 threads becomes 3. With no records there are
    // 0 batches, yet one thread remains and its loop simply does not run.
    threads =
        static_cast<int>(std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(batches, 1)));
    // One list per thread, so picture indexes can be noted without a lock.
    std::vector<std::vector<uint32_t>> pictures(static_cast<size_t>(threads));
    if (threads == 1) {
        // Left uninitialised because each read fills the part that is converted next. A small
        // drawing gets a buffer of just its own size.
        const auto buffer =
            std::make_unique_for_overwrite<uint8_t[]>(std::min(count, kBatch) * kOldRecordBytes);
        for (size_t first = 0; first < count; first += kBatch) {
            const size_t take = std::min(kBatch, count - first);
            ar.read(buffer.get(), take * kOldRecordBytes);
            convertOldRecords(buffer.get(), out + first, take, first, pictures[0]);
        }
        // An element of a local vector is not moved on return by itself, so without std::move the
        // list would be copied.
        return std::move(pictures[0]);
    }
    // Each thread reads its own run of records at their place in the file and is the first to touch
    // its part of the store, so the page faults of the fresh store are shared out too. The calling
    // thread tells the progress of them all.
    const uint64_t start = ar.position();
    // Guards `failure` alone. The records need no lock, as the runs do not overlap, and the two
    // counters are atomic.
    std::mutex lock;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    std::atomic<size_t> done{0};
    // Relaxed order is enough: the count feeds the progress display and nothing reads records on
    // the strength of it.
    auto tell = [&] { ar.tellProgress(start + done.load(std::memory_order_relaxed) * kOldRecordBytes); };
    auto work = [&](int t) {
        try {
            // The end of one run is computed by the same formula as the start of the next, so no
            // record is left out or done twice. 1000 records on 3 threads give 0 to 332, 333 to
            // 665 and 666 to 999.
            const size_t low = count * static_cast<size_t>(t) / static_cast<size_t>(threads);
            const size_t high = count * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
            const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kBatch * kOldRecordBytes);
            // The flag is looked at between batches, so after a failure elsewhere a thread
            // finishes at most the batch it is in.
            for (size_t first = low; first < high && !failed.load(std::memory_order_relaxed);
                 first += kBatch) {
                const size_t take = std::min(kBatch, high - first);
                // The place is worked out from the start of the records and not from the archive's
                // own position, which all the threads share: record 128 lies 112000 bytes after
                // `start`.
                ar.readAt(buffer.get(), take * kOldRecordBytes, start + first * kOldRecordBytes);
                convertOldRecords(buffer.get(), out + first, take, first, pictures[static_cast<size_t>(t)]);
                done.fetch_add(take, std::memory_order_relaxed);
                if (t == 0) tell();
            }
        } catch (...) {
            // An exception must not leave a worker thread, so it is kept here and thrown again by
            // the caller. If several runs fail, the first one to get the lock is reported.
            std::lock_guard<std::mutex> guard(lock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    // Where the workers are taken (a read from a task of theirs), the runs go one after another here.
    if (!platform::runOnWorkersTelling(threads, work, tell))
        for (int t = 0; t < threads; ++t)
            work(t);
    // Thrown before the archive is moved on and before the lists are joined, so a partly filled
    // store never comes back as a result.
    if (failure) std::rethrow_exception(failure);
    // Inside the loop run 0 alone reports, so this last call brings the display up to the records
    // finished by the others.
    tell();
    // The value block is read sequentially from the archive's own position, so that position has
    // to be put behind the records that were read by place.
    ar.skip(count * kOldRecordBytes);
    // The runs are in file order, so their lists joined are in order too.
    for (size_t t = 1; t < pictures.size(); ++t)
        pictures[0].insert(pictures[0].end(), pictures[t].begin(), pictures[t].end());
    // Moved for the same reason as in the single-thread case.
    return std::move(pictures[0]);
}

// Fills `c` from an archive whose first word has already been read and is passed as versionWord.
// The steps follow the file and cannot be exchanged: records, value block, payloads. Any problem
// leaves as a DrawingFileError with the open drawing untouched, since nothing outside `c` is
// written.
void readLegacyDrawing(ArchiveReader& ar, int32_t versionWord, LegacyDrawingContents& c, int32_t capacity) {
    // Worked out once, at the first call. It catches an edit to the tables that changes a size or
    // a row count; two rows of equal size put in the wrong order would pass.
    static const bool checked = [] {
        // The layouts' sizes, as the files have them: every field accounted for.
        size_t record = 0;
        for (const auto& f : kOldRecordFields)
            record += f.second;
        return record == kOldRecordBytes && fixedBytes(kBlockA) == 2190 && fixedBytes(kBlockB) + 4 == 1722 &&
               kBlockA.size() == 234 && kBlockB.size() == 225;
    }();
    // The result is kept, so with inconsistent tables each call refuses instead of reading values
    // from shifted positions.
    if (!checked) refuse("the reader's own layout tables are inconsistent");

    // The first word has two meanings: -1 announces the other layout, with the count in the next
    // word, while any other value is itself the count.
    const bool layoutB = versionWord == -1;
    c.version = versionWord;
    const uint64_t countAt = ar.position();
    const int32_t n = layoutB ? ar.i32() : versionWord;
    // Brings the caller's capacity into a usable range: 0 becomes 2, room for the two reference
    // records, and anything above 450000 becomes 450000.
    const int32_t limit = std::clamp(capacity, 2, 450000);
    if (n < 1 || n > limit)
        refuse("the element count " + std::to_string(n) + " lies outside 1 to " + std::to_string(limit) +
               where(countAt));
    // Computed in 64 bits and for one record more than the count, because an extra record follows
    // the counted ones. A count of 10 needs 11 times 875, or 9625 bytes.
    const uint64_t recordBytes = (static_cast<uint64_t>(n) + 1) * kOldRecordBytes;
    // Tested before the store is sized, so a truncated file or a wrong count is refused without
    // allocating room for records that are not there.
    if (recordBytes > ar.bytesLeft())
        refuse("the file holds fewer than the " + std::to_string(n + 1) + " records it announces" +
               where(countAt));
    c.count = n;
    // At least 3, because the step at the end may write index 2. A count of 1 would otherwise give
    // just 2 records.
    c.records.resize(std::max<size_t>(static_cast<size_t>(n) + 1, 3));
    const size_t total = static_cast<size_t>(n) + 1;
    const std::vector<uint32_t> pictures =
        readOldRecords(ar, c.records.data(), total, oldRecordThreads(total));
    // Comes after the records because it overwrites fields of the first two, and before the
    // payloads because those lie behind it in the file.
    readBlock(ar, layoutB ? kBlockB : kBlockA, c);
    // The archive now stands at the end of the block, which is the position the error texts give.
    checkValues(c, ar.position());
    readPayloads(ar, c, n, pictures);

    // The extra record after the counted ones is element 3; its metafile moves with it, so that no
    // two records ever share one picture.
    if (n != 2) {
        // With a count of 5, indexes 0 to 5 were read and index 5, the extra record, replaces
        // index 2. With a count of 2 the extra record is already at index 2, hence the condition.
        c.records[2] = c.records[static_cast<size_t>(n)];
        // The picture of the replaced record goes first. If the renumbering below came before
        // this, the moved picture would carry index 2 as well and be erased with it.
        std::erase_if(c.pictures, [](const auto& p) { return p.first == 2; });
        for (auto& p : c.pictures)
            if (p.first == static_cast<size_t>(n)) p.first = 2;
        // The record that was copied from must not keep a handle too.
        std::memset(c.records[static_cast<size_t>(n)].bytes.data() + off::metafileHandle, 0, 8);
    }
}

// Makes the contents the open document. The records and pictures are moved out of `c`, while its
// values are still read down to the end, so `c` must outlive the call and cannot be applied again.
// The values are taken as checked by readLegacyDrawing.
void applyLegacyDrawing(LegacyDrawingContents&& c) {
    DrawingState& d = drawing;
    const LegacyValues& v = c.values;
    const bool layoutB = c.version == -1;
    // Has to come first: it starts a new document, and whatever the file supplies is set on top of
    // it. Settings the old layouts do not hold stay as it leaves them.
    theDocument().OnNewDocument();
    d.formatVersion = c.version;

    // Records and pictures. A drawing always holds its two reference records.
    d.elementList.swap(c.records);
    // The count in the file may be 1. The store then still has the 3 records readLegacyDrawing
    // made room for, so counting 2 is within bounds.
    d.elementCount = std::max(c.count, 2);
    PictureStore& store = pictureStore();
    // The store gives each picture a new handle, which is written into the record the picture
    // belongs to. The indexes are zero-based and already renumbered for the record moved to index
    // 2.
    for (auto& [index, picture] : c.pictures) {
        const uint32_t handle = store.add(std::move(picture));
        d.elementList[index].setU32(off::metafileHandle, handle);
    }
    // Done once the record store and the count are both final, as it works on the two together.
    repairPolygonBlocks(d.elementList, d.elementCount);

    d.globalReference = v.globalReference;
    d.changeLayerFlag = v.changeLayerFlag;
    viewState.zoomWindowActive = v.zoomWindowActive;
    viewState.placingSheetCorner = v.placingSheetCorner;
    interaction.linePatternIndex = v.linePatternIndex;
    AttachState& a = attachState;
    // The other layout has no rows for these two, so for it the values of the new document are
    // left alone.
    if (layoutB) {
        a.modifiedDrawingShown = v.modifiedDrawingShown;
        interaction.fillPatternIndex = v.fillPatternIndex;
    }
    // The ten numbers are five x, y pairs: numbers 0 and 1 make the first point, 8 and 9 the
    // fifth.
    for (int i = 0; i < 5; ++i)
        a.destinationPoints[i] = {v.destination[2 * i], v.destination[2 * i + 1]};
    // These bytes exist in one layout alone. In the other, v.attachGeometry was never filled from
    // the file and must not be used.
    if (!layoutB) readAttachGeometry(a.attachGeometry, v.attachGeometry);
    a.originalDrawingVisible = v.originalDrawingVisible;
    a.modifiedDrawingVisible = v.modifiedDrawingVisible;
    a.attachMode = v.attachMode;
    // The cast is valid because checkValues has refused unknown codes; the same holds for the
    // drawing command and drawing state below.
    setInputMode(static_cast<InputMode>(v.inputMode));
    interaction.buttonDown = v.buttonDown;
    viewState.pointerDragging = v.pointerDragging;

    // The text font: the whole LOGFONT, then the fields the block repeats.
    elemento scratch;
    // The font bytes are laid into an empty record at the place where text records keep theirs, so
    // that font() does the decoding and there is one description of the font layout.
    std::memcpy(scratch.bytes.data() + off::font, v.textFont, sizeof v.textFont);
    d.textFont = scratch.font();
    // From here on the separately stored fields replace what the decoded font gave, so they win
    // where the two differ.
    d.textFont.height = v.textFontHeight;
    std::memcpy(d.textFont.faceName, v.textFontFace, sizeof d.textFont.faceName);
    // The name field in the file may be filled to its last byte, so the terminator is set here.
    d.textFont.faceName[sizeof d.textFont.faceName - 1] = '\0';
    d.textFont.outPrecision = v.textFontOutPrecision;
    d.textFont.clipPrecision = v.textFontClipPrecision;
    d.textFont.quality = v.textFontQuality;
    d.textFont.pitchAndFamily = v.textFontPitchAndFamily;

    interaction.curveInputMethod = v.curveInputMethod;
    setDrawCommand(static_cast<DrawCommand>(v.drawCommand));
    d.colorCount = static_cast<int16_t>(v.colorCount);
    setDrawState(static_cast<DrawState>(v.drawState));
    interaction.calculatorOpen = v.calculatorOpen;
    d.scaleCoefficientX = v.scaleCoefficientX;
    d.scaleCoefficientY = v.scaleCoefficientY;
    d.currentZ = v.currentZ;
    interaction.constraintVertical = v.verticalConstraint;
    interaction.constraintHorizontal = v.horizontalConstraint;
    interaction.snapToPoints = v.snapToPoints;
    interaction.snapToZ = v.snapToZ;
    d.angleUnit = v.angleUnit;
    d.angleDirection = v.angleDirection;
    // The store's capacity: never below what the drawing holds, never above the store's own limit.
    d.elementCapacity = std::clamp(v.elementCapacity, d.elementCount, 450000);

    // Fields are set one by one in the existing structure, so a layer setting without a row in the
    // block keeps its value from the new document.
    layerSettingsBlock& l = d.layerSettings;
    l.activeLayer = v.activeLayer;
    std::copy(std::begin(v.layerVisible), std::end(v.layerVisible), l.layerVisible);
    l.dimOtherLayers = v.dimOtherLayers;
    l.activeLayerOnly = v.activeLayerOnly;
    l.hatchingsVisible = v.hatchingsVisible;
    l.textsVisible = v.textsVisible;
    l.tolvCodesVisible = v.tolvCodesVisible;
    d.codeFlagValue = v.codeFlag;
    // Matches the five CODE rows of the tables. The codes lie outside LegacyValues because they
    // are strings.
    for (size_t i = 0; i < 5; ++i)
        d.defaultCodes[i] = c.defaultCodes[i];
    d.currentCategory = v.currentCategory;
    d.currentSet = v.currentSet;

    InteractionState& in = interaction;
    std::copy(std::begin(v.calculatorRegisters), std::end(v.calculatorRegisters), in.calculatorRegisters);
    in.measuredArea = v.measuredArea;
    in.measuredPerimeter = v.measuredPerimeter;
    in.measuredChainLength = v.measuredChainLength;
    in.measuredDelta = {v.measuredDelta[0], v.measuredDelta[1], v.measuredDelta[2]};
    in.measuredStart = {v.measuredStart[0], v.measuredStart[1], v.measuredStart[2]};
    in.measuredEnd = {v.measuredEnd[0], v.measuredEnd[1], v.measuredEnd[2]};
    in.measuredChordLength = v.measuredChordLength;
    in.measuredChordAzimuth = v.measuredChordAzimuth;
    in.measuredFirstMoment[0] = v.measuredFirstMoment[0];
    in.measuredFirstMoment[1] = v.measuredFirstMoment[1];
    in.measuredCentroidOffset = {v.measuredCentroidOffset[0], v.measuredCentroidOffset[1]};
    // At most 100, by checkValues.
    in.vertexBufferCount = v.vertexBuffer;
    d.circleSegments = v.circleSegments;

    // Stored in one layout alone, like the attach geometry.
    if (!layoutB) d.customUnitFactor = v.customUnitFactor;
    d.unitFactor = v.unitFactor;
    d.fitWidthBase = v.fitWidthBase;
    d.fitHeightBase = v.fitHeightBase;
    d.designScale = v.designScale;
    d.sheetWidthCm = v.sheetWidthCm;
    d.sheetHeightCm = v.sheetHeightCm;
    d.fitWidthCm = v.fitWidthCm;
    d.fitHeightCm = v.fitHeightCm;
    d.fitHeight = v.fitHeight;
    d.fitWidth = v.fitWidth;
    d.worldUnitsPerSheetUnit = v.worldUnitsPerSheetUnit;
    d.worldUnitsPerPoint = v.worldUnitsPerPoint;
    // The three related numbers are taken as stored and not worked out again from the first.
    d.lastSegmentSlope.slope = v.lastSegmentSlope[0];
    d.lastSegmentSlope.slopeSquared = v.lastSegmentSlope[1];
    d.lastSegmentSlope.inverseOnePlusSlopeSquared = v.lastSegmentSlope[2];
    in.constraintPerpendicular = v.perpendicularConstraint;
    in.constraintParallel = v.parallelConstraint;
    d.headerWord2 = v.headerWord2;
    in.pointTyped = v.pointTyped;
    in.polygonStarted = v.polygonStarted;
    viewState.exportingImage = v.exportingImage;
    in.lastSelectionWasSingle = v.lastSelectionWasSingle;
    in.selectionActive = v.selectionActive;
    in.multipleSelection = v.multipleSelection;
    in.selectedCount = v.selectedCount;
    in.selectedIndex = v.selectedIndex;
    d.gridStep = {v.gridStep[0], v.gridStep[1]};
    d.snapToGrid = v.snapToGrid;
    d.unsnappedPoint = {v.unsnappedPoint[0], v.unsnappedPoint[1]};
    // The output choices belong to the attach state, although the block stores them between the
    // grid and cursor values.
    a.outputResolution = v.outputResolution;
    a.colourDepthChoice = v.colourDepthChoice;
    a.transparencyChoice = v.transparencyChoice;
    a.clipMode = v.clipMode;
    in.cursorWorld = {v.cursorWorld[0], v.cursorWorld[1], v.cursorWorld[2]};
    viewState.zoomLocked = v.zoomLocked;
    // The block has room for seven colours and holds no names. With a colorCount above 7, the
    // entries from index 7 on keep what the new document put there.
    for (size_t i = 0; i < 7; ++i)
        d.colorTable[i].rgb = v.colorRgb[i];
    d.currentColor = v.currentColor;
    d.currentMarkerType = v.currentMarkerType;
    // The order in the file is minimum x, minimum y, maximum x, maximum y.
    d.extentsMin = {v.extents[0], v.extents[1]};
    d.extentsMax = {v.extents[2], v.extents[3]};
    viewState.scrollOriginX = v.scrollOrigin[0];
    viewState.scrollOriginY = v.scrollOrigin[1];
    viewState.referenceOriginFixed = v.referenceOriginFixed;
    viewState.scrollPositionX = v.scrollPosition[0];
    viewState.scrollPositionY = v.scrollPosition[1];
    // Stored as 2-byte integers; the casts are needed because a braced list does not accept an
    // integer variable for a double.
    viewState.referenceOrigin = {static_cast<double>(v.referenceOrigin[0]),
                                 static_cast<double>(v.referenceOrigin[1])};
    in.currentPoint = {v.currentPoint[0], v.currentPoint[1], v.currentPoint[2]};
    in.moveFromPoint = {v.moveFromPoint[0], v.moveFromPoint[1]};
    in.moveToPoint = {v.moveToPoint[0], v.moveToPoint[1]};
    in.moveVector = {v.moveVector[0], v.moveVector[1], v.moveVector[2]};
    d.currentThickness = v.currentThickness;
    // The four numbers are the x, y of the first reference point and then of the second.
    // joinDrawingFile later passes this pair on as the open drawing's reference.
    d.joinReferenceSegment[0] = {v.joinReferenceSegment[0], v.joinReferenceSegment[1]};
    d.joinReferenceSegment[1] = {v.joinReferenceSegment[2], v.joinReferenceSegment[3]};
    d.attachPoint5 = {v.attachPoint5[0], v.attachPoint5[1]};
    d.headerWord1 = v.headerWord1;
    std::copy(std::begin(v.selectionBox), std::end(v.selectionBox), in.selectionBox);
    in.polarBasePoint = {v.polarBasePoint[0], v.polarBasePoint[1]};
    d.lastSegmentAngle = v.lastSegmentAngle;
    d.lastSegmentLength = v.lastSegmentLength;
    in.movingSelection = v.movingSelection;
    d.sheetWidth = v.sheetWidth;
    d.sheetHeight = v.sheetHeight;

    // Left until the records, destination points and attachPoint5 are all in place, so that the
    // transform is not made from the previous document's values.
    recomputeAttachTransform();
    // Equal counts mean that nothing was added since loading; joinDrawingFile likewise takes a
    // countBeforeAdd below elementCount as the sign of an addition.
    d.countBeforeAdd = d.elementCount;
    documentWindow()->invalidateView();
}

// Turns old contents into the form joinDrawingContents expects. The open drawing is read, not
// altered: settings that the old layouts lack are copied from it. The attach state is changed for
// a moment and put back before the function returns.
DrawingFileContents legacyDrawingForJoin(LegacyDrawingContents&& c) {
    const DrawingState& d = drawing;
    const LegacyValues& v = c.values;
    const bool layoutB = c.version == -1;
    DrawingFileContents f;
    f.version = c.version;

    // Header words.
    f.attachPoint5 = {v.attachPoint5[0], v.attachPoint5[1]};
    f.headerWord1 = v.headerWord1;
    f.headerWord2 = v.headerWord2;
    // These three have no row in either table, so the open drawing's own values are carried.
    f.xyzFormatMode = d.xyzFormatMode;
    f.zoomScale = viewState.zoomScale;
    f.gripTolerance = viewState.gripTolerance;

    // Records, as the loader leaves them: the reference records filled in by the value block, the
    // extra record already moved to element 3, polygon blocks made whole.
    f.recordCount = std::max(c.count, 2);
    // The vector may be longer than recordCount: a count of 5 leaves 6 records. The join goes by
    // recordCount, so the last one is not appended.
    f.records.swap(c.records);
    repairPolygonBlocks(f.records, f.recordCount);
    // The indexes remain zero-based record positions, which is how joinDrawingContents matches
    // pictures to records.
    f.pictures = std::move(c.pictures);

    // Tail.
    layerSettingsBlock& l = f.layerSettings;
    // Starts from the open drawing's settings, so that members the block does not hold are not
    // reset when the tail is applied.
    l = d.layerSettings;
    l.activeLayer = v.activeLayer;
    std::copy(std::begin(v.layerVisible), std::end(v.layerVisible), l.layerVisible);
    l.dimOtherLayers = v.dimOtherLayers;
    l.activeLayerOnly = v.activeLayerOnly;
    l.hatchingsVisible = v.hatchingsVisible;
    l.textsVisible = v.textsVisible;
    l.tolvCodesVisible = v.tolvCodesVisible;
    // The block stores colour values without names.
    f.colorsHaveNames = false;
    // The size is bounded by kMaxColors through checkValues, which also keeps the index into the
    // open drawing's table within range.
    f.colors.resize(v.colorCount);
    // With 9 colours, indexes 0 to 6 come from the file, and 7 and 8 from the open drawing, since
    // the block stores seven.
    for (size_t i = 0; i < f.colors.size(); ++i)
        f.colors[i].rgb = i < 7 ? v.colorRgb[i] : d.colorTable[i].rgb;
    f.unitCode = d.unitCode;
    f.unitFactor = v.unitFactor;
    f.designScale = v.designScale;
    f.sheetWidthCm = v.sheetWidthCm;
    f.sheetWidth = v.sheetWidth;
    f.sheetHeightCm = v.sheetHeightCm;
    f.sheetHeight = v.sheetHeight;

    // The attach block is made by the block writer from the attach state with the file's values in
    // it; the state itself is put back at once.
    AttachState& a = attachState;
    // Each attach member overwritten below needs a copy here and a line that restores it. A member
    // set without one would leave the file's value in the open drawing even if the join is refused
    // later.
    const int32_t keptMode = a.attachMode, keptOriginal = a.originalDrawingVisible;
    const int32_t keptModified = a.modifiedDrawingVisible;
    point2 keptDestinations[5];
    std::copy(std::begin(a.destinationPoints), std::end(a.destinationPoints), keptDestinations);
    const attachGeometryBlock keptGeometry = a.attachGeometry;
    a.attachMode = v.attachMode;
    for (int i = 0; i < 5; ++i)
        a.destinationPoints[i] = {v.destination[2 * i], v.destination[2 * i + 1]};
    a.originalDrawingVisible = v.originalDrawingVisible;
    a.modifiedDrawingVisible = v.modifiedDrawingVisible;
    // For the layout without these bytes the open drawing's geometry stays in the state and so
    // goes into the block.
    if (!layoutB) readAttachGeometry(a.attachGeometry, v.attachGeometry);
    // Must stand between setting the file's values and restoring the kept ones, because the writer
    // takes its data from the shared state.
    writeAttachBlock(f.attachBlock.data());
    a.attachMode = keptMode;
    std::copy(std::begin(keptDestinations), std::end(keptDestinations), a.destinationPoints);
    a.originalDrawingVisible = keptOriginal;
    a.modifiedDrawingVisible = keptModified;
    a.attachGeometry = keptGeometry;
    // Neither of the old layouts has anything after the metafile bytes that is read as a mesh.
    f.hasMeshes = false;
    return f;
}
