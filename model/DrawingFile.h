// The program's own drawing file (.vlm): writer of the current layout (version 9) and reader of
// versions 9, 8, -3 and -2; the older layouts -1 and 1..7 are read by LegacyDrawing.h, and a Join or Add
// into a non-empty drawing goes on in JoinDrawing.h.
//
// Layout of version 9: a 44-byte header (version, attach point 5, headerWord1, xyzFormatMode,
// headerWord2, zoomScale, gripTolerance); elementCount records of 192 bytes, each picture record
// followed by its payload (type 10: u32 n and n metafile bytes; type 11: u32 n, a 14-byte BMP file
// header and an n-byte packed DIB, or only u32 0 when the record holds no picture); the tail
// (layer settings, colours, units and sheet, the 654-byte attach block, origin and destination mesh).
//
// Reading never touches the program state until the whole file has been read and checked: the file
// is parsed into a DrawingFileContents, and only then applied. A damaged file is refused with a
// message naming the file and the problem, and the drawing in memory stays as it was.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementList.h"
#include "LegacyDrawing.h"
#include "Pictures.h"
#include "State.h"

class ArchiveReader;
class ArchiveWriter;

inline constexpr int32_t kCurrentDrawingVersion = 9;
inline constexpr size_t kDrawingHeaderSize = 44;
inline constexpr size_t kAttachBlockBytes = 654;

// A file that cannot be taken: the text says what is wrong with it.
class DrawingFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Everything a drawing file holds, read and checked but not yet applied.
struct DrawingFileContents {
    int32_t version = 0;
    // Header.
    point2 attachPoint5;
    int32_t headerWord1 = 0;
    uint16_t xyzFormatMode = 0;
    uint16_t headerWord2 = 0;
    double zoomScale = 0;
    double gripTolerance = 0;
    // Records 1..recordCount, plus one spare zero record; the handle bytes of picture records are 0.
    ElementList records;
    int32_t recordCount = 0;
    // Picture payloads by 0-based record index.
    std::vector<std::pair<size_t, Picture>> pictures;
    // 0-based indexes of bitmap records whose packed DIB could not be rebuilt.
    std::vector<size_t> unreadableBitmaps;
    // Tail.
    layerSettingsBlock layerSettings;
    bool colorsHaveNames = true; // false for versions below 9: only the rgb values are stored
    std::vector<colorEntry> colors;
    uint32_t unitCode = 0;
    double unitFactor = 0;
    double designScale = 0;
    double sheetWidthCm = 0;
    int32_t sheetWidth = 0;
    double sheetHeightCm = 0;
    int32_t sheetHeight = 0;
    std::array<uint8_t, kAttachBlockBytes> attachBlock{};
    bool hasMeshes = false;
    meshGrid originMesh;
    meshGrid destinationMesh;
};

// Reads what follows the version word of a version -3, -2 or 8 and above file (versions above 9
// read as 9). Throws DrawingFileError or ArchiveError. `capacity` bounds the record count.
void readDrawingBody(ArchiveReader& ar, int32_t version, DrawingFileContents& out, int32_t capacity);

// Makes the contents the open drawing, in the reader's order: a new document first (unless a Join or
// Add reads into an empty drawing), the header fields, the records and their pictures (a bitmap that
// cannot be rebuilt is reported with "Insufficient Memory!"), the tail, then the after-load steps:
// attach recompute, shiftDrawingToPositive, undo cleared, view repainted.
void applyDrawing(DrawingFileContents&& contents);

// Pieces of applyDrawing that a Join or Add takes too: the header's xyzFormatMode, headerWord2 and
// zoom; the tail (layer settings, colours, units and sheet, georeference scale, attach block, meshes).
void applyDrawingHeaderWords(const DrawingFileContents& contents);
void applyDrawingTail(DrawingFileContents& contents);

// Writes the version-9 layout of the open drawing. formatVersion is 9 afterwards; undo is cleared.
void writeDrawing(ArchiveWriter& ar);

// The load side of the document's serialize step: reads the version word and dispatches. Returns
// false when the version word is no drawing's (0, -4 and below): the drawing is untouched. Throws
// DrawingFileError or ArchiveError on a file that cannot be taken; the drawing is then unchanged.
bool loadDrawingArchive(ArchiveReader& ar);

// A drawing file read whole and checked, not yet the open drawing: the current layout or one of
// the older ones.
struct DrawingFileRead {
    int32_t version = 0;
    std::optional<DrawingFileContents> current;
    std::optional<LegacyDrawingContents> legacy;
};

// What a drawing file is read for: opened, it may hold as many records as the store; joined, as
// many as the store can ever hold (the join checks the room beside the open drawing itself).
enum class DrawingFileUse { open, join };

// By path, in two steps so that a file is known to be good before the open drawing is given up:
// readDrawingFile reads it whole into `out` and leaves the drawing alone; on failure `error` holds
// a message naming the file and the problem (for the caller's message box): "The drawing file
// "<name>" cannot be read: ..." (or "cannot be joined: ..."). A version word that is no drawing's
// (0, -4 and below: random bytes, a foreign file renamed) is refused too, so that a later Save
// cannot write an empty drawing over such a file. applyDrawingFile then makes it the open
// drawing, as File > Open does.
bool readDrawingFile(const std::string& path, DrawingFileRead& out, std::string& error,
                     DrawingFileUse use = DrawingFileUse::open);
// Why the drawing in `contents` cannot be taken whole: the first bitmap record whose picture cannot
// be rebuilt, by its element number in the file. Empty when every picture can be.
std::string unreadableBitmapProblem(const DrawingFileContents& contents);
void applyDrawingFile(DrawingFileRead&& read);
// Reads the file into the open drawing as the serialize step does (also appending, while a Join
// command runs); the same refusals, with the drawing unchanged.
bool readDrawing(const std::string& path, std::string& error);
// Writes to a temporary file beside `path` and renames it over `path` only when everything was
// written (and, with `syncToDisk`, flushed to the disk): a failed save leaves the old file intact.
bool writeDrawing(const std::string& path, std::string& error, bool syncToDisk = true);

// Polygon blocks of a damaged file could make later walks run past the store: cuts each header's
// vertex count among records 3..count to the vertex records that really follow it.
void repairPolygonBlocks(ElementList& records, int32_t count);

// Moves the whole drawing so that no segment end, marker or origin attach point has a negative
// sheet coordinate: the smallest one becomes 1. Used after a drawing load and after an XYZ import.
void shiftDrawingToPositive();

// The 14-byte BMP file header written before a packed DIB: "BM", n + 14, 0, 0, offset of the pixel
// rows. Empty when `dib` is too short to hold a DIB header.
std::optional<std::array<uint8_t, 14>> bmpFileHeaderFor(std::span<const uint8_t> dib);
// True when `dib` is a packed DIB whose header, colour table and pixel rows lie within its bytes and
// that the picture code can rebuild; a bitmap payload that fails here is reported on loading.
bool isUsablePackedDib(std::span<const uint8_t> dib);
