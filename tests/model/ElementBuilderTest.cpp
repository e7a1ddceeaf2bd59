// The element builder: exact record bytes per type and its rules.
#include <gtest/gtest.h>

#include <cstring>

#include "ElementBuilder.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

namespace {

// Each builder test sets defaults on the shared `drawing`, calls addElement, and compares the
// record at the current count with a byte image that Expected builds. The drawing starts with two
// records counted, so the first element added is number 3, and element numbers start at 1. Other
// tests follow what addElement changes beside the record: the header's vertex count, the last
// segment's slope and length, the undo state, the list size and the beeps caught by recorder().
// The closing tests exercise list access and the record's accessors directly.
class ElementBuilderTest : public FreshDrawing {};

// Expected bytes of a record: every byte not named is zero.
class Expected {
  public:
    // The width written is that of T, so integer fields name their type: a plain 7 would deduce
    // int and write four bytes, while 10.0 deduces the eight-byte double the coordinates need. The
    // copy has no bounds check, so offset plus size must stay within kElementSize.
    template <class T> Expected& at(size_t offset, T v) {
        std::memcpy(bytes_.data() + offset, &v, sizeof(T));
        return *this;
    }
    // Copies the characters without a terminator; the zeroed array supplies the NUL and the
    // padding behind it.
    Expected& str(size_t offset, const std::string& s) {
        std::memcpy(bytes_.data() + offset, s.data(), s.size());
        return *this;
    }
    // Compares the whole record, so a stray write to an unnamed byte fails as surely as a wrong
    // value. EXPECT lets the loop go on and list each differing offset, and the int casts print
    // bytes as numbers instead of characters.
    void check(const elemento& e) const {
        for (size_t i = 0; i < kElementSize; ++i)
            EXPECT_EQ(int(e.bytes[i]), int(bytes_[i])) << "byte 0x" << std::hex << i;
    }

  private:
    std::array<uint8_t, kElementSize> bytes_{};
};

// Goes by elementCount, not the list's size, because the list may hold further records behind the
// count that are kept for Undo.
const elemento& last() {
    return drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
}

TEST_F(ElementBuilderTest, SegmentRecordBytes) {
    drawing.layerSettings.activeLayer = 7;
    drawing.currentCategory = 3;
    drawing.currentSet = 4;
    // The code field keeps 13 characters, 0x1a to 0x26. Byte 0x27 must stay zero as the terminator
    // before the category at 0x28.
    drawing.defaultCodes[2] = "SEGCODE-LONGER-THAN-13";
    // The last two arguments land in swapped order: 5 goes to 0x64 and 9 to 0x62. The distinct
    // values make a mix-up visible.
    addElement(typeSegment, 0, 10, 20, 30, 40, 50, 60, 2, 5, 9);
    ASSERT_EQ(drawing.elementCount, 3);
    Expected()
        .at<int16_t>(0x00, 7)
        .at<int32_t>(0x10, 1)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "SEGCODE-LONGE")
        .at<uint16_t>(0x28, 3)
        .at<uint16_t>(0x2a, 4)
        .at(0x30, 10.0)
        .at(0x38, 20.0)
        .at(0x40, 30.0)
        .at(0x48, 40.0)
        .at(0x50, 50.0)
        .at(0x58, 60.0)
        .at<uint16_t>(0x60, 2)
        .at<uint16_t>(0x62, 9)
        .at<uint16_t>(0x64, 5)
        .check(last());
}

TEST_F(ElementBuilderTest, MarkerRecordBytesAndRounding) {
    drawing.defaultCodes[0] = "MK";
    // The 2.6 is stored as a 16-bit integer at 0x48, so it must round to 3; truncation would give
    // 2.
    addElement(typeMarker, 0, 1, 2, 3, 2.6, 0, 0, 4, 6, 8);
    Expected()
        .at<int32_t>(0x10, 2)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "MK")
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x30, 1.0)
        .at(0x38, 2.0)
        .at(0x40, 3.0)
        .at<uint16_t>(0x48, 3)
        .at<uint16_t>(0x4a, 4)
        .at<uint16_t>(0x4c, 8)
        .at<uint16_t>(0x4e, 6)
        .check(last());
}

TEST_F(ElementBuilderTest, PolygonHeaderAndVertices) {
    drawing.defaultCodes[1] = "POLY";
    // The 2.4 rounds down to 2 at 0x68. No vertex count is named here, so a new header must start
    // with zero.
    addElement(typePolygonHeader, 0, 0, 0, 1, 0, 0, 2.4, 3, 4, 5);
    Expected()
        .at<int32_t>(0x10, 7)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "POLY")
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x40, 1.0)
        .at<uint16_t>(0x62, 3)
        .at<uint16_t>(0x64, 5)
        .at<uint16_t>(0x66, 4)
        .at<uint16_t>(0x68, 2)
        .check(last());
    EXPECT_EQ(drawing.polygonHeaderIndex, 3);

    // A vertex takes the polygon's code but its own number, 1, at 0x48, and adding it raises the
    // count in header 3.
    addElement(typePolygonVertex, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0);
    Expected()
        .at<int32_t>(0x10, 8)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "POLY")
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x30, 10.0)
        .at<int32_t>(0x48, 1)
        .check(last());
    EXPECT_EQ(drawing.elementList.element(3).vertexCount(), 1);
    // The slope comes from the header's point to the first vertex.
    EXPECT_EQ(drawing.lastSegmentSlope.vertical, 0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentSlope.slope, 0.0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentLength, 10.0);

    // From (10, 0) to (10, 10) x does not change, so this edge starts at the previous vertex, not
    // at the header's point (0, 0), which would give slope 1.
    addElement(typePolygonVertex, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(last().vertexNumber(), 2);
    EXPECT_EQ(drawing.elementList.element(3).vertexCount(), 2);
    EXPECT_EQ(drawing.lastSegmentSlope.vertical, 1);
}

TEST_F(ElementBuilderTest, CircleArcAndPictureBytes) {
    drawing.defaultCodes[3] = "C";
    drawing.defaultCodes[4] = "A";
    // The 0.4 rounds to 0, which is why 0x4e is not named below; the arc's 1.5 becomes 2 at 0x5e.
    addElement(typeCircle, 0, 5, 6, 7, 0, 0, 0.4, 1, 2, 3);
    Expected()
        .at<int32_t>(0x10, 12)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "C")
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x30, 5.0)
        .at(0x38, 6.0)
        .at(0x40, 7.0)
        .at<uint16_t>(0x48, 1)
        .at<uint16_t>(0x4a, 3)
        .at<uint16_t>(0x4c, 2)
        .check(last());

    addElement(typeArc, 0, 5, 6, 7, 30, 90, 1.5, 1, 2, 3);
    Expected()
        .at<int32_t>(0x10, 13)
        .at<uint16_t>(0x18, 1)
        .str(0x1a, "A")
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x30, 5.0)
        .at(0x38, 6.0)
        .at(0x40, 7.0)
        .at(0x48, 30.0)
        .at(0x50, 90.0)
        .at<uint16_t>(0x58, 1)
        .at<uint16_t>(0x5a, 3)
        .at<uint16_t>(0x5c, 2)
        .at<uint16_t>(0x5e, 2)
        .check(last());

    // A picture without a prepared slot has zero handles and pixel size, and no code.
    addElement(typeBitmap, 3, 100, 200, 99, 300, 400, 0, 0, 0, 0);
    // The 99 appears nowhere in the expected bytes, so a picture must drop that argument, while
    // the second argument, 3, is stored at 0x60.
    Expected()
        .at<int32_t>(0x10, 11)
        .at<uint16_t>(0x18, 1)
        .at<uint16_t>(0x28, 1)
        .at<uint16_t>(0x2a, 1)
        .at(0x30, 100.0)
        .at(0x38, 200.0)
        .at(0x50, 300.0)
        .at(0x58, 400.0)
        .at<uint32_t>(0x60, 3)
        .check(last());
}

TEST_F(ElementBuilderTest, PictureTakesThePreparedSlot) {
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, 77);
    slot.setI16(off::pixelWidth, 640);
    slot.setI16(off::pixelHeight, 480);
    // With this flag set, the handle and pixel size written to the slot survive the add, while
    // position, drawn size and draw mode come from the arguments. The slot has to be filled before
    // the call.
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 1, 10, 20, 0, 300, 200, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    const elemento& e = last();
    EXPECT_EQ(e.u32(off::bitmapHandle), 77u);
    EXPECT_EQ(e.i16(off::pixelWidth), 640);
    EXPECT_EQ(e.i16(off::pixelHeight), 480);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), 300.0);
    EXPECT_EQ(e.u32(off::drawMode), 1u);
}

TEST_F(ElementBuilderTest, TextRecordBytes) {
    drawing.textFont.weight = 700;
    drawing.textFont.italic = 1;
    drawing.textFont.width = 9; // not copied
    // A text uses 0x18 and 0x1a for its extent, where other types hold the shared part and the
    // code, so none of those shared values are expected. The 33 leaves no trace either.
    addElement(typeText, 0, 11, 22, 33, 0, 0, 0, 0, 6, 100, std::string(45, 'x'));
    // The recording services measure |height| / 2 per character by |height|: 40 * 13 / 2 = 260
    // by 13, so the extent is measured on the stored 40 characters.
    Expected()
        .at<int16_t>(0x18, 260)
        .at<int16_t>(0x1a, 13)
        .at(0x20, 11.0)
        .at(0x28, 22.0)
        .at<int32_t>(0x10, 9)
        .str(0x30, std::string(40, 'x'))
        .at<int16_t>(0x7a, -13)
        .at<int32_t>(0x80, -13)
        .at<int32_t>(0x90, 700)
        .at<uint8_t>(0x94, 1)
        .str(0x9c, "Arial")
        .at<int16_t>(0xbc, 6)
        .at<int16_t>(0xbe, 100)
        .check(last());
    EXPECT_EQ(last().text(), std::string(40, 'x'));
}

TEST_F(ElementBuilderTest, EmptyTextHasAnchorOnly) {
    // A text that starts with a NUL is empty too, as its C string would be.
    for (const std::string& text : {std::string(), std::string("\0abc", 4)}) {
        // Without characters, no extent, font, or the values 6 and 100 are written. The explicit
        // length 4 above keeps the bytes after the NUL in the string, so the builder itself has to
        // stop at it.
        addElement(typeText, 0, 11, 22, 0, 0, 0, 0, 0, 6, 100, text);
        Expected().at<int32_t>(0x10, 9).at(0x20, 11.0).at(0x28, 22.0).check(last());
    }
}

TEST_F(ElementBuilderTest, UnknownTypeGetsCommonAndSharedPartOnly) {
    // The arguments 1 to 9 must not reach the record, since no layout is known for type 5.
    addElement(5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    Expected().at<int32_t>(0x10, 5).at<uint16_t>(0x18, 1).at<uint16_t>(0x28, 1).at<uint16_t>(0x2a, 1).check(
        last());
}

TEST_F(ElementBuilderTest, FullStoreBeepsAndChangesNothing) {
    drawing.elementCapacity = 4;
    addElement(typeSegment, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0);
    addElement(typeSegment, 0, 0, 0, 0, 2, 2, 0, 1, 0, 0);
    ASSERT_EQ(drawing.elementCount, 4);
    // Set after the two successful adds, because an add that succeeds clears the undo state.
    setUndoKind(UndoKind::deleted, true);
    drawing.elementList.resize(6); // records kept for Undo
    // A full copy, so the refused add is checked against the records behind the count too, not
    // only the four counted ones.
    const ElementList before = drawing.elementList;
    recorder().clear();
    addElement(typeSegment, 0, 0, 0, 0, 3, 3, 0, 1, 0, 0);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.undoKind, UndoKind::deleted);
    ASSERT_EQ(drawing.elementList.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(drawing.elementList[i], before[i]);
    ASSERT_EQ(recorder().beeps.size(), 1u);
    EXPECT_TRUE(recorder().beeped(400, 30));
}

TEST_F(ElementBuilderTest, AddingDropsRecordsKeptForUndoAndClearsUndo) {
    addElement(typeSegment, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0);
    // Seven records now lie behind the count of 3. The marker becomes number 4 and the list is cut
    // to match, so old records cannot be brought back over it.
    drawing.elementList.resize(10);
    setUndoKind(UndoKind::deleted, true);
    addElement(typeMarker, 0, 5, 5, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList.size(), 4u);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
}

TEST_F(ElementBuilderTest, VerticalSegmentKeepsSlopeButUpdatesLengthAndAngle) {
    addElement(typeSegment, 0, 0, 0, 0, 10, 20, 0, 1, 0, 0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentSlope.slope, 2.0);
    // With x unchanged there is no finite slope, so the 2.0 from (0, 0)-(10, 20) stays. Code
    // reading the slope has to look at `vertical` first.
    addElement(typeSegment, 0, 5, 0, 0, 5, 30, 0, 1, 0, 0);
    EXPECT_EQ(drawing.lastSegmentSlope.vertical, 1);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentSlope.slope, 2.0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentSlope.slopeSquared, 4.0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentLength, 30.0);
    EXPECT_DOUBLE_EQ(drawing.lastSegmentAngle, 0.0); // along +y, measured from +y with direction 1
}

// A vertex whose polygon header is gone (closed by another element, deleted, undone) must not
// raise the vertex count of whatever record now sits at the remembered number.
TEST_F(ElementBuilderTest, VertexWithoutItsHeaderIsRefused) {
    addElement(typePolygonHeader, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0);
    addElement(typeSegment, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0);
    recorder().clear();
    // Segment 5 now stands between the polygon's last vertex and the new one, which would break
    // the unbroken run behind header 3.
    addElement(typePolygonVertex, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(drawing.elementList.element(3).vertexCount(), 1);
    EXPECT_TRUE(recorder().beeped(400, 30));

    // Here the position fits again, as header 3 plus one vertex gives a count of 4, so only the
    // check of the record's type can refuse the vertex.
    drawing.elementList.element(3).setType(typeSegment);
    drawing.elementCount = 4; // header now followed directly, but it is no header any more
    drawing.elementList.resize(4);
    addElement(typePolygonVertex, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(drawing.elementCount, 4);
}

TEST_F(ElementBuilderTest, ElementListAccessIsRangeChecked) {
    EXPECT_THROW(drawing.elementList.at(1000), std::out_of_range);
    // Number 0 would mean the index before the first record, so it must throw rather than wrap
    // around.
    EXPECT_THROW(drawing.elementList.element(0), std::out_of_range);
}

TEST(ElementRecord, TypedAccessorsHitTheirBytes) {
    elemento e;
    e.setLayer(0x0102);
    e.setType(typeCircle);
    e.setRadius(2.5);
    e.setThickness(0x1111);
    e.setLinePattern(0x2222);
    e.setColor(0x3333);
    e.setFillPattern(0x4444);
    // The low byte comes first, so 0x0102 is stored as 02 01.
    EXPECT_EQ(e.bytes[0], 0x02);
    EXPECT_EQ(e.bytes[1], 0x01);
    EXPECT_EQ(e.bytes[0x10], 12);
    EXPECT_EQ(e.get<double>(0x40), 2.5);
    EXPECT_EQ(e.get<uint16_t>(0x48), 0x1111);
    EXPECT_EQ(e.get<uint16_t>(0x4a), 0x2222);
    EXPECT_EQ(e.get<uint16_t>(0x4c), 0x3333);
    EXPECT_EQ(e.get<uint16_t>(0x4e), 0x4444);
    e.setCode("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(e.code(), "ABCDEFGHIJKLM");
    EXPECT_EQ(e.bytes[0x1a + 13], 0);
    // A text field without its NUL never reads past its 41 bytes.
    elemento t;
    t.setType(typeText);
    // Fills from the text field to the record's end, so no NUL exists anywhere behind it and only
    // the field's own size can stop the read.
    std::memset(t.bytes.data() + off::text, 'y', kElementSize - off::text);
    EXPECT_EQ(t.text().size(), 41u);
}

} // namespace
