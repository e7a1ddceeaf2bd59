/*
 * Implements the drawing database: the colour table, the transforms of the entities, the tables
 * looked up by name, the explosion of block references and the decoding of proxy graphics.
 * Entities refer to layers, linetypes and blocks by index, and resolveBlockNames turns stored
 * block names into those indices before explosion uses them. explodeToBlock and explode both copy
 * a block's parts through transformedCopy, which falls back to an ellipse where a circle or arc
 * cannot take the transform. The running count exploded_ and the limits explosionBudget and
 * maxNestingDepth bound explosion. checkExplosions tests them for a whole block in advance, while
 * explodeToBlock tests them again for each reference with cached block sizes.
 */
#include "KitDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "KitError.h"

namespace kit {

// ---------------------------------------------------------------------------------------------
// Colours

namespace {

// The 256 rows are filled in three runs: 0 to 9 from a fixed list, 10 to 249 computed from 24 hues
// of ten rows each, and 250 to 255 greys.
struct Palette {
    Rgb rows[256];
    Palette() {
        const Rgb first[10] = {{0, 0, 0},   {255, 0, 0},   {255, 255, 0},   {0, 255, 0},  {0, 255, 255},
                               {0, 0, 255}, {255, 0, 255}, {255, 255, 255}, {65, 65, 65}, {128, 128, 128}};
        for (int i = 0; i < 10; ++i)
            rows[i] = first[i];
        // 24 hues of 15 degrees, five shades each in a strong and a pale variant; the pale one
        // moves the other channels two thirds of the way towards the shade's value.
        const int shade[5] = {255, 189, 129, 104, 79};
        for (int hue = 0; hue < 24; ++hue) {
            // Full-saturation hue at 255 (the channels step in quarters between the primaries).
            double r = 0, g = 0, b = 0;
            // The whole part picks the sector and the fraction moves one channel within it. Hue 5
            // gives h = 1.25, so sector 1 with f = 0.25, and the colour is r = 0.75, g = 1, b = 0.
            const double h = hue / 4.0; // 0..6 over the colour circle
            const int sector = static_cast<int>(h);
            const double f = h - sector;
            switch (sector) {
            case 0:
                r = 1, g = f, b = 0;
                break;
            case 1:
                r = 1 - f, g = 1, b = 0;
                break;
            case 2:
                r = 0, g = 1, b = f;
                break;
            case 3:
                r = 0, g = 1 - f, b = 1;
                break;
            case 4:
                r = f, g = 0, b = 1;
                break;
            default:
                r = 1, g = 0, b = 1 - f;
                break;
            }
            for (int s = 0; s < 5; ++s) {
                const double v = shade[s];
                auto strong = [&](double c) { return static_cast<uint8_t>(c * v + 0.5); };
                // A channel at 0 rises to two thirds of the shade and one at full strength stays:
                // with v = 255, pure red becomes (255, 170, 170). Adding 0.5 before the cast
                // rounds to the nearest value.
                auto pale = [&](double c) {
                    return static_cast<uint8_t>(c * v + (v - c * v) * 2.0 / 3.0 + 0.5);
                };
                // Strong variants fall on even rows and pale ones on the odd row after. Hue 3 with
                // shade 1 fills rows 42 and 43.
                rows[10 + hue * 10 + s * 2] = {strong(r), strong(g), strong(b)};
                rows[10 + hue * 10 + s * 2 + 1] = {pale(r), pale(g), pale(b)};
            }
        }
        const uint8_t greys[6] = {51, 80, 105, 130, 190, 255};
        for (int i = 0; i < 6; ++i)
            rows[250 + i] = {greys[i], greys[i], greys[i]};
    }
};

// The table is built on the first call and shared afterwards; C++ makes the initialisation of a
// local static safe across threads.
const Palette& palette() {
    static const Palette p;
    return p;
}

} // namespace

// An index outside 0 to 255 is drawn as 7, so the by-layer value 256 also gives white here.
// Callers resolve by-layer and by-block colours first if they want the real one.
Rgb aciPaletteColor(int aci) {
    if (aci < 0 || aci > 255) aci = 7;
    return palette().rows[aci];
}

// Searches by squared RGB distance from row 1 on, so the by-block index 0 is never returned. The
// strict comparison keeps the lowest index on a tie: pure red is in rows 1 and 10 and gives 1.
// Without the test for black at the end, black would land on row 18, the dark red (79, 0, 0).
int nearestAci(uint8_t r, uint8_t g, uint8_t b) {
    int best = 7;
    long bestDistance = -1;
    for (int i = 1; i < 256; ++i) {
        const Rgb c = palette().rows[i];
        const long dr = c.r - r, dg = c.g - g, db = c.b - b;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    // Black has no index of its own (7 is drawn black on white paper).
    if (r == 0 && g == 0 && b == 0) return 7;
    return best;
}

// 256 and 0 are not palette entries but mean by layer and by block, so they become those methods.
// Other values are stored without a range check.
Color Color::byAci(int16_t aci) {
    if (aci == 256) return byLayer();
    if (aci == 0) return byBlock();
    Color c;
    c.method = ColorMethod::ByACI;
    c.index = aci;
    return c;
}

// 2440587.5 is the Julian date of the Unix epoch, midnight at the start of 1970, and Julian days
// begin at noon. The offset is added first, so the result is in local time: 43200 seconds with
// offset 0 give 2440588.0.
double julianDate(int64_t unixSeconds, int64_t utcOffsetSeconds) {
    return 2440587.5 + static_cast<double>(unixSeconds + utcOffsetSeconds) / 86400.0;
}

// The broken-down local time is needed only for its offset from UTC, which includes daylight
// saving when that is in force. Both dates get the same value.
void Database::setDatesToNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    createDate = updateDate = julianDate(static_cast<int64_t>(now), static_cast<int64_t>(local.tm_gmtoff));
}

// Makes the keys of the name tables, so lookups ignore case for the letters a to z only. Other
// bytes, such as those of accented letters in UTF-8, pass unchanged and must match exactly.
std::string upperName(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return r;
}

const char* acadVersionName(DxfVersion v) {
    switch (v) {
    case DxfVersion::R12:
        return "AC1009";
    case DxfVersion::R13:
        return "AC1012";
    case DxfVersion::R14:
        return "AC1014";
    case DxfVersion::R2000:
        return "AC1015";
    case DxfVersion::R2004:
        return "AC1018";
    case DxfVersion::R2007:
        return "AC1021";
    case DxfVersion::R2010:
        return "AC1024";
    case DxfVersion::R2013:
        return "AC1027";
    case DxfVersion::R2018:
        return "AC1032";
    }
    // A value that none of the cases lists is written as R2000.
    return "AC1015";
}

// v is left untouched when the code is unknown, so a caller can preset a default. No code here
// leads to R13.
bool versionFromCode(int code, DxfVersion& v) {
    switch (code) {
    case 16:
        v = DxfVersion::R12;
        return true;
    case 21:
        v = DxfVersion::R14;
        return true;
    case 23:
        v = DxfVersion::R2000;
        return true;
    case 25:
        v = DxfVersion::R2004;
        return true;
    case 27:
        v = DxfVersion::R2007;
        return true;
    case 29:
        v = DxfVersion::R2010;
        return true;
    case 31:
        v = DxfVersion::R2013;
        return true;
    case 33:
        v = DxfVersion::R2018;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Transforms

namespace {

// The in-plane scale of a transform for an OCS: the images of its x and y axes.
struct PlaneImage {
    // ax and ay are the transformed axes with their new lengths, not unit vectors; sx and sy are
    // those lengths. Only normal is normalised.
    Vec3 ax, ay, normal;
    double sx, sy;
    bool uniform;
};

// The new normal is the cross product of the two transformed axes rather than the transformed
// normal. It therefore stays perpendicular to the plane under a shear and turns round under a
// mirror in the plane.
PlaneImage planeImage(const Matrix3d& m, const Vec3& normal) {
    const Ocs o(normal);
    PlaneImage p;
    p.ax = m.applyDir(o.ax);
    p.ay = m.applyDir(o.ay);
    p.sx = p.ax.length();
    p.sy = p.ay.length();
    p.normal = p.ax.cross(p.ay).normalized();
    // The tolerance is relative, so it works alike for tiny and huge scales. The dot product grows
    // with the square of the scale, which is why its limit is multiplied by the scale once more.
    const double tol = 1e-9 * std::max(p.sx, p.sy);
    p.uniform = std::fabs(p.sx - p.sy) <= tol && std::fabs(p.ax.dot(p.ay)) <= tol * std::max(p.sx, p.sy);
    return p;
}

// A direction given by an angle in an OCS plane, as a world vector after the transform.
Vec3 angleImage(const Matrix3d& m, const Vec3& normal, double angle) {
    const Ocs o(normal);
    return m.applyDir(o.ax * std::cos(angle) + o.ay * std::sin(angle));
}

// The factor is the length that a unit step along the normal gets, so a z scale of 5 turns a
// thickness of 2 on a flat entity into 10. It needs the normal from before the transform, so
// callers run it before they overwrite that field.
double transformedThickness(const Matrix3d& m, const Vec3& normal, double thickness) {
    return thickness == 0 ? 0 : thickness * m.applyDir(normal.normalized()).length();
}

} // namespace

bool Line::transformBy(const Matrix3d& m) {
    thickness = transformedThickness(m, normal, thickness);
    start = m.apply(start);
    end = m.apply(end);
    normal = m.applyDir(normal).normalized();
    return true;
}

bool Point::transformBy(const Matrix3d& m) {
    position = m.apply(position);
    normal = m.applyDir(normal).normalized();
    return true;
}

// Returns false when the image would not be a circle, before any field is changed. transformedCopy
// answers that by making an ellipse from the source entity.
bool Circle::transformBy(const Matrix3d& m) {
    const PlaneImage p = planeImage(m, normal);
    if (!p.uniform) return false;
    thickness = transformedThickness(m, normal, thickness);
    center = m.apply(center);
    radius *= p.sx;
    normal = p.normal;
    return true;
}

bool Arc::transformBy(const Matrix3d& m) {
    const PlaneImage p = planeImage(m, normal);
    if (!p.uniform) return false;
    // The ends are taken as world vectors while the old normal is still in place, and are measured
    // again in the new plane further down. A mirror turns the new normal round as well, so start
    // and end keep their order and need no swap.
    const Vec3 s = angleImage(m, normal, startAngle), e = angleImage(m, normal, endAngle);
    thickness = transformedThickness(m, normal, thickness);
    center = m.apply(center);
    radius *= p.sx;
    normal = p.normal;
    const Ocs o(normal);
    startAngle = o.angleOf(s);
    endAngle = o.angleOf(e);
    return true;
}

// The minor axis is not stored, so it is rebuilt from the old normal, major axis and ratio before
// any of them changes. A major axis of length 10 whose minor axis comes out at 5 gets the ratio
// 0.5; a major axis of length zero gets 1 to avoid the division.
bool Ellipse::transformBy(const Matrix3d& m) {
    const Vec3 minor = normal.cross(majorAxis) * radiusRatio;
    center = m.apply(center);
    majorAxis = m.applyDir(majorAxis);
    const Vec3 newMinor = m.applyDir(minor);
    const double major = majorAxis.length();
    radiusRatio = major > 0 ? newMinor.length() / major : 1;
    normal = majorAxis.cross(newMinor).normalized();
    return true;
}

// Vertices are held in world coordinates and go straight through the matrix. Widths follow the
// scale of the plane's x axis, and the result is true even when the two axes scale differently.
bool Polyline::transformBy(const Matrix3d& m) {
    const PlaneImage p = planeImage(m, normal);
    for (auto& v : vertices) {
        v.point = m.apply(v.point);
        v.startWidth *= p.sx;
        v.endWidth *= p.sx;
    }
    constantWidth *= p.sx;
    thickness = transformedThickness(m, normal, thickness);
    normal = p.normal;
    // The elevation is the height of the plane along its own normal, so it is read back from the
    // first vertex once the new normal is set. Without vertices the old value stays.
    if (!vertices.empty()) elevation = Ocs(normal).toOcs(vertices.front().point).z;
    return true;
}

bool Polyline2d::transformBy(const Matrix3d& m) {
    const PlaneImage p = planeImage(m, normal);
    for (auto& v : vertices)
        v.position = m.apply(v.position);
    thickness = transformedThickness(m, normal, thickness);
    normal = p.normal;
    return true;
}

bool Polyline3d::transformBy(const Matrix3d& m) {
    for (auto& v : vertices)
        v.position = m.apply(v.position);
    return true;
}

bool PolyFaceMesh::transformBy(const Matrix3d& m) {
    for (auto& v : vertices)
        v = m.apply(v);
    return true;
}

bool PolygonMesh::transformBy(const Matrix3d& m) {
    for (auto& v : vertices)
        v = m.apply(v);
    return true;
}

namespace {
// Shared by Solid, Trace and Face. The elements are bound by reference, so the corners change in
// place.
template <class Corners> void transformCorners(Corners& c, const Matrix3d& m) {
    for (auto& p : c)
        p = m.apply(p);
}
} // namespace

bool Solid::transformBy(const Matrix3d& m) {
    transformCorners(corners, m);
    thickness = transformedThickness(m, normal, thickness);
    // Taken from the transformed plane so that it stays perpendicular to the corners under a
    // shear. It comes after the thickness, which still needs the old normal.
    normal = planeImage(m, normal).normal;
    return true;
}

bool Trace::transformBy(const Matrix3d& m) {
    transformCorners(corners, m);
    thickness = transformedThickness(m, normal, thickness);
    normal = planeImage(m, normal).normal;
    return true;
}

bool Face::transformBy(const Matrix3d& m) {
    transformCorners(corners, m);
    return true;
}

// Measures the scale along the baseline and, a quarter turn on, along the letter height. The
// height takes the second and the width factor takes their quotient: stretching level text to
// twice its length keeps the height and doubles the width factor.
bool Text::transformBy(const Matrix3d& m) {
    const Vec3 along = angleImage(m, normal, rotation);
    const Vec3 up = angleImage(m, normal, rotation + 1.5707963267948966);
    const double xs = along.length(), ys = up.length();
    const PlaneImage p = planeImage(m, normal);
    position = m.apply(position);
    alignmentPoint = m.apply(alignmentPoint);
    height *= ys;
    // Skipped when the height collapses to zero, which would divide by zero.
    if (ys > 0) widthFactor *= xs / ys;
    thickness = transformedThickness(m, normal, thickness);
    normal = p.normal;
    // Measured in the OCS of the new normal, so the normal must be assigned first.
    rotation = Ocs(normal).angleOf(along);
    return true;
}

// No angle is stored; it is derived from the direction vector each time, which keeps the two from
// disagreeing.
double MText::rotation() const {
    return Ocs(normal).angleOf(direction);
}

// Direction and up vector start at unit length, so the lengths of their images are the scale
// factors for the reference width and the text height. Both are worked out before normal and
// direction are replaced.
bool MText::transformBy(const Matrix3d& m) {
    const Vec3 dir = direction.normalized();
    const Vec3 up = normal.normalized().cross(dir);
    const Vec3 newDir = m.applyDir(dir), newUp = m.applyDir(up);
    location = m.apply(location);
    textHeight *= newUp.length();
    referenceWidth *= newDir.length();
    normal = newDir.cross(newUp).normalized();
    direction = newDir.normalized();
    return true;
}

// Written by hand because the attributes are held by unique pointers and must be cloned one by
// one. A member added to the class has to be added to this list too, or copies lose it.
BlockReference::BlockReference(const BlockReference& o)
    : EntityOf(o), blockName(o.blockName), blockIndex(o.blockIndex), position(o.position), scale(o.scale),
      rotation(o.rotation), outerTransform(o.outerTransform), columns(o.columns), rows(o.rows),
      columnSpacing(o.columnSpacing), rowSpacing(o.rowSpacing) {
    attributes.reserve(o.attributes.size());
    for (const auto& a : o.attributes)
        attributes.push_back(std::make_unique<Attribute>(*a));
}

// The product reads from right to left: move the base point to the origin, scale, shift to the
// array cell, rotate, turn from the OCS to world axes, move to the insertion point, then apply the
// collected outer transform. The shift follows the scaling, so spacings are not scaled: column 2
// at spacing 10 moves by 20 even at scale 3. It precedes the rotation, so the array turns with the
// reference.
Matrix3d BlockReference::blockTransform(const Vec3& base, int column, int row) const {
    const Ocs o(normal);
    return outerTransform * Matrix3d::translation(position) * Matrix3d::fromOcs(o) *
           Matrix3d::rotationZ(rotation) *
           Matrix3d::translation({column * columnSpacing, row * rowSpacing, 0}) *
           Matrix3d::scaling(scale.x, scale.y, scale.z) * Matrix3d::translation(base * -1.0);
}

// The matrix is collected in outerTransform, and position, scale and rotation keep their values,
// so shears and uneven scales need no decomposition. The attributes lie outside blockTransform and
// are moved directly.
bool BlockReference::transformBy(const Matrix3d& m) {
    outerTransform = m * outerTransform;
    for (auto& a : attributes)
        a->transformBy(m);
    return true;
}

// The two points are moved at once, while the parts of the dimension's block get outerTransform
// only when explode copies them.
bool Dimension::transformBy(const Matrix3d& m) {
    outerTransform = m * outerTransform;
    definitionPoint = m.apply(definitionPoint);
    textPosition = m.apply(textPosition);
    return true;
}

// The graphics bytes stay as they are; explode applies the collected matrix after decoding them.
bool ProxyEntity::transformBy(const Matrix3d& m) {
    outerTransform = m * outerTransform;
    return true;
}

// The ancestry is not carried over; explodeToBlock sets it on the text afterwards.
std::unique_ptr<Text> textOfAttribute(const Attribute& a) {
    auto t = std::make_unique<Text>();
    Entity& te = *t;
    te.layerIndex = a.layerIndex;
    te.linetypeIndex = a.linetypeIndex;
    te.color = a.color;
    te.lineWeight = a.lineWeight;
    // Either flag hides the text: the one all entities have or the attribute's own.
    te.invisible = a.invisible || a.isInvisible();
    te.normal = a.normal;
    te.thickness = a.thickness;
    te.handle = a.handle;
    t->position = a.position;
    t->alignmentPoint = a.alignmentPoint;
    t->height = a.height;
    t->rotation = a.rotation;
    t->widthFactor = a.widthFactor;
    t->oblique = a.oblique;
    t->textString = a.textString;
    t->styleIndex = a.styleIndex;
    t->generationFlags = a.generationFlags;
    t->horizontalMode = a.horizontalMode;
    t->verticalMode = a.verticalMode;
    return t;
}

// The usual result is the transformed clone. When transformBy refuses, the half-used clone is
// dropped and an ellipse is built from e, first in the untransformed plane and then moved by the
// same matrix. Thickness and handle are not passed to the ellipse.
EntityPtr transformedCopy(const Entity& e, const Matrix3d& m) {
    EntityPtr copy = e.clone();
    if (copy->transformBy(m)) return copy;
    // A circle or an arc that the transform makes elliptic.
    auto ellipse = std::make_unique<Ellipse>();
    static_cast<Entity&>(*ellipse).layerIndex = e.layerIndex;
    ellipse->linetypeIndex = e.linetypeIndex;
    ellipse->color = e.color;
    ellipse->lineWeight = e.lineWeight;
    ellipse->invisible = e.invisible;
    ellipse->ancestry = e.ancestry;
    const Ocs o(e.normal);
    double radius = 0;
    if (e.isA() == ClassId::Circle) {
        const auto& c = static_cast<const Circle&>(e);
        ellipse->center = c.center;
        radius = c.radius;
    } else if (e.isA() == ClassId::Arc) {
        const auto& a = static_cast<const Arc&>(e);
        ellipse->center = a.center;
        radius = a.radius;
        // With ratio 1 and the major axis on the OCS x axis, an ellipse parameter equals the arc's
        // angle, so the angles can be taken over unconverted.
        ellipse->startParam = a.startAngle;
        ellipse->endParam = a.endAngle;
    }
    ellipse->normal = o.az;
    ellipse->majorAxis = o.ax * radius;
    ellipse->radiusRatio = 1;
    ellipse->transformBy(m);
    return ellipse;
}

// ---------------------------------------------------------------------------------------------
// Database

bool BlockRecord::isLayout() const {
    const std::string u = upperName(name);
    // rfind from position 0 is a test for a prefix, so numbered paper spaces such as *Paper_Space0
    // count as layouts. The model space names must match in full.
    return u == "*MODEL_SPACE" || u == "$MODEL_SPACE" || u.rfind("*PAPER_SPACE", 0) == 0 ||
           u.rfind("$PAPER_SPACE", 0) == 0;
}

Database::Database() = default;

// The order of these additions matters: layer "0" must come first because layerOf falls back to
// the first layer and explode treats layer index 0 as layer "0".
std::unique_ptr<Database> Database::createDatabase() {
    std::unique_ptr<Database> db(new Database());
    LayerRecord zero;
    zero.name = "0";
    db->addLayer(zero);
    LinetypeRecord lt;
    lt.name = "ByBlock";
    db->addLinetype(lt);
    lt.name = "ByLayer";
    db->addLinetype(lt);
    lt.name = "Continuous";
    lt.description = "Solid line";
    db->addLinetype(lt);
    // Set afterwards because the layer was added before there was a linetype to point to.
    db->layers[0].linetypeIndex = db->findLinetype("Continuous");
    TextStyleRecord standard;
    standard.name = "Standard";
    standard.fontFile = "txt";
    db->addTextStyle(standard);
    db->newRegApp("ACAD");
    // The two indices are kept so that append can fall back to the model space and findBlock can
    // answer the names with a dollar sign.
    db->modelSpace_ = db->addBlock("*Model_Space");
    db->paperSpace_ = db->addBlock("*Paper_Space");
    return db;
}

namespace {
// Gives -1 for an unknown name, which the range checks on indices elsewhere treat as absent.
int32_t findIn(const std::unordered_map<std::string, int32_t>& map, std::string_view name) {
    auto it = map.find(upperName(name));
    return it == map.end() ? -1 : it->second;
}
} // namespace

int32_t Database::findLayer(std::string_view n) const {
    return findIn(layerIndex_, n);
}
int32_t Database::findLinetype(std::string_view n) const {
    return findIn(linetypeIndex_, n);
}
int32_t Database::findTextStyle(std::string_view n) const {
    return findIn(styleIndex_, n);
}
int32_t Database::findRegApp(std::string_view n) const {
    return findIn(appIndex_, n);
}

int32_t Database::findBlock(std::string_view n) const {
    int32_t i = findIn(blockIndex_, n);
    if (i >= 0) return i;
    // Releases 13 and 14 name the layout blocks $MODEL_SPACE and $PAPER_SPACE.
    const std::string u = upperName(n);
    if (u == "$MODEL_SPACE") return modelSpace_;
    if (u == "$PAPER_SPACE") return paperSpace_;
    return -1;
}

// A new name gets the next free index, and a known one returns its existing index while the passed
// record is dropped. With "0" and "Walls" present, adding "WALLS" returns 1 and changes nothing.
// Indices are positions in the vector, so removing or reordering records would break the map and
// the entities that hold them.
int32_t Database::addLayer(const LayerRecord& layer) {
    auto [it, added] = layerIndex_.emplace(upperName(layer.name), static_cast<int32_t>(layers.size()));
    if (added) layers.push_back(layer);
    return it->second;
}

int32_t Database::addLinetype(const LinetypeRecord& lt) {
    auto [it, added] = linetypeIndex_.emplace(upperName(lt.name), static_cast<int32_t>(linetypes.size()));
    if (added) linetypes.push_back(lt);
    return it->second;
}

int32_t Database::addTextStyle(const TextStyleRecord& s) {
    auto [it, added] = styleIndex_.emplace(upperName(s.name), static_cast<int32_t>(textStyles.size()));
    if (added) textStyles.push_back(s);
    return it->second;
}

// The key is in capitals but the record keeps the name as first given.
int32_t Database::newRegApp(std::string_view name) {
    auto [it, added] = appIndex_.emplace(upperName(name), static_cast<int32_t>(regApps.size()));
    if (added) regApps.push_back({std::string(name)});
    return it->second;
}

// The lookup goes through findBlock, so adding "$MODEL_SPACE" returns the existing model space
// instead of making a second one.
int32_t Database::addBlock(std::string_view name) {
    const int32_t existing = findBlock(name);
    if (existing >= 0) return existing;
    blockIndex_.emplace(upperName(name), static_cast<int32_t>(blocks.size()));
    // The cached sizes have one slot per block, so a new block makes them void.
    explosionSizes_.clear();
    // Each record has its own allocation, so references to a block stay valid when the vector of
    // blocks grows.
    auto b = std::make_unique<BlockRecord>();
    b->name = std::string(name);
    blocks.push_back(std::move(b));
    return static_cast<int32_t>(blocks.size() - 1);
}

// The fallback needs at least one layer, which createDatabase provides.
const LayerRecord& Database::layerOf(const Entity& e) const {
    if (e.layerIndex >= 0 && static_cast<std::size_t>(e.layerIndex) < layers.size())
        return layers[static_cast<std::size_t>(e.layerIndex)];
    return layers.front();
}

std::string Database::linetypeName(const Entity& e) const {
    if (e.linetypeIndex >= 0 && static_cast<std::size_t>(e.linetypeIndex) < linetypes.size())
        return linetypes[static_cast<std::size_t>(e.linetypeIndex)].name;
    return "ByLayer";
}

// An index out of range puts the entity in the model space. The returned reference survives later
// appends because the list moves only pointers. The pointer passed in must not be null, as it is
// dereferenced at the end.
Entity& Database::append(EntityPtr e, int32_t block) {
    if (block < 0 || static_cast<std::size_t>(block) >= blocks.size()) block = modelSpace_;
    // The new entity may change the size of the block it goes into and of every block that refers
    // to it, so the cache is emptied rather than corrected.
    if (!explosionSizes_.empty()) explosionSizes_.clear();
    auto& list = blocks[static_cast<std::size_t>(block)]->entities;
    list.push_back(std::move(e));
    return *list.back();
}

// Run it when the blocks are all present, because a reference may name a block defined after it. A
// name that is not found gives -1, and explodeToBlock then makes nothing for that reference.
void Database::resolveBlockNames() {
    for (auto& b : blocks) {
        for (auto& e : b->entities) {
            if (e->isKindOf(ClassId::BlockReference)) {
                auto& r = static_cast<BlockReference&>(*e);
                r.blockIndex = findBlock(r.blockName);
            } else if (e->isKindOf(ClassId::Dimension)) {
                auto& d = static_cast<Dimension&>(*e);
                d.blockIndex = d.blockName.empty() ? -1 : findBlock(d.blockName);
            }
        }
    }
}

// Appends the parts of one level only; nested references are copied as references. The try covers
// the whole body, so memory running out anywhere becomes a KitError, while the KitErrors thrown
// inside pass through. Parts appended before a failure stay in the target, and ref itself is not
// changed.
void Database::explodeToBlock(const BlockReference& ref, int32_t targetBlock) try {
    if (targetBlock < 0 || static_cast<std::size_t>(targetBlock) >= blocks.size())
        throw KitError(ErrorCode::InvalidInput, "no such block");
    if (ref.blockIndex < 0 || static_cast<std::size_t>(ref.blockIndex) >= blocks.size()) return;
    const std::vector<int32_t> empty;
    // The ancestry lists the blocks this reference came out of, outermost first. An entity that no
    // explosion made has none and counts as depth 0.
    const std::vector<int32_t>& chain = ref.ancestry ? *ref.ancestry : empty;
    if (ref.blockIndex == targetBlock || std::find(chain.begin(), chain.end(), ref.blockIndex) != chain.end())
        throw KitError(ErrorCode::CyclicBlockReference,
                       blocks[static_cast<std::size_t>(ref.blockIndex)]->name);
    // With a limit of 3, chains of 0, 1 and 2 blocks pass and a chain of 3 is refused. A negative
    // limit is taken as 0, which refuses every reference.
    if (chain.size() >= static_cast<std::size_t>(std::max(maxNestingDepth, 0)))
        throw KitError(ErrorCode::NestingTooDeep, blocks[static_cast<std::size_t>(ref.blockIndex)]->name);

    const BlockRecord& block = *blocks[static_cast<std::size_t>(ref.blockIndex)];
    // Zero or negative counts mean a single row or column.
    const int columns = std::max(ref.columns, 1), rows = std::max(ref.rows, 1);
    // Sizes before copying, so that a huge array is refused before anything is made.
    const double cells = static_cast<double>(columns) * rows;
    // The arithmetic is in double because an array of 50000 by 50000 has 2.5 billion cells, more
    // than a 32-bit integer holds.
    const double made =
        cells * static_cast<double>(block.entities.size()) + static_cast<double>(ref.attributes.size());
    // The first figure covers this level alone and the second all nested levels; the larger one
    // must fit in the budget together with what earlier explosions made.
    if (std::max(made, completeExplosionSize(ref, targetBlock)) + static_cast<double>(exploded_) >
        static_cast<double>(explosionBudget))
        throw KitError(ErrorCode::TooManyObjects,
                       "explosion of block " + block.name + ": " + moreThanTheDrawingHolds(explosionBudget));

    // A new list is made because the old one may be shared by other parts. All parts of this
    // explosion then share the new list.
    auto newChain = std::make_shared<std::vector<int32_t>>(chain);
    newChain->push_back(ref.blockIndex);
    // The parts keep what they have in the block, as a CAD program's explode leaves them: an
    // entity on layer "0" stays there and by-block colours and weights stay by block.
    auto& target = blocks[static_cast<std::size_t>(targetBlock)]->entities;
    // The attribute definitions of a reference that carries attributes are shown by those
    // attributes; only the constant ones, which have no attribute, stay.
    const bool hasAttributes = !ref.attributes.empty();
    const std::size_t count = block.entities.size(); // the target may be this very vector
    // The budget counts what is made, so an empty block passes it with any array: its cells, up to
    // a billion of them, are not walked.
    for (int row = 0; count != 0 && row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const Matrix3d m = ref.blockTransform(block.basePoint, column, row);
            for (std::size_t i = 0; i < count; ++i) {
                const Entity& e = *block.entities[i];
                if (e.erased) continue;
                if (hasAttributes && e.isA() == ClassId::AttributeDefinition &&
                    !static_cast<const AttributeDefinition&>(e).isConstant())
                    continue;
                EntityPtr copy = transformedCopy(e, m);
                // Replaces the ancestry that the clone brought from the entity in the block; the
                // cycle and depth tests of later explosions depend on it.
                copy->ancestry = newChain;
                target.push_back(std::move(copy));
                ++exploded_;
            }
        }
    }
    // The attributes become texts of their values.
    for (const auto& a : ref.attributes) {
        // Attributes already stand at their final place, so they are added once for the whole
        // array and without the block transform.
        auto text = textOfAttribute(*a);
        text->ancestry = newChain;
        target.push_back(std::move(text));
        ++exploded_;
    }
} catch (const std::bad_alloc&) {
    throw KitError(ErrorCode::OutOfMemory, "explosion of block " + ref.blockName);
}

namespace {

// What the explosion check knows of a block: the parts one explosion of it makes through every
// nested level (for a reference with attributes, which leaves out the attribute definitions that
// are not constant, and for one without), and how many levels of references it holds.
struct BlockExplosion {
    double made[2] = {0, 0}; // [0] reference without attributes, [1] with
    int levels = 0;
    bool open = false; // being sized: meeting it again is a cycle
    bool done = false;
};

// Sizes each block once and reuses the result for later references, so heavily nested drawings do
// not cost time in proportion to the parts they would make. One object serves one target block.
class ExplosionCheck {
  public:
    ExplosionCheck(const std::vector<std::unique_ptr<BlockRecord>>& blocks, int32_t target, int depthLimit)
        : blocks_(blocks), target_(target), depthLimit_(depthLimit), known_(blocks.size()) {}

    // What exploding `ref`, at nesting `level` under `chain`, makes through every level. Throws as
    // the explosion would on a cycle or on nesting too deep.
    double referenceSize(const BlockReference& ref, int level, const std::vector<int32_t>& chain) {
        // The tests follow the order of explodeToBlock, cycle before depth, so the same error is
        // reported. A 3 by 2 array of a block with 5 parts and one attribute counts 6 * 5 + 1 =
        // 31, the attribute once and not per cell.
        const int32_t inner = ref.blockIndex;
        if (inner < 0 || static_cast<std::size_t>(inner) >= blocks_.size()) return 0;
        if (inner == target_ || std::find(chain.begin(), chain.end(), inner) != chain.end())
            throw KitError(ErrorCode::CyclicBlockReference, name(inner));
        if (level >= depthLimit_) throw KitError(ErrorCode::NestingTooDeep, name(inner));
        size(inner, level);
        const double cells = static_cast<double>(std::max(ref.columns, 1)) * std::max(ref.rows, 1);
        const BlockExplosion& b = known_[static_cast<std::size_t>(inner)];
        return cells * b.made[ref.attributes.empty() ? 0 : 1] + static_cast<double>(ref.attributes.size());
    }

  private:
    const std::string& name(int32_t block) const { return blocks_[static_cast<std::size_t>(block)]->name; }

    // Sizes `block`, reached by a reference at nesting `level`. The recursion goes no deeper than
    // the depth the explosion allows, since deeper references are refused first.
    void size(int32_t block, int level) {
        BlockExplosion& b = known_[static_cast<std::size_t>(block)];
        // The block is still on the recursion path, so it contains itself through some nested
        // reference.
        if (b.open) throw KitError(ErrorCode::CyclicBlockReference, name(block));
        if (!b.done) {
            b.open = true;
            const std::vector<int32_t> none;
            for (const EntityPtr& e : blocks_[static_cast<std::size_t>(block)]->entities) {
                if (e->erased) continue;
                if (e->isA() == ClassId::AttributeDefinition &&
                    !static_cast<const AttributeDefinition&>(*e).isConstant()) {
                    // Such a definition is copied only when the reference has no attributes of its
                    // own to show in its place.
                    b.made[0] += 1;
                    continue;
                }
                // The entity itself counts as one, a nested reference included, since the
                // explosion first copies the reference and then explodes the copy.
                b.made[0] += 1;
                b.made[1] += 1;
                if (!e->isKindOf(ClassId::BlockReference)) continue;
                const auto& r = static_cast<const BlockReference&>(*e);
                // The chain passed on is empty because the open flags already catch cycles among
                // the nested blocks.
                const double parts = referenceSize(r, level + 1, none);
                b.made[0] += parts;
                b.made[1] += parts;
                // A block whose references lead only to blocks without references gets 1. The
                // closing test adds this to the level at which the block is reached: 2 levels
                // under a limit of 4 pass at level 1 and fail at level 2. The range test is
                // repeated because an unresolved reference returns a size of 0 and has no entry to
                // read.
                if (r.blockIndex >= 0 && static_cast<std::size_t>(r.blockIndex) < blocks_.size())
                    b.levels = std::max(b.levels, 1 + known_[static_cast<std::size_t>(r.blockIndex)].levels);
            }
            b.open = false;
            b.done = true;
        }
        // Sized before from a shallower reference: its deepest reference must still be allowed here.
        if (level + b.levels >= depthLimit_) throw KitError(ErrorCode::NestingTooDeep, name(block));
    }

    const std::vector<std::unique_ptr<BlockRecord>>& blocks_;
    int32_t target_;
    int depthLimit_;
    std::vector<BlockExplosion> known_;
};

} // namespace

// A dry run over the references now in the target: it throws the error that exploding them
// completely would meet, before anything is made. The sum starts with what was already exploded,
// because the budget is shared.
void Database::checkExplosions(int32_t targetBlock) const {
    if (targetBlock < 0 || static_cast<std::size_t>(targetBlock) >= blocks.size())
        throw KitError(ErrorCode::InvalidInput, "no such block");
    ExplosionCheck check(blocks, targetBlock, std::max(maxNestingDepth, 0));
    double total = static_cast<double>(exploded_);
    const std::vector<int32_t> empty;
    for (const EntityPtr& e : blocks[static_cast<std::size_t>(targetBlock)]->entities) {
        if (e->erased || !e->isKindOf(ClassId::BlockReference)) continue;
        const auto& ref = static_cast<const BlockReference&>(*e);
        const std::vector<int32_t>& chain = ref.ancestry ? *ref.ancestry : empty;
        // The length of the chain is the current depth, so references left by an earlier explosion
        // are judged at their real nesting.
        total += check.referenceSize(ref, static_cast<int>(chain.size()), chain);
        if (total > static_cast<double>(explosionBudget))
            throw KitError(ErrorCode::TooManyObjects,
                           "explosion of block " + blocks[static_cast<std::size_t>(ref.blockIndex)]->name +
                               ": " + moreThanTheDrawingHolds(explosionBudget));
    }
}

// The cache belongs to one target and is rebuilt when the target changes or its length no longer
// fits, as after being cleared; NaN marks a block not sized yet. explodeToBlock appends to the
// target without clearing it, which works because the target's own size is never counted.
double Database::completeExplosionSize(const BlockReference& ref, int32_t targetBlock) {
    if (targetBlock != explosionSizesTarget_ || explosionSizes_.size() != blocks.size()) {
        explosionSizes_.assign(blocks.size(), std::numeric_limits<double>::quiet_NaN());
        explosionSizesTarget_ = targetBlock;
    }
    return referenceExplosionSize(ref);
}

// Non-constant attribute definitions are left out of the block's size whether or not the reference
// has attributes, so the figure can be lower than the one ExplosionCheck gets.
double Database::referenceExplosionSize(const BlockReference& ref) {
    const double cells = static_cast<double>(std::max(ref.columns, 1)) * std::max(ref.rows, 1);
    return cells * blockExplosionSize(ref.blockIndex) + static_cast<double>(ref.attributes.size());
}

double Database::blockExplosionSize(int32_t block) {
    // The target's own entities are what explosion appends to; a reference to it is cyclic.
    if (block < 0 || static_cast<std::size_t>(block) >= blocks.size() || block == explosionSizesTarget_)
        return 0;
    double& known = explosionSizes_[static_cast<std::size_t>(block)];
    // This also returns the 0 of a block that is still being sized, which is what ends a cycle.
    if (!std::isnan(known)) return known;
    // Nested blocks are sized depth first, on a stack of our own (a file may nest blocks thousands
    // deep), with 0 marking a block being sized: a cycle then counts nothing, and the explosion
    // refuses it when it meets it.
    known = 0;
    double size = 0;
    // Each entry holds a block and the position of its next entity, and sums holds the running
    // total for the entry at the same depth. The two must be pushed and popped together.
    std::vector<std::pair<int32_t, std::size_t>> stack{{block, 0}};
    std::vector<double> sums{0};
    while (!stack.empty()) {
        // These names are references into the top entry, and pushing to the stack may leave them
        // dangling, so the inner loop breaks off right after a push.
        auto& [current, next] = stack.back();
        const auto& list = blocks[static_cast<std::size_t>(current)]->entities;
        bool descended = false;
        while (next < list.size()) {
            const Entity& e = *list[next];
            if (e.erased || (e.isA() == ClassId::AttributeDefinition &&
                             !static_cast<const AttributeDefinition&>(e).isConstant())) {
                ++next;
                continue;
            }
            if (!e.isKindOf(ClassId::BlockReference)) {
                sums.back() += 1;
                ++next;
                continue;
            }
            const auto& r = static_cast<const BlockReference&>(e);
            const int32_t inner = r.blockIndex;
            if (inner >= 0 && static_cast<std::size_t>(inner) < blocks.size() &&
                inner != explosionSizesTarget_ &&
                std::isnan(explosionSizes_[static_cast<std::size_t>(inner)])) {
                // Not known yet: size it first, then come back to this reference.
                explosionSizes_[static_cast<std::size_t>(inner)] = 0;
                // next is not advanced, so the same reference is met again on return, this time
                // with its block's size known.
                stack.emplace_back(inner, 0);
                sums.push_back(0);
                descended = true;
                break;
            }
            // The nested block is known, in progress, the target or out of range by now, so this
            // call returns without starting a new traversal. With 4 lines in the inner block, a 3
            // by 1 array of it beside 2 lines gives 2 + 1 + 12 = 15.
            sums.back() += 1 + referenceExplosionSize(r);
            ++next;
        }
        if (descended) continue;
        // The top block is finished. The last one popped is the block asked for, so size ends with
        // its total.
        explosionSizes_[static_cast<std::size_t>(stack.back().first)] = sums.back();
        size = sums.back();
        stack.pop_back();
        sums.pop_back();
    }
    return size;
}

// Explodes dimensions and proxies into loose entities, without touching the database or the
// budget. False means that the class is not handled or has nothing to show, and out is then
// unchanged.
bool Database::explode(const Entity& e, std::vector<EntityPtr>& out) const {
    if (e.isKindOf(ClassId::Dimension)) {
        const auto& d = static_cast<const Dimension&>(e);
        if (d.blockIndex < 0 || static_cast<std::size_t>(d.blockIndex) >= blocks.size()) return false;
        const BlockRecord& b = *blocks[static_cast<std::size_t>(d.blockIndex)];
        for (const auto& part : b.entities) {
            if (part->erased) continue;
            // The block offset is applied first and the collected transform after it.
            EntityPtr copy = transformedCopy(*part, d.outerTransform * Matrix3d::translation(d.blockOffset));
            // Unlike explodeToBlock, the parts take over the dimension's own colour and layer
            // where they are by block or on layer "0", because out no longer tells what they
            // belonged to.
            if (copy->color.isByBlock()) copy->color = e.color;
            if (copy->layerIndex == 0) copy->layerIndex = e.layerIndex;
            out.push_back(std::move(copy));
        }
        return true;
    }
    if (e.isA() == ClassId::ProxyEntity) {
        const auto& p = static_cast<const ProxyEntity&>(e);
        // Decoding goes into a separate list because it can fail after some entities have been
        // made; those must not reach out.
        std::vector<EntityPtr> parts;
        if (!decodeProxyGraphics(p.graphics, parts)) return false;
        for (auto& part : parts) {
            part->layerIndex = e.layerIndex;
            part->color = e.color;
            part->lineWeight = e.lineWeight;
            part->transformBy(p.outerTransform);
            out.push_back(std::move(part));
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Proxy graphics: a byte stream of records (size, type, payload), little-endian.

namespace {

// Reads from memory it does not own, which must outlive it. A position moves only after the room
// left has been checked, so it never passes the end and the unsigned subtraction cannot wrap.
class ByteReader {
  public:
    ByteReader(const uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool u32(uint32_t& v) {
        if (n_ - i_ < 4 || i_ > n_) return false;
        v = static_cast<uint32_t>(p_[i_]) | static_cast<uint32_t>(p_[i_ + 1]) << 8 |
            static_cast<uint32_t>(p_[i_ + 2]) << 16 | static_cast<uint32_t>(p_[i_ + 3]) << 24;
        i_ += 4;
        return true;
    }
    bool f64(double& v) {
        if (n_ - i_ < 8 || i_ > n_) return false;
        uint64_t bits = 0;
        // Bytes are gathered from the highest down, so the result does not depend on the byte
        // order of the machine, and the copy into the double avoids an illegal pointer cast.
        for (int k = 7; k >= 0; --k)
            bits = bits << 8 | p_[i_ + static_cast<std::size_t>(k)];
        std::memcpy(&v, &bits, 8);
        i_ += 8;
        // NaN and infinity count as a failed read, which keeps them out of the geometry.
        return std::isfinite(v);
    }
    bool vec(Vec3& v) { return f64(v.x) && f64(v.y) && f64(v.z); }
    std::size_t left() const { return n_ - i_; }

  private:
    const uint8_t* p_;
    std::size_t n_, i_ = 0;
};

bool readPoints(ByteReader& r, std::vector<Vec3>& pts) {
    uint32_t count = 0;
    // A point takes three doubles, 24 bytes, so 100 bytes left allow at most 4 points. Checking
    // before the resize stops a false count from asking for huge memory, and dividing instead of
    // multiplying avoids overflow.
    if (!r.u32(count) || count > r.left() / 24) return false;
    pts.resize(count);
    for (auto& p : pts)
        if (!r.vec(p)) return false;
    return true;
}

// Two open points become a line, longer or closed chains a 3D polyline, and fewer than two points
// nothing.
void addChain(const std::vector<Vec3>& pts, bool closed, std::vector<EntityPtr>& out) {
    if (pts.size() == 2 && !closed) {
        auto line = std::make_unique<Line>();
        line->start = pts[0];
        line->end = pts[1];
        out.push_back(std::move(line));
    } else if (pts.size() >= 2) {
        auto poly = std::make_unique<Polyline3d>();
        for (const auto& p : pts)
            poly->vertices.push_back({p});
        poly->closed = closed;
        out.push_back(std::move(poly));
    }
}

} // namespace

// Starts after the first 8 bytes and walks the records to the end. False means a malformed record
// or no entity made; entities from the records before the bad one remain in out, so callers pass a
// list they can discard.
bool decodeProxyGraphics(const std::vector<uint8_t>& data, std::vector<EntityPtr>& out) {
    if (data.size() < 8) return false;
    std::size_t index = 8;
    const std::size_t before = out.size();
    // index never exceeds the data size because each record is checked against the bytes left. A
    // remainder of fewer than 8 bytes cannot hold a record head and is ignored.
    while (data.size() - index >= 8) {
        ByteReader head(data.data() + index, 8);
        uint32_t size = 0, type = 0;
        head.u32(size);
        head.u32(type);
        // The size includes the 8 bytes of the head. A smaller one would wrap the payload length
        // below, and zero would keep the loop on the same record for ever.
        if (size < 8 || size > data.size() - index) return false;
        // The reader ends with this record, so a short payload fails instead of running into the
        // next one.
        ByteReader r(data.data() + index + 8, size - 8);
        std::vector<Vec3> pts;
        switch (type) {
        case 2: { // circle: centre, radius, normal
            auto c = std::make_unique<Circle>();
            if (!r.vec(c->center) || !r.f64(c->radius) || !r.vec(c->normal)) return false;
            c->normal = c->normal.normalized();
            out.push_back(std::move(c));
            break;
        }
        case 4: { // arc: centre, radius, normal, start vector, sweep (radians)
            auto a = std::make_unique<Arc>();
            Vec3 startVector;
            double sweep = 0;
            if (!r.vec(a->center) || !r.f64(a->radius) || !r.vec(a->normal) || !r.vec(startVector) ||
                !r.f64(sweep))
                return false;
            a->normal = a->normal.normalized();
            const Ocs o(a->normal);
            a->startAngle = o.angleOf(startVector);
            // The sum is not wrapped to one turn: start 6 with sweep 1 gives end 7.
            a->endAngle = a->startAngle + sweep;
            out.push_back(std::move(a));
            break;
        }
        case 6: // polyline
        case 7: // polygon
            if (!readPoints(r, pts)) return false;
            addChain(pts, type == 7, out);
            break;
        default:
            break; // attributes, text, meshes: not needed
        }
        // Moves by the stated size and not by what was read, so unread payload and whole records
        // of other types are passed over.
        index += size;
    }
    // Compared with the starting size because out may already hold entities. A stream with only
    // skipped records therefore gives false.
    return out.size() > before;
}

} // namespace kit
