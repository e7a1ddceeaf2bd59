// The DXF reader on hand-made files: code pages and escapes, OCS conversion, heavy polylines,
// attributes, and damaged or hostile input, which is refused with a kit error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "KitError.h"
#include "KitFiles.h"

using namespace kit;

namespace {

// A DXF text from "code\nvalue" pairs written as one string with '|' between lines.
std::string dxf(const std::string& pipes) {
    // The pipe is purely a separator here, so no value in a test can contain one; each pipe ends a
    // code line or a value line. The final newline closes the last value, which callers leave
    // without a pipe.
    std::string s = pipes;
    for (char& c : s)
        if (c == '|') c = '\n';
    return s + "\n";
}

// Wraps entity pairs in a minimal file with a header and one ENTITIES section. The entities string
// must be empty or end with a pipe, because "0|ENDSEC" is joined straight onto it. Without that
// pipe the last value and the code 0 would run together into one line.
std::string withHeader(const std::string& version, const std::string& entities,
                       const std::string& codepage = "ANSI_1252") {
    return dxf("0|SECTION|2|HEADER|9|$ACADVER|1|" + version + "|9|$DWGCODEPAGE|3|" + codepage +
               "|0|ENDSEC|0|SECTION|2|ENTITIES|" + entities + "0|ENDSEC|0|EOF");
}

// Returns the single entity of model space. The size check is not fatal, so at(0) is what stops an
// empty space, by throwing instead of reading past the end. The reference points into the
// database, which the caller has to keep alive while using it.
const Entity& only(const Database& db) {
    EXPECT_EQ(db.modelSpace().entities.size(), 1u);
    return *db.modelSpace().entities.at(0);
}

TEST(DxfReader, CodePageBeforeR2007AndEscapes) {
    // Three cases in one string: byte E4 is a-umlaut in code page 1252 and becomes C3 A4 in UTF-8,
    // \U+03A9 becomes Omega (CE A9), and \U+zz has no hex digits, so it stays as literal text.
    const std::string text = "0|TEXT|8|0|10|1|20|2|40|1|1|\xE4 \\U+03A9 \\U+zz|";
    auto db = readDxf(withHeader("AC1015", text));
    EXPECT_EQ(static_cast<const Text&>(only(*db)).textString, "\xC3\xA4 \xCE\xA9 \\U+zz");
}

TEST(DxfReader, OtherCodePagesOfTheHeader) {
    auto db = readDxf(withHeader("AC1015", "0|TEXT|8|0|40|1|1|\xC0\xE1|", "ANSI_1251"));
    EXPECT_EQ(static_cast<const Text&>(only(*db)).textString, "\xD0\x90\xD0\xB1"); // Cyrillic A, be
    EXPECT_TRUE(db->warnings.empty());
    // A code page the reader doesn't know is no error. The text is decoded as 1252 would decode
    // it, E4 giving C3 A4, and one warning records the fallback.
    auto unknown = readDxf(withHeader("AC1015", "0|TEXT|8|0|40|1|1|\xE4|", "ANSI_99999"));
    EXPECT_EQ(static_cast<const Text&>(only(*unknown)).textString, "\xC3\xA4");
    EXPECT_EQ(unknown->warnings.size(), 1u);
}

TEST(DxfReader, Utf8FromR2007AndInvalidBytesReplaced) {
    // From AC1021 on the bytes are UTF-8 whatever $DWGCODEPAGE says: the header still names
    // ANSI_1252, yet C3 A4 stays one letter. The lone FF can't occur in UTF-8 and becomes U+FFFD
    // (EF BF BD), while the \U+20AC escape is still resolved to the euro sign.
    auto db = readDxf(withHeader("AC1021", "0|TEXT|8|0|40|1|1|\xC3\xA4\xFF\\U+20AC|"));
    EXPECT_EQ(static_cast<const Text&>(only(*db)).textString, "\xC3\xA4\xEF\xBF\xBD\xE2\x82\xAC");
}

TEST(DxfReader, FileWithoutHeaderIsRelease12) {
    auto db = readDxf(dxf("0|SECTION|2|ENTITIES|0|LINE|8|A|10|1|20|2|11|3|21|4|0|ENDSEC|0|EOF"));
    EXPECT_EQ(db->version, DxfVersion::R12);
    const auto& l = static_cast<const Line&>(only(*db));
    EXPECT_EQ(l.end, (Vec3{3, 4, 0}));
    EXPECT_EQ(db->layerName(l), "A"); // a layer named by an entity only is created
}

TEST(DxfReader, WindowsLineEndsPaddedCodesAndByteOrderMark) {
    // Group codes are padded to three columns as many writers do, and the text value has blanks at
    // both ends. Trimming must therefore apply to code lines and never to string values.
    std::string text = dxf("  0|SECTION|  2|ENTITIES|  0|TEXT|  8|Layer 1| 10|1.5| 20|-2| 40|2.5|  1| padded "
                           "text |  0|ENDSEC|  0|EOF");
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The same drawing with LF, with CRLF, and with CRLF after a UTF-8 byte order mark. A carriage
    // return left on a value would show up in the text and in the layer name, and an unskipped
    // mark would spoil the first group code.
    for (const std::string& variant : {text, crlf, "\xEF\xBB\xBF" + crlf}) {
        auto db = readDxf(variant);
        const auto& t = static_cast<const Text&>(only(*db));
        EXPECT_EQ(t.textString, " padded text "); // blanks in strings are kept
        EXPECT_EQ(t.position, (Vec3{1.5, -2, 0}));
        EXPECT_EQ(db->layerName(t), "Layer 1");
    }
}

TEST(DxfReader, ObjectCoordinatesBecomeWorld) {
    // With the normal (0,0,-1) the arbitrary axis rule gives X = (-1,0,0) and Y = (0,1,0), so the
    // object point (1,2,3) becomes (-1,2,-3) in world coordinates. The polyline has no Z per
    // vertex: its elevation 5 (code 38) serves as Z before the conversion, so (2,1) ends as
    // (-2,1,-5).
    auto db = readDxf(withHeader("AC1015",
                                 "0|CIRCLE|8|0|10|1|20|2|30|3|40|4|210|0|220|0|230|-1|"
                                 "0|LWPOLYLINE|8|0|90|2|70|1|38|5|10|1|20|1|10|2|20|1|210|0|220|0|230|-1|"));
    const auto& c = static_cast<const Circle&>(*db->modelSpace().entities[0]);
    EXPECT_EQ(c.center, (Vec3{-1, 2, -3}));
    const auto& p = static_cast<const Polyline&>(*db->modelSpace().entities[1]);
    ASSERT_EQ(p.numVerts(), 2u);
    EXPECT_TRUE(p.isClosed());
    EXPECT_EQ(p.getPointAt(1), (Vec3{-2, 1, -5}));
}

TEST(DxfReader, ColourLineweightVisibilityAndLayerState) {
    // A negative layer colour means the layer is off, so 62|-3 is colour 3 switched off; flag 4 in
    // code 70 is locked and flag 1 is frozen. DASHED has no LTYPE record here, yet the layer must
    // still resolve to a linetype of that name.
    auto db =
        readDxf(dxf("0|SECTION|2|HEADER|9|$ACADVER|1|AC1018|0|ENDSEC|0|SECTION|2|TABLES|0|TABLE|2|LAYER|70|2|"
                    "0|LAYER|2|Off|70|4|62|-3|6|DASHED|0|LAYER|2|On|70|1|62|7|0|ENDTAB|0|ENDSEC|"
                    "0|SECTION|2|ENTITIES|"
                    "0|LINE|8|Off|62|0|370|35|60|1|0|LINE|8|On|62|5|420|1193046|0|LINE|8|On|"
                    "0|ENDSEC|0|EOF"));
    const auto& e = db->modelSpace().entities;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(e[0]->color.isByBlock());
    EXPECT_EQ(e[0]->lineWeight, 35);
    EXPECT_TRUE(e[0]->invisible);
    EXPECT_TRUE(db->layerOf(*e[0]).isOff());
    EXPECT_TRUE(db->layerOf(*e[0]).locked);
    EXPECT_EQ(db->linetypes[static_cast<std::size_t>(db->layerOf(*e[0]).linetypeIndex)].name, "DASHED");
    // Both 62|5 and 420|1193046 are present and the true colour wins. 1193046 is 0x123456, which
    // splits into red 0x12, green 0x34 and blue 0x56.
    EXPECT_EQ(e[1]->color, Color::byRgb(0x12, 0x34, 0x56));
    // The third line carries neither colour nor lineweight codes, so it shows the defaults, both
    // of them by layer.
    EXPECT_TRUE(e[2]->color.isByLayer());
    EXPECT_EQ(e[2]->lineWeight, kLineWeightByLayer);
    EXPECT_TRUE(db->layerOf(*e[2]).frozen);
}

TEST(DxfReader, HeavyPolylinesAndInsertAttributes) {
    // Three entities whose parts follow as separate records up to SEQEND: a closed 2D polyline, a
    // polyface mesh (flag 64) and an insert with one attribute. In the mesh, vertices flagged 192
    // (128 + 64) hold positions and those flagged 128 alone hold faces, whose codes 71 to 73 are
    // vertex numbers counted from 1.
    auto db = readDxf(withHeader(
        "AC1009",
        "0|POLYLINE|8|0|66|1|10|0|20|0|30|2|70|1|"
        "0|VERTEX|8|0|10|1|20|1|0|VERTEX|8|0|10|2|20|1|42|1|0|SEQEND|8|0|"
        "0|POLYLINE|8|0|66|1|70|64|71|3|72|2|"
        "0|VERTEX|10|0|20|0|70|192|0|VERTEX|10|1|20|0|70|192|0|VERTEX|10|1|20|1|70|192|"
        "0|VERTEX|70|128|71|1|72|2|73|3|0|VERTEX|70|128|71|1|72|2|73|99|0|SEQEND|"
        "0|INSERT|8|0|66|1|2|B|10|1|20|2|0|ATTRIB|8|0|10|1|20|2|40|1|1|v|2|TAG|70|1|0|SEQEND|8|0|"));
    const auto& e = db->modelSpace().entities;
    ASSERT_EQ(e.size(), 3u);
    const auto& p2 = static_cast<const Polyline2d&>(*e[0]);
    ASSERT_EQ(p2.vertices.size(), 2u);
    // The vertices have no code 30. Their Z of 2 comes from the elevation in the POLYLINE record,
    // so it must be kept until the vertices are read.
    EXPECT_EQ(p2.vertices[1].position, (Vec3{2, 1, 2}));
    EXPECT_DOUBLE_EQ(p2.vertices[1].bulge, 1);
    const auto& pf = static_cast<const PolyFaceMesh&>(*e[1]);
    EXPECT_EQ(pf.vertices.size(), 3u);
    EXPECT_EQ(pf.faces.size(), 1u); // the face naming vertex 99 is dropped
    const auto& ins = static_cast<const BlockReference&>(*e[2]);
    ASSERT_EQ(ins.attributes.size(), 1u);
    EXPECT_EQ(ins.attributes[0]->tag, "TAG");
    EXPECT_TRUE(ins.attributes[0]->isInvisible());
    // An insert naming an undefined block is kept, attributes included, with index -1. Code that
    // follows blockIndex has to test for this first.
    EXPECT_EQ(ins.blockIndex, -1); // no such block
}

TEST(DxfReader, EntitiesOfAllSpacesGoToTheirBlocks) {
    // One entity for each destination: the line inside BLOCK belongs to DOOR, the line with 67|1
    // goes to paper space although it stands in ENTITIES, and the circle without code 67 goes to
    // model space.
    auto db = readDxf(dxf("0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|DOOR|70|0|10|1|20|1|0|LINE|8|0|0|ENDBLK|8|0|"
                          "0|ENDSEC|0|SECTION|2|ENTITIES|0|LINE|8|0|67|1|0|CIRCLE|8|0|40|1|0|ENDSEC|0|EOF"));
    // The block is stored as DOOR and looked up as "door", so the search ignores case.
    const int32_t door = db->findBlock("door");
    ASSERT_GE(door, 0);
    EXPECT_EQ(db->blocks[static_cast<std::size_t>(door)]->entities.size(), 1u);
    EXPECT_EQ(db->blocks[static_cast<std::size_t>(door)]->basePoint, (Vec3{1, 1, 0}));
    EXPECT_EQ(db->blocks[static_cast<std::size_t>(db->getPaperSpaceId())]->entities.size(), 1u);
    EXPECT_EQ(only(*db).isA(), ClassId::Circle);
}

TEST(DxfReader, BinaryIsReadAndCutFilesAreRefused) {
    // Release 2000 binary: two-byte group codes.
    std::string b(std::string("AutoCAD Binary DXF\r\n\x1a\0", 22));
    // Writes a group code as two bytes, low byte first. This helper and the two after it append to
    // b in the order they are called, which the comma operators below guarantee.
    auto code = [&](int c) { b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8); };
    auto s = [&](const char* v) { b.append(v), b += '\0'; };
    auto d = [&](double v) {
        char tmp[8];
        std::memcpy(tmp, &v, 8);
        b.append(tmp, 8);
    };
    code(0), s("SECTION"), code(2), s("ENTITIES"), code(0), s("LINE"), code(8), s("L"), code(10), d(1.5),
        code(20), d(2), code(11), d(3), code(21), d(4), code(62), b.append("\x02\x00", 2), code(0),
        s("ENDSEC"), code(0), s("EOF");
    auto db = readDxf(b);
    const auto& l = static_cast<const Line&>(only(*db));
    EXPECT_EQ(l.start, (Vec3{1.5, 2, 0}));
    EXPECT_EQ(l.color, Color::byAci(2));
    // Cut anywhere inside, the file is refused.
    for (std::size_t cut = 23; cut < b.size() - 6; cut += 3) // not at the very end: a missing EOF is accepted
        EXPECT_THROW(readDxf(b.substr(0, cut)), KitError) << cut;
}

struct BadCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // A std::string and not a C string, because the DWG case contains null bytes.
    std::string data;
    ErrorCode code;
};

class Hostile : public ::testing::TestWithParam<BadCase> {};

TEST_P(Hostile, IsRefusedWithItsKitError) {
    try {
        readDxf(GetParam().data);
        // FAIL returns from the test and doesn't throw, so the handler below can't swallow it. An
        // exception of another type also fails the test, because only KitError is caught.
        FAIL() << "read without error";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.what();
        EXPECT_FALSE(e.description().empty());
    }
}

// Cases that look alike differ in code. Input that ends inside a section is TruncatedFile;
// complete input whose records don't nest, such as a tag after ENDSEC or an ENDSEC while a block
// is open, is InvalidStructure. 1e999 is well-formed but exceeds the range of a double, so it is
// InvalidValue just like 1.2.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    ::testing::Values(BadCase{"empty", "", ErrorCode::NotADrawingFile},
                      BadCase{"text", "hello world\nthis is not a drawing\n", ErrorCode::NotADrawingFile},
                      BadCase{"dwg", std::string("AC1015\0\0\0\0\0", 11), ErrorCode::DwgNotSupported},
                      BadCase{"truncated", dxf("0|SECTION|2|ENTITIES|0|LINE|8|0|10|1"),
                              ErrorCode::TruncatedFile},
                      BadCase{"noEndsec", dxf("0|SECTION|2|ENTITIES|0|LINE|8|0"), ErrorCode::TruncatedFile},
                      BadCase{"badCode", dxf("0|SECTION|2|ENTITIES|0|LINE|x8|0|0|ENDSEC|0|EOF"),
                              ErrorCode::InvalidGroupCode},
                      BadCase{"badReal", dxf("0|SECTION|2|ENTITIES|0|LINE|10|1.2.3|0|ENDSEC|0|EOF"),
                              ErrorCode::InvalidValue},
                      BadCase{"infinite", dxf("0|SECTION|2|ENTITIES|0|LINE|10|1e999|0|ENDSEC|0|EOF"),
                              ErrorCode::InvalidValue},
                      BadCase{"newVersion", withHeader("AC1040", ""), ErrorCode::UnsupportedVersion},
                      BadCase{"shortVersion", withHeader("AC10", ""), ErrorCode::UnsupportedVersion},
                      BadCase{"strayTag", dxf("0|SECTION|2|ENTITIES|0|LINE|0|ENDSEC|8|0|0|EOF"),
                              ErrorCode::InvalidStructure},
                      BadCase{"wrongEnd", dxf("0|SECTION|2|BLOCKS|0|BLOCK|2|A|0|LINE|0|ENDSEC|0|EOF"),
                              ErrorCode::InvalidStructure}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DxfReader, OlderReleasesAndOldMacintoshLineEndsAreRead) {
    // Releases before R12 are all reported as R12. AC2.10 is accepted here because it is the value
    // of $ACADVER; the same letters as the first bytes of a file mark a DWG, which
    // DwgFilesGiveTheirOwnError checks.
    for (const char* version : {"AC1006", "AC1004", "AC1002", "AC2.10"}) {
        auto db = readDxf(withHeader(version, "0|LINE|8|0|10|1|20|2|11|3|21|4|"));
        EXPECT_EQ(db->version, DxfVersion::R12) << version;
        EXPECT_EQ(static_cast<const Line&>(only(*db)).end, (Vec3{3, 4, 0})) << version;
    }
    std::string mac = withHeader("AC1009", "0|LINE|8|0|10|1|20|2|11|3|21|4|");
    // Leaves lone carriage returns as the only line ends, so a reader that split on line feeds
    // alone would see one long line.
    for (char& c : mac)
        if (c == '\n') c = '\r';
    auto db = readDxf(mac);
    EXPECT_EQ(static_cast<const Line&>(only(*db)).start, (Vec3{1, 2, 0}));
}

TEST(DxfReader, HeaderExtentsAreRead) {
    auto db = readDxf(
        dxf("0|SECTION|2|HEADER|9|$EXTMIN|10|-1|20|-2|30|-3|9|$EXTMAX|10|4|20|5|30|6|0|ENDSEC|0|EOF"));
    EXPECT_EQ(db->extMin, (Vec3{-1, -2, -3}));
    EXPECT_EQ(db->extMax, (Vec3{4, 5, 6}));
}

TEST(DxfReader, SmoothedMeshKeepsItsControlPointsAndFitVerticesAreTyped) {
    // A 2 x 2 mesh smoothed into 3 x 3: four control points (16) and nine fitted points (8).
    std::string mesh = "0|POLYLINE|8|0|66|1|70|20|71|2|72|2|73|3|74|3|75|5|";
    for (int i = 0; i < 9; ++i)
        mesh += "0|VERTEX|8|0|10|" + std::to_string(i) + "|20|9|70|72|";
    for (int i = 0; i < 4; ++i)
        mesh += "0|VERTEX|8|0|10|" + std::to_string(i) + "|20|0|70|80|";
    mesh += "0|SEQEND|";
    // A 3D polyline (8) with a spline fit (4). Its vertices carry 48 = 32 + 16 for a control
    // point, 40 = 32 + 8 for a fitted one and 32 for a plain one, in the order the type checks
    // below expect.
    mesh += "0|POLYLINE|8|0|66|1|70|12|0|VERTEX|10|0|70|48|0|VERTEX|10|1|70|40|0|VERTEX|10|2|70|32|0|SEQEND|";
    auto db = readDxf(withHeader("AC1009", mesh));
    const auto& e = db->modelSpace().entities;
    ASSERT_EQ(e.size(), 2u);
    const auto& m = static_cast<const PolygonMesh&>(*e[0]);
    EXPECT_EQ(m.mSize, 2);
    EXPECT_EQ(m.nSize, 2);
    ASSERT_EQ(m.vertices.size(), 4u);
    // Fitted points have y = 9 and control points y = 0. Vertex 3 at (3,0,0) therefore proves that
    // the control points were kept, since the fourth fitted point is (3,9,0).
    EXPECT_EQ(m.vertices[3], (Vec3{3, 0, 0}));
    const auto& p = static_cast<const Polyline3d&>(*e[1]);
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[0].type, VertexType::Control);
    EXPECT_EQ(p.vertices[1].type, VertexType::Fit);
    EXPECT_EQ(p.vertices[2].type, VertexType::Simple);
}

TEST(DxfReader, RawLineFeedInBinaryMultilineTextIsAParagraph) {
    std::string b(std::string("AutoCAD Binary DXF\r\n\x1a\0", 22));
    auto code = [&](int c) { b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8); };
    auto s = [&](const char* v) { b.append(v), b += '\0'; };
    auto d = [&](double v) {
        char tmp[8];
        std::memcpy(tmp, &v, 8);
        b.append(tmp, 8);
    };
    // Strings in a binary file end at a null, so a line feed can stand inside a value, which a
    // text file can't express. The raw feed after "one" and the \P after "two" must break the text
    // in the same way.
    code(0), s("SECTION"), code(2), s("ENTITIES"), code(0), s("MTEXT"), code(8), s("0"), code(10), d(0),
        code(20), d(0), code(40), d(1), code(1), s("one\ntwo\\Pthree"), code(0), s("ENDSEC"), code(0),
        s("EOF");
    auto db = readDxf(b);
    std::vector<std::string> lines;
    // The callback gets the fragments in reading order; its return value of 1 lets the walk go on
    // to the next one.
    static_cast<const MText&>(only(*db)).explodeFragments([&](const TextFragment& f) {
        lines.push_back(f.text);
        return 1;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(DxfReader, AbsurdCountsAreNotTrusted) {
    auto db = readDxf(
        withHeader("AC1015", "0|LWPOLYLINE|8|0|90|2000000000|10|1|20|1|10|2|20|2|"
                             "0|POLYLINE|8|0|66|1|70|16|71|30000|72|30000|0|VERTEX|10|1|20|1|70|64|0|SEQEND|"
                             "0|INSERT|2|B|70|2000000000|71|2000000000|"));
    const auto& e = db->modelSpace().entities;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(static_cast<const Polyline&>(*e[0]).numVerts(), 2u);
    EXPECT_EQ(static_cast<const PolygonMesh&>(*e[1]).vertices.size(), 1u);
    // The mesh size is cut down to match the single vertex read. Code that indexes vertices by
    // mSize and nSize relies on their product not exceeding the vertex count.
    EXPECT_EQ(static_cast<const PolygonMesh&>(*e[1]).mSize * static_cast<const PolygonMesh&>(*e[1]).nSize, 1);
    EXPECT_EQ(e[2]->isA(), ClassId::MInsertBlock);
}

TEST(DxfReader, DwgFilesGiveTheirOwnError) {
    for (const char* magic : {"AC1032", "AC1015", "AC1009", "AC2.10", "AC1.50"}) {
        try {
            // The hundred nulls make the input look like a binary file after its release mark.
            // readDxf must recognise the mark and report DWG, not some malformed DXF.
            readDxf(std::string(magic) + std::string(100, '\0'));
            FAIL() << magic;
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), ErrorCode::DwgNotSupported) << magic;
            EXPECT_EQ(e.description(), "DWG files are not supported yet");
        }
    }
    const std::string path = std::string(::testing::TempDir()) + "/odd.DWG";
    {
        std::ofstream f(path, std::ios::binary);
        f << "\x01\x02 binary stuff";
    }
    try {
        readFile(nullptr, path);
        FAIL();
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DwgNotSupported);
    }
}

TEST(DxfReader, FilesAndDwg) {
    // This assertion makes sure that something is thrown. The try block below only checks the
    // error code and would pass silently if the call returned.
    EXPECT_THROW(readFile(nullptr, "/nonexistent/dir/x.dxf"), KitError);
    try {
        readFile(nullptr, "/nonexistent/dir/x.dxf");
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::CantOpenFile);
    }
    auto db = Database::createDatabase();
    // DWG is written in R14 and R11-12 and read back.
    const std::string dwg = (std::filesystem::temp_directory_path() / "vellumo_files_and_dwg.dwg").string();
    // Version code 21 stands for R14 and 16 for R12. The file is removed between the two writes,
    // so the second read can't be served by the first file.
    writeFile(*db, dwg, SaveType::Dwg, 21);
    EXPECT_EQ(readFile(nullptr, dwg)->version, DxfVersion::R14);
    std::filesystem::remove(dwg);
    writeFile(*db, dwg, SaveType::Dwg, 16);
    EXPECT_EQ(readFile(nullptr, dwg)->version, DxfVersion::R12);
    std::filesystem::remove(dwg);
    EXPECT_FALSE(std::filesystem::exists(dwg));
    EXPECT_THROW(writeFile(*db, "/nonexistent/dir/x.dxf", SaveType::Dxf, 21), KitError);
    EXPECT_THROW(writeFile(*db, "/tmp/x.dxf", SaveType::Dxf, 17), KitError); // no such version code
}

} // namespace

namespace {

TEST(DxfWriter, RealsReadBackExactly) {
    // Values of every size, and those at the ends of the double range whose text rounded to
    // sixteen digits lies beyond the largest double or reads back as another number.
    const double values[] = {0.0,
                             -0.0,
                             1.0 / 3.0,
                             -0.5,
                             1e-10,
                             123456789.123456,
                             -0.000000001,
                             5e8,
                             1e20,
                             -1e-300,
                             1000.987654321,
                             2461390.5,
                             999999.9999999999,
                             0.1 + 0.2,
                             1234567890123.0,
                             4.9e-324,
                             std::numeric_limits<double>::max(),
                             std::nextafter(std::numeric_limits<double>::max(), 0.0),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             std::nextafter(1.0, 2.0),
                             0.30000000000000004};
    auto db = Database::createDatabase();
    for (double v : values) {
        auto l = std::make_unique<Line>();
        // Each value is tested as itself, negated and divided by three; the division usually fills
        // all the digits of the mantissa and so needs the longest text.
        l->start = {v, -v, v / 3};
        db->append(std::move(l));
    }
    for (DxfVersion version : {DxfVersion::R12, DxfVersion::R2000}) {
        const std::string text = writeDxf(*db, version);
        auto back = readDxf(text);
        const auto& e = back->modelSpace().entities;
        ASSERT_EQ(e.size(), std::size(values));
        for (std::size_t i = 0; i < e.size(); ++i) {
            const auto& l = static_cast<const Line&>(*e[i]);
            // Exact comparison is intended. EXPECT_DOUBLE_EQ allows a few units in the last place
            // and would hide a lost final digit.
            EXPECT_EQ(l.start.x, values[i]) << i;
            EXPECT_EQ(l.start.y, -values[i]) << i;
            EXPECT_EQ(l.start.z, values[i] / 3) << i;
        }
    }
    const std::string text = writeDxf(*db, DxfVersion::R2000);
    // The largest double needs all seventeen digits: rounded to sixteen it would be
    // 1.797693134862316e+308, which is beyond the range. The search text also fixes the layout,
    // with the group code right-aligned in three columns.
    EXPECT_NE(text.find("\n 10\n1.7976931348623157e+308\n"), std::string::npos);
    // Whole numbers keep a decimal point; nothing is written in a locale's format.
    EXPECT_NE(text.find("\n 10\n500000000.0\n"), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
}

// A file is written as it is made, a megabyte at a time: in every release, a drawing of a few
// megabytes gives the file the bytes of the text made whole, and the file over an old one is whole.
TEST(DxfWriter, FilesWrittenAsTheyAreMadeHoldTheWholeText) {
    auto db = Database::createDatabase();
    // Forty thousand entities with varying numbers make the text long and keep its lines of
    // different lengths, so the boundaries between written pieces fall at irregular places in the
    // records.
    for (int i = 0; i < 20000; ++i) {
        auto l = std::make_unique<Line>();
        l->start = {i * 0.37, i % 97 * 1.5, 0};
        l->end = {i * 0.37 + 2.25, i % 89 * 1.25, 0.5};
        db->append(std::move(l));
        auto t = std::make_unique<Text>();
        t->position = {i * 0.5, -i * 0.25, 0};
        t->height = 1.2;
        t->textString = "Parcel " + std::to_string(i);
        db->append(std::move(t));
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / "vellumo_written_as_made.dxf").string();
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the first writeFile replaces it. Later rounds overwrite the output of the round before.
    std::ofstream(path, std::ios::binary) << "an older file\n";
    for (int code : {16, 21, 23, 25, 27, 29}) {
        SCOPED_TRACE(code);
        DxfVersion version{};
        ASSERT_TRUE(versionFromCode(code, version));
        const std::string whole = writeDxf(*db, version);
        // Requires more than 2 MiB (2 << 20 = 2097152 bytes), so that the file can't go out in a
        // single piece and the comparison covers the joins.
        ASSERT_GT(whole.size(), std::size_t{2} << 20);
        writeFile(*db, path, SaveType::Dxf, code);
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written.size(), whole.size());
        // Compared with == inside EXPECT_TRUE so that a failure doesn't print megabytes of text.
        // The check also needs the writer to be repeatable: two runs on the same database must
        // give identical bytes.
        EXPECT_TRUE(written == whole);
    }
    std::filesystem::remove(path);
}

} // namespace
