// The import of a kit database into elements: coordinates, colours, thicknesses, what each entity
// class becomes, the explosion of references, a full store and errors that leave the drawing as it
// was.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Cp1252.h"
#include "DwgDxfImport.h"
#include "DxfTestSupport.h"
#include "KitFiles.h"
#include "State.h"
#include "TestSupport.h"

using namespace kit;
using dwgimport::importModelSpace;

namespace {

// Each test fills its own in-memory database and then imports it into the global drawing, so the
// expected numbers below all rest on the settings made in SetUp.
class DwgImport : public FreshDrawing {
  protected:
    void SetUp() override {
        // The base set-up has to run first, so that nothing it does to the drawing can undo the
        // values set below it.
        FreshDrawing::SetUp();
        // One world unit becomes 1 / 0.01 = 100 sheet units. The sheet's y axis runs downwards
        // from sheetHeight, so the world point (1, 2) lands at x = 100, y = 6000 - 200 = 5800.
        // Changing either value changes nearly every coordinate expected in these tests, and the
        // figures handed to the oracle script in EzdxfImport must follow.
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        drawing.angleUnit = 0;
        db = Database::createDatabase();
    }

    // The reference is taken before ownership moves to the database. Moving a unique_ptr leaves
    // the object where it is, so a test can go on setting colour, layer or visibility on the
    // returned entity after it has been appended, for as long as db lives.
    template <class T> T& add(std::unique_ptr<T> e) {
        T& r = *e;
        db->append(std::move(e));
        return r;
    }
    Line& line(Vec3 a, Vec3 b) {
        auto l = std::make_unique<Line>();
        l->start = a;
        l->end = b;
        return add(std::move(l));
    }
    // Elements are addressed by number, and the first one an import adds to the fresh drawing is
    // number 3.
    const elemento& element(int32_t number) const {
        return drawing.elementList.element(static_cast<size_t>(number));
    }
    // A fresh drawing already counts two elements, which are left out here. That is also why the
    // tests start reading at element 3.
    int32_t imported() const { return drawing.elementCount - 2; }

    std::unique_ptr<Database> db;
};

// x and y are scaled and y is turned over, but z passes through unchanged: the end (10, 0, 3)
// becomes x2 = 10 * 100 = 1000, y2 = 6000 - 0 and z2 = 3.
TEST_F(DwgImport, LineBecomesASegmentInSheetUnitsOnLayerOne) {
    line({0, 0, 2}, {10, 0, 3});
    const auto outcome = importModelSpace(*db);
    EXPECT_EQ(outcome.elementsAdded, 1);
    ASSERT_EQ(imported(), 1);
    const elemento& s = element(3);
    EXPECT_EQ(s.type(), typeSegment);
    EXPECT_EQ(s.layer(), 1);
    EXPECT_DOUBLE_EQ(s.x(), 0);
    EXPECT_DOUBLE_EQ(s.y(), 6000);
    EXPECT_DOUBLE_EQ(s.z(), 2);
    EXPECT_DOUBLE_EQ(s.x2(), 1000);
    EXPECT_DOUBLE_EQ(s.y2(), 6000);
    EXPECT_DOUBLE_EQ(s.z2(), 3);
    EXPECT_EQ(s.linePattern(), 1);
    EXPECT_EQ(s.thickness(), 1); // by-layer weight
}

// The circle is added first and so becomes element 3; the four arcs follow as elements 4 to 7 in
// the order of the table, which the index 4 + i relies on.
TEST_F(DwgImport, CircleRadiusAndArcAnglesInDegreesClockwiseFromNorth) {
    auto c = std::make_unique<Circle>();
    c->center = {1, 2, 0};
    c->radius = 5;
    add(std::move(c));
    struct Case {
        double from, to; // degrees, counter-clockwise from east
        double normalZ;
        // Both in degrees, clockwise from north. Turning the direction of travel round makes the
        // stored end the new start: start = 90 - to and sweep = to - from, each brought into one
        // turn. For 300 to 30 that is 90 - 30 = 60 and 30 - 300 + 360 = 90. With the normal facing
        // down, x is mirrored, so stored 0 points west (270 from north) and the quarter runs
        // clockwise from there to north.
        double start, sweep;
    };
    const Case cases[] = {
        {0, 90, 1, 0, 90},
        {300, 30, 1, 60, 90},
        {90, 0, 1, 90, 270},
        // Facing down: the same stored angles run clockwise seen from above.
        {0, 90, -1, 270, 90},
    };
    for (const Case& k : cases) {
        auto a = std::make_unique<Arc>();
        a->radius = 1;
        a->startAngle = k.from * M_PI / 180;
        a->endAngle = k.to * M_PI / 180;
        a->normal = {0, 0, k.normalZ};
        add(std::move(a));
    }
    importModelSpace(*db);
    ASSERT_EQ(imported(), 5);
    EXPECT_EQ(element(3).type(), typeCircle);
    EXPECT_DOUBLE_EQ(element(3).radius(), 500);
    EXPECT_DOUBLE_EQ(element(3).x(), 100);
    EXPECT_DOUBLE_EQ(element(3).y(), 5800);
    EXPECT_EQ(element(3).linePattern(), 191);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const elemento& a = element(static_cast<int32_t>(4 + i));
        EXPECT_EQ(a.type(), typeArc);
        // The angles pass through radians and back, so they are compared with a tolerance, whereas
        // the radius is a plain scaling and is held to double equality.
        EXPECT_NEAR(a.f64(off::startAngle), cases[i].start, 1e-6) << i;
        EXPECT_NEAR(a.f64(off::sweepAngle), cases[i].sweep, 1e-6) << i;
        EXPECT_DOUBLE_EQ(a.radius(), 100);
    }
}

// Weights are in hundredths of a millimetre, so 20 make one step: 25 gives 1.25 and becomes 1, 35
// gives 1.75 and becomes 2. Exact halves do not all go the same way: 10 and 50 go up to 1 and 3,
// while 30 and 70 go down to 1 and 3, so a rewrite with plain half-up rounding would fail here.
// The three negative codes, which stand for inherited or default weights, give 1, and 211 is held
// at 9 although it would come to about 10.6.
TEST_F(DwgImport, ThicknessFromLineWeightInStepsOfTwoTenths) {
    const std::pair<int16_t, int> cases[] = {{-1, 1}, {-2, 1}, {-3, 1}, {0, 0},  {9, 0},   {10, 1}, {25, 1},
                                             {30, 1}, {35, 2}, {50, 3}, {70, 3}, {170, 9}, {211, 9}};
    for (auto [weight, thickness] : cases)
        EXPECT_EQ(dwgimport::lineweightToThickness(weight), thickness) << weight;
}

// Table entries hold blue in the high byte and red in the low one, so pure red reads 0x0000FF and
// the true colour (10, 20, 30) reads 0x1E140A. A colour already in the table is reused; only one
// that is not found is appended.
TEST_F(DwgImport, ColoursFoundOrAppendedInTheColourTable) {
    LayerRecord walls;
    walls.name = "Walls";
    // The sign only marks the layer as off. Its absolute value 3 is the colour, green, which the
    // by-layer case below expects as 0x00FF00.
    walls.colorIndex = -3; // an off layer keeps its colour
    const int32_t wallsIndex = db->addLayer(walls);
    struct Case {
        Color color;
        int32_t layer;
        uint32_t rgb; // expected colour of the entry
    };
    const Case cases[] = {
        {Color::byAci(7), 0, 0x000000},           {Color::byAci(1), 0, 0x0000FF},
        {Color::byAci(30), 0, 0x0080FF},          {Color::byRgb(10, 20, 30), 0, 0x1E140A},
        {Color::byLayer(), wallsIndex, 0x00FF00},
    };
    const int16_t colorsBefore = drawing.colorCount;
    for (const Case& k : cases) {
        Line& l = line({0, 0, 0}, {1, 1, 0});
        l.color = k.color;
        l.layerIndex = k.layer;
    }
    // By layer on layer "0" and by block give fixed entries.
    line({0, 0, 0}, {1, 0, 0});
    line({0, 0, 0}, {1, 0, 0}).color = Color::byBlock();
    // The returned reference is used up by this assignment, so the colour of the same line is set
    // through the last entity of model space on the next line. No other entity may be appended
    // between the two.
    line({0, 0, 0}, {1, 0, 0}).layerIndex = wallsIndex;
    db->modelSpace().entities.back()->color = Color::byBlock();
    importModelSpace(*db);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int index = element(static_cast<int32_t>(3 + i)).color();
        // Asserted rather than expected, because the index is used to read the table on the next
        // line.
        ASSERT_LT(index, drawing.colorCount);
        EXPECT_EQ(drawing.colorTable[static_cast<size_t>(index)].rgb, cases[i].rgb) << i;
    }
    // The table cases take elements 3 to 3 + n - 1, so the three lines added after them are 3 + n,
    // 4 + n and 5 + n.
    const int n = static_cast<int>(std::size(cases));
    EXPECT_EQ(element(3 + n).color(), 6);
    EXPECT_EQ(drawing.colorTable[static_cast<size_t>(element(4 + n).color())].rgb, 0u); // by block on "0"
    EXPECT_EQ(element(5 + n).color(), 1);                                               // by block elsewhere
    // ACI 30 and the true colour were new: two entries named after their numbers.
    EXPECT_EQ(drawing.colorCount, colorsBefore + 2);
    // The name counts from one while the table counts from zero, so the entry at index
    // colorsBefore carries the number colorsBefore + 1.
    EXPECT_EQ(drawing.colorTable[static_cast<size_t>(colorsBefore)].name,
              "Color " + std::to_string(colorsBefore + 1));
}

TEST_F(DwgImport, FullColourTableGivesIndexZero) {
    // The unused slots are filled with a colour that differs from the one looked up below,
    // 0x030201. A match here would let the search succeed and the full-table path would not be
    // reached.
    for (int i = drawing.colorCount; i < kMaxColors; ++i)
        drawing.colorTable[static_cast<size_t>(i)].rgb = 0x010101;
    drawing.colorCount = kMaxColors;
    line({0, 0, 0}, {1, 0, 0}).color = Color::byRgb(1, 2, 3);
    importModelSpace(*db);
    EXPECT_EQ(element(3).color(), 0);
    EXPECT_EQ(drawing.colorCount, kMaxColors);
}

// The marker type comes from the drawing's current setting, not from the point entity. The import
// also leaves layer 4 as the active layer, a side effect on the drawing that goes beyond the new
// element.
TEST_F(DwgImport, PointBecomesAMarkerOfTheCurrentTypeOnLayerFour) {
    drawing.currentMarkerType = 3;
    auto p = std::make_unique<Point>();
    p->position = {1, 1, 7};
    add(std::move(p));
    importModelSpace(*db);
    ASSERT_EQ(imported(), 1);
    EXPECT_EQ(element(3).type(), typeMarker);
    EXPECT_EQ(element(3).u16(off::markerType), 3);
    EXPECT_EQ(element(3).layer(), 4);
    EXPECT_EQ(element(3).linePattern(), 3);
    EXPECT_DOUBLE_EQ(element(3).z(), 7);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 4);
}

TEST_F(DwgImport, PolylinesAndSolidsBecomePolygons) {
    auto square = [](bool closed) {
        auto p = std::make_unique<Polyline>();
        for (Vec3 v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}})
            p->vertices.push_back({v});
        p->closed = closed;
        return p;
    };
    add(square(true));
    add(square(false));
    add(std::make_unique<Polyline>()); // no vertices
    auto p3 = std::make_unique<Polyline3d>();
    for (Vec3 v : {Vec3{0, 0, 1}, Vec3{1, 0, 2}, Vec3{1, 1, 3}})
        p3->vertices.push_back({v});
    p3->closed = true;
    add(std::move(p3));
    auto solid = std::make_unique<Solid>();
    solid->corners = {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 1, 0}, Vec3{2, 1, 0}};
    add(std::move(solid));
    importModelSpace(*db);

    // Collects a polygon's points from its header onwards. The header holds the first point itself
    // and vertexCount leaves it out, so a polygon of n points takes n elements and reports n - 1.
    // The elements are checked with EXPECT because ASSERT cannot be used in a lambda that returns
    // a value.
    auto polygon = [&](int32_t header) {
        std::vector<std::pair<double, double>> pts{{element(header).x(), element(header).y()}};
        for (int i = 1; i <= element(header).vertexCount(); ++i) {
            EXPECT_EQ(element(header + i).type(), typePolygonVertex);
            pts.emplace_back(element(header + i).x(), element(header + i).y());
        }
        return pts;
    };
    using P = std::vector<std::pair<double, double>>;
    // h walks from header to header, so each step must equal the number of elements of the polygon
    // before it: the closed square takes 5 because its first point is repeated at the end, the
    // open one takes 4.
    int32_t h = 3;
    EXPECT_EQ(polygon(h), (P{{0, 6000}, {100, 6000}, {100, 5900}, {0, 5900}, {0, 6000}}));
    h += 5;
    EXPECT_EQ(polygon(h), (P{{0, 6000}, {100, 6000}, {100, 5900}, {0, 5900}}));
    h += 4;
    // A polyline without vertices still yields a header, with zero vertices. Its point stays at a
    // raw (0, 0); a world origin that had gone through the conversion would read (0, 6000).
    EXPECT_EQ(polygon(h), (P{{0, 0}}));
    h += 1;
    EXPECT_EQ(polygon(h), (P{{0, 6000}, {100, 6000}, {100, 5900}, {0, 6000}}));
    EXPECT_DOUBLE_EQ(element(h + 3).z(), 1); // closed at the first point, z included
    h += 4;
    // The solid runs round its outline and is filled.
    EXPECT_EQ(polygon(h), (P{{0, 6000}, {200, 6000}, {200, 5900}, {0, 5900}, {0, 6000}}));
    EXPECT_EQ(element(h).fillPattern(), 1);
    EXPECT_EQ(element(3).fillPattern(), 0);
    // The solid's last vertex is the last element of the drawing, which shows that nothing was
    // added beyond the five polygons.
    EXPECT_EQ(h + 4, drawing.elementCount);
}

// One header counts at most 32767 vertices, so the first polygon holds points 0 to 32767 in
// elements 3 to 3 + 32767. The next header repeats point 32767 so that the line has no gap, and
// the remaining 40000 - 32768 = 7232 points follow as its vertices. That one repeated point is the
// extra element in the total.
TEST_F(DwgImport, PolygonsPastTheVertexCountGoOnInANewPolygon) {
    auto p = std::make_unique<Polyline3d>();
    for (int i = 0; i < 40000; ++i)
        p->vertices.push_back({Vec3{i * 0.01, 0, 0}});
    add(std::move(p));
    importModelSpace(*db);
    ASSERT_EQ(imported(), 40000 + 1);
    EXPECT_EQ(element(3).vertexCount(), 32767);
    const elemento& second = element(3 + 32768);
    EXPECT_EQ(second.type(), typePolygonHeader);
    EXPECT_EQ(second.vertexCount(), 40000 - 32768);
    EXPECT_DOUBLE_EQ(second.x(), element(3 + 32767).x());
}

TEST_F(DwgImport, TextsTakeTheirStringAngleAndColour) {
    // Returns a pointer to the entity now owned by the database, so that a caller can still change
    // it, as the invisible text below does.
    auto text = [&](std::unique_ptr<Text> t, const std::string& s, double rotationDegrees = 0) {
        t->textString = s;
        t->position = {1, 1, 0};
        t->rotation = rotationDegrees * M_PI / 180;
        return &add(std::move(t));
    };
    text(std::make_unique<Text>(), "Hello");
    text(std::make_unique<Text>(), "%%c50 %%C");
    text(std::make_unique<Text>(), "Upside down", 180);
    text(std::make_unique<Text>(), std::string(50, 'x'));
    text(std::make_unique<Text>(), "Gone")->invisible = true;
    text(std::make_unique<Text>(), "");
    auto def = std::make_unique<AttributeDefinition>();
    // A definition that is not constant is imported as its tag behind "####", and its default text
    // is dropped. With flag 2, constant, the text itself is taken; with flag 1, invisible, nothing
    // is added.
    def->tag = "SHEETNO";
    text(std::move(def), "default");
    auto constant = std::make_unique<AttributeDefinition>();
    constant->tag = "FIRM";
    constant->flags = 2;
    text(std::move(constant), "ACME");
    auto hiddenDef = std::make_unique<AttributeDefinition>();
    hiddenDef->flags = 1;
    text(std::move(hiddenDef), "hidden");
    text(std::make_unique<Text>(), "Größe");
    importModelSpace(*db);
    std::vector<std::string> texts;
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        EXPECT_EQ(element(k).type(), typeText);
        EXPECT_EQ(element(k).layer(), 1);
        texts.push_back(element(k).text());
    }
    // Ten entities give seven texts: the invisible one, the empty one and the hidden definition
    // are left out. Fifty characters are cut to 40, and the diameter code %%c becomes byte 0xAF in
    // either case of the letter. Stored text is in code page 1252, hence the conversion of the
    // last string. The literal is split after \xAF because the digits 50 would otherwise be read
    // as part of the hex escape.
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello",
                                               "\xAF"
                                               "50 \xAF",
                                               "Upside down", std::string(40, 'x'), "####SHEETNO", "ACME",
                                               cp1252::fromUtf8("Größe")}));
    EXPECT_DOUBLE_EQ(element(3).anchorX(), 100);
    EXPECT_DOUBLE_EQ(element(3).anchorY(), 5900);
    EXPECT_EQ(element(3).textAngle(), 100); // horizontal: a quarter turn from north in gon
    // Half a turn is 200 gon, so the horizontal 100 becomes 300.
    EXPECT_EQ(element(5).textAngle(), 300);
}

// A fragment ends at a paragraph break \P, at a plain newline and wherever the formatting changes,
// so the underlined "line" is separated from "Second " and the latter keeps its trailing space.
// The diameter letter, two bytes in UTF-8, is stored as the same byte 0xAF that %%c gives.
TEST_F(DwgImport, MultilineTextGivesOneTextPerFragment) {
    auto m = std::make_unique<MText>();
    m->location = {0, 10, 0};
    m->textHeight = 1;
    m->contents = "First line\\PSecond {\\Lline}\nThird \xC3\x98 5";
    add(std::move(m));
    importModelSpace(*db);
    std::vector<std::string> texts;
    for (int32_t k = 3; k <= drawing.elementCount; ++k)
        texts.push_back(element(k).text());
    EXPECT_EQ(texts, (std::vector<std::string>{"First line", "Second ", "line", "Third \xAF 5"}));
    // One line below the other.
    EXPECT_GT(element(4).anchorY(), element(3).anchorY());
}

// The direct reference gives three lines and the nested one gives the same three through two
// levels, six in all. The circle in a block without references and the line in paper space must
// not show up, so every element has to be a segment.
TEST_F(DwgImport, ReferencesExplodeIntoModelSpaceAndOnlyModelSpaceIsImported) {
    const int32_t block = db->addBlock("THREE");
    for (int i = 0; i < 3; ++i) {
        auto l = std::make_unique<Line>();
        l->end = {1, static_cast<double>(i), 0};
        db->append(std::move(l), block);
    }
    const int32_t unused = db->addBlock("UNUSED");
    db->append(std::make_unique<Circle>(), unused);
    auto paperLine = std::make_unique<Line>();
    db->append(std::move(paperLine), db->getPaperSpaceId());
    auto nested = db->addBlock("NESTED");
    auto inner = std::make_unique<BlockReference>();
    inner->blockName = "THREE";
    db->append(std::move(inner), nested);
    for (const char* name : {"THREE", "NESTED"}) {
        auto r = std::make_unique<BlockReference>();
        r->blockName = name;
        r->position = {10, 0, 0};
        add(std::move(r));
    }
    // References carry only a block name until this call, so it has to come after all blocks and
    // references have been added and before the import explodes them.
    db->resolveBlockNames();
    importModelSpace(*db);
    ASSERT_EQ(imported(), 6);
    for (int32_t k = 3; k <= drawing.elementCount; ++k)
        EXPECT_EQ(element(k).type(), typeSegment);
    // The first line starts at the block's origin, so its x is the insertion point alone: 10 * 100
    // = 1000.
    EXPECT_DOUBLE_EQ(element(3).x(), 1000);
}

TEST_F(DwgImport, FullStoreStopsTheImportAndKeepsWhatFits) {
    for (int i = 0; i < 10; ++i)
        line({0, 0, 0}, {1, 0, 0});
    // Leaves room for four of the ten lines.
    drawing.elementCapacity = drawing.elementCount + 4;
    const auto outcome = importModelSpace(*db);
    EXPECT_TRUE(outcome.storeFull);
    EXPECT_EQ(outcome.elementsAdded, 4);
    EXPECT_EQ(drawing.elementCount, drawing.elementCapacity);
    EXPECT_EQ(recorder().beeps.size(), 1u); // refused once, then the walk stops
}

// The flag reports a refused element, not a store without free space: three lines into three free
// places fill it completely, yet nothing was turned away.
TEST_F(DwgImport, ExactlyFullIsNotReportedAsFull) {
    for (int i = 0; i < 3; ++i)
        line({0, 0, 0}, {1, 0, 0});
    drawing.elementCapacity = drawing.elementCount + 3;
    EXPECT_FALSE(importModelSpace(*db).storeFull);
}

TEST_F(DwgImport, AnExplosionErrorLeavesTheDrawingAsItWas) {
    // This line comes before the failing reference and has a colour of its own, so there is a new
    // element and a new table entry to take back when the explosion throws.
    line({0, 0, 0}, {1, 0, 0}).color = Color::byRgb(9, 9, 9);
    // The block contains a reference to itself, so exploding it can never come to an end and the
    // import has to throw instead.
    const int32_t loop = db->addBlock("LOOP");
    auto self = std::make_unique<BlockReference>();
    self->blockName = "LOOP";
    db->append(std::move(self), loop);
    auto r = std::make_unique<BlockReference>();
    r->blockName = "LOOP";
    add(std::move(r));
    db->resolveBlockNames();
    const int32_t count = drawing.elementCount;
    const size_t slots = drawing.elementList.size();
    const int16_t colors = drawing.colorCount;
    const int32_t layer = drawing.layerSettings.activeLayer;
    EXPECT_THROW(importModelSpace(*db), KitError);
    EXPECT_EQ(drawing.elementCount, count);
    // The slots are compared as well as the count, since lowering elementCount alone would leave
    // the list longer than before.
    EXPECT_EQ(drawing.elementList.size(), slots);
    EXPECT_EQ(drawing.colorCount, colors);
    EXPECT_EQ(drawing.layerSettings.activeLayer, layer);
}

// The lines of the dimension's block take the colour of the dimension and not their own, so ACI 3
// on the line is overridden by ACI 5. Of the three entities in the block only the line and the
// text arrive; the solid is skipped here, although a solid placed directly in model space becomes
// a filled polygon.
TEST_F(DwgImport, DimensionGivesItsLinesInItsColourAndItsText) {
    const int32_t block = db->addBlock("*D1");
    auto l = std::make_unique<Line>();
    l->end = {5, 0, 0};
    l->color = Color::byAci(3);
    db->append(std::move(l), block);
    auto m = std::make_unique<MText>();
    m->contents = "5.00";
    m->textHeight = 1;
    db->append(std::move(m), block);
    db->append(std::make_unique<Solid>(), block); // an arrowhead: nothing
    auto dim = std::make_unique<Dimension>(ClassId::RotatedDimension);
    dim->blockName = "*D1";
    dim->color = Color::byAci(5);
    add(std::move(dim));
    db->resolveBlockNames();
    importModelSpace(*db);
    ASSERT_EQ(imported(), 2);
    EXPECT_EQ(element(3).type(), typeSegment);
    EXPECT_EQ(drawing.colorTable[static_cast<size_t>(element(3).color())].rgb, 0xFF0000u); // ACI 5, blue
    EXPECT_EQ(element(4).text(), "5.00");
}

// Covers two ways for reading to fail: a coordinate that is not a number, in a file that is
// otherwise begun correctly, and a path that does not exist. Both must surface as KitError before
// any element is stored.
TEST_F(DwgImport, ReadErrorChangesNothing) {
    const std::string dir = makeTempDir("dwg_import_errors");
    const std::string bad = dir + "/bad.dxf";
    FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs("0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n", f);
    std::fclose(f);
    const int32_t count = drawing.elementCount;
    EXPECT_THROW(dwgimport::importDwgDxfFile(bad, nullptr), KitError);
    EXPECT_THROW(dwgimport::importDwgDxfFile(dir + "/missing.dxf", nullptr), KitError);
    EXPECT_EQ(drawing.elementCount, count);
}

// A file named on the command line is read before the first drawing is set up, while the store
// still has no capacity: the reading must not refuse it as larger than that empty store.
TEST_F(DwgImport, FileReadBeforeAnyDrawingExistsIsNotRefusedAsTooLarge) {
    const std::string dir = makeTempDir("dwg_import_before_drawing");
    const std::string path = dir + "/lines.dxf";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("0\nSECTION\n2\nENTITIES\n", f);
    for (int i = 0; i < 10; ++i)
        std::fprintf(f, "0\nLINE\n8\n0\n10\n%d\n20\n0\n11\n%d\n21\n5\n", i, i);
    std::fputs("0\nENDSEC\n0\nEOF\n", f);
    std::fclose(f);
    // Must be set before importReadOptions() is called below, so that any limit taken from the
    // capacity would be seen as zero and would refuse these ten lines.
    drawing.elementCapacity = 0;
    std::unique_ptr<Database> read;
    ASSERT_NO_THROW(read = readFile(nullptr, path, dwgimport::importReadOptions()));
    ASSERT_NE(read, nullptr);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Files ezdxf writes, in every version, ASCII and binary, imported: the elements are those worked
// out from what ezdxf reads of the same file.

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Our elements in the oracle's format; the colour field is the table index.
std::vector<std::string> elementLines() {
    using dxftest::num;
    std::vector<std::string> out;
    auto pt = [](double x, double y, double z) { return num(x) + " " + num(y) + " " + num(z); };
    // Starts at the first element after the two of the fresh drawing. The layout is
    // type|layer|colour|thickness|geometry, where a text puts its angle in place of the thickness
    // and adds its string as a sixth field.
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
        const std::string head = "|" + std::to_string(e.layer()) + "|" + std::to_string(e.color()) + "|";
        switch (e.type()) {
        case typeSegment:
            out.push_back("SEG" + head + std::to_string(e.thickness()) + "|" + pt(e.x(), e.y(), e.z()) + " " +
                          pt(e.x2(), e.y2(), e.z2()));
            break;
        case typeMarker:
            out.push_back("MARK" + head + std::to_string(e.thickness()) + "|" + pt(e.x(), e.y(), e.z()));
            break;
        case typePolygonHeader: {
            // The number written is that of the points, hence one more than vertexCount, which
            // leaves out the header's own point.
            std::string s = "POLY" + head + std::to_string(e.thickness()) + "|" +
                            std::to_string(e.fillPattern()) + " " + std::to_string(e.vertexCount() + 1) +
                            " " + pt(e.x(), e.y(), e.z());
            for (int i = 1; i <= e.vertexCount(); ++i) {
                const elemento& v = drawing.elementList.element(static_cast<size_t>(k + i));
                s += " " + pt(v.x(), v.y(), v.z());
            }
            // Steps over the vertices just written; otherwise each of them would come up again as
            // an element and be reported as "?".
            k += e.vertexCount();
            out.push_back(s);
            break;
        }
        case typeCircle:
            out.push_back("CIRC" + head + std::to_string(e.thickness()) + "|" + num(e.x()) + " " +
                          num(e.y()) + " " + num(e.radius()));
            break;
        case typeArc:
            out.push_back("ARC" + head + std::to_string(e.thickness()) + "|" + num(e.x()) + " " + num(e.y()) +
                          " " + num(e.radius()) + " " + num(e.f64(off::startAngle)) + " " +
                          num(e.f64(off::sweepAngle)));
            break;
        case typeText:
            out.push_back("TEXT" + head + std::to_string(e.textAngle()) + "|" + num(e.anchorX()) + " " +
                          num(e.anchorY()) + "|" + latin1ToUtf8(e.text()));
            break;
        default:
            // A lone "?" has only one field, so expectSameElements rejects it by its field count
            // before trying to read a colour from it.
            out.push_back("?");
            break;
        }
    }
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // Splits at the first five bars at most and leaves the rest in one piece, so a bar inside a
    // text's string does not break the sixth field apart.
    for (int i = 0; i < 5; ++i) {
        const std::size_t bar = line.find('|', start);
        if (bar == std::string::npos) break;
        f.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    f.push_back(line.substr(start));
    return f;
}

// The oracle names a colour as "idx:N" (a fixed table entry), "aci:N" or "rgb:RRGGBB".
bool sameColour(const std::string& theirs, int ourIndex) {
    // An index outside the used part of the table counts as a difference and is never used to read
    // the table.
    if (ourIndex < 0 || ourIndex >= drawing.colorCount) return false;
    const uint32_t rgb = drawing.colorTable[static_cast<size_t>(ourIndex)].rgb;
    // All three prefixes are four characters long, so the value starts at the same place whichever
    // it is.
    const std::string value = theirs.substr(4);
    if (theirs.rfind("idx:", 0) == 0) return ourIndex == std::stoi(value);
    if (theirs.rfind("aci:", 0) == 0) return rgb == dwgimport::aciToRgb(std::stoi(value));
    const unsigned v = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    // The oracle writes red first while the table keeps red in the low byte, so the outer bytes
    // change places: 0A141E becomes 0x1E140A.
    return rgb == ((v >> 16) | (v & 0xFF00) | (v & 0xFF) << 16);
}

void expectSameElements(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                        const std::string& what) {
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    // Runs over the shorter list, so that a difference in count still shows where the lists part.
    // One missing element shifts those behind it, so the first mismatch is the one to look at.
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        const auto a = fields(ours[i]), b = fields(theirs[i]);
        // The order of these tests matters: the field counts are checked before any field is read,
        // and the colour is converted to a number only for a line that has one.
        bool same = a.size() == b.size() && a.size() >= 5 && a[0] == b[0] && a[1] == b[1] &&
                    sameColour(b[2], std::stoi(a[2]));
        if (same && a[0] == "TEXT") {
            // Multiline text fragments are placed by estimated widths: their anchors are not compared.
            same = std::abs(std::stoi(a[3]) - std::stoi(b[3])) <= 0 &&
                   (b[4] == "* *" || dxftest::sameLine(a[4], b[4])) && a[5] == b[5];
        } else if (same) {
            same = a[3] == b[3] && dxftest::sameLine(a[4], b[4]);
        }
        EXPECT_TRUE(same) << what << " element " << i << "\n ours:   " << ours[i]
                          << "\n oracle: " << theirs[i];
    }
}

// Takes only the parameter interface from the test library, because DwgImport already brings in
// the test base class; TestWithParam would add it a second time. SetUp is inherited, so the files
// are imported at the same scale and sheet height as the hand-made entities.
class EzdxfImport : public DwgImport, public ::testing::WithParamInterface<std::string> {};

TEST_P(EzdxfImport, GivesTheElementsWorkedOutFromWhatEzdxfReads) {
    if (!dxftest::haveEzdxf()) GTEST_SKIP() << "python3-ezdxf not installed";
    // The parameter is version_format: "R2000_bin" asks the script for version R2000, while the
    // whole string names the file to import.
    const std::string version = GetParam().substr(0, GetParam().find('_'));
    // Kept between the parameter runs of one process, so the script runs once per version and the
    // ASCII and binary tests share its directory.
    static std::map<std::string, std::string> made;
    if (!made.count(version)) {
        const std::string d = makeTempDir("dwg_import_fixtures_" + version);
        dxftest::run("/usr/bin/python3 '" + dxftest::oracleScript() + "' make-import '" + d + "' " + version +
                     " 2>&1");
        made[version] = d;
    }
    // The script's output is not examined when the files are made. If it fails, the missing file
    // shows up here as an exception from the import.
    const std::string path = made[version] + "/import_" + GetParam() + ".dxf";
    const auto outcome = dwgimport::importDwgDxfFile(path, nullptr);
    EXPECT_FALSE(outcome.storeFull);
    // 0.01 and 6000 are the scale and sheet height from SetUp and must be changed together with
    // them, or every coordinate will differ.
    const auto theirs = dxftest::lines(dxftest::run("/usr/bin/python3 '" + dxftest::oracleScript() +
                                                    "' elements '" + path + "' 0.01 6000 2>&1"));
    // Error output is merged into the result, so a failing script would give a few lines of
    // message instead of elements. The minimum count stops the test there and prints the first of
    // them.
    ASSERT_GT(theirs.size(), 30u) << (theirs.empty() ? "" : theirs[0]);
    expectSameElements(elementLines(), theirs, GetParam());
}

// A new entry needs the version in front of the first underscore, in the form the script accepts,
// and a matching import_ file made by it.
INSTANTIATE_TEST_SUITE_P(AllVersions, EzdxfImport,
                         ::testing::Values("R12_ascii", "R12_bin", "R2000_ascii", "R2000_bin", "R2004_ascii",
                                           "R2004_bin", "R2007_ascii", "R2007_bin", "R2010_ascii",
                                           "R2010_bin", "R2013_ascii", "R2013_bin", "R2018_ascii",
                                           "R2018_bin"));

} // namespace
