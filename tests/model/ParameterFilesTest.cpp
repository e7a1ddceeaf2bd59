// The four parameter files: exact layouts, round trips, missing-file defaults, damaged files, and
// their silent loaders at a new document.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Document.h"
#include "FileBytes.h"
#include "ModelSeams.h"
#include "ParameterFiles.h"
#include "State.h"
#include "TestSupport.h"

using filetest::Bytes;

namespace {

// Parent folders are made as needed, so a test can write into "user" or "program" without
// preparing them. An empty vector leaves a file of zero length, which is not the same case as a
// missing file.
void putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Points the parameter files at a fresh temporary folder for each test, so a test starts with none
// of them present and leaves nothing behind for the next one.
class ParameterFilesTest : public FreshDrawing {
  protected:
    void SetUp() override {
        dir = makeTempDir("parameter-files");
        // Must come before the base set-up, so that whatever it loads is looked for in the
        // temporary folder. One test relies on this and checks the colours without making a new
        // document itself.
        parameterFileLocations() = {dir, dir + "/user", dir + "/program"};
        FreshDrawing::SetUp();
    }
    void TearDown() override {
        parameterFileLocations() = {};
        FreshDrawing::TearDown();
    }
    // Path of a file kept under its bare name. The lens file lies in the "user" and "program"
    // subfolders, so its tests build their paths from `dir`.
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// ---- "PGraf56.vlq" ----

Bytes drawingParameterBytes(int16_t unit, double factor, double scale, double widthCm, int16_t width,
                            int16_t angleSystem) {
    // Packed without padding: seven doubles and six 16-bit integers, 56 + 12 = 68 bytes. The width
    // is passed both in centimetres and as an integer so that a test can make the two disagree;
    // the spare value, height and fit sizes are fixed.
    Bytes b;
    b.i16(unit).f64(factor).f64(scale).f64(7.5).f64(widthCm).i16(width).f64(60.0).i16(6000);
    b.f64(30.0).i16(3000).f64(25.0).i16(2500).i16(angleSystem);
    return b;
}

TEST_F(ParameterFilesTest, DrawingParametersAreWrittenAsSixtyEightBytes) {
    drawing.unitIndex = 2;
    drawing.unitFactor = 10000.0;
    drawing.designScale = 500.0;
    drawing.drawingParameterSpare = 7.5;
    drawing.sheetWidthCm = 400.0;
    drawing.sheetWidth = 40000; // wraps in the 16-bit field
    drawing.sheetHeightCm = 60.0;
    drawing.sheetHeight = 6000;
    drawing.fitWidthCm = 30.0;
    drawing.fitWidthBase = 3000;
    drawing.fitHeightCm = 25.0;
    drawing.fitHeightBase = 2500;
    drawing.angleSystem = 0;
    std::string problem;
    ASSERT_TRUE(writeDrawingParameterFile(problem)) << problem;
    // The 16-bit field keeps the low bits of the width: 40000 - 65536 = -25536.
    const std::vector<uint8_t> expected = drawingParameterBytes(2, 10000.0, 500.0, 400.0, -25536, 0).b;
    ASSERT_EQ(expected.size(), kDrawingParameterFileSize);
    EXPECT_EQ(readFileBytes(at("PGraf56.vlq")), expected);

    // Read back: the wrapped width reads negative until the set-up recomputes it from centimetres.
    drawing.designScale = 1;
    // Scale and unit code are spoiled first, so the values checked below must come from the read.
    drawing.unitCode = 0;
    ASSERT_TRUE(readDrawingParameterFile());
    EXPECT_EQ(drawing.sheetWidth, -25536);
    EXPECT_EQ(drawing.designScale, 500.0);
    EXPECT_EQ(drawing.unitIndex, 2);
    EXPECT_EQ(drawing.unitCode, 2u); // the drawing's unit follows the unit read
    EXPECT_EQ(drawing.drawingParameterSpare, 7.5);
    drawing.initialisingDocument = 1;
    setupDrawingParameters();
    drawing.initialisingDocument = 0;
    EXPECT_EQ(drawing.sheetWidth, 40000);
    // The scale divided by the unit factor: 500 / 10000 = 0.05. The width above is recomputed as
    // 400 cm times 100.
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 0.05);
}

// One unusable field discards the whole file: the zero-scale and angle-system files name unit 1,
// yet the unit ends up as 6, just as with no file.
TEST_F(ParameterFilesTest, MissingOrUnusableDrawingParameterFileGivesTheUnitOther) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"missing", {}},
        {"unknown unit", drawingParameterBytes(9, 10.0, 100.0, 84.0, 8400, 1).b},
        {"zero scale", drawingParameterBytes(1, 100.0, 0.0, 84.0, 8400, 1).b},
        {"angle system 5", drawingParameterBytes(1, 100.0, 100.0, 84.0, 8400, 5).b},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Clears the previous case's file. Empty bytes mean "no file" in this table, so nothing is
        // written for them.
        std::filesystem::remove(at("PGraf56.vlq"));
        if (!bytes.empty()) putFile(at("PGraf56.vlq"), bytes);
        theDocument().OnNewDocument();
        EXPECT_EQ(drawing.unitIndex, 6);
        EXPECT_EQ(drawing.unitCode, 6u);
        EXPECT_EQ(drawing.angleSystem, 1);
        EXPECT_EQ(drawing.designScale, 100.0);
        EXPECT_EQ(drawing.sheetWidth, 8400);
        EXPECT_EQ(drawing.sheetHeight, 6000);
        EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 0.01);
        // The view follows the defaulted sheet as well: its scroll extent is the zoomed width,
        // rounded, plus 70.
        EXPECT_EQ(viewState.scrollExtentX, roundToInt(8400 * viewState.zoomScale) + 70);
    }
}

TEST_F(ParameterFilesTest, ShortDrawingParameterFileReadsTheHelpersDefaultsBeyondItsEnd) {
    // Ten bytes, ending on a field boundary. A short file is still accepted, unlike one with an
    // unusable value: what was read stays, and each double after it reads as 2.2.
    putFile(at("PGraf56.vlq"), Bytes().i16(1).f64(100.0).b); // unit cm, factor 100, then nothing
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.unitIndex, 1);
    EXPECT_EQ(drawing.unitFactor, 100.0);
    EXPECT_EQ(drawing.designScale, 2.2);
    EXPECT_EQ(drawing.sheetWidthCm, 2.2);
    // Recomputed from the defaulted centimetres, 2.2 * 100, and not an integer default of its own.
    EXPECT_EQ(drawing.sheetWidth, 220);
    EXPECT_EQ(drawing.angleSystem, 1);
}

TEST_F(ParameterFilesTest, AFieldCutShortKeepsTheDefaultsRemainingBytes) {
    // Unit, factor, then three bytes of the design scale: its five high bytes stay those of 2.2.
    const double scale = 1234.5;
    uint8_t scaleBytes[8];
    std::memcpy(scaleBytes, &scale, 8);
    // Thirteen bytes in all: 2 for the unit, 8 for the factor and 3 of the scale's 8.
    putFile(at("PGraf56.vlq"), Bytes().i16(2).f64(10000.0).raw(scaleBytes, 3).b);
    const double two = 2.2;
    uint8_t expected[8];
    std::memcpy(expected, &two, 8);
    // Overlays the same three low bytes on 2.2 to get the exact double a partial read leaves. Sign
    // and exponent lie in the bytes kept, so the scale stays positive and the file is not refused
    // for a zero scale.
    std::memcpy(expected, scaleBytes, 3);
    double mixed;
    std::memcpy(&mixed, expected, 8);
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.unitIndex, 2);
    EXPECT_EQ(drawing.designScale, mixed);
    EXPECT_EQ(drawing.drawingParameterSpare, 2.2);
    EXPECT_EQ(drawing.sheetWidthCm, 2.2);
    EXPECT_EQ(drawing.angleSystem, 1);
}

TEST_F(ParameterFilesTest, NewDocumentTakesTheDrawingParametersFromTheFile) {
    // The stored width of 1 contradicts 42 cm on purpose: the 4200 expected below shows that the
    // centimetres decide.
    putFile(at("PGraf56.vlq"), drawingParameterBytes(0, 10.0, 200.0, 42.0, 1, 0).b);
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.unitFactor, 10.0);
    EXPECT_EQ(drawing.sheetWidthCm, 42.0);
    EXPECT_EQ(drawing.sheetWidth, 4200);
    EXPECT_EQ(drawing.fitHeightBase, 2500);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 20.0);
    EXPECT_EQ(drawing.angleSystem, 0);
    // While a drawing is being loaded the file is not read: only the derived values are recomputed.
    drawing.loadingDocument = 1;
    drawing.initialisingDocument = 1;
    // Both values differ from those in the file, which is still there. Had it been read again, the
    // width would be 4200 and the ratio 20 instead of 1000 and 1000 / 10 = 100.
    drawing.sheetWidthCm = 10;
    drawing.designScale = 1000;
    setupDrawingParameters();
    drawing.loadingDocument = 0;
    drawing.initialisingDocument = 0;
    EXPECT_EQ(drawing.sheetWidth, 1000);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 100.0);
}

// ---- "FormParD" ----

TEST_F(ParameterFilesTest, XyzFormatFileLayoutDefaultsAndShortFiles) {
    // A mode other than 11 or 13, or a code such as 7, refuses the file as a whole and gives mode
    // 11 with codes 0, 1, 2, 4. A file that merely ends early keeps what it holds: after four
    // bytes the three remaining codes read as 1.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Tells an empty file from a missing one, since `bytes` is empty for both.
        bool present;
        uint16_t mode;
        std::array<uint16_t, 4> codes;
        // The flag the window is expected to receive: false when all four columns carry code 4,
        // unused.
        bool menus;
    };
    const Case cases[] = {
        {"missing", {}, false, 11, {0, 1, 2, 4}, true},
        {"mode 13 with a reference column",
         Bytes().u16(13).u16(3).u16(0).u16(1).u16(2).b,
         true,
         13,
         {3, 0, 1, 2},
         true},
        {"all columns unused", Bytes().u16(11).u16(4).u16(4).u16(4).u16(4).b, true, 11, {4, 4, 4, 4}, false},
        {"four bytes", Bytes().u16(13).u16(2).b, true, 13, {2, 1, 1, 1}, true},
        {"empty file", {}, true, 11, {0, 1, 2, 4}, true},
        {"mode 12", Bytes().u16(12).u16(0).u16(1).u16(2).u16(4).b, true, 11, {0, 1, 2, 4}, true},
        {"code 7", Bytes().u16(11).u16(0).u16(7).u16(2).u16(4).b, true, 11, {0, 1, 2, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(at("FormParD"));
        if (c.present) putFile(at("FormParD"), c.bytes);
        // Emptied so that the size check below proves one new document reports the menu state
        // exactly once.
        modelSeams().window.xyzMenus.clear();
        theDocument().OnNewDocument();
        ASSERT_EQ(modelSeams().window.xyzMenus.size(), 1u);
        const bool menus = modelSeams().window.xyzMenus.back();
        EXPECT_EQ(drawing.xyzFormatMode, c.mode);
        EXPECT_EQ((std::array<uint16_t, 4>{drawing.xyzFieldCodes[0], drawing.xyzFieldCodes[1],
                                           drawing.xyzFieldCodes[2], drawing.xyzFieldCodes[3]}),
                  c.codes);
        EXPECT_EQ(menus, c.menus);
    }
    // Written back as five u16.
    std::string problem;
    // Writes what the last case left in the drawing, the defaults, so the order of the table
    // matters here. Each value is stored low byte first.
    ASSERT_TRUE(writeXyzFormatFile(problem)) << problem;
    EXPECT_EQ(readFileBytes(at("FormParD")), (std::vector<uint8_t>{11, 0, 0, 0, 1, 0, 2, 0, 4, 0}));
}

// ---- "ParamColor" ----

TEST_F(ParameterFilesTest, MissingColorFileGivesTheSevenDefaults) {
    // No new document is made here: the fixture's set-up has already run with no colour file in
    // the folder.
    EXPECT_EQ(drawing.colorCount, 7);
    const char* names[7] = {"Black", "Red", "Green", "Blue", "Cyan", "Magenta ", "Yellow"};
    // Red is in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 blue.
    const uint32_t rgb[7] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0x8000FF, 0x00FFFF};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(drawing.colorTable[i].name, names[i]);
        EXPECT_EQ(drawing.colorTable[i].rgb, rgb[i]);
        // Colour numbers start at 1 while the table index starts at 0.
        EXPECT_EQ(drawing.colorTable[i].number, i + 1);
    }
    EXPECT_EQ(drawing.menuColorNames[8], "Black"); // the rest of the working copy
    EXPECT_EQ(drawing.menuColorNumbers[299], 1);
}

TEST_F(ParameterFilesTest, ColorFileRoundTripsByteExact) {
    drawing.colorCount = 8;
    // The name holds a byte outside ASCII and the number 16 is not index + 1, so both must really
    // pass through the file to match later.
    drawing.colorTable[7] = {"Verde scuro \xE8", 0x00336600, 16};
    std::string problem;
    ASSERT_TRUE(writeColorFile(problem)) << problem;
    Bytes b;
    b.u16(8);
    for (int i = 0; i < 8; ++i)
        b.shortString(drawing.colorTable[i].name)
            .u32(drawing.colorTable[i].rgb)
            .u16(drawing.colorTable[i].number);
    const std::vector<uint8_t> bytes = readFileBytes(at("ParamColor"));
    EXPECT_EQ(bytes, b.b);

    // Drops menus recorded earlier, so the last one examined below was built by this new document.
    modelSeams().window.colorMenus.clear();
    drawing.currentColor = 7;
    theDocument().OnNewDocument();
    // The colour menu is built from the colours read, after they were read.
    ASSERT_FALSE(modelSeams().window.colorMenus.empty());
    ASSERT_EQ(modelSeams().window.colorMenus.back().size(), 8u);
    EXPECT_EQ(modelSeams().window.colorMenus.back()[7], "Verde scuro \xE8");
    EXPECT_EQ(drawing.colorCount, 8);
    EXPECT_EQ(drawing.colorTable[7].name, "Verde scuro \xE8");
    EXPECT_EQ(drawing.colorTable[7].number, 16);
    writeColorFile(problem);
    EXPECT_EQ(readFileBytes(at("ParamColor")), bytes);
}

// Any damage rejects the whole list. The truncated file still holds colour "A" and the name "B"
// intact, yet entry 1 becomes "Red".
TEST_F(ParameterFilesTest, DamagedColorFilesGiveTheDefaults) {
    Bytes good;
    good.u16(2).shortString("A").u32(1).u16(1).shortString("B").u32(2).u16(2);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"truncated", std::vector<uint8_t>(good.b.begin(), good.b.end() - 3)},
        {"count 301", Bytes().u16(301).b},
        {"count 0xffff", Bytes().u16(0xffff).zeros(100).b},
        {"count 0", Bytes().u16(0).b},
        {"name past the end", Bytes().u16(1).u8(0xFF).u16(0xF000).b},
        {"empty", {}},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Overwrites the previous case's file, so no removal is needed. The "empty" case really is
        // a file of zero length here.
        putFile(at("ParamColor"), bytes);
        theDocument().OnNewDocument();
        EXPECT_EQ(drawing.colorCount, 7);
        EXPECT_EQ(drawing.colorTable[1].name, "Red");
        EXPECT_EQ(drawing.menuColorNames[1], "Red");
    }
    // The undamaged bytes load, which shows that the refusals above come from the damage and that
    // a count below seven is accepted.
    putFile(at("ParamColor"), good.b);
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.colorCount, 2);
    EXPECT_EQ(drawing.colorTable[1].name, "B");
}

// ---- "ParamLenses.vlq" ----

Bytes lensBytes(const std::vector<std::pair<std::string, double>>& sets) {
    // Each set is six doubles, 48 bytes, followed by its name. `k0` goes into the first
    // coefficient and, negated, into the second, so a NaN or infinity passed in reaches both.
    Bytes b;
    b.u16(static_cast<uint16_t>(sets.size()));
    for (const auto& [name, k0] : sets) {
        b.f64(k0).f64(-k0).f64(1.5).f64(0).f64(0).f64(0);
        b.shortString(name);
    }
    return b;
}

TEST_F(ParameterFilesTest, LensFileLayoutAndItsTwoFolders) {
    auto& a = attachState;
    a.lensSets[0] = {{10, -10, 1.5, 0}, {0, 0}, "A"};
    a.lensSets[1] = {{0, 0, 0, 0}, {0, 0}, "Dist-Ang"};
    std::string problem;
    // The number of sets to write is passed in and not taken from `lensSetCount`. The file goes to
    // the user's folder.
    ASSERT_TRUE(writeLensFile(2, problem)) << problem;
    Bytes expected;
    expected.u16(2).f64(10).f64(-10).f64(1.5).f64(0).f64(0).f64(0).u8(1).u8('A');
    // The second set's six zero doubles, then its name as a length byte and eight characters.
    expected.zeros(48).u8(8).raw("Dist-Ang", 8);
    EXPECT_EQ(readFileBytes(dir + "/user/ParamLenses.vlq"), expected.b);

    // The user's copy wins over the one beside the program.
    putFile(dir + "/program/ParamLenses.vlq", lensBytes({{"P", 1}}).b);
    theDocument().OnNewDocument();
    EXPECT_EQ(a.lensSetCount, 2);
    EXPECT_EQ(a.lensSets[0].name, "A");
    EXPECT_EQ(a.lensSets[0].k[1], -10.0);
    EXPECT_EQ(a.lensNames[1], "Dist-Ang");
    // With the user's copy gone, the next new document falls back to the one beside the program.
    std::filesystem::remove(dir + "/user/ParamLenses.vlq");
    theDocument().OnNewDocument();
    EXPECT_EQ(a.lensSetCount, 1);
    EXPECT_EQ(a.lensSets[0].name, "P");
    // The current set is counted from 1, so this is `lensSets[0]`.
    EXPECT_EQ(a.currentLensSet, 1);
}

TEST_F(ParameterFilesTest, MissingOrDamagedLensFileGivesOneNeutralSet) {
    auto& a = attachState;
    std::vector<uint8_t> cut = lensBytes({{"A", 1}, {"B", 2}}).b;
    // Loses just the last character of the last name. The complete set "A" before it is not kept
    // either.
    cut.pop_back();
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"missing", {}},
        {"count 0", Bytes().u16(0).b},
        {"count 51", lensBytes(std::vector<std::pair<std::string, double>>(51, {"X", 1})).b},
        {"truncated", cut},
        {"a NaN coefficient", lensBytes({{"A", 1}, {"B", std::numeric_limits<double>::quiet_NaN()}}).b},
        {"an infinite coefficient", lensBytes({{"A", -std::numeric_limits<double>::infinity()}}).b},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(dir + "/user/ParamLenses.vlq");
        if (!bytes.empty()) putFile(dir + "/user/ParamLenses.vlq", bytes);
        // Stale values that the fallback has to overwrite, coefficients as well as name.
        a.lensSets[0] = {{5, 5, 5, 5}, {5, 5}, "Old"};
        theDocument().OnNewDocument();
        EXPECT_EQ(a.lensSetCount, 1);
        EXPECT_EQ(a.currentLensSet, 1);
        EXPECT_EQ(a.lensSets[0].name, "Dist-Ang");
        for (double k : a.lensSets[0].k)
            EXPECT_EQ(k, 0.0);
        // The fallback name fills the list up to its fiftieth entry, although the set count is 1.
        EXPECT_EQ(a.lensNames[49], "Dist-Ang");
    }
}

TEST_F(ParameterFilesTest, BinaryParameterFilesReadAndWriteBackByteExact) {
    // What a new document reads from the file, the writer puts back unchanged.
    const std::vector<uint8_t> parameters = drawingParameterBytes(4, 254.00508, 1000.0, 120.5, 12050, 0).b;
    const std::vector<uint8_t> format = Bytes().u16(13).u16(4).u16(3).u16(1).u16(0).b;
    putFile(at("PGraf56.vlq"), parameters);
    putFile(at("FormParD"), format);
    theDocument().OnNewDocument();
    // Removed so that the bytes compared below can only have come from the writers.
    std::filesystem::remove(at("PGraf56.vlq"));
    std::filesystem::remove(at("FormParD"));
    std::string problem;
    ASSERT_TRUE(writeDrawingParameterFile(problem)) << problem;
    ASSERT_TRUE(writeXyzFormatFile(problem)) << problem;
    EXPECT_EQ(readFileBytes(at("PGraf56.vlq")), parameters);
    EXPECT_EQ(readFileBytes(at("FormParD")), format);
}

TEST_F(ParameterFilesTest, FailedParameterSaveKeepsTheOldFile) {
    // The folder of the bare names is gone: nothing can be written, and nothing is left behind.
    parameterFileLocations().currentDir = dir + "/gone";
    std::string problem;
    EXPECT_FALSE(writeColorFile(problem));
    // Checked right after the first failure, because the later calls share the same string.
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(writeXyzFormatFile(problem));
    EXPECT_FALSE(writeDrawingParameterFile(problem));
}

} // namespace
