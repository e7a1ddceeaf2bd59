// The exchange kit's in-memory drawing database: symbol tables, block records with their
// entities, model space in stored order. Points are held in world coordinates (object coordinate
// systems are converted on reading); angles are radians, measured in the entity's OCS plane.
// Strings are UTF-8.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KitClasses.h"
#include "KitEntityHeap.h"
#include "KitGeometry.h"

namespace kit {

// ---------------------------------------------------------------------------------------------
// Colour and line weight

enum class ColorMethod : uint8_t {
    ByLayer = 0xC0,
    ByBlock = 0xC1,
    ByColor = 0xC2, // true colour
    ByACI = 0xC3,
    Foreground = 0xC5,
    None = 0xC8,
};

struct Color {
    ColorMethod method = ColorMethod::ByLayer;
    int16_t index = 256; // 0 by block, 1..255, 256 by layer
    uint8_t red = 0, green = 0, blue = 0;

    static Color byLayer() { return {}; }
    static Color byBlock() { return {ColorMethod::ByBlock, 0}; }
    static Color byAci(int16_t aci);
    static Color byRgb(uint8_t r, uint8_t g, uint8_t b) { return {ColorMethod::ByColor, 256, r, g, b}; }
    bool isByLayer() const {
        return method == ColorMethod::ByLayer || (method == ColorMethod::ByACI && index == 256);
    }
    bool isByBlock() const {
        return method == ColorMethod::ByBlock || (method == ColorMethod::ByACI && index == 0);
    }
    bool isByAci() const { return method == ColorMethod::ByACI; }
    bool isTrueColor() const { return method == ColorMethod::ByColor; }
    bool operator==(const Color&) const = default;
};

// The standard AutoCAD colour index palette (index 7 is white), used to find the nearest index
// of a true colour for file versions that hold none.
struct Rgb {
    uint8_t r, g, b;
};
Rgb aciPaletteColor(int aci);                    // 0..255 (out of range: index 7)
int nearestAci(uint8_t r, uint8_t g, uint8_t b); // 1..255

// Line weights in hundredths of a millimetre; the negative codes are the kit's.
enum : int16_t { kLineWeightByLayer = -1, kLineWeightByBlock = -2, kLineWeightDefault = -3 };

// ---------------------------------------------------------------------------------------------
// Entities

class Database;

class Entity {
  public:
    explicit Entity(ClassId cls) : cls_(cls) {}
    virtual ~Entity() = default;
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = delete;
    // Drawings hold millions of entities: they live in the kit's own heap (KitEntityHeap.h).
    static void* operator new(std::size_t bytes) { return entityheap::allocate(bytes); }
    static void operator delete(void* p, std::size_t bytes) noexcept { entityheap::release(p, bytes); }

    ClassId isA() const { return cls_; }
    bool isKindOf(ClassId base) const { return kit::isKindOf(cls_, base); }
    virtual std::unique_ptr<Entity> clone() const = 0;

    // Layer and linetype by their index in the database's tables.
    int32_t layerIndex = 0;
    int32_t linetypeIndex = -1; // -1: by layer
    Color color;
    int16_t lineWeight = kLineWeightByLayer;
    bool invisible = false; // visibility: false = visible
    bool erased = false;
    Vec3 normal = kZAxis; // extrusion direction
    double thickness = 0;
    uint64_t handle = 0; // as read from the file (0 when none)
    // Which block references an exploded entity came from (block record indexes, outermost
    // first); guards against cyclic and runaway nesting.
    std::shared_ptr<const std::vector<int32_t>> ancestry;

    void erase() { erased = true; }
    bool isVisible() const { return !invisible; }
    // Applies an affine transform in place. Returns false when the entity cannot take it
    // (a circle under non-uniform scale); transformedCopy then gives another class.
    virtual bool transformBy(const Matrix3d& m) = 0;

  private:
    ClassId cls_;
};

template <class Derived, ClassId Cls, class Base = Entity> class EntityOf : public Base {
  public:
    EntityOf() : Base(Cls) {}
    std::unique_ptr<Entity> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

  protected:
    explicit EntityOf(ClassId cls) : Base(cls) {}
};

class Line : public EntityOf<Line, ClassId::Line> {
  public:
    Vec3 start, end;
    Vec3 getStartPoint() const { return start; }
    Vec3 getEndPoint() const { return end; }
    bool transformBy(const Matrix3d& m) override;
};

class Point : public EntityOf<Point, ClassId::Point> {
  public:
    Vec3 position;
    double angle = 0;
    bool transformBy(const Matrix3d& m) override;
};

class Circle : public EntityOf<Circle, ClassId::Circle> {
  public:
    Vec3 center; // world
    double radius = 0;
    bool transformBy(const Matrix3d& m) override;
};

class Arc : public EntityOf<Arc, ClassId::Arc> {
  public:
    Vec3 center; // world
    double radius = 0;
    double startAngle = 0, endAngle = 0; // radians, counter-clockwise in the OCS plane
    bool transformBy(const Matrix3d& m) override;
};

class Ellipse : public EntityOf<Ellipse, ClassId::Ellipse> {
  public:
    Vec3 center, majorAxis;
    double radiusRatio = 1, startParam = 0, endParam = 6.283185307179586;
    bool transformBy(const Matrix3d& m) override;
};

struct PolylineVertex {
    Vec3 point; // world
    double startWidth = 0, endWidth = 0, bulge = 0;
};

class Polyline : public EntityOf<Polyline, ClassId::Polyline> {
  public:
    std::vector<PolylineVertex> vertices;
    bool closed = false;
    double elevation = 0;
    double constantWidth = 0;
    bool isClosed() const { return closed; }
    std::size_t numVerts() const { return vertices.size(); }
    Vec3 getPointAt(std::size_t i) const { return vertices.at(i).point; }
    bool transformBy(const Matrix3d& m) override;
};

enum class VertexType : uint8_t { Simple, Control, Fit };

struct Vertex3d {
    Vec3 position; // world
    VertexType type = VertexType::Simple;
    double bulge = 0; // 2D polylines only
};

// Heavy polylines: 2D (OCS, converted), 3D, and the two meshes share their vertex list.
class Polyline2d : public EntityOf<Polyline2d, ClassId::Polyline2d> {
  public:
    std::vector<Vertex3d> vertices;
    bool closed = false;
    int16_t curveType = 0; // 0 none, 2 curve fit, 5/6 spline
    bool isClosed() const { return closed; }
    bool transformBy(const Matrix3d& m) override;
};

class Polyline3d : public EntityOf<Polyline3d, ClassId::Polyline3d> {
  public:
    std::vector<Vertex3d> vertices; // in the order of the vertex iterator
    bool closed = false;
    bool isClosed() const { return closed; }
    bool transformBy(const Matrix3d& m) override;
};

class PolyFaceMesh : public EntityOf<PolyFaceMesh, ClassId::PolyFaceMesh> {
  public:
    std::vector<Vec3> vertices;
    // One-based vertex indexes per face (0: unused corner, negative: invisible edge).
    std::vector<std::array<int16_t, 4>> faces;
    bool transformBy(const Matrix3d& m) override;
};

class PolygonMesh : public EntityOf<PolygonMesh, ClassId::PolygonMesh> {
  public:
    int mSize = 0, nSize = 0;
    bool closedM = false, closedN = false;
    std::vector<Vec3> vertices; // m * n, row by row
    bool transformBy(const Matrix3d& m) override;
};

// Solid, trace and 3D face: four corners in world coordinates, in their stored index order.
class Solid : public EntityOf<Solid, ClassId::Solid> {
  public:
    std::array<Vec3, 4> corners;
    Vec3 getPointAt(int i) const { return corners.at(static_cast<std::size_t>(i)); }
    bool transformBy(const Matrix3d& m) override;
};

class Trace : public EntityOf<Trace, ClassId::Trace> {
  public:
    std::array<Vec3, 4> corners;
    Vec3 getPointAt(int i) const { return corners.at(static_cast<std::size_t>(i)); }
    bool transformBy(const Matrix3d& m) override;
};

class Face : public EntityOf<Face, ClassId::Face> {
  public:
    std::array<Vec3, 4> corners;
    int16_t invisibleEdges = 0;
    bool transformBy(const Matrix3d& m) override;
};

class Text : public EntityOf<Text, ClassId::Text> {
  public:
    Vec3 position;       // world
    Vec3 alignmentPoint; // world
    double height = 0;
    double rotation = 0; // radians in the OCS plane
    double widthFactor = 1;
    double oblique = 0; // radians
    std::string textString;
    int32_t styleIndex = 0;
    int16_t generationFlags = 0;
    int16_t horizontalMode = 0, verticalMode = 0;
    bool transformBy(const Matrix3d& m) override;

    Text() = default;

  protected:
    explicit Text(ClassId cls) : EntityOf(cls) {}
};

class AttributeDefinition : public Text {
  public:
    AttributeDefinition() : Text(ClassId::AttributeDefinition) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<AttributeDefinition>(*this); }
    std::string tag, prompt;
    int16_t flags = 0; // 1 invisible, 2 constant, 4 verify, 8 preset
    bool isInvisible() const { return flags & 1; }
    bool isConstant() const { return flags & 2; }
};

class Attribute : public Text {
  public:
    Attribute() : Text(ClassId::Attribute) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<Attribute>(*this); }
    std::string tag;
    int16_t flags = 0;
    bool isInvisible() const { return flags & 1; }
    bool isConstant() const { return flags & 2; }
};

// One placed piece of multiline text with uniform formatting.
struct TextFragment {
    std::string text; // UTF-8, formatting codes removed
    Vec3 location;    // world, the fragment's baseline start
    Vec3 direction;   // world, reading direction (unit)
    double capsHeight = 0;
    double widthFactor = 1;
    double obliqueAngle = 0; // radians
    double rotation = 0;     // radians, reading direction in the OCS plane
    std::string font;        // font named by a \F code, else empty
    bool underlined = false, overlined = false;
    bool newLine = false; // first fragment of a line
};

class MText : public EntityOf<MText, ClassId::MText> {
  public:
    Vec3 location;           // world
    Vec3 direction{1, 0, 0}; // world x axis of the text
    double textHeight = 0;
    double referenceWidth = 0; // 0: no wrapping
    double lineSpacingFactor = 1;
    int16_t attachment = 1; // 1 top left .. 9 bottom right
    std::string contents;   // with formatting codes
    int32_t styleIndex = 0;
    double rotation() const; // radians in the OCS plane
    // Calls back once per fragment in reading order; a callback returning 0 stops.
    void explodeFragments(const std::function<int(const TextFragment&)>& callback) const;
    bool transformBy(const Matrix3d& m) override;
};

class BlockReference : public EntityOf<BlockReference, ClassId::BlockReference> {
  public:
    std::string blockName;
    int32_t blockIndex = -1; // resolved block record (-1: none)
    Vec3 position;           // world
    Vec3 scale{1, 1, 1};
    double rotation = 0; // radians in the OCS plane
    std::vector<std::unique_ptr<Attribute>> attributes;
    // A transform applied to the reference as a whole (set when a reference inside an exploded
    // block is carried into its parent); identity otherwise.
    Matrix3d outerTransform;
    int columns = 1, rows = 1;
    double columnSpacing = 0, rowSpacing = 0;

    BlockReference(const BlockReference& o);
    // The transform from block coordinates to world for one array cell.
    Matrix3d blockTransform(const Vec3& blockBase, int column = 0, int row = 0) const;
    bool transformBy(const Matrix3d& m) override;

  protected:
    explicit BlockReference(ClassId cls) : EntityOf(cls) {}

  public:
    BlockReference() : EntityOf(ClassId::BlockReference) {}
};

class MInsertBlock : public BlockReference {
  public:
    MInsertBlock() : BlockReference(ClassId::MInsertBlock) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<MInsertBlock>(*this); }
};

class Table : public BlockReference {
  public:
    Table() : BlockReference(ClassId::Table) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<Table>(*this); }
};

// Dimensions: their picture is the anonymous block they name; explode() gives its entities.
class Dimension : public EntityOf<Dimension, ClassId::Dimension> {
  public:
    explicit Dimension(ClassId cls = ClassId::Dimension) : EntityOf(cls) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<Dimension>(*this); }
    std::string blockName;
    int32_t blockIndex = -1;
    Vec3 definitionPoint, textPosition;
    Vec3 blockOffset; // where the block's origin is placed (world), usually the origin
    std::string dimensionText;
    int16_t dimensionType = 0;
    Matrix3d outerTransform;
    bool transformBy(const Matrix3d& m) override;
};

// An entity of a class the reader does not know, with its proxy graphics.
class ProxyEntity : public EntityOf<ProxyEntity, ClassId::ProxyEntity> {
  public:
    std::vector<uint8_t> graphics;
    int32_t originalClassId = 0;
    Matrix3d outerTransform;
    bool transformBy(const Matrix3d& m) override;
};

// Every other class: known by its class only, with no geometry the program uses.
class OtherEntity : public Entity {
  public:
    explicit OtherEntity(ClassId cls) : Entity(cls) {}
    std::unique_ptr<Entity> clone() const override { return std::make_unique<OtherEntity>(*this); }
    bool transformBy(const Matrix3d&) override { return true; }
};

using EntityPtr = std::unique_ptr<Entity>;

// A text entity showing an attribute's value, with the attribute's properties (an invisible
// attribute gives an invisible text).
std::unique_ptr<Text> textOfAttribute(const Attribute& a);

// A copy of the entity under the transform; a circle or arc under non-uniform scale becomes an
// ellipse (the program takes nothing from ellipses).
EntityPtr transformedCopy(const Entity& e, const Matrix3d& m);

// ---------------------------------------------------------------------------------------------
// Symbol tables

struct LayerRecord {
    std::string name;
    int16_t colorIndex = 7; // negative: layer off
    Color trueColor;        // by layer when the layer has no true colour
    bool frozen = false, locked = false, plottable = true;
    int32_t linetypeIndex = 0;
    int16_t lineWeight = kLineWeightDefault;
    bool isOff() const { return colorIndex < 0; }
};

struct LinetypeRecord {
    std::string name, description;
    double patternLength = 0;
    std::vector<double> dashes; // positive drawn, negative gap, 0 dot
};

struct TextStyleRecord {
    std::string name;
    std::string fontFile, bigFontFile, typeface;
    double textSize = 0, xScale = 1, priorSize = 0.2, obliquingAngle = 0;
    bool isShapeFile = false, bold = false, italic = false;
    int charset = 0, pitchAndFamily = 0;
    int16_t generationFlags = 0;
};

struct RegAppRecord {
    std::string name;
};

struct BlockRecord {
    std::string name;
    Vec3 basePoint;
    int16_t flags = 0; // 1 anonymous, 4 external reference ...
    std::vector<EntityPtr> entities;
    bool isLayout() const; // model or paper space
};

// The file versions the kit knows, by their $ACADVER names.
enum class DxfVersion : uint8_t { R12, R13, R14, R2000, R2004, R2007, R2010, R2013, R2018 };
const char* acadVersionName(DxfVersion v); // "AC1009" ...
// The writer's version codes 16, 21, 23, 25, 27, 29 (and 31, 33 for the newer ones).
bool versionFromCode(int code, DxfVersion& v);

class Database {
  public:
    // Default contents: layer "0", linetypes ByBlock, ByLayer and Continuous, text style
    // "Standard", registered application "ACAD", model and paper space.
    static std::unique_ptr<Database> createDatabase();

    DxfVersion version = DxfVersion::R2000; // as read, or the last one written
    std::string codePage = "ANSI_1252";
    double createDate = 0, updateDate = 0; // Julian dates (day and fraction)
    // Creation and update dates := the current local time.
    void setDatesToNow();
    // A few header values the writer passes through.
    int16_t measurement = 0; // 0 English, 1 metric
    bool lineweightDisplay = false;
    int16_t pointMode = 0;
    Vec3 extMin, extMax;        // model space's extents as the file states them
    int16_t insertionUnits = 0; // $INSUNITS: 0 unitless, 1 inches, 4 millimetres, 6 metres ...
    int16_t linearUnits = 2;    // $LUNITS: how lengths are shown, 2 decimal

    std::vector<LayerRecord> layers;
    std::vector<LinetypeRecord> linetypes;
    std::vector<TextStyleRecord> textStyles;
    std::vector<RegAppRecord> regApps;
    std::vector<std::unique_ptr<BlockRecord>> blocks;

    int32_t getModelSpaceId() const { return modelSpace_; }
    int32_t getPaperSpaceId() const { return paperSpace_; }
    BlockRecord& modelSpace() { return *blocks[static_cast<std::size_t>(modelSpace_)]; }
    const BlockRecord& modelSpace() const { return *blocks[static_cast<std::size_t>(modelSpace_)]; }

    // Look-ups by name ignore case, as the format's names do; -1 when absent.
    int32_t findLayer(std::string_view name) const;
    int32_t findLinetype(std::string_view name) const;
    int32_t findTextStyle(std::string_view name) const;
    int32_t findRegApp(std::string_view name) const;
    int32_t findBlock(std::string_view name) const;

    // Adders return the record's index; an existing name returns the existing record.
    int32_t addLayer(const LayerRecord& layer);
    int32_t addLinetype(const LinetypeRecord& lt);
    int32_t addTextStyle(const TextStyleRecord& style);
    int32_t newRegApp(std::string_view name);
    int32_t addBlock(std::string_view name);

    const LayerRecord& layerOf(const Entity& e) const;
    const std::string& layerName(const Entity& e) const { return layerOf(e).name; }
    // The linetype name of an entity ("ByLayer" for -1).
    std::string linetypeName(const Entity& e) const;

    // Appends an entity to a block record (model space by default) and returns it.
    Entity& append(EntityPtr e, int32_t block = -1);

    // Resolves the block names of references and dimensions to block record indexes.
    void resolveBlockNames();

    // Explodes one block reference (one level, arrays included) into the target block:
    // appends copies of the referenced block's entities, transformed, with their own layer,
    // colour and weight, and texts of its attribute values. The attribute definitions of a
    // reference that carries attributes are left out, but for constant ones.
    // Nested references become references of the target carrying the outer transform.
    // Throws KitError on cyclic references, on nesting deeper than maxNestingDepth and when the
    // entities made by explosion would pass explosionBudget: already when what the reference
    // makes through all its nested levels would, before anything is made, so that a few
    // kilobytes of nested references cannot take the time and memory of a hundred million
    // entities before they are refused.
    void explodeToBlock(const BlockReference& ref, int32_t targetBlock);
    // Throws, before anything is made, the KitError that exploding every reference of the target
    // block (and the references the explosions bring in, level after level) would throw: a cyclic
    // reference, nesting deeper than maxNestingDepth, or more parts than explosionBudget in all.
    void checkExplosions(int32_t targetBlock) const;
    // The entities exploding the reference makes through every nested level, at least (the
    // attribute definitions a reference may leave out are not counted; cyclic references count
    // nothing). Block contents are taken as they were at the first explosion into the target,
    // or since the last append or addBlock.
    double completeExplosionSize(const BlockReference& ref, int32_t targetBlock);
    // The entities of a dimension's block or of a proxy's graphics, in world coordinates.
    // Returns false when there is nothing to explode (no block, no graphics).
    bool explode(const Entity& e, std::vector<EntityPtr>& out) const;

    int maxNestingDepth = 64;
    std::size_t explosionBudget = 5'000'000;
    std::size_t exploded() const { return exploded_; }

    // Warnings collected while reading (unknown code pages, dropped parts); not errors.
    std::vector<std::string> warnings;
    // The reading stopped at the entity limit in the file's entities section: model space holds
    // the entities that came first, and nothing after them was read.
    bool cutAtEntityLimit = false;

  private:
    Database();
    int32_t modelSpace_ = -1, paperSpace_ = -1;
    std::size_t exploded_ = 0;
    // Per block, the entities one explosion of it makes through every nested level (NaN: not
    // yet known), for explosions into explosionSizesTarget_.
    std::vector<double> explosionSizes_;
    int32_t explosionSizesTarget_ = -1;
    double blockExplosionSize(int32_t block);
    double referenceExplosionSize(const BlockReference& ref);
    std::unordered_map<std::string, int32_t> layerIndex_, linetypeIndex_, styleIndex_, appIndex_, blockIndex_;
};

// The Julian date (days since noon of 1 January 4713 BC, with the fraction of the day) of a
// moment given in seconds since 1970, shifted by an offset from UTC in seconds.
double julianDate(int64_t unixSeconds, int64_t utcOffsetSeconds = 0);

// Uppercase ASCII copy (names compare case-insensitively).
std::string upperName(std::string_view s);

// Decodes proxy graphics into entities (lines, polylines, circles, arcs); false when the data
// holds nothing usable or is damaged.
bool decodeProxyGraphics(const std::vector<uint8_t>& data, std::vector<EntityPtr>& out);

} // namespace kit
