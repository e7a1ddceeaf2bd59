#include "DwgDxfImport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Cp1252.h"
#include "ElementBuilder.h"
#include "Geometry.h"
#include "KitFiles.h"
#include "KitHost.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace dwgimport {

using namespace kit;

namespace {

constexpr int16_t kMaxVertices = std::numeric_limits<int16_t>::max();

// Fixed attributes of imported elements.
constexpr int32_t kImportLayer = 1, kMarkerLayer = 4;
constexpr uint16_t kSegmentPattern = 1, kCurvePattern = 191, kMarkerPattern = 3;

uint32_t rgbValue(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

using SheetPoint = EntityConverter::SheetPoint;

// A world point of the kit in sheet units; z stays in world units.
SheetPoint toSheet(const Vec3& p) {
    SheetPoint s{0, 0, p.z};
    worldPointToSheet(p.x, p.y, s.x, s.y);
    return s;
}

double toSheetLength(double worldLength) {
    const double u = drawing.worldUnitsPerSheetUnit;
    return u != 0 ? worldLength / u : 0;
}

// "%%C" and "%%c" (the diameter sign of CAD texts) become the byte 0xAF.
void replaceDiameterCodes(std::string& s) {
    for (const char* code : {"%%C", "%%c"}) {
        for (std::size_t at = s.find(code); at != std::string::npos; at = s.find(code, at + 1))
            s.replace(at, 3, 1, '\xAF');
    }
}

// The reading direction of a text as the text element holds it: clockwise from straight up in the
// drawing's angle unit, rounded half away from zero and brought into one turn.
int16_t textAngleCode(double rotationRadians) {
    const int32_t unit = drawing.angleUnit;
    const double full = convertDegreesToAngle(360, unit);
    double a = convertDegreesToAngle(90, unit) - convertRadiansToAngle(rotationRadians, unit);
    if (full > 0 && std::isfinite(a)) {
        a = std::fmod(a, full);
        if (a < 0) a += full;
    }
    if (!std::isfinite(a)) a = 0;
    double r = a >= 0 ? std::floor(a + 0.5) : std::ceil(a - 0.5);
    if (full > 0 && r >= full) r -= full;
    return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

} // namespace

uint32_t aciToRgb(int aci) {
    if (aci == 7) return 0;
    const Rgb c = aciPaletteColor(aci);
    return rgbValue(c.r, c.g, c.b);
}

int16_t lineweightToThickness(int16_t lw) {
    if (lw < 0) return 1;
    const double x = static_cast<double>(lw) / 100.0 / 0.2;
    const double r = x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    const int t = static_cast<int>(r);
    return static_cast<int16_t>(t > 9 ? 9 : t);
}

uint16_t colorIndexForRgb(uint32_t rgb, bool* full) {
    if (full) *full = false;
    DrawingState& d = drawing;
    const int count = std::clamp<int>(d.colorCount, 0, kMaxColors);
    for (int i = 0; i < count; ++i)
        if (d.colorTable[static_cast<std::size_t>(i)].rgb == rgb) return static_cast<uint16_t>(i);
    if (count >= kMaxColors) {
        if (full) *full = true;
        return 0;
    }
    colorEntry& e = d.colorTable[static_cast<std::size_t>(count)];
    e.rgb = rgb;
    e.name = "Color " + std::to_string(count + 1);
    d.colorCount = static_cast<int16_t>(count + 1);
    return static_cast<uint16_t>(count);
}

// ---------------------------------------------------------------------------------------------

EntityConverter::EntityConverter(const Database& db) : db_(db) {}

bool EntityConverter::storeFull() const {
    return drawing.elementCount >= drawing.elementCapacity;
}

bool EntityConverter::add(int32_t type, double x1, double y1, double z1, double x2, double y2, double z2,
                          uint16_t thickness, uint16_t color, uint16_t linePattern, std::string_view text) {
    const int32_t before = drawing.elementCount;
    addElement(type, 0, x1, y1, z1, x2, y2, z2, thickness, color, linePattern, text);
    if (drawing.elementCount > before) return true;
    refused_ = true;
    return false;
}

uint16_t EntityConverter::colorFor(uint32_t rgb) {
    // The table only grows through this converter during a walk; anything else rebuilds the map.
    if (cachedColorCount_ != drawing.colorCount) {
        colorIndex_.clear();
        const int count = std::clamp<int>(drawing.colorCount, 0, kMaxColors);
        for (int i = count - 1; i >= 0; --i)
            colorIndex_[drawing.colorTable[static_cast<std::size_t>(i)].rgb] = static_cast<uint16_t>(i);
        cachedColorCount_ = drawing.colorCount;
    }
    auto it = colorIndex_.find(rgb);
    if (it != colorIndex_.end()) return it->second;
    bool full = false;
    const uint16_t index = colorIndexForRgb(rgb, &full);
    if (!full) {
        colorIndex_.emplace(rgb, index);
        cachedColorCount_ = drawing.colorCount;
    }
    return index;
}

uint16_t EntityConverter::entityColorIndex(const Entity& e) {
    const Color& c = e.color;
    const LayerRecord& layer = db_.layerOf(e);
    const bool layerZero = layer.name == "0";
    if (c.isByLayer()) {
        if (layerZero) return 6;
        int aci = std::abs(static_cast<int>(layer.colorIndex));
        if (aci < 1 || aci > 255) aci = 7;
        return colorFor(aciToRgb(aci));
    }
    if (c.isByAci()) return colorFor(aciToRgb(c.index));
    if (c.isByBlock()) {
        // On layer "0" a by-block colour is drawn in the foreground colour: black on the sheet.
        return layerZero ? colorFor(aciToRgb(7)) : 1;
    }
    if (c.isTrueColor()) return colorFor(rgbValue(c.red, c.green, c.blue));
    // Foreground, none and the like.
    return colorFor(aciToRgb(7));
}

void EntityConverter::convert(const Entity& e) {
    switch (e.isA()) {
    case ClassId::Line:
        convertLine(static_cast<const Line&>(e), e);
        return;
    case ClassId::Circle:
        convertCircle(static_cast<const Circle&>(e));
        return;
    case ClassId::Arc:
        convertArc(static_cast<const Arc&>(e));
        return;
    case ClassId::Point:
        convertPoint(static_cast<const Point&>(e));
        return;
    case ClassId::Polyline:
        convertPolyline(static_cast<const Polyline&>(e));
        return;
    case ClassId::Polyline3d:
        convert3dPolyline(static_cast<const Polyline3d&>(e), e);
        return;
    case ClassId::Solid:
        convertSolid(static_cast<const Solid&>(e), e);
        return;
    case ClassId::MText:
        convertMText(static_cast<const MText&>(e), e);
        return;
    case ClassId::ProxyEntity:
        convertProxy(static_cast<const ProxyEntity&>(e));
        return;
    default:
        break;
    }
    if (e.isKindOf(ClassId::Text)) {
        convertText(static_cast<const Text&>(e));
    } else if (e.isKindOf(ClassId::Dimension)) {
        convertDimension(static_cast<const Dimension&>(e));
    }
    // Every other class (hatches, splines, ellipses, 2D polylines, meshes, faces, ...) gives nothing.
}

void EntityConverter::convertLine(const Line& line, const Entity& source) {
    const uint16_t thickness = static_cast<uint16_t>(lineweightToThickness(source.lineWeight));
    const uint16_t color = entityColorIndex(source);
    drawing.layerSettings.activeLayer = kImportLayer;
    const SheetPoint a = toSheet(line.start), b = toSheet(line.end);
    add(typeSegment, a.x, a.y, a.z, b.x, b.y, b.z, thickness, color, kSegmentPattern);
}

void EntityConverter::convertCircle(const Circle& circle) {
    const uint16_t thickness = static_cast<uint16_t>(lineweightToThickness(circle.lineWeight));
    const uint16_t color = entityColorIndex(circle);
    drawing.layerSettings.activeLayer = kImportLayer;
    const SheetPoint c = toSheet(circle.center);
    add(typeCircle, c.x, c.y, toSheetLength(circle.radius), 0, 0, 0, thickness, color, kCurvePattern);
}

void EntityConverter::convertArc(const Arc& arc) {
    const uint16_t thickness = static_cast<uint16_t>(lineweightToThickness(arc.lineWeight));
    const uint16_t color = entityColorIndex(arc);
    drawing.layerSettings.activeLayer = kImportLayer;
    const SheetPoint c = toSheet(arc.center);
    // The kit's angles run counter-clockwise in the arc's own plane. Seen from above, an arc whose
    // plane faces down runs the other way round from the mirrored angles.
    double from = arc.startAngle, to = arc.endAngle;
    if (arc.normal.z < 0) {
        const double pi = drawing.piValue != 0 ? drawing.piValue : 3.141592654;
        from = pi - arc.endAngle;
        to = pi - arc.startAngle;
    }
    double start = 90 - convertRadiansToAngle(to, 1);
    double sweep = (90 - convertRadiansToAngle(from, 1)) - start;
    if (start < 0) start += 360;
    if (sweep < 0) sweep += 360;
    add(typeArc, c.x, c.y, toSheetLength(arc.radius), start, sweep, 0, thickness, color, kCurvePattern);
}

void EntityConverter::convertPoint(const Point& point) {
    const uint16_t thickness = static_cast<uint16_t>(lineweightToThickness(point.lineWeight));
    const uint16_t color = entityColorIndex(point);
    drawing.layerSettings.activeLayer = kMarkerLayer;
    const SheetPoint p = toSheet(point.position);
    add(typeMarker, p.x, p.y, p.z, drawing.currentMarkerType, 0, 0, thickness, color, kMarkerPattern);
}

bool EntityConverter::startPolygon(const SheetPoint& first, uint16_t fill, const Entity& source) {
    polyThickness_ = static_cast<uint16_t>(lineweightToThickness(source.lineWeight));
    polyColor_ = entityColorIndex(source);
    polyFill_ = fill;
    drawing.layerSettings.activeLayer = kImportLayer;
    first_ = last_ = first;
    polygonHeader_ = add(typePolygonHeader, first.x, first.y, first.z, 0, 0, fill, polyThickness_, polyColor_,
                         kSegmentPattern)
                         ? drawing.elementCount
                         : 0;
    return polygonHeader_ != 0;
}

void EntityConverter::addVertex(const SheetPoint& p) {
    if (polygonHeader_ == 0) return; // the header was refused: so is the rest of the polygon
    if (drawing.elementList[static_cast<std::size_t>(polygonHeader_ - 1)].vertexCount() >= kMaxVertices) {
        // A vertex count holds at most 32767 vertices: the outline goes on in a new polygon that
        // starts where this one ends.
        drawing.layerSettings.activeLayer = kImportLayer;
        polygonHeader_ = add(typePolygonHeader, last_.x, last_.y, last_.z, 0, 0, polyFill_, polyThickness_,
                             polyColor_, kSegmentPattern)
                             ? drawing.elementCount
                             : 0;
        if (polygonHeader_ == 0) return;
    }
    if (!add(typePolygonVertex, p.x, p.y, p.z, 0, 0, 0, 0, 0, 0)) {
        polygonHeader_ = 0;
        return;
    }
    last_ = p;
}

void EntityConverter::convertPolyline(const Polyline& poly) {
    // A polyline without vertices leaves its header at the sheet origin.
    if (poly.vertices.empty()) {
        startPolygon({0, 0, 0}, 0, poly);
        return;
    }
    if (!startPolygon(toSheet(poly.vertices.front().point), 0, poly)) return;
    for (std::size_t i = 1; i < poly.vertices.size(); ++i)
        addVertex(toSheet(poly.vertices[i].point));
    if (poly.closed) addVertex(first_);
}

void EntityConverter::convert3dPolyline(const Polyline3d& poly, const Entity& source) {
    if (poly.vertices.empty()) {
        startPolygon({0, 0, 0}, 0, source);
        return;
    }
    if (!startPolygon(toSheet(poly.vertices.front().position), 0, source)) return;
    for (std::size_t i = 1; i < poly.vertices.size(); ++i)
        addVertex(toSheet(poly.vertices[i].position));
    if (poly.closed) addVertex(first_);
}

void EntityConverter::convertSolid(const Solid& solid, const Entity& source) {
    // The corners of a solid are stored in zigzag order: 0, 1, 3, 2 runs round its outline. A
    // triangle repeats its third corner as the fourth. The header keeps z 0.
    SheetPoint first = toSheet(solid.corners[0]);
    first.z = 0;
    if (!startPolygon(first, 1, source)) return;
    const Vec3* previous = &solid.corners[0];
    for (std::size_t i : {std::size_t{1}, std::size_t{3}, std::size_t{2}}) {
        if (solid.corners[i] == *previous) continue;
        addVertex(toSheet(solid.corners[i]));
        previous = &solid.corners[i];
    }
    addVertex(first_);
}

void EntityConverter::addText(std::string text8, const Vec3& anchor, double rotation, const Entity& source) {
    const uint16_t color = entityColorIndex(source);
    drawing.layerSettings.activeLayer = kImportLayer;
    if (text8.empty()) return;
    const SheetPoint p = toSheet(anchor);
    add(typeText, p.x, p.y, 0, 0, 0, 0, 0, color, static_cast<uint16_t>(textAngleCode(rotation)), text8);
}

void EntityConverter::convertText(const Text& text) {
    std::string s;
    if (text.isA() == ClassId::Attribute) {
        const auto& a = static_cast<const Attribute&>(text);
        if (a.isInvisible()) return;
        s = a.tag;
    } else if (text.isA() == ClassId::AttributeDefinition) {
        const auto& a = static_cast<const AttributeDefinition&>(text);
        if (a.isInvisible()) return;
        s = a.isConstant() ? a.textString : "####" + a.tag;
    } else {
        if (!text.isVisible()) return;
        s = text.textString;
    }
    std::string s8 = cp1252::fromUtf8(s);
    replaceDiameterCodes(s8);
    addText(std::move(s8), text.position, text.rotation, text);
}

void EntityConverter::convertMText(const MText& mtext, const Entity& source) {
    mtext.explodeFragments([&](const TextFragment& f) {
        if (!source.isVisible()) return 1;
        std::string s8 = cp1252::fromUtf8(f.text);
        std::replace(s8.begin(), s8.end(), '\xD8', '\xAF');
        replaceDiameterCodes(s8);
        if (s8.size() > 254) s8.resize(254);
        addText(std::move(s8), f.location, f.rotation, source);
        return storeFull() ? 0 : 1;
    });
}

void EntityConverter::convertDimension(const Dimension& dim) {
    std::vector<EntityPtr> parts;
    db_.explode(dim, parts);
    for (const auto& part : parts) {
        if (storeFull()) return;
        if (part->isKindOf(ClassId::Line)) {
            convertLine(static_cast<const Line&>(*part), dim);
        } else if (part->isA() == ClassId::MText) {
            if (dim.isVisible()) convertMText(static_cast<const MText&>(*part), dim);
        } else if (part->isA() == ClassId::Arc) {
            convertArc(static_cast<const Arc&>(*part));
        }
    }
}

void EntityConverter::convertProxy(const ProxyEntity& proxy) {
    std::vector<EntityPtr> parts;
    if (!db_.explode(proxy, parts)) return;
    for (const auto& part : parts) {
        if (storeFull()) return;
        switch (part->isA()) {
        case ClassId::Solid:
            convertSolid(static_cast<const Solid&>(*part), proxy);
            break;
        case ClassId::Line:
            convertLine(static_cast<const Line&>(*part), proxy);
            break;
        case ClassId::Polyline3d:
            convert3dPolyline(static_cast<const Polyline3d&>(*part), proxy);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

void explodeModelSpaceBlockReferences(Database& db) {
    auto& list = db.modelSpace().entities;
    // By index: the list grows while it is walked, and the parts of an explosion are met in turn.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Entity& e = *list[i];
        if (e.erased || !e.isKindOf(ClassId::BlockReference)) continue;
        db.explodeToBlock(static_cast<const BlockReference&>(e), db.getModelSpaceId());
        e.erase();
    }
}

namespace {

// What a walk changes besides the elements it adds, to be put back when it fails.
struct DrawingMark {
    int32_t elementCount = drawing.elementCount;
    int16_t colorCount = drawing.colorCount;
    int32_t activeLayer = drawing.layerSettings.activeLayer;
    int32_t polygonHeaderIndex = drawing.polygonHeaderIndex;

    void restore() const {
        drawing.elementCount = elementCount;
        drawing.elementList.resize(static_cast<std::size_t>(std::max(elementCount, 0)));
        for (int i = std::max<int>(colorCount, 0); i < std::min<int>(drawing.colorCount, kMaxColors); ++i)
            drawing.colorTable[static_cast<std::size_t>(i)] = colorEntry{};
        drawing.colorCount = colorCount;
        drawing.layerSettings.activeLayer = activeLayer;
        drawing.polygonHeaderIndex = polygonHeaderIndex;
    }
};

} // namespace

void checkModelSpaceImport(const Database& db) {
    db.checkExplosions(db.getModelSpaceId());
}

ImportOutcome importModelSpace(Database& db) {
    checkModelSpaceImport(db);
    ImportOutcome outcome;
    const DrawingMark mark;
    EntityConverter converter(db);
    auto& list = db.modelSpace().entities;
    try {
        // Block references explode as the walk meets them; their parts are appended to model space
        // and met later in the same walk.
        for (std::size_t i = 0; i < list.size(); ++i) {
            Entity& e = *list[i];
            if (e.erased) continue;
            if (converter.storeFull() || converter.refused()) {
                // The store's refusal, once: the rest of the file is not walked.
                if (!converter.refused()) platform::beep(400, 30);
                outcome.storeFull = true;
                break;
            }
            if (e.isKindOf(ClassId::BlockReference)) {
                db.explodeToBlock(static_cast<const BlockReference&>(e), db.getModelSpaceId());
                e.erase();
                continue;
            }
            converter.convert(e);
            ++outcome.entitiesConverted;
        }
    } catch (...) {
        mark.restore();
        throw;
    }
    outcome.storeFull = outcome.storeFull || converter.refused();
    outcome.elementsAdded = drawing.elementCount - mark.elementCount;
    return outcome;
}

ReadOptions importReadOptions() {
    // A file may hold entities that make no element (hatches, splines) and the store keeps what
    // fits of a larger one; beyond a few times what it can store, the file is refused before it
    // fills the memory.
    // The bound is the store's full capacity, not what the present drawing has: a file opened from
    // the command line is read before any drawing exists.
    ReadOptions options;
    options.entityLimit = 4 * static_cast<std::size_t>(kElementStoreCapacity);
    return options;
}

ImportOutcome importDwgDxfFile(const std::string& path, HostServices* services) {
    std::unique_ptr<Database> db = readFile(services, path, importReadOptions());
    kitDatabase = std::move(db);
    return importModelSpace(*kitDatabase);
}

} // namespace dwgimport
