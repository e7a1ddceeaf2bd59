// Writes small DWG seeds for the DWG fuzz target with our own writer: one drawing of every
// entity kind the writer knows, on a second layer with a dashed linetype and a text style of its
// own, in each version the writer writes. Small seeds keep an execution cheap (libFuzzer copies
// and mutates the whole input every time) while still reaching the paged containers, their
// compression and every table the reader walks.
// usage: make_dwg_writer_seeds <folder>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "DwgWriter.h"
#include "KitDatabase.h"

using namespace kit;

namespace {

std::unique_ptr<Database> smallDrawing() {
    auto db = Database::createDatabase();
    db->createDate = db->updateDate = 2461026.5; // fixed, so that the seeds come out the same every time
    db->insertionUnits = 4;
    db->lineweightDisplay = true;
    LinetypeRecord dashed;
    dashed.name = "DASHED";
    dashed.description = "__ __ __";
    dashed.dashes = {0.5, -0.25, 0};
    dashed.patternLength = 0.75;
    const int32_t lt = db->addLinetype(dashed);
    LayerRecord layer;
    layer.name = "Walls";
    layer.colorIndex = 3;
    layer.linetypeIndex = lt;
    layer.lineWeight = 35;
    const int32_t walls = db->addLayer(layer);
    TextStyleRecord style;
    style.name = "Notes";
    style.fontFile = "romans.shx";
    const int32_t notes = db->addTextStyle(style);

    auto line = std::make_unique<Line>();
    line->start = {0, 0, 0};
    line->end = {10, 5, 0};
    line->layerIndex = walls;
    line->color = Color::byRgb(200, 30, 40);
    line->lineWeight = 50;
    db->append(std::move(line));

    auto circle = std::make_unique<Circle>();
    circle->center = {3, 4, 0};
    circle->radius = 2.5;
    circle->color = Color::byAci(5);
    db->append(std::move(circle));

    auto arc = std::make_unique<Arc>();
    arc->center = {-2, 1, 0};
    arc->radius = 1.5;
    arc->startAngle = 0.25;
    arc->endAngle = 2.5;
    arc->normal = {0, 0, -1}; // an arc seen from below: its object coordinates differ from the world's
    db->append(std::move(arc));

    auto point = std::make_unique<Point>();
    point->position = {7, -3, 1};
    point->layerIndex = walls;
    db->append(std::move(point));

    auto text = std::make_unique<Text>();
    text->position = {1, 8, 0};
    text->height = 0.5;
    text->rotation = 0.3;
    text->textString = "Room 12 \xC3\xA9t\xC3\xA9";
    text->styleIndex = notes;
    db->append(std::move(text));

    auto poly = std::make_unique<Polyline3d>();
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{4, 0, 1}, Vec3{4, 4, 2}})
        poly->vertices.push_back({p});
    poly->closed = true;
    poly->layerIndex = walls;
    db->append(std::move(poly));
    return db;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const auto db = smallDrawing();
    const DxfVersion versions[] = {DxfVersion::R12,   DxfVersion::R14,   DxfVersion::R2000,
                                   DxfVersion::R2004, DxfVersion::R2007, DxfVersion::R2010};
    for (const DxfVersion v : versions) {
        const auto bytes = writeDwg(*db, v);
        const std::string path = std::string(argv[1]) + "/written_" + acadVersionName(v) + ".dwg";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
