// The binary DXF form of an ASCII DXF file of release 13 or later, for the benchmarks: the same
// tags, each as a two-byte group code and its value in the width its code gives (strings ended by
// a zero byte, chunks of bytes after a one-byte length), after the binary sentinel. Our writer
// writes ASCII only; AutoCAD and ezdxf write this form.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "DxfTags.h"

namespace bench {

inline std::string binaryDxfOf(std::string_view ascii) {
    using kit::dxf::ValueKind;
    std::string out(kit::dxf::kBinarySentinel);
    out.reserve(ascii.size());
    auto little = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    kit::dxf::TagReader tags(ascii);
    kit::dxf::Tag t;
    while (tags.next(t)) {
        little(static_cast<uint16_t>(t.code), 2);
        switch (kit::dxf::valueKind(t.code)) {
        case ValueKind::String:
            out.append(t.text);
            out += '\0';
            break;
        case ValueKind::Double: {
            const double d = t.real();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            little(bits, 8);
            break;
        }
        case ValueKind::Int16:
            little(static_cast<uint64_t>(t.integer()), 2);
            break;
        case ValueKind::Int32:
            little(static_cast<uint64_t>(t.integer()), 4);
            break;
        case ValueKind::Int64:
            little(static_cast<uint64_t>(t.integer()), 8);
            break;
        case ValueKind::Bool:
            little(t.integer() != 0, 1);
            break;
        case ValueKind::Binary: {
            // Hexadecimal text, at most 127 bytes a tag as the writer splits it.
            std::string bytes;
            for (std::size_t i = 0; i + 1 < t.text.size(); i += 2)
                bytes += static_cast<char>(std::stoi(std::string(t.text.substr(i, 2)), nullptr, 16));
            out += static_cast<char>(bytes.size());
            out += bytes;
            break;
        }
        }
    }
    return out;
}

} // namespace bench
