// XYZ point files: the written bytes of both modes, the segment chaining of the writer, reading
// back what was written, real-world shapes of hand-made files, refused files and the store's limit.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "State.h"
#include "TestSupport.h"
#include "XyzFile.h"

namespace {

// Common ground for the tests: a new drawing with a known scale and field format, helpers that
// place and read markers in world coordinates, and export and import through memory. A new drawing
// already holds two elements, so the first one a test adds is number 3, at index 2 of the list.
class XyzFileTest : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        // One world unit is 100 sheet units: world X -5 lies at sheet x -500.
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        format(13, {xyzX, xyzY, xyzZ, xyzNull});
    }
    // Sets how points are laid out for both writing and reading. Mode 13 puts a point on each line
    // and mode 11 a value on each line; the codes name the fields in order. An xyzNull leaves no
    // empty column, so reference, null, Y, X gives three columns.
    static void format(uint16_t mode, std::array<uint16_t, 4> codes) {
        drawing.xyzFormatMode = mode;
        std::copy(codes.begin(), codes.end(), drawing.xyzFieldCodes);
    }
    // A marker at world (X, Y) with Z and a reference code.
    static void worldMarker(double X, double Y, double Z, const std::string& code = {}) {
        // Only X and Y go through the sheet's scale; Z is stored as given.
        double x, y;
        worldPointToSheet(X, Y, x, y);
        addElement(typeMarker, 0, x, y, Z, 0, 0, 0, 1, 1, 1);
        if (!code.empty()) drawing.elementList[static_cast<size_t>(drawing.elementCount - 1)].setCode(code);
    }
    // Returns the exact bytes the writer produces for the current drawing and format, line ends
    // included.
    static std::string exported() {
        MemoryFile f;
        writeXyzRecords(f);
        return std::string(f.data.begin(), f.data.end());
    }
    // Reads the text as a file called points.xyz, the name that error messages quote. The result
    // is copied out whether or not the read succeeds.
    static bool import(const std::string& text, std::string& error, XyzImport* result = nullptr) {
        MemoryFile f(text);
        XyzImport r;
        const bool ok = readXyzRecords(f, "points.xyz", r, error);
        if (result) *result = r;
        return ok;
    }
    struct World {
        double X, Y, Z;
        std::string code;
    };
    // Takes the element's number counted from 1, unlike the list's [] which counts from 0:
    // markerAt(3) and elementList[2] are the same element. The sheet position is turned back into
    // world coordinates.
    static World markerAt(int32_t k) {
        const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
        World w;
        sheetPointToWorld(e.x(), e.y(), w.X, w.Y);
        w.Z = e.z();
        w.code = e.code();
        return w;
    }
};

TEST_F(XyzFileTest, FormatCoordinatePadsToTheWidth) {
    EXPECT_EQ(formatCoordinate(12.5, 10, 3), "    12.500");
    // The value rounds to zero at three decimals but keeps its minus sign.
    EXPECT_EQ(formatCoordinate(-0.0004, 10, 3), "    -0.000");
    // Eleven characters in a width of ten: a long number is written whole, not cut.
    EXPECT_EQ(formatCoordinate(1234567.891, 10, 3), "1234567.891");
    // The width asks for 37 spaces before the three characters, but the padding stops at 24.
    EXPECT_EQ(formatCoordinate(1.0, 40, 1), std::string(24, ' ') + "1.0") << "at most 24 spaces";
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; the tie goes to the even
    // digit.
    EXPECT_EQ(formatCoordinate(2.25, 0, 1), "2.2");
}

TEST_F(XyzFileTest, OneMarkerInBothModes) {
    worldMarker(12.5, 7, 0);
    // Tabs part the values and a single CR ends the record, with no LF.
    EXPECT_EQ(exported(), "    12.500\t     7.000\t     0.000\r");
    format(11, {xyzX, xyzY, xyzZ, xyzNull});
    EXPECT_EQ(exported(), "    12.500\r     7.000\r     0.000\r");
    format(13, {xyzReference, xyzNull, xyzY, xyzX});
    drawing.elementList[2].setCode("P12");
    EXPECT_EQ(exported(), "P12\t     7.000\t    12.500\r");
}

TEST_F(XyzFileTest, SegmentsShareTheirCommonEndAndOtherKindsWriteNothing) {
    format(13, {xyzX, xyzNull, xyzNull, xyzNull});
    // Adds a segment between two world X positions at Y 1. With X as the only field, each number
    // in the output stands for one point.
    auto seg = [](double X1, double X2) {
        double x1, y1, x2, y2;
        worldPointToSheet(X1, 1, x1, y1);
        worldPointToSheet(X2, 1, x2, y2);
        addElement(typeSegment, 0, x1, y1, 0, x2, y2, 0, 1, 1, 1);
    };
    seg(1, 2); // A-B
    seg(2, 3); // B-C
    addElement(typeCircle, 0, 100, 100, 5, 0, 0, 0, 1, 1, 1);
    addElement(typeArc, 0, 100, 100, 5, 0, 90, 0, 1, 1, 1);
    addElement(typeText, 0, 100, 100, 0, 0, 0, 0, 1, 1, 0, "no points");
    // The second segment starts where the first ended, so only its far end is added: 1, 2, 3.
    EXPECT_EQ(exported(), "     1.000\r     2.000\r     3.000\r");
    theDocument().OnNewDocument();
    drawing.worldUnitsPerSheetUnit = 0.01;
    drawing.sheetHeight = 6000;
    format(13, {xyzX, xyzNull, xyzNull, xyzNull});
    seg(2, 3); // B-C
    seg(1, 2); // A-B
    // In this order the second segment starts at 1 while the last point written was 3, so both of
    // its ends are written. Point 2 appears twice, because only the end of the segment just before
    // is compared.
    EXPECT_EQ(exported(), "     2.000\r     3.000\r     1.000\r     2.000\r");
}

TEST_F(XyzFileTest, WhatIsWrittenReadsBack) {
    const std::vector<std::array<uint16_t, 4>> formats = {
        {xyzX, xyzY, xyzZ, xyzNull}, {xyzReference, xyzX, xyzY, xyzZ}, {xyzY, xyzX, xyzNull, xyzReference}};
    for (uint16_t mode : {uint16_t{11}, uint16_t{13}})
        for (const auto& codes : formats) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", first code " + std::to_string(codes[0]));
            theDocument().OnNewDocument();
            drawing.worldUnitsPerSheetUnit = 0.01;
            drawing.sheetHeight = 6000;
            format(mode, codes);
            worldMarker(1234567.891, 7.25, -3.5, "12"); // starts with a digit, two characters
            worldMarker(0, 0.5, 0, "A1");               // values of one character
            worldMarker(-12.5, 48.0, 1e-3, "Citt\xE0"); // a code page 1252 code
            const std::string text = exported();
            // The text is read into a new drawing with the same scale and format, so what is
            // checked below can only have come from the file.
            theDocument().OnNewDocument();
            drawing.worldUnitsPerSheetUnit = 0.01;
            drawing.sheetHeight = 6000;
            format(mode, codes);
            std::string error;
            ASSERT_TRUE(import(text, error)) << error;
            // The new drawing's own two elements and the three markers.
            ASSERT_EQ(drawing.elementCount, 5);
            const bool hasCode = std::find(codes.begin(), codes.end(), xyzReference) != codes.end();
            const bool hasZ = std::find(codes.begin(), codes.end(), xyzZ) != codes.end();
            // The negative X moved the whole drawing right by the same amount: compare differences.
            const World a = markerAt(3), b = markerAt(4), c = markerAt(5);
            // The shift drops out of the difference: 1234567.891 less -12.5 is 1234580.391. Y can
            // be compared directly, as these points needed no shift that way.
            EXPECT_NEAR(a.X - c.X, 1234567.891 + 12.5, 1e-3);
            EXPECT_NEAR(b.Y, 0.5, 1e-9);
            EXPECT_NEAR(c.Y, 48.0, 1e-9);
            // A format without a Z field leaves Z at 0.
            EXPECT_EQ(a.Z, hasZ ? -3.5 : 0);
            if (hasCode) {
                EXPECT_EQ(a.code, "12");
                EXPECT_EQ(b.code, "A1");
                EXPECT_EQ(c.code, "Citt\xE0");
            }
        }
}

TEST_F(XyzFileTest, RealWorldShapesOfHandMadeFiles) {
    struct Case {
        const char* name;
        uint16_t mode;
        std::array<uint16_t, 4> codes;
        std::string text;
    };
    // Each text holds the same two points in another shape, so one set of checks serves them all.
    const Case cases[] = {
        {"CR LF and a trailing blank", 13, {xyzX, xyzY, xyzZ, xyzNull}, "100.5\t20.25\t3 \r\n101\t21\t4\r\n"},
        {"LF only, no last line end", 13, {xyzX, xyzY, xyzZ, xyzNull}, "100.5\t20.25\t3\n101\t21\t4"},
        {"CR only, as written here", 13, {xyzX, xyzY, xyzZ, xyzNull}, "100.5\t20.25\t3\r101\t21\t4\r"},
        {"decimal commas", 13, {xyzX, xyzY, xyzZ, xyzNull}, "100,5\t20,25\t3\n101\t21\t4,0\n"},
        {"blank lines between", 13, {xyzX, xyzY, xyzZ, xyzNull}, "\n100.5\t20.25\t3\n   \n\n101\t21\t4\n\n"},
        {"one value per line",
         11,
         {xyzX, xyzY, xyzZ, xyzNull},
         "100.5\r\n20.25\r\n3\r\n\r\n101\r\n21\r\n4\r\n"},
        {"a point cut short is dropped",
         11,
         {xyzX, xyzY, xyzZ, xyzNull},
         "100.5\n20.25\n3\n101\n21\n4\n7\n8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theDocument().OnNewDocument();
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        format(c.mode, c.codes);
        std::string error;
        ASSERT_TRUE(import(c.text, error)) << error;
        // Two elements of the new drawing and two points. In the last case the values 7 and 8 lack
        // a third, so they add no marker and raise no error.
        ASSERT_EQ(drawing.elementCount, 4);
        const World a = markerAt(3), b = markerAt(4);
        EXPECT_NEAR(a.X, 100.5, 1e-9);
        EXPECT_NEAR(a.Y, 20.25, 1e-9);
        EXPECT_EQ(a.Z, 3);
        EXPECT_NEAR(b.X, 101, 1e-9);
        EXPECT_EQ(b.Z, 4);
    }
}

TEST_F(XyzFileTest, NumbersReadTheSameUnderAnItalianLocale) {
    // This locale uses a decimal comma. A conversion that followed it would stop at the point when
    // reading 1.5 and would write 1,500 in the export below.
    ScopedLocale italian("it_IT.UTF-8");
    std::string error;
    ASSERT_TRUE(import("1.5\t2.5\t0.125\n", error)) << error;
    EXPECT_NEAR(markerAt(3).X, 1.5, 1e-12);
    EXPECT_EQ(markerAt(3).Z, 0.125);
    EXPECT_EQ(exported(), "     1.500\t     2.500\t     0.125\r");
}

TEST_F(XyzFileTest, MarkersTakeTheCurrentAttributesAndTheDefaultCode) {
    format(13, {xyzX, xyzY, xyzNull, xyzNull});
    drawing.layerSettings.activeLayer = 12;
    drawing.currentColor = 4;
    drawing.currentMarkerType = 3;
    drawing.currentThickness = 2;
    drawing.currentCategory = 5;
    // Seventeen characters, of which a marker's code keeps the first 13.
    drawing.defaultCodes[0] = "DEFAULTMARKERCODE";
    std::string error;
    ASSERT_TRUE(import("10\t20\n", error)) << error;
    // The first imported marker, after the new drawing's own two elements.
    const elemento& e = drawing.elementList[2];
    EXPECT_EQ(e.type(), typeMarker);
    EXPECT_EQ(e.layer(), 12);
    EXPECT_EQ(e.u16(off::markerColor), 4);
    EXPECT_EQ(e.u16(off::markerType), 3);
    EXPECT_EQ(e.u16(off::markerThickness), 2);
    EXPECT_EQ(e.u16(off::category), 5);
    EXPECT_EQ(e.u16(off::codeFlag), 1);
    EXPECT_EQ(e.code(), "DEFAULTMARKER") << "13 characters at most";
    // The format has no Z field, so the marker lies at 0.
    EXPECT_EQ(e.z(), 0);
}

TEST_F(XyzFileTest, BadFilesAreRefusedByLineAndChangeNothing) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"a header line", "X\tY\tZ\n1\t2\t3\n", "line 1"},
        {"a letter in a number", "1\t2\t3\n4\t5x\t6\n", "line 2"},
        {"too few values", "1\t2\t3\r\n4\t5\r\n", "line 2"},
        {"two decimal commas", "1\t2\t3\n\n\n1,2,3\t4\t5\n", "line 4"},
        {"binary bytes", std::string("1\t2\t3\n\x01\x02\t\x00\t\x7f\n", 14), "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theDocument().OnNewDocument();
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        format(13, {xyzX, xyzY, xyzZ, xyzNull});
        addElement(typeSegment, 0, 1, 2, 0, 3, 4, 0, 1, 1, 1);
        const std::vector<uint8_t> before = saveToMemory();
        std::string error;
        EXPECT_FALSE(import(c.text, error));
        EXPECT_NE(error.find("\"points.xyz\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(saveToMemory(), before);
    }
}

TEST_F(XyzFileTest, NonFiniteValuesAreRefusedAlikeByLineInBothModes) {
    // "nan", "inf" and a value beyond the range of doubles are one fault with one message; a value
    // too small to be told from 0 reads as 0.
    for (const char* value :
         {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e309", "-1e309", "1,5e999"}) {
        for (const uint16_t mode : {kXyzOneRecordPerLine, kXyzOneValuePerLine}) {
            SCOPED_TRACE(std::string(value) +
                         (mode == kXyzOneRecordPerLine ? ", a point per line" : ", a value per line"));
            theDocument().OnNewDocument();
            drawing.worldUnitsPerSheetUnit = 0.01;
            drawing.sheetHeight = 6000;
            format(mode, {xyzX, xyzY, xyzZ, xyzNull});
            addElement(typeSegment, 0, 1, 2, 0, 3, 4, 0, 1, 1, 1);
            const std::vector<uint8_t> before = saveToMemory();
            const std::string text = mode == kXyzOneRecordPerLine
                                         ? "1\t2\t3\n4\t" + std::string(value) + "\t6\n"
                                         : "1\n2\n3\n4\n" + std::string(value) + "\n6\n";
            const std::string line = mode == kXyzOneRecordPerLine ? "line 2" : "line 5";
            std::string error;
            EXPECT_FALSE(import(text, error));
            // The message quotes the value as it stands in the file, so 1,5e999 keeps its comma.
            EXPECT_NE(error.find(line + ": \"" + value + "\" is not a finite number"), std::string::npos)
                << error;
            EXPECT_EQ(saveToMemory(), before);
        }
    }
    format(kXyzOneRecordPerLine, {xyzX, xyzY, xyzZ, xyzNull});
    std::string error;
    XyzImport result;
    ASSERT_TRUE(import("1e-400\t2\t3\n", error, &result)) << error;
    // The drawing still holds the segment from the last refused round, so the imported marker is
    // found by the count and not as number 3.
    EXPECT_EQ(markerAt(drawing.elementCount).X, 0);
}

TEST_F(XyzFileTest, AFileReadInPiecesGivesWhatItsWholeTextGives) {
    // About 3 MB of points with every line ending, so that line ends and CR LF pairs fall on the
    // ends of the pieces the reader takes; then a line longer than a piece, refused by its number.
    drawing.elementCapacity = 400000;
    drawing.sheetHeight = 1e7; // every point on the sheet: nothing is shifted
    std::string text;
    const char* endings[] = {"\r\n", "\n", "\r"};
    // The three endings take turns, and the length of the numbers varies, so line ends fall at
    // changing offsets.
    for (int i = 0; text.size() < 3u << 20; ++i)
        text += std::to_string(1000 + i) + "." + std::to_string(i % 1000) + "\t" + std::to_string(i % 7919) +
                "\t" + std::to_string(i % 13) + endings[i % 3];
    // The same text parsed in one go gives the points that the read in pieces is compared with.
    XyzPoints whole;
    parseXyzText(text, XyzFormat::current(), 400000, whole);
    std::string error;
    XyzImport result;
    ASSERT_TRUE(import(text, error, &result)) << error;
    ASSERT_EQ(result.imported, whole.points.size());
    // A sample is enough here. 997 is not a multiple of 3, so the sampled points take turns among
    // the three line endings.
    for (size_t i = 0; i < whole.points.size(); i += 997) {
        // Point 0 is element 3, after the new drawing's own two.
        const World w = markerAt(static_cast<int32_t>(3 + i));
        ASSERT_NEAR(w.X, whole.points[i].x, 1e-6) << i;
        ASSERT_NEAR(w.Y, whole.points[i].y, 1e-6) << i;
    }

    // A file that says it is smaller than it is (it grew since its size was taken) reads whole.
    struct GrownFile : MemoryFile {
        using MemoryFile::MemoryFile;
        // Ten bytes are just the first record without its line end, so a reader that went by this
        // size would import a single point.
        uint64_t size() const override { return 10; }
    };
    theDocument().OnNewDocument();
    drawing.elementCapacity = 400000;
    drawing.sheetHeight = 1e7;
    format(kXyzOneRecordPerLine, {xyzX, xyzY, xyzZ, xyzNull});
    GrownFile grown(text);
    ASSERT_TRUE(readXyzRecords(grown, "points.xyz", result, error)) << error;
    EXPECT_EQ(result.imported, whole.points.size());

    theDocument().OnNewDocument();
    format(kXyzOneRecordPerLine, {xyzX, xyzY, xyzZ, xyzNull});
    // The last value has 2097152 digits. The good first line must not be added either, so the
    // drawing keeps only its own two elements.
    const std::string longLine = "1\t2\t3\n4\t5\t" + std::string(size_t{1} << 21, '6') + "\n";
    EXPECT_FALSE(import(longLine, error));
    EXPECT_NE(error.find("line 2: it is longer than"), std::string::npos) << error;
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(XyzFileTest, TheStoreFillsUpAndTheRestIsLeft) {
    // Two places are already taken, which leaves room for three of the five points. Running out of
    // room is not an error: the import succeeds and reports through stoppedAtCapacity that it left
    // points out.
    drawing.elementCapacity = 5;
    std::string error;
    XyzImport result;
    ASSERT_TRUE(import("1\t1\t1\n2\t2\t2\n3\t3\t3\n4\t4\t4\n5\t5\t5\n", error, &result)) << error;
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(result.imported, 3u);
    EXPECT_TRUE(result.stoppedAtCapacity);
}

TEST_F(XyzFileTest, NegativeSheetPositionsShiftTheWholeDrawing) {
    addElement(typeSegment, 0, 100, 200, 0, 300, 400, 0, 1, 1, 1);
    std::string error;
    ASSERT_TRUE(import("-5\t10\t0\n", error)) << error; // world X -5: sheet x -500
    // The marker lands at 1 and not at 0, so the shift is 501 sheet units. Both ends of the
    // segment that was there before move by the same amount and it keeps its place relative to the
    // marker.
    EXPECT_EQ(drawing.elementList[3].x(), 1);
    EXPECT_EQ(drawing.elementList[2].x(), 100 + 501);
    EXPECT_EQ(drawing.elementList[2].x2(), 300 + 501);
}

TEST_F(XyzFileTest, ExportGoesThroughATemporaryFile) {
    const std::string dir = makeTempDir("xyz-export");
    worldMarker(1, 2, 3);
    size_t written = 0;
    std::string error;
    ASSERT_TRUE(writeXyzFile(dir + "/out.xyz", written, error)) << error;
    EXPECT_EQ(written, 1u);
    const std::vector<uint8_t> bytes = readFileBytes(dir + "/out.xyz");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "     1.000\t     2.000\t     3.000\r");
    EXPECT_FALSE(writeXyzFile(dir + "/missing-folder/out.xyz", written, error));
    // The quotes stand right around the file name, so the message gives the name without its
    // folder.
    EXPECT_NE(error.find("\"out.xyz\""), std::string::npos) << error;
}

// The reader takes what read() returns up to the end of the file, not what the size said when it
// opened it: a pipe has no size, and a file another program cuts short while it is read ends the
// text early instead of faulting (as pages of a mapping past the new end would).
TEST_F(XyzFileTest, AFileReadByPathMayBeAPipeOrShrinkWhileItIsRead) {
    // The other side runs on a thread, not in a forked child: a child of this process, whose
    // worker pool may already have threads, could not use the pool the reading shares its work on.
    const std::string dir = makeTempDir("xyz-read");
    const std::string fifo = dir + "/points.xyz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe waits until the other end is opened too, so writer and reader have to run
    // side by side.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            out << i << "\t" << i << "\t1\n";
    });
    XyzImport result;
    std::string error;
    drawing.elementCapacity = 30000;
    // A failure here must not end the test: the thread has to be joined first, since destroying
    // one that is still joinable ends the whole program.
    EXPECT_TRUE(readXyzFile(fifo, result, error)) << error;
    EXPECT_EQ(result.imported, 20000u);
    writer.join();

    const std::string path = dir + "/shrinking.xyz";
    std::string full;
    for (int i = 0; i < 200000; ++i)
        full += std::to_string(i) + "\t1\t1\n";
    // Cuts the file to nothing and refills it in place, under the same name, so a reader that has
    // it open sees it shrink and grow.
    auto write = [&](size_t bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(full.data(), static_cast<std::streamsize>(bytes));
    };
    write(full.size());
    // Read by the thread and cleared by the test, hence atomic.
    std::atomic<bool> reading{true};
    std::thread shrinker([&] {
        while (reading) {
            write(0);
            write(full.size());
        }
    });
    // More than the 200000 points of the full file, so capacity does not cut the reading short.
    drawing.elementCapacity = 450000;
    for (int round = 0; round < 40; ++round) {
        // A new drawing for each round, so that points do not pile up from one to the next.
        theDocument().OnNewDocument();
        format(13, {xyzX, xyzY, xyzZ, xyzNull});
        XyzImport r;
        std::string e;
        readXyzFile(path, r, e); // any count of points, or a message; never a fault
    }
    // Has to come before the join, which would otherwise wait forever for the loop to end.
    reading = false;
    shrinker.join();
}

} // namespace
