// The group-code/value pairs of DXF files, ASCII and binary. Internal to the kit.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "KitError.h"

namespace kit::dxf {

enum class ValueKind : uint8_t { String, Double, Int16, Int32, Int64, Bool, Binary };

inline ValueKind valueKind(int code) {
    if (code < 0) return ValueKind::String;
    if (code <= 9) return ValueKind::String;
    if (code <= 59) return ValueKind::Double;
    if (code <= 79) return ValueKind::Int16;
    if (code >= 90 && code <= 99) return ValueKind::Int32;
    if (code >= 110 && code <= 149) return ValueKind::Double;
    if (code >= 160 && code <= 169) return ValueKind::Int64;
    if (code >= 170 && code <= 179) return ValueKind::Int16;
    if (code >= 210 && code <= 239) return ValueKind::Double;
    if (code >= 270 && code <= 289) return ValueKind::Int16;
    if (code >= 290 && code <= 299) return ValueKind::Bool;
    if (code >= 310 && code <= 319) return ValueKind::Binary;
    if (code >= 370 && code <= 389) return ValueKind::Int16;
    if (code >= 400 && code <= 409) return ValueKind::Int16;
    if (code >= 420 && code <= 429) return ValueKind::Int32;
    if (code >= 440 && code <= 459) return ValueKind::Int32;
    if (code >= 460 && code <= 469) return ValueKind::Double;
    if (code == 1004) return ValueKind::Binary;
    if (code >= 1010 && code <= 1059) return ValueKind::Double;
    if (code >= 1060 && code <= 1070) return ValueKind::Int16;
    if (code == 1071) return ValueKind::Int32;
    return ValueKind::String;
}

struct Tag {
    int code = 0;
    std::string_view text; // ASCII: the value line; binary: string bytes or chunk bytes
    bool binary = false;
    double num = 0; // binary numbers
    int64_t inum = 0;
    std::size_t line = 0; // ASCII line of the code, or binary offset

    double real() const;
    int64_t integer() const;
    int32_t int32() const;
    int16_t int16() const;
};

double parseReal(std::string_view s, std::size_t line);
int64_t parseInteger(std::string_view s, std::size_t line);

inline double Tag::real() const {
    if (binary) {
        const ValueKind k = valueKind(code);
        if (k == ValueKind::Double) return num;
        if (k == ValueKind::String) return parseReal(text, line);
        return static_cast<double>(inum);
    }
    return parseReal(text, line);
}

inline int64_t Tag::integer() const {
    if (binary) {
        const ValueKind k = valueKind(code);
        if (k == ValueKind::Double) {
            if (!(num > -9.2e18 && num < 9.2e18))
                throw KitError(ErrorCode::InvalidValue, "offset " + std::to_string(line));
            return static_cast<int64_t>(num);
        }
        if (k == ValueKind::String) return parseInteger(text, line);
        return inum;
    }
    return parseInteger(text, line);
}

inline int32_t Tag::int32() const {
    const int64_t v = integer();
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

inline int16_t Tag::int16() const {
    const int64_t v = integer();
    return v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : static_cast<int16_t>(v);
}

// An open file read a piece at a time into one buffer that is used again and again: a large file
// is read without fresh memory for all of its bytes (on a virtual machine the first touch of fresh
// memory costs far more than the copy from the system's cache), and with read() rather than a
// mapping, so that a file another program cuts short while it is read ends where it ended instead
// of faulting (SIGBUS) on pages that are gone.
// The buffer is sized from the file's size at the start (plus one byte), so that the bytes held
// never move while more is read after them; drop() moves what is left to the start.
class FileWindow {
  public:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    // Reads the first piece (or the whole file when it is smaller). `fd` stays the caller's.
    // Throws KitError: OutOfMemory, or CantOpenFile with the system's reason when a read fails.
    FileWindow(int fd, std::size_t fileSize, std::string path, std::size_t piece = kPiece);
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // The bytes held, from the first not dropped; they stay where they are until drop().
    std::string_view bytes() const { return {buffer_.get(), held_}; }
    // Reads one more piece after the bytes held; false at the end of the file (or when the file
    // grew past its first size and the buffer is full: the file as it was when opened).
    bool more();
    // Forgets the first n bytes held, moving the others to the start of the buffer.
    void drop(std::size_t n);
    // Forgets n bytes held from `at` on, moving those after them down; the bytes before `at` stay
    // where they are.
    void erase(std::size_t at, std::size_t n);
    bool atEnd() const { return end_; }
    std::size_t fileSize() const { return fileSize_; }

  private:
    int fd_;
    std::size_t fileSize_;
    std::string path_;
    std::size_t piece_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t held_ = 0;
    bool end_ = false;
};

// Reads tags one after another; next() returns false at the end of the data.
class TagReader {
  public:
    explicit TagReader(std::string_view data);
    // ASCII tags read through a window over a file (binary files are read whole).
    explicit TagReader(FileWindow& window);
    bool isBinary() const { return binary_; }
    bool next(Tag& t) { return binary_ ? nextBinary(t) : nextAscii(t); }
    // Bytes of the data (or the file) before the next tag.
    std::size_t offset() const { return dropped_ + pos_; }
    std::size_t size() const { return window_ ? window_->fileSize() : data_.size(); }
    // A point where no text of an earlier tag is kept but `current`'s: a window over a file may
    // drop what was read before it, so that its buffer is used again. `current` is kept valid.
    void settle(Tag& current);

  private:
    bool nextAscii(Tag& t);
    bool nextBinary(Tag& t);
    bool refill();
    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    FileWindow* window_ = nullptr;
    std::size_t dropped_ = 0; // bytes of the file the window no longer holds
    bool binary_ = false;
    bool shortCodes_ = false; // binary R12: one-byte group codes
};

constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

} // namespace kit::dxf
