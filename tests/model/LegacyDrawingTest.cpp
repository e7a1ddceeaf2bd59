// Drawing files of the older layouts: the old record form, the value blocks of layouts A and B,
// metafile payloads, the re-save in the current layout and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "LegacyFixtures.h"
#include "Pictures.h"
#include "State.h"
#include "TestSupport.h"

using legacytest::bytesOf;
using legacytest::LegacyContents;

namespace {

// Both ends get a height of their own (3.5 and 4.5), and thickness, pattern and colour are 2, 3
// and 4, so a field that is lost or swapped while converting changes the record and fails the
// comparison.
elemento segment(double x1, double y1, double x2, double y2) {
    elemento e;
    e.setType(typeSegment);
    e.setU16(off::codeFlag, 1);
    e.setCode("SEG");
    e.setX(x1);
    e.setY(y1);
    e.setZ(3.5);
    e.setF64(off::segX2, x2);
    e.setF64(off::segY2, y2);
    e.setF64(off::segZ2, 4.5);
    e.setU16(off::segThickness, 2);
    e.setU16(off::segLinePattern, 3);
    e.setU16(off::segColor, 4);
    return e;
}

elemento marker(double x, double y) {
    elemento e;
    e.setType(typeMarker);
    e.setLayer(7);
    e.setCode("MRK");
    e.setX(x);
    e.setY(y);
    e.setU16(off::markerType, 2);
    e.setU16(off::markerColor, 5);
    return e;
}

// The vertex count is only stored in the header. The caller has to put that many vertex() records
// right after it, as the layout B test does with 2.
elemento polygonHeader(double x, double y, int16_t vertices) {
    elemento e;
    e.setType(typePolygonHeader);
    e.setX(x);
    e.setY(y);
    e.setF64(off::hatchSpacing, 20);
    e.setF64(off::hatchAngle, 45);
    e.setU32(off::hatched, 1);
    e.setVertexCount(vertices);
    e.setU16(off::polyColor, 3);
    e.setU16(off::polyFillPattern, 2);
    return e;
}

// Numbers start at 1 in the tests' polygons and follow the order of the vertex records.
elemento vertex(double x, double y, int32_t number) {
    elemento e;
    e.setType(typePolygonVertex);
    e.setX(x);
    e.setY(y);
    e.setI32(off::vertexNumber, number);
    return e;
}

elemento text(const char* s, double x, double y) {
    elemento e;
    e.setType(typeText);
    e.setF64(off::anchorX, x);
    e.setF64(off::anchorY, y);
    // Copies the characters without their terminating zero, so the end of the string rests on what
    // the new record already holds there. Nothing checks the length either: the string must fit
    // the record's text field.
    std::memcpy(e.bytes.data() + off::text, s, std::strlen(s));
    e.setI16(off::extentCx, 40);
    e.setI16(off::extentCy, 13);
    e.setI16(off::fontHeight, -13);
    LogFont f;
    f.height = -13;
    // Weight and face name are set beside the height so that the font comparison covers more than
    // one member.
    f.weight = 700;
    std::memcpy(f.faceName, "Arial", 5);
    e.setFont(f);
    e.setI16(off::textColor, 6);
    e.setI16(off::textAngle, 100);
    return e;
}

elemento circle(double x, double y, double r) {
    elemento e;
    e.setType(typeCircle);
    e.setX(x);
    e.setY(y);
    e.setRadius(r);
    e.setU16(off::circleColor, 2);
    return e;
}

elemento arc(double x, double y, double r) {
    // Starts from a finished circle record and changes its type afterwards; the type must be set
    // after circle() returns, because circle() writes typeCircle. The centre, radius and circle
    // colour stay in the record next to the arc's own fields.
    elemento e = circle(x, y, r);
    e.setType(typeArc);
    e.setF64(off::startAngle, 30);
    e.setF64(off::sweepAngle, 90);
    e.setU16(off::arcColor, 2);
    return e;
}

// The two handles are filled with values that mean nothing in this process. A reader that kept
// them would be caught, since the tests expect a metafile's handle to lead to a stored picture and
// a bitmap's to be 0.
elemento picture(int32_t type, double x, double y) {
    elemento e;
    e.setType(type);
    e.setX(x);
    e.setY(y);
    e.setU32(off::metafileHandle, 0x11223344); // a handle of the program that saved the file
    e.setU32(off::bitmapHandle, 0x55667788);
    e.setI16(off::pixelWidth, 4);
    e.setI16(off::pixelHeight, 2);
    e.setF64(off::pictureWidth, 100);
    e.setF64(off::pictureHeight, 50);
    return e;
}

// The record as the old form brings it back: the bytes no field covers are zero.
elemento asRead(elemento e) {
    // Twelve byte positions are cleared. The record is taken by value, so the caller's copy keeps
    // its bytes and can be compared again. The list has to agree with the gap condition in
    // OldRecordFormFillsEveryByteButItsGaps.
    for (size_t gap : {0x02, 0x03, 0x0e, 0x0f, 0x14, 0x15, 0x16, 0x17, 0x79, 0x7d, 0x7e, 0x7f})
        e.bytes[gap] = 0;
    return e;
}

// `count` records of random bytes, of kinds that carry no payload and need no repair.
std::vector<elemento> randomRecords(size_t count, uint32_t seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing record is the same
    // one on the next run and on another platform.
    std::mt19937 random(seed);
    const int32_t kinds[] = {typeSegment, typeMarker, typeText, typeCircle, typeArc};
    std::vector<elemento> records(count);
    for (size_t i = 0; i < count; ++i) {
        for (uint8_t& b : records[i].bytes)
            b = static_cast<uint8_t>(random());
        // The type is set after the random fill, which would otherwise overwrite it. The kinds
        // repeat every five records: record 7 gets kinds[2], a text. No picture type is in the
        // list, so callers can add pictures at places they choose and know there are no others.
        records[i].setType(kinds[i % 5]);
    }
    return records;
}

// A file cut while it is read: it claims `missing` bytes more than it can give.
class CutFile : public MemoryFile {
  public:
    CutFile(std::vector<uint8_t> bytes, uint64_t missing) : MemoryFile(std::move(bytes)), missing_(missing) {}
    // Overstates the length while the data stays as it is: 10 bytes with 3 missing report 13. A
    // check of the size before reading therefore passes, and the shortage shows only when a read
    // runs past the data.
    uint64_t size() const override { return data.size() + missing_; }

  private:
    uint64_t missing_;
};

// Fixture for tests that go through real files: each test starts from the fresh drawing of the
// base class and a temporary directory, writes built bytes there and loads them with readDrawing
// into the global drawing state.
class LegacyDrawingTest : public FreshDrawing {
  protected:
    void SetUp() override {
        // The base set-up runs first, so that the view mode set below is the one the test starts
        // with.
        FreshDrawing::SetUp();
        dir = makeTempDir("legacy-drawing");
        viewState.viewMode = 0;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = dir + "/" + name;
        // Truncating lets a test reuse a name: a shorter file leaves no tail of the one before.
        // The stream closes when the function returns, so the bytes have been handed over before a
        // caller opens the path.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Takes the route of a real load, by path. The name can be chosen because the damaged-file
    // test looks for it in the error text, and because a re-saved file should not replace the old
    // one.
    bool read(const std::vector<uint8_t>& bytes, std::string& error, const std::string& name = "old.vlm") {
        return readDrawing(write(name, bytes), error);
    }
    std::string dir;
};

TEST_F(LegacyDrawingTest, OldRecordFormFillsEveryByteButItsGaps) {
    elemento full;
    // Every byte is non-zero, so a byte the reader leaves out shows up as something other than
    // 0xAB. With three records the count is 2, and this one is the extra record that lands in
    // element 3.
    full.bytes.fill(0xAB);
    LegacyContents s;
    s.layoutB = false;
    s.records = {legacytest::reference1(), legacytest::reference2(), full};
    legacytest::sensibleDefaults(s);
    std::string error;
    ASSERT_TRUE(read(legacytest::build(s), error)) << error;
    // Element 3 lies beyond an element count of 2 here, so the list's size is checked rather than
    // the count before index 2 is used.
    ASSERT_GE(drawing.elementList.size(), 3u);
    EXPECT_EQ(drawing.elementList[2], asRead(full));
    // Spells the gaps out again byte by byte instead of relying on asRead, so a wrong entry in
    // that helper's list cannot hide a byte the reader drops. Whoever changes one list must change
    // the other.
    for (size_t i = 0; i < kElementSize; ++i) {
        const bool gap = i == 0x02 || i == 0x03 || i == 0x0e || i == 0x0f || (i >= 0x14 && i <= 0x17) ||
                         i == 0x79 || (i >= 0x7d && i <= 0x7f);
        EXPECT_EQ(drawing.elementList[2].bytes[i], gap ? 0 : 0xAB) << "byte " << i;
    }
}

// Layout A holds n = 1..7 records: elements 1..n, and the extra record n lands in element 3.
TEST_F(LegacyDrawingTest, LayoutAOfEveryCountKeepsItsRecordsAndSavesAsTheCurrentLayout) {
    const std::vector<elemento> kinds = {segment(10, 20, 30, 40), marker(50, 60),      polygonHeader(1, 2, 0),
                                         vertex(3, 4, 1),         text("Old", 70, 80), circle(90, 100, 5),
                                         arc(110, 120, 6)};
    for (int32_t n = 1; n <= 7; ++n) {
        SCOPED_TRACE("count " + std::to_string(n));
        // Each count starts from an empty document, so nothing loaded in the previous pass can
        // satisfy this one.
        theDocument().OnNewDocument();
        LegacyContents s;
        s.layoutB = false;
        s.records = {legacytest::reference1(), legacytest::reference2()};
        // Record i takes kinds[i - 2], which gives n + 1 records in all. For n = 4 these are the
        // two references, a segment, a marker and a polygon header: the header is the extra record
        // and becomes element 3, the marker becomes element 4, and the segment's place is taken.
        for (int32_t i = 2; i <= n; ++i)
            s.records.push_back(kinds[static_cast<size_t>(i - 2)]);
        if (n == 1) s.records.resize(2);
        legacytest::sensibleDefaults(s);
        std::string error;
        ASSERT_TRUE(read(legacytest::build(s), error)) << error;
        // In layout A the format version after loading equals the record count, while layout B
        // gives -1 and a file in the current layout 9.
        EXPECT_EQ(drawing.formatVersion, n);
        // The count does not fall below the two reference elements: n = 1 still loads as 2. The
        // file then has only two records, so the second reference is also the extra one expected
        // in element 3.
        EXPECT_EQ(drawing.elementCount, std::max(n, 2));
        ASSERT_GE(drawing.elementList.size(), 3u);
        // Element 3 is the extra record; elements 4..n are the file's records 3..n-1.
        EXPECT_EQ(drawing.elementList[2], asRead(s.records[static_cast<size_t>(n)]));
        // Runs only from n = 4 on. Element k is the file's record k - 1 counted from zero, with no
        // shift; only element 3 is replaced.
        for (int32_t k = 4; k <= n; ++k)
            EXPECT_EQ(drawing.elementList[static_cast<size_t>(k - 1)], asRead(s.records[k - 1]));

        // A copy is needed because the second readDrawing below refills drawing.elementList. It
        // covers elementCount elements, so with n = 1 or 2 the extra record in element 3 is not
        // part of what the re-save must keep.
        const std::vector<elemento> loaded(drawing.elementList.data(),
                                           drawing.elementList.data() + drawing.elementCount);
        const std::string saved = dir + "/resaved.vlm";
        ASSERT_TRUE(writeDrawing(saved, error)) << error;
        const std::vector<uint8_t> bytes = readFileBytes(saved);
        ASSERT_GE(bytes.size(), 4u);
        // The first byte of the saved file carries the version, 9, which is how the re-save is
        // seen to use the current layout and not the one it was loaded from.
        EXPECT_EQ(bytes[0], 9);
        ASSERT_TRUE(readDrawing(saved, error)) << error;
        EXPECT_EQ(drawing.formatVersion, 9);
        ASSERT_EQ(drawing.elementCount, static_cast<int32_t>(loaded.size()));
        // Starts at index 2: the comparison covers the drawn elements and leaves out the two
        // reference records.
        for (size_t k = 2; k < loaded.size(); ++k)
            EXPECT_EQ(drawing.elementList[k], loaded[k]) << "element " << k + 1;
    }
}

// Gives many rows a value of their own and checks that each arrives in the variable it belongs to.
// Row numbers are those of layout B and are not valid for layout A: the angle unit is row 58 here
// and 66 there.
TEST_F(LegacyDrawingTest, LayoutBRestoresTheStateItsRowsName) {
    LegacyContents s;
    s.records = {legacytest::reference1(), legacytest::reference2(), segment(1, 2, 3, 4), marker(5, 6)};
    // The defaults fill the file before single rows are set, so the values below are the ones that
    // stand and the remaining rows hold something the reader accepts.
    legacytest::sensibleDefaults(s);
    s.rows[4] = bytesOf<int32_t>(1);                  // globalReference
    s.rows[6] = bytesOf<int32_t>(3);                  // linePatternIndex
    s.rows[18] = bytesOf<int32_t>(1);                 // modifiedDrawingShown
    s.rows[19] = bytesOf<double>(111.0);              // destination point 1 x
    // The destination points lie as x, y pairs from row 19 on: point 5 has its x in row 19 + 2 * 4
    // = 27 and its y in 28. Checking the first x and the last y covers both ends of the run.
    s.rows[28] = bytesOf<double>(555.0);              // destination point 5 y
    s.rows[31] = bytesOf<int32_t>(1);                 // attachMode
    s.rows[32] = bytesOf<int32_t>(0);                 // inputMode
    s.rows[36] = bytesOf<int32_t>(-27);               // textFont height
    // Seven characters with no terminating zero; the loaded face name must still end properly,
    // since it is compared as a C string.
    s.rows[37] = {'C', 'o', 'u', 'r', 'i', 'e', 'r'}; // face name
    s.rows[43] = bytesOf<int32_t>(5);                 // drawCommand
    s.rows[45] = bytesOf<int32_t>(1);                 // drawState
    s.rows[49] = bytesOf<double>(12.25);              // currentZ
    s.rows[54] = bytesOf<int32_t>(1);                 // vertical constraint
    s.rows[55] = bytesOf<int32_t>(0);                 // horizontal
    s.rows[56] = bytesOf<int32_t>(1);                 // snap to points
    s.rows[58] = bytesOf<int32_t>(2);                 // angleUnit: degrees-minutes-seconds
    s.rows[59] = bytesOf<int32_t>(0);                 // angleDirection
    s.rows[60] = bytesOf<int32_t>(300000);            // elementCapacity
    s.rows[61] = bytesOf<int32_t>(7);                 // activeLayer
    std::vector<uint8_t> visible;
    // Builds one row of 100 four-byte flags with only entry 42 off. Checking 42 and its neighbour
    // 41 afterwards shows an offset of a single entry.
    for (int i = 0; i < 100; ++i) {
        const auto v = bytesOf<int32_t>(i == 42 ? 0 : 1);
        visible.insert(visible.end(), v.begin(), v.end());
    }
    s.rows[62] = visible;
    s.rows[67] = bytesOf<int32_t>(1);  // tolvCodesVisible
    s.strings[69] = "M1";              // default marker code
    // The default codes take consecutive rows from 69, so row 73 is index 73 - 69 = 4 of
    // defaultCodes.
    s.strings[73] = "ARCO";            // default arc code
    s.rows[74] = bytesOf<uint16_t>(9); // currentCategory
    s.rows[75] = bytesOf<uint16_t>(8); // currentSet
    // No expectation below looks for this text; the reader has only to get past it and keep the
    // later rows in place.
    s.strings[106] = "ignored";
    s.rows[111] = bytesOf<double>(500.0);      // designScale
    s.rows[112] = bytesOf<double>(42.0);       // sheetWidthCm
    s.rows[124] = bytesOf<int32_t>(1);         // perpendicular
    s.rows[138] = bytesOf<double>(25.0);       // grid step x
    s.rows[154] = bytesOf<uint32_t>(0x123456); // colour 1
    // Colour rows follow each other from 154: row 160 is colorTable[160 - 154], index 6.
    s.rows[160] = bytesOf<uint32_t>(0xABCDEF); // colour 7
    s.rows[166] = bytesOf<uint16_t>(3);        // currentColor
    s.rows[191] = bytesOf<uint16_t>(4);        // currentThickness
    // Rows can also write into the reference elements, here the first one's ref1X and, with row
    // 212, the second one's four-point flag. The expectations on elementList[0] and elementList[1]
    // would fail if the values stayed in the value block only.
    s.rows[193] = bytesOf<double>(10.0);       // reference record 1, 0x30
    // Four rows make two points in the order x, y, x, y; the distinct values 10, 20, 30 and 40
    // would reveal a swap.
    s.rows[199] = bytesOf<double>(10.0);       // joinReferenceSegment
    s.rows[200] = bytesOf<double>(20.0);
    s.rows[201] = bytesOf<double>(30.0);
    s.rows[202] = bytesOf<double>(40.0);
    s.rows[212] = bytesOf<int32_t>(1);    // reference record 2: four points
    s.rows[213] = bytesOf<double>(7.5);   // attachPoint5
    s.rows[225] = bytesOf<int32_t>(4200); // sheetWidth
    std::string error;
    ASSERT_TRUE(read(legacytest::build(s), error)) << error;

    EXPECT_EQ(drawing.formatVersion, -1);
    // Four records load as three elements: the marker, as the extra record, takes the segment's
    // place in element 3.
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.elementList[2], asRead(s.records[3])); // the extra record
    EXPECT_EQ(drawing.globalReference, 1);
    EXPECT_EQ(interaction.linePatternIndex, 3);
    EXPECT_EQ(attachState.modifiedDrawingShown, 1);
    EXPECT_EQ(attachState.destinationPoints[0].x, 111.0);
    EXPECT_EQ(attachState.destinationPoints[4].y, 555.0);
    EXPECT_EQ(attachState.attachMode, 1);
    EXPECT_EQ(interaction.inputMode, InputMode::pointer);
    EXPECT_EQ(drawing.textFont.height, -27);
    EXPECT_STREQ(drawing.textFont.faceName, "Courier");
    EXPECT_EQ(interaction.drawCommand, DrawCommand::circle);
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    EXPECT_EQ(drawing.currentZ, 12.25);
    EXPECT_EQ(interaction.constraintVertical, 1);
    EXPECT_EQ(interaction.constraintHorizontal, 0);
    EXPECT_EQ(interaction.snapToPoints, 1);
    EXPECT_EQ(drawing.angleUnit, 2);
    EXPECT_EQ(drawing.angleDirection, 0);
    EXPECT_EQ(drawing.elementCapacity, 300000);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 7);
    EXPECT_EQ(drawing.layerSettings.layerVisible[42], 0);
    EXPECT_EQ(drawing.layerSettings.layerVisible[41], 1);
    EXPECT_EQ(drawing.layerSettings.tolvCodesVisible, 1);
    EXPECT_EQ(drawing.defaultCodes[0], "M1");
    EXPECT_EQ(drawing.defaultCodes[4], "ARCO");
    EXPECT_EQ(drawing.currentCategory, 9);
    EXPECT_EQ(drawing.currentSet, 8);
    EXPECT_EQ(drawing.designScale, 500.0);
    EXPECT_EQ(drawing.sheetWidthCm, 42.0);
    EXPECT_EQ(interaction.constraintPerpendicular, 1);
    EXPECT_EQ(drawing.gridStep.x, 25.0);
    EXPECT_EQ(drawing.colorTable[0].rgb, 0x123456u);
    EXPECT_EQ(drawing.colorTable[6].rgb, 0xABCDEFu);
    EXPECT_EQ(drawing.colorCount, 7);
    EXPECT_EQ(drawing.currentColor, 3);
    EXPECT_EQ(drawing.currentThickness, 4);
    EXPECT_EQ(drawing.elementList[0].f64(off::ref1X), 10.0);
    EXPECT_EQ(drawing.joinReferenceSegment[0], (point2{10.0, 20.0}));
    EXPECT_EQ(drawing.joinReferenceSegment[1], (point2{30.0, 40.0}));
    EXPECT_EQ(drawing.elementList[1].i32(off::fourPoints), 1);
    EXPECT_EQ(drawing.attachPoint5.x, 7.5);
    EXPECT_EQ(drawing.sheetWidth, 4200);
}

// Checks the layout A row numbers on their own, because no single offset leads from one layout to
// the other: the angle unit moves from row 58 to 66 and the capacity from 60 to 68, but
// globalReference goes from 4 to 3 and the line pattern from 6 to 24.
TEST_F(LegacyDrawingTest, LayoutARestoresItsOwnRows) {
    LegacyContents s;
    s.layoutB = false;
    s.records = {legacytest::reference1(), legacytest::reference2(), marker(1, 1), marker(2, 2),
                 marker(3, 3)};
    legacytest::sensibleDefaults(s);
    s.rows[3] = bytesOf<int32_t>(1);     // globalReference
    s.rows[24] = bytesOf<int32_t>(6);    // linePatternIndex
    s.rows[26] = bytesOf<double>(321.0); // destination point 1 x
    // The attach geometry is one row holding a packed block, not a row per value. The test fills
    // the block with the program's own writer into a 440-byte buffer; the writer gets a bare
    // pointer, so the buffer must be large enough beforehand.
    attachGeometryBlock g;
    g.origin[0] = {1, 2};
    g.destination[3] = {3, 4};
    g.s1 = 0.5;
    std::vector<uint8_t> geometry(440);
    writeAttachGeometry(g, geometry.data());
    s.rows[36] = geometry;
    s.rows[66] = bytesOf<int32_t>(1);    // angleUnit: degrees
    s.rows[68] = bytesOf<int32_t>(1000); // elementCapacity
    s.rows[116] = bytesOf<double>(2.5);  // customUnitFactor
    s.strings[77] = "MK";
    s.rows[162] = bytesOf<uint32_t>(0x010203);
    s.rows[221] = bytesOf<double>(-4.0);  // attachPoint5 x
    s.rows[234] = bytesOf<int32_t>(3000); // sheetHeight
    std::string error;
    ASSERT_TRUE(read(legacytest::build(s), error)) << error;
    EXPECT_EQ(drawing.formatVersion, 4);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.globalReference, 1);
    EXPECT_EQ(interaction.linePatternIndex, 6);
    EXPECT_EQ(attachState.destinationPoints[0].x, 321.0);
    EXPECT_EQ(attachState.attachGeometry.origin[0], (point2{1, 2}));
    EXPECT_EQ(attachState.attachGeometry.destination[3], (point2{3, 4}));
    EXPECT_EQ(drawing.angleUnit, 1);
    EXPECT_EQ(drawing.elementCapacity, 1000);
    EXPECT_EQ(drawing.customUnitFactor, 2.5);
    EXPECT_EQ(drawing.defaultCodes[0], "MK");
    EXPECT_EQ(drawing.colorTable[0].rgb, 0x010203u);
    EXPECT_EQ(drawing.attachPoint5.x, -4.0);
    EXPECT_EQ(drawing.sheetHeight, 3000);
}

// Loads 13 records as 12 elements, checks the picture handling, then saves and loads again. The
// last segment equals the one at index 2, so element 3 stays a segment although the extra record
// replaces it, and the polygon and its two vertices stay together at indexes 4 to 6.
TEST_F(LegacyDrawingTest, LayoutBWithEveryKindAndAMetafileSavesAsTheCurrentLayout) {
    LegacyContents s;
    s.records = {legacytest::reference1(),
                 legacytest::reference2(),
                 segment(10, 20, 30, 40),
                 marker(50, 60),
                 polygonHeader(1, 2, 2),
                 vertex(3, 4, 1),
                 vertex(5, 6, 2),
                 text("Legacy text", 70, 80),
                 picture(typeMetafile, 200, 300),
                 picture(typeBitmap, 400, 500),
                 circle(90, 100, 5),
                 arc(110, 120, 6),
                 segment(10, 20, 30, 40)};
    // One payload for the one metafile record. The bitmap record gets none, and its handles must
    // come out as 0.
    s.metafiles = {{1, 2, 3, 4, 5, 6, 7, 8}};
    legacytest::sensibleDefaults(s);
    std::string error;
    ASSERT_TRUE(read(legacytest::build(s), error)) << error;
    ASSERT_EQ(drawing.elementCount, 12);
    const elemento& meta = drawing.elementList[8];
    ASSERT_EQ(meta.type(), typeMetafile);
    // The saved handle 0x11223344 must have been replaced by one that the picture store knows,
    // with the payload from the end of the file behind it.
    const Picture* p = pictureStore().find(meta.u32(off::metafileHandle));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(drawing.elementList[9].u32(off::bitmapHandle), 0u)
        << "bitmaps of the old layouts have no picture";
    EXPECT_EQ(drawing.elementList[9].u32(off::metafileHandle), 0u);
    EXPECT_EQ(drawing.elementList[4].vertexCount(), 2);
    EXPECT_EQ(drawing.elementList[7].text(), "Legacy text");

    const std::vector<uint8_t> resaved = saveToMemory();
    // This load replaces the drawing, so the reference meta and the pointer p taken above are not
    // used after it; the picture is looked up again by the new handle.
    ASSERT_TRUE(read(resaved, error, "resaved.vlm")) << error;
    EXPECT_EQ(drawing.formatVersion, 9);
    ASSERT_EQ(drawing.elementCount, 12);
    for (int k = 3; k <= 12; ++k) {
        // Maps an element number to its source record: element 3 comes from record 12, the extra
        // one, and element k from record k - 1, so element 9 is the metafile at index 8.
        elemento expected = asRead(s.records[static_cast<size_t>(k == 3 ? 12 : k - 1)]);
        elemento got = drawing.elementList[static_cast<size_t>(k - 1)];
        // The eight bytes from metafileHandle on are kept out of the comparison. For pictures both
        // sides are cleared, as handle values are given out anew on loading; for other kinds,
        // where those bytes are not handles, the expected side takes over what was read.
        std::memset(expected.bytes.data() + off::metafileHandle, 0, 8);
        if (expected.type() == typeMetafile || expected.type() == typeBitmap)
            std::memset(got.bytes.data() + off::metafileHandle, 0, 8);
        else
            std::memcpy(expected.bytes.data() + off::metafileHandle, got.bytes.data() + off::metafileHandle,
                        8);
        EXPECT_EQ(got, expected) << "element " << k;
    }
    const Picture* again = pictureStore().find(drawing.elementList[8].u32(off::metafileHandle));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->bytes.size(), 8u);
}

// Each case must fail with a message that names the file, and must leave the drawing as it was.
// The reader therefore has to reject a file before it replaces any part of the current drawing
// that a save would write.
TEST_F(LegacyDrawingTest, DamagedFilesAreRefusedAndTheDrawingStays) {
    LegacyContents good;
    good.records = {legacytest::reference1(), legacytest::reference2(), marker(1, 2),
                    picture(typeMetafile, 5, 5), marker(3, 4)};
    good.metafiles = {{9, 9, 9, 9}};
    legacytest::sensibleDefaults(good);
    const std::vector<uint8_t> bytes = legacytest::build(good);
    // In layout B the records begin after 8 bytes. The count is 4, and the extra record makes
    // five.
    const size_t recordsEnd = 8 + 5 * kOldRecordBytes;

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* says;
    };
    // Changes one row in a copy of the good file, so a refusal can come only from that row. The
    // numbers are layout B rows, since good keeps the default layout.
    auto withRow = [&](int row, std::vector<uint8_t> v) {
        LegacyContents s = good;
        s.rows[row] = std::move(v);
        return legacytest::build(s);
    };
    const Case cases[] = {
        {"cut in the records",
         [&] { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8 + 3 * kOldRecordBytes); },
         "fewer than"},
        {"cut in the value block",
         [&] { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + recordsEnd + 900); }, ""},
        {"cut in the metafile", [&] { return std::vector<uint8_t>(bytes.begin(), bytes.end() - 2); },
         "metafile"},
        {"count zero",
         [&] {
             LegacyContents s = good;
             s.countOverride = 0;
             return legacytest::build(s);
         },
         "count"},
        {"count above the store",
         [&] {
             LegacyContents s = good;
             s.countOverride = 450001;
             return legacytest::build(s);
         },
         "count"},
        {"angle unit 7", [&] { return withRow(58, bytesOf<int32_t>(7)); }, "angle unit"},
        {"active layer 100", [&] { return withRow(61, bytesOf<int32_t>(100)); }, "active layer"},
        {"301 colours", [&] { return withRow(44, bytesOf<uint16_t>(301)); }, "colour count"},
        {"no circle segments", [&] { return withRow(107, bytesOf<uint16_t>(0)); }, "circle segment"},
        {"an input mode of no meaning", [&] { return withRow(32, bytesOf<int32_t>(3)); }, "input mode"},
        {"drawing command 17", [&] { return withRow(43, bytesOf<int32_t>(17)); }, "drawing command"},
        {"drawing command -1", [&] { return withRow(43, bytesOf<int32_t>(-1)); }, "drawing command"},
        {"a drawing state of no meaning", [&] { return withRow(45, bytesOf<int32_t>(2)); }, "drawing state"},
    };
    // An empty expected text, as for the cut value block, is found in any message, so that case
    // checks only the refusal, the file name and the unchanged drawing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theDocument().OnNewDocument();
        // The drawing gets an element of its own, so that a reader which clears the drawing before
        // it fails would be noticed.
        addElement(typeSegment, 0, 1, 2, 0, 3, 4, 0, 1, 1, 1);
        const std::vector<uint8_t> before = saveToMemory();
        const int32_t count = drawing.elementCount;
        std::string error;
        EXPECT_FALSE(read(c.make(), error, "damaged.vlm"));
        EXPECT_NE(error.find("damaged.vlm"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(drawing.elementCount, count);
        // Comparing the whole saved form covers the settings as well as the elements, which the
        // count alone would not.
        EXPECT_EQ(saveToMemory(), before);
    }
}

// Many records, read in runs on several threads straight from their file positions, come out as
// the plain one-thread read gives them, and the reading goes on just after them.
TEST_F(LegacyDrawingTest, ManyRecordsConvertTheSameOnEveryThreadCount) {
    const uint32_t count = 5000; // many batches of the reader
    std::vector<elemento> records = randomRecords(count, 19);
    // Picture records at the ends of the file and on both sides of a thread's or a batch's bound.
    const std::vector<uint32_t> pictures = {0, 127, 128, 2499, 2500, 2501, count - 1};
    for (const uint32_t i : pictures)
        records[i].setType(i % 2 ? typeMetafile : typeBitmap);
    filetest::Bytes b;
    b.u32(0xC0FFEE); // something before the records, so that their position matters
    for (const elemento& e : records)
        b.raw(legacytest::oldRecord(e));
    // A marker value straight after the records: reading it back shows that the archive stands
    // just behind them, even when other threads fetched the data.
    b.u32(0xFEEDF00D);
    const std::string path = write("records.bin", b.b);

    struct Case {
        const char* name;
        bool onDisk;
        int threads;
    };
    const Case cases[] = {{"memory, one thread", false, 1}, {"memory, five threads", false, 5},
                          {"disk, one thread", true, 1},    {"disk, three threads", true, 3},
                          {"disk, eight threads", true, 8}, {"disk, more threads than batches", true, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile memory(b.b);
        StdioFile disk;
        ASSERT_TRUE(disk.open(path, "rb"));
        // The cast gives both branches the common type ByteFile, so the reference binds to the
        // chosen file itself.
        ByteFile& file = c.onDisk ? static_cast<ByteFile&>(disk) : memory;
        ArchiveReader ar(file, 4096); // a small buffer: the records reach well past it
        EXPECT_EQ(ar.u32(), 0xC0FFEEu);
        std::vector<elemento> out(count);
        for (elemento& e : out)
            e.bytes.fill(0x5A); // the gaps must come out zero whatever was there
        EXPECT_EQ(readOldRecords(ar, out.data(), count, c.threads), pictures);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], asRead(records[i])) << "record " << i;
        // The four bytes of the leading value plus the records; the position must move on as if
        // the archive had read them itself.
        EXPECT_EQ(ar.position(), 4 + count * kOldRecordBytes);
        EXPECT_EQ(ar.u32(), 0xFEEDF00Du);
    }
}

// A drawing large enough to be read on several threads, with a metafile after the records: the
// records, the value block and the payload all land where the one-thread read puts them.
TEST_F(LegacyDrawingTest, ALargeDrawingReadsAsItsRecordsWereWritten) {
    const size_t n = 2 * 8192;
    // Guards the point of the test: with one thread the rest could pass without the shared reading
    // having run at all.
    ASSERT_GT(oldRecordThreads(n + 1), 1) << "the drawing must be large enough to be shared out";
    LegacyContents s;
    s.records = randomRecords(n + 1, 7);
    // The random records at the first two places are replaced, as these belong to the reference
    // records.
    s.records[0] = legacytest::reference1();
    s.records[1] = legacytest::reference2();
    // Index 16284, close to the end, so the payload has to be matched to a record far into the
    // file. Random records contain no pictures, so this is the only one that needs a payload.
    const size_t meta = n - 100;
    s.records[meta] = picture(typeMetafile, 1, 2);
    s.metafiles = {{4, 3, 2, 1}};
    legacytest::sensibleDefaults(s);
    s.rows[61] = bytesOf<int32_t>(7); // activeLayer, a row after the records
    std::string error;
    ASSERT_TRUE(read(legacytest::build(s), error)) << error;
    ASSERT_EQ(drawing.elementCount, static_cast<int32_t>(n));
    EXPECT_EQ(drawing.layerSettings.activeLayer, 7);
    EXPECT_EQ(drawing.elementList[2], asRead(s.records[n])) << "the extra record is element 3";
    // Index 2 was compared above with the extra record. ASSERT stops at the first difference
    // instead of reporting thousands of elements.
    for (size_t k = 3; k < n; ++k) {
        if (k == meta) continue;
        ASSERT_EQ(drawing.elementList[k], asRead(s.records[k])) << "element " << k + 1;
    }
    elemento got = drawing.elementList[meta];
    const Picture* p = pictureStore().find(got.u32(off::metafileHandle));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes, (std::vector<uint8_t>{4, 3, 2, 1}));
    elemento expected = asRead(s.records[meta]);
    // The handle is given out on loading and cannot equal the one in the file by design of the
    // fixture, so the handle bytes are cleared on both sides before the rest is compared.
    std::memset(expected.bytes.data() + off::metafileHandle, 0, 8);
    std::memset(got.bytes.data() + off::metafileHandle, 0, 8);
    EXPECT_EQ(got, expected);
}

// A file that ends before the records it promised, found only while the records are read (it was
// cut after it was opened): an error on every thread count, never records made of nothing.
TEST_F(LegacyDrawingTest, RecordsCutWhileReadAreAnErrorOnEveryThreadCount) {
    const size_t count = 3000;
    std::vector<uint8_t> bytes;
    for (const elemento& e : randomRecords(count, 3)) {
        const std::vector<uint8_t> old = legacytest::oldRecord(e);
        bytes.insert(bytes.end(), old.begin(), old.end());
    }
    // Two cuts: half of the bytes, which ends exactly after record 1500 of 3000, and one byte
    // short, where only the last record is incomplete.
    for (const size_t kept : {count * kOldRecordBytes / 2, count * kOldRecordBytes - 1}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("kept " + std::to_string(kept) + " bytes, " + std::to_string(threads) + " threads");
            CutFile file(
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept)),
                bytes.size() - kept);
            ArchiveReader ar(file);
            std::vector<elemento> out(count);
            // With four threads the failure may arise on a worker. It has to be carried to the
            // calling thread, because an exception that leaves a std::thread's function ends the
            // program.
            EXPECT_THROW(readOldRecords(ar, out.data(), count, threads), ArchiveError);
        }
    }
}

// Records read on several threads still move the progress of the read, in order, and only on the
// thread that reads (the one the window's progress belongs to).
TEST_F(LegacyDrawingTest, RecordsReadOnSeveralThreadsTellTheirProgressOnTheCallingThread) {
    const size_t count = 5000;
    std::vector<uint8_t> bytes;
    for (const elemento& e : randomRecords(count, 5)) {
        const std::vector<uint8_t> old = legacytest::oldRecord(e);
        bytes.insert(bytes.end(), old.begin(), old.end());
    }
    MemoryFile memory(bytes);
    std::vector<double> shares;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    // The callback writes to plain variables without a lock, which relies on the very rule being
    // tested: reports come on the calling thread. The flag stays set once a report has come from
    // elsewhere.
    ReportingFile file(memory, bytes.size(), [&](double share) {
        shares.push_back(share);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    ArchiveReader ar(file);
    std::vector<elemento> out(count);
    readOldRecords(ar, out.data(), count, 4);
    EXPECT_FALSE(elsewhere);
    // At least five reports show that progress moves during the read and not only at its end.
    // Equal neighbours are allowed by is_sorted, and a last share of 1.0 means that the bytes read
    // by the workers were counted in full.
    ASSERT_GE(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

} // namespace
