// The drawing file: byte-exact layout of version 9, the older versions, pictures, the after-load
// steps and damaged files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "FileBytes.h"
#include "PagePool.h"
#include "Pictures.h"
#include "State.h"
#include "StringTable.h"
#include "TestSupport.h"

using filetest::Bytes;

namespace {

// The trailing space of "Magenta " is part of the name: it counts in the length byte, and the
// read-back test expects it. The values below keep red in the low byte, so 0x0000FF is Red and
// 0xFF0000 is Blue.
const char* const kDefaultNames[7] = {"Black", "Red", "Green", "Blue", "Cyan", "Magenta ", "Yellow"};
const uint32_t kDefaultRgb[7] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x8000FF, 0x00FFFF};

// Binary mode keeps each byte as given, where text mode on Windows would expand 0x0A to two bytes.
// Truncation lets a test write shorter content to a path it has used before without leaving an old
// tail.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Element 1 of a file. Its count includes the two reference records themselves, so a drawing
// without any drawn element says 2, not 0.
elemento sheetReference(int32_t recordCount) {
    elemento r;
    r.setType(typeSheetReference);
    r.setI32(off::recordCount, recordCount);
    return r;
}

// Element 2 as a new drawing holds it. The test of the new drawing compares these bytes with the
// saved file, so a change to the defaults of that record has to be made here as well.
elemento worldReference() {
    elemento r;
    r.setType(typeWorldReference);
    r.setF64(off::world2X, 1.0);
    r.setF64(off::world2Y, 1.0);
    r.setF64(off::attach4Y, 1.0);
    return r;
}

elemento segment(double x1, double y1, double x2, double y2) {
    elemento e;
    e.setType(typeSegment);
    e.setU16(off::codeFlag, 1);
    e.setX(x1);
    e.setY(y1);
    e.setF64(off::segX2, x2);
    e.setF64(off::segY2, y2);
    e.setU16(off::segColor, 2);
    return e;
}

// Leaves both picture handles at 0, so the record has no picture until a test stores one and sets
// its handle, or a payload is read for it. The 2 x 2 pixel size is a filler that need not match
// the payload: some tests put a 3 x 1 or 4 x 4 bitmap behind it.
elemento picture(int32_t type, double x, double y) {
    elemento e;
    e.setType(type);
    e.setX(x);
    e.setY(y);
    e.setI16(off::pixelWidth, 2);
    e.setI16(off::pixelHeight, 2);
    e.setF64(off::pictureWidth, 100);
    e.setF64(off::pictureHeight, 50);
    return e;
}

// Fields of a file of any version, written from the layout.
struct FileSpec {
    int32_t version = 9;
    std::vector<elemento> records;              // from element 3 on
    std::vector<std::vector<uint8_t>> payloads; // one per picture record, in order, already laid out
    // The number of entries here is also the colour count written to the file, which is how a test
    // gets a table of 301 colours.
    std::vector<uint32_t> rgb = std::vector<uint32_t>(kDefaultRgb, kDefaultRgb + 7);
    int meshRows = 0, meshColumns = 0;
    double sheetWidthCm = 84.0;
    // Replaces the count in element 1 while the records stay as they are, giving a file whose
    // count disagrees with its content.
    std::optional<int32_t> recordCountOverride;
};

// Writes the parts in file order: header, records with their payloads, layers, colours, units and
// sheet, attach block, meshes. The version changes three things: version -2 has no payload after a
// bitmap record, colour names and their numbers appear from 9 on, and meshes from 8 on.
std::vector<uint8_t> buildFile(const FileSpec& s) {
    Bytes b;
    // The header takes 44 bytes: the version at 0, two doubles at 4 and 12, a 32-bit word at 20,
    // two 16-bit words at 24 and 26, the zoom at 28 and the grip tolerance at 36. Tests that patch
    // a finished file rely on these offsets.
    b.i32(s.version).f64(12.5).f64(-3.0).i32(77).u16(13).u16(1).f64(0.1).f64(100.0);
    const int32_t count = s.recordCountOverride.value_or(2 + static_cast<int32_t>(s.records.size()));
    b.record(sheetReference(count)).record(worldReference());
    size_t payload = 0;
    for (const elemento& e : s.records) {
        b.record(e);
        const bool pic = e.type() == typeMetafile || (e.type() == typeBitmap && s.version != -2);
        // Payloads are taken in the order of the picture records, and at() throws if the test gave
        // too few. For version -2 the list must hold metafiles only, or a bitmap payload would
        // land behind a metafile record.
        if (pic) b.raw(s.payloads.at(payload++));
    }
    // Layers: layer 5 hidden, active layer 3.
    b.i32(3).i32(0).i32(0).i32(1).i32(1).i32(0).i32(0);
    for (int i = 0; i < 100; ++i)
        b.i32(i == 5 ? 0 : 1);
    b.u16(static_cast<uint16_t>(s.rgb.size()));
    for (size_t i = 0; i < s.rgb.size(); ++i) {
        b.u32(s.rgb[i]);
        if (s.version >= 9) b.shortString("C" + std::to_string(i)).u16(static_cast<uint16_t>(i + 1));
    }
    // The sheet size goes in twice, as a double in centimetres and as an integer in hundredths:
    // 84.0 and 8400 for the width, 60.0 and 6000 for the height.
    b.u32(1)
        .f64(100.0)
        .f64(200.0)
        .f64(s.sheetWidthCm)
        .i32(roundToInt(s.sheetWidthCm * 100))
        .f64(60.0)
        .i32(6000);
    // Attach block: rotation, mode 0, similarity, destination points, flags, geometry, reserved.
    b.f64(0.25).i32(0);
    // Each double holds its own position plus one, so a shifted read shows up: the scale s is the
    // eighth value and must come back as 8.0.
    for (int i = 0; i < 14; ++i)
        b.f64(i + 1.0);
    for (int i = 0; i < 5; ++i)
        b.f64(100.0 * i).f64(50.0 * i);
    b.i32(0).i32(1);
    // 55 doubles fill the 440 bytes from offset 212 to 652 of the block. With the reserved word
    // after them the block is 654 bytes long, the size that the name length case further down
    // counts back over.
    for (int i = 0; i < 55; ++i)
        b.f64(i * 0.5); // the quadrilateral tables, whatever they hold
    b.u16(0);
    if (s.version >= 8)
        for (int m = 0; m < 2; ++m) {
            // The origin mesh comes first and the destination mesh second, each with its rows
            // before its columns. The nodes follow column by column: node (column 1, row 2) is
            // (10, 2) in the origin mesh and (1010, 1002) in the destination mesh.
            b.u16(static_cast<uint16_t>(s.meshRows)).u16(static_cast<uint16_t>(s.meshColumns));
            for (int c = 0; c < s.meshColumns; ++c)
                for (int r = 0; r < s.meshRows; ++r)
                    b.f64(1000.0 * m + 10 * c).f64(1000.0 * m + r);
        }
    return b.b;
}

// A metafile payload is its length and then the bytes as they are; an empty vector gives just the
// length 0.
std::vector<uint8_t> metafilePayload(const std::vector<uint8_t>& bytes) {
    Bytes b;
    b.u32(static_cast<uint32_t>(bytes.size())).raw(bytes);
    return b.b;
}

// Lays a packed bitmap out as a bitmap file behind a length. The length counts the packed bitmap
// alone, without the 14 bytes of the file header, while the size inside that header includes them:
// 64 packed bytes give 64 and 78.
std::vector<uint8_t> dibPayload(const std::vector<uint8_t>& dib) {
    Bytes b;
    const uint16_t bits = static_cast<uint16_t>(dib[14] | (dib[15] << 8));
    // The table size follows from the bit count alone: 8 bits give 256 entries and a pixel offset
    // of 14 + 40 + 1024 = 1078, 24 bits give none and 54. A colour count set in the bitmap header
    // is not looked at, so in the patched cases this offset can differ from where the rows really
    // start.
    const uint32_t entries = bits <= 8 ? (1u << bits) : 0;
    b.u32(static_cast<uint32_t>(dib.size())).u8('B').u8('M').u32(static_cast<uint32_t>(dib.size() + 14));
    b.u16(0).u16(0).u32(14 + 40 + 4 * entries).raw(dib);
    return b.b;
}

// Gives each test a fresh drawing with fixed values and a folder of its own. The drawing, view,
// attach state and picture store are globals, so a test that loads several files in a row has to
// call OnNewDocument and knownState itself to start over.
class DrawingFileTest : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        dir = makeTempDir("drawing-file");
        // Mode 0 makes readDrawing a plain load; the join test sets 51 and 54 to reach the other
        // ways of reading.
        viewState.viewMode = 0;
        knownState();
    }
    // Values a new drawing gets from the parameter files and the view, fixed for the tests.
    void knownState() {
        // The colour number is the position plus one, the same rule buildFile uses for the numbers
        // it writes.
        for (int i = 0; i < 7; ++i)
            drawing.colorTable[i] = {kDefaultNames[i], kDefaultRgb[i], uint16_t(i + 1)};
        drawing.colorCount = 7;
        // Zoom and grip tolerance are a pair: both stand in the file header, and the zoom test
        // expects them to be taken or kept together.
        viewState.zoomScale = 0.1;
        viewState.gripTolerance = 100.0;
        drawing.unitCode = 2;
        drawing.sheetWidth = 8400;
        drawing.sheetHeight = 6000;
        drawing.xyzFormatMode = 11;
        attachState.attachRotation = 0;
        attachState.attachGeometry = {};
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(DrawingFileTest, NewDrawingIsWrittenExactlyAsTheLayoutSays) {
    Bytes b;
    // The sixth field is 11 because knownState sets xyzFormatMode to 11; the zoom 0.1 and the
    // tolerance 100.0 come from there too.
    b.i32(9).f64(0).f64(0).i32(0).u16(11).u16(1).f64(0.1).f64(100.0);
    b.record(sheetReference(2)).record(worldReference());
    b.i32(0).i32(0).i32(0).i32(1).i32(1).i32(0).i32(0);
    for (int i = 0; i < 100; ++i)
        b.i32(1);
    b.u16(7);
    size_t names = 0;
    for (int i = 0; i < 7; ++i) {
        // An entry takes 4 bytes of colour, 1 length byte, the name and 2 bytes of number, hence 7
        // plus the length of the name.
        b.u32(kDefaultRgb[i]).shortString(kDefaultNames[i]).u16(static_cast<uint16_t>(i + 1));
        names += 7 + std::strlen(kDefaultNames[i]);
    }
    b.u32(2).f64(10000.0).f64(100.0).f64(84.0).i32(8400).f64(60.0).i32(6000);
    b.f64(0).i32(1);
    // Position 7 is the scale s, so a new drawing starts with the identity similarity: scale 1 and
    // zeros elsewhere.
    for (int i = 0; i < 14; ++i)
        b.f64(i == 7 ? 1.0 : 0.0);
    const double dest[5][2] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1500, 1500}};
    for (const auto& p : dest)
        b.f64(p[0]).f64(p[1]);
    b.i32(1).i32(0).zeros(440).u16(0);
    b.u16(0).u16(0).u16(0).u16(0);
    // The fixed part adds up as 44 header + 384 for two records + 428 layers + 2 colour count + 44
    // units and sheet + 654 attach block + 8 for two empty meshes = 1564. The check guards the
    // expected bytes themselves before they are compared with the file.
    ASSERT_EQ(b.size(), 1564 + names);

    std::string error;
    ASSERT_TRUE(writeDrawing(path("new.vlm"), error)) << error;
    EXPECT_EQ(readFileBytes(path("new.vlm")), b.b);
    EXPECT_EQ(drawing.formatVersion, 9);

    // Read back: 2 records, recordCount 2, 7 colours, empty meshes.
    drawing.colorCount = 3;
    ASSERT_TRUE(readDrawing(path("new.vlm"), error)) << error;
    EXPECT_EQ(drawing.elementCount, 2);
    // The list holds one element more than elementCount, here 3 for 2. Tests that fill the list by
    // hand keep the same spare element at the end.
    ASSERT_EQ(drawing.elementList.size(), 3u);
    EXPECT_EQ(drawing.elementList[0].i32(off::recordCount), 2);
    // The count was set to 3 just before reading, so 7 shows that it was taken from the file.
    EXPECT_EQ(drawing.colorCount, 7);
    EXPECT_EQ(drawing.colorTable[5].name, "Magenta ");
    EXPECT_EQ(attachState.originMesh.columns, 0);
    EXPECT_EQ(attachState.destinationMesh.rows, 0);
    EXPECT_EQ(saveToMemory(), b.b);
}

// One file passes through every part of the format and has to come out unchanged. That works
// because its coordinates are already positive, so the shift after loading moves nothing, and
// because its zoom is one the view accepts.
TEST_F(DrawingFileTest, Version9WithPicturesReadsAndResavesByteIdentical) {
    FileSpec s;
    s.records = {segment(10, 20, 30, 40), picture(typeMetafile, 100, 100), picture(typeBitmap, 200, 200),
                 picture(typeBitmap, 300, 300), segment(1, 2, 3, 4)};
    // These 11 bytes are too few for a real metafile, yet they must come back unchanged: reading
    // stores the bytes as they are.
    const std::vector<uint8_t> emf = {1, 0, 0, 0, 0x6c, 0, 0, 0, 9, 9, 9};
    // The third payload is the length 0 alone, for the second bitmap record. It loads as a bitmap
    // without a picture, with handle 0, and does not count as a failed rebuild.
    s.payloads = {metafilePayload(emf), dibPayload(filetest::packedDib24(2, 2)), Bytes().u32(0).b};
    s.meshRows = 3;
    s.meshColumns = 2;
    const std::vector<uint8_t> file = buildFile(s);
    writeBytes(path("pictures.vlm"), file);

    std::string error;
    ASSERT_TRUE(readDrawing(path("pictures.vlm"), error)) << error;
    EXPECT_EQ(drawing.elementCount, 7);
    ASSERT_EQ(drawing.elementList.size(), 8u);
    // File records start at element 3, which is index 2. The segment is there, so the metafile is
    // at index 3 and the two bitmaps at 4 and 5.
    const elemento& meta = drawing.elementList[3];
    const elemento& bmp = drawing.elementList[4];
    const elemento& empty = drawing.elementList[5];
    const Picture* m = pictureStore().find(meta.u32(off::metafileHandle));
    const Picture* p = pictureStore().find(bmp.u32(off::bitmapHandle));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->kind, PictureKind::metafile);
    EXPECT_EQ(m->bytes, emf);
    EXPECT_EQ(p->bytes, filetest::packedDib24(2, 2));
    EXPECT_EQ(bmp.u32(off::metafileHandle), 0u);
    EXPECT_EQ(empty.u32(off::bitmapHandle), 0u);
    EXPECT_EQ(drawing.pictureRebuildStatus, 1);
    // Header, tail and attach block went where they belong.
    EXPECT_EQ(drawing.attachPoint5, (point2{12.5, -3.0}));
    EXPECT_EQ(drawing.headerWord1, 77);
    EXPECT_EQ(drawing.xyzFormatMode, 13);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 3);
    EXPECT_EQ(drawing.layerSettings.layerVisible[5], 0);
    EXPECT_EQ(drawing.colorTable[2].name, "C2");
    EXPECT_EQ(drawing.designScale, 200.0);
    EXPECT_EQ(attachState.attachMode, 0);
    EXPECT_EQ(attachState.attachRotation, 0.25);
    EXPECT_EQ(attachState.attachSimilarity.s, 8.0);
    EXPECT_EQ(attachState.destinationPoints[4], (point2{400, 200}));
    EXPECT_EQ(attachState.modifiedDrawingVisible, 1);
    ASSERT_EQ(attachState.originMesh.columns, 2);
    ASSERT_EQ(attachState.originMesh.rows, 3);
    // nodeX and nodeY take the column first and the row second: column 1 gives x = 10 * 1 and row
    // 2 gives y = 2.
    EXPECT_EQ(attachState.originMesh.nodeX(1, 2), 10.0);
    EXPECT_EQ(attachState.originMesh.nodeY(1, 2), 2.0);
    EXPECT_EQ(attachState.destinationMesh.nodeX(1, 0), 1010.0);
    EXPECT_EQ(saveToMemory(), file);
}

TEST_F(DrawingFileTest, OlderVersionsReadWithTheirDifferencesAndSaveAsVersion9) {
    struct Case {
        int32_t version;
        bool meshes;
        bool bitmapPayload;
    };
    // Version 8 lacks only the colour names, -3 also lacks the meshes, and -2 lacks the bitmap
    // payloads as well. Each case is loaded, saved as version 9 and loaded again.
    for (const Case k : {Case{8, true, true}, Case{-3, false, true}, Case{-2, false, false}}) {
        SCOPED_TRACE(k.version);
        theDocument().OnNewDocument();
        knownState();
        // The case before may have left a mesh of 2 columns in the global state; starting from 0
        // keeps it from being taken for something this file brought.
        attachState.originMesh.columns = 0;
        FileSpec s;
        s.version = k.version;
        s.records = {picture(typeBitmap, 5, 5), picture(typeMetafile, 6, 6)};
        // The bitmap record comes before the metafile record, so its payload has to be pushed
        // first. Version -2 leaves it out, since the metafile length follows the two records
        // directly.
        if (k.bitmapPayload) s.payloads.push_back(dibPayload(filetest::packedDib24(3, 1)));
        s.payloads.push_back(metafilePayload({7, 7, 7}));
        s.meshRows = 2;
        s.meshColumns = 2;
        writeBytes(path("old.vlm"), buildFile(s));
        std::string error;
        ASSERT_TRUE(readDrawing(path("old.vlm"), error)) << error;
        // Reading keeps the version the file had; saving raises it to 9, as the check after
        // saveToMemory shows.
        EXPECT_EQ(drawing.formatVersion, k.version);
        EXPECT_EQ(drawing.elementCount, 4);
        EXPECT_EQ(drawing.colorCount, 7);
        EXPECT_EQ(drawing.colorTable[1].rgb, kDefaultRgb[1]);
        EXPECT_EQ(drawing.colorTable[1].name, "Red"); // rgb only in the file: the loaded names stay
        EXPECT_EQ(attachState.originMesh.columns, k.meshes ? 2 : 0);
        EXPECT_EQ(pictureStore().find(drawing.elementList[2].u32(off::bitmapHandle)) != nullptr,
                  k.bitmapPayload);
        EXPECT_NE(pictureStore().find(drawing.elementList[3].u32(off::metafileHandle)), nullptr);
        const std::vector<uint8_t> saved = saveToMemory();
        int32_t version = 0;
        std::memcpy(&version, saved.data(), 4);
        EXPECT_EQ(version, 9);
        EXPECT_EQ(drawing.formatVersion, 9);
        // The re-saved file reads back with the same records.
        const ElementList before = drawing.elementList;
        writeBytes(path("resaved.vlm"), saved);
        ASSERT_TRUE(readDrawing(path("resaved.vlm"), error)) << error;
        EXPECT_EQ(drawing.elementCount, 4);
        for (int i = 0; i < 4; ++i) {
            elemento a = before[i], b = drawing.elementList[i];
            // The eight bytes from the metafile handle on hold the numbers of both handles in the
            // picture store. Loading the file again stores the pictures again, so these numbers
            // may differ while the records are otherwise equal.
            std::memset(a.bytes.data() + off::metafileHandle, 0, 8);
            std::memset(b.bytes.data() + off::metafileHandle, 0, 8);
            EXPECT_EQ(a, b) << i;
        }
    }
}

// Random bytes or a foreign file renamed .vlm: refused by name, never an empty drawing that a later
// Save would write over the file.
TEST_F(DrawingFileTest, VersionWordsOfNoDrawingAreRefusedAndTheDrawingStays) {
    drawing.elementList.resize(4);
    drawing.elementList[2] = segment(1, 1, 2, 2);
    drawing.elementCount = 3;
    const std::vector<uint8_t> before = saveToMemory();
    // The numbers lie just outside and far outside the range of known versions; INT32_MIN is
    // included because it has no positive counterpart, so negating it would overflow.
    for (int32_t version : {0, -4, -100, INT32_MIN}) {
        writeBytes(path("v.vlm"), Bytes().i32(version).zeros(100).b);
        std::string error;
        EXPECT_FALSE(readDrawing(path("v.vlm"), error)) << version;
        // The quotation marks stand directly around the file name, so the message names the file
        // without its folder.
        EXPECT_NE(error.find("\"v.vlm\""), std::string::npos) << error;
        EXPECT_NE(error.find("not a drawing file"), std::string::npos) << error;
        EXPECT_EQ(saveToMemory(), before) << version;
    }
}

TEST_F(DrawingFileTest, LegacyLayoutsAreRefusedWithoutTouchingTheDrawing) {
    drawing.elementList.resize(4);
    drawing.elementList[2] = segment(1, 1, 2, 2);
    drawing.elementCount = 3;
    const std::vector<uint8_t> before = saveToMemory();
    // These versions are drawings, but of layouts that are not read. The 4000 zero bytes make the
    // file longer than an empty version 9 drawing, 1648 bytes with the default colours.
    for (int32_t version : {-1, 1, 7}) {
        writeBytes(path("legacy.vlm"), Bytes().i32(version).zeros(4000).b);
        std::string error;
        EXPECT_FALSE(readDrawing(path("legacy.vlm"), error));
        EXPECT_NE(error.find("legacy.vlm"), std::string::npos) << error;
        EXPECT_EQ(saveToMemory(), before);
    }
}

// Each damaged file is tried on the same drawing, which holds a segment and a stored picture.
// Comparing the saved bytes before and after shows that a refused file changes nothing that a save
// would write.
TEST_F(DrawingFileTest, DamagedFilesAreRefusedAndTheDrawingStaysAsItWas) {
    // The drawing in memory before each attempt.
    drawing.elementList.resize(5);
    drawing.elementList[2] = segment(1, 1, 2, 2);
    drawing.elementList[3] = picture(typeMetafile, 0, 0);
    drawing.elementList[3].setU32(off::metafileHandle,
                                  pictureStore().add({PictureKind::metafile, {1, 2, 3}}));
    drawing.elementCount = 4;
    const std::vector<uint8_t> before = saveToMemory();
    const size_t picturesBefore = pictureStore().size();

    FileSpec good;
    good.records = {segment(10, 20, 30, 40), picture(typeMetafile, 1, 1), picture(typeBitmap, 2, 2)};
    good.payloads = {metafilePayload({1, 2, 3, 4}), dibPayload(filetest::packedDib24(4, 4))};
    good.meshRows = good.meshColumns = 2;
    const std::vector<uint8_t> valid = buildFile(good);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // The cuts fall in different parts: 3 inside the version word, 44 right after the header, 100
    // inside the first record, 428 after the two reference records and 625 five bytes into the
    // metafile record. Counted from the end, 700 falls in the attach block, and 40 and 1 in the
    // last mesh.
    for (size_t cut :
         {size_t{0}, size_t{3}, size_t{44}, size_t{100}, size_t{44 + 384}, size_t{44 + 384 + 192 + 5},
          valid.size() / 2, valid.size() - 700, valid.size() - 40, valid.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut),
                           std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)));
    // Counts below 2 leave no room for the reference records. 1000 is a believable number, but
    // needs 192000 bytes of records that the file does not have.
    for (int32_t count : {-5, 0, 1, 450001, 0x7fffffff, 1000}) {
        FileSpec s = good;
        s.recordCountOverride = count;
        cases.emplace_back("record count " + std::to_string(count), buildFile(s));
    }
    {
        FileSpec s = good;
        // The file really holds 301 full entries, so nothing is missing and the count itself is
        // the reason for the refusal. The mesh cases below work the same way: their nodes are
        // written out in full.
        s.rgb.assign(301, 0);
        cases.emplace_back("301 colours", buildFile(s));
    }
    for (int size : {101, 0xffff}) {
        FileSpec s = good;
        s.meshRows = size;
        s.meshColumns = 1;
        cases.emplace_back("mesh of " + std::to_string(size), buildFile(s));
    }
    {
        FileSpec s = good;
        // The length claims almost 2 GB with a single byte written for it, although the rest of
        // the file follows.
        s.payloads[0] = Bytes().u32(0x7ffffff0).u8(1).b;
        cases.emplace_back("metafile length past the end", buildFile(s));
    }
    {
        FileSpec s = good;
        // 0xfffffff0 is 16 short of 2^32, so adding the 4 length bytes and the 14 header bytes in
        // 32 bits would wrap round to 2 and look as if it fitted.
        s.payloads[1] = Bytes().u32(0xfffffff0).zeros(14).b;
        cases.emplace_back("bitmap length past the end", buildFile(s));
    }
    {
        // A colour name whose length runs past the end of the file.
        std::vector<uint8_t> f = buildFile(good);
        // From the end: two 2 x 2 meshes, the attach block, units and sheet, then 7 colours of 9 bytes.
        const size_t colours = f.size() - 2 * (4 + 4 * 16) - 654 - 44 - (2 + 7 * 9);
        // Past the 16-bit colour count and the 32-bit colour of the first entry lies the length
        // byte of its name "C0". The check for 2 below stops the test if the layout has changed
        // and the position no longer fits.
        const size_t nameLength = colours + 2 + 4;
        ASSERT_EQ(f[nameLength], 2);
        // 0xFF in the length byte passes the length on to the 16-bit word behind it. The bytes F0
        // FF make that 65520, far more than what is left of the file, while 255 alone would still
        // fit.
        f[nameLength] = 0xFF;
        f[nameLength + 1] = 0xF0;
        f[nameLength + 2] = 0xFF;
        cases.emplace_back("name length past the end", f);
    }
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        writeBytes(path("bad.vlm"), bytes);
        std::string error;
        EXPECT_FALSE(readDrawing(path("bad.vlm"), error));
        EXPECT_NE(error.find("\"bad.vlm\""), std::string::npos) << error;
        EXPECT_EQ(saveToMemory(), before);
        // Many of these files break after a picture has already been read, so pictures taken in by
        // the failed attempt must be gone from the store again.
        EXPECT_EQ(pictureStore().size(), picturesBefore);
    }
    // The file itself was fine.
    writeBytes(path("good.vlm"), valid);
    // The undamaged file loads after all the refusals, so the cases above fail through their
    // damage and not through something in the base file.
    std::string error;
    EXPECT_TRUE(readDrawing(path("good.vlm"), error)) << error;
}

TEST_F(DrawingFileTest, ABitmapThatCannotBeRebuiltIsReportedAndReadingGoesOn) {
    FileSpec s;
    std::vector<uint8_t> broken = filetest::packedDib24(2, 2);
    broken[14] = 7; // 7 bits per pixel
    s.records = {picture(typeBitmap, 1, 1), segment(5, 5, 6, 6)};
    // The payload still states its true length. The reader can step over the bitmap it could not
    // rebuild and find the segment in its place behind it.
    s.payloads = {dibPayload(broken)};
    writeBytes(path("broken.vlm"), buildFile(s));
    std::string error;
    ASSERT_TRUE(readDrawing(path("broken.vlm"), error)) << error;
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList[2].u32(off::bitmapHandle), 0u);
    EXPECT_EQ(drawing.elementList[3].type(), typeSegment);
    EXPECT_EQ(drawing.pictureRebuildStatus, 0);
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].text, "Insufficient Memory!");
}

TEST_F(DrawingFileTest, BitmapWithoutPictureIsSavedAsAnEmptyBlockAndReadsBackQuietly) {
    drawing.elementList.resize(5);
    drawing.elementList[2] = picture(typeBitmap, 10, 10);
    drawing.elementList[3] = segment(1, 2, 3, 4);
    drawing.elementCount = 4;
    const std::vector<uint8_t> saved = saveToMemory();
    // The record is followed by only the length 0, then the next record.
    const size_t after = 44 + 3 * 192;
    // 620 is the header plus three records: the two references and the bitmap. No bitmap file
    // header follows the zero length.
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + after, saved.begin() + after + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    writeBytes(path("nopic.vlm"), saved);
    std::string error;
    ASSERT_TRUE(readDrawing(path("nopic.vlm"), error)) << error;
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList[3].type(), typeSegment);
    // A bitmap saved without a picture is no failure: the status stays 1 and no message appears,
    // unlike for a payload that cannot be rebuilt.
    EXPECT_EQ(drawing.pictureRebuildStatus, 1);
    EXPECT_TRUE(recorder().messages.empty());
    EXPECT_EQ(saveToMemory(), saved);
}

TEST_F(DrawingFileTest, HandleBytesAreWrittenAsZero) {
    drawing.elementList.resize(4);
    drawing.elementList[2] = picture(typeMetafile, 10, 10);
    drawing.elementList[2].setU32(off::metafileHandle, pictureStore().add({PictureKind::metafile, {5, 6}}));
    // A bitmap handle in a metafile record, with a number that was not obtained from the store. It
    // must not reach the file either.
    drawing.elementList[2].setU32(off::bitmapHandle, 0x12345678);
    drawing.elementCount = 3;
    const std::vector<uint8_t> saved = saveToMemory();
    const size_t record = 44 + 2 * 192;
    for (size_t i = off::metafileHandle; i < off::metafileHandle + 8; ++i)
        EXPECT_EQ(saved[record + i], 0) << i;
    // The payload begins right after the 192 bytes of the record; its low length byte is 2 for the
    // stored bytes 5 and 6.
    EXPECT_EQ(saved[record + 192], 2); // the payload length
}

TEST_F(DrawingFileTest, AfterLoadTheDrawingIsShiftedIntoThePositiveQuadrant) {
    FileSpec s;
    elemento text;
    text.setType(typeText);
    text.setF64(off::anchorX, -50);
    text.setF64(off::anchorY, -50);
    elemento polygon;
    polygon.setType(typePolygonHeader);
    polygon.setX(-500); // polygons do not enter the box, but they move
    polygon.setY(10);
    s.records = {segment(-9, 20, 30, 40), text, polygon};
    writeBytes(path("neg.vlm"), buildFile(s));
    std::string error;
    ASSERT_TRUE(readDrawing(path("neg.vlm"), error)) << error;
    // The smallest x in the box is -9 and moves to 1, so everything shifts by 10 in x. The text at
    // -50 moves to -40 and stays negative, which shows that its anchor does not enter the box
    // either. In y nothing is negative in the box, so 20 stays.
    EXPECT_DOUBLE_EQ(drawing.elementList[2].x(), 1.0);
    EXPECT_DOUBLE_EQ(drawing.elementList[2].x2(), 40.0);
    EXPECT_DOUBLE_EQ(drawing.elementList[2].y(), 20.0);
    EXPECT_DOUBLE_EQ(drawing.elementList[3].anchorX(), -40.0);
    EXPECT_DOUBLE_EQ(drawing.elementList[4].x(), -490.0);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    // The three records plus the two references; the load also leaves nothing to undo.
    EXPECT_EQ(drawing.countBeforeAdd, 5);
}

TEST_F(DrawingFileTest, ShiftTakesOriginAttachPointsIntoTheBox) {
    elemento& r1 = drawing.elementList[0];
    r1.setF64(off::ref1X, 10);
    r1.setF64(off::ref1Y, -20);
    r1.setF64(off::attach3X, -1000); // point 3 counts only with four points
    drawing.elementList.resize(4);
    drawing.elementList[2] = segment(5, 5, 6, 6);
    drawing.elementCount = 3;
    shiftDrawingToPositive();
    // Reference point 1 has the lowest y, -20, which goes to 1. The shift is 21, so the segment
    // goes from 5 to 26, while x keeps its values.
    EXPECT_DOUBLE_EQ(r1.f64(off::ref1Y), 1.0);
    EXPECT_DOUBLE_EQ(r1.f64(off::ref1X), 10.0);
    EXPECT_DOUBLE_EQ(r1.f64(off::attach3X), -1000.0);
    EXPECT_DOUBLE_EQ(drawing.elementList[2].y(), 26.0);
}

TEST_F(DrawingFileTest, GeoreferencedDrawingTakesItsScaleFromTheReferenceSegments) {
    FileSpec s;
    std::vector<uint8_t> f = buildFile(s);
    // Record 1: sheet segment (0,0)-(300,400), length 500; record 2: world segment of length 1500.
    elemento r1 = sheetReference(2), r2 = worldReference();
    // The first reference point stays at (0, 0), so the sheet segment is 500 long. The world
    // segment (900, 1200) is 1500 long, and 1500 / 500 gives the 3.0 expected below.
    r1.setF64(off::ref2X, 300);
    r1.setF64(off::ref2Y, 400);
    r2.setF64(off::world1X, 0);
    r2.setF64(off::world1Y, 0);
    r2.setF64(off::world2X, 900);
    r2.setF64(off::world2Y, 1200);
    r2.setI32(off::georeferenced, 1);
    // Both records are overwritten in the finished file: element 1 starts right after the 44
    // header bytes and element 2 after another 192.
    std::memcpy(f.data() + 44, r1.bytes.data(), 192);
    std::memcpy(f.data() + 44 + 192, r2.bytes.data(), 192);
    writeBytes(path("geo.vlm"), f);
    std::string error;
    ASSERT_TRUE(readDrawing(path("geo.vlm"), error)) << error;
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 3.0);
    // The file itself says 200 in this field, so 300 proves that the scale was computed from the
    // segments.
    EXPECT_DOUBLE_EQ(drawing.designScale, 300.0); // 3 x unit factor 100
    EXPECT_EQ(drawing.joinReferenceSegment[1], (point2{300, 400}));
}

TEST_F(DrawingFileTest, PolygonBlocksThatRunPastTheirVerticesAreCut) {
    FileSpec s;
    elemento header;
    header.setType(typePolygonHeader);
    header.setVertexCount(5);
    elemento vertex;
    vertex.setType(typePolygonVertex);
    s.records = {header, vertex, vertex, segment(1, 1, 2, 2)};
    writeBytes(path("poly.vlm"), buildFile(s));
    std::string error;
    ASSERT_TRUE(readDrawing(path("poly.vlm"), error)) << error;
    // The header claims 5 vertices, but the segment ends the run after 2. With the count cut, code
    // that walks the block by its count does not take the segment for a vertex.
    EXPECT_EQ(drawing.elementList[2].vertexCount(), 2);
}

TEST_F(DrawingFileTest, FailedSaveReportsAndLeavesNoTemporaryFile) {
    std::string error;
    // The target is a directory: the data is written, but the final rename must fail.
    std::filesystem::create_directories(path("taken.vlm/inside"));
    EXPECT_FALSE(writeDrawing(path("taken.vlm"), error));
    EXPECT_NE(error.find("taken.vlm"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.vlm/inside")));
    // Saving goes through a temporary file that is renamed onto the target, so a failed rename
    // must also remove that file.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    EXPECT_FALSE(writeDrawing(path("no-such-folder/x.vlm"), error));
    EXPECT_NE(error.find("x.vlm"), std::string::npos);
}

TEST_F(DrawingFileTest, SaveReplacesTheOldFileWhole) {
    // The old file is far longer than the new one of 1648 bytes; writing over it in place without
    // truncation would leave 0xAB bytes at the end.
    writeBytes(path("d.vlm"), std::vector<uint8_t>(100000, 0xAB));
    std::string error;
    ASSERT_TRUE(writeDrawing(path("d.vlm"), error)) << error;
    EXPECT_EQ(readFileBytes(path("d.vlm")), saveToMemory());
}

TEST_F(DrawingFileTest, AZoomNoViewCanUseKeepsTheCurrentZoom) {
    // Besides zero and a negative zoom, this includes NaN, for which each ordered comparison is
    // false, and a finite number that is far too large.
    for (double zoom : {0.0, -1.0, std::nan(""), 1e300}) {
        SCOPED_TRACE(zoom);
        std::vector<uint8_t> f = buildFile(FileSpec{});
        // The zoom stands at offset 28 of the header: 4 + 8 + 8 + 4 + 2 + 2.
        std::memcpy(f.data() + 28, &zoom, 8);
        writeBytes(path("zoom.vlm"), f);
        viewState.zoomScale = 0.25;
        viewState.gripTolerance = 40;
        std::string error;
        ASSERT_TRUE(readDrawing(path("zoom.vlm"), error)) << error;
        EXPECT_EQ(viewState.zoomScale, 0.25);
        // The file has a tolerance of 100, which would be usable by itself, but it is kept out
        // together with the zoom it belongs to.
        EXPECT_EQ(viewState.gripTolerance, 40);
    }
    writeBytes(path("zoom.vlm"), buildFile(FileSpec{}));
    std::string error;
    ASSERT_TRUE(readDrawing(path("zoom.vlm"), error)) << error;
    EXPECT_EQ(viewState.zoomScale, 0.1);
    EXPECT_EQ(viewState.gripTolerance, 100.0);
}

TEST_F(DrawingFileTest, JoinOrAddIntoAnEmptyDrawingLoadsInPlace) {
    FileSpec layout;
    layout.records = {segment(1, 2, 3, 4)};
    writeBytes(path("join.vlm"), buildFile(layout));
    std::string error;
    viewState.viewMode = 54;
    drawing.currentCategory = 9; // no new document: what the file does not hold stays
    ASSERT_TRUE(readDrawing(path("join.vlm"), error)) << error;
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentCategory, 9);
    // Join 2 Points onto a drawing with elements but without reference points on either side is
    // refused with a beep, without change.
    const std::vector<uint8_t> before = saveToMemory();
    // The drawing now has a segment, so it no longer counts as empty and the join is really
    // attempted.
    viewState.viewMode = 51;
    recorder().clear();
    // The refused join still returns true. A caller cannot tell it from a completed one by the
    // result; the beep and the unchanged drawing are the signs.
    EXPECT_TRUE(readDrawing(path("join.vlm"), error)) << error;
    EXPECT_TRUE(recorder().beeped(400, 30));
    EXPECT_EQ(saveToMemory(), before);
    viewState.viewMode = 0;
}

TEST_F(DrawingFileTest, MissingFileIsReportedByName) {
    std::string error;
    EXPECT_FALSE(readDrawing(path("absent.vlm"), error));
    EXPECT_NE(error.find("\"absent.vlm\""), std::string::npos);
}

} // namespace

namespace {

TEST_F(DrawingFileTest, PicturesAnywhereAmongManyRecordsReadBackInPlace) {
    // Pictures at the start, in the middle and at the ends of the reader's blocks, and in a run.
    const int32_t count = 12000;
    drawing.elementList.resize(count + 1);
    // These are element numbers, counted from 1, so each is used with 1 subtracted as an index.
    // Counted from element 3, 4098 is the 4096th record and 4099 the one after it, and 8194 is the
    // 8192nd.
    std::vector<int32_t> pictureAt = {3, 4, 5, 4098, 4099, 8194, 9000, 9001, 9002, 11999, count};
    // The x of each segment is its element number, so a record that lands in the wrong place after
    // a picture shows at once.
    for (int32_t k = 3; k <= count; ++k)
        drawing.elementList[k - 1] = segment(k, k + 1, k + 2, k + 3);
    for (size_t i = 0; i < pictureAt.size(); ++i) {
        elemento& e = drawing.elementList[pictureAt[i] - 1];
        // Even positions become metafiles and odd ones bitmaps. The sizes grow with i, from a
        // metafile of 0 bytes to one of 370, so a payload given to the wrong record would not
        // match.
        if (i % 2) {
            e = picture(typeBitmap, pictureAt[i], 0);
            e.setU32(off::bitmapHandle,
                     pictureStore().add({PictureKind::packedDib, filetest::packedDib24(1 + i, 2)}));
        } else {
            e = picture(typeMetafile, pictureAt[i], 0);
            e.setU32(off::metafileHandle,
                     pictureStore().add({PictureKind::metafile, std::vector<uint8_t>(i * 37, uint8_t(i))}));
        }
    }
    drawing.elementCount = count;
    const std::vector<uint8_t> saved = saveToMemory();
    writeBytes(path("many.vlm"), saved);
    std::string error;
    ASSERT_TRUE(readDrawing(path("many.vlm"), error)) << error;
    ASSERT_EQ(drawing.elementCount, count);
    // Index 9000 is element 9001, a bitmap in the middle of the run of three pictures.
    EXPECT_EQ(drawing.elementList[9000].x(), 9001.0);
    EXPECT_EQ(drawing.elementList[count - 2].type(), typeBitmap);
    EXPECT_EQ(drawing.elementList[count - 1].type(), typeMetafile);
    EXPECT_EQ(pictureStore().size(), pictureAt.size() - 1); // the empty metafile (i = 0) has no picture
    EXPECT_EQ(saveToMemory(), saved);
}

// Pictures big enough to stand on pages of their own, read into pages that still hold a freed
// buffer's bytes: the drawing saves back byte-identical.
TEST_F(DrawingFileTest, PicturesReadOntoFreedPagesSaveBackByteIdentical) {
    // The pool empty and kept from one page on for this test; both put back however it ends.
    struct PoolForTheTest {
        // The member initializer runs before the constructor body, so the old limits are kept
        // before new ones are set. The destructor also runs when an ASSERT leaves the test early.
        platform::PagePoolLimits saved = platform::pagePoolLimits();
        PoolForTheTest() {
            platform::releasePooledPages();
            platform::setPagePoolLimits({size_t{64} << 20, 4096});
        }
        ~PoolForTheTest() {
            platform::releasePooledPages();
            platform::setPagePoolLimits(saved);
        }
    } pool;
    drawing.elementList.resize(6);
    drawing.elementList[2] = picture(typeBitmap, 3, 0);
    drawing.elementList[2].setU32(
        off::bitmapHandle, pictureStore().add({PictureKind::packedDib, filetest::packedDib24(701, 433)}));
    drawing.elementList[3] = picture(typeMetafile, 4, 0);
    drawing.elementList[3].setU32(
        off::metafileHandle, pictureStore().add({PictureKind::metafile, std::vector<uint8_t>(300001, 0x3C)}));
    drawing.elementList[4] = picture(typeBitmap, 5, 0);
    drawing.elementList[4].setU32(off::bitmapHandle,
                                  pictureStore().add({PictureKind::packedDib, filetest::packedDib24(3, 2)}));
    drawing.elementCount = 5;
    const std::vector<uint8_t> saved = saveToMemory();
    writeBytes(path("pages.vlm"), saved);
    const platform::PageBlock freed = platform::takePageBlock(size_t{8} << 20);
    ASSERT_NE(freed.data, nullptr);
    // The marker value makes leftovers visible: if reading left part of a picture unwritten, 0xA7
    // would appear there in the comparison at the end. The block is filled before it goes back to
    // the pool and not touched afterwards.
    std::memset(freed.data, 0xA7, freed.bytes);
    platform::keepPageBlock(freed);
    std::string error;
    const bool read = readDrawing(path("pages.vlm"), error);
    // Checked before the read result is asserted, because the test proves nothing about reused
    // pages unless the pool has shrunk.
    EXPECT_LT(platform::pooledBytes(), size_t{8} << 20) << "the pictures took the freed pages";
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(saveToMemory(), saved);
}

TEST_F(DrawingFileTest, BitmapPayloadsThePictureCodeCannotRebuildAreReportedOnLoading) {
    // A 4 x 2 picture; `patch` changes its header. Reported: "Insufficient Memory!" and no picture.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> patch;
        bool reported;
    };
    // Offsets in the packed bitmap header: 4 width, 8 height, 14 bit count, 16 compression, 20
    // image size, 32 number of colours used.
    auto set32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
    const Case cases[] = {
        {"plain 24 bits", [](std::vector<uint8_t>&) {}, false},
        // The rows of a deep picture follow biClrUsed table entries, however many.
        {"24 bits, 300 colours before the rows",
         [&](std::vector<uint8_t>& d) {
             // 300 entries of 4 bytes are the 1200 bytes put in after the header. dibPayload still
             // writes the offset for a picture without a table, 54, and the picture has to load
             // all the same.
             set32(d, 32, 300);
             d.insert(d.begin() + 40, 1200, 0);
         },
         false},
        {"top-down run-length",
         [&](std::vector<uint8_t>& d) {
             // A negative height means top-down rows, which the bitmap format does not allow
             // together with run-length compression.
             set32(d, 8, static_cast<uint32_t>(-2));
             d[14] = 8;
             set32(d, 16, 1); // BI_RLE8
             set32(d, 20, 4);
             d.resize(40 + 1024 + 4, 0);
         },
         true},
        // 60000 x 50000 pixels (3 GB) from two bytes of runs: the end of the picture at once.
        {"run-length bomb",
         [&](std::vector<uint8_t>& d) {
             set32(d, 4, 60000);
             set32(d, 8, 50000);
             d[14] = 8;
             set32(d, 16, 1); // BI_RLE8
             set32(d, 20, 2);
             set32(d, 32, 2);
             // Cuts the bitmap to its header and two colour entries of 4 bytes. The two bytes
             // pushed next are the escape 0, 1, which ends a run-length picture.
             d.resize(40 + 8);
             d.push_back(0);
             d.push_back(1);
         },
         true},
        // 4000 x 4000 pixels (16 MB) in 250 bytes: small enough to decode whatever its runs.
        {"small run-length picture",
         [&](std::vector<uint8_t>& d) {
             set32(d, 4, 4000);
             set32(d, 8, 4000);
             d[14] = 8;
             set32(d, 16, 1); // BI_RLE8
             set32(d, 20, 250);
             set32(d, 32, 2);
             // 250 zero bytes read as 125 pairs of 0, 0, each an end of line, so hardly any of the
             // 4000 rows is described; this still counts as a picture.
             d.resize(40 + 8 + 250, 0);
         },
         false},
        {"bit fields in a 44-byte header",
         [&](std::vector<uint8_t>& d) {
             set32(d, 0, 44);
             d[14] = 16;
             set32(d, 16, 3); // BI_BITFIELDS
             // The 4 bytes extend the header to the 44 it now claims, which is room for one colour
             // mask, while bit fields need three of them.
             d.insert(d.begin() + 40, 4, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theDocument().OnNewDocument();
        knownState();
        // Clearing the messages here makes the count at the end of the loop belong to this case
        // alone: 1 if reported, 0 if not.
        recorder().messages.clear();
        std::vector<uint8_t> dib = filetest::packedDib24(4, 2);
        c.patch(dib);
        FileSpec s;
        s.records = {picture(typeBitmap, 1, 1)};
        s.payloads = {dibPayload(dib)};
        writeBytes(path("check.vlm"), buildFile(s));
        std::string error;
        ASSERT_TRUE(readDrawing(path("check.vlm"), error)) << error;
        EXPECT_EQ(pictureStore().find(drawing.elementList[2].u32(off::bitmapHandle)) == nullptr, c.reported);
        EXPECT_EQ(drawing.pictureRebuildStatus, c.reported ? 0 : 1);
        EXPECT_EQ(recorder().messages.size(), c.reported ? 1u : 0u);
    }
}

TEST_F(DrawingFileTest, EverySeedOfTheFuzzCorpusReads) {
    const std::filesystem::path corpus =
        std::filesystem::path(VELLUMO_TEST_DATA_DIR) / "../fuzz/corpus/drawing_file";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::string error;
        // The seed of version word 0 is there to be refused.
        const bool noDrawing = entry.path().filename() == "v0";
        // The files are loaded one after another into the same global drawing, without a new
        // document in between.
        EXPECT_EQ(readDrawing(entry.path().string(), error), !noDrawing) << error;
        ++files;
    }
    // An empty corpus folder would pass the loop without testing anything; the minimum turns that
    // into a failure.
    EXPECT_GE(files, 5);
}

} // namespace
