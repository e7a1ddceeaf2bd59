// The CXF cadastral map sheet reader (no writer): parcel boundaries (BORDO) become polygons with a
// label, lines (LINEA) segments or polygons, texts (TESTO) text elements, each kind on its fixed
// layer; symbol (SIMBOLO) and fiducial point (FIDUCIALE) sections are passed over.
//
// Lines end at CR, at LF (a LF after a CR belongs to it), or after 255 characters; TABs are dropped
// and one leading blank is removed. Sections start at lines beginning, case-sensitively, with their
// keyword; every other line is skipped. Coordinates are world coordinates; angles are radians.
//
// The file is read a line at a time and parsed whole before anything is added: a count that cannot
// be, a number that is not a finite one, or a section cut short refuses the file with a message
// naming the line, and the drawing stays as it was. A sheet of more elements than the store can
// still take is read up to the first section that does not fit: what came before it is added.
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

// The lines of a file read a piece at a time, as the section reader sees them: only the line being
// read is held, whatever the file's size.
class CxfLineReader {
  public:
    explicit CxfLineReader(ByteFile& file) : file_(file) {}
    CxfLineReader(const CxfLineReader&) = delete;
    CxfLineReader& operator=(const CxfLineReader&) = delete;
    // The next line into `line`; false at the end of the file, when no line has begun.
    bool next(std::string& line);
    // Lines read so far: the number of the last one, counting from 1.
    size_t lineNumber() const { return number_; }

  private:
    bool fill();
    ByteFile& file_;
    char buffer_[64 * 1024];
    size_t at_ = 0, held_ = 0;
    bool end_ = false;
    unsigned char previous_ = 0;
    size_t number_ = 0;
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
    // The reading stopped at a section whose elements did not fit in the room given.
    bool stoppedAtCapacity = false;
    size_t records() const; // element records the items take
};

// Told the keyword of each section as the reader reaches it ("BORDO", "LINEA", "TESTO", "SIMBOLO",
// "FIDUCIALE"), for the bottom bar; once for a run of sections of one kind.
using CxfSectionShown = std::function<void(const std::string& keyword)>;

// Parses the file from its position into items that take at most `room` element records (the
// section that would pass it ends the reading). `angleUnit` converts the file's radians to the
// stored angle codes. Throws CxfFileError naming the line.
void parseCxf(ByteFile& file, int32_t angleUnit, int64_t room, CxfSheet& out,
              const CxfSectionShown& shown = {});

// Adds the items through the element builder on their layers (the active layer is put back after).
void addCxfSheet(const CxfSheet& sheet);

struct CxfImport {
    size_t added = 0;               // element records made
    bool stoppedAtCapacity = false; // the store filled up before the file ended
};

// readCxfFile on an opened file: read and parse within the room left in the store, then add. False
// with `error` naming the file and the line when it is refused.
bool readCxfRecords(ByteFile& file, const std::string& fileName, CxfImport& result, std::string& error,
                    const CxfSectionShown& shown = {});
bool readCxfFile(const std::string& path, CxfImport& result, std::string& error,
                 const CxfSectionShown& shown = {});
// Reads and parses the file as readCxfFile does, for a drawing with `room` places left, and adds
// nothing: a file opened by path is checked before the drawing is given up. False with `error`
// as readCxfFile words it.
bool checkCxfFile(const std::string& path, int64_t room, std::string& error);
