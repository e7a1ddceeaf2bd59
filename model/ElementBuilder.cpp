/*
 * Appends records to the drawing's element list and keeps the state that goes with them: the
 * element count, the open polygon, the last segment's geometry and the undo slot. An append is
 * checked first, then built in a local record from the arguments and current settings, and stored
 * at the very end. Polygons arrive as a header followed directly by its vertices, each of which
 * raises the header's count. Pictures take two steps: the creator fills the slot from
 * preparePictureSlot, then addElement completes it.
 */
#include "ElementBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "Geometry.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {
// Positions in drawing.defaultCodes, which differ from the elementType codes: a segment is type 1
// but uses entry 2.
enum codeIndex { codeMarker = 0, codePolygon = 1, codeSegment = 2, codeCircle = 3, codeArc = 4 };

bool appendRefused() {
    platform::beep(400, 30);
    return true;
}

// A vertex may only join the polygon whose header directly precedes it with its vertices: after a
// Delete or an Undo the remembered header may be gone or be some other record.
bool polygonHeaderIsOpen() {
    const int32_t h = drawing.polygonHeaderIndex;
    // Element numbers start at 1, and numbers 1 and 2 belong to the two reference records, so no
    // header can lie below 3.
    if (h < 3 || h > drawing.elementCount) return false;
    const elemento& header = std::as_const(drawing.elementList)[static_cast<size_t>(h - 1)];
    if (header.type() != typePolygonHeader) return false;
    if (header.vertexCount() >= std::numeric_limits<int16_t>::max()) return false;
    // Holds only while the header's vertices are the last records. Header 5 with 3 vertices needs
    // a count of 8; one segment added after them makes it 9 and closes the polygon.
    return h + header.vertexCount() == drawing.elementCount;
}
} // namespace

void updateLastSegmentState(double ax, double ay, double bx, double by) {
    segmentSlope& s = drawing.lastSegmentSlope;
    if (bx - ax == 0) {
        // The slope fields keep the values of an earlier segment here, so readers must test
        // vertical first.
        s.vertical = 1;
    } else {
        // From (0, 0) to (10, 20) the slope is 2, its square 4 and the inverse 1 / 5 = 0.2.
        const double m = (by - ay) / (bx - ax);
        s.slope = m;
        s.slopeSquared = m * m;
        s.inverseOnePlusSlopeSquared = 1 / (1 + m * m);
        s.vertical = 0;
    }
    computeAngleAndDistance(ax, ay, bx, by, drawing.lastSegmentLength, drawing.lastSegmentAngle,
                            drawing.angleDirection);
}

elemento& preparePictureSlot() {
    // Records kept past the count for Undo are dropped here; their pictures go with them, unless an
    // element of the drawing still names the same picture.
    const size_t count = static_cast<size_t>(std::max<int32_t>(drawing.elementCount, 0));
    if (drawing.elementList.size() > count) {
        std::unordered_set<uint32_t> live;
        for (size_t i = 0; i < count; ++i) {
            const elemento& e = std::as_const(drawing.elementList)[i];
            if (e.type() == typeMetafile) live.insert(e.u32(off::metafileHandle));
            if (e.type() == typeBitmap) live.insert(e.u32(off::bitmapHandle));
        }
        for (size_t i = count; i < drawing.elementList.size(); ++i) {
            const elemento& e = std::as_const(drawing.elementList)[i];
            const int32_t t = e.type();
            if (t != typeMetafile && t != typeBitmap) continue;
            const uint32_t handle = e.u32(t == typeMetafile ? off::metafileHandle : off::bitmapHandle);
            // The picture must be released before the resize below discards the record that holds
            // its handle. A zero handle names no picture.
            if (handle && !live.count(handle)) releaseElementPicture(e);
        }
    }
    // Shrinking first makes the new slot a zero record. With 10 elements and 12 records, a single
    // resize to 11 would leave the old record 11 in the slot.
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount));
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount) + 1);
    // The kept records are gone, so the undo slot can no longer describe them: a creator that gives
    // up before addElement would otherwise leave Undo to bring back the empty slot as an element.
    drawing.deletedElementsEnd = 0;
    setUndoKind(UndoKind::none);
    return drawing.elementList[static_cast<size_t>(drawing.elementCount)];
}

// Some arguments change meaning with the type. z1 is the radius of a circle or arc; x2 is the
// marker type, an arc's start angle or a picture's width; y2 is an arc's sweep or a picture's
// height; z2 is the fill pattern of a polygon header, circle or arc; linePattern is a text's
// angle. Both refusals come before any change to the drawing.
void addElement(int32_t type, int32_t drawMode, double x1, double y1, double z1, double x2, double y2,
                double z2, uint16_t thickness, uint16_t color, uint16_t linePattern, std::string_view text) {
    if (drawing.elementCount >= drawing.elementCapacity) {
        appendRefused();
        return;
    }
    if (type == typePolygonVertex && !polygonHeaderIsOpen()) {
        appendRefused();
        return;
    }
    const int32_t number = drawing.elementCount + 1;
    const size_t index = static_cast<size_t>(number - 1);

    elemento e;
    // This copies the record waiting just past the last element, not the last element itself. It
    // is how a picture's handle gets in, since the picture case below never writes one.
    if (drawing.copyPreviousElement && index < drawing.elementList.size()) e = drawing.elementList[index];

    e.setLayer(static_cast<int16_t>(drawing.layerSettings.activeLayer));
    e.setSelected(0);
    e.setU32(off::reserved1, 0);
    e.setU16(off::reserved2, 0);
    e.setType(type);
    // In a text record these offsets lie in extentCx and anchorY.
    if (type != typeText) {
        e.setU16(off::codeFlag, drawing.codeFlagValue);
        e.setU16(off::category, drawing.currentCategory);
        e.setU16(off::set, drawing.currentSet);
    }

    auto setPoint = [&] {
        e.setX(x1);
        e.setY(y1);
        e.setZ(z1);
    };

    switch (type) {
    case typeSegment:
        e.setCode(drawing.defaultCodes[codeSegment]);
        setPoint();
        e.setF64(off::segX2, x2);
        e.setF64(off::segY2, y2);
        e.setF64(off::segZ2, z2);
        e.setU16(off::segThickness, thickness);
        e.setU16(off::segLinePattern, linePattern);
        e.setU16(off::segColor, color);
        updateLastSegmentState(x1, y1, x2, y2);
        break;
    case typeMarker:
        e.setCode(drawing.defaultCodes[codeMarker]);
        setPoint();
        e.setU16(off::markerType, static_cast<uint16_t>(roundToInt(x2)));
        e.setU16(off::markerThickness, thickness);
        e.setU16(off::markerLinePattern, linePattern);
        e.setU16(off::markerColor, color);
        break;
    case typePolygonHeader:
        e.setCode(drawing.defaultCodes[codePolygon]);
        setPoint();
        e.setF64(off::hatchSpacing, 0);
        e.setF64(off::hatchAngle, 0);
        e.setU32(off::hatched, 0);
        e.setU32(off::crossHatched, 0);
        e.setVertexCount(0);
        e.setU16(off::polyThickness, thickness);
        e.setU16(off::polyLinePattern, linePattern);
        e.setU16(off::polyColor, color);
        e.setU16(off::polyFillPattern, static_cast<uint16_t>(roundToInt(z2)));
        drawing.polygonHeaderIndex = number;
        break;
    case typePolygonVertex: {
        e.setCode(drawing.defaultCodes[codePolygon]);
        setPoint();
        // The check above guarantees that this equals the header's new count: header 5 with 2
        // vertices and 7 elements gives number 8 and vertex 3.
        e.setI32(off::vertexNumber, number - drawing.polygonHeaderIndex);
        elemento& header = drawing.elementList[static_cast<size_t>(drawing.polygonHeaderIndex - 1)];
        header.setVertexCount(static_cast<int16_t>(header.vertexCount() + 1));
        // For the first vertex this is the header, whose own point starts the polygon.
        const elemento& previous = std::as_const(drawing.elementList)[index - 1];
        updateLastSegmentState(previous.x(), previous.y(), x1, y1);
        break;
    }
    case typeText: {
        e.setF64(off::anchorX, x1);
        e.setF64(off::anchorY, y1);
        // A NUL inside the text ends it, as it would in a C string; a text that starts with one is empty.
        const std::string_view stored = text.substr(0, std::min<size_t>(text.size(), 40));
        const std::string_view shown = stored.substr(0, std::min(stored.size(), stored.find('\0')));
        // An empty text is still added, with its anchor but without font, colour, angle or
        // measured extent.
        if (shown.empty()) break;
        std::memcpy(e.bytes.data() + off::text, shown.data(), shown.size());
        e.setI16(off::textAngle, static_cast<int16_t>(linePattern));
        e.setI16(off::textColor, static_cast<int16_t>(color));
        LogFont f;
        f.height = drawing.textFont.height;
        f.weight = drawing.textFont.weight;
        f.italic = drawing.textFont.italic;
        f.underline = drawing.textFont.underline;
        f.strikeOut = drawing.textFont.strikeOut;
        std::memcpy(f.faceName, drawing.textFont.faceName, sizeof f.faceName);
        e.setFont(f);
        // setFont fills only the 32-bit height. ElementIndex takes this 16-bit one, with the
        // extents, to judge how far a text may reach.
        e.setI16(off::fontHeight, static_cast<int16_t>(drawing.textFont.height));
        const platform::TextExtent extent = platform::services()->measureText(drawing.textFont, shown);
        e.setI16(off::extentCx, static_cast<int16_t>(extent.cx));
        e.setI16(off::extentCy, static_cast<int16_t>(extent.cy));
        break;
    }
    case typeMetafile:
    case typeBitmap:
        // setPoint must not be used here: z covers bytes 0x40 to 0x47, where both picture handles
        // lie.
        e.setX(x1);
        e.setY(y1);
        e.setF64(off::pictureWidth, x2);
        e.setF64(off::pictureHeight, y2);
        e.setU32(off::drawMode, static_cast<uint32_t>(drawMode));
        break;
    case typeCircle:
        e.setCode(drawing.defaultCodes[codeCircle]);
        e.setX(x1);
        e.setY(y1);
        // The radius occupies the same bytes as z, so circles and arcs have no z.
        e.setRadius(z1);
        e.setU16(off::circleThickness, thickness);
        e.setU16(off::circleLinePattern, linePattern);
        e.setU16(off::circleColor, color);
        e.setU16(off::circleFillPattern, static_cast<uint16_t>(roundToInt(z2)));
        break;
    case typeArc:
        e.setCode(drawing.defaultCodes[codeArc]);
        e.setX(x1);
        e.setY(y1);
        e.setRadius(z1);
        e.setF64(off::startAngle, x2);
        e.setF64(off::sweepAngle, y2);
        e.setU16(off::arcThickness, thickness);
        e.setU16(off::arcLinePattern, linePattern);
        e.setU16(off::arcColor, color);
        e.setU16(off::arcFillPattern, static_cast<uint16_t>(roundToInt(z2)));
        break;
    default:
        break;
    }

    drawing.elementCount = number;
    setUndoKind(UndoKind::none, true);
    // Cuts off records kept past the count for Undo, or makes room for the new one. References
    // into the list, such as the polygon header's above, are finished with by now.
    drawing.elementList.resize(static_cast<size_t>(number));
    drawing.elementList[index] = e;
}
