// File > Join: Join 2 Points and Add (georeferenced or plain) append a second drawing, refusals
// leave everything as it was, and Undo takes the appended records away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "JoinDrawing.h"
#include "LegacyFixtures.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

using legacytest::bytesOf;
using legacytest::LegacyContents;

namespace {

// Writes a second drawing to a temporary directory, joins it to a small open drawing, and checks
// the resulting records, settings, beeps and undo. otherDrawing builds its file in the same global
// drawing that the join later changes, so it has to run before ownDrawing, which starts again from
// a new document. The open drawing then holds two reference records and one marker, so joined
// records start at index 3. Refused and failed joins are checked by comparing the saved bytes
// before and after. LegacyJoinTest repeats the main cases with files in two older layouts.
void setReferencePoints(point2 p1, point2 p2) {
    elemento& r = drawing.elementList[0];
    r.setF64(off::ref1X, p1.x);
    r.setF64(off::ref1Y, p1.y);
    r.setF64(off::ref2X, p2.x);
    r.setF64(off::ref2Y, p2.y);
}

class JoinDrawingTest : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        dir = makeTempDir("join-drawing");
        // A two-point join leaves viewMode at 51, so it is set to 0 before and after each test to
        // keep one test's mode out of the next.
        viewState.viewMode = 0;
    }
    void TearDown() override {
        viewState.viewMode = 0;
        FreshDrawing::TearDown();
    }
    // The drawing to join, saved under `name`: reference points F1, F2 and one element of each kind
    // at F2 (the segment runs from F1 to F2).
    std::string otherDrawing(const std::string& name, point2 f1, point2 f2) {
        // Starting from a new document drops what the caller had in the global drawing, so
        // anything the open drawing needs must be set up after this function.
        theDocument().OnNewDocument();
        setReferencePoints(f1, f2);
        // Layer 5 and colour 1 get values a new drawing does not have. After a join they tell
        // whose settings won: the file's or the open drawing's.
        drawing.layerSettings.layerVisible[5] = 0;
        drawing.colorTable[1].rgb = 0x00ABCDEF;
        // The order matters to the tests: after a join into a three-record drawing the segment is
        // at index 3, the marker at 4, the circle at 5, the arc at 6, the polygon header at 7, its
        // vertex at 8 and the text at 9.
        addElement(typeSegment, 0, f1.x, f1.y, 1, f2.x, f2.y, 2, 1, 2, 1);
        addElement(typeMarker, 0, f2.x, f2.y, 3, 0, 0, 0, 1, 2, 1);
        addElement(typeCircle, 0, f1.x, f1.y, 5, 0, 0, 0, 1, 2, 1);
        addElement(typeArc, 0, f2.x, f2.y, 10, 30, 90, 0, 1, 2, 1);
        addElement(typePolygonHeader, 0, f1.x, f1.y, 0, 0, 0, 0, 1, 2, 1);
        addElement(typePolygonVertex, 0, f2.x, f2.y, 0, 0, 0, 0, 1, 2, 1);
        addElement(typeText, 0, f2.x, f2.y, 0, 0, 0, 0, 1, 2, 0, "joined");
        const std::string p = dir + "/" + name;
        std::string error;
        // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros return without a value and
        // cannot be used in a function that returns a string. A failed write is reported here, and
        // the join that follows then fails too.
        EXPECT_TRUE(writeDrawing(p, error)) << error;
        return p;
    }
    // The open drawing: one marker far away, and the given reference segment.
    void ownDrawing(point2 j1, point2 j2) {
        // The reference points go both into joinReferenceSegment and into the first record.
        // Passing (0, 0) twice stands for a drawing without a reference segment, as the refusal
        // cases use it.
        theDocument().OnNewDocument();
        addElement(typeMarker, 0, 5000, 5000, 0, 0, 0, 0, 1, 1, 1);
        drawing.joinReferenceSegment[0] = j1;
        drawing.joinReferenceSegment[1] = j2;
        setReferencePoints(j1, j2);
    }
    std::string dir;
};

TEST_F(JoinDrawingTest, JoinTwoPointsTurnsScalesAndShiftsTheOtherDrawing) {
    // The file's segment is 100 long and points along +x; the open drawing's is 200 long and
    // points along +y. The join therefore turns by 90 degrees, scales by 200 / 100 = 2 and shifts
    // the origin to (1000, 1000).
    const std::string other = otherDrawing("other.vlm", {0, 0}, {100, 0});
    ownDrawing({1000, 1000}, {1000, 1200});
    const uint32_t ownColour = drawing.colorTable[1].rgb;
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::twoPoints, outcome, error)) << error;
    EXPECT_EQ(outcome, JoinOutcome::appended);
    ASSERT_EQ(drawing.elementCount, 3 + 7);
    const auto& e = drawing.elementList;
    // A quarter turn and twice the size: the file's (100, 0) lands on (1000, 1200).
    EXPECT_NEAR(e[3].x(), 1000, 1e-6);
    EXPECT_NEAR(e[3].y(), 1000, 1e-6);
    EXPECT_NEAR(e[3].x2(), 1000, 1e-6);
    EXPECT_NEAR(e[3].y2(), 1200, 1e-6);
    // The height is not scaled with the plan: it stays 1 and does not become 2.
    EXPECT_EQ(e[3].z(), 1);
    EXPECT_NEAR(e[4].x(), 1000, 1e-6);
    EXPECT_NEAR(e[4].y(), 1200, 1e-6);
    // Lengths take the factor, so the circle's radius goes from 5 to 10 and the arc's from 10 to
    // 20. The start angle takes the turn, 30 + 90 = 120, while the sweep is a difference of angles
    // and stays 90.
    EXPECT_NEAR(e[5].radius(), 10, 1e-9);
    EXPECT_NEAR(e[6].radius(), 20, 1e-9);
    EXPECT_NEAR(e[6].f64(off::startAngle), 120, 1e-6);
    EXPECT_EQ(e[6].f64(off::sweepAngle), 90);
    EXPECT_NEAR(e[8].x(), 1000, 1e-6);
    EXPECT_NEAR(e[8].y(), 1200, 1e-6);
    EXPECT_NEAR(e[9].anchorX(), 1000, 1e-6);
    EXPECT_NEAR(e[9].anchorY(), 1200, 1e-6);
    // The open drawing keeps its own settings.
    EXPECT_EQ(drawing.colorTable[1].rgb, ownColour);
    EXPECT_EQ(drawing.layerSettings.layerVisible[5], 1);
    EXPECT_EQ(viewState.viewMode, 51);
    // Undo takes exactly the appended records away.
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    // The count alone would not show which records went, so the marker's x confirms that the open
    // drawing's own element is still in place.
    EXPECT_EQ(drawing.elementList[2].x(), 5000);
}

TEST_F(JoinDrawingTest, PlainAddAppendsUnchangedAndTakesTheOtherDrawingsSettings) {
    const std::string other = otherDrawing("other.vlm", {10, 20}, {110, 20});
    // With no reference segment and no georeference, add has nothing to fit by, so coordinates,
    // radii and angles must come through exactly; hence EXPECT_EQ and no tolerance.
    ownDrawing({0, 0}, {0, 0});
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::add, outcome, error)) << error;
    ASSERT_EQ(outcome, JoinOutcome::appended);
    ASSERT_EQ(drawing.elementCount, 10);
    EXPECT_EQ(drawing.elementList[3].x(), 10);
    EXPECT_EQ(drawing.elementList[3].x2(), 110);
    EXPECT_EQ(drawing.elementList[6].radius(), 10);
    EXPECT_EQ(drawing.elementList[6].f64(off::startAngle), 30);
    // Here the file's colour and hidden layer replace the open drawing's, the opposite of the
    // two-point join.
    EXPECT_EQ(drawing.colorTable[1].rgb, 0x00ABCDEFu);
    EXPECT_EQ(drawing.layerSettings.layerVisible[5], 0);
}

TEST_F(JoinDrawingTest, GeoreferencedAddPlacesTheOtherDrawingByItsWorldPoints) {
    // Both drawings show the same world: the other one at a tenth of the size.
    auto georeference = [](point2 s1, point2 s2, point2 w1, point2 w2) {
        setReferencePoints(s1, s2);
        elemento& r = drawing.elementList[1];
        r.setF64(off::world1X, w1.x);
        r.setF64(off::world1Y, w1.y);
        r.setF64(off::world2X, w2.x);
        r.setF64(off::world2Y, w2.y);
        r.setI32(off::georeferenced, 1);
        // The transforms are worked out from the two records, so this call comes after the points
        // and the flag are set.
        computeGeoreferenceTransforms();
    };
    theDocument().OnNewDocument();
    // In the file one sheet unit is one world unit, so the marker at sheet (110, 10) stands at
    // world (100, 0).
    georeference({10, 10}, {110, 10}, {0, 0}, {100, 0});
    addElement(typeMarker, 0, 110, 10, 0, 0, 0, 0, 1, 1, 1);
    std::string error;
    const std::string other = dir + "/geo.vlm";
    ASSERT_TRUE(writeDrawing(other, error)) << error;

    theDocument().OnNewDocument();
    // The same world span covers 1000 sheet units here, ten per world unit. The file's marker must
    // therefore land at sheet (2000, 1000).
    georeference({1000, 1000}, {2000, 1000}, {0, 0}, {100, 0});
    addElement(typeMarker, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1);
    JoinOutcome outcome;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::add, outcome, error)) << error;
    ASSERT_EQ(outcome, JoinOutcome::appended);
    ASSERT_EQ(drawing.elementCount, 4);
    double x, y;
    // The expected place comes from the open drawing's own transform, which the join must have
    // left in force. Had the file's transform replaced it, both sides could agree on the wrong
    // place, so x = 2000 is worth keeping in mind when changing this.
    worldPointToSheet(100, 0, x, y);
    EXPECT_NEAR(drawing.elementList[3].x(), x, 1e-6);
    EXPECT_NEAR(drawing.elementList[3].y(), y, 1e-6);
}

TEST_F(JoinDrawingTest, JoinsWithoutTheirReferenceDataBeepAndChangeNothing) {
    struct Case {
        const char* name;
        point2 f1, f2, j1, j2;
        JoinKind kind;
    };
    // The third row has points that are set but coincide, so their segment has no length or
    // direction to fit by; testing for zero coordinates alone would let it through. The fourth has
    // usable two-point data on both sides and is refused only because the four-point kind needs
    // points of its own.
    const Case cases[] = {
        {"no reference points in the file", {0, 0}, {0, 0}, {1, 1}, {2, 2}, JoinKind::twoPoints},
        {"no reference segment here", {0, 0}, {100, 0}, {0, 0}, {0, 0}, JoinKind::twoPoints},
        {"coincident reference points", {50, 50}, {50, 50}, {1, 1}, {2, 2}, JoinKind::twoPoints},
        {"four points set on neither side", {0, 0}, {100, 0}, {1, 1}, {2, 2}, JoinKind::fourPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = otherDrawing("other.vlm", c.f1, c.f2);
        ownDrawing(c.j1, c.j2);
        const std::vector<uint8_t> before = saveToMemory();
        recorder().clear();
        JoinOutcome outcome;
        std::string error;
        // A refusal is not an error: the call returns true and only outcome tells it from a join
        // that took place. Callers have to look at both.
        ASSERT_TRUE(joinDrawingFile(other, c.kind, outcome, error)) << error;
        EXPECT_EQ(outcome, JoinOutcome::refused);
        EXPECT_TRUE(recorder().beeped(400, 30));
        EXPECT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(saveToMemory(), before);
    }
}

TEST_F(JoinDrawingTest, DamagedOrOversizedFilesLeaveTheDrawingAsItWas) {
    const std::string other = otherDrawing("other.vlm", {0, 0}, {100, 0});
    std::vector<uint8_t> bytes = readFileBytes(other);
    const std::string cut = dir + "/cut.vlm";
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // join reads it.
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size() - 700));
    }
    ownDrawing({1000, 1000}, {1000, 1200});
    const std::vector<uint8_t> before = saveToMemory();
    JoinOutcome outcome;
    std::string error;
    EXPECT_FALSE(joinDrawingFile(cut, JoinKind::twoPoints, outcome, error));
    // The message names the file in quotes without its directory.
    EXPECT_NE(error.find("\"cut.vlm\""), std::string::npos) << error;
    EXPECT_EQ(saveToMemory(), before);

    drawing.elementCapacity = 8; // room for 5 elements beside the reference records; the file brings 7
    // Two reference records, one marker and seven new elements make ten, over the limit of 8. The
    // count of 3 afterwards shows that no part of the file was appended before the check.
    EXPECT_FALSE(joinDrawingFile(other, JoinKind::add, outcome, error));
    EXPECT_NE(error.find("do not fit"), std::string::npos) << error;
    EXPECT_EQ(drawing.elementCount, 3);
    drawing.elementCapacity = 450000;
    EXPECT_EQ(saveToMemory(), before);
}

TEST_F(JoinDrawingTest, JoinIntoAnEmptyDrawingLoadsTheFileInPlace) {
    const std::string other = otherDrawing("other.vlm", {0, 0}, {100, 0});
    // No reference segment is set here, yet the two-point join is not refused: a drawing without
    // elements takes the file as it is, its settings and reference points included. The count of 9
    // is the file's two reference records and seven elements.
    theDocument().OnNewDocument();
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::twoPoints, outcome, error)) << error;
    EXPECT_EQ(outcome, JoinOutcome::loadedInPlace);
    ASSERT_EQ(drawing.elementCount, 9);
    EXPECT_EQ(drawing.elementList[2].x2(), 100); // no transform
    EXPECT_EQ(drawing.colorTable[1].rgb, 0x00ABCDEFu);
    EXPECT_EQ(drawing.joinReferenceSegment[1], (point2{100, 0}));
}

// A drawing of the older layouts joins as one of the current layout does: its records come from
// the old record form (the extra record after the counted ones is element 3), its reference points
// and settings from the value block.
class LegacyJoinTest : public JoinDrawingTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The number of the value-block row that fills the LegacyValues member at byte `target`.
    static int rowOf(bool layoutB, size_t target) {
        // Rows are numbered from 1 in layout A and from 2 in layout B, so index 0 in the table is
        // row 1 or row 2. Looking the row up by the member it fills keeps the tests free of fixed
        // row numbers.
        const std::vector<LegacyRow>& rows = legacyBlockRows(layoutB);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == LegacyRow::value && rows[i].target == target)
                return static_cast<int>(i) + (layoutB ? 2 : 1);
        // ADD_FAILURE marks the test as failed but does not stop it. The 0 returned is below the
        // first row number of either layout, so it cannot pass for a real row.
        ADD_FAILURE() << "no row fills byte " << target;
        return 0;
    }
    // Reference points F1 = (0, 0), F2 = (100, 0); a segment F1-F2 (stored as the extra record), a
    // marker at F2 and an arc of radius 10 from 30 degrees at F2; colour 1 and layer 5 of its own.
    std::string legacyDrawing(const std::string& name, point2 f1 = {0, 0}, point2 f2 = {100, 0}) {
        const bool layoutB = GetParam();
        LegacyContents contents;
        contents.layoutB = layoutB;
        legacytest::sensibleDefaults(contents);
        elemento sheet = legacytest::reference1();
        sheet.setF64(off::ref1X, f1.x);
        sheet.setF64(off::ref1Y, f1.y);
        sheet.setF64(off::ref2X, f2.x);
        sheet.setF64(off::ref2Y, f2.y);
        elemento seg;
        seg.setType(typeSegment);
        seg.setX(f1.x);
        seg.setY(f1.y);
        seg.setZ(1);
        seg.setF64(off::segX2, f2.x);
        seg.setF64(off::segY2, f2.y);
        elemento mark;
        mark.setType(typeMarker);
        mark.setX(f2.x);
        mark.setY(f2.y);
        mark.setZ(3);
        elemento arc;
        arc.setType(typeArc);
        arc.setX(f2.x);
        arc.setY(f2.y);
        arc.setRadius(10);
        arc.setF64(off::startAngle, 30);
        arc.setF64(off::sweepAngle, 90);
        elemento overwritten; // element 3 as stored; the extra record takes its place
        overwritten.setType(typeMarker);
        overwritten.setX(-777);
        // The last entry is the extra record. It replaces the third entry, so a reader ends up
        // with two reference records and then segment, marker and arc: three elements to append.
        // If the marker at -777 turned up in a join, the replacement would have failed.
        contents.records = {sheet, legacytest::reference2(), overwritten, mark, arc, seg};
        // The offset of 4 bytes skips one 32-bit colour, so this row is the one that fills colour
        // 1.
        contents.rows[rowOf(layoutB, offsetof(LegacyValues, colorRgb) + 4)] = bytesOf<uint32_t>(0x00ABCDEF);
        int32_t visible[100];
        // All layers are visible except 5, so the plain add can check that 5 is hidden while its
        // neighbour 4 is not, which a shifted array would fail.
        std::fill(std::begin(visible), std::end(visible), 1);
        visible[5] = 0;
        contents.rows[rowOf(layoutB, offsetof(LegacyValues, layerVisible))] = bytesOf(visible);
        contents.rows[rowOf(layoutB, offsetof(LegacyValues, sheetWidth))] = bytesOf<int32_t>(9100);
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::vector<uint8_t> bytes = legacytest::build(contents);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_P(LegacyJoinTest, JoinTwoPointsFitsTheRecordsAndKeepsThisDrawingsSettings) {
    const std::string other = legacyDrawing("old.vlm");
    ownDrawing({1000, 1000}, {1000, 1200});
    const uint32_t ownColour = drawing.colorTable[1].rgb;
    // Saved before the join because the file carries a width of its own, 9100, which a two-point
    // join must not take over.
    const int32_t ownSheetWidth = drawing.sheetWidth;
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::twoPoints, outcome, error)) << error;
    ASSERT_EQ(outcome, JoinOutcome::appended);
    ASSERT_EQ(drawing.elementCount, 3 + 3);
    const auto& e = drawing.elementList;
    EXPECT_EQ(e[2].x(), 5000); // this drawing's own marker
    // The types are asserted first, because the fields that follow mean something only for the
    // right kind of record. They also prove the order: the extra record comes first, ahead of the
    // marker and the arc.
    ASSERT_EQ(e[3].type(), typeSegment);
    EXPECT_NEAR(e[3].x(), 1000, 1e-6);
    EXPECT_NEAR(e[3].y(), 1000, 1e-6);
    EXPECT_NEAR(e[3].x2(), 1000, 1e-6);
    EXPECT_NEAR(e[3].y2(), 1200, 1e-6);
    EXPECT_EQ(e[3].z(), 1);
    ASSERT_EQ(e[4].type(), typeMarker);
    EXPECT_NEAR(e[4].x(), 1000, 1e-6);
    EXPECT_NEAR(e[4].y(), 1200, 1e-6);
    EXPECT_EQ(e[4].z(), 3);
    ASSERT_EQ(e[5].type(), typeArc);
    EXPECT_NEAR(e[5].radius(), 20, 1e-9);
    EXPECT_NEAR(e[5].f64(off::startAngle), 120, 1e-6);
    EXPECT_EQ(e[5].f64(off::sweepAngle), 90);
    EXPECT_EQ(drawing.colorTable[1].rgb, ownColour);
    EXPECT_EQ(drawing.layerSettings.layerVisible[5], 1);
    EXPECT_EQ(drawing.sheetWidth, ownSheetWidth);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
}

TEST_P(LegacyJoinTest, PlainAddAppendsUnchangedAndTakesTheFilesSettings) {
    const std::string other = legacyDrawing("old.vlm", {10, 20}, {110, 20});
    ownDrawing({0, 0}, {0, 0});
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::add, outcome, error)) << error;
    ASSERT_EQ(outcome, JoinOutcome::appended);
    ASSERT_EQ(drawing.elementCount, 6);
    const auto& e = drawing.elementList;
    EXPECT_EQ(e[3].x(), 10);
    EXPECT_EQ(e[3].x2(), 110);
    EXPECT_EQ(e[4].x(), 110);
    EXPECT_EQ(e[5].radius(), 10);
    EXPECT_EQ(e[5].f64(off::startAngle), 30);
    EXPECT_EQ(drawing.colorTable[1].rgb, 0x00ABCDEFu);
    EXPECT_EQ(drawing.colorCount, 7);
    EXPECT_EQ(drawing.layerSettings.layerVisible[5], 0);
    EXPECT_EQ(drawing.layerSettings.layerVisible[4], 1);
    // The width, like the colour and the layers, comes from the value block, so a plain add has to
    // apply that block and not just the records.
    EXPECT_EQ(drawing.sheetWidth, 9100);
}

TEST_P(LegacyJoinTest, RefusedOrDamagedFilesLeaveTheDrawingAsItWas) {
    // No reference points in the file: beep, nothing read into the drawing.
    const std::string flat = legacyDrawing("flat.vlm", {0, 0}, {0, 0});
    ownDrawing({1000, 1000}, {1000, 1200});
    const std::vector<uint8_t> before = saveToMemory();
    recorder().clear();
    JoinOutcome outcome;
    std::string error;
    ASSERT_TRUE(joinDrawingFile(flat, JoinKind::twoPoints, outcome, error)) << error;
    EXPECT_EQ(outcome, JoinOutcome::refused);
    EXPECT_TRUE(recorder().beeped(400, 30));
    EXPECT_EQ(saveToMemory(), before);

    // A file cut inside its value block.
    const std::vector<uint8_t> whole = readFileBytes(legacyDrawing("whole.vlm"));
    const std::string cut = dir + "/cut.vlm";
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(whole.data()),
                  static_cast<std::streamsize>(whole.size() - 300));
    }
    EXPECT_FALSE(joinDrawingFile(cut, JoinKind::add, outcome, error));
    EXPECT_NE(error.find("\"cut.vlm\""), std::string::npos) << error;
    EXPECT_EQ(saveToMemory(), before);

    // More records than the store has room for beside this drawing's.
    drawing.elementCapacity = 5;
    // The file brings three elements and the drawing has three records, so six would be needed
    // where five fit.
    EXPECT_FALSE(joinDrawingFile(legacyDrawing("full.vlm"), JoinKind::add, outcome, error));
    EXPECT_NE(error.find("do not fit"), std::string::npos) << error;
    drawing.elementCapacity = 450000;
    EXPECT_EQ(saveToMemory(), before);
}

// Each test runs once per layout, false for A and true for B, and the letter ends the test's name
// so that a failure shows its layout.
INSTANTIATE_TEST_SUITE_P(Layouts, LegacyJoinTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "B" : "A"; });

} // namespace
