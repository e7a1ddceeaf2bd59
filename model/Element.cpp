/*
 * Gives access to the fields of the 192-byte drawing record that take more than one plain read:
 * strings, the font block and the drawing attributes. An attribute call reads the record's type,
 * asks the matching offset function where that type keeps the field, and touches the bytes only if
 * there is one. The type must therefore be set before any attribute is written. Nothing is kept
 * outside the record's own bytes.
 */
#include "Element.h"

#include <algorithm>

std::string elemento::code() const {
    // The search for the NUL stops after 14 bytes, so a field filled to its end does not run on
    // into the next one.
    const char* p = reinterpret_cast<const char*>(bytes.data() + off::code);
    return std::string(p, strnlen(p, off::codeSize));
}

void elemento::setCode(std::string_view code) {
    // Clearing the whole field removes the tail of a longer old code, which operator== would still
    // compare. A 20-character code gives n = 13, so the last byte stays NUL. In a text record
    // these bytes hold extentCy and anchorX instead.
    std::memset(bytes.data() + off::code, 0, off::codeSize);
    const size_t n = std::min<size_t>(code.size(), off::codeSize - 1);
    std::memcpy(bytes.data() + off::code, code.data(), n);
}

std::string elemento::text() const {
    const char* p = reinterpret_cast<const char*>(bytes.data() + off::text);
    return std::string(p, strnlen(p, off::textSize));
}

LogFont elemento::font() const {
    LogFont f;
    f.height = i32(off::fontHeightL);
    f.width = i32(off::fontWidth);
    f.escapement = i32(off::fontEscapement);
    f.orientation = i32(off::fontOrientation);
    f.weight = i32(off::fontWeight);
    f.italic = bytes[off::fontItalic];
    f.underline = bytes[off::fontUnderline];
    f.strikeOut = bytes[off::fontStrikeOut];
    f.charSet = bytes[off::fontCharSet];
    f.outPrecision = bytes[off::fontOutPrecision];
    f.clipPrecision = bytes[off::fontClipPrecision];
    f.quality = bytes[off::fontQuality];
    f.pitchAndFamily = bytes[off::fontPitchAndFamily];
    std::memcpy(f.faceName, bytes.data() + off::fontFaceName, off::faceNameSize);
    return f;
}

void elemento::setFont(const LogFont& f) {
    // This is the 32-bit height in the font block. The 16-bit off::fontHeight is a separate field
    // that the caller must keep in step.
    setI32(off::fontHeightL, f.height);
    setI32(off::fontWidth, f.width);
    setI32(off::fontEscapement, f.escapement);
    setI32(off::fontOrientation, f.orientation);
    setI32(off::fontWeight, f.weight);
    bytes[off::fontItalic] = f.italic;
    bytes[off::fontUnderline] = f.underline;
    bytes[off::fontStrikeOut] = f.strikeOut;
    bytes[off::fontCharSet] = f.charSet;
    bytes[off::fontOutPrecision] = f.outPrecision;
    bytes[off::fontClipPrecision] = f.clipPrecision;
    bytes[off::fontQuality] = f.quality;
    bytes[off::fontPitchAndFamily] = f.pitchAndFamily;
    std::memcpy(bytes.data() + off::fontFaceName, f.faceName, off::faceNameSize);
}

// Absence is -1 because 0 is a valid offset. The type has to decide: 0x60 is a segment's thickness
// but a polygon header's vertex count.
int elemento::thicknessOffset(int32_t t) {
    switch (t) {
    case typeSegment:
        return off::segThickness;
    case typeMarker:
        return off::markerThickness;
    case typePolygonHeader:
        return off::polyThickness;
    case typeCircle:
        return off::circleThickness;
    case typeArc:
        return off::arcThickness;
    default:
        return -1;
    }
}
int elemento::linePatternOffset(int32_t t) {
    switch (t) {
    case typeSegment:
        return off::segLinePattern;
    case typeMarker:
        return off::markerLinePattern;
    case typePolygonHeader:
        return off::polyLinePattern;
    case typeCircle:
        return off::circleLinePattern;
    case typeArc:
        return off::arcLinePattern;
    default:
        return -1;
    }
}
int elemento::colorOffset(int32_t t) {
    switch (t) {
    case typeSegment:
        return off::segColor;
    case typeMarker:
        return off::markerColor;
    case typePolygonHeader:
        return off::polyColor;
    case typeCircle:
        return off::circleColor;
    case typeArc:
        return off::arcColor;
    case typeText:
        return off::textColor;
    default:
        return -1;
    }
}
int elemento::fillPatternOffset(int32_t t) {
    switch (t) {
    case typePolygonHeader:
        return off::polyFillPattern;
    case typeCircle:
        return off::circleFillPattern;
    case typeArc:
        return off::arcFillPattern;
    default:
        return -1;
    }
}

int elemento::thickness() const {
    const int o = thicknessOffset(type());
    return o < 0 ? 0 : u16(o);
}
int elemento::linePattern() const {
    const int o = linePatternOffset(type());
    return o < 0 ? 0 : u16(o);
}
int elemento::color() const {
    const int o = colorOffset(type());
    if (o < 0) return 0;
    // Text colour is signed: the stored bits 0xFFFF read as -1 for a text and as 65535 for the
    // other types.
    return type() == typeText ? i16(o) : u16(o);
}
int elemento::fillPattern() const {
    const int o = fillPatternOffset(type());
    return o < 0 ? 0 : u16(o);
}
void elemento::setThickness(uint16_t v) {
    // A type without the field ignores the value silently; unchecked, -1 would address memory
    // outside the record.
    if (const int o = thicknessOffset(type()); o >= 0) setU16(o, v);
}
void elemento::setLinePattern(uint16_t v) {
    if (const int o = linePatternOffset(type()); o >= 0) setU16(o, v);
}
void elemento::setColor(uint16_t v) {
    if (const int o = colorOffset(type()); o >= 0) setU16(o, v);
}
void elemento::setFillPattern(uint16_t v) {
    if (const int o = fillPatternOffset(type()); o >= 0) setU16(o, v);
}
