// One drawing element: the fixed 192-byte record `elemento`, exactly as the drawing file stores it.
//
// Coordinates are sheet units: tenths of a millimetre on the sheet, origin at the sheet's
// top-left corner, y growing downward. Fields live at fixed little-endian offsets and are read and
// written through memcpy, so the layout never depends on this machine's struct packing.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "LogFont.h"

static_assert(std::endian::native == std::endian::little, "the record layout assumes a little-endian host");

// elementType codes.
enum elementType : int32_t {
    typeSheetReference = 0,
    typeSegment = 1,
    typeMarker = 2,
    typeWorldReference = 4,
    typePolygonHeader = 7,
    typePolygonVertex = 8,
    typeText = 9,
    typeMetafile = 10,
    typeBitmap = 11,
    typeCircle = 12,
    typeArc = 13,
};

// Field offsets of the record.
namespace off {
inline constexpr size_t layer = 0x00, selected = 0x04, reserved1 = 0x08, reserved2 = 0x0c, type = 0x10;
// every type but text
inline constexpr size_t codeFlag = 0x18, code = 0x1a, codeSize = 14, category = 0x28, set = 0x2a;
inline constexpr size_t x = 0x30, y = 0x38, z = 0x40, radius = 0x40;
// segment
inline constexpr size_t segX2 = 0x48, segY2 = 0x50, segZ2 = 0x58, segThickness = 0x60, segLinePattern = 0x62,
                        segColor = 0x64;
// marker
inline constexpr size_t markerType = 0x48, markerThickness = 0x4a, markerLinePattern = 0x4c,
                        markerColor = 0x4e;
// polygon header
inline constexpr size_t hatchSpacing = 0x48, hatchAngle = 0x50, hatched = 0x58, crossHatched = 0x5c,
                        vertexCount = 0x60, polyThickness = 0x62, polyLinePattern = 0x64, polyColor = 0x66,
                        polyFillPattern = 0x68;
// polygon vertex
inline constexpr size_t vertexNumber = 0x48;
// circle
inline constexpr size_t circleThickness = 0x48, circleLinePattern = 0x4a, circleColor = 0x4c,
                        circleFillPattern = 0x4e;
// arc
inline constexpr size_t startAngle = 0x48, sweepAngle = 0x50, arcThickness = 0x58, arcLinePattern = 0x5a,
                        arcColor = 0x5c, arcFillPattern = 0x5e;
// pictures
inline constexpr size_t metafileHandle = 0x40, bitmapHandle = 0x44, pixelWidth = 0x48, pixelHeight = 0x4a,
                        pictureWidth = 0x50, pictureHeight = 0x58, drawMode = 0x60;
// text
inline constexpr size_t extentCx = 0x18, extentCy = 0x1a, anchorX = 0x20, anchorY = 0x28, text = 0x30,
                        textSize = 41, fontHeight = 0x7a, font = 0x80, textColor = 0xbc, textAngle = 0xbe;
inline constexpr size_t fontHeightL = 0x80, fontWidth = 0x84, fontEscapement = 0x88, fontOrientation = 0x8c,
                        fontWeight = 0x90, fontItalic = 0x94, fontUnderline = 0x95, fontStrikeOut = 0x96,
                        fontCharSet = 0x97, fontOutPrecision = 0x98, fontClipPrecision = 0x99,
                        fontQuality = 0x9a, fontPitchAndFamily = 0x9b, fontFaceName = 0x9c, faceNameSize = 32;
// reference record 1 (sheet side)
inline constexpr size_t ref1X = 0x30, ref1Y = 0x38, attach3X = 0x40, ref2X = 0x48, ref2Y = 0x50,
                        attach3Y = 0x58, recordCount = 0x60;
// reference record 2 (world side)
inline constexpr size_t world1X = 0x30, world1Y = 0x38, attach4X = 0x40, world2X = 0x48, world2Y = 0x50,
                        attach4Y = 0x58, georeferenced = 0x60, fourPoints = 0x64;
} // namespace off

inline constexpr size_t kElementSize = 192;

struct elemento {
    std::array<uint8_t, kElementSize> bytes{};

    template <class T> T get(size_t offset) const {
        T v;
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }
    template <class T> void set(size_t offset, T v) { std::memcpy(bytes.data() + offset, &v, sizeof(T)); }

    double f64(size_t o) const { return get<double>(o); }
    int32_t i32(size_t o) const { return get<int32_t>(o); }
    uint32_t u32(size_t o) const { return get<uint32_t>(o); }
    int16_t i16(size_t o) const { return get<int16_t>(o); }
    uint16_t u16(size_t o) const { return get<uint16_t>(o); }
    void setF64(size_t o, double v) { set(o, v); }
    void setI32(size_t o, int32_t v) { set(o, v); }
    void setU32(size_t o, uint32_t v) { set(o, v); }
    void setI16(size_t o, int16_t v) { set(o, v); }
    void setU16(size_t o, uint16_t v) { set(o, v); }

    // Common part.
    int16_t layer() const { return i16(off::layer); }
    void setLayer(int16_t v) { setI16(off::layer, v); }
    uint32_t selected() const { return u32(off::selected); }
    void setSelected(uint32_t v) { setU32(off::selected, v); }
    int32_t type() const { return i32(off::type); }
    void setType(int32_t v) { setI32(off::type, v); }

    // First point (every type but text; for texts use anchorX/anchorY).
    double x() const { return f64(off::x); }
    double y() const { return f64(off::y); }
    double z() const { return f64(off::z); }
    void setX(double v) { setF64(off::x, v); }
    void setY(double v) { setF64(off::y, v); }
    void setZ(double v) { setF64(off::z, v); }
    double radius() const { return f64(off::radius); }
    void setRadius(double v) { setF64(off::radius, v); }

    double x2() const { return f64(off::segX2); }
    double y2() const { return f64(off::segY2); }
    double z2() const { return f64(off::segZ2); }

    int16_t vertexCount() const { return i16(off::vertexCount); }
    void setVertexCount(int16_t v) { setI16(off::vertexCount, v); }
    int32_t vertexNumber() const { return i32(off::vertexNumber); }

    // The reference code (TOLV code) as stored, up to the first NUL (at most 14 bytes).
    std::string code() const;
    void setCode(std::string_view code); // cut to 13 characters, NUL, rest zero

    // Text records.
    std::string text() const; // up to the first NUL, never past the 41-byte field
    double anchorX() const { return f64(off::anchorX); }
    double anchorY() const { return f64(off::anchorY); }
    int16_t textColor() const { return i16(off::textColor); }
    int16_t textAngle() const { return i16(off::textAngle); }
    LogFont font() const;
    void setFont(const LogFont& f);

    // Attribute fields whose offset depends on the type; -1 (or a null offset) where the type has none.
    static int thicknessOffset(int32_t type);
    static int linePatternOffset(int32_t type);
    static int colorOffset(int32_t type);
    static int fillPatternOffset(int32_t type);
    int thickness() const;   // 0 when the type has none
    int linePattern() const; // 0 when the type has none
    int color() const;       // colour index; text colour for texts
    int fillPattern() const; // 0 when the type has none
    void setThickness(uint16_t v);
    void setLinePattern(uint16_t v);
    void setColor(uint16_t v);
    void setFillPattern(uint16_t v);

    bool operator==(const elemento&) const = default;
};
static_assert(sizeof(elemento) == kElementSize);
