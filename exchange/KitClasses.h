// Run-time classes of the kit's entities with their base classes, and dispatch by class in
// which the nearest base class with a registered handler answers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace kit {

enum class ClassId : uint8_t {
    Entity,
    Curve,
    Line,
    Point,
    Circle,
    Arc,
    Ellipse,
    Spline,
    Polyline,   // lightweight polyline
    Polyline2d, // heavy 2D polyline (also curve- and spline-fit ones)
    Polyline3d,
    PolyFaceMesh,
    PolygonMesh,
    Solid,
    Trace,
    Face, // 3D face
    Text,
    AttributeDefinition,
    Attribute,
    MText,
    BlockReference,
    MInsertBlock,
    Table,
    Dimension,
    RotatedDimension,
    AlignedDimension,
    Angular2LineDimension,
    Point3AngularDimension,
    DiametricDimension,
    RadialDimension,
    OrdinateDimension,
    ProxyEntity,
    Region,
    Solid3d,
    Body,
    Mline,
    RasterImage,
    ArcAlignedText,
    Ole2Frame,
    Leader,
    Hatch,
    Viewport,
    Ray,
    Xline,
    Count
};

constexpr std::size_t kClassCount = static_cast<std::size_t>(ClassId::Count);

// The direct base class; Entity has none and answers itself.
ClassId parentClass(ClassId cls);
// The class's name, e.g. "AcDbLine" (unique per class).
const char* className(ClassId cls);
// True when cls is base or derives from it.
bool isKindOf(ClassId cls, ClassId base);

// Handlers hung on classes. A query walks from the class to its bases and returns the first
// handler found, or nothing when not even Entity has one.
template <class Handler> class ClassDispatch {
  public:
    void addX(ClassId cls, Handler h) { slots_[index(cls)] = std::move(h); }
    void delX(ClassId cls) { slots_[index(cls)].reset(); }
    const Handler* queryX(ClassId cls) const {
        for (ClassId c = cls;; c = parentClass(c)) {
            if (slots_[index(c)]) return &*slots_[index(c)];
            if (c == ClassId::Entity) return nullptr;
        }
    }

  private:
    static std::size_t index(ClassId c) { return static_cast<std::size_t>(c) % kClassCount; }
    std::array<std::optional<Handler>, kClassCount> slots_;
};

} // namespace kit
