#include "XyzFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Archive.h"
#include "AtomicFile.h"
#include "ByteFile.h"
#include "DrawingFile.h"
#include "Geometry.h"
#include "ParameterFiles.h"
#include "State.h"
#include "Undo.h"

XyzFormat XyzFormat::current() {
    XyzFormat f;
    f.mode = drawing.xyzFormatMode;
    std::copy(std::begin(drawing.xyzFieldCodes), std::end(drawing.xyzFieldCodes), f.codes);
    return f;
}

XyzFormat XyzFormat::ofNewDocument() {
    XyzFormat f;
    StdioFile file;
    const bool opened = file.open(bareParameterPath(kXyzFormatFileName), "rb");
    readXyzFormatFile(opened ? &file : nullptr, f.mode, f.codes);
    return f;
}

namespace {

constexpr size_t kMaxPad = 24;

// Appends formatCoordinate(value, width, decimals) to `out` without building a string per value.
void appendCoordinate(std::string& out, double value, int width, int decimals) {
    char text[400];
    size_t n;
    if (std::isnan(value)) {
        n = std::signbit(value) ? 4 : 3;
        std::memcpy(text, std::signbit(value) ? "-nan" : "nan", n);
    } else if (std::isinf(value)) {
        n = value < 0 ? 4 : 3;
        std::memcpy(text, value < 0 ? "-inf" : "inf", n);
    } else {
        const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        n = static_cast<size_t>(r.ptr - text);
    }
    if (static_cast<size_t>(std::max(width, 0)) > n)
        out.append(std::min(static_cast<size_t>(width) - n, kMaxPad), ' ');
    out.append(text, n);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

enum class NumberText { ok, notNumber, notFinite };

// The whole text as a number in the C locale: an optional sign, digits with a decimal point or a
// decimal comma, an optional exponent. notNumber when anything else is there; notFinite for "nan",
// "inf" and a value beyond the range of doubles alike (a value too small to be told from 0 is 0).
NumberText parseNumber(std::string_view s, double& value) {
    if (s.empty()) return NumberText::notNumber;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-') return NumberText::notNumber;
    }
    // The usual "digits.digits": an integer of at most 15 digits scaled by a power of ten up to 22
    // is exact in both, so one division rounds correctly and gives what from_chars gives.
    {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        uint64_t mantissa = 0;
        int digits = 0, decimals = 0;
        bool point = false, plain = true;
        for (const char c : s) {
            if (c >= '0' && c <= '9') {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                if (mantissa || point) ++digits; // leading zeros of the integer part count for nothing
                if (point) ++decimals;
            } else if ((c == '.' || c == ',') && !point) {
                point = true;
            } else {
                plain = false;
                break;
            }
        }
        if (plain && digits <= 15 && decimals <= 22 && s.size() > (point ? 1u : 0u)) {
            value = static_cast<double>(mantissa) / kPowers[decimals];
            if (negative) value = -value;
            return NumberText::ok;
        }
    }
    char local[64];
    if (s.find(',') != std::string_view::npos) {
        // A decimal comma, as Italian survey software writes it: one comma and no point.
        if (s.size() >= sizeof local || s.find('.') != std::string_view::npos || s.find(',') != s.rfind(','))
            return NumberText::notNumber;
        std::memcpy(local, s.data(), s.size());
        local[s.find(',')] = '.';
        s = std::string_view(local, s.size());
    }
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ptr != s.data() + s.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return NumberText::notNumber;
    if (r.ec == std::errc::result_out_of_range) {
        const size_t e = s.find_first_of("eE");
        if (e == std::string_view::npos || s.find('-', e) == std::string_view::npos)
            return NumberText::notFinite;
        v = 0;
    }
    if (!std::isfinite(v)) return NumberText::notFinite;
    value = negative ? -v : v;
    return NumberText::ok;
}

// Lines ended by LF, CR LF or a CR alone (the ending the writer uses). Each byte is looked at once:
// the search for a CR never runs past the next LF.
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (at_ >= text_.size()) return false;
        const char* start = text_.data() + at_;
        const size_t left = text_.size() - at_;
        const void* lf = std::memchr(start, '\n', left);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : left;
        if (const void* cr = std::memchr(start, '\r', end))
            end = static_cast<size_t>(static_cast<const char*>(cr) - start);
        line = std::string_view(start, end);
        at_ += end;
        if (at_ < text_.size()) {
            if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
            ++at_;
        }
        ++number_;
        return true;
    }
    size_t lineNumber() const { return number_; }

  private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// Lines ended by LF, CR LF or a CR alone, read from a file a piece at a time: only the piece that
// holds the line being read is kept, whatever the file's size. A line longer than a piece is refused.
class WindowLines {
  public:
    static constexpr size_t kPiece = size_t{1} << 20;
    // `read` fills up to n bytes and returns how many (0 at the end of the file); `sizeHint` (the
    // file's size, 0 when not known) spares a small file a whole piece of memory.
    WindowLines(std::function<size_t(char*, size_t)> read, size_t sizeHint)
        : read_(std::move(read)),
          capacity_(sizeHint > 0 ? std::clamp<size_t>(sizeHint + 1, 4096, kPiece) : kPiece),
          buffer_(new char[capacity_]) {}
    bool next(std::string_view& line) {
        for (;;) {
            const char* start = buffer_.get() + at_;
            const size_t left = held_ - at_;
            const void* lf = std::memchr(start, '\n', left);
            size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : left;
            if (const void* cr = std::memchr(start, '\r', end))
                end = static_cast<size_t>(static_cast<const char*>(cr) - start);
            // A CR that ends the bytes held may have its LF in the next piece.
            const bool whole = end < left && !(start[end] == '\r' && end + 1 == left && !atEnd_);
            if (!whole && !atEnd_) {
                more();
                continue;
            }
            if (left == 0) return false;
            line = std::string_view(start, end);
            at_ += end;
            if (at_ < held_) {
                if (buffer_[at_] == '\r' && at_ + 1 < held_ && buffer_[at_ + 1] == '\n') ++at_;
                ++at_;
            }
            ++number_;
            return true;
        }
    }
    size_t lineNumber() const { return number_; }

  private:
    // Moves what is left to the start and reads after it.
    void more() {
        if (at_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + at_, held_ - at_);
            held_ -= at_;
            at_ = 0;
        }
        if (held_ == capacity_ && capacity_ < kPiece) { // the file grew since its size was taken
            std::unique_ptr<char[]> larger(new char[kPiece]);
            std::memcpy(larger.get(), buffer_.get(), held_);
            buffer_ = std::move(larger);
            capacity_ = kPiece;
        }
        if (held_ == capacity_)
            throw XyzFileError("line " + std::to_string(number_ + 1) + ": it is longer than " +
                               std::to_string(kPiece) + " characters");
        const size_t n = read_(buffer_.get() + held_, capacity_ - held_);
        if (n == 0) atEnd_ = true;
        held_ += n;
    }

    std::function<size_t(char*, size_t)> read_;
    size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    size_t at_ = 0, held_ = 0;
    bool atEnd_ = false;
    size_t number_ = 0;
};

[[noreturn]] void refuseLine(size_t line, const std::string& problem) {
    throw XyzFileError("line " + std::to_string(line) + ": " + problem);
}

std::string shown(std::string_view s) {
    std::string t(s.substr(0, 40));
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    return "\"" + t + (s.size() > 40 ? "...\"" : "\"");
}

// One point while its line or lines are read.
struct PointInProgress {
    point3 p;
    std::array<char, 14> code{};
};

// One column's value into the point.
void takeValue(PointInProgress& p, uint16_t code, std::string_view field, size_t line) {
    field = trim(field);
    if (code == xyzReference) {
        const size_t n = std::min<size_t>(field.size(), 13);
        const size_t nul = field.substr(0, n).find('\0');
        const size_t kept = nul == std::string_view::npos ? n : nul;
        std::memcpy(p.code.data(), field.data(), kept);
        p.code[kept] = '\0';
        return;
    }
    double v = 0;
    switch (parseNumber(field, v)) {
    case NumberText::ok:
        break;
    case NumberText::notNumber:
        refuseLine(line, shown(field) + " is not a number");
    case NumberText::notFinite:
        refuseLine(line, shown(field) + " is not a finite number");
    }
    if (code == xyzX)
        p.p.x = v;
    else if (code == xyzY)
        p.p.y = v;
    else if (code == xyzZ)
        p.p.z = v;
}

} // namespace

std::string formatCoordinate(double value, int width, int decimals) {
    std::string out;
    appendCoordinate(out, value, width, std::clamp(decimals, 0, 17));
    return out;
}

namespace {

// The points of the lines in turn; `sizeHint` (bytes, 0 when not known) bounds what is reserved.
template <class Lines>
void parseXyzLines(Lines& lines, size_t sizeHint, const XyzFormat& format, size_t maxPoints, XyzPoints& out) {
    out.points.clear();
    out.codes.clear();
    out.stoppedAtCapacity = false;
    uint16_t used[4];
    int n = 0;
    for (uint16_t c : format.codes)
        if (c != xyzNull && c <= xyzReference) used[n++] = c;
    if (n == 0) return;
    const bool withCodes = std::find(used, used + n, xyzReference) != used + n;
    // A point takes at least two bytes of a line per value: reserve no more than the text can hold.
    const size_t room = std::min(maxPoints, sizeHint / (2 * static_cast<size_t>(n)) + 1);
    out.points.reserve(room);
    if (withCodes) out.codes.reserve(room);
    auto keep = [&](const PointInProgress& p) {
        out.points.push_back(p.p);
        if (withCodes) out.codes.push_back(p.code);
    };
    std::string_view line;
    if (format.mode == kXyzOneRecordPerLine) {
        while (lines.next(line)) {
            if (trim(line).empty()) continue;
            if (out.points.size() >= maxPoints) {
                out.stoppedAtCapacity = true;
                return;
            }
            PointInProgress p;
            std::string_view rest = line;
            for (int i = 0; i < n; ++i) {
                const size_t tab = rest.find('\t');
                if (tab == std::string_view::npos && i + 1 < n)
                    refuseLine(lines.lineNumber(), "it holds " + std::to_string(i + 1) + " of the " +
                                                       std::to_string(n) +
                                                       " values separated by TAB that each line needs");
                takeValue(p, used[i], rest.substr(0, tab), lines.lineNumber());
                rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
            }
            keep(p);
        }
        return;
    }
    // One value per line, the columns in turn; a point cut short by the end of the file is dropped.
    PointInProgress p;
    int column = 0;
    while (lines.next(line)) {
        if (trim(line).empty()) continue;
        if (column == 0 && out.points.size() >= maxPoints) {
            out.stoppedAtCapacity = true;
            return;
        }
        takeValue(p, used[column], line, lines.lineNumber());
        if (++column == n) {
            keep(p);
            p = PointInProgress{};
            column = 0;
        }
    }
}

} // namespace

void parseXyzText(std::string_view text, const XyzFormat& format, size_t maxPoints, XyzPoints& out) {
    LineCursor lines(text);
    parseXyzLines(lines, text.size(), format, maxPoints, out);
}

void appendXyzMarkers(const XyzPoints& in) {
    DrawingState& d = drawing;
    const int32_t first = d.elementCount;
    elemento marker;
    marker.setType(typeMarker);
    marker.setLayer(static_cast<int16_t>(d.layerSettings.activeLayer));
    marker.setU16(off::codeFlag, 1);
    marker.setU16(off::category, d.currentCategory);
    marker.setU16(off::set, d.currentSet);
    marker.setU16(off::markerType, d.currentMarkerType);
    marker.setU16(off::markerThickness, d.currentThickness);
    marker.setU16(off::markerLinePattern, d.currentLinePattern);
    marker.setU16(off::markerColor, d.currentColor);
    marker.setCode(d.defaultCodes[0]);
    const std::array<uint8_t, kElementSize> defaultCodeBytes = marker.bytes;

    const size_t count = in.points.size();
    // Records kept past the count for Undo go now; leaving their undo kind first frees their pictures.
    setUndoKind(UndoKind::none);
    d.elementList.resize(static_cast<size_t>(first));
    d.elementList.reserve(static_cast<size_t>(first) + count);
    const bool georeferenced = d.elementList[1].i32(off::georeferenced) != 0;
    const double u = d.worldUnitsPerSheetUnit;
    elemento e;
    for (size_t i = 0; i < count; ++i) {
        const point3& p = in.points[i];
        e.bytes = defaultCodeBytes;
        if (!in.codes.empty()) {
            std::memset(e.bytes.data() + off::code, 0, off::codeSize);
            std::memcpy(e.bytes.data() + off::code, in.codes[i].data(), std::strlen(in.codes[i].data()));
        }
        double x, y;
        if (georeferenced) {
            applyTransform(d.worldToSheet, p.x, p.y, x, y);
        } else { // as worldPointToSheet does
            x = u != 0 ? p.x / u : 0;
            y = u != 0 ? d.sheetHeight - p.y / u : 0;
        }
        e.setX(x);
        e.setY(y);
        e.setZ(p.z);
        d.elementList.append(e);
    }
    d.elementCount = first + static_cast<int32_t>(count);
    d.deletedElementsEnd = 0;
    shiftDrawingToPositive();
    setUndoKind(UndoKind::none);
}

namespace {

std::string refusal(const std::string& fileName, const std::string& problem) {
    return "The XYZ file \"" + fileName + "\" cannot be imported: " + problem + ".";
}

// A read of the file that failed, with the system's error number.
struct ReadFailure {
    int error;
};

// The points of a file read a piece at a time by `read`; false with `error` naming the file.
bool parseXyzNamed(const std::function<size_t(char*, size_t)>& read, size_t sizeHint,
                   const std::string& fileName, const XyzFormat& format, size_t maxPoints, XyzPoints& points,
                   std::string& error) {
    try {
        WindowLines lines(read, sizeHint);
        parseXyzLines(lines, sizeHint, format, maxPoints, points);
        return true;
    } catch (const XyzFileError& e) {
        error = refusal(fileName, e.what());
    } catch (const ReadFailure& e) {
        error = refusal(fileName, std::string("it could not be read: ") + std::strerror(e.error));
    } catch (const std::bad_alloc&) {
        error = refusal(fileName, "there is not enough memory");
    }
    return false;
}

bool importXyzPoints(const std::function<size_t(char*, size_t)>& read, size_t sizeHint,
                     const std::string& fileName, XyzImport& result, std::string& error) {
    const int64_t room = int64_t{drawing.elementCapacity} - drawing.elementCount;
    XyzPoints points;
    if (!parseXyzNamed(read, sizeHint, fileName, XyzFormat::current(),
                       static_cast<size_t>(std::max<int64_t>(room, 0)), points, error))
        return false;
    try {
        appendXyzMarkers(points);
    } catch (const std::bad_alloc&) {
        error = refusal(fileName, "there is not enough memory");
        return false;
    }
    result.imported = points.points.size();
    result.stoppedAtCapacity = points.stoppedAtCapacity;
    return true;
}

// An opened file, read with read() rather than mapped: a file another program cuts short while it
// is read ends the text where it ended, where a mapping would fault (SIGBUS) on the pages that are
// gone. Pipes are read alike.
class OpenedFile {
  public:
    // False with `error` naming the file when it cannot be opened or is a folder.
    bool open(const std::string& path, const std::string& name, std::string& error) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode)) {
            size_ = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
            return true;
        }
        const int e = fd_ < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno;
        error = "The XYZ file \"" + name + "\" cannot be opened: " + std::strerror(e ? e : EINVAL) + ".";
        return false;
    }
    ~OpenedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    size_t size() const { return size_; }
    std::function<size_t(char*, size_t)> reader() const {
        return [fd = fd_](char* p, size_t n) -> size_t {
            for (;;) {
                const ssize_t got = ::read(fd, p, n);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) throw ReadFailure{errno};
                return static_cast<size_t>(got);
            }
        };
    }

  private:
    int fd_ = -1;
    size_t size_ = 0;
};

} // namespace

bool readXyzRecords(ByteFile& file, const std::string& fileName, XyzImport& result, std::string& error) {
    result = {};
    error.clear();
    const auto read = [&file](char* p, size_t n) { return file.read(p, n); };
    return importXyzPoints(read, static_cast<size_t>(file.bytesLeft()), fileName, result, error);
}

bool readXyzFile(const std::string& path, XyzImport& result, std::string& error) {
    result = {};
    error.clear();
    const std::string name = std::filesystem::path(path).filename().string();
    OpenedFile f;
    return f.open(path, name, error) && importXyzPoints(f.reader(), f.size(), name, result, error);
}

bool readXyzPoints(const std::string& path, const XyzFormat& format, size_t maxPoints, XyzPoints& out,
                   std::string& error) {
    out = {};
    error.clear();
    const std::string name = std::filesystem::path(path).filename().string();
    OpenedFile f;
    return f.open(path, name, error) &&
           parseXyzNamed(f.reader(), f.size(), name, format, maxPoints, out, error);
}

size_t writeXyzRecords(ByteFile& file) {
    const XyzFormat format = XyzFormat::current();
    const bool perLine = format.mode == kXyzOneRecordPerLine;
    std::string buffer;
    buffer.reserve(
        std::min<size_t>(1 << 20, 64 * static_cast<size_t>(std::max<int32_t>(drawing.elementCount, 1))));
    auto flush = [&] {
        if (file.write(buffer.data(), buffer.size()) != buffer.size())
            throw ArchiveError("the file took fewer bytes than were written");
        buffer.clear();
    };
    size_t written = 0;
    auto point = [&](const elemento& e, double x, double y, double z) {
        double X, Y;
        sheetPointToWorld(x, y, X, Y);
        bool firstColumn = true;
        for (uint16_t c : format.codes) {
            if (c == xyzNull) continue;
            if (perLine && !firstColumn) buffer += '\t';
            firstColumn = false;
            switch (c) {
            case xyzX:
                appendCoordinate(buffer, X, 10, 3);
                break;
            case xyzY:
                appendCoordinate(buffer, Y, 10, 3);
                break;
            case xyzZ:
                appendCoordinate(buffer, z, 10, 3);
                break;
            case xyzReference:
                buffer += e.code();
                break;
            default:
                break; // an unknown column keeps its place, empty
            }
            if (!perLine) buffer += '\r';
        }
        if (perLine) buffer += '\r';
        ++written;
        if (buffer.size() > (1 << 20) - 256) flush();
    };
    const DrawingState& d = drawing;
    const int32_t count = std::min<int32_t>(d.elementCount, static_cast<int32_t>(d.elementList.size()));
    bool havePrevious = false;
    double previousX = 0, previousY = 0, previousZ = 0;
    for (int32_t k = 3; k <= count; ++k) {
        const elemento& e = d.elementList[static_cast<size_t>(k - 1)];
        switch (e.type()) {
        case typeSegment: {
            double X, Y;
            sheetPointToWorld(e.x(), e.y(), X, Y);
            if (!(havePrevious && X == previousX && Y == previousY && e.z() == previousZ))
                point(e, e.x(), e.y(), e.z());
            point(e, e.x2(), e.y2(), e.z2());
            sheetPointToWorld(e.x2(), e.y2(), previousX, previousY);
            previousZ = e.z2();
            havePrevious = true;
            break;
        }
        case typeMarker:
        case typePolygonHeader:
        case typePolygonVertex:
            point(e, e.x(), e.y(), e.z());
            break;
        default:
            break;
        }
    }
    flush();
    return written;
}

bool writeXyzFile(const std::string& path, size_t& written, std::string& error) {
    error.clear();
    written = 0;
    std::string problem;
    const bool ok = writeFileAtomically(
        path, [&](ByteFile& f) { written = writeXyzRecords(f); }, problem);
    if (!ok)
        error = "The XYZ file \"" + std::filesystem::path(path).filename().string() +
                "\" cannot be written: " + problem + ".";
    return ok;
}
