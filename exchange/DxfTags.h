// The group-code/value pairs of DXF files, ASCII and binary. Internal to the kit.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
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
    std::string_view text;  // ASCII: the value line; binary: string bytes or chunk bytes
    bool binary = false;
    double num = 0;   // binary numbers
    int64_t inum = 0;
    std::size_t line = 0;  // ASCII line of the code, or binary offset

    double real() const;
    int64_t integer() const;
    int32_t int32() const;
    int16_t int16() const;
    bool textIs(std::string_view s) const { return text == s; }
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
            if (!(num > -9.2e18 && num < 9.2e18)) throw KitError(ErrorCode::InvalidValue, "offset " + std::to_string(line));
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

// Reads tags one after another; next() returns false at the end of the data.
class TagReader {
  public:
    explicit TagReader(std::string_view data);
    bool isBinary() const { return binary_; }
    bool next(Tag& t) { return binary_ ? nextBinary(t) : nextAscii(t); }
    std::size_t offset() const { return pos_; }
    std::size_t size() const { return data_.size(); }

  private:
    bool nextAscii(Tag& t);
    bool nextBinary(Tag& t);
    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    bool binary_ = false;
    bool shortCodes_ = false;  // binary R12: one-byte group codes
};

constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

} // namespace kit::dxf
