/*
 * Turns the global drawing into a new kit database and has the kit write it to disk. The layers,
 * linetypes and text styles go in first, because entities refer to them by index. A walk over the
 * element list then turns each supported element into entities, and every entity passes through
 * one append step that gives it layer and colour. Element numbers are 1-based, so number k sits at
 * index k - 1, and each conversion returns the number to continue with, which lets a polygon
 * consume its own vertices.
 */
#include "DwgDxfExport.h"

#include <algorithm>
#include <cstdio>

#include "Cp1252.h"
#include "Geometry.h"
#include "KitError.h"
#include "State.h"

namespace dwgexport {

using namespace kit;

// Keep the three special names in step with addLinetypes: linetypeOf looks the linetype up by the
// name returned here.
const char* patternToLinetypeName(int pattern) {
    switch (pattern) {
    case 3:
        return "DASHDOT";
    case 4:
        return "DASHED";
    case 23:
        return "HIDDEN";
    default:
        return "CONTINUOUS";
    }
}

namespace {

// Sheet units per typographic point.
constexpr double kSheetUnitsPerPoint = 3.527777778;
// Given to lines, circles, arcs and polylines alike, whatever thickness the element has. The
// importer's lineweightToThickness turns it into thickness 1: 20 / 100 / 0.2 = 1.
constexpr int16_t kExportLineWeight = 20;

// Holds the database while it is filled. The helpers rely on db_, layerIds_, u_ and m_, which
// build() sets before the first element is converted.
class DatabaseBuilder {
  public:
    std::unique_ptr<Database> build() {
        db_ = Database::createDatabase();
        db_->measurement = 0;
        db_->setDatesToNow();
        db_->lineweightDisplay = true;
        db_->newRegApp("ODA");
        // Looked up before addLinetypes runs, so this has to be a linetype that a new database
        // already carries.
        const int32_t continuous = db_->findLinetype("Continuous");
        for (int i = 0; i < 100; ++i) {
            LayerRecord l;
            l.name = "Layer " + std::to_string(i);
            l.linetypeIndex = continuous;
            // The index the kit returns is kept, since it need not equal i; layerOf translates
            // through this table.
            layerIds_[static_cast<std::size_t>(i)] = db_->addLayer(l);
        }
        addLinetypes();
        addTextStyles();
        const DrawingState& d = drawing;
        u_ = d.worldUnitsPerSheetUnit;
        // Without a stored point size, 254 / 72 (about 3.53) sheet units make a point, so with u_
        // = 2 m_ becomes about 7.06. A zero m_ would shrink markers to nothing.
        m_ = d.worldUnitsPerPoint != 0 ? d.worldUnitsPerPoint : u_ * 254 / 72;
        // Limited to the list's real size, so an element count that is too large cannot index past
        // its end.
        const int32_t count = std::min<int32_t>(d.elementCount, static_cast<int32_t>(d.elementList.size()));
        for (int32_t k = 3; k <= count;)
            k = convert(k, count);
        // db_ is a member, so it is not moved implicitly on return; a unique_ptr cannot be copied.
        return std::move(db_);
    }

  private:
    std::unique_ptr<Database> db_;
    std::array<int32_t, 100> layerIds_{};
    double u_ = 1, m_ = 1;

    // In dashes a positive number is a stroke, a negative one a gap and 0 a dot. The length is the
    // sum of their absolute values: HIDDEN has 0.25 + 0.125 = 0.375.
    void addLinetype(const char* name, const char* description, double length, std::vector<double> dashes) {
        LinetypeRecord r;
        r.name = name;
        r.description = description;
        r.patternLength = length;
        r.dashes = std::move(dashes);
        db_->addLinetype(r);
    }

    void addLinetypes() {
        addLinetype("Continuous2", "Solid line", 0, {});
        addLinetype("HIDDEN", "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ", 0.375, {0.25, -0.125});
        addLinetype("DASHED", "__ __ __ __ __ __ __ __ __ __ __ __ __  ", 40.0, {20.0, -20.0});
        addLinetype("PHANTOM", "_____ _ _ _____ _ _ _____ _ _ _____ _ _ ", 2.5,
                    {1.25, -0.25, 0.25, -0.25, 0.25, -0.25});
        addLinetype("DASHDOT", "__ . __ . __ . __ . __ . __ . __ . __ . ", 1.0, {0.5, -0.25, 0.0, -0.25});
        addLinetype("DASHDOT2", "__ .. __ .. __ .. __ .. __ .. __ .. __ .. __ .. ", 1.0,
                    {0.5, -0.25, 0.0, -0.25});
        addLinetype("DASHDOT3", "__ ... __ ... __ .. __ ... __ ... __ ... __ ... __ ... ", 1.0,
                    {0.5, -0.25, 0.0, -0.25});
    }

    void addTextStyles() {
        const char* styles[][3] = {{"ArialStyleLattix", "ARIAL.TTF", "Arial"},
                                   {"TimeStyleLattix", "TIMES.TTF", "Times New Roman"},
                                   {"CourierStyleLattix", "Cour.TTF", "Courier"},
                                   {"VerdanaStyleLattix", "verdana.TTF", "Verdana"},
                                   {"SymbolStyleLattix", "SYMBOL.TTF", "Symbol"}};
        for (auto& s : styles) {
            TextStyleRecord r;
            r.name = s[0];
            r.fontFile = s[1];
            r.typeface = s[2];
            // Size 0 fixes no height in the style, leaving it to each text.
            r.textSize = 0;
            r.xScale = 1;
            r.priorSize = 0;
            r.obliquingAngle = 0;
            r.charset = 0;
            r.pitchAndFamily = 34;
            db_->addTextStyle(r);
        }
    }

    int32_t layerOf(const elemento& e) const {
        // Out-of-range layers go to the nearest end, which keeps the array access valid: 120
        // becomes "Layer 99" and -1 "Layer 0".
        return layerIds_[static_cast<std::size_t>(std::clamp<int>(e.layer(), 0, 99))];
    }

    // Black is exported as colour 7 (drawn black on paper); other colours as true colours. An
    // index outside the table is exported as 7 too.
    static Color colorOf(int index) {
        if (index < 0 || index >= std::min<int>(drawing.colorCount, kMaxColors)) return Color::byAci(7);
        const uint32_t rgb = drawing.colorTable[static_cast<std::size_t>(index)].rgb;
        if ((rgb & 0xFFFFFF) == 0) return Color::byAci(7);
        // Red is in the low byte: 0xFF8000 gives red 0, green 128, blue 255.
        return Color::byRgb(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb >> 16));
    }

    int32_t linetypeOf(int pattern) const { return db_->findLinetype(patternToLinetypeName(pattern)); }

    // Only x and y are converted; an element's z is already in world units.
    Vec3 world(double x, double y, double z) const {
        Vec3 p{0, 0, z};
        sheetPointToWorld(x, y, p.x, p.y);
        return p;
    }

    // Takes ownership of the entity and passes it to the database. The colour is a separate
    // argument because texts keep theirs in textColor(), not color(). The reference is taken
    // before the move, which leaves e empty.
    template <class T> T& append(std::unique_ptr<T> e, const elemento& source, int colorIndex) {
        e->layerIndex = layerOf(source);
        e->color = colorOf(colorIndex);
        T& ref = *e;
        db_->append(std::move(e));
        return ref;
    }

    // Callers pass -1 as the linetype for marker strokes and for patterns 0 and 1, so no name is
    // looked up for those.
    void line(const Vec3& a, const Vec3& b, const elemento& source, int colorIndex, int32_t linetype) {
        auto l = std::make_unique<Line>();
        l->start = a;
        l->end = b;
        l->linetypeIndex = linetype;
        l->lineWeight = kExportLineWeight;
        append(std::move(l), source, colorIndex);
    }

    // The centre is converted once and the strokes are offset from it in world units, so the size
    // follows m_ and not the element. With X = 10 and m = 0.5 a horizontal stroke runs from 9 to
    // 11. An unknown marker type adds nothing.
    void marker(const elemento& e) {
        const double X0 = e.x(), Y0 = e.y();
        double X = 0, Y = 0;
        sheetPointToWorld(X0, Y0, X, Y);
        const double z = e.z(), m = m_;
        const int color = e.color();
        auto L = [&](double x1, double y1, double x2, double y2) {
            line({x1, y1, z}, {x2, y2, z}, e, color, -1);
        };
        switch (e.u16(off::markerType)) {
        case 0:
            L(X - 2 * m, Y, X + 2 * m, Y);
            L(X - 2 * m, Y - 2 * m, X + 2 * m, Y + 2 * m);
            L(X, Y - 2 * m, X, Y + 2 * m);
            L(X + 2 * m, Y - 2 * m, X - 2 * m, Y + 2 * m);
            break;
        case 1:
            // The corner heights 4m, -2m and -2m add up to 0, which centres the triangle on the
            // marker's point.
            L(X, Y + 4 * m, X + 3 * m, Y - 2 * m);
            L(X + 3 * m, Y - 2 * m, X - 3 * m, Y - 2 * m);
            L(X - 3 * m, Y - 2 * m, X, Y + 4 * m);
            break;
        case 2:
            L(X - 2 * m, Y - 2 * m, X + 2 * m, Y - 2 * m);
            L(X + 2 * m, Y - 2 * m, X + 2 * m, Y + 2 * m);
            L(X + 2 * m, Y + 2 * m, X - 2 * m, Y + 2 * m);
            L(X - 2 * m, Y + 2 * m, X - 2 * m, Y - 2 * m);
            break;
        case 3:
            L(X - 2 * m, Y, X + 2 * m, Y);
            L(X, Y - 2 * m, X, Y + 2 * m);
            break;
        case 4: {
            auto c = std::make_unique<Circle>();
            c->center = {X, Y, z};
            c->radius = 2 * m;
            c->linetypeIndex = linetypeOf(e.linePattern());
            c->lineWeight = kExportLineWeight;
            append(std::move(c), e, color);
            break;
        }
        default:
            break;
        }
    }

    // Returns the number of the next element to convert.
    int32_t polygon(int32_t k, int32_t count) {
        // The header is itself the first point, so a vertex count of 3 gives a polyline of four
        // points.
        const elemento& h = drawing.elementList[static_cast<std::size_t>(k - 1)];
        auto p = std::make_unique<Polyline3d>();
        p->vertices.push_back({world(h.x(), h.y(), h.z())});
        // The vertices follow their header; a count that runs past the drawing or into another
        // element ends at the last true vertex.
        const int32_t vertices = std::max<int32_t>(h.vertexCount(), 0);
        // Ends as the first element not consumed. With k = 10, a count of 4 and another element
        // type at 13, vertices 11 and 12 are taken and 13 is returned, so that element is still
        // converted.
        int32_t next = k + 1;
        for (int32_t i = 0; i < vertices && next <= count; ++i, ++next) {
            const elemento& v = drawing.elementList[static_cast<std::size_t>(next - 1)];
            if (v.type() != typePolygonVertex) break;
            p->vertices.push_back({world(v.x(), v.y(), v.z())});
        }
        // An outline that returns to its start does so through its own last vertex, as the
        // importer stores it; setting the flag would add a second closing edge.
        p->closed = false;
        // Pattern 191 keeps the entity's default linetype. Unlike in lines and circles, patterns 0
        // and 1 are looked up here and give "CONTINUOUS".
        if (h.linePattern() != 191) p->linetypeIndex = linetypeOf(h.linePattern());
        p->lineWeight = kExportLineWeight;
        append(std::move(p), h, h.color());
        return next;
    }

    void text(const elemento& e) {
        auto t = std::make_unique<Text>();
        double X = 0, Y = 0;
        sheetPointToWorld(e.anchorX(), e.anchorY(), X, Y);
        t->position = {X, Y, 0};
        t->alignmentPoint = t->position;
        // Text angles run clockwise from straight up, the kit's counter-clockwise from the x axis:
        // 90 degrees becomes rotation 0, and 0 becomes a quarter turn. The importer's
        // textAngleCode does the reverse.
        t->rotation = drawing.halfPi - convertAngleToRadians(e.textAngle(), drawing.angleUnit);
        // Scaled by u_, not m_, so a stored worldUnitsPerPoint has no effect on texts. An extent
        // of 10 with u_ = 1 gives about 28.2.
        t->height = e.i16(off::extentCy) * u_ * kSheetUnitsPerPoint * 0.8;
        t->textString = cp1252::toUtf8(e.text());
        append(std::move(t), e, e.textColor());
    }

    // Returns the number of the next element: k + 1, except after a polygon. The result must
    // exceed k, or the loop in build() would not end.
    int32_t convert(int32_t k, int32_t count) {
        const elemento& e = drawing.elementList[static_cast<std::size_t>(k - 1)];
        switch (e.type()) {
        case typeSegment: {
            const int pattern = e.linePattern();
            line(world(e.x(), e.y(), e.z()), world(e.x2(), e.y2(), e.z2()), e, e.color(),
                 pattern > 1 ? linetypeOf(pattern) : -1);
            break;
        }
        case typeMarker:
            marker(e);
            break;
        case typePolygonHeader:
            return polygon(k, count);
        case typeText:
            text(e);
            break;
        case typeCircle: {
            auto c = std::make_unique<Circle>();
            // The centre gets z 0: the importer stores a circle's or arc's radius where other
            // elements have their z.
            c->center = world(e.x(), e.y(), 0);
            c->radius = e.radius() * u_;
            if (e.linePattern() > 1) c->linetypeIndex = linetypeOf(e.linePattern());
            c->lineWeight = kExportLineWeight;
            append(std::move(c), e, e.color());
            break;
        }
        case typeArc: {
            auto a = std::make_unique<Arc>();
            a->center = world(e.x(), e.y(), 0);
            a->radius = e.radius() * u_;
            const double start = e.f64(off::startAngle), sweep = e.f64(off::sweepAngle);
            // Degrees clockwise from straight up become counter-clockwise angles from the x axis,
            // so the two ends swap: the end of the sweep becomes the kit's start. Start 0 with
            // sweep 90 gives 0 to 90, start 30 with sweep 40 gives 20 to 60.
            a->startAngle = convertAngleToRadians(90 - sweep - start, 1);
            a->endAngle = convertAngleToRadians(90 - start, 1);
            if (e.linePattern() > 1) a->linetypeIndex = linetypeOf(e.linePattern());
            a->lineWeight = kExportLineWeight;
            append(std::move(a), e, e.color());
            break;
        }
        default:
            break; // pictures and stray vertices
        }
        return k + 1;
    }
};

} // namespace

std::unique_ptr<Database> buildExportDatabase() {
    return DatabaseBuilder().build();
}

void writeDwgDxf(const std::string& path, const ExportOptions& options, HostServices* services) {
    // Checked before anything is built or written. Only the DWG form is refused; DXF of the same
    // release goes through. The decision rests on exportSaveType, and exportFormat is not read
    // here.
    if (options.exportSaveType == SaveType::Dwg && options.exportVersion == ExportVersion::r21) {
        // The kit writes R2007 files that pass every check we can make, but a file-specific value of
        // their header is not publicly described, and without it a CAD program may refuse the file.
        // The export says so rather than hand the user a file that may not open.
        throw KitError(
            ErrorCode::UnsupportedVersion,
            "DWG R 21 (2006-09) is not exported: a value of its file header that CAD programs may check "
            "is not publicly described, so the file might not open. Choose R 24 (2010-12) or R 18 "
            "(2004-2006), which keep the same drawing");
    }
    std::unique_ptr<Database> db = buildExportDatabase();
    writeFile(*db, path, options.exportSaveType, static_cast<int>(options.exportVersion), 16, services);
}

} // namespace dwgexport
