// XYZ point files: plain text lists of points exchanged with surveying software.
//
// The column format (xyzFormatMode and xyzFieldCodes, kept in "FormParD") gives up to four columns,
// each X, Y, Z, the reference code or nothing; mode 13 writes one point per line with the values
// separated by TAB, any other mode one value per line. Numbers are written "%.3f" right-aligned in 10
// characters, in the C locale; lines end with a carriage return alone.
//
// Reading takes lines ended by LF, CR LF or CR alone, a piece of the file at a time (memory follows
// the points kept, not the file's size), skips blank lines, trims blanks around values and accepts
// a decimal comma. A value that is not a finite number ("nan", "inf" and values beyond the range of
// doubles included) refuses the whole file, naming its line; the drawing is then unchanged. Each point
// becomes a marker with the current attributes; X and Y are world coordinates (Z as stored).
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"

class ByteFile;

inline constexpr uint16_t kXyzOneRecordPerLine = 13;
inline constexpr uint16_t kXyzOneValuePerLine = 11;
enum xyzFieldCode : uint16_t { xyzX = 0, xyzY = 1, xyzZ = 2, xyzReference = 3, xyzNull = 4 };

struct XyzFormat {
    uint16_t mode = kXyzOneValuePerLine;
    uint16_t codes[4] = {xyzX, xyzY, xyzZ, xyzNull};
    // The table in force (xyzFormatMode, xyzFieldCodes).
    static XyzFormat current();
    // The table a new document takes: what "FormParD" holds, or the defaults.
    static XyzFormat ofNewDocument();
};

// The value with `decimals` decimals in the C locale, right-aligned with spaces to `width`
// characters (at most 24 spaces are added; a longer text is kept whole).
std::string formatCoordinate(double value, int width, int decimals);

class XyzFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct XyzPoints {
    std::vector<point3> points; // world X, Y and Z
    // The reference code of each point, NUL-terminated, at most 13 bytes (code page 1252); empty when
    // the format has no Ref. column.
    std::vector<std::array<char, 14>> codes;
    bool stoppedAtCapacity = false; // more points followed than the store could take
};

// Parses a whole file's text. At most `maxPoints` points are kept (the room left in the store);
// throws XyzFileError naming the line of a value that is not a number or a line that lacks values.
void parseXyzText(std::string_view text, const XyzFormat& format, size_t maxPoints, XyzPoints& out);

// Appends the points as markers after the existing elements (records kept past the count for Undo
// are dropped), then shifts the drawing into the positive quadrant and clears Undo.
void appendXyzMarkers(const XyzPoints& points);

// readXyzRecords on an opened file: parse whole, then append. False with `error` (naming the file by
// `fileName` and the line) when the file is refused. `imported` is the number of markers made;
// `stoppedAtCapacity` says when the store filled up before the file ended.
struct XyzImport {
    size_t imported = 0;
    bool stoppedAtCapacity = false;
};
bool readXyzRecords(ByteFile& file, const std::string& fileName, XyzImport& result, std::string& error);
bool readXyzFile(const std::string& path, XyzImport& result, std::string& error);
// The points of a file in `format`, at most `maxPoints`, without touching the drawing: a file
// opened by path is read before the drawing is given up. False with `error` (naming the file) when
// the file cannot be read or is refused.
bool readXyzPoints(const std::string& path, const XyzFormat& format, size_t maxPoints, XyzPoints& out,
                   std::string& error);

// writeXyzRecords: the points of segments, markers and polygons of the drawing in the format in force.
// A segment's start is left out when it equals (world X, Y and Z) the end of the segment written before.
// Returns the number of points written; throws std::runtime_error when the file takes fewer bytes.
size_t writeXyzRecords(ByteFile& file);
// Writes through a temporary file renamed over `path`; false with `error` when it cannot be written.
bool writeXyzFile(const std::string& path, size_t& written, std::string& error);
