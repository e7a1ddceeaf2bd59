// Our reader and writer checked against ezdxf: files ezdxf writes (every version, ASCII and
// binary) read to the same entities; files we write pass ezdxf's audit and read back the same.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "DxfTestSupport.h"
#include "KitFiles.h"
#include "TestSupport.h"

using namespace kit;

namespace {

// ezdxf writes the fixture of one version (ASCII and binary) when a test first needs it.
std::string fixtureDir(const std::string& version) {
    // The map lives as long as the process, so R2000_ascii and R2000_bin run in one process share
    // a directory and Python is started once for both.
    static std::map<std::string, std::string> made;
    auto it = made.find(version);
    if (it != made.end()) return it->second;
    const std::string d = makeTempDir("dxf_fixtures_" + version);
    dxftest::run("/usr/bin/python3 '" + dxftest::oracleScript() + "' make '" + d + "' " + version + " 2>&1");
    made.emplace(version, d);
    return d;
}

class EzdxfFixture : public ::testing::TestWithParam<std::string> {};

// The same file goes through our reader and through ezdxf's, and the two listings are compared
// twice: first as read, then with references and dimensions exploded.
TEST_P(EzdxfFixture, ReadsWhatEzdxfWrote) {
    if (!dxftest::haveEzdxf()) GTEST_SKIP() << "python3-ezdxf not installed";
    // The parameter is a version and a form joined by an underscore: "R2000_bin" is cut at the
    // underscore to "R2000", which names the fixture, while the whole parameter names the file in
    // it.
    const std::string version = GetParam().substr(0, GetParam().find('_'));
    const std::string path = fixtureDir(version) + "/" + GetParam() + ".dxf";
    std::unique_ptr<Database> db = readFile(nullptr, path);
    const auto theirs = dxftest::oracle("dump", path);
    ASSERT_FALSE(theirs.empty());
    dxftest::expectSameListing(dxftest::dump(*db), theirs, GetParam());

    // The paper-space line is not in model space but in paper space.
    const BlockRecord& paper = *db->blocks[static_cast<std::size_t>(db->getPaperSpaceId())];
    bool paperLine = false;
    for (const auto& e : paper.entities)
        paperLine |= e->isA() == ClassId::Line;
    EXPECT_TRUE(paperLine);
    // Layers with their colours; an off layer has a negative colour.
    const int32_t walls = db->findLayer("walls");
    ASSERT_GE(walls, 0);
    EXPECT_EQ(db->layers[static_cast<std::size_t>(walls)].colorIndex, 3);
    const int32_t hidden = db->findLayer("Hidden");
    ASSERT_GE(hidden, 0);
    EXPECT_TRUE(db->layers[static_cast<std::size_t>(hidden)].isOff());
    EXPECT_GE(db->findBlock("BOX"), 0);

    // Exploded references give the lines, circles and arcs ezdxf's own explosion gives.
    std::vector<std::string> exploded;
    // Counted once, before the loop: the parts go into blocks added on the way, not into model
    // space, so the indices stay good.
    const std::size_t count = db->modelSpace().entities.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Entity& e = *db->modelSpace().entities[i];
        if (!e.isKindOf(ClassId::BlockReference)) continue;
        const auto& ref = static_cast<const BlockReference&>(e);
        // The heading comes before the parts, so that a part in the listing can be told to belong
        // to this reference.
        exploded.push_back("INSERT " + ref.blockName);
        // Each reference gets a target block of its own, named by its index (the entity at 4
        // explodes into "*EXPLODED4"), so the block's listing holds the parts of this reference
        // alone.
        const int32_t target = db->addBlock("*EXPLODED" + std::to_string(i));
        db->explodeToBlock(ref, target);
        // Only these three kinds are compared. The bar belongs to the prefix: without it "LINE"
        // would also match any longer kind name that starts the same way. rfind from position 0 is
        // a test for the beginning of the string.
        for (auto& l : dxftest::dumpList(*db, db->blocks[static_cast<std::size_t>(target)]->entities))
            if (l.rfind("LINE|", 0) == 0 || l.rfind("CIRCLE|", 0) == 0 || l.rfind("ARC|", 0) == 0)
                exploded.push_back(l);
    }
    // Dimensions explode into the entities of their blocks.
    for (const auto& e : db->modelSpace().entities) {
        if (!e->isKindOf(ClassId::Dimension)) continue;
        exploded.push_back("DIMENSION " + static_cast<const Dimension&>(*e).blockName);
        std::vector<EntityPtr> parts;
        // Here the parts come back in a local vector that owns them, so no target block is needed
        // and the list being walked is not the one that receives them.
        ASSERT_TRUE(db->explode(*e, parts));
        std::size_t lines = 0;
        for (const auto& p : parts)
            lines += p->isA() == ClassId::Line;
        EXPECT_GE(lines, 3u); // extension lines and the dimension line
        for (auto& l : dxftest::dumpList(*db, parts))
            if (l.rfind("LINE|", 0) == 0 || l.rfind("CIRCLE|", 0) == 0 || l.rfind("ARC|", 0) == 0)
                exploded.push_back(l);
    }
    dxftest::expectSameListing(exploded, dxftest::oracle("explode", path), GetParam() + " exploded");
}

// Seven versions in two forms. A new name must keep the version before the first underscore, since
// the test takes the version to make from there.
INSTANTIATE_TEST_SUITE_P(AllVersions, EzdxfFixture,
                         ::testing::Values("R12_ascii", "R12_bin", "R2000_ascii", "R2000_bin", "R2004_ascii",
                                           "R2004_bin", "R2007_ascii", "R2007_bin", "R2010_ascii",
                                           "R2010_bin", "R2013_ascii", "R2013_bin", "R2018_ascii",
                                           "R2018_bin"));

// A database like the one the export builds.
std::unique_ptr<Database> exportLikeDatabase() {
    // WrittenVersion reads this database back by position, so the order of the appends counts:
    // line, red line, 3D polyline, circle, arc, text, point, lightweight polyline. A new entity
    // belongs at the end, and the expected count of 8 must follow it.
    auto db = Database::createDatabase();
    db->createDate = db->updateDate = 2461390.5;
    db->newRegApp("ODA");
    std::vector<int32_t> layers;
    // The indices addLayer returns are kept because entities name their layer by index. Together
    // with the layer a new database already has, these make the 101 layers expected after reading
    // back.
    for (int i = 0; i < 100; ++i) {
        LayerRecord l;
        l.name = "Layer " + std::to_string(i);
        layers.push_back(db->addLayer(l));
    }
    // The pattern length passed in is the sum of the dashes without their signs: 0.25 and -0.125
    // make 0.375. A positive dash is drawn, a negative one is a gap and 0 is a dot.
    auto lt = [&](const char* name, const char* description, double length, std::vector<double> dashes) {
        LinetypeRecord r;
        r.name = name;
        r.description = description;
        r.patternLength = length;
        r.dashes = std::move(dashes);
        return db->addLinetype(r);
    };
    lt("Continuous2", "Solid line", 0, {});
    // The blanks at the end of the descriptions are part of the value: the test compares HIDDEN
    // and DASHED to the last character, so trimming in the writer or the reader would show.
    lt("HIDDEN", "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ", 0.375, {0.25, -0.125});
    const int32_t dashed = lt("DASHED", "__ __ __ __ __ __ __ __ __ __ __ __ __  ", 40.0, {20.0, -20.0});
    lt("PHANTOM", "_____ _ _ _____ _ _ _____ _ _ _____ _ _ ", 2.5, {1.25, -0.25, 0.25, -0.25, 0.25, -0.25});
    lt("DASHDOT", "__ . __ . __ . __ . __ . __ . __ . __ . ", 1.0, {0.5, -0.25, 0.0, -0.25});
    TextStyleRecord s;
    s.name = "ArialStyleLattix";
    s.fontFile = "ARIAL.TTF";
    s.typeface = "Arial";
    s.priorSize = 0;
    s.pitchAndFamily = 34;
    db->addTextStyle(s);

    auto line = std::make_unique<Line>();
    line->start = {0, 0, 0};
    line->end = {10.125, 20.5, 1.5};
    line->layerIndex = layers[1];
    line->color = Color::byAci(7);
    line->lineWeight = 20;
    line->linetypeIndex = dashed;
    db->append(std::move(line));

    auto red = std::make_unique<Line>();
    // One third has no finite decimal form, so reading it back equal depends on the number of
    // digits written.
    red->start = {1.0 / 3.0, 2, 0};
    red->end = {5, 6, 0};
    red->layerIndex = layers[99];
    red->color = Color::byRgb(255, 0, 0);
    red->lineWeight = 20;
    db->append(std::move(red));

    auto poly = std::make_unique<Polyline3d>();
    poly->vertices = {{{0, 0, 0}}, {{1, 0, 2}}, {{1, 1, 3}}, {{0, 1, 4}}};
    poly->layerIndex = layers[2];
    poly->color = Color::byRgb(10, 200, 30);
    poly->lineWeight = 20;
    db->append(std::move(poly));

    auto circle = std::make_unique<Circle>();
    circle->center = {50, 60, 0};
    circle->radius = 5;
    circle->layerIndex = layers[3];
    circle->color = Color::byAci(7);
    circle->lineWeight = 20;
    db->append(std::move(circle));

    auto arc = std::make_unique<Arc>();
    arc->center = {5, 5, 0};
    arc->radius = 2;
    arc->startAngle = 0;
    // A quarter turn in radians; the text below is rotated by the same angle.
    arc->endAngle = 1.5707963267948966;
    arc->layerIndex = layers[4];
    arc->color = Color::byAci(7);
    arc->lineWeight = 20;
    db->append(std::move(arc));

    auto text = std::make_unique<Text>();
    text->position = {3, 4, 0};
    text->height = 2.8;
    text->rotation = 1.5707963267948966;
    // All three characters lie outside ASCII, and Windows-1252 has the first two but no omega, so
    // a file in that code page cannot carry this text as one byte for each character.
    text->textString = "Quota 12.5 \xC3\xB8 \xE2\x82\xAC \xCE\xA9"; // ø € Ω
    text->layerIndex = layers[5];
    text->color = Color::byRgb(0, 0, 255);
    db->append(std::move(text));

    // Kinds the export does not make but the writer takes: a point and a lightweight polyline
    // (a heavy 2D polyline before release 2000), here under an extrusion.
    auto point = std::make_unique<Point>();
    point->position = {7, 8, 9};
    db->append(std::move(point));
    auto lw = std::make_unique<Polyline>();
    lw->normal = {0, 0, -1};
    lw->closed = true;
    // Every vertex has the same z, so the outline lies in one plane across the normal; a
    // lightweight polyline stores a single elevation, not one for each vertex.
    lw->vertices = {{{-1, 1, -2}}, {{-3, 1, -2}}, {{-3, 4, -2}}};
    // The bulge belongs to the segment that starts at its vertex, here the second to the third. It
    // is the tangent of a quarter of the arc's angle, so 0.5 is an arc of about 106 degrees.
    lw->vertices[1].bulge = 0.5;
    db->append(std::move(lw));
    return db;
}

// The code is what writeFile takes to choose the version, and the name is what the file must
// report when read back. Codes rise with the releases, so the test can ask for features with >=.
struct VersionCase {
    int code;
    const char* name;
};

class WrittenVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WrittenVersion, EzdxfAuditsCleanAndReadsTheSameEntities) {
    const VersionCase vc = GetParam();
    auto db = exportLikeDatabase();
    const std::string path = makeTempDir(std::string("dxf_written_") + vc.name) + "/out.dxf";
    // The last argument is the precision; the comparison of one third below relies on it.
    writeFile(*db, path, SaveType::Dxf, vc.code, 16);

    // Our own reader reads back the same entities.
    std::unique_ptr<Database> back = readFile(nullptr, path);
    EXPECT_STREQ(acadVersionName(back->version), vc.name);
    const auto ours = dxftest::dump(*back);
    // This must stop the test when it fails: the casts below take entities by index and trust each
    // to be of the kind appended there.
    ASSERT_EQ(ours.size(), 8u);
    EXPECT_EQ(back->layers.size(), 101u);
    EXPECT_GE(back->findRegApp("ODA"), 0);
    const int32_t hidden = back->findLinetype("HIDDEN");
    ASSERT_GE(hidden, 0);
    EXPECT_EQ(back->linetypes[static_cast<std::size_t>(hidden)].description,
              "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ");
    EXPECT_EQ(back->linetypes[static_cast<std::size_t>(back->findLinetype("DASHED"))].description,
              "__ __ __ __ __ __ __ __ __ __ __ __ __  ");
    EXPECT_EQ(back->linetypes[static_cast<std::size_t>(back->findLinetype("PHANTOM"))].dashes.size(), 6u);
    EXPECT_GE(back->findTextStyle("ArialStyleLattix"), 0);

    const auto& ents = back->modelSpace().entities;
    const auto& line = static_cast<const Line&>(*ents[0]);
    EXPECT_EQ(back->linetypeName(line), "DASHED");
    EXPECT_EQ(line.end, (Vec3{10.125, 20.5, 1.5}));
    EXPECT_DOUBLE_EQ(static_cast<const Line&>(*ents[1]).start.x, 1.0 / 3.0); // precision 16 round trip
    const auto& red = *ents[1];
    const auto& text = static_cast<const Text&>(*ents[5]);
    EXPECT_EQ(text.textString, "Quota 12.5 \xC3\xB8 \xE2\x82\xAC \xCE\xA9");
    if (vc.code >= 25) {
        EXPECT_TRUE(red.color.isTrueColor());
        EXPECT_EQ(red.color.red, 255);
    } else {
        // No true colour before release 2004: the nearest index instead.
        EXPECT_EQ(red.color, Color::byAci(1));
        EXPECT_EQ(ents[2]->color.index, nearestAci(10, 200, 30));
    }
    // Line weights came with release 2000 (code 23). In the two older versions the weight of 20
    // has no place in the file, and the line reads back with the default, by layer.
    EXPECT_EQ(line.lineWeight, vc.code >= 23 ? 20 : kLineWeightByLayer);

    // The skip stands here and not at the top so that our own round trip is checked even without
    // ezdxf.
    if (!dxftest::haveEzdxf()) GTEST_SKIP() << "python3-ezdxf not installed";
    const auto audit = dxftest::oracle("audit", path);
    ASSERT_FALSE(audit.empty());
    // The first line of the audit is its summary. Fixes must be 0 too, since ezdxf repairs some
    // faults as it goes instead of counting them as errors. The lambda joins the full audit for
    // the message and runs only on failure.
    EXPECT_EQ(audit[0], "errors=0 fixes=0") << [&] {
        std::string all;
        for (auto& l : audit)
            all += l + "\n";
        return all;
    }();
    // Both listings are taken from the written file, so values a version cannot hold, such as true
    // colours in AC1009, are already reduced on both sides.
    dxftest::expectSameListing(ours, dxftest::oracle("dump", path), vc.name);
}

INSTANTIATE_TEST_SUITE_P(SixVersions, WrittenVersion,
                         ::testing::Values(VersionCase{16, "AC1009"}, VersionCase{21, "AC1014"},
                                           VersionCase{23, "AC1015"}, VersionCase{25, "AC1018"},
                                           VersionCase{27, "AC1021"}, VersionCase{29, "AC1024"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// LibreCAD opens and renders what we write, in every version. Run by scripts/check-librecad
// (it sets VELLUMO_LIBRECAD=1); skipped without LibreCAD or outside that script.
TEST(LibreCad, RendersEveryWrittenVersion) {
    if (!std::getenv("VELLUMO_LIBRECAD")) GTEST_SKIP() << "run by scripts/check-librecad";
    if (std::system("command -v librecad >/dev/null 2>&1") != 0) GTEST_SKIP() << "librecad not installed";
    const std::string dir = makeTempDir("dxf_librecad");
    auto db = exportLikeDatabase();
    for (int code : {16, 21, 23, 25, 27, 29}) {
        const std::string base = dir + "/v" + std::to_string(code);
        writeFile(*db, base + ".dxf", SaveType::Dxf, code);
        int status = 0;
        // The offscreen platform lets Qt run without a display. A program that hangs is ended
        // after 120 seconds, and timeout then returns a status other than 0, which the check below
        // reports with the output.
        const std::string out =
            dxftest::run("cd '" + dir + "' && QT_QPA_PLATFORM=offscreen timeout 120 librecad dxf2pdf -a '" +
                             base + ".dxf' 2>&1",
                         &status);
        EXPECT_EQ(status, 0) << out;
        // The page shows the drawing: some dark pixels in a small rendering of the PDF.
        dxftest::run("pdftoppm -r 30 -gray -singlefile '" + base + ".pdf' '" + base + "' 2>&1");
        const std::vector<uint8_t> pgm = readFileBytes(base + ".pgm");
        ASSERT_GT(pgm.size(), 100u) << "no PDF for version code " << code << "\n" << out;
        std::size_t dark = 0;
        // The count starts halfway through the file to pass over the PGM header, whose ASCII bytes
        // are all below 128 and would count as dark pixels on an empty page. It therefore sees
        // only the lower half of the page.
        for (std::size_t i = pgm.size() / 2; i < pgm.size(); ++i)
            dark += pgm[i] < 128;
        EXPECT_GT(dark, 0u) << "empty page for version code " << code;
    }
}

} // namespace

namespace {

// Every handle written lies below the header's next free handle, and none is used twice.
TEST(DxfWriter, HandlesAreUniqueAndBelowTheSeed) {
    auto db = exportLikeDatabase();
    auto poly = std::make_unique<Polyline>();
    poly->vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}};
    db->append(std::move(poly));
    for (DxfVersion v : {DxfVersion::R14, DxfVersion::R2000, DxfVersion::R2010}) {
        const std::string text = writeDxf(*db, v);
        std::istringstream in(text);
        std::string code, value, previous;
        uint64_t seed = 0;
        std::set<uint64_t> seen;
        // A DXF file is pairs of lines, a group code and its value, so both are read at each step.
        // Reading one line alone would swap codes and values from there on.
        while (std::getline(in, code) && std::getline(in, value)) {
            const int c = std::stoi(code);
            // Code 5 holds a handle, and 105 does so in dimension style records. The seed in the
            // header also has code 5, right after the value "$HANDSEED", and must be kept out of
            // the set, or the largest handle would be the seed itself. Values are hexadecimal:
            // "1F" is 31.
            if ((c == 5 || c == 105) && previous != "$HANDSEED") {
                const uint64_t h = std::stoull(value, nullptr, 16);
                EXPECT_TRUE(seen.insert(h).second) << "handle " << value << " twice";
            }
            if (c == 5 && previous == "$HANDSEED") seed = std::stoull(value, nullptr, 16);
            previous = value;
        }
        ASSERT_GT(seed, 0u);
        // The set is ordered, so its last element is the largest handle, and comparing that one
        // with the seed covers them all.
        EXPECT_LT(*seen.rbegin(), seed);
    }
    // Release 12 files carry no handles at all.
    EXPECT_EQ(writeDxf(*db, DxfVersion::R12).find("\n  5\n"), std::string::npos);
}

} // namespace

namespace {

// A drawing read with more than one paper space is written with a layout for each, so ezdxf
// finds no orphaned block to remove; the header's extents are those of what is written.
TEST(DxfWriter, EveryPaperSpaceHasItsLayoutAndTheExtentsAreWritten) {
    auto db = Database::createDatabase();
    for (const char* name : {"*Paper_Space0", "*Paper_Space1"}) {
        const int32_t b = db->addBlock(name);
        auto l = std::make_unique<Line>();
        l->end = {1, 1, 0};
        db->append(std::move(l), b);
    }
    auto line = std::make_unique<Line>();
    line->start = {-1, 2, 0};
    line->end = {3, 4, 5};
    db->append(std::move(line));
    auto arc = std::make_unique<Arc>();
    arc->center = {10, 0, 0};
    arc->radius = 2;
    arc->startAngle = 0;
    arc->endAngle = 1.5707963267948966;
    db->append(std::move(arc));
    for (DxfVersion v : {DxfVersion::R2000, DxfVersion::R2010}) {
        const std::string path = makeTempDir("dxf_layouts") + "/layouts.dxf";
        {
            // The stream's scope ends before the file is read, which flushes and closes it;
            // otherwise the reader could find a part of the text.
            std::ofstream out(path, std::ios::binary);
            out << writeDxf(*db, v);
        }
        auto back = readFile(nullptr, path);
        // The arc covers only a quarter, from (12, 0) to (10, 2). With the line from (-1, 2, 0) to
        // (3, 4, 5) the box runs from (-1, 0, 0) to (12, 4, 5); taking the full circle would push
        // the lowest y to -2.
        EXPECT_EQ(back->extMin, (Vec3{-1, 0, 0}));
        EXPECT_EQ(back->extMax, (Vec3{12, 4, 5}));
        // Going on with the next version, instead of skipping the test, keeps the extents checked
        // for both versions without ezdxf.
        if (!dxftest::haveEzdxf()) continue;
        const auto audit = dxftest::oracle("audit", path);
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit[0], "errors=0 fixes=0") << [&] {
            std::string all;
            for (auto& l : audit)
                all += l + "\n";
            return all;
        }();
        // Two paper spaces were added and three layouts are expected besides Model: the third is
        // that of the paper space a new database already has.
        EXPECT_EQ(dxftest::oracle("layouts", path),
                  (std::vector<std::string>{"Layout1", "Layout2", "Layout3", "Model"}));
    }
}

} // namespace
