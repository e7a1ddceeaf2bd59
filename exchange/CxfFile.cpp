/*
 * Turns the lines of a CXF file, a sheet of parcels, lines and texts, into elements of the
 * drawing, in two stages. CxfLineReader cuts the bytes into lines and SectionReader collects items
 * and their points in a CxfSheet; only then does addCxfSheet add them, so a file refused in
 * parsing leaves the drawing unchanged. Problems in the file travel as CxfFileError up to
 * readCxfSheet, which turns them into one message. A lack of room is no error: the whole sections
 * read before it are kept and the result is flagged. checkCxfFile runs the first stage alone.
 */
#include "CxfFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "ByteFile.h"
#include "Element.h"
#include "ElementBuilder.h"
#include "State.h"
#include "Undo.h"

namespace {

constexpr size_t kMaxLine = 255;
// Longer parcel codes and texts are cut to this many bytes without a message.
constexpr size_t kMaxText = 40;
// A polygon's vertex count is a 16-bit field: a header and at most 32767 vertices.
constexpr int64_t kMaxPolygonPoints = std::numeric_limits<int16_t>::max() + 1;

// The section that does not fit in the room left ends the reading.
struct RoomUsedUp {};

// Reads the sections from the lines of a file; line numbers in messages count from 1.
class SectionReader {
  public:
    // The reader keeps references to lines, out and shown, so all three must outlive it. The room
    // is the number of element records that may still be added.
    SectionReader(CxfLineReader& lines, int32_t angleUnit, int64_t room, CxfSheet& out,
                  const CxfSectionShown& shown)
        : lines_(lines), angleUnit_(angleUnit), room_(room), out_(out), shown_(shown) {}

    // A line that starts with no keyword is passed over, which is also how the data lines of
    // SIMBOLO and FIDUCIALE are skipped: those two are shown but yield no items. A CxfFileError is
    // not caught here and ends the parse.
    void readAll() {
        try {
            while (lines_.next(line_)) {
                if (line_.starts_with("LINEA"))
                    section("LINEA"), readLinea();
                else if (line_.starts_with("SIMBOLO"))
                    section("SIMBOLO");
                else if (line_.starts_with("FIDUCIALE"))
                    section("FIDUCIALE");
                else if (line_.starts_with("BORDO"))
                    section("BORDO"), readBordo();
                else if (line_.starts_with("TESTO"))
                    section("TESTO"), readTesto();
            }
        } catch (const RoomUsedUp&) {
            // Each section calls take() before it stores a point or an item, so what is in out_ at
            // this moment is whole sections only.
            out_.stoppedAtCapacity = true;
        }
    }

  private:
    // The keyword of the section begun goes to the bottom bar. A run of sections of one kind (a
    // sheet is mostly parcels) shows it once: showing it again would repaint the same text.
    void section(std::string_view keyword) {
        if (!shown_ || keyword == lastShown_) return;
        lastShown_ = keyword;
        shown_(std::string(keyword));
    }

    // The text carries no final period, because readCxfSheet puts the message in a sentence and
    // adds one.
    [[noreturn]] static void refuse(size_t lineNumber, const std::string& problem) {
        throw CxfFileError("line " + std::to_string(lineNumber) + ": " + problem);
    }

    // The next line, held until the next call.
    const std::string& next(const char* what) {
        if (!lines_.next(line_))
            refuse(std::max<size_t>(lines_.lineNumber(), 1),
                   std::string("the file ends where ") + what + " should follow");
        return line_;
    }

    // Element records for a section (`records` and `more`, each at least 0): when they do not fit,
    // the reading ends before it.
    void take(int64_t records, int64_t more = 0) {
        // The count from the file is compared with what is left, not added to it first, so a huge
        // count cannot overflow. With room 10 and 7 records taken, 3 vertices and a label do not
        // fit: 3 > 10 - 7 - 1.
        if (records > room_ - records_ - more) throw RoomUsedUp{};
        records_ += records + more;
    }

    static std::string_view trimmed(std::string_view s) {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    }

    static std::string quoted(std::string_view s) {
        std::string t(s.substr(0, 40));
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        return "\"" + t + "\"";
    }

    // Accepts blanks around the number, one sign and an exponent. A single comma is the decimal
    // mark only when there is no point: "12,5" is 12.5, while "1.234,5" and "1,234,5" are refused.
    double number(const char* what) {
        const std::string& line = next(what);
        std::string_view s = trimmed(line);
        // The comma is replaced in a copy, so that messages quote the line as the file has it.
        std::string local(s);
        // A decimal comma reads as the point it stands for.
        if (local.find(',') != std::string::npos && local.find('.') == std::string::npos &&
            local.find(',') == local.rfind(','))
            local[local.find(',')] = '.';
        std::string_view t = local;
        // The sign is taken off by hand because from_chars does not accept a leading plus.
        bool negative = false;
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        // After one sign is removed, from_chars would still accept a minus, so a second sign is
        // tested for: "+-5" must not pass as a number. The end pointer catches anything left after
        // the digits.
        if (t.empty() || t.front() == '-' || t.front() == '+' || r.ptr != t.data() + t.size() ||
            (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            refuse(lines_.lineNumber(), std::string("the ") + what + " " + quoted(line) + " is not a number");
        // "nan", "inf" and a value beyond the range of doubles are refused alike; a value too small
        // to be told from 0 is 0.
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars gives the same error for too large and too small, so the exponent's sign
            // decides: "1e400" is refused and "1e-400" becomes 0.
            const size_t e = t.find_first_of("eE");
            if (e == std::string_view::npos || t.find('-', e) == std::string_view::npos)
                refuse(lines_.lineNumber(),
                       std::string("the ") + what + " " + quoted(line) + " is not a finite number");
            v = 0;
        }
        if (!std::isfinite(v))
            refuse(lines_.lineNumber(),
                   std::string("the ") + what + " " + quoted(line) + " is not a finite number");
        return negative ? -v : v;
    }

    // Negative numbers pass here, and callers check the range they need. A leading plus, a
    // fraction or a value beyond 64 bits is refused.
    int64_t count(const char* what) {
        const std::string& line = next(what);
        const std::string_view s = trimmed(line);
        int64_t v = -1;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
            refuse(lines_.lineNumber(),
                   std::string("the ") + what + " " + quoted(line) + " is not a whole number");
        return v;
    }

    // The angle code of a label or text from the file's radians.
    uint16_t angleCode(double radians) const {
        // The file's angle is subtracted from a quarter turn, in the drawing's angle unit. The
        // result is held to the signed 16-bit range and stored as its bit pattern, so -10 becomes
        // 65526.
        const double a = convertDegreesToAngle(90, angleUnit_) - convertRadiansToAngle(radians, angleUnit_);
        return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(roundToInt(a), -32768, 32767)));
    }

    // The caller passes the line of the count, since the reader may have moved on by the time the
    // check is made.
    static void checkPointCount(int64_t n, size_t countLine) {
        if (n < 1 || n > kMaxPolygonPoints)
            refuse(countLine, "a line or boundary of " + std::to_string(n) +
                                  " points cannot be drawn (1 to " + std::to_string(kMaxPolygonPoints) + ")");
    }

    // n points, each an X line and a Y line; n was checked.
    uint32_t points(int64_t n) {
        // Items refer to their points by index, not by pointer, so they stay right when the vector
        // grows.
        const uint32_t first = static_cast<uint32_t>(out_.points.size());
        for (int64_t i = 0; i < n; ++i) {
            const double x = number("X coordinate");
            const double y = number("Y coordinate");
            out_.points.push_back({x, y});
        }
        return first;
    }

    // Reads its n points from the file at the current place, so calls must follow the order in
    // which the file lists the polygons.
    void addPolygon(int16_t layer, uint16_t thickness, uint16_t color, uint16_t pattern, int64_t n) {
        CxfItem item;
        item.kind = CxfItem::polygon;
        item.layer = layer;
        item.thickness = thickness;
        item.color = color;
        item.linePattern = pattern;
        item.firstPoint = points(n);
        item.pointCount = static_cast<uint32_t>(n);
        out_.items.push_back(std::move(item));
    }

    // The order of the reads is the layout of the section: code, five label lines and two unused
    // ones in between, island and vertex counts, the island sizes, then the points of the boundary
    // and of each island in turn. The code is copied because the next read overwrites the held
    // line.
    void readBordo() {
        std::string code = next("the parcel code");
        while (!code.empty() && code.back() == ' ')
            code.pop_back(); // blanks some programs leave after it
        int16_t layer = 0;
        uint16_t thickness = 1;
        bool plus = false;
        // A cleared code means no label. "123+" gives the label "123" on layer 2 and a boundary of
        // thickness 2 on layer 1; a code of "+" alone gives the same boundary without a label.
        if (code == "STRADA") {
            layer = 3;
            code.clear();
        } else if (code == "ACQUA") {
            layer = 4;
            code.clear();
        } else if (!code.empty() && code.back() == '+') {
            layer = 1;
            thickness = 2;
            plus = true;
            code.pop_back();
        }
        next("the label height");
        const double angle = number("label angle");
        const double x = number("label X");
        const double y = number("label Y");
        next("the parcel's sixth line");
        next("the parcel's seventh line");
        const int64_t islands = count("island count");
        // Kept now because further reads advance the line number, and the messages below must
        // point at the counts.
        const size_t islandLine = lines_.lineNumber();
        const int64_t vertices = count("vertex count");
        const size_t vertexLine = lines_.lineNumber();
        // Every island and the boundary have a vertex at least: the counts are checked against each
        // other before anything is computed from them.
        if (islands < 0) refuse(islandLine, "the island count " + std::to_string(islands) + " cannot be");
        if (vertices <= islands)
            refuse(vertexLine, "the parcel's " + std::to_string(vertices) + " vertices leave none for its " +
                                   "boundary and " + std::to_string(islands) + " islands");
        // Rounds up by division, so nothing is multiplied and cannot overflow; islands + 1 is at
        // most vertices after the check above. With one island, 65536 vertices pass (65535 / 32768
        // = 1) and 65537 are refused (65536 / 32768 = 2).
        if ((vertices - 1) / kMaxPolygonPoints >= islands + 1)
            refuse(vertexLine, "the parcel's " + std::to_string(vertices) + " vertices are more than its " +
                                   "boundary and " + std::to_string(islands) + " islands can have");
        // The parcel's records: one per vertex and its label. Past this, both counts are below the
        // store's capacity.
        take(vertices, code.empty() ? 0 : 1);
        if (!code.empty()) {
            CxfItem label;
            label.kind = CxfItem::label;
            label.layer = plus ? 2 : layer;
            label.color = plus ? 4 : 1;
            // For a label this field carries the angle code, not a line pattern.
            label.linePattern = angleCode(angle);
            label.text = code.substr(0, kMaxText);
            label.firstPoint = static_cast<uint32_t>(out_.points.size());
            label.pointCount = 1;
            out_.points.push_back({x, y});
            out_.items.push_back(std::move(label));
        }
        // All island sizes come before the first point, and the boundary's size is known only from
        // their sum, so they are collected first. The line of each is kept for its message.
        std::vector<std::pair<int64_t, size_t>> islandSizes;
        islandSizes.reserve(static_cast<size_t>(islands));
        int64_t sum = 0;
        for (int64_t i = 0; i < islands; ++i) {
            const int64_t n = count("island vertex count");
            const size_t line = lines_.lineNumber();
            if (n < 1 || n > kMaxPolygonPoints)
                refuse(line, "an island of " + std::to_string(n) + " vertices");
            sum += n;
            islandSizes.emplace_back(n, line);
        }
        // The file's vertex count covers the boundary and the islands together: 10 vertices with
        // islands of 3 and 4 leave 3 for the boundary.
        const int64_t outer = vertices - sum;
        if (outer < 1)
            refuse(vertexLine, "the parcel's " + std::to_string(vertices) +
                                   " vertices leave none for its boundary after " + std::to_string(sum) +
                                   " island vertices");
        checkPointCount(outer, vertexLine);
        addPolygon(layer, thickness, 1, 1, outer);
        // Islands take the parcel's layer but always thickness 1, even where the boundary has 2.
        for (const auto& [n, line] : islandSizes)
            addPolygon(layer, 1, 1, 1, n);
    }

    void readLinea() {
        // Codes not listed in the switch are accepted and drawn with color 1 and pattern 2.
        const int64_t code = count("line code");
        uint16_t color = 1, pattern = 2;
        switch (code) {
        case 1:
        case 11:
            pattern = 1;
            break;
        case 12:
            color = 5, pattern = 1;
            break;
        case 5:
            pattern = 4;
            break;
        case 6:
            pattern = 3;
            break;
        default:
            break;
        }
        const int64_t n = count("point count");
        checkPointCount(n, lines_.lineNumber());
        // Two points make one segment element and cost one record. Any other count, 1 included,
        // becomes a polygon that costs a record per point.
        if (n == 2) {
            take(1);
            CxfItem segment;
            segment.kind = CxfItem::segment;
            segment.layer = 6;
            segment.color = color;
            segment.linePattern = pattern;
            segment.firstPoint = points(2);
            segment.pointCount = 2;
            out_.items.push_back(std::move(segment));
            return;
        }
        take(n);
        addPolygon(6, 1, color, pattern, n);
    }

    void readTesto() {
        std::string text = next("the text");
        if (text.size() > kMaxText) text.resize(kMaxText);
        next("the text height");
        const double angle = number("text angle");
        const double x = number("text X");
        const double y = number("text Y");
        // Tested only after the section's lines are read, so an empty text takes no record but its
        // angle and position must still be numbers.
        if (text.empty()) return;
        take(1);
        CxfItem item;
        item.kind = CxfItem::label;
        item.layer = 5;
        item.color = 1;
        item.linePattern = angleCode(angle);
        item.text = std::move(text);
        item.firstPoint = static_cast<uint32_t>(out_.points.size());
        item.pointCount = 1;
        out_.points.push_back({x, y});
        out_.items.push_back(std::move(item));
    }

    CxfLineReader& lines_;
    int32_t angleUnit_;
    int64_t room_;
    // Records charged so far by take().
    int64_t records_ = 0;
    CxfSheet& out_;
    const CxfSectionShown& shown_;
    // A view without a copy: section() is called with string literals only, which live as long as
    // the program.
    std::string_view lastShown_;
    std::string line_;
};

} // namespace

// Once a read gives nothing, end_ stays set and the file is not asked again. A failed read looks
// the same here; readCxfSheet tells them apart by the bytes left.
bool CxfLineReader::fill() {
    if (end_) return false;
    at_ = 0;
    held_ = file_.read(buffer_, sizeof buffer_);
    if (held_ == 0) end_ = true;
    return held_ > 0;
}

// A line ends at CR, LF or CR LF, and a last line without an ending counts too. Tabs are dropped
// and one leading blank is removed.
bool CxfLineReader::next(std::string& line) {
    line.clear();
    bool open = false; // a line has begun and not yet ended
    for (;;) {
        if (at_ == held_ && !fill()) break;
        const unsigned char c = static_cast<unsigned char>(buffer_[at_++]);
        const unsigned char before = previous_;
        previous_ = c;
        // The CR already ended its line, perhaps in an earlier call or buffer, which is why
        // previous_ is a member. Skipping the LF without setting open keeps a final CR LF from
        // yielding an extra empty line.
        if (c == '\n' && before == '\r') continue; // the LF of a CR LF pair
        if (c == '\r' || c == '\n') {
            open = true;
            break;
        }
        open = true;
        if (c == '\t') continue;
        line += static_cast<char>(c);
        // A longer line is handed out in pieces, each counted as a line; the rest, or just the
        // line ending, is left for the next call.
        if (line.size() == kMaxLine) break;
    }
    if (!open) return false;
    if (!line.empty() && line.front() == ' ') line.erase(0, 1);
    ++number_;
    return true;
}

std::vector<std::string> splitCxfLines(std::string_view bytes) {
    MemoryFile file{std::string(bytes)};
    CxfLineReader reader(file);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    return lines;
}

// Counts as take() charges and as addCxfSheet adds: one element per polygon point, one for any
// other item.
size_t CxfSheet::records() const {
    size_t n = 0;
    for (const CxfItem& i : items)
        n += i.kind == CxfItem::polygon ? i.pointCount : 1;
    return n;
}

void parseCxf(ByteFile& file, int32_t angleUnit, int64_t room, CxfSheet& out, const CxfSectionShown& shown) {
    out = {};
    CxfLineReader lines(file);
    SectionReader(lines, angleUnit, room, out, shown).readAll();
}

void addCxfSheet(const CxfSheet& sheet) {
    DrawingState& d = drawing;
    const int32_t keptLayer = d.layerSettings.activeLayer;
    const double z = interaction.currentPoint.z;
    for (const CxfItem& item : sheet.items) {
        // The addElement calls pass no layer, so the active layer is switched for each item and
        // the user's own is put back after the loop.
        d.layerSettings.activeLayer = item.layer;
        const point2* p = sheet.points.data() + item.firstPoint;
        double x, y;
        switch (item.kind) {
        case CxfItem::label:
            worldPointToSheet(p[0].x, p[0].y, x, y);
            addElement(typeText, 0, x, y, z, 0, 0, 0, item.thickness, item.color, item.linePattern,
                       item.text);
            break;
        case CxfItem::segment: {
            double x2, y2;
            worldPointToSheet(p[0].x, p[0].y, x, y);
            worldPointToSheet(p[1].x, p[1].y, x2, y2);
            addElement(typeSegment, 0, x, y, 0, x2, y2, 0, item.thickness, item.color, item.linePattern);
            break;
        }
        case CxfItem::polygon:
            // The first point becomes the header and the others vertices, so 4 points make one
            // header and 3 vertices.
            for (uint32_t i = 0; i < item.pointCount; ++i) {
                worldPointToSheet(p[i].x, p[i].y, x, y);
                addElement(i == 0 ? typePolygonHeader : typePolygonVertex, 0, x, y, z, 0, 0, 0,
                           item.thickness, item.color, item.linePattern);
            }
            break;
        }
    }
    d.layerSettings.activeLayer = keptLayer;
}

namespace {

// Reads and parses the file into at most `room` element records; false with `error` naming the
// file and the line when it is refused.
bool readCxfSheet(ByteFile& file, const std::string& fileName, int64_t room, CxfSheet& sheet,
                  std::string& error, const CxfSectionShown& shown) {
    auto fail = [&](const std::string& problem) {
        error = "The CXF file \"" + fileName + "\" cannot be imported: " + problem + ".";
        return false;
    };
    try {
        parseCxf(file, drawing.angleUnit, room, sheet, shown);
        // A read that failed before the end looks like the end to the lines.
        if (!sheet.stoppedAtCapacity && file.bytesLeft() > 0) return fail("it could not be read whole");
        return true;
    } catch (const CxfFileError& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory");
    }
}

bool openCxf(StdioFile& f, const std::string& path, const std::string& name, std::string& error) {
    // Binary mode keeps the line endings as they are in the file, for the line reader to judge.
    if (f.open(path, "rb")) return true;
    error = "The CXF file \"" + name + "\" cannot be opened: " + std::strerror(errno) + ".";
    return false;
}

} // namespace

bool readCxfRecords(ByteFile& file, const std::string& fileName, CxfImport& result, std::string& error,
                    const CxfSectionShown& shown) {
    result = {};
    error.clear();
    CxfSheet sheet;
    // The room is what the drawing has free at this moment. The whole file is parsed before
    // anything is added.
    if (!readCxfSheet(file, fileName, int64_t{drawing.elementCapacity} - drawing.elementCount, sheet, error,
                      shown))
        return false;
    try {
        const int32_t before = drawing.elementCount;
        addCxfSheet(sheet);
        // Taken from the drawing's own count, not from the sheet. The result is true even when
        // room ran out; stoppedAtCapacity tells the caller.
        result.added = static_cast<size_t>(drawing.elementCount - before);
        result.stoppedAtCapacity = sheet.stoppedAtCapacity;
        clearSelectionForUndo();
        return true;
    } catch (const std::bad_alloc&) {
        error = "The CXF file \"" + fileName + "\" cannot be imported: there is not enough memory.";
        return false;
    }
}

// Leaves the drawing alone and returns true also for a file that would be cut short by room, since
// the sheet and its flag are dropped.
bool checkCxfFile(const std::string& path, int64_t room, std::string& error) {
    error.clear();
    const std::string name = std::filesystem::path(path).filename().string();
    StdioFile f;
    CxfSheet sheet;
    return openCxf(f, path, name, error) && readCxfSheet(f, name, room, sheet, error, {});
}

bool readCxfFile(const std::string& path, CxfImport& result, std::string& error,
                 const CxfSectionShown& shown) {
    const std::string name = std::filesystem::path(path).filename().string();
    StdioFile f;
    // Reset here as well, because readCxfRecords does not run when the file cannot be opened.
    result = {};
    return openCxf(f, path, name, error) && readCxfRecords(f, name, result, error, shown);
}
