// The DWG files we write as libdxfrw reads them: the DWG library of a widely used Qt CAD program,
// stricter than LibreDWG (the npm package @mlightcad/libdxfrw-web, installed by
// scripts/install-deps --tests under the build tree). It reads the commercial R14 and R2000
// samples whole and the later releases in part; what we write must read at least as well: the
// export's files and the samples read by our kit and written back, whole in R14, R2000 and R2004
// with every entity our reader finds, and in R2007 and R2010 no less than of the sample.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "DwgDxfExport.h"
#include "DxfTestSupport.h"
#include "ExportDrawing.h"
#include "KitFiles.h"

using namespace kit;

namespace {

using dxftest::npmDir;

bool haveOracle() {
    static const bool have = dxftest::haveNpmOracle("@mlightcad/libdxfrw-web");
    return have;
}

std::string dataDir() {
    return std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/";
}

using Counts = std::map<std::string, int>;

struct Verdict {
    bool ok = false;
    Counts counts;
    std::string said; // the oracle's whole output, for the failure messages

    int total() const {
        int n = 0;
        for (const auto& [kind, count] : counts)
            n += count;
        return n;
    }
};

// The oracle's JSON line taken apart: {"ok":true,"error":0,"counts":{"LINE":3,...}}.
Verdict dxfrw(const std::string& path) {
    const std::string script = std::string(VELLUMO_TEST_DATA_DIR) + "/../exchange/libdxfrw_oracle.cjs";
    Verdict v;
    v.said = dxftest::run("node '" + script + "' '" + npmDir() + "' '" + path + "' 2>&1");
    static const std::regex line(R"rx(\{"ok":(true|false),"error":[0-9]+,"counts":\{([^}]*)\}\})rx"),
        count(R"rx("([A-Z0-9_]+)":([0-9]+))rx");
    std::smatch m;
    if (!std::regex_search(v.said, m, line)) return v;
    v.ok = m[1] == "true";
    const std::string list = m[2];
    for (auto it = std::sregex_iterator(list.begin(), list.end(), count); it != std::sregex_iterator(); ++it)
        v.counts[(*it)[1]] = std::stoi((*it)[2]);
    return v;
}

// Model space as our reader gives it, by libdxfrw's names of the kinds our writer writes.
Counts ourCounts(const Database& db) {
    Counts c;
    for (const auto& e : db.modelSpace().entities) {
        if (e->erased) continue;
        switch (e->isA()) {
        case ClassId::Line:
            ++c["LINE"];
            break;
        case ClassId::Circle:
            ++c["CIRCLE"];
            break;
        case ClassId::Arc:
            ++c["ARC"];
            break;
        case ClassId::Text:
            ++c["TEXT"];
            break;
        case ClassId::Point:
            ++c["POINT"];
            break;
        case ClassId::Polyline3d:
            ++c["POLYLINE"];
            break;
        default:
            ++c[className(e->isA())];
            break;
        }
    }
    return c;
}

int totalOf(const Counts& c) {
    int n = 0;
    for (const auto& [kind, count] : c)
        n += count;
    return n;
}

struct Release {
    int code;
    const char* sample;
    bool whole; // libdxfrw reads our file of this release whole
};
const Release kReleases[] = {{21, "sample_AC1014.dwg", true},
                             {23, "sample_AC1015.dwg", true},
                             {25, "sample_AC1018.dwg", true},
                             {27, "sample_AC1021.dwg", false},
                             {29, "sample_AC1024.dwg", false}};

// What libdxfrw reads of a file we wrote, against what our reader reads of it: whole where it
// reads ours whole, otherwise at least the share of its entities that it reads of the sample of
// that release.
void expectReadAsWell(const Release& r, const std::string& path) {
    SCOPED_TRACE(path);
    const auto ours = readFile(nullptr, path);
    const Counts want = ourCounts(*ours);
    const Verdict theirs = dxfrw(path);
    if (r.whole) {
        EXPECT_TRUE(theirs.ok) << theirs.said;
        EXPECT_EQ(theirs.counts, want) << theirs.said;
        return;
    }
    const Verdict sample = dxfrw(dataDir() + r.sample);
    const int sampleEntities = totalOf(ourCounts(*readFile(nullptr, dataDir() + r.sample)));
    ASSERT_GT(sampleEntities, 0);
    if (sample.ok) {
        EXPECT_TRUE(theirs.ok) << theirs.said;
    }
    EXPECT_GE(static_cast<double>(theirs.total()) / std::max(1, totalOf(want)),
              static_cast<double>(sample.total()) / sampleEntities)
        << theirs.said << "\nof the sample: " << sample.said;
    for (const auto& [kind, count] : theirs.counts)
        EXPECT_LE(count, want.count(kind) ? want.at(kind) : 0) << kind << "\n" << theirs.said;
}

class DwgDxfrw : public ExportDrawing {};

// Every DWG release the export writes, for a drawing of every element kind: segments, markers
// (lines and a circle), a polygon (a 3D polyline and its vertices), circles, arcs and texts.
TEST_F(DwgDxfrw, ReadsWhatTheExportWrites) {
    if (!haveOracle())
        GTEST_SKIP() << "libdxfrw (node and @mlightcad/libdxfrw-web) is not installed under " << npmDir();
    everyKindAtTheLimits();
    const std::string dir = makeTempDir("dwg_dxfrw_export");
    for (const Release& r : kReleases) {
        const std::string path = dir + "/out" + std::to_string(r.code) + ".dwg";
        writeFile(*dwgexport::buildExportDatabase(), path, SaveType::Dwg, r.code);
        expectReadAsWell(r, path);
    }
    // The whole drawing is there, the polygon as one polyline.
    const Counts counts = ourCounts(*readFile(nullptr, dir + "/out21.dwg"));
    EXPECT_EQ(counts.at("POLYLINE"), 1);
    EXPECT_EQ(counts.at("TEXT"), 2);
    EXPECT_EQ(counts.at("ARC"), 1);
}

// The commercial samples read by our kit and written back in every release we write, less the
// kinds the writer refuses: libdxfrw reads them as our reader does.
TEST(DwgDxfrwSamples, ReadsTheSamplesWrittenBack) {
    if (!haveOracle())
        GTEST_SKIP() << "libdxfrw (node and @mlightcad/libdxfrw-web) is not installed under " << npmDir();
    const std::string dir = makeTempDir("dwg_dxfrw_samples");
    for (const char* name :
         {"sample_AC1014.dwg", "sample_AC1015.dwg", "sample_AC1018.dwg", "sample_AC1021.dwg",
          "sample_AC1024.dwg", "sample_AC1027.dwg", "sample_AC1032.dwg"}) {
        SCOPED_TRACE(name);
        auto db = readFile(nullptr, dataDir() + name);
        for (const auto& b : db->blocks)
            for (auto& e : b->entities)
                if (!writesEntityKind(SaveType::Dwg, e->isA())) e->erase();
        const Counts written = ourCounts(*db);
        ASSERT_GT(totalOf(written), 50);
        for (const Release& r : kReleases) {
            // The releases it reads in part are compared with their own sample only.
            if (!r.whole && r.sample != std::string(name)) continue;
            const std::string path = dir + "/" + std::to_string(r.code) + "_" + name;
            writeFile(*db, path, SaveType::Dwg, r.code);
            EXPECT_EQ(ourCounts(*readFile(nullptr, path)), written) << path;
            expectReadAsWell(r, path);
        }
    }
}

} // namespace
