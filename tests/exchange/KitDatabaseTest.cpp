// The kit's database: explosion of block references (scales, rotation, base point, arrays,
// extrusion, nesting and its guards), dimension and proxy explosion, dispatch by class, colours,
// multiline text fragments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DwgDxfImport.h"
#include "KitDatabase.h"
#include "KitError.h"
#include "KitFiles.h"

using namespace kit;

namespace {

constexpr double kHalfPi = 1.5707963267948966;

void expectNear(const Vec3& a, const Vec3& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The points and `base` are in the block's own coordinates; `base` is the point that lands on the
// position of a reference. The result is the index of the block in db.blocks, and passing it to
// append puts the line there instead of into model space.
int32_t blockWithLine(Database& db, const std::string& name, Vec3 base, Vec3 a, Vec3 b) {
    const int32_t i = db.addBlock(name);
    db.blocks[static_cast<std::size_t>(i)]->basePoint = base;
    auto line = std::make_unique<Line>();
    line->start = a;
    line->end = b;
    db.append(std::move(line), i);
    return i;
}

// The block index is looked up at once, so the block has to be added before the reference is made.
// The caller owns the reference until it is appended.
std::unique_ptr<BlockReference> reference(const Database& db, const std::string& name) {
    auto r = std::make_unique<BlockReference>();
    r->blockName = name;
    r->blockIndex = db.findBlock(name);
    return r;
}

// The import's walk over model space: references are exploded in place and erased; entities
// appended by an explosion are reached by the same walk.
void explodeModelSpace(Database& db) {
    dwgimport::explodeModelSpaceBlockReferences(db);
}

// Exploded references stay in model space marked as erased, so they are filtered out. The result
// keeps the stored order, which lets tests pick a line by index; its pointers belong to the
// database and must not outlive it.
std::vector<const Line*> liveLines(const Database& db) {
    std::vector<const Line*> out;
    for (const auto& e : db.modelSpace().entities)
        if (!e->erased && e->isA() == ClassId::Line) out.push_back(static_cast<const Line*>(e.get()));
    return out;
}

// The base point is taken off first, then come scale, rotation and position. The end (3,1) becomes
// (2,0), scaled (4,0), turned (0,4) and moved (10,14). The start equals the base point and so
// lands exactly on the position.
TEST(KitExplode, InsertionPointScaleRotationAndBasePoint) {
    auto db = Database::createDatabase();
    blockWithLine(*db, "B", {1, 1, 0}, {1, 1, 0}, {3, 1, 0});
    auto r = reference(*db, "B");
    r->position = {10, 10, 0};
    r->scale = {2, 2, 1};
    r->rotation = kHalfPi;
    db->append(std::move(r));
    explodeModelSpace(*db);
    const auto lines = liveLines(*db);
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0]->start, {10, 10, 0});
    expectNear(lines[0]->end, {10, 14, 0});
}

TEST(KitExplode, ColumnAndRowArrays) {
    auto db = Database::createDatabase();
    blockWithLine(*db, "B", {}, {0, 0, 0}, {1, 0, 0});
    // Built by hand because reference() makes a plain BlockReference, and this test wants the
    // array class.
    auto r = std::make_unique<MInsertBlock>();
    r->blockName = "B";
    r->blockIndex = db->findBlock("B");
    r->position = {100, 0, 0};
    r->columns = 3;
    r->rows = 2;
    r->columnSpacing = 5;
    r->rowSpacing = 4;
    r->rotation = kHalfPi; // the array turns with the reference
    db->append(std::move(r));
    explodeModelSpace(*db);
    const auto lines = liveLines(*db);
    // Three columns by two rows give six copies of the one line. The last of them is row 1, column
    // 2, whether rows or columns are walked first.
    ASSERT_EQ(lines.size(), 6u);
    // Row 1, column 2: offset (10, 4) turned by 90 degrees gives (-4, 10).
    expectNear(lines[5]->start, {96, 10, 0});
    // The line's own direction turns as well: its end (1,0) becomes (0,1), one unit above the
    // start.
    expectNear(lines[5]->end, {96, 11, 0});
}

// With the normal pointing down, the x axis of the reference is (-1,0,0) and its y axis stays
// (0,1,0). The block point (1,2) becomes (-1,2), and adding the position gives (4,2). The position
// is not mirrored; if it were, x would come out as -6.
TEST(KitExplode, ExtrusionDownMirrorsX) {
    auto db = Database::createDatabase();
    blockWithLine(*db, "B", {}, {0, 0, 0}, {1, 2, 0});
    auto r = reference(*db, "B");
    r->normal = {0, 0, -1};
    r->position = {5, 0, 0}; // world
    db->append(std::move(r));
    explodeModelSpace(*db);
    const auto lines = liveLines(*db);
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0]->end, {4, 2, 0});
}

// Exploding the outer reference leaves an inner reference in model space, which the same walk then
// explodes, so it must already carry the outer transform. The line from 0 to 1 shifts to 10 to 11,
// grows to 30 to 33 and moves up by 100.
TEST(KitExplode, NestedReferencesCarryTheOuterTransform) {
    auto db = Database::createDatabase();
    blockWithLine(*db, "INNER", {}, {0, 0, 0}, {1, 0, 0});
    const int32_t outer = db->addBlock("OUTER");
    auto inner = reference(*db, "INNER");
    inner->position = {10, 0, 0};
    db->append(std::move(inner), outer);
    auto r = reference(*db, "OUTER");
    r->position = {0, 100, 0};
    r->scale = {3, 3, 3};
    db->append(std::move(r));
    explodeModelSpace(*db);
    const auto lines = liveLines(*db);
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0]->start, {30, 100, 0});
    expectNear(lines[0]->end, {33, 100, 0});
}

// Both blocks exist before the references are made, so each index is valid and the loop from A to
// B and back to A is real. The exact code is checked because a loop stopped merely by the nesting
// limit would throw a KitError as well.
TEST(KitExplode, CyclicReferencesAreRefused) {
    auto db = Database::createDatabase();
    const int32_t a = db->addBlock("A");
    const int32_t b = db->addBlock("B");
    db->append(reference(*db, "B"), a);
    db->append(reference(*db, "A"), b);
    db->append(reference(*db, "A"));
    try {
        explodeModelSpace(*db);
        FAIL() << "no error";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::CyclicBlockReference);
    }
}

// A chain of 200 different blocks holds no cycle, so only its depth can be refused. The names are
// added in a first loop because each reference looks up the index of the block after it. The test
// does not fix the limit itself, only that this chain exceeds it.
TEST(KitExplode, DeepNestingIsRefused) {
    auto db = Database::createDatabase();
    for (int i = 0; i < 200; ++i)
        db->addBlock("N" + std::to_string(i));
    for (int i = 0; i + 1 < 200; ++i)
        db->append(reference(*db, "N" + std::to_string(i + 1)), db->findBlock("N" + std::to_string(i)));
    db->append(reference(*db, "N0"));
    try {
        explodeModelSpace(*db);
        FAIL() << "no error";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NestingTooDeep);
    }
}

// The array has 100000 times 100000, or 10^10, cells, more than a 32-bit count can hold, so the
// size check must not work on a wrapped product. The reference is never appended; it is handed to
// explodeToBlock directly, and the unchanged entity count shows that the error came before the
// first part was stored.
TEST(KitExplode, HugeArraysAreRefusedBeforeAnythingIsMade) {
    auto db = Database::createDatabase();
    blockWithLine(*db, "B", {}, {0, 0, 0}, {1, 0, 0});
    auto r = reference(*db, "B");
    r->columns = 100000;
    r->rows = 100000;
    const std::size_t before = db->modelSpace().entities.size();
    EXPECT_THROW(db->explodeToBlock(*r, db->getModelSpaceId()), KitError);
    EXPECT_EQ(db->modelSpace().entities.size(), before);
}

TEST(KitExplode, HugeArrayOfAnEmptyBlockMakesNothingAtOnce) {
    // A reference to a block with nothing in it passes the budget whatever its array (it makes
    // nothing); its billion cells must not be walked one by one, which held the import for minutes.
    auto db = Database::createDatabase();
    db->addBlock("EMPTY");
    auto r = reference(*db, "EMPTY");
    // 32767 times 32767 is 1073676289 cells. No time is asserted, so a return to walking them
    // would show only as a very slow test.
    r->columns = 32767;
    r->rows = 32767;
    db->append(std::move(r));
    explodeModelSpace(*db);
    EXPECT_TRUE(liveLines(*db).empty());
}

// Each level repeats the one below it ten times, so the nine levels above L0 stand for 10^9 lines
// although no single array has more than ten cells. A check of each reference on its own would let
// this pass; the budget has to be used up across the whole walk.
TEST(KitExplode, ArraysThatMultiplyThroughNestingHitTheBudget) {
    auto db = Database::createDatabase();
    db->explosionBudget = 100000;
    blockWithLine(*db, "L0", {}, {0, 0, 0}, {1, 0, 0});
    for (int i = 1; i < 10; ++i) {
        const int32_t b = db->addBlock("L" + std::to_string(i));
        auto r = reference(*db, "L" + std::to_string(i - 1));
        r->columns = 10;
        db->append(std::move(r), b);
    }
    db->append(reference(*db, "L9"));
    EXPECT_THROW(explodeModelSpace(*db), KitError);
}

// A reference to a name without a block is not an error. The reference itself is not appended, so
// model space must stay completely empty.
TEST(KitExplode, UnknownBlockExplodesToNothing) {
    auto db = Database::createDatabase();
    auto r = reference(*db, "MISSING");
    EXPECT_NO_THROW(db->explodeToBlock(*r, db->getModelSpaceId()));
    EXPECT_TRUE(db->modelSpace().entities.empty());
}

// The reference has its own layer, colour and line weight, all different from those of the line in
// the block. Explosion must not fill them in: the part keeps layer index 0 and the by-block
// values.
TEST(KitExplode, PartsKeepLayerZeroAndByBlockAsTheBlockHasThem) {
    auto db = Database::createDatabase();
    LayerRecord l;
    l.name = "Walls";
    const int32_t walls = db->addLayer(l);
    blockWithLine(*db, "B", {}, {0, 0, 0}, {1, 0, 0});
    // This refers to the line stored in the block itself, so the changes made here, before the
    // explosion, are what the copy starts from.
    Entity& inBlock = *db->blocks[static_cast<std::size_t>(db->findBlock("B"))]->entities[0];
    inBlock.color = Color::byBlock();
    inBlock.lineWeight = kLineWeightByBlock;
    auto r = reference(*db, "B");
    r->layerIndex = walls;
    r->color = Color::byAci(5);
    r->lineWeight = 50;
    db->append(std::move(r));
    explodeModelSpace(*db);
    const auto lines = liveLines(*db);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->layerIndex, 0);
    EXPECT_TRUE(lines[0]->color.isByBlock());
    EXPECT_EQ(lines[0]->lineWeight, kLineWeightByBlock);
}

TEST(KitExplode, AttributesShowTheirValuesInPlaceOfTheDefinitions) {
    auto db = Database::createDatabase();
    const int32_t b = db->addBlock("TITLE");
    auto def = std::make_unique<AttributeDefinition>();
    def->tag = "SHEETNO";
    db->append(std::move(def), b);
    auto constant = std::make_unique<AttributeDefinition>();
    constant->tag = "FIRM";
    // This marks the definition as constant: its text belongs to the block, so no reference
    // supplies a value for it.
    constant->flags = 2;
    constant->textString = "ACME";
    db->append(std::move(constant), b);
    auto withValue = reference(*db, "TITLE");
    auto attribute = std::make_unique<Attribute>();
    attribute->tag = "SHEETNO";
    attribute->textString = "12";
    attribute->position = {5, 6, 0};
    withValue->attributes.push_back(std::move(attribute));
    db->append(std::move(withValue));
    db->append(reference(*db, "TITLE")); // no attributes: its definitions stay
    explodeModelSpace(*db);
    std::vector<std::string> seen;
    for (const auto& e : db->modelSpace().entities) {
        if (e->erased) continue;
        // isA compares the exact class, so "text 12" also shows that the attribute arrived as a
        // plain Text and not as an Attribute.
        if (e->isA() == ClassId::AttributeDefinition)
            seen.push_back("def " + static_cast<const AttributeDefinition&>(*e).tag);
        if (e->isA() == ClassId::Text) seen.push_back("text " + static_cast<const Text&>(*e).textString);
    }
    // The first reference keeps the constant FIRM, drops the definition of SHEETNO and adds its
    // value after the block's parts. The second has no attributes, so both definitions remain, in
    // block order.
    EXPECT_EQ(seen, (std::vector<std::string>{"def FIRM", "text 12", "def SHEETNO", "def FIRM"}));
}

// A circle stretched along one axis can no longer be stored as a centre and a radius, so the copy
// changes class. Callers of transformedCopy must therefore check the class of the result before
// casting, as the uniform case does here.
TEST(KitTransform, CircleUnderNonUniformScaleBecomesEllipse) {
    Circle c;
    c.radius = 1;
    EntityPtr e = transformedCopy(c, Matrix3d::scaling(2, 1, 1));
    EXPECT_EQ(e->isA(), ClassId::Ellipse);
    EntityPtr u = transformedCopy(c, Matrix3d::scaling(2, 2, 2));
    ASSERT_EQ(u->isA(), ClassId::Circle);
    EXPECT_DOUBLE_EQ(static_cast<Circle&>(*u).radius, 2);
}

// An arc runs counter-clockwise about its normal, and mirroring reverses that, so the normal flips
// to (0,0,-1). The angles then count from the axes of the new normal, which is why the test
// compares points computed through Ocs and not the angles themselves.
TEST(KitTransform, MirroredArcKeepsItsEndPoints) {
    Arc a;
    a.center = {0, 0, 0};
    a.radius = 1;
    a.startAngle = 0;
    a.endAngle = kHalfPi;
    EntityPtr e = transformedCopy(a, Matrix3d::scaling(-1, 1, 1));
    auto& m = static_cast<Arc&>(*e);
    const Ocs o(m.normal);
    auto at = [&](double ang) {
        return m.center + o.ax * (m.radius * std::cos(ang)) + o.ay * (m.radius * std::sin(ang));
    };
    // The mirrored arc runs from (-1, 0) to (0, 1), counter-clockwise about its new normal.
    const Vec3 s = at(m.startAngle), t = at(m.endAngle);
    // One coordinate per end is enough: on a unit circle about the origin, x = -1 forces y = 0,
    // and y = 1 forces x = 0. Either end may come first.
    const bool forward = std::fabs(s.x + 1) < 1e-9 && std::fabs(t.y - 1) < 1e-9;
    const bool backward = std::fabs(t.x + 1) < 1e-9 && std::fabs(s.y - 1) < 1e-9;
    EXPECT_TRUE(forward || backward);
    EXPECT_NEAR(m.normal.z, -1, 1e-12);
}

// For a normal near the world z axis the x axis is world Y cross normal, here (-1,0,0). Otherwise
// it is world Z cross normal: (0,0,1) x (0.6,0,0.8) is (0,0.6,0), which has length 1 after
// normalising as (0,1,0). toWorld then sends the local x unit to that axis.
TEST(KitTransform, OcsArbitraryAxisRule) {
    const Ocs down({0, 0, -1});
    expectNear(down.ax, {-1, 0, 0});
    expectNear(down.ay, {0, 1, 0});
    const Ocs tilted({0.6, 0, 0.8});
    expectNear(tilted.ax, {0, 1, 0});
    expectNear(tilted.toWorld({1, 0, 0}), {0, 1, 0});
}

// A query climbs from the class towards Entity and stops at the first registered one. Attribute
// and AttributeDefinition find Text this way, while MInsertBlock goes up to Entity because nothing
// is registered for BlockReference.
TEST(KitDispatch, NearestRegisteredBaseAnswers) {
    ClassDispatch<std::function<std::string()>> d;
    d.addX(ClassId::Entity, [] { return std::string("entity"); });
    d.addX(ClassId::Text, [] { return std::string("text"); });
    d.addX(ClassId::Dimension, [] { return std::string("dimension"); });
    struct Case {
        ClassId cls;
        const char* expected;
    } cases[] = {
        {ClassId::Text, "text"},           {ClassId::AttributeDefinition, "text"},
        {ClassId::Attribute, "text"},      {ClassId::Arc, "entity"},
        {ClassId::Hatch, "entity"},        {ClassId::AlignedDimension, "dimension"},
        {ClassId::MInsertBlock, "entity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((*d.queryX(c.cls))(), c.expected) << className(c.cls);
    // Removing a handler does not leave a gap: Attribute now falls through to the one for Entity.
    d.delX(ClassId::Text);
    EXPECT_EQ((*d.queryX(ClassId::Attribute))(), "entity");
    d.delX(ClassId::Entity);
    // With nothing left on the path of Line the query gives a null pointer, although Dimension is
    // still registered. Code that may meet such a class has to check before calling.
    EXPECT_EQ(d.queryX(ClassId::Line), nullptr);
    EXPECT_TRUE(isKindOf(ClassId::Table, ClassId::BlockReference));
    EXPECT_FALSE(isKindOf(ClassId::Line, ClassId::Text));
}

// Fixes single palette entries and the reverse search. Black answers 7, the index that CAD
// programs show in black or white depending on the background. Mid grey answers 9, since 8 with
// its 65 lies 63 away from 128.
TEST(KitColor, PaletteAndNearestIndex) {
    EXPECT_EQ(aciPaletteColor(1).r, 255);
    EXPECT_EQ(aciPaletteColor(8).g, 65);
    const Rgb r12 = aciPaletteColor(12);
    EXPECT_EQ(r12.r, 189);
    EXPECT_EQ(r12.g, 0);
    const Rgb r11 = aciPaletteColor(11);
    EXPECT_EQ(r11.g, 170);
    EXPECT_EQ(aciPaletteColor(19).r, 79);
    EXPECT_EQ(aciPaletteColor(19).g, 53);
    EXPECT_EQ(aciPaletteColor(250).r, 51);
    EXPECT_EQ(nearestAci(255, 0, 0), 1);
    EXPECT_EQ(nearestAci(0, 0, 255), 5);
    EXPECT_EQ(nearestAci(0, 0, 0), 7);
    EXPECT_EQ(nearestAci(128, 128, 128), 9);
    // The indexes 256 and 0 are not palette colours but the markers for by-layer and by-block, the
    // same numbers that colour() in the DXF helpers writes.
    EXPECT_TRUE(Color::byAci(256).isByLayer());
    EXPECT_TRUE(Color::byAci(0).isByBlock());
}

// A find returns an index of 0 or more when the name exists. Layer "0" must sit at index 0
// exactly, because other tests here take layerIndex 0 to mean that layer.
TEST(KitDatabase, NamesIgnoreCaseAndDefaultsExist) {
    auto db = Database::createDatabase();
    EXPECT_EQ(db->findLayer("0"), 0);
    EXPECT_GE(db->findLinetype("CONTINUOUS"), 0);
    EXPECT_GE(db->findTextStyle("standard"), 0);
    EXPECT_GE(db->findRegApp("acad"), 0);
    EXPECT_EQ(db->blocks[static_cast<std::size_t>(db->getModelSpaceId())]->name, "*Model_Space");
    LayerRecord l;
    l.name = "Layer 1";
    // Adding a name a second time gives the index of the existing record instead of making a
    // duplicate.
    EXPECT_EQ(db->addLayer(l), db->addLayer(l));
    EXPECT_EQ(db->newRegApp("ODA"), db->newRegApp("oda"));
}

TEST(KitDatabase, JulianDates) {
    EXPECT_DOUBLE_EQ(julianDate(0), 2440587.5);         // 1970-01-01 00:00 UTC
    // 946728000 seconds are 10957.5 days, and 2440587.5 + 10957.5 = 2451545.
    EXPECT_DOUBLE_EQ(julianDate(946728000), 2451545.0); // 2000-01-01 12:00 UTC
    // The second argument is an offset in seconds that is added to the time, so 3600 moves the
    // result on by a twenty-fourth of a day.
    EXPECT_DOUBLE_EQ(julianDate(946728000, 3600), 2451545.0 + 1.0 / 24);
    auto db = Database::createDatabase();
    db->setDatesToNow();
    EXPECT_GT(db->createDate, 2460000.0);
    // Exact equality of two doubles holds only if both fields are set from the same reading of the
    // clock.
    EXPECT_EQ(db->createDate, db->updateDate);
}

// The callback returns 1 to go on to the next fragment; 0 would end the explosion early. Each
// fragment is copied, so the list does not depend on what the explosion passes in.
std::vector<TextFragment> fragments(const MText& m) {
    std::vector<TextFragment> out;
    m.explodeFragments([&](const TextFragment& f) {
        out.push_back(f);
        return 1;
    });
    return out;
}

TEST(KitMText, FragmentsByLineAndFormat) {
    MText m;
    m.location = {0, 20, 0};
    m.textHeight = 2;
    // In the text itself \P starts a new line, the braces limit the underline of \L to "two", \H3;
    // sets the height and \Q15; the slant. Each change of format starts a new fragment, which
    // makes five.
    m.contents = "Line one\\PLine {\\Ltwo}\\P\\H3;Big \\Q15;slant";
    const auto f = fragments(m);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].text, "Line one");
    // The location of the MText is its top, while that of a fragment is one text height lower: 20
    // - 2 = 18. The next line follows 5/3 of the height further down, at about 14.67.
    expectNear(f[0].location, {0, 18, 0});
    EXPECT_EQ(f[1].text, "Line ");
    EXPECT_TRUE(f[1].newLine);
    EXPECT_NEAR(f[1].location.y, 18 - 2 * 5.0 / 3.0, 1e-9);
    EXPECT_EQ(f[2].text, "two");
    EXPECT_TRUE(f[2].underlined);
    EXPECT_GT(f[2].location.x, 0);
    EXPECT_EQ(f[3].text, "Big ");
    EXPECT_DOUBLE_EQ(f[3].capsHeight, 3);
    // The slant is written in degrees in the code and handed out in radians.
    EXPECT_NEAR(f[4].obliqueAngle, 15 * 3.14159265358979323846 / 180, 1e-12);
}

TEST(KitMText, RotationWrappingAndStopping) {
    MText m;
    m.direction = {0, 1, 0};
    m.textHeight = 1;
    m.referenceWidth = 5; // about eight characters a line
    m.contents = "alpha beta gamma delta";
    const auto f = fragments(m);
    ASSERT_GE(f.size(), 2u);
    EXPECT_NEAR(f[0].rotation, kHalfPi, 1e-12);
    // Downwards in the text is the world's +x when it reads upwards. The first line sits one text
    // height from the location, at x = 1, and the second 5/3 further on.
    EXPECT_NEAR(f[1].location.x, 5.0 / 3.0 + 1,
                1e-9); // the next line lies to the right when the text reads upwards
    int calls = 0;
    // The counter is already 1 in the first call, so the callback returns 0 at once; a second call
    // would show that the stop was ignored.
    m.explodeFragments([&](const TextFragment&) { return ++calls < 1 ? 1 : 0; });
    EXPECT_EQ(calls, 1);
}

TEST(KitMText, HostileCodesDoNotRunAway) {
    MText m;
    m.textHeight = 1;
    // The contents combine 10000 nested groups, a height code without a value, a stacked fraction
    // straight after it and a lone backslash at the very end, where no character follows to be
    // read. Only an orderly return is asked for, not any particular fragments.
    m.contents = std::string(10000, '{') + "\\H" + "\\S1^2;" + std::string(10000, '}') + "\\";
    EXPECT_NO_THROW(fragments(m));
}

TEST(KitProxy, GraphicsExplodeIntoCirclesAndPolylines) {
    auto db = readFile(nullptr, std::string(VELLUMO_TEST_DATA_DIR) + "/dxf/proxy.dxf");
    const auto& ents = db->modelSpace().entities;
    // The count is asserted, not merely expected, because the lines below index both entities.
    ASSERT_EQ(ents.size(), 2u);
    ASSERT_EQ(ents[0]->isA(), ClassId::ProxyEntity);
    std::vector<EntityPtr> parts;
    // This form of explode fills a list of the caller's and returns whether there was anything to
    // give; the parts do not enter model space.
    ASSERT_TRUE(db->explode(*ents[0], parts));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->isA(), ClassId::Circle);
    EXPECT_DOUBLE_EQ(static_cast<Circle&>(*parts[0]).radius, 2);
    EXPECT_EQ(parts[1]->isA(), ClassId::Polyline3d);
    EXPECT_EQ(static_cast<Polyline3d&>(*parts[1]).vertices.size(), 3u);
    EXPECT_EQ(parts[2]->isA(), ClassId::Line);
    EXPECT_EQ(parts[2]->color, Color::byAci(3)); // the proxy's colour
    // The part has to carry a layer index valid in this database, since layerName looks the name
    // up there.
    EXPECT_EQ(db->layerName(*parts[2]), "Proxies");
    // The second proxy has no graphics: nothing to explode.
    std::vector<EntityPtr> none;
    EXPECT_FALSE(db->explode(*ents[1], none));
}

TEST(KitProxy, DamagedGraphicsAreRefused) {
    std::vector<uint8_t> data = {16, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 6, 0, 0, 0};
    std::vector<EntityPtr> out;
    EXPECT_FALSE(decodeProxyGraphics(data, out));
    data = {20, 0, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // absurd point count
    EXPECT_FALSE(decodeProxyGraphics(data, out));
    // The same list served both calls, so this shows that neither of them left a half-decoded part
    // behind before it returned false.
    EXPECT_TRUE(out.empty());
}

} // namespace
