// The DWG writer: files of every version the export writes, read back by our reader and by an
// independent one (LibreDWG, one file per process), compared in structure with the samples of the
// same version; the versions it cannot write refused without touching the file system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>

#include "Cp1252.h"
#include "DwgCompression.h"
#include "DwgDxfExport.h"
#include "DwgFormat.h"
#include "DwgPages.h"
#include "DwgWriter.h"
#include "DxfTestSupport.h"
#include "ExportDrawing.h"
#include "KitFiles.h"
#include "State.h"
#include "TestSupport.h"

using namespace kit;

namespace {

using dxftest::npmDir;

bool haveOracle() {
    static const bool have = dxftest::haveNpmOracle("@mlightcad/libredwg-web");
    return have;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string_view view(const std::vector<uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The versions the export offers that the writer writes, by the export's codes.
struct Version {
    int code;
    DxfVersion version;
};
const Version kWritten[] = {{21, DxfVersion::R14},
                            {23, DxfVersion::R2000},
                            {25, DxfVersion::R2004},
                            {27, DxfVersion::R2007},
                            {29, DxfVersion::R2010}};

// One line of the oracle's listing, its flat fields taken apart by patterns.
struct Listed {
    std::string kind, name, type, layer, text, linetype, description;
    int color = -999;
    std::vector<double> numbers; // points, or a linetype's dashes
};

std::vector<double> numbersOf(const std::string& list) {
    std::vector<double> v;
    std::string s = list;
    std::replace(s.begin(), s.end(), ',', ' ');
    std::istringstream in(s);
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

std::vector<Listed> oracle(const std::string& path, std::string& whole) {
    const std::string script =
        std::string(VELLUMO_TEST_DATA_DIR) + "/../exchange/libredwg_written_oracle.mjs";
    whole = dxftest::run("node '" + script + "' '" + npmDir() + "' '" + path + "' 2>&1");
    static const std::regex kind(R"rx("kind":"([a-z]+)")rx"), name(R"rx("name":"((?:[^"\\]|\\.)*)")rx"),
        type(R"rx("type":"([^"]*)")rx"), layer(R"rx("layer":"((?:[^"\\]|\\.)*)")rx"),
        text(R"rx("text":"((?:[^"\\]|\\.)*)")rx"), linetype(R"rx("linetype":"((?:[^"\\]|\\.)*)")rx"),
        description(R"rx("description":"((?:[^"\\]|\\.)*)")rx"), color(R"rx("color":(-?[0-9]+))rx"),
        points(R"rx("(?:points|dashes)":\[([^\]]*)\])rx");
    std::vector<Listed> out;
    for (const std::string& l : dxftest::lines(whole)) {
        std::smatch m;
        Listed e;
        if (!std::regex_search(l, m, kind)) continue;
        e.kind = m[1];
        if (std::regex_search(l, m, name)) e.name = m[1];
        if (std::regex_search(l, m, type)) e.type = m[1];
        if (std::regex_search(l, m, layer)) e.layer = m[1];
        if (std::regex_search(l, m, text)) e.text = m[1];
        if (std::regex_search(l, m, linetype)) e.linetype = m[1];
        if (std::regex_search(l, m, description)) e.description = m[1];
        if (std::regex_search(l, m, color)) e.color = std::stoi(m[1]);
        if (std::regex_search(l, m, points)) e.numbers = numbersOf(m[1]);
        out.push_back(std::move(e));
    }
    return out;
}

// The colour index a file without true colours holds for an entity's colour.
int aciOf(const Color& c) {
    if (c.isTrueColor()) return nearestAci(c.red, c.green, c.blue);
    if (c.isByLayer()) return 256;
    if (c.isByBlock()) return 0;
    return c.index;
}

// LibreDWG's verdict on a file we wrote: no error at all, but for R2004 its report of a value
// out of range (64), which it gives for files that leave out the optional sections (revision
// history, free space, template), the samples of that version included.
void expectReadWhole(DxfVersion version, const std::string& whole) {
    if (version >= DxfVersion::R2004)
        EXPECT_TRUE(whole.find("error") == std::string::npos ||
                    whole.find("error code: 64\n") != std::string::npos)
            << whole;
    else
        EXPECT_EQ(whole.find("error"), std::string::npos) << whole;
}

// The header variables LibreDWG lists: they come out as written only when its list of the
// header matches ours field for field.
struct ListedHeader {
    bool found = false;
    std::string fingerprint, versionGuid;
    int insUnits = -1, lwDisplay = -1;
    double created = 0;
    std::vector<double> extMax;
};

ListedHeader headerOf(const std::string& whole) {
    static const std::regex line(R"rx(\{"kind":"header"[^\n]*)rx"),
        fingerprint(R"rx("fingerprint":"([^"]*)")rx"), versionGuid(R"rx("versionguid":"([^"]*)")rx"),
        insUnits(R"rx("insunits":(-?[0-9]+))rx"), lwDisplay(R"rx("lwdisplay":(-?[0-9]+))rx"),
        created(R"rx("created":([-0-9.e+]+))rx"), extMax(R"rx("extmax":\[([^\]]*)\])rx");
    ListedHeader h;
    std::smatch m;
    if (!std::regex_search(whole, m, line)) return h;
    const std::string l = m[0];
    h.found = true;
    if (std::regex_search(l, m, fingerprint)) h.fingerprint = m[1];
    if (std::regex_search(l, m, versionGuid)) h.versionGuid = m[1];
    if (std::regex_search(l, m, insUnits)) h.insUnits = std::stoi(m[1]);
    if (std::regex_search(l, m, lwDisplay)) h.lwDisplay = std::stoi(m[1]);
    if (std::regex_search(l, m, created)) h.created = std::stod(m[1]);
    if (std::regex_search(l, m, extMax)) h.extMax = numbersOf(m[1]);
    return h;
}

// What LibreDWG lists of the header is what the file holds, read with our own list of it.
void expectHeaderAsWritten(const std::vector<uint8_t>& file, const Database& db, const std::string& whole) {
    dwg::HeaderVars ours;
    uint64_t unread = 0;
    std::string error;
    ASSERT_TRUE(dwg::readHeaderVariables(file, ours, unread, error)) << error;
    const ListedHeader theirs = headerOf(whole);
    ASSERT_TRUE(theirs.found) << whole;
    EXPECT_EQ(theirs.fingerprint, ours.fingerprintGuid);
    EXPECT_EQ(theirs.versionGuid, ours.versionGuid);
    EXPECT_EQ(theirs.insUnits, db.insertionUnits);
    EXPECT_EQ(theirs.lwDisplay, db.lineweightDisplay ? 1 : 0);
    EXPECT_EQ(std::floor(theirs.created), std::floor(db.createDate));
    EXPECT_EQ(theirs.extMax, (std::vector<double>{ours.extMax.x, ours.extMax.y, ours.extMax.z}));
}

// How many pages the objects section of an R2007 file takes.
std::size_t sections2007Pages(const std::vector<uint8_t>& file) {
    dwg::DwgSections sections;
    dwg::DwgContainerInfo info;
    std::string error;
    if (!dwg::readContainerR2007(file.data(), file.size(), sections, info, error)) return 0;
    for (const auto& s : info.sections)
        if (s.name == "AcDb:AcDbObjects") return static_cast<std::size_t>(s.pageCount);
    return 0;
}

class DwgWrite : public ExportDrawing {
  protected:
    std::string exported(const Version& v, const char* name) {
        // Through the kit itself: the export declines R2007 (see below) though the kit writes it.
        const std::string path = makeTempDir(name) + "/out.dwg";
        writeFile(*dwgexport::buildExportDatabase(), path, SaveType::Dwg, v.code);
        return path;
    }
};

// What LibreDWG finds in the file is what was exported: the tables and every entity with its
// kind, layer, colour, linetype and coordinates, and its read reports no damage.
TEST_F(DwgWrite, LibreDwgReadsWhatWasExported) {
    if (!haveOracle()) GTEST_SKIP() << "the LibreDWG oracle is not installed under " << npmDir();
    everyKindAtTheLimits();
    for (const Version& v : kWritten) {
        SCOPED_TRACE(acadVersionName(v.version));
        const std::string path = exported(v, "dwg_write_oracle");
        const auto db = dwgexport::buildExportDatabase();
        std::string whole;
        const auto theirs = oracle(path, whole);
        ASSERT_FALSE(theirs.empty()) << whole;
        expectReadWhole(v.version, whole);
        if (v.version >= DxfVersion::R2000) expectHeaderAsWritten(fileBytes(path), *db, whole);
        EXPECT_EQ(theirs[0].kind, "status");
        std::vector<const Listed*> layers, linetypes, styles, entities, dimstyles, vports, layouts;
        for (const Listed& l : theirs) {
            if (l.kind == "layout") layouts.push_back(&l);
            if (l.kind == "dimstyle") dimstyles.push_back(&l);
            if (l.kind == "vport") vports.push_back(&l);
            if (l.kind == "layer") layers.push_back(&l);
            if (l.kind == "linetype") linetypes.push_back(&l);
            if (l.kind == "style") styles.push_back(&l);
            if (l.kind == "entity") entities.push_back(&l);
        }
        ASSERT_EQ(layers.size(), db->layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(upperName(layers[i]->name), upperName(db->layers[i].name));
            EXPECT_EQ(layers[i]->color, 7);
        }
        ASSERT_EQ(linetypes.size(), db->linetypes.size());
        for (std::size_t i = 0; i < linetypes.size(); ++i) {
            const LinetypeRecord& lt = db->linetypes[i];
            EXPECT_EQ(upperName(linetypes[i]->name), upperName(lt.name));
            EXPECT_EQ(linetypes[i]->description, lt.description) << lt.name;
            EXPECT_EQ(linetypes[i]->numbers, lt.dashes) << lt.name;
        }
        ASSERT_EQ(styles.size(), db->textStyles.size());
        for (std::size_t i = 0; i < styles.size(); ++i)
            EXPECT_EQ(upperName(styles[i]->name), upperName(db->textStyles[i].name));

        // The dimension style and the viewport a program looks for, as the samples have them: the
        // style with the header's dimension values, the view round the whole drawing.
        ASSERT_EQ(dimstyles.size(), 1u);
        EXPECT_EQ(upperName(dimstyles[0]->name), "STANDARD");
        EXPECT_EQ(dimstyles[0]->numbers, (std::vector<double>{1.0, 0.18, 0.18, 0.09}));
        ASSERT_EQ(vports.size(), 1u);
        EXPECT_EQ(upperName(vports[0]->name), "*ACTIVE");
        ASSERT_EQ(vports[0]->numbers.size(), 4u);
        {
            dwg::HeaderVars h;
            uint64_t unread = 0;
            std::string error;
            ASSERT_TRUE(dwg::readHeaderVariables(fileBytes(path), h, unread, error)) << error;
            const double cx = vports[0]->numbers[0], cy = vports[0]->numbers[1],
                         height = vports[0]->numbers[2], width = height * vports[0]->numbers[3];
            EXPECT_NEAR(cx, (h.extMin.x + h.extMax.x) / 2, 1e-9 * std::fabs(h.extMax.x));
            EXPECT_NEAR(cy, (h.extMin.y + h.extMax.y) / 2, 1e-9 * std::fabs(h.extMax.y) + 1e-9);
            EXPECT_GE(width, h.extMax.x - h.extMin.x);
            EXPECT_GE(height, h.extMax.y - h.extMin.y);
        }

        // The layouts (from R2000), each with its block, tab and paper: a layout read out of step
        // gives other names and numbers.
        if (v.version >= DxfVersion::R2000) {
            ASSERT_EQ(layouts.size(), 2u);
            std::sort(layouts.begin(), layouts.end(),
                      [](const Listed* a, const Listed* b) { return a->name > b->name; });
            EXPECT_EQ(layouts[0]->name, "Model");
            EXPECT_EQ(layouts[0]->layer, "*Model_Space");
            EXPECT_EQ(layouts[1]->name, "Layout1");
            EXPECT_EQ(layouts[1]->layer, "*Paper_Space");
            EXPECT_EQ(layouts[0]->numbers, (std::vector<double>{0, 420, 297}));
            EXPECT_EQ(layouts[1]->numbers, (std::vector<double>{1, 420, 297}));
        }

        const auto& ours = db->modelSpace().entities;
        ASSERT_EQ(entities.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            const Entity& e = *ours[i];
            const Listed& t = *entities[i];
            EXPECT_EQ(upperName(t.layer), upperName(db->layerName(e)));
            EXPECT_EQ(t.color, aciOf(e.color));
            const std::string lt = db->linetypeName(e);
            if (upperName(lt) == "BYLAYER")
                EXPECT_TRUE(t.linetype.empty() || upperName(t.linetype) == "BYLAYER") << t.linetype;
            else
                EXPECT_EQ(upperName(t.linetype), upperName(lt));
            std::vector<double> want;
            switch (e.isA()) {
            case ClassId::Line: {
                auto& l = static_cast<const Line&>(e);
                EXPECT_EQ(t.type, "LINE");
                want = {l.start.x, l.start.y, l.start.z, l.end.x, l.end.y, l.end.z};
                break;
            }
            case ClassId::Circle: {
                auto& c = static_cast<const Circle&>(e);
                EXPECT_EQ(t.type, "CIRCLE");
                want = {c.center.x, c.center.y, c.center.z, c.radius};
                break;
            }
            case ClassId::Arc: {
                auto& a = static_cast<const Arc&>(e);
                EXPECT_EQ(t.type, "ARC");
                want = {a.center.x, a.center.y, a.center.z, a.radius, a.startAngle, a.endAngle};
                break;
            }
            case ClassId::Text: {
                auto& x = static_cast<const Text&>(e);
                EXPECT_EQ(t.type, "TEXT");
                want = {x.position.x, x.position.y, x.height, x.rotation};
                // From R2007 texts are UTF-16: every character comes back as it was.
                if (v.version >= DxfVersion::R2007) {
                    EXPECT_EQ(t.text, x.textString);
                    break;
                }
                // LibreDWG decodes the 8-bit texts as Latin-1, so the bytes 0x80-0x9F of code
                // page 1252 (the euro sign) come out as control characters: it must still find
                // the bytes we wrote.
                std::string latin1;
                for (unsigned char c : cp1252::fromUtf8(x.textString)) {
                    if (c < 0x80)
                        latin1 += static_cast<char>(c);
                    else {
                        latin1 += static_cast<char>(0xC0 | (c >> 6));
                        latin1 += static_cast<char>(0x80 | (c & 0x3F));
                    }
                }
                EXPECT_EQ(t.text, latin1);
                break;
            }
            case ClassId::Polyline3d: {
                EXPECT_EQ(t.type, "POLYLINE3D");
                // For R13 to R2000 files LibreDWG counts the vertices from the first the polyline
                // names up to the last one, which it leaves out (its samples' polylines too).
                const auto& vs = static_cast<const Polyline3d&>(e).vertices;
                const std::size_t left = v.version < DxfVersion::R2004 ? 1 : 0;
                for (std::size_t k = 0; k + left < vs.size(); ++k) {
                    want.push_back(vs[k].position.x);
                    want.push_back(vs[k].position.y);
                    want.push_back(vs[k].position.z);
                }
                break;
            }
            default:
                FAIL() << "unexpected entity";
            }
            ASSERT_EQ(t.numbers.size(), want.size()) << t.type;
            for (std::size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(t.numbers[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k])));
        }
    }
}

// LibreDWG reads the whole header of an R2004 file, whatever its dates and the identities made
// from them. Its list of that header has one handle fewer than R2000's (no VX table): with the
// R2000 list every field after the table controls came out shifted, and whether the drawing
// was then called invalid depended on the bits the dates left there (the first date here did).
TEST_F(DwgWrite, LibreDwgReadsTheHeaderWhateverTheDates) {
    if (!haveOracle()) GTEST_SKIP() << "the LibreDWG oracle is not installed under " << npmDir();
    everyKindAtTheLimits();
    auto db = dwgexport::buildExportDatabase();
    const std::string dir = makeTempDir("dwg_write_dates");
    struct Case {
        double created;
        int16_t insUnits;
        bool lwDisplay;
    };
    const Case cases[] = {
        {2460000.0, 0, true}, {2460000.0822, 4, false}, {2460000.0137, 6, true}, {2451545.5, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        db->createDate = c.created;
        db->updateDate = c.created + 0.001;
        db->insertionUnits = c.insUnits;
        db->lineweightDisplay = c.lwDisplay;
        const auto bytes = writeDwg(*db, DxfVersion::R2004);
        const std::string path = dir + "/dated.dwg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string whole;
        const auto theirs = oracle(path, whole);
        ASSERT_FALSE(theirs.empty()) << whole;
        expectReadWhole(DxfVersion::R2004, whole);
        expectHeaderAsWritten(bytes, *db, whole);
    }
}

// Our reader gets the exported database back: tables, and every entity exactly, but for the
// colours R14 and R2000 keep as indexes (R2004 keeps true colours) and the line weights R14 does
// not keep.
TEST_F(DwgWrite, OurReaderReadsItBackIdentically) {
    everyKindAtTheLimits();
    for (const Version& v : kWritten) {
        SCOPED_TRACE(acadVersionName(v.version));
        const std::string path = exported(v, "dwg_write_back");
        const auto db = dwgexport::buildExportDatabase();
        const auto back = readFile(nullptr, path);
        EXPECT_EQ(back->version, v.version);
        if (v.version >= DxfVersion::R2000) { // header variables R14 does not have
            EXPECT_EQ(back->lineweightDisplay, db->lineweightDisplay);
            EXPECT_EQ(back->insertionUnits, db->insertionUnits);
        }
        ASSERT_EQ(back->layers.size(), db->layers.size());
        for (std::size_t i = 0; i < db->layers.size(); ++i)
            EXPECT_EQ(upperName(back->layers[i].name), upperName(db->layers[i].name));
        for (const LinetypeRecord& lt : db->linetypes) {
            const int32_t k = back->findLinetype(lt.name);
            ASSERT_GE(k, 0) << lt.name;
            EXPECT_EQ(back->linetypes[static_cast<std::size_t>(k)].description, lt.description);
            EXPECT_EQ(back->linetypes[static_cast<std::size_t>(k)].dashes, lt.dashes);
        }
        for (const TextStyleRecord& s : db->textStyles) {
            const int32_t k = back->findTextStyle(s.name);
            ASSERT_GE(k, 0) << s.name;
            EXPECT_EQ(back->textStyles[static_cast<std::size_t>(k)].fontFile, s.fontFile);
        }
        const auto& ours = db->modelSpace().entities;
        const auto& theirs = back->modelSpace().entities;
        ASSERT_EQ(theirs.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            const Entity& a = *ours[i];
            const Entity& b = *theirs[i];
            ASSERT_EQ(a.isA(), b.isA());
            EXPECT_EQ(upperName(db->layerName(a)), upperName(back->layerName(b)));
            EXPECT_EQ(upperName(db->linetypeName(a)), upperName(back->linetypeName(b)));
            if (v.version >= DxfVersion::R2004) {
                EXPECT_EQ(b.color, a.color); // true colours stay true colours
            } else {
                EXPECT_EQ(aciOf(b.color), aciOf(a.color));
            }
            if (v.version >= DxfVersion::R2000) {
                EXPECT_EQ(b.lineWeight, a.lineWeight);
            }
            EXPECT_EQ(b.normal, a.normal);
            switch (a.isA()) {
            case ClassId::Line:
                EXPECT_EQ(static_cast<const Line&>(b).start, static_cast<const Line&>(a).start);
                EXPECT_EQ(static_cast<const Line&>(b).end, static_cast<const Line&>(a).end);
                break;
            case ClassId::Circle:
                EXPECT_EQ(static_cast<const Circle&>(b).center, static_cast<const Circle&>(a).center);
                EXPECT_EQ(static_cast<const Circle&>(b).radius, static_cast<const Circle&>(a).radius);
                break;
            case ClassId::Arc:
                EXPECT_EQ(static_cast<const Arc&>(b).center, static_cast<const Arc&>(a).center);
                EXPECT_EQ(static_cast<const Arc&>(b).startAngle, static_cast<const Arc&>(a).startAngle);
                EXPECT_EQ(static_cast<const Arc&>(b).endAngle, static_cast<const Arc&>(a).endAngle);
                break;
            case ClassId::Text: {
                auto& x = static_cast<const Text&>(a);
                auto& y = static_cast<const Text&>(b);
                EXPECT_EQ(y.textString, x.textString);
                EXPECT_EQ(y.position, x.position);
                EXPECT_EQ(y.height, x.height);
                EXPECT_EQ(y.rotation, x.rotation);
                break;
            }
            case ClassId::Polyline3d: {
                auto& x = static_cast<const Polyline3d&>(a);
                auto& y = static_cast<const Polyline3d&>(b);
                ASSERT_EQ(y.vertices.size(), x.vertices.size());
                for (std::size_t k = 0; k < x.vertices.size(); ++k)
                    EXPECT_EQ(y.vertices[k].position, x.vertices[k].position);
                EXPECT_EQ(y.closed, x.closed);
                break;
            }
            default:
                FAIL();
            }
        }
    }
}

// The header variables are read with the list the writer writes them by: in the samples that a
// commercial program saved, the list ends exactly where their header section ends, so the list
// is the format's. Our files carry the same section order and locators.
TEST_F(DwgWrite, HeaderAndSectionsAreThoseOfTheSamples) {
    everyKindAtTheLimits();
    for (const Version& v : kWritten) {
        SCOPED_TRACE(acadVersionName(v.version));
        const auto sample = fileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/sample_" +
                                      acadVersionName(v.version) + ".dwg");
        ASSERT_GT(sample.size(), 1000u);
        dwg::HeaderVars theirs, ours;
        uint64_t unread = 99;
        std::string error;
        ASSERT_TRUE(dwg::readHeaderVariables(sample, theirs, unread, error)) << error;
        EXPECT_LT(unread, 8u);
        // Every handle of the list lands on a handle of the sample: a list with a field too many
        // can still end where the section ends once its reading falls back into step.
        const std::size_t controls = v.version >= DxfVersion::R2004 ? 9 : 10;
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_EQ(theirs.controls[k] != 0, k < controls) << k;
        for (uint64_t h : {theirs.dictGroup, theirs.dictMline, theirs.dictNamed, theirs.paperBlock,
                           theirs.modelBlock, theirs.ltByLayer, theirs.ltByBlock, theirs.ltContinuous})
            EXPECT_NE(h, 0u);
        EXPECT_GT(theirs.handseed, theirs.modelBlock);
        if (v.version >= DxfVersion::R2000) {
            EXPECT_NE(theirs.dictLayout, 0u);
            static const std::regex guid(
                R"rx(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})rx");
            EXPECT_TRUE(std::regex_match(theirs.fingerprintGuid, guid)) << theirs.fingerprintGuid;
            EXPECT_TRUE(std::regex_match(theirs.versionGuid, guid)) << theirs.versionGuid;
        }

        // The creation date is the time of the export: between a drawing made before it and one made
        // after it (on a busy machine these can be seconds apart).
        const double before = dwgexport::buildExportDatabase()->createDate;
        const auto mine = fileBytes(exported(v, "dwg_write_header"));
        ASSERT_TRUE(dwg::readHeaderVariables(mine, ours, unread, error)) << error;
        EXPECT_LT(unread, 8u);
        EXPECT_LT(ours.unreadHandleBits, 8u);
        const auto db = dwgexport::buildExportDatabase();
        EXPECT_GE(ours.createDate, before - 1.0 / 86400);
        EXPECT_LE(ours.createDate, db->createDate + 1.0 / 86400);
        double maxX = -1e300;
        for (const auto& e : db->modelSpace().entities)
            if (e->isA() == ClassId::Line)
                maxX = std::max(
                    {maxX, static_cast<const Line&>(*e).start.x, static_cast<const Line&>(*e).end.x});
        EXPECT_EQ(ours.extMax.x, maxX); // the sheet's far corner
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_EQ(ours.controls[k] != 0, k < controls) << k;
        EXPECT_GT(ours.handseed, ours.modelBlock);
        // File header: version, code page and the section locators in the samples' order.
        EXPECT_EQ(std::string(mine.begin(), mine.begin() + 6),
                  std::string(sample.begin(), sample.begin() + 6));
        EXPECT_EQ(mine[0x13], sample[0x13]);
        if (v.version >= DxfVersion::R2004) {
            // The paged container: the samples' sections that the drawing needs, in their order.
            dwg::DwgSections ss, ms;
            dwg::DwgContainerInfo si, mi;
            const auto container =
                v.version == DxfVersion::R2007 ? dwg::readContainerR2007 : dwg::readContainerR2004;
            ASSERT_TRUE(container(sample.data(), sample.size(), ss, si, error)) << error;
            ASSERT_TRUE(container(mine.data(), mine.size(), ms, mi, error)) << error;
            std::vector<std::string> needed, written;
            for (const auto& sec : si.sections)
                if (sec.name == "AcDb:AcDbObjects" || sec.name == "AcDb:Handles" ||
                    sec.name == "AcDb:Classes" || sec.name == "AcDb:AuxHeader" || sec.name == "AcDb:Header" ||
                    (sec.name == "AcDb:Template" && v.version == DxfVersion::R2007))
                    needed.push_back(sec.name);
            for (const auto& sec : mi.sections)
                if (!sec.name.empty()) written.push_back(sec.name);
            EXPECT_EQ(written, needed);
            // R2007's section map closes with a description without a name, as the sample's does.
            if (v.version == DxfVersion::R2007) {
                EXPECT_EQ(si.sections.back().name, "");
                EXPECT_EQ(mi.sections.back().name, "");
            }
            EXPECT_EQ(ms.objects[0], ss.objects[0]); // the objects' first word, 0x0DCA
            EXPECT_EQ(ms.objects[1], ss.objects[1]);
        } else {
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(mine[0x19 + 9 * k], sample[0x19 + 9 * k]) << k;
        }
    }
}

// Every integrity value of an R2007 file, recomputed from the file's own bytes, equals the one
// stored: the key's and the record's CRCs of the file header, its check data, both maps' CRCs,
// each data page's checksum and CRC, and the Reed-Solomon parity of every codeword. The routines
// are proven on the commercial sample first, then hold for what we write, with one page or many;
// a byte changed in a page shows in its checksum. Both end with the file header again.
TEST_F(DwgWrite, EveryCheckOfAnR2007FileIsRecomputedFromItsOwnBytes) {
    const Version r2007{27, DxfVersion::R2007};
    const auto sample = fileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/sample_AC1021.dwg");
    everyKindAtTheLimits();
    const auto few = fileBytes(exported(r2007, "dwg_write_checks"));
    for (int32_t k = 0; k < 3000; ++k)
        addElement(typeSegment, 0, k, k / 7, 0, k + 5, k / 7 + 5, 1, 0, 1, 191, {});
    const auto many = fileBytes(exported(r2007, "dwg_write_checks_many"));
    struct File {
        const char* what;
        const std::vector<uint8_t>& bytes;
        int minDataPages;
    };
    for (const File& f :
         {File{"sample", sample, 28}, File{"ours", few, 6}, File{"ours, objects in pages", many, 7}}) {
        SCOPED_TRACE(f.what);
        dwg::DwgSections sections;
        dwg::DwgContainerInfo info;
        std::string error;
        ASSERT_TRUE(dwg::readContainerR2007(f.bytes.data(), f.bytes.size(), sections, info, error)) << error;
        std::map<std::string, int> kinds;
        for (const dwg::DwgStoredCheck& c : info.checks) {
            EXPECT_EQ(c.stored, c.computed) << c.what;
            const std::size_t page = c.what.rfind(" of section ");
            ++kinds[page == std::string::npos ? c.what : "page " + c.what.substr(c.what.rfind(' ') + 1)];
        }
        for (const char* k :
             {"file header key CRC", "file header record CRC (stored)", "file header record CRC",
              "check data normal CRC", "check data mirrored CRC", "the page map CRC (stored)",
              "the page map CRC", "the section map CRC (stored)", "the section map CRC"})
            EXPECT_EQ(kinds[k], 1) << k;
        EXPECT_GE(info.dataPages, f.minDataPages);
        EXPECT_EQ(kinds["page checksum"], info.dataPages);
        EXPECT_EQ(kinds["page CRC"], info.dataPages);
        for (const dwg::DwgCodedRun& run : info.codedRuns) {
            const unsigned field = run.parity == 16 ? dwg::kSystemField : dwg::kDataField;
            std::vector<uint8_t> data(run.blocks * (255 - std::size_t(run.parity))), again(255 * run.blocks);
            ASSERT_EQ(dwg::deinterleaveCodewords(f.bytes.data() + run.address, run.blocks, run.parity, field,
                                                 data.data()),
                      0);
            ASSERT_TRUE(dwg::interleaveCodewords(data.data(), data.size(), run.blocks, run.parity, field,
                                                 again.data()));
            EXPECT_TRUE(std::equal(again.begin(), again.end(), f.bytes.begin() + long(run.address)))
                << run.address;
        }
        EXPECT_TRUE(std::equal(f.bytes.end() - 0x400, f.bytes.end(), f.bytes.begin() + 0x80));
    }
    ASSERT_GT(sections2007Pages(many), 2u);

    // One byte of the objects changed: the read goes through, the page's checksum and CRC do not.
    auto damaged = many;
    dwg::DwgSections sections;
    dwg::DwgContainerInfo info;
    std::string error;
    ASSERT_TRUE(dwg::readContainerR2007(damaged.data(), damaged.size(), sections, info, error)) << error;
    const std::vector<uint8_t> before(sections.objects.begin(), sections.objects.end());
    const auto at = std::search(damaged.begin(), damaged.end(), before.begin() + 100, before.begin() + 140);
    ASSERT_NE(at, damaged.end());
    at[20] ^= 0x40;
    ASSERT_TRUE(dwg::readContainerR2007(damaged.data(), damaged.size(), sections, info, error)) << error;
    std::vector<std::string> wrong;
    for (const dwg::DwgStoredCheck& c : info.checks)
        if (c.stored != c.computed) wrong.push_back(c.what);
    EXPECT_EQ(wrong.size(), 2u);
    for (const std::string& w : wrong)
        EXPECT_NE(w.find("of section AcDb:AcDbObjects"), std::string::npos) << w;
}

// A drawing of 450,000 elements (as many as a drawing holds, with its two reference records) is
// written in each version and read back whole.
TEST_F(DwgWrite, FourHundredFiftyThousandElements) {
    drawing.layerSettings.activeLayer = 3;
    for (int32_t k = 0; k < 450'000; ++k)
        addElement(typeSegment, 0, k % 1000, k / 1000, 0, k % 1000 + 5, k / 1000 + 5, 1, 0, 1, 191, {});
    const std::size_t n = dwgexport::buildExportDatabase()->modelSpace().entities.size();
    ASSERT_GE(n, 449'998u);
    for (const Version& v : kWritten) {
        SCOPED_TRACE(acadVersionName(v.version));
        const std::string path = exported(v, "dwg_write_many");
        const auto back = readFile(nullptr, path);
        const auto& ents = back->modelSpace().entities;
        ASSERT_EQ(ents.size(), n);
        const auto& last = static_cast<const Line&>(*ents.back());
        EXPECT_EQ(last.end.z, 1);
    }
}

// Doubles at the ends of their range and coordinates far from the origin come back bit for bit.
TEST_F(DwgWrite, ExtremeCoordinatesComeBackExactly) {
    auto db = Database::createDatabase();
    const double values[] = {1e300, -1e300, 5e-324, -0.0, 1.0, 0.1, 123456789.123456789, -6.02214076e23};
    for (double a : values)
        for (double b : {1.0, -2.5e307}) {
            auto l = std::make_unique<Line>();
            l->start = {a, b, a};
            l->end = {b, a, 0};
            db->append(std::move(l));
        }
    for (const Version& v : kWritten) {
        const auto bytes = writeDwg(*db, v.version);
        const auto back = readDwg(view(bytes));
        ASSERT_EQ(back->modelSpace().entities.size(), db->modelSpace().entities.size());
        for (std::size_t i = 0; i < db->modelSpace().entities.size(); ++i) {
            auto& a = static_cast<const Line&>(*db->modelSpace().entities[i]);
            auto& b = static_cast<const Line&>(*back->modelSpace().entities[i]);
            EXPECT_EQ(std::memcmp(&a.start, &b.start, sizeof a.start), 0) << i;
            EXPECT_EQ(std::memcmp(&a.end, &b.end, sizeof a.end), 0) << i;
        }
    }
}

// The versions the export does not write are refused with the reason, and nothing is written: a
// file that was there stays as it was. R2007 the kit writes, but the export declines it because a
// header value a CAD program may check is not publicly described.
TEST_F(DwgWrite, VersionsItCannotWriteAreRefusedWithTheReason) {
    everyKindAtTheLimits();
    const std::string dir = makeTempDir("dwg_write_refused");
    const std::pair<dwgexport::ExportVersion, const char*> refused[] = {
        {dwgexport::ExportVersion::r21, "is not exported"}};
    for (const auto& [version, reason] : refused) {
        const int code = static_cast<int>(version);
        SCOPED_TRACE(code);
        const std::string path = dir + "/out" + std::to_string(code) + ".dwg";
        try {
            dwgexport::writeDwgDxf(path, dwgexport::exportOptionsFor(SaveType::Dwg, version));
            FAIL() << "no error";
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), ErrorCode::UnsupportedVersion);
            EXPECT_NE(e.detail().find(reason), std::string::npos) << e.detail();
        }
        struct stat st;
        EXPECT_NE(::stat(path.c_str(), &st), 0);
    }
    const std::string kept = dir + "/kept.dwg";
    std::ofstream(kept) << "old";
    EXPECT_THROW(dwgexport::writeDwgDxf(
                     kept, dwgexport::exportOptionsFor(SaveType::Dwg, dwgexport::ExportVersion::r21)),
                 KitError);
    EXPECT_EQ(fileBytes(kept).size(), 3u);
}

// A folder that is gone is reported as a write failure, and no file appears.
TEST_F(DwgWrite, AWriteFailureIsReportedAndLeavesNoFile) {
    everyKindAtTheLimits();
    const std::string path = makeTempDir("dwg_write_fail") + "/gone/out.dwg";
    try {
        dwgexport::writeDwgDxf(path,
                               dwgexport::exportOptionsFor(SaveType::Dwg, dwgexport::ExportVersion::r15));
        FAIL() << "no error";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::CantWriteFile);
        EXPECT_NE(std::string(e.what()).find("gone"), std::string::npos) << e.what();
    }
    struct stat st;
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

// The CRC of sections and objects, taken eight bytes a step, is the CRC-16 of its definition (bit
// by bit, polynomial 0xA001) for every length up to a few steps and the seeds the format uses.
TEST(DwgCrc, EightBytesAStepIsTheBitByBitCrc) {
    std::vector<uint8_t> data(41);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint16_t seed : {uint16_t{0}, uint16_t{0xC0C1}})
        for (std::size_t n = 0; n <= data.size(); ++n) {
            unsigned c = seed;
            for (std::size_t i = 0; i < n; ++i) {
                c ^= data[i];
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            }
            EXPECT_EQ(dwg::crc16(seed, data.data(), n), c) << n;
        }
}

} // namespace
