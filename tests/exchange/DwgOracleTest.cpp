// The DWG reader against an independent one: LibreDWG compiled to WebAssembly (the npm package
// @mlightcad/libredwg-web, installed by scripts/install-deps --tests under the build tree). Each
// model-space entity it lists must be ours too, by handle, with the same kind, layer, key
// coordinates and text. It lists fewer entities than the DXF twins hold (some kinds it leaves
// out, and more in R2004 files); the DXF twins stay the reference for the full count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "DxfTestSupport.h"
#include "KitFiles.h"

using namespace kit;

namespace {

using dxftest::npmDir;

// The lookup runs on the first call and its answer is kept, so later cases in the same process
// reuse it.
bool haveOracle() {
    static const bool have = dxftest::haveNpmOracle("@mlightcad/libredwg-web");
    return have;
}

// One entity as the oracle lists it. The numbers in points must stand in the order keyPoints gives
// ours, and hasText tells an empty text from a line that has no text field.
struct Listed {
    uint64_t handle = 0;
    std::string type, layer, text;
    std::vector<double> points;
    bool hasText = false;
};

// Reads the oracle's JSON lines; the values are flat, so a few patterns take them apart.
std::vector<Listed> oracle(const std::string& path) {
    const std::string script = std::string(VELLUMO_TEST_DATA_DIR) + "/../exchange/libredwg_oracle.mjs";
    // Error output is dropped, so a script that fails shows up only as too few lines, which the
    // count check in the test catches.
    const auto lines =
        dxftest::lines(dxftest::run("node '" + script + "' '" + npmDir() + "' '" + path + "' 2>/dev/null"));
    // The layer and text patterns step over backslash pairs, so an escaped quote does not end the
    // value. Keys quoted inside a text have their quotes escaped in JSON and therefore do not
    // match.
    static const std::regex handle(R"rx("handle":"([0-9A-Fa-f]+)")rx"), type(R"rx("type":"([^"]*)")rx"),
        layer(R"rx("layer":"((?:[^"\\]|\\.)*)")rx"), points(R"rx("points":\[([^\]]*)\])rx"),
        text(R"rx("text":"((?:[^"\\]|\\.)*)")rx");
    std::vector<Listed> out;
    for (const std::string& l : lines) {
        std::smatch m;
        Listed e;
        // The handle is what pairs the two readers, so a line without one is skipped.
        if (!std::regex_search(l, m, handle)) continue;
        e.handle = std::stoull(m[1].str(), nullptr, 16);
        if (std::regex_search(l, m, type)) e.type = m[1];
        if (std::regex_search(l, m, layer)) e.layer = m[1];
        if (std::regex_search(l, m, text)) {
            e.text = m[1];
            e.hasText = true;
        }
        if (std::regex_search(l, m, points)) {
            std::string list = m[1];
            // Stream extraction stops at a comma, hence the spaces: "1,2.5,0" becomes "1 2.5 0"
            // and gives three numbers. Reading ends at the first item that is not a number.
            std::replace(list.begin(), list.end(), ',', ' ');
            std::istringstream in(list);
            double v;
            while (in >> v)
                e.points.push_back(v);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Our key coordinates in the oracle's order.
std::vector<double> keyPoints(const Entity& e) {
    switch (e.isA()) {
    case ClassId::Line: {
        auto& l = static_cast<const Line&>(e);
        return {l.start.x, l.start.y, l.start.z, l.end.x, l.end.y, l.end.z};
    }
    case ClassId::Point: {
        auto& p = static_cast<const Point&>(e).position;
        return {p.x, p.y, p.z};
    }
    case ClassId::Circle: {
        auto& c = static_cast<const Circle&>(e);
        return {c.center.x, c.center.y, c.center.z, c.radius};
    }
    case ClassId::Arc: {
        auto& c = static_cast<const Arc&>(e);
        return {c.center.x, c.center.y, c.center.z, c.radius};
    }
    // Two numbers a vertex, so three vertices give six; nothing else of the vertices is compared.
    case ClassId::Polyline: {
        std::vector<double> v;
        for (const auto& p : static_cast<const Polyline&>(e).vertices) {
            v.push_back(p.point.x);
            v.push_back(p.point.y);
        }
        return v;
    }
    case ClassId::Text: {
        auto& p = static_cast<const Text&>(e).position;
        return {p.x, p.y};
    }
    case ClassId::MText: {
        auto& p = static_cast<const MText&>(e).location;
        return {p.x, p.y, p.z};
    }
    // Both kinds are read through BlockReference, which holds only while MInsertBlock derives from
    // it.
    case ClassId::BlockReference:
    case ClassId::MInsertBlock: {
        auto& p = static_cast<const BlockReference&>(e).position;
        return {p.x, p.y, p.z};
    }
    // A kind without a case gives no numbers, and the size check then fails if the oracle lists
    // points for it. Points added to the script need a case here.
    default:
        return {};
    }
}

// The oracle's kind names for the kinds both readers name alike.
const char* kindOf(const Entity& e) {
    switch (e.isA()) {
    case ClassId::Line:
        return "LINE";
    case ClassId::Point:
        return "POINT";
    case ClassId::Circle:
        return "CIRCLE";
    case ClassId::Arc:
        return "ARC";
    case ClassId::Polyline:
        return "LWPOLYLINE";
    case ClassId::Text:
        return "TEXT";
    case ClassId::MText:
        return "MTEXT";
    case ClassId::Ellipse:
        return "ELLIPSE";
    case ClassId::Spline:
        return "SPLINE";
    case ClassId::Hatch:
        return "HATCH";
    case ClassId::Solid:
        return "SOLID";
    case ClassId::Face:
        return "3DFACE";
    // No name means that the test leaves the kind unchecked and still compares layer and points;
    // block references end here.
    default:
        return nullptr;
    }
}

class LibreDwgOracle : public ::testing::TestWithParam<const char*> {};

// The loop follows the oracle's list, so an entity of ours that it leaves out does not fail the
// test.
TEST_P(LibreDwgOracle, EveryEntityItListsIsOursAlike) {
    if (!haveOracle()) GTEST_SKIP() << "the LibreDWG oracle is not installed under " << npmDir();
    const std::string path = std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/" + GetParam();
    const auto theirs = oracle(path);
    // With an empty list the loop below would check nothing and pass.
    ASSERT_GT(theirs.size(), 100u) << "the oracle listed too little of " << GetParam();
    auto db = readFile(nullptr, path);
    // The pointers belong to db, which must outlive the map.
    std::map<uint64_t, const Entity*> ours;
    for (const auto& e : db->modelSpace().entities)
        ours[e->handle] = e.get();
    for (const Listed& t : theirs) {
        auto it = ours.find(t.handle);
        // This has to stop the test, since the iterator is dereferenced next.
        ASSERT_NE(it, ours.end()) << GetParam() << ": handle " << std::hex << t.handle << " " << t.type;
        const Entity& e = *it->second;
        const char* kind = kindOf(e);
        if (kind) {
            EXPECT_EQ(t.type, kind) << std::hex << t.handle;
        }
        EXPECT_EQ(upperName(t.layer), upperName(db->layerName(e))) << std::hex << t.handle;
        const std::vector<double> mine = keyPoints(e);
        if (!t.points.empty()) {
            // The loop indexes both lists by the length of ours, so unequal lengths must stop
            // here.
            ASSERT_EQ(t.points.size(), mine.size()) << std::hex << t.handle << " " << t.type;
            // The tolerance is relative above 1 and absolute below: 2000 may differ by 2e-6, 0.5
            // by 1e-9.
            for (std::size_t k = 0; k < mine.size(); ++k)
                EXPECT_NEAR(t.points[k], mine[k], 1e-9 * std::max(1.0, std::fabs(mine[k])))
                    << std::hex << t.handle;
        }
        // An MText may carry a listed text too, but only the strings of Text are compared.
        if (t.hasText && e.isA() == ClassId::Text) {
            EXPECT_EQ(t.text, static_cast<const Text&>(e).textString) << std::hex << t.handle;
        }
    }
}

// The test name is cut from the file name: "sample_" takes seven characters, so six from position
// 7 give "AC1014". A file named otherwise would need another rule.
INSTANTIATE_TEST_SUITE_P(Samples, LibreDwgOracle,
                         ::testing::Values("sample_AC1014.dwg", "sample_AC1015.dwg", "sample_AC1018.dwg",
                                           "sample_AC1021.dwg", "sample_AC1024.dwg", "sample_AC1027.dwg",
                                           "sample_AC1032.dwg"),
                         [](const auto& info) { return std::string(info.param).substr(7, 6); });

} // namespace
