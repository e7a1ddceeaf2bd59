// The export of the drawing into a kit database and a file: tables, one entity (or a few lines)
// per element in world coordinates, colours, linetypes; the files of every version checked by
// ezdxf and LibreCAD; and an import of what was exported giving the drawing back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "DwgDxfExport.h"
#include "DwgDxfImport.h"
#include "DxfTestSupport.h"
#include "ExportDrawing.h"

using namespace kit;
using dwgexport::buildExportDatabase;
using dwgexport::ExportVersion;

namespace {

using DwgExport = ExportDrawing;

TEST_F(DwgExport, TablesOfAnyDrawing) {
    auto db = buildExportDatabase();
    ASSERT_EQ(db->layers.size(), 101u); // "0" and "Layer 0" .. "Layer 99"
    EXPECT_EQ(db->layers[1].name, "Layer 0");
    EXPECT_EQ(db->layers[100].name, "Layer 99");
    EXPECT_EQ(db->linetypeName(*std::make_unique<Line>()), "ByLayer");
    for (const char* lt : {"Continuous2", "HIDDEN", "DASHED", "PHANTOM", "DASHDOT", "DASHDOT2", "DASHDOT3"})
        EXPECT_GE(db->findLinetype(lt), 0) << lt;
    EXPECT_EQ(db->linetypes[static_cast<size_t>(db->findLinetype("DASHED"))].description,
              "__ __ __ __ __ __ __ __ __ __ __ __ __  ");
    for (const char* s : {"ArialStyleLattix", "TimeStyleLattix", "CourierStyleLattix", "VerdanaStyleLattix",
                          "SymbolStyleLattix"})
        EXPECT_GE(db->findTextStyle(s), 0) << s;
    EXPECT_GE(db->findRegApp("ODA"), 0);
    EXPECT_TRUE(db->modelSpace().entities.empty());
}

TEST_F(DwgExport, EachElementInWorldCoordinates) {
    everyKind();
    auto db = buildExportDatabase();
    const auto& ents = db->modelSpace().entities;
    // 3 segments, 4 + 3 + 4 + 2 marker lines and a marker circle, a polygon, a circle, an arc, a
    // text and the segment on the hidden layer.
    ASSERT_EQ(ents.size(), 3u + 13u + 1u + 5u);
    const auto& first = static_cast<const Line&>(*ents[0]);
    EXPECT_EQ(first.start, (Vec3{0, 0, 1}));
    EXPECT_EQ(first.end, (Vec3{10, 10, 2}));
    EXPECT_EQ(db->layerName(first), "Layer 1");
    EXPECT_EQ(first.color, Color::byAci(7)); // black
    EXPECT_EQ(db->linetypeName(first), "Continuous");
    EXPECT_EQ(first.lineWeight, 20);
    EXPECT_EQ(ents[1]->color, Color::byRgb(255, 0, 0));
    EXPECT_EQ(db->linetypeName(*ents[1]), "DASHED");
    EXPECT_EQ(db->linetypeName(*ents[2]), "ByLayer");
    // Markers: lines without a linetype around the point, a circle for type 4.
    const double m = drawing.worldUnitsPerPoint;
    const auto& cross = static_cast<const Line&>(*ents[3]);
    EXPECT_NEAR(cross.start.x, 5 - 2 * m, 1e-12);
    EXPECT_NEAR(cross.start.y, 55, 1e-12);
    EXPECT_DOUBLE_EQ(cross.start.z, 3);
    EXPECT_EQ(db->linetypeName(cross), "ByLayer");
    const auto& markerCircle = static_cast<const Circle&>(*ents[16]);
    EXPECT_EQ(markerCircle.isA(), ClassId::Circle);
    EXPECT_NEAR(markerCircle.radius, 2 * m, 1e-12);
    EXPECT_EQ(db->linetypeName(markerCircle), "HIDDEN");
    // The polygon: an open 3D polyline of its four points.
    const auto& poly = static_cast<const Polyline3d&>(*ents[17]);
    ASSERT_EQ(poly.isA(), ClassId::Polyline3d);
    ASSERT_EQ(poly.vertices.size(), 4u);
    EXPECT_FALSE(poly.closed);
    EXPECT_EQ(poly.vertices[2].position, (Vec3{1, 59, 2}));
    EXPECT_EQ(db->linetypeName(poly), "DASHDOT");
    const auto& circle = static_cast<const Circle&>(*ents[18]);
    EXPECT_EQ(circle.center, (Vec3{30, 30, 0}));
    EXPECT_DOUBLE_EQ(circle.radius, 2.5);
    const auto& arc = static_cast<const Arc&>(*ents[19]);
    EXPECT_NEAR(arc.startAngle, 0, 1e-9);
    EXPECT_NEAR(arc.endAngle, M_PI / 2, 1e-9);
    const auto& text = static_cast<const Text&>(*ents[20]);
    EXPECT_EQ(text.textString, "Hello \xC2\xAF 12");
    EXPECT_NEAR(text.rotation, 0, 1e-9); // 100 gon: reading east
    EXPECT_EQ(text.position, (Vec3{10, 40, 0}));
    EXPECT_GT(text.height, 0);
    EXPECT_EQ(text.lineWeight, kLineWeightByLayer);
    EXPECT_EQ(db->layerName(*ents[21]), "Layer 9"); // hidden layers are exported too
}

TEST_F(DwgExport, OutOfRangeLayersAndColoursAndShortPolygons) {
    put(1, typeSegment, 0, 0, 0, 1, 1, 0, 999, 1);
    drawing.elementList.element(3).setLayer(150);
    put(1, typePolygonHeader, 0, 0, 0, 0, 0, 0, 0, 1);
    put(1, typePolygonVertex, 10, 0, 0, 0, 0, 0, 0, 0);
    // A vertex count that runs past the drawing ends at the last vertex.
    drawing.elementList.element(4).setVertexCount(30000);
    auto db = buildExportDatabase();
    ASSERT_EQ(db->modelSpace().entities.size(), 2u);
    EXPECT_EQ(db->layerName(*db->modelSpace().entities[0]), "Layer 99");
    EXPECT_EQ(db->modelSpace().entities[0]->color, Color::byAci(7));
    EXPECT_EQ(static_cast<const Polyline3d&>(*db->modelSpace().entities[1]).vertices.size(), 2u);
}

TEST_F(DwgExport, OptionsDialogChoices) {
    // The radio buttons in their order give the formats 1 and 2 with the kit's save types 0 and 1,
    // and the version codes.
    EXPECT_EQ(static_cast<int>(dwgexport::kExportFormats[0].format), 1);
    EXPECT_EQ(static_cast<int>(dwgexport::kExportFormats[0].saveType), 0);
    EXPECT_EQ(static_cast<int>(dwgexport::kExportFormats[1].format), 2);
    EXPECT_EQ(static_cast<int>(dwgexport::kExportFormats[1].saveType), 1);
    const int codes[] = {16, 21, 23, 25, 27, 29};
    for (size_t i = 0; i < dwgexport::kExportVersions.size(); ++i)
        EXPECT_EQ(static_cast<int>(dwgexport::kExportVersions[i].version), codes[i]) << i;
    const dwgexport::ExportOptions opened;
    EXPECT_EQ(opened.exportFormat, dwgexport::ExportFormat::dwg);
    EXPECT_EQ(opened.exportSaveType, SaveType::Dwg);
    EXPECT_EQ(opened.exportVersion, dwgexport::ExportVersion::r14);
    EXPECT_STREQ(dwgexport::patternToLinetypeName(191), "CONTINUOUS");
    EXPECT_STREQ(dwgexport::patternToLinetypeName(23), "HIDDEN");
}

// DWG in the dialog's first version, R14, and in its oldest, R11-12, is written and reads back.
TEST_F(DwgExport, DwgIsWrittenInR14AndR12) {
    everyKind();
    const std::string dir = makeTempDir("dwg_export_dwg");
    dwgexport::writeDwgDxf(dir + "/out.dwg", dwgexport::exportOptionsFor(SaveType::Dwg, ExportVersion::r14));
    const auto back = readFile(nullptr, dir + "/out.dwg");
    EXPECT_EQ(back->version, DxfVersion::R14);
    EXPECT_EQ(back->modelSpace().entities.size(), buildExportDatabase()->modelSpace().entities.size());
    dwgexport::writeDwgDxf(dir + "/old.dwg",
                           dwgexport::exportOptionsFor(SaveType::Dwg, ExportVersion::r11_12));
    const auto old = readFile(nullptr, dir + "/old.dwg");
    EXPECT_EQ(old->version, DxfVersion::R12);
    EXPECT_EQ(old->modelSpace().entities.size(), buildExportDatabase()->modelSpace().entities.size());
    EXPECT_EQ(old->layers.size(), back->layers.size());
}

TEST_F(DwgExport, AFailedExportKeepsTheFileThatWasThere) {
    const std::string dir = makeTempDir("dwg_export_keep");
    const std::string path = dir + "/old.dxf";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
    // A version the kit does not know.
    EXPECT_THROW(dwgexport::writeDwgDxf(
                     path, dwgexport::exportOptionsFor(SaveType::Dxf, static_cast<ExportVersion>(99))),
                 KitError);
    EXPECT_EQ(readFileBytes(path).size(), 3u);
}

// Export, then import with the same scale: the elements come back where they were.
TEST_F(DwgExport, ImportOfTheExportGivesTheDrawingBack) {
    everyKind();
    const std::string path = makeTempDir("dwg_export_back") + "/back.dxf";
    dwgexport::writeDwgDxf(path, dwgexport::exportOptionsFor(SaveType::Dxf, ExportVersion::r15));
    const int32_t count = drawing.elementCount;
    std::vector<elemento> before(drawing.elementList.data(), drawing.elementList.data() + count);
    dwgimport::importDwgDxfFile(path, nullptr);
    auto at = [&](int32_t number) -> const elemento& {
        return drawing.elementList.element(static_cast<size_t>(number));
    };
    // The first segment comes first again, with its points and z.
    const elemento& s = at(count + 1);
    EXPECT_EQ(s.type(), typeSegment);
    EXPECT_NEAR(s.x(), before[2].x(), 1e-9);
    EXPECT_NEAR(s.y(), before[2].y(), 1e-9);
    EXPECT_NEAR(s.z2(), before[2].z2(), 1e-9);
    // Circle, arc and text keep their places, sizes and angles.
    std::map<int32_t, const elemento*> firstOf;
    // The last circle is the circle; the one before it is marker 4's.
    for (int32_t k = count + 1; k <= drawing.elementCount; ++k)
        firstOf[at(k).type()] = &at(k);
    ASSERT_TRUE(firstOf.count(typeCircle) && firstOf.count(typeArc) && firstOf.count(typeText));
    EXPECT_NEAR(firstOf[typeCircle]->radius(), 250, 1e-9);
    EXPECT_NEAR(firstOf[typeArc]->f64(off::startAngle), 0, 1e-6);
    EXPECT_NEAR(firstOf[typeArc]->f64(off::sweepAngle), 90, 1e-6);
    EXPECT_EQ(firstOf[typeText]->text(), "Hello \xAF 12");
    EXPECT_EQ(firstOf[typeText]->textAngle(), 100);
    EXPECT_NEAR(firstOf[typeText]->anchorY(), 2000, 1e-9);
    EXPECT_EQ(firstOf[typeText]->color(), 1);
}

struct VersionCase {
    ExportVersion version;
    const char* name;
};

class ExportedVersion : public DwgExport, public ::testing::WithParamInterface<VersionCase> {};

// What ezdxf should list for our database in a version: true colours become the nearest index
// before release 2004, and line weights are not kept before release 2000.
std::vector<std::string> expectedListing(const Database& db, ExportVersion version) {
    std::vector<std::string> out = dxftest::dump(db);
    for (std::string& l : out) {
        const auto c = l.find("c=*/");
        if (c != std::string::npos && version < ExportVersion::r18) {
            const unsigned rgb = static_cast<unsigned>(std::stoul(l.substr(c + 4, 6), nullptr, 16));
            l.replace(c, 10,
                      "c=" + std::to_string(nearestAci(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)) + "/-");
        }
        const auto w = l.find("lw=20");
        if (w != std::string::npos && version < ExportVersion::r15) l.replace(w, 5, "lw=-1");
    }
    return out;
}

TEST_P(ExportedVersion, EzdxfAuditsCleanAndReadsTheSameEntities) {
    if (!dxftest::haveEzdxf()) GTEST_SKIP() << "python3-ezdxf not installed";
    everyKind();
    const VersionCase vc = GetParam();
    const std::string path = makeTempDir(std::string("dwg_export_") + vc.name) + "/drawing.dxf";
    dwgexport::writeDwgDxf(path, dwgexport::exportOptionsFor(SaveType::Dxf, vc.version));
    const auto audit = dxftest::oracle("audit", path);
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit[0], "errors=0 fixes=0") << [&] {
        std::string all;
        for (auto& l : audit)
            all += l + "\n";
        return all;
    }();
    auto db = buildExportDatabase();
    dxftest::expectSameListing(expectedListing(*db, vc.version), dxftest::oracle("dump", path), vc.name);
    // The extents are those of what was written.
    const auto extents = dxftest::oracle("extents", path);
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_TRUE(dxftest::sameLine(extents[0], dxftest::pts({{0, 0, 0}, {32.5, 60, 3}}))) << extents[0];
}

INSTANTIATE_TEST_SUITE_P(
    OfferedVersions, ExportedVersion,
    ::testing::Values(VersionCase{ExportVersion::r11_12, "AC1009"}, VersionCase{ExportVersion::r14, "AC1014"},
                      VersionCase{ExportVersion::r15, "AC1015"}, VersionCase{ExportVersion::r18, "AC1018"},
                      VersionCase{ExportVersion::r21, "AC1021"}, VersionCase{ExportVersion::r24, "AC1024"}),
    [](const auto& info) { return std::string(info.param.name); });

// LibreCAD renders the drawing exported in every version (run by scripts/check-librecad).
TEST_F(DwgExport, LibreCadRendersEveryExportedVersion) {
    if (!std::getenv("VELLUMO_LIBRECAD")) GTEST_SKIP() << "run by scripts/check-librecad";
    if (std::system("command -v librecad >/dev/null 2>&1") != 0) GTEST_SKIP() << "librecad not installed";
    everyKind();
    const std::string dir = makeTempDir("dwg_export_librecad");
    for (const dwgexport::ExportVersionChoice& choice : dwgexport::kExportVersions) {
        const int code = static_cast<int>(choice.version);
        const std::string base = dir + "/v" + std::to_string(code);
        dwgexport::writeDwgDxf(base + ".dxf", dwgexport::exportOptionsFor(SaveType::Dxf, choice.version));
        int status = 0;
        const std::string out =
            dxftest::run("cd '" + dir + "' && QT_QPA_PLATFORM=offscreen timeout 120 librecad dxf2pdf -a '" +
                             base + ".dxf' 2>&1",
                         &status);
        EXPECT_EQ(status, 0) << out;
        dxftest::run("pdftoppm -r 30 -gray -singlefile '" + base + ".pdf' '" + base + "' 2>&1");
        const std::vector<uint8_t> pgm = readFileBytes(base + ".pgm");
        ASSERT_GT(pgm.size(), 100u) << "no PDF for version code " << code << "\n" << out;
        std::size_t dark = 0;
        for (std::size_t i = pgm.size() / 2; i < pgm.size(); ++i)
            dark += pgm[i] < 128;
        EXPECT_GT(dark, 0u) << "empty page for version code " << code;
    }
}

} // namespace
