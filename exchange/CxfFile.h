// The CXF cadastral map sheet reader (no writer): parcel boundaries (BORDO) become polygons with a
// label, lines (LINEA) segments or polygons, texts (TESTO) text elements, each kind on its fixed
// layer; symbol (SIMBOLO) and fiducial point (FIDUCIALE) sections are passed over.
//
// Lines end at CR, at LF (a LF after a CR belongs to it), or after 255 characters; TABs are dropped
// and one leading blank is removed. Sections start at lines beginning, case-sensitively, with their
// keyword; every other line is skipped. Coordinates are world coordinates; angles are radians.
//
// The file is parsed whole before anything is added: a count that does not agree with the lines
// that follow, a number that is not one, a section cut short or more elements than the store can
// still take refuse the file with a message naming the line, and the drawing stays as it was.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"

class ByteFile;

class CxfFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The lines of a CXF text as the section reader sees them.
std::vector<std::string> splitCxfLines(std::string_view bytes);

// One element to add, in file order.
struct CxfItem {
    enum Kind : uint8_t { polygon, segment, label } kind = polygon;
    int16_t layer = 0;
    uint16_t thickness = 1;
    uint16_t color = 1;
    uint16_t linePattern = 1; // for texts: the angle code
    uint32_t firstPoint = 0;  // into CxfSheet::points (world coordinates)
    uint32_t pointCount = 0;
    std::string text; // texts, at most 40 characters
};

struct CxfSheet {
    std::vector<CxfItem> items;
    std::vector<point2> points;
    size_t records() const; // element records the items take
};

// Told the keyword of each section as the reader reaches it ("BORDO", "LINEA", "TESTO", "SIMBOLO",
// "FIDUCIALE"), for the bottom bar; once for a run of sections of one kind.
using CxfSectionShown = std::function<void(const std::string& keyword)>;

// Parses the lines into items. `angleUnit` converts the file's radians to the stored angle codes.
// Throws CxfFileError naming the line.
void parseCxf(const std::vector<std::string>& lines, int32_t angleUnit, CxfSheet& out,
              const CxfSectionShown& shown = {});

// Adds the items through the element builder on their layers (the active layer is put back after).
void addCxfSheet(const CxfSheet& sheet);

// readCxfFile on an opened file: read, parse, check the room in the store, add. False with `error`
// naming the file and the line when it is refused; `added` counts the element records made.
bool readCxfRecords(ByteFile& file, const std::string& fileName, size_t& added, std::string& error,
                    const CxfSectionShown& shown = {});
bool readCxfFile(const std::string& path, size_t& added, std::string& error,
                 const CxfSectionShown& shown = {});
// Reads and parses the file as readCxfFile does, for a drawing with `room` places left, and adds
// nothing: a file opened by path is checked before the drawing is given up. False with `error`
// as readCxfFile words it.
bool checkCxfFile(const std::string& path, int64_t room, std::string& error);
