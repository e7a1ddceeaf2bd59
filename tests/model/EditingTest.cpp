/*
 * Runs the editing operations on a small drawing and checks the element records, the undo slot and
 * what the user is told. A test adds elements, marks some of them through the selection helpers,
 * calls one operation and then reads the list by element number. The operations take no element
 * argument: they work from the selected flag in each record and the shared interaction state, so
 * both have to be set beforehand. Undo is a single slot that toggles, which is why several tests
 * call performUndo twice. The later tests turn to the clipboard payload, whose bytes they patch to
 * provoke refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Editing.h"
#include "ElementBuilder.h"
#include "ModelSeams.h"
#include "Pictures.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

namespace {

// A fresh drawing already holds two records, so the first element a test adds is number 3; the
// literal numbers in the tests depend on that.
class EditingTest : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        // The recorded window calls and the move vector are shared between tests, so each test
        // starts with them cleared.
        modelSeams().window.clear();
        interaction.moveVector = {0, 0, 0};
    }
    // Element numbers count from 1 while the list counts from 0, so k must be at least 1.
    static elemento& at(int32_t k) { return drawing.elementList[static_cast<size_t>(k - 1)]; }
    // Segment k is marked by its x (the element number's worth), so order is easy to read.
    void addSegment(double x) { addElement(typeSegment, 0, x, 10, 1, x + 5, 20, 2, 1, 0, 191); }
    // Returns the header's number; its vertices follow directly as header + 1 to header +
    // vertices. No vertex count is passed here, it comes from adding the vertices right behind
    // their header. Vertex v lies at x + v, so a polygon at 50 shows up as 50, 51, 52.
    int32_t addPolygon(double x, int vertices) {
        addElement(typePolygonHeader, 0, x, 0, 0, 0, 0, 3, 1, 2, 191);
        const int32_t header = drawing.elementCount;
        for (int v = 1; v <= vertices; ++v)
            addElement(typePolygonVertex, 0, x + v, v * 10.0, 0, 0, 0, 0, 1, 2, 191);
        return header;
    }
    // Sets the record's flag and the interaction state together, as the operations need both. It
    // does not clear earlier flags, so a test that selects again must do that first. The kinds
    // passed in these tests are 1 segment, 2 text, 3 polygon, 4 bitmap, 5 circle and 6 arc.
    static void selectOne(int32_t k, int32_t kind) {
        at(k).setSelected(1);
        interaction.selectionActive = 1;
        interaction.multipleSelection = 0;
        interaction.selectedCount = 1;
        interaction.selectedIndex = k;
        interaction.selectionKind = kind;
    }
    // The list must not be empty, because its last entry becomes selectedIndex. A polygon is given
    // by its header alone and counts as one; the kind stays 1 whatever the elements are.
    static void selectMany(const std::vector<int32_t>& ks) {
        for (int32_t k : ks)
            at(k).setSelected(1);
        interaction.selectionActive = 1;
        interaction.multipleSelection = ks.size() > 1 ? 1 : 0;
        interaction.selectedCount = static_cast<int32_t>(ks.size());
        interaction.selectedIndex = ks.back();
        interaction.selectionKind = 1;
    }
    // Both ends are included, and numbers past elementCount may be asked for, which is how the
    // tests look at deleted records.
    static std::vector<double> xs(int32_t from, int32_t to) {
        std::vector<double> out;
        for (int32_t k = from; k <= to; ++k)
            out.push_back(at(k).x());
        return out;
    }
};

TEST_F(EditingTest, DeletingOneSegmentKeepsTheOthersInOrderAndUndoToggles) {
    for (int i = 0; i < 10; ++i)
        addSegment(100 + i);
    selectOne(5, 1); // x 102
    deleteSelection();
    EXPECT_EQ(drawing.elementCount, 11);
    EXPECT_EQ(xs(3, 11), (std::vector<double>{100, 101, 103, 104, 105, 106, 107, 108, 109}));
    // The deleted record is parked behind the live ones instead of being erased: 11 elements
    // remain and the parked range ends at 12.
    EXPECT_EQ(drawing.deletedElementsEnd, 12);
    EXPECT_EQ(at(12).x(), 102); // at the old last place
    EXPECT_EQ(drawing.undoKind, UndoKind::deleted);
    ASSERT_FALSE(modelSeams().window.undoMenuTexts.empty());
    EXPECT_EQ(modelSeams().window.undoMenuTexts.back(), "Undo Delete");
    EXPECT_EQ(interaction.selectionActive, 0);

    performUndo(); // restored behind every other record
    EXPECT_EQ(drawing.elementCount, 12);
    EXPECT_EQ(at(12).x(), 102);
    EXPECT_EQ(modelSeams().window.undoMenuTexts.back(), "Restore Delete");
    // The second undo deletes the element again, which puts the slot back to its first state.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 11);
    EXPECT_EQ(drawing.undoKind, UndoKind::deleted);
}

TEST_F(EditingTest, DeletingAPolygonTakesItsWholeBlockAndUndoBringsItBack) {
    addSegment(1);
    const int32_t header = addPolygon(50, 4);
    addSegment(2);
    // The segments are 3 and 9, the header is 4 and its vertices are 5 to 8. Selecting the header
    // alone must remove five records, leaving 4 of 9; undo appends the block, so the header comes
    // back as 5.
    selectOne(header, 3);
    deleteSelection();
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(at(3).x(), 1);
    EXPECT_EQ(at(4).x(), 2);
    performUndo();
    ASSERT_EQ(drawing.elementCount, 9);
    EXPECT_EQ(at(5).type(), typePolygonHeader);
    EXPECT_EQ(at(5).vertexCount(), 4);
    for (int v = 1; v <= 4; ++v)
        EXPECT_EQ(at(5 + v).vertexNumber(), v);
}

TEST_F(EditingTest, SeveralSelectedAreDeletedTogetherAndAVertexIsNeverTakenAlone) {
    for (int i = 0; i < 4; ++i)
        addSegment(100 + i);
    const int32_t header = addPolygon(50, 2);
    // Elements 3 to 6 are the segments 100 to 103, and the polygon takes 7 to 9. Deleting 3, 5 and
    // the polygon leaves four elements, with the five removed records parked in their old order at
    // 5 to 9.
    selectMany({3, 5, header});
    at(header + 1).setSelected(1); // a stray vertex flag must not split the polygon
    deleteSelection();
    EXPECT_EQ(xs(3, drawing.elementCount), (std::vector<double>{101, 103}));
    EXPECT_EQ(drawing.deletedElementsEnd, 9);
    EXPECT_EQ(xs(5, 9), (std::vector<double>{100, 102, 50, 51, 52}));
}

TEST_F(EditingTest, EmptySelectionBeepsOrDoesNothingAndChangesNothing) {
    addSegment(100);
    addElement(typeCircle, 0, 500, 500, 50, 0, 0, 0, 1, 0, 191);
    // Copies the two built-in records and the two added ones by value, so any changed byte shows
    // in the comparison below.
    const std::vector<elemento> before(drawing.elementList.data(), drawing.elementList.data() + 4);
    deleteSelection();
    reorderSelection(true);
    // With a real distance set, the refusal must come from the empty selection and not from a move
    // by nothing.
    interaction.moveVector = {10, 10, 0};
    EXPECT_FALSE(moveSelection());
    EXPECT_FALSE(convertSelectionToPolygons([] { return true; }));
    EXPECT_FALSE(convertSelectionToSegments());
    EXPECT_FALSE(changeSelectionLayer(3));
    EXPECT_TRUE(copySelectionRecords().empty());
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(std::vector<elemento>(drawing.elementList.data(), drawing.elementList.data() + 4), before);
    EXPECT_EQ(recorder().beeps.size(), 3u); // the two conversions and the layer change
}

TEST_F(EditingTest, MoveKeepsRadiiAndTextFieldsAndUndoMovesBackAndForth) {
    addElement(typeCircle, 0, 500, 500, 50, 0, 0, 0, 1, 0, 191);
    addElement(typeText, 0, 200, 300, 0, 0, 0, 0, 0, 0, 100, "abc");
    addSegment(10);
    // A copy taken before selection; the moved record is compared with it once its anchor and
    // selected flag have been put back.
    const elemento text = at(4);
    selectMany({3, 4, 5});
    interaction.selectionBox[0] = 0, interaction.selectionBox[1] = 0;
    interaction.selectionBox[2] = 10, interaction.selectionBox[3] = 10;
    interaction.moveVector = {7, -3, 2};
    ASSERT_TRUE(moveSelection());
    EXPECT_EQ(at(3).x(), 507);
    EXPECT_EQ(at(3).radius(), 50);
    EXPECT_EQ(at(4).anchorX(), 207);
    EXPECT_EQ(at(4).anchorY(), 297);
    elemento moved = at(4);
    moved.setF64(off::anchorX, 200);
    moved.setF64(off::anchorY, 300);
    moved.setSelected(0);
    EXPECT_EQ(moved, text); // nothing but the anchor
    EXPECT_EQ(at(5).z(), 3);
    EXPECT_EQ(at(5).z2(), 4);
    // The selection box travels with the elements: its right edge goes from 10 to 17.
    EXPECT_EQ(interaction.selectionBox[2], 17);
    EXPECT_EQ(drawing.undoKind, UndoKind::move);
    // After a move the vector holds the way back, and each undo applies it and turns it round. Two
    // undos therefore bring the elements to 507 again and the vector to -7.
    EXPECT_EQ(interaction.moveVector.x, -7);
    performUndo();
    EXPECT_EQ(at(3).x(), 500);
    EXPECT_EQ(at(5).z(), 1);
    performUndo();
    EXPECT_EQ(at(3).x(), 507);
    EXPECT_EQ(interaction.moveVector.x, -7);
}

TEST_F(EditingTest, MoveBeyondTheSheetRangeIsRefusedWhole) {
    addSegment(100);
    // This segment would pass the limit by 10 while the first one would still fit, so the range
    // has to be checked for all elements before any is moved.
    addSegment(kSheetCoordinateLimit - 10);
    selectMany({3, 4});
    // A known undo kind set beforehand shows that a refused move leaves the slot alone.
    setUndoKind(UndoKind::add);
    interaction.moveVector = {20, 0, 0};
    EXPECT_FALSE(moveSelection());
    EXPECT_EQ(at(3).x(), 100);
    EXPECT_EQ(recorder().messages.size(), 1u);
    // Comparisons with NaN are false, so a plain "greater than the limit" check would let it
    // through.
    interaction.moveVector = {NAN, 0, 0};
    EXPECT_FALSE(moveSelection());
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(EditingTest, ReorderKeepsRelativeOrderAndTheCount) {
    for (int i = 0; i < 5; ++i)
        addSegment(100 + i);
    // Elements 4 and 6 are 101 and 103. Passing true sends them to the end of the list, and false
    // further down brings them to the front, both times with 101 ahead of 103.
    selectMany({4, 6});
    reorderSelection(true);
    EXPECT_EQ(xs(3, 7), (std::vector<double>{100, 102, 104, 101, 103}));
    // selectMany adds flags without removing old ones, so leftovers would join the next reorder.
    for (int k = 3; k <= 7; ++k)
        at(k).setSelected(0);
    selectMany({6, 7});
    reorderSelection(false);
    EXPECT_EQ(xs(3, 7), (std::vector<double>{101, 103, 100, 102, 104}));
    EXPECT_EQ(drawing.elementCount, 7);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
}

TEST_F(EditingTest, ConversionsAddWholePolygonsAndSegmentsWithUndo) {
    addElement(typeCircle, 0, 1000, 1000, 100, 0, 0, 0, 1, 0, 191);
    drawing.circleSegments = 40;
    selectOne(3, 5);
    ASSERT_TRUE(convertSelectionToPolygons([] { return true; }));
    // Forty segments need 41 vertices, since the first point is repeated at the end, and the
    // header makes 42. The vertices are elements 5 to 45.
    EXPECT_EQ(drawing.elementCount, 3 + 42);
    EXPECT_EQ(at(4).type(), typePolygonHeader);
    EXPECT_EQ(at(4).vertexCount(), 41);
    EXPECT_NEAR(at(45).x(), at(5).x(), 1e-6); // the ring closes
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);

    // An arc from 30 degrees over 90: vertices at 30, 32.25, ..., 120 degrees (0 up, clockwise).
    addElement(typeArc, 0, 0, 0, 100, 30, 90, 0, 1, 0, 191);
    // The circle is still flagged and would be converted along with the arc.
    at(3).setSelected(0);
    selectOne(4, 6);
    ASSERT_TRUE(convertSelectionToPolygons([] { return true; }));
    const int32_t header = 5;
    for (int j = 1; j <= 41; ++j) {
        // The arc's 90 degrees are divided by the full 40 circle segments, 2.25 degrees each, so j
        // = 41 lands on 30 + 90 = 120.
        const double a = (30 + (j - 1) * 2.25) * M_PI / 180;
        double x, y;
        computePolarPoint(0, 0, a, 100, x, y, drawing.angleDirection);
        EXPECT_NEAR(at(header + j).x(), x, 1e-6) << j;
        EXPECT_NEAR(at(header + j).y(), y, 1e-6) << j;
    }

    const int32_t polygon = addPolygon(10, 4);
    for (int k = 3; k <= drawing.elementCount; ++k)
        at(k).setSelected(0);
    selectOne(polygon, 3);
    const int32_t before = drawing.elementCount;
    ASSERT_TRUE(convertSelectionToSegments());
    // The header's own point starts the chain 10, 11, 12, 13, 14, so four vertices give four
    // segments.
    ASSERT_EQ(drawing.elementCount, before + 4);
    EXPECT_EQ(at(before + 1).x(), 10);  // header point to vertex 1
    EXPECT_EQ(at(before + 4).x2(), 14); // up to the last vertex, no closing segment
    EXPECT_EQ(at(before + 4).x(), 13);
}

TEST_F(EditingTest, AttributeOfOneElementIsUndoableOfSeveralClearsTheSlot) {
    addElement(typeText, 0, 200, 300, 0, 0, 0, 0, 0, 3, 100, "a");
    addElement(typeText, 0, 200, 400, 0, 0, 0, 0, 0, 3, 100, "b");
    selectOne(3, 2);
    applyColor(5);
    EXPECT_EQ(at(3).color(), 5);
    EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
    performUndo();
    EXPECT_EQ(at(3).color(), 3);
    selectMany({3, 4});
    applyColor(6);
    EXPECT_EQ(at(4).color(), 6);
    // Changing several elements leaves nothing to undo, and the earlier single change must not
    // stay in the slot either.
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    // A segment has no fill pattern: nothing changes, the view is still repainted.
    addSegment(1);
    for (int k = 3; k <= 4; ++k)
        at(k).setSelected(0);
    selectOne(5, 1);
    const elemento segment = at(5);
    // Reset so that the check below counts just the repaints caused by applyFillPattern.
    modelSeams().window.repaints = 0;
    applyFillPattern(201);
    EXPECT_EQ(at(5), segment);
    EXPECT_GE(modelSeams().window.repaints, 1);
}

TEST_F(EditingTest, ChangeLayerTakesPolygonsWholeAndRefusesLayersOutsideTheTable) {
    const int32_t header = addPolygon(10, 2);
    selectOne(header, 3);
    EXPECT_FALSE(changeSelectionLayer(100));
    EXPECT_FALSE(changeSelectionLayer(-1));
    EXPECT_EQ(at(header).layer(), 0);
    EXPECT_TRUE(changeSelectionLayer(7));
    // The header was the selected element, yet both vertices must carry the new layer too.
    for (int k = header; k <= header + 2; ++k)
        EXPECT_EQ(at(k).layer(), 7);
}

TEST_F(EditingTest, ClipboardRoundTripAndRefusals) {
    addSegment(100);
    const int32_t header = addPolygon(50, 3);
    selectMany({3, header});
    const std::vector<uint8_t> payload = copySelectionRecords();
    // The payload is a 12-byte head followed by whole records: one segment, one polygon header and
    // three vertices. Pasted behind the 7 existing elements they become 8 to 12, with the polygon
    // header at 9.
    ASSERT_EQ(payload.size(), 12u + 5 * kElementSize);
    ASSERT_TRUE(pasteRecords(payload));
    EXPECT_EQ(drawing.elementCount, 12);
    EXPECT_EQ(at(8).x(), 100);
    EXPECT_EQ(at(9).vertexCount(), 3);
    EXPECT_EQ(at(8).selected(), 0u);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 7);

    // Foreign or damaged content is ignored without a word.
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> shortened(payload.begin(), payload.end() - 1);
    std::vector<uint8_t> badBlock = payload;
    // The polygon header is the second record, hence one kElementSize past the head. Its count
    // goes from 3 to 9 while three vertices follow.
    badBlock[12 + kElementSize + off::vertexCount] = 9; // more vertices than follow
    for (const auto& bad : {text, shortened, badBlock})
        EXPECT_FALSE(pasteRecords(bad));
    EXPECT_TRUE(recorder().messages.empty());
    EXPECT_EQ(drawing.elementCount, 7);

    // No room, or a point beyond the sheet's range: refused whole with a message.
    drawing.elementCapacity = drawing.elementCount + 4;
    EXPECT_FALSE(pasteRecords(payload));
    // The payload's five records did not fit into four free places. The capacity is put back so
    // that the next refusal comes from the coordinate alone.
    drawing.elementCapacity = kElementStoreCapacity;
    std::vector<uint8_t> far = payload;
    const double huge = 1e12;
    std::memcpy(far.data() + 12 + off::x, &huge, 8);
    EXPECT_FALSE(pasteRecords(far));
    EXPECT_EQ(recorder().messages.size(), 2u);
    EXPECT_EQ(drawing.elementCount, 7);
}

// A bitmap element of w x 1 pixels (24 bits) with its picture in the store.
int32_t addBitmapElement(double x, int32_t w) {
    // Bitmap rows are padded to a multiple of 4 bytes: for w = 5, 15 bytes become 16, which makes
    // 56 with the 40-byte header.
    std::vector<uint8_t> dib(40 + static_cast<size_t>((w * 3 + 3) / 4 * 4), 0x5A);
    const int32_t header = 40, height = 1;
    const uint16_t planes = 1, bits = 24;
    // Clears the header's fill bytes first, so the header fields not written below are zero.
    std::memset(dib.data(), 0, 40);
    std::memcpy(dib.data(), &header, 4);
    std::memcpy(dib.data() + 4, &w, 4);
    std::memcpy(dib.data() + 8, &height, 4);
    std::memcpy(dib.data() + 12, &planes, 2);
    std::memcpy(dib.data() + 14, &bits, 2);
    addElement(typeBitmap, 0, x, 50, 0, w * 3.0, 3.0, 0, 1, 0, 191);
    elemento& e = drawing.elementList[static_cast<size_t>(drawing.elementCount - 1)];
    e.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, std::move(dib)}));
    return drawing.elementCount;
}

TEST_F(EditingTest, ClipboardCarriesThePicturesOfPictureElements) {
    addSegment(100);
    const int32_t picture = addBitmapElement(300, 5);
    const uint32_t original = at(picture).u32(off::bitmapHandle);
    // The pixels are copied because the original picture is released further down.
    const std::vector<uint8_t> pixels(pictureStore().find(original)->bytes);
    selectMany({3, picture});
    const std::vector<uint8_t> payload = copySelectionRecords();
    // The picture section begins right after the records, here the segment and the bitmap.
    const size_t records = 12 + 2 * kElementSize;
    ASSERT_GT(payload.size(), records);

    ASSERT_TRUE(pasteRecords(payload));
    ASSERT_EQ(drawing.elementCount, picture + 2);
    const elemento& pasted = at(picture + 2);
    EXPECT_EQ(pasted.type(), typeBitmap);
    EXPECT_EQ(pasted.x(), 300);
    const uint32_t copy = pasted.u32(off::bitmapHandle);
    EXPECT_NE(copy, original); // a picture of its own, not a second name for the first
    ASSERT_NE(pictureStore().find(copy), nullptr);
    EXPECT_EQ(pictureStore().find(copy)->bytes, pixels);
    // Releasing the original must not take the pasted element's picture with it.
    pictureStore().release(original);
    EXPECT_NE(pictureStore().find(copy), nullptr);

    // A picture section that does not hold together is ignored whole, without a word.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> p = payload;
        std::memcpy(p.data() + at, &value, 4);
        return p;
    };
    // In the payload the bitmap record's handle field holds a place in the picture section, so 2
    // is too high when one picture follows. The section starts with a mark, then the count, then
    // the first picture's kind.
    const size_t handle = 12 + kElementSize + off::bitmapHandle, count = records + 4, kind = records + 8;
    // A picture has 12 bytes of its own before its bitmap, and the width is 4 bytes into the
    // bitmap header.
    const size_t dibWidth = records + 8 + 12 + 4;
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
    } bad[] = {
        {"picture place beyond the count", patched(handle, 2)},
        {"count beyond the bytes", patched(count, 1000000)},
        {"metafile kind for a bitmap record", patched(kind, 0)},
        {"unknown kind", patched(kind, 7)},
        {"picture cut short", std::vector<uint8_t>(payload.begin(), payload.end() - 1)},
        {"bytes after the last picture",
         [&] {
             std::vector<uint8_t> p = payload;
             p.push_back(0);
             return p;
         }()},
        {"no usable bitmap", patched(dibWidth, 0)},
        {"section without its mark", patched(records, 0x21212121)},
    };
    const int32_t count0 = drawing.elementCount;
    const size_t pictures0 = pictureStore().size();
    for (const auto& c : bad)
        EXPECT_FALSE(pasteRecords(c.payload)) << c.name;
    EXPECT_EQ(drawing.elementCount, count0);
    // A refused paste must not leave pictures in the store that no element refers to.
    EXPECT_EQ(pictureStore().size(), pictures0);
    EXPECT_TRUE(recorder().messages.empty());
}

TEST_F(EditingTest, APictureSelectedAloneIsLeftToThePictureClipboard) {
    const int32_t picture = addBitmapElement(300, 5);
    selectOne(picture, 4);
    // The same kind of element was copied in the test above, where a segment was selected with it;
    // alone it gives no records.
    EXPECT_TRUE(copySelectionRecords().empty());
}

TEST_F(EditingTest, DrawingIsModifiedByEditsNotBySelectingOrUndoingBack) {
    addSegment(100);
    markDrawingUnmodified();
    EXPECT_FALSE(drawingModified());
    // Selecting writes a flag into the record itself, so that flag must not count as a change to
    // the drawing.
    selectOne(3, 1);
    EXPECT_FALSE(drawingModified());
    interaction.moveVector = {5, 0, 0};
    moveSelection();
    EXPECT_TRUE(drawingModified());
    performUndo();
    // Undo brings the segment back to where it was when the drawing was marked, so it counts as
    // unmodified again although two edits have taken place.
    EXPECT_FALSE(drawingModified());
}

} // namespace
