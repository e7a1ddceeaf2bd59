// DWG/DXF import: the model space of a kit database becomes elements of the drawing.
//
// Every block reference of model space is exploded into model space and erased; the walk reaches
// what an explosion appends, so nested references explode in turn. Each remaining entity goes to
// the converter of its class (or of its nearest base class): lines become segments, points
// markers, lightweight and 3D polylines and solids polygons, circles and arcs theirs, texts,
// attributes and the fragments of multiline texts become texts, dimensions and proxies give the
// convertible parts of their explosion. Everything else gives nothing.
//
// World coordinates become sheet units through the drawing's scale (or its georeference); the
// elements take colour indexes of the colour table (new colours are appended to it), a thickness
// from the line weight, and fixed layers and line patterns. The elements are added with
// addElement, one after another in the order of the walk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "KitDatabase.h"
#include "KitFiles.h"
#include "KitServices.h"

namespace dwgimport {

// The ACI palette row of an index, with ACI 7 as black; red in the low byte, then green, blue.
uint32_t aciToRgb(int aci);
// The thickness (0..9, steps of 0.2 mm) of a line weight in hundredths of a millimetre; the
// by-layer, by-block and default weights (negative) give 1.
int16_t lineweightToThickness(int16_t lineWeight);
// The index of the first colour-table entry of that exact colour; when there is none, a new entry
// "Color <n>" is appended. A full table (300 entries) gives 0 and sets `full`.
uint16_t colorIndexForRgb(uint32_t rgb, bool* full = nullptr);

// Explodes every block reference (also arrays and tables) of model space into model space and
// erases it, the parts of each explosion included. Throws kit::KitError on cyclic or runaway
// nesting.
void explodeModelSpaceBlockReferences(kit::Database& db);

struct ImportOutcome {
    std::size_t entitiesConverted = 0; // model-space entities handed to a converter
    int32_t elementsAdded = 0;
    bool storeFull = false; // the element store filled up: the walk stopped there
};

// Throws the kit error that the explosions of the import would meet (a cyclic block reference,
// nesting too deep, more parts than the drawing can take) before anything is exploded or added, so
// that a file the import must refuse is refused before the drawing is given up for it.
void checkModelSpaceImport(const kit::Database& db);

// Walks model space (exploding references as it meets them) and converts each entity. Stops when
// the element store is full, keeping what fits. The explosions are checked first
// (checkModelSpaceImport); a kit error thrown by an explosion all the same takes back every
// element and colour this walk added and passes the error on: the drawing is then as it was.
ImportOutcome importModelSpace(kit::Database& db);

// How much a file read for an import may hold, from the store's capacity.
kit::ReadOptions importReadOptions();

// Reads the file (progress through the services' meter), keeps the database in kitDatabase and
// imports its model space. A file the kit refuses throws kit::KitError and changes nothing.
ImportOutcome importDwgDxfFile(const std::string& path, kit::HostServices* services);

// One conversion run: the colour look-up of the table and what the converters share.
class EntityConverter {
  public:
    explicit EntityConverter(const kit::Database& db);
    // Converts one entity (a model-space entity, or a part of an explosion).
    void convert(const kit::Entity& e);

    uint16_t entityColorIndex(const kit::Entity& source);
    bool storeFull() const;
    // True once the store refused an element.
    bool refused() const { return refused_; }

    struct SheetPoint {
        double x, y, z;
    };

  private:
    uint16_t colorFor(uint32_t rgb);
    bool add(int32_t type, double x1, double y1, double z1, double x2, double y2, double z2,
             uint16_t thickness, uint16_t color, uint16_t linePattern, std::string_view text = {});
    void convertLine(const kit::Line& line, const kit::Entity& source);
    void convertCircle(const kit::Circle& circle);
    void convertArc(const kit::Arc& arc);
    void convertPoint(const kit::Point& point);
    void convertPolyline(const kit::Polyline& poly);
    void convert3dPolyline(const kit::Polyline3d& poly, const kit::Entity& source);
    void convertSolid(const kit::Solid& solid, const kit::Entity& source);
    void convertText(const kit::Text& text);
    void convertMText(const kit::MText& mtext, const kit::Entity& source);
    void convertDimension(const kit::Dimension& dim);
    void convertProxy(const kit::ProxyEntity& proxy);
    void addText(std::string text8, const kit::Vec3& anchor, double rotation, const kit::Entity& source);

    // Polygons: a header, then one vertex per further point.
    bool startPolygon(const SheetPoint& first, uint16_t fill, const kit::Entity& source);
    void addVertex(const SheetPoint& p);

    const kit::Database& db_;
    std::unordered_map<uint32_t, uint16_t> colorIndex_;
    int16_t cachedColorCount_ = -1;
    bool refused_ = false;
    // The polygon being made: its header number, first and last point (sheet units).
    int32_t polygonHeader_ = 0;
    SheetPoint first_{}, last_{};
    uint16_t polyThickness_ = 0, polyColor_ = 0, polyFill_ = 0;
};

} // namespace dwgimport
