// The CXF reader: its line rules, each section kind with its layers and attributes, a generated sheet
// of many parcels with islands, and files that must be refused without touching the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Archive.h"
#include "ByteFile.h"
#include "CxfFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "State.h"
#include "TestSupport.h"

namespace {

// Lines joined with CR LF, as the cadastre's files come.
std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// A BORDO section: the code, label height, angle and point, two spare lines, islands and vertices.
std::vector<std::string> bordo(const std::string& code, const std::vector<int>& islands, int outer,
                               double x0 = 1000, double y0 = 500) {
    // The vertex count written to the section covers the boundary and its islands together: an
    // outer ring of 11 with islands {4, 5} gives 20.
    int total = outer;
    for (int n : islands)
        total += n;
    std::vector<std::string> l = {"BORDO",
                                  code,
                                  "1.5",
                                  "0",
                                  std::to_string(x0 + 5),
                                  std::to_string(y0 + 5),
                                  "x",
                                  "y",
                                  std::to_string(islands.size()),
                                  std::to_string(total)};
    for (int n : islands)
        l.push_back(std::to_string(n));
    // Writes n points as X and Y lines, starting at angle 0, so the first is (x0 + r, y0). The
    // first point is not repeated at the end. The boundary has radius 10 and the islands 2, 3 and
    // so on.
    auto ring = [&](int n, double r) {
        for (int i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * i / n;
            l.push_back(std::to_string(x0 + r * std::cos(a)));
            l.push_back(std::to_string(y0 + r * std::sin(a)));
        }
    };
    ring(outer, 10);
    for (size_t i = 0; i < islands.size(); ++i)
        ring(islands[i], 2 + static_cast<double>(i));
    return l;
}

class CxfFileTest : public FreshDrawing {
  protected:
    // With this scale and height a world point (X, Y) lands on the sheet at (X / 0.01, 6000 - Y /
    // 0.01), so Y is turned over. Layer 9 is one that no section in these tests is expected to
    // use, which makes a layer left switched by the import visible.
    void SetUp() override {
        FreshDrawing::SetUp();
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        drawing.layerSettings.activeLayer = 9;
    }
    // Drops the import counts. Tests that look at them, or at the keywords shown, call
    // readCxfRecords themselves.
    static bool import(const std::string& text, std::string& error) {
        MemoryFile f(text);
        CxfImport result;
        return readCxfRecords(f, "sheet.cxf", result, error);
    }
    // Numbers run up to elementCount inclusive. A new drawing already counts 2 records, so the
    // first imported one is number 3.
    static const elemento& element(int32_t k) { return drawing.elementList.element(static_cast<size_t>(k)); }
};

// CR LF counts as one line end, but LF CR counts as two and leaves an empty line between them.
// Tabs vanish, so "12\t34.5" becomes "1234.5", and just one leading blank is dropped. A line of
// 300 characters is cut into 255 and 45.
TEST(CxfLines, EndingsTabsLongLinesAndTheLeadingBlank) {
    EXPECT_EQ(splitCxfLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(splitCxfLines("a\r\n\r\nb\n\r"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(splitCxfLines("12\t34.5\r\n  two blanks\r\n"),
              (std::vector<std::string>{"1234.5", " two blanks"}));
    const std::vector<std::string> split = splitCxfLines(std::string(300, 'x') + "\n");
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].size(), 255u);
    EXPECT_EQ(split[1].size(), 45u);
}

TEST_F(CxfFileTest, ParcelsOfEachKindTakeTheirLayersAndLabels) {
    // Lines outside a section are passed over. The lower-case "bordo" must not be taken for the
    // keyword, or the following "1" would be read as a parcel code.
    std::vector<std::string> lines = {"MAPPA", "bordo", "1"};
    for (const auto& part :
         {bordo("123+", {}, 4), bordo("STRADA", {}, 3), bordo("45", {}, 3), bordo("ACQUA ", {}, 3)})
        lines.insert(lines.end(), part.begin(), part.end());
    std::string error;
    ASSERT_TRUE(import(crlf(lines), error)) << error;
    // Label "123" (layer 2, colour 4), 4 points on layer 1 with thickness 2, 3 on layer 3, label "45"
    // and 3 points on layer 0, 3 on layer 4.
    ASSERT_EQ(drawing.elementCount, 2 + 1 + 4 + 3 + 1 + 3 + 3);
    EXPECT_EQ(element(3).type(), typeText);
    EXPECT_EQ(element(3).text(), "123");
    EXPECT_EQ(element(3).layer(), 2);
    EXPECT_EQ(element(3).textColor(), 4);
    EXPECT_EQ(element(4).type(), typePolygonHeader);
    EXPECT_EQ(element(4).layer(), 1);
    EXPECT_EQ(element(4).u16(off::polyThickness), 2);
    // The header record itself holds the first point, so a ring of n points takes n records and
    // its header counts n - 1 vertices. Here 4 points fill elements 4 to 7 and the count is 3.
    EXPECT_EQ(element(4).vertexCount(), 3);
    EXPECT_EQ(element(8).type(), typePolygonHeader);
    EXPECT_EQ(element(8).layer(), 3);
    EXPECT_EQ(element(11).text(), "45");
    EXPECT_EQ(element(11).layer(), 0);
    EXPECT_EQ(element(11).textColor(), 1);
    EXPECT_EQ(element(12).layer(), 0);
    EXPECT_EQ(element(15).layer(), 4) << "trailing blanks after ACQUA";
    EXPECT_EQ(drawing.layerSettings.activeLayer, 9) << "the active layer is put back";
    // World (1000, 500) + radius 10 at angle 0 is sheet (101000, 6000 - 50000).
    EXPECT_NEAR(element(4).x(), 101000, 1e-6);
    EXPECT_NEAR(element(4).y(), 6000 - 50000, 1e-6);
}

TEST_F(CxfFileTest, IslandsFollowTheirParcel) {
    std::string error;
    ASSERT_TRUE(import(crlf(bordo("77", {4, 5}, 11)), error)) << error;
    ASSERT_EQ(drawing.elementCount, 2 + 1 + 11 + 4 + 5);
    // The label is element 3. The boundary's 11 points take 4 to 14, the first island 15 to 18 and
    // the second 19 to 23, each ring with its own header.
    EXPECT_EQ(element(4).vertexCount(), 10);
    EXPECT_EQ(element(15).type(), typePolygonHeader);
    EXPECT_EQ(element(15).vertexCount(), 3);
    EXPECT_EQ(element(19).vertexCount(), 4);
    EXPECT_EQ(element(19).layer(), 0);
}

TEST_F(CxfFileTest, LinesTextsAndSkippedSections) {
    const std::string text45(45, 'T');
    // A LINEA gives its code, point count and coordinates; two points become a segment, five a
    // polygon. TESTO gives text, height, angle in radians and point. The symbol and fiducial
    // sections add no records, so the text follows the polygon directly as element 9.
    const std::vector<std::string> lines = {
        "LINEA",   "12", "2",     "10",   "20",        "30",
        "40", // a segment
        "LINEA",   "6",  "5",     "1",    "1",         "2",
        "2",       "3",  "3",     "4",    "4",         "5",
        "5", // a polygon
        "SIMBOLO", "1",  "2",     "3",    "FIDUCIALE", "PF01",
        "7",       "8",  "TESTO", text45, "2.5",       "1.5707963267948966",
        "50",      "40", "TESTO", "",     "1",         "0",
        "1",       "1"}; // empty: nothing
    // Set to something other than 0 to tell the two kinds apart: the polygon takes its height from
    // the current point, while the segment stays at 0.
    interaction.currentPoint.z = 12;
    std::string error;
    ASSERT_TRUE(import(crlf(lines), error)) << error;
    ASSERT_EQ(drawing.elementCount, 2 + 1 + 5 + 1);
    EXPECT_EQ(element(3).type(), typeSegment);
    EXPECT_EQ(element(3).layer(), 6);
    EXPECT_EQ(element(3).u16(off::segColor), 5);
    EXPECT_EQ(element(3).u16(off::segLinePattern), 1);
    EXPECT_EQ(element(3).z(), 0);
    EXPECT_EQ(element(3).z2(), 0);
    EXPECT_EQ(element(4).type(), typePolygonHeader);
    EXPECT_EQ(element(4).vertexCount(), 4);
    EXPECT_EQ(element(4).u16(off::polyLinePattern), 3);
    EXPECT_EQ(element(4).z(), 12);
    EXPECT_EQ(element(9).type(), typeText);
    EXPECT_EQ(element(9).layer(), 5);
    // Of the 45 characters given, 40 are kept.
    EXPECT_EQ(element(9).text(), std::string(40, 'T'));
    // 90 degrees less a quarter turn, in gon: 100 - 100.
    EXPECT_EQ(element(9).textAngle(), 0);
}

TEST_F(CxfFileTest, EachSectionKeywordIsShownAsTheReaderReachesIt) {
    std::vector<std::string> lines = bordo("1", {}, 3);
    for (const std::string& l : bordo("2", {}, 3))
        lines.push_back(l); // a run of one kind shows once
    // "BORDI" is no keyword and is passed over with no notice. " LINEA" still counts because the
    // line splitter drops its one leading blank, and it is shown again because a TESTO came
    // between the two LINEA sections.
    for (const std::string& l : std::vector<std::string>{
             "SIMBOLO", "1", "FIDUCIALE", "PF01", "LINEA", "1",      "2", "1", "1", "2", "2", "TESTO", "t",
             "1",       "0", "5",         "5",    "BORDI", " LINEA", "1", "2", "0", "0", "1", "1"})
        lines.push_back(l);
    std::vector<std::string> shown;
    MemoryFile f(crlf(lines));
    CxfImport added;
    std::string error;
    ASSERT_TRUE(readCxfRecords(f, "sheet.cxf", added, error, [&](const std::string& k) {
        shown.push_back(k);
    })) << error;
    EXPECT_EQ(shown, (std::vector<std::string>{"BORDO", "SIMBOLO", "FIDUCIALE", "LINEA", "TESTO", "LINEA"}));

    // A refused file has shown the sections up to the one that stopped it.
    shown.clear();
    // The LINEA promises two points but has one coordinate. Its keyword is expected all the same,
    // so the notice has to come before the section's contents are read.
    MemoryFile cut(crlf({"TESTO", "t", "1", "0", "5", "5", "LINEA", "1", "2", "1"}));
    EXPECT_FALSE(
        readCxfRecords(cut, "sheet.cxf", added, error, [&](const std::string& k) { shown.push_back(k); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"TESTO", "LINEA"}));
}

TEST_F(CxfFileTest, LineCodesGiveColourAndPattern) {
    // Each entry is a line code with the colour and pattern expected for it. Code 12 alone changes
    // the colour, to 5; codes 5, 6 and 99 keep colour 1 and differ in pattern.
    const std::vector<std::pair<int, std::pair<int, int>>> table = {{1, {1, 1}}, {11, {1, 1}}, {12, {5, 1}},
                                                                    {5, {1, 4}}, {6, {1, 3}},  {99, {1, 2}}};
    std::vector<std::string> lines;
    for (const auto& [code, expected] : table) {
        (void)expected;
        for (const char* l : {"LINEA"})
            lines.push_back(l);
        lines.push_back(std::to_string(code));
        for (const char* l : {"2", "1", "1", "2", "2"})
            lines.push_back(l);
    }
    std::string error;
    ASSERT_TRUE(import(crlf(lines), error)) << error;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(table[i].first));
        // Every section has two points and so adds exactly one segment, which puts table entry i
        // at element 3 + i.
        const elemento& e = element(static_cast<int32_t>(3 + i));
        EXPECT_EQ(e.u16(off::segColor), table[i].second.first);
        EXPECT_EQ(e.u16(off::segLinePattern), table[i].second.second);
    }
}

TEST_F(CxfFileTest, AGeneratedSheetOfManyParcelsWithIslands) {
    std::ostringstream sheet;
    sheet << "MAPPA\nFOGLIO 12\n";
    int expectedRecords = 0;
    for (int p = 0; p < 600; ++p) {
        // Multiples of 7 get two islands, other multiples of 5 get one, and the rest none. The
        // test for 7 comes first, so parcel 35 has islands of 3 and 4 points.
        const std::vector<int> islands = p % 7 == 0   ? std::vector<int>{3, 4}
                                         : p % 5 == 0 ? std::vector<int>{5}
                                                      : std::vector<int>{};
        const int outer = 4 + p % 9;
        const std::string code = p % 3 == 0 ? std::to_string(p) + "+" : std::to_string(p);
        // Parcels stand 25 apart in rows of 30, wider than their diameter of 20. Odd parcels have
        // a blank before every line and every fourth parcel ends its lines with LF alone, so both
        // line rules are mixed within one file.
        for (const std::string& l : bordo(code, islands, outer, 100 + (p % 30) * 25, 100 + (p / 30) * 25))
            sheet << (p % 2 ? " " : "") << l << (p % 4 ? "\r\n" : "\n");
        // One record for the label, as all codes here are numbers, and one for each point. Parcel
        // 0 has 4 boundary points and islands of 3 and 4, which makes 12.
        expectedRecords += 1 + outer;
        for (int n : islands)
            expectedRecords += n;
        if (p % 50 == 0) sheet << "TESTO\nVia Roma\n2\n0\n" << 100 + p << "\n200\n";
        if (p % 50 == 0) expectedRecords += 1;
    }
    std::string error;
    ASSERT_TRUE(import(sheet.str(), error)) << error;
    EXPECT_EQ(drawing.elementCount, 2 + expectedRecords);
    // Every polygon header is followed by exactly its vertex records.
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        const elemento& e = element(k);
        if (e.type() != typePolygonHeader) continue;
        // Vertex records are numbered from 1 within their ring. A wrong count in a header would
        // make later code read a neighbouring ring's records as its own.
        for (int v = 1; v <= e.vertexCount(); ++v) {
            ASSERT_EQ(element(k + v).type(), typePolygonVertex) << "element " << k + v;
            ASSERT_EQ(element(k + v).vertexNumber(), v);
        }
        // The last ring has no record after it to look at.
        if (k + e.vertexCount() + 1 <= drawing.elementCount) {
            EXPECT_NE(element(k + e.vertexCount() + 1).type(), typePolygonVertex);
        }
    }
}

TEST_F(CxfFileTest, GeoreferenceIsTakenFromTheWorldReferenceRecord) {
    // Reference record 1 holds the record count at the georeference flag's offset of record 2.
    drawing.elementList[0].setI32(off::recordCount, 2);
    std::string error;
    ASSERT_TRUE(import(crlf({"LINEA", "1", "2", "1", "2", "3", "4"}), error)) << error;
    // The expected point is the plain conversion of world (1, 2): 1 / 0.01 = 100 and 6000 - 2 /
    // 0.01 = 5800. The 2 written into the first record must not shift it.
    EXPECT_NEAR(element(3).x(), 100, 1e-9);
    EXPECT_NEAR(element(3).y(), 6000 - 200, 1e-9);
}

TEST_F(CxfFileTest, BadFilesAreRefusedByLineAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* says;
    };
    // The numbers in the messages count from 1 over the whole file: in the coordinate case "3a" is
    // the sixth line, the X of the second point. The case of no points has a valid LINEA after it,
    // which must not be imported either.
    const Case cases[] = {
        {"islands larger than the parcel", bordo("1", {4, 5}, 11), ""},
        {"a line of no points", {"LINEA", "1", "0", "LINEA", "1", "2", "0", "0", "1", "1"}, "line 3"},
        {"more points than lines", {"LINEA", "1", "900000", "1", "2"}, "line 3"},
        {"a negative island count",
         {"BORDO", "1", "1", "0", "0", "0", "x", "y", "-2", "3", "0", "0"},
         "line 9"},
        {"a coordinate that is no number", {"LINEA", "1", "2", "1", "2", "3a", "4"}, "line 6"},
        {"a section cut short", {"TESTO", "text", "1", "0", "5"}, "ends"},
        {"a count that is no number", {"LINEA", "1", "two"}, "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = c.lines;
        // The islands need 4 + 5 = 9 points, so a total of 8 cannot hold even them. bordo() always
        // writes a matching total, hence the replacement here.
        if (std::string(c.name) == "islands larger than the parcel") lines[9] = "8"; // N below the island sum
        theDocument().OnNewDocument();
        addElement(typeSegment, 0, 1, 2, 0, 3, 4, 0, 1, 1, 1);
        // The drawing gets one segment first, so the comparison would also show an existing
        // element being lost or altered, not just new ones left behind.
        const std::vector<uint8_t> before = saveToMemory();
        std::string error;
        EXPECT_FALSE(import(crlf(lines), error));
        EXPECT_NE(error.find("\"sheet.cxf\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(saveToMemory(), before);
    }
}

TEST_F(CxfFileTest, CountsAreCheckedBeforeAnythingIsComputedFromThem) {
    // Vertex and island counts at the ends of the 64-bit range: each is refused by its own value,
    // never by one computed from it.
    struct Case {
        const char* islands;
        const char* vertices;
        const char* says;
    };
    // Subtracting 1 from the lowest value, or adding 1 to the highest, would overflow a signed
    // 64-bit integer, so a check built on such a sum could pass by accident. The last case is one
    // above the range and is refused while being read as a number.
    const Case cases[] = {
        {"0", "-9223372036854775808", "line 10: the parcel's -9223372036854775808 vertices leave none"},
        {"1", "-9223372036854775808", "line 10: the parcel's -9223372036854775808 vertices leave none"},
        {"9223372036854775807", "9223372036854775807", "line 10: the parcel's 9223372036854775807 vertices"},
        {"-9223372036854775808", "3", "line 9: the island count -9223372036854775808 cannot be"},
        {"0", "9223372036854775807", "line 10: the parcel's 9223372036854775807 vertices are more than"},
        {"2", "98305", "line 10: the parcel's 98305 vertices are more than its boundary and 2 islands"},
        {"0", "9223372036854775808",
         "line 10: the vertex count \"9223372036854775808\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.islands) + " islands, " + c.vertices + " vertices");
        theDocument().OnNewDocument();
        std::string error;
        EXPECT_FALSE(import(
            crlf({"BORDO", "1", "1", "0", "0", "0", "x", "y", c.islands, c.vertices, "1", "0", "0"}), error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(drawing.elementCount, 2);
    }
    // An island count above the 32-bit range with a parcel that cannot hold it.
    theDocument().OnNewDocument();
    std::string error;
    // 4294967296 is 2 to the power 32. Cut to 32 bits it would become 0 islands, and 5 vertices
    // would then look like a valid parcel.
    EXPECT_FALSE(import(crlf({"BORDO", "1", "1", "0", "0", "0", "x", "y", "4294967296", "5"}), error));
    EXPECT_NE(
        error.find("line 10: the parcel's 5 vertices leave none for its boundary and 4294967296 islands"),
        std::string::npos)
        << error;
}

TEST_F(CxfFileTest, NonFiniteNumbersAreRefusedAlikeByLine) {
    // 1e309 is written as an ordinary number but exceeds the largest double, about 1.8e308, so it
    // must fail like "inf". For "1,5e400" the expected complaint is about its size, not its comma.
    for (const char* value :
         {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e309", "-1e309", "1,5e400"}) {
        SCOPED_TRACE(value);
        theDocument().OnNewDocument();
        addElement(typeSegment, 0, 1, 2, 0, 3, 4, 0, 1, 1, 1);
        const std::vector<uint8_t> before = saveToMemory();
        std::string error;
        EXPECT_FALSE(import(crlf({"LINEA", "1", "2", "1", "2", value, "4"}), error));
        EXPECT_NE(
            error.find(std::string("line 6: the X coordinate \"") + value + "\" is not a finite number"),
            std::string::npos)
            << error;
        EXPECT_EQ(saveToMemory(), before);
    }
    // A value too small to be told from 0 is 0; the same for a label angle.
    theDocument().OnNewDocument();
    std::string error;
    // 1e-400 lies below the smallest positive double, about 4.9e-324. Underflow is accepted where
    // overflow is refused.
    ASSERT_TRUE(import(crlf({"LINEA", "1", "2", "1e-400", "2", "3", "4"}), error)) << error;
    EXPECT_EQ(element(3).x(), 0);
    EXPECT_FALSE(import(crlf({"TESTO", "t", "1", "inf", "5", "5"}), error));
    EXPECT_NE(error.find("line 4: the text angle \"inf\" is not a finite number"), std::string::npos)
        << error;
}

TEST_F(CxfFileTest, ASheetLargerThanTheRoomLeftKeepsTheSectionsThatFit) {
    // Room for 12 records: the first parcel (label and 6 vertices) and the segment fit, the second
    // parcel (label and 6 vertices) does not, and nothing after it is read, not even a broken line.
    drawing.elementCapacity = 14;
    std::vector<std::string> lines = bordo("1", {}, 6);
    for (const std::string& l : std::vector<std::string>{"LINEA", "1", "2", "1", "1", "2", "2"})
        lines.push_back(l);
    for (const std::string& l : bordo("2", {}, 6))
        lines.push_back(l);
    for (const std::string& l : std::vector<std::string>{"LINEA", "1", "2", "not a number"})
        lines.push_back(l);
    MemoryFile f(crlf(lines));
    CxfImport result;
    std::string error;
    // Running out of room is reported through the result, not as a failure. After 7 + 1 records 4
    // places are still free, but the second parcel needs 7 and is left out whole, never cut to
    // fit.
    ASSERT_TRUE(readCxfRecords(f, "sheet.cxf", result, error)) << error;
    EXPECT_TRUE(result.stoppedAtCapacity);
    EXPECT_EQ(result.added, 8u);
    EXPECT_EQ(drawing.elementCount, 2 + 8);
    EXPECT_EQ(element(4).vertexCount(), 5);
    EXPECT_EQ(element(10).type(), typeSegment);

    // A sheet that fits exactly says nothing of capacity.
    theDocument().OnNewDocument();
    drawing.elementCapacity = 2 + 8;
    // The first parcel is 10 lines plus 12 coordinates, with no island sizes, and the LINEA is 7
    // lines. Together they need exactly the 8 places available.
    MemoryFile exact(crlf(std::vector<std::string>(lines.begin(), lines.begin() + 10 + 12 + 7)));
    // The same result object is passed again while its flag is still true from the first import,
    // so the reader has to reset it.
    ASSERT_TRUE(readCxfRecords(exact, "sheet.cxf", result, error)) << error;
    EXPECT_FALSE(result.stoppedAtCapacity);
    EXPECT_EQ(drawing.elementCount, 10);
}

TEST(CxfLines, LinesAcrossTheReadersPiecesAreReadWhole) {
    // Lines of every length up to 300 with each ending, so that ends, CR LF pairs and 255-character
    // cuts fall on the boundaries of the reader's pieces. A 255-character line ends at its last
    // character: its line end then ends an empty line.
    std::string text;
    std::vector<std::string> expected;
    const char* endings[] = {"\r\n", "\n", "\r"};
    for (int i = 0; i < 3000; ++i) {
        // 37 and 301 share no factor, so the lengths run through all of 0 to 300 before repeating.
        // As 301 is no multiple of 3 either, each length meets each ending within 903 lines.
        const size_t length = static_cast<size_t>(i * 37 % 301);
        // Each line is one repeated letter and its neighbours use others, so a character put into
        // the wrong line shows up in the comparison.
        const std::string line(length, static_cast<char>('a' + i % 26));
        text += line + endings[i % 3];
        expected.push_back(line.substr(0, 255));
        // A line of 300 characters leaves 45 for a second line, and that one is ended by the line
        // end.
        if (length > 255) expected.push_back(line.substr(255));
        if (length == 255) expected.push_back("");
    }
    // Guards the test's own purpose: if the lines were made shorter or fewer, the text might no
    // longer cross several boundaries. Now it is roughly 450,000 characters, against the 196,608
    // required.
    ASSERT_GT(text.size(), 3u * 64 * 1024);
    EXPECT_EQ(splitCxfLines(text), expected);
}

} // namespace
