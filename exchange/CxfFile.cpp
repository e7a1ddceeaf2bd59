#include "CxfFile.h"

#include <cerrno>
#include <charconv>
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
constexpr size_t kMaxText = 40;
// A polygon's vertex count is a 16-bit field: a header and at most 32767 vertices.
constexpr int64_t kMaxPolygonPoints = std::numeric_limits<int16_t>::max() + 1;

// Reads the sections from a cursor over the lines; line numbers in messages count from 1.
class SectionReader {
  public:
    SectionReader(const std::vector<std::string>& lines, int32_t angleUnit, CxfSheet& out,
                  const CxfSectionShown& shown)
        : lines_(lines), angleUnit_(angleUnit), out_(out), shown_(shown) {}

    void readAll() {
        while (at_ < lines_.size()) {
            const std::string& line = lines_[at_++];
            if (line.starts_with("LINEA"))
                section("LINEA"), readLinea();
            else if (line.starts_with("SIMBOLO"))
                section("SIMBOLO");
            else if (line.starts_with("FIDUCIALE"))
                section("FIDUCIALE");
            else if (line.starts_with("BORDO"))
                section("BORDO"), readBordo();
            else if (line.starts_with("TESTO"))
                section("TESTO"), readTesto();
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

    [[noreturn]] void refuse(size_t lineIndex, const std::string& problem) const {
        throw CxfFileError("line " + std::to_string(lineIndex + 1) + ": " + problem);
    }

    const std::string& next(const char* what) {
        if (at_ >= lines_.size())
            refuse(lines_.size() ? lines_.size() - 1 : 0,
                   std::string("the file ends where ") + what + " should follow");
        return lines_[at_++];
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

    double number(const char* what) {
        const std::string& line = next(what);
        std::string_view s = trimmed(line);
        std::string local(s);
        // A decimal comma reads as the point it stands for.
        if (local.find(',') != std::string::npos && local.find('.') == std::string::npos &&
            local.find(',') == local.rfind(','))
            local[local.find(',')] = '.';
        std::string_view t = local;
        bool negative = false;
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        if (t.empty() || t.front() == '-' || t.front() == '+' || r.ec != std::errc() ||
            r.ptr != t.data() + t.size())
            refuse(at_ - 1, std::string("the ") + what + " " + quoted(line) + " is not a number");
        return negative ? -v : v;
    }

    int64_t count(const char* what) {
        const std::string& line = next(what);
        const std::string_view s = trimmed(line);
        int64_t v = -1;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
            refuse(at_ - 1, std::string("the ") + what + " " + quoted(line) + " is not a whole number");
        return v;
    }

    // The angle code of a label or text from the file's radians.
    uint16_t angleCode(double radians) const {
        const double a = convertDegreesToAngle(90, angleUnit_) - convertRadiansToAngle(radians, angleUnit_);
        return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(roundToInt(a), -32768, 32767)));
    }

    // n points, each an X line and a Y line; refused before reading when the lines cannot hold them.
    uint32_t points(int64_t n, size_t countLine) {
        if (n < 1 || n > kMaxPolygonPoints)
            refuse(countLine, "a line or boundary of " + std::to_string(n) +
                                  " points cannot be drawn (1 to " + std::to_string(kMaxPolygonPoints) + ")");
        if (static_cast<uint64_t>(n) * 2 > lines_.size() - at_)
            refuse(countLine,
                   "it announces " + std::to_string(n) + " points, more than the lines that follow hold");
        const uint32_t first = static_cast<uint32_t>(out_.points.size());
        for (int64_t i = 0; i < n; ++i) {
            const double x = number("X coordinate");
            const double y = number("Y coordinate");
            out_.points.push_back({x, y});
        }
        return first;
    }

    void addPolygon(int16_t layer, uint16_t thickness, uint16_t color, uint16_t pattern, int64_t n,
                    size_t countLine) {
        CxfItem item;
        item.kind = CxfItem::polygon;
        item.layer = layer;
        item.thickness = thickness;
        item.color = color;
        item.linePattern = pattern;
        item.firstPoint = points(n, countLine);
        item.pointCount = static_cast<uint32_t>(n);
        out_.items.push_back(std::move(item));
    }

    void readBordo() {
        std::string code = next("the parcel code");
        while (!code.empty() && code.back() == ' ')
            code.pop_back(); // blanks some programs leave after it
        int16_t layer = 0;
        uint16_t thickness = 1;
        bool plus = false;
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
        if (!code.empty()) {
            CxfItem label;
            label.kind = CxfItem::label;
            label.layer = plus ? 2 : layer;
            label.color = plus ? 4 : 1;
            label.linePattern = angleCode(angle);
            label.text = code.substr(0, kMaxText);
            label.firstPoint = static_cast<uint32_t>(out_.points.size());
            label.pointCount = 1;
            out_.points.push_back({x, y});
            out_.items.push_back(std::move(label));
        }
        next("the parcel's sixth line");
        next("the parcel's seventh line");
        const size_t islandLine = at_;
        const int64_t islands = count("island count");
        const size_t vertexLine = at_;
        const int64_t vertices = count("vertex count");
        if (islands < 0 || static_cast<uint64_t>(islands) > lines_.size() - at_)
            refuse(islandLine,
                   "the island count " + std::to_string(islands) + " does not fit the lines that follow");
        std::vector<std::pair<int64_t, size_t>> islandSizes;
        int64_t sum = 0;
        for (int64_t i = 0; i < islands; ++i) {
            const size_t line = at_;
            const int64_t n = count("island vertex count");
            if (n < 1 || n > kMaxPolygonPoints)
                refuse(line, "an island of " + std::to_string(n) + " vertices");
            sum += n;
            islandSizes.emplace_back(n, line);
        }
        const int64_t outer = vertices - sum;
        if (outer < 1)
            refuse(vertexLine, "the parcel's " + std::to_string(vertices) +
                                   " vertices leave none for its boundary after " + std::to_string(sum) +
                                   " island vertices");
        addPolygon(layer, thickness, 1, 1, outer, vertexLine);
        for (const auto& [n, line] : islandSizes)
            addPolygon(layer, 1, 1, 1, n, line);
    }

    void readLinea() {
        const size_t codeLine = at_;
        const int64_t code = count("line code");
        (void)codeLine;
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
        const size_t countLine = at_;
        const int64_t n = count("point count");
        if (n == 2) {
            CxfItem segment;
            segment.kind = CxfItem::segment;
            segment.layer = 6;
            segment.color = color;
            segment.linePattern = pattern;
            segment.firstPoint = points(2, countLine);
            segment.pointCount = 2;
            out_.items.push_back(std::move(segment));
            return;
        }
        addPolygon(6, 1, color, pattern, n, countLine);
    }

    void readTesto() {
        std::string text = next("the text");
        if (text.size() > kMaxText) text.resize(kMaxText);
        next("the text height");
        const double angle = number("text angle");
        const double x = number("text X");
        const double y = number("text Y");
        if (text.empty()) return;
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

    const std::vector<std::string>& lines_;
    int32_t angleUnit_;
    CxfSheet& out_;
    const CxfSectionShown& shown_;
    std::string_view lastShown_;
    size_t at_ = 0;
};

} // namespace

std::vector<std::string> splitCxfLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string current;
    unsigned char previous = 0;
    bool open = false; // a line has begun and not yet ended
    auto end = [&] {
        if (!current.empty() && current.front() == ' ') current.erase(0, 1);
        lines.push_back(std::move(current));
        current.clear();
        open = false;
    };
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const unsigned char before = previous;
        previous = c;
        if (c == '\n' && before == '\r') continue; // the LF of a CR LF pair
        if (c == '\r' || c == '\n') {
            end();
            continue;
        }
        open = true;
        if (c == '\t') continue;
        current += static_cast<char>(c);
        if (current.size() == kMaxLine) end();
    }
    if (open) end();
    return lines;
}

size_t CxfSheet::records() const {
    size_t n = 0;
    for (const CxfItem& i : items)
        n += i.kind == CxfItem::polygon ? i.pointCount : 1;
    return n;
}

void parseCxf(const std::vector<std::string>& lines, int32_t angleUnit, CxfSheet& out,
              const CxfSectionShown& shown) {
    out = {};
    SectionReader(lines, angleUnit, out, shown).readAll();
}

void addCxfSheet(const CxfSheet& sheet) {
    DrawingState& d = drawing;
    const int32_t keptLayer = d.layerSettings.activeLayer;
    const double z = interaction.currentPoint.z;
    for (const CxfItem& item : sheet.items) {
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

// Reads and parses the whole file and checks that it fits in `room` places; false with `error`
// naming the file and the line when it is refused.
bool readCxfSheet(ByteFile& file, const std::string& fileName, int64_t room, CxfSheet& sheet,
                  std::string& error, const CxfSectionShown& shown) {
    auto fail = [&](const std::string& problem) {
        error = "The CXF file \"" + fileName + "\" cannot be imported: " + problem + ".";
        return false;
    };
    try {
        std::string bytes;
        bytes.resize(file.bytesLeft());
        if (file.read(bytes.data(), bytes.size()) != bytes.size()) return fail("it could not be read whole");
        parseCxf(splitCxfLines(bytes), drawing.angleUnit, sheet, shown);
        if (static_cast<int64_t>(sheet.records()) > room)
            return fail("its " + std::to_string(sheet.records()) + " elements do not fit in the " +
                        std::to_string(std::max<int64_t>(room, 0)) + " places left in the drawing");
        return true;
    } catch (const CxfFileError& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory");
    }
}

bool openCxf(StdioFile& f, const std::string& path, const std::string& name, std::string& error) {
    if (f.open(path, "rb")) return true;
    error = "The CXF file \"" + name + "\" cannot be opened: " + std::strerror(errno) + ".";
    return false;
}

} // namespace

bool readCxfRecords(ByteFile& file, const std::string& fileName, size_t& added, std::string& error,
                    const CxfSectionShown& shown) {
    added = 0;
    error.clear();
    CxfSheet sheet;
    if (!readCxfSheet(file, fileName, int64_t{drawing.elementCapacity} - drawing.elementCount, sheet, error,
                      shown))
        return false;
    try {
        const int32_t before = drawing.elementCount;
        addCxfSheet(sheet);
        added = static_cast<size_t>(drawing.elementCount - before);
        clearSelectionForUndo();
        return true;
    } catch (const std::bad_alloc&) {
        error = "The CXF file \"" + fileName + "\" cannot be imported: there is not enough memory.";
        return false;
    }
}

bool checkCxfFile(const std::string& path, int64_t room, std::string& error) {
    error.clear();
    const std::string name = std::filesystem::path(path).filename().string();
    StdioFile f;
    CxfSheet sheet;
    return openCxf(f, path, name, error) && readCxfSheet(f, name, room, sheet, error, {});
}

bool readCxfFile(const std::string& path, size_t& added, std::string& error, const CxfSectionShown& shown) {
    const std::string name = std::filesystem::path(path).filename().string();
    StdioFile f;
    added = 0;
    return openCxf(f, path, name, error) && readCxfRecords(f, name, added, error, shown);
}
