// Every way a file arrives (the command line, the recent-file list, File > Open, a drop on the
// window, File > Import and File > Join) takes it by the same rule and with the same checks: a
// drawing is opened the one way, pictures by the same endings, and a file that must be refused is
// refused before the open drawing is given up, leaving the window, its title and its drawing as
// they were.
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <functional>

#include "AppFixture.h"
#include "DialogBars.h"
#include "DrawingFile.h"
#include "Editing.h"
#include "Frame.h"
#include "NestedBlocksDxf.h"
#include "PictureImport.h"
#include "TestSupport.h"
#include "ViewSeams.h"

namespace {

const std::string kPrompt = "Do you want to save the modifications to ";

class OpenRoutesTest : public AcceptingDialogsTest {
  protected:
    void openWithTheDialog(const std::string& path) {
        fileDialogs().answers.push_back(path);
        choose(cmd::fileOpen);
    }
    void openFromTheRecentFiles(const std::string& path) {
        documentWindow()->addRecentFile(path);
        frame().recentFileActions()[0]->trigger();
    }
    // A drawing of one segment, written before the program starts; `colour` is its colour 0.
    std::string savedDrawing(const std::string& name, uint32_t colour = 0) {
        theDocument().OnNewDocument();
        drawSegment(100);
        const uint32_t before = drawing.colorTable[0].rgb;
        if (colour) drawing.colorTable[0].rgb = colour;
        std::string error;
        EXPECT_TRUE(writeDrawing(tempPath(name), error, false)) << error;
        drawing.colorTable[0].rgb = before;
        theDocument().OnNewDocument();
        return tempPath(name);
    }
    // A drawing whose element 4 is a bitmap of 13 bits per pixel, which no picture has.
    std::string drawingWithBrokenBitmap(const std::string& name) {
        theDocument().OnNewDocument();
        drawSegment(100);
        QImage tiny(4, 2, QImage::Format_RGB32);
        tiny.fill(qRgb(200, 30, 30));
        EXPECT_TRUE(tiny.save(QString::fromStdString(tempPath("tiny.bmp")), "BMP"));
        EXPECT_TRUE(pictures::openPictureByPath(tempPath("tiny.bmp")));
        EXPECT_EQ(drawing.elementCount, 4);
        std::string error;
        EXPECT_TRUE(writeDrawing(tempPath(name), error, false)) << error;
        theDocument().OnNewDocument();
        // After the header, the four records and the payload's length: the BMP file header, then
        // the DIB header, whose biBitCount is at byte 14.
        std::vector<uint8_t> bytes = readFileBytes(tempPath(name));
        const size_t bmp = 44 + 4 * 192 + 4;
        EXPECT_GT(bytes.size(), bmp + 14 + 40);
        if (bytes.size() <= bmp + 14 + 40) return tempPath(name);
        EXPECT_EQ(bytes[bmp], 'B');
        EXPECT_EQ(bytes[bmp + 14], 40);
        bytes[bmp + 14 + 14] = 13;
        bytes[bmp + 14 + 15] = 0;
        std::ofstream(tempPath(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return tempPath(name);
    }
    std::vector<elemento> records() {
        std::vector<elemento> r;
        for (int32_t k = 1; k <= drawing.elementCount; ++k)
            r.push_back(drawing.elementList.element(k));
        return r;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& m : messages().messages)
            t.push_back(m.text);
        return t;
    }
};

// The command line and the recent files once skipped what File > Open and a drop do after reading:
// the frame's attribute controls show the drawing's own colour.
TEST_F(OpenRoutesTest, EveryWayADrawingArrivesShowsItsStoredAttributes) {
    const uint32_t colour = 0x00305070;
    const std::string path = savedDrawing("coloured.vlm", colour);
    const struct {
        const char* way;
        std::function<void()> give;
    } ways[] = {
        {"command line",
         [&] {
             app.reset();
             start({QString::fromStdString(path)});
         }},
        {"recent files", [&] { openFromTheRecentFiles(path); }},
        {"File > Open", [&] { openWithTheDialog(path); }},
        {"drop", [&] { drop(path); }},
        {"File > Join > Add into an empty drawing",
         [&] {
             fileDialogs().answers.push_back(path);
             choose(cmd::fileJoinAdd);
         }},
    };
    start();
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        choose(cmd::fileNew);
        // The frame shows another colour than the drawing's, whatever the last way left.
        drawing.colorTable[0].rgb = 0x00010101;
        frame().currentColorRef = 0x00010101;
        messages().clear();
        w.give();
        EXPECT_TRUE(texts().empty()) << ::testing::PrintToString(texts());
        EXPECT_EQ(frame().currentColorRef, colour);
        EXPECT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(drawing.currentFileName, "coloured.vlm");
        EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -coloured.vlm");
        EXPECT_FALSE(CVellumo_3DDoc::needsSaving());
    }
}

// A drawing with a picture that cannot be rebuilt ends the program however it was opened, as File
// > Open always did; it never closes over unsaved work: what was open was asked about first
// (except by a drop, which replaces the drawing without asking), and what was read has nothing
// unsaved in it, so the close asks nothing more.
TEST_F(OpenRoutesTest, ADrawingWhosePictureCannotBeRebuiltEndsTheProgramByEveryWay) {
    const std::string path = drawingWithBrokenBitmap("broken.vlm");
    const struct {
        const char* way;
        std::function<void()> give;
        bool asks;
    } ways[] = {
        {"command line", [&] { start({QString::fromStdString(path)}); }, false},
        {"recent files", [&] { openFromTheRecentFiles(path); }, true},
        {"File > Open", [&] { openWithTheDialog(path); }, true},
        {"drop", [&] { drop(path); }, false},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        app.reset();
        drawing.currentFileName.clear();
        drawing.currentFilePath.clear();
        if (std::string(w.way) != "command line") {
            start();
            drawSegment(100);
        }
        messages().clear();
        messages().answers.push_back(platform::IDNO);
        w.give();
        std::vector<std::string> expected;
        if (w.asks) expected.push_back(kPrompt + "Untitled ?");
        expected.push_back("Insufficient Memory!");
        EXPECT_EQ(texts(), expected);
        QTest::qWait(20);
        EXPECT_FALSE(frame().isVisible());
        EXPECT_EQ(texts(), expected);
    }
}

// The wider list of picture endings holds for every way: a .png, .tif, .tiff or .jpeg named on the
// command line opens as when it is dropped; a name that only ends like one opens by no way.
TEST_F(OpenRoutesTest, APictureOpensByItsLongNameFromTheCommandLineAsWhenDropped) {
    const struct {
        const char* ending;
        const char* format;
    } pictures[] = {{"png", "PNG"},   {"PNG", "PNG"},   {"tif", "TIFF"}, {"TIF", "TIFF"},
                    {"tiff", "TIFF"}, {"TIFF", "TIFF"}, {"jpeg", "JPG"}, {"JPEG", "JPG"}};
    QImage scan(30, 20, QImage::Format_RGB32);
    scan.fill(qRgb(10, 120, 200));
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.ending);
        const std::string path = tempPath(std::string("scan.") + p.ending);
        ASSERT_TRUE(scan.save(QString::fromStdString(path), p.format));
        app.reset();
        theDocument().OnNewDocument();
        messages().clear();
        start({QString::fromStdString(path)});
        EXPECT_TRUE(texts().empty()) << ::testing::PrintToString(texts());
        ASSERT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(drawing.elementList.element(3).type(), typeBitmap);
        EXPECT_EQ(drawing.elementList.element(3).i16(off::pixelWidth), 30);
        EXPECT_TRUE(drawing.currentFileName.empty());
        // Dropped on that drawing, the same file is one more picture.
        const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                          &testResolutionDialog());
        drop(path);
        EXPECT_EQ(drawing.elementCount, 4);
        EXPECT_EQ(drawing.elementList.element(4).type(), typeBitmap);
    }
    // Named like a picture only by its last letters: reported by the command line, and a drop
    // reads nothing.
    for (const char* name : {"film.mpeg", "scan.Jpeg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(scan.save(QString::fromStdString(tempPath(name)), "JPG"));
        app.reset();
        theDocument().OnNewDocument();
        messages().clear();
        start({QString::fromStdString(tempPath(name))});
        EXPECT_EQ(texts(), std::vector<std::string>{"The file \"" + std::string(name) +
                                                    "\" is not a drawing, a picture or an exchange file."});
        EXPECT_EQ(drawing.elementCount, 2);
        messages().clear();
        drop(tempPath(name));
        EXPECT_EQ(drawing.elementCount, 2);
        EXPECT_TRUE(texts().empty());
    }
}

// A DWG/DXF file that the import must refuse (a block that inserts itself, a cycle, nesting too
// deep, an explosion past what the drawing holds) is refused before anything is asked or given up,
// by every way it can come: no question whether to save, no Drawing Parameters dialog, and the
// drawing, its name, its title and its parameters stay as they were.
TEST_F(OpenRoutesTest, ARefusedDxfLeavesTheOpenDrawingInTheWindowByEveryWay) {
    std::ofstream(tempPath("self.dxf"))
        << "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nA\n 70\n0\n  0\nLINE\n 10\n0\n 11\n1\n"
           "  0\nINSERT\n  2\nA\n  0\nENDBLK\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n0\n 11\n5\n  0\nINSERT\n  2\nA\n  0\nENDSEC\n  "
           "0\nEOF\n";
    std::ofstream(tempPath("cycle.dxf"))
        << "  0\nSECTION\n  2\nBLOCKS\n"
           "  0\nBLOCK\n  2\nA\n 70\n0\n  0\nINSERT\n  2\nB\n  0\nLINE\n 10\n0\n 11\n1\n  0\nENDBLK\n"
           "  0\nBLOCK\n  2\nB\n 70\n0\n  0\nINSERT\n  2\nA\n  0\nENDBLK\n"
           "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nA\n  0\nENDSEC\n  0\nEOF\n";
    {
        std::ofstream deep(tempPath("deep.dxf"));
        deep << "  0\nSECTION\n  2\nBLOCKS\n";
        for (int level = 1; level <= 100; ++level) {
            deep << "  0\nBLOCK\n  2\nL" << level << "\n 70\n0\n";
            if (level < 100)
                deep << "  0\nINSERT\n  2\nL" << level + 1 << "\n";
            else
                deep << "  0\nLINE\n 10\n0\n 11\n1\n";
            deep << "  0\nENDBLK\n";
        }
        deep << "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nL1\n  0\nENDSEC\n  0\nEOF\n";
    }
    writeNestedBlocksDxf(tempPath("nested.dxf"));
    const struct {
        const char* name;
        const char* refusal;
    } files[] = {{"self.dxf", "Block references itself: A"},
                 {"cycle.dxf", "Block references itself"},
                 {"deep.dxf", "Block references nested too deeply"},
                 {"nested.dxf", "Too many objects: explosion of block L1"}};
    const struct {
        const char* way;
        std::function<void(const std::string&)> give;
    } ways[] = {
        {"shell or command line",
         [&](const std::string& p) { EXPECT_FALSE(app->openDocumentFile(QString::fromStdString(p))); }},
        {"recent files", [&](const std::string& p) { openFromTheRecentFiles(p); }},
        {"File > Open", [&](const std::string& p) { openWithTheDialog(p); }},
        {"drop", [&](const std::string& p) { drop(p); }},
        {"File > Import > DWG/DXF",
         [&](const std::string& p) {
             fileDialogs().answers.push_back(p);
             choose(cmd::fileImportDwg);
         }},
    };
    start();
    drawSegment(100);
    fileDialogs().answers.push_back(tempPath("kept.vlm"));
    choose(cmd::fileSaveAs);
    drawSegment(300); // changed since it was saved
    const std::vector<elemento> before = records();
    const double scale = drawing.designScale;
    const double sheetWidth = drawing.sheetWidthCm;
    for (const auto& f : files)
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(f.name) + " by " + w.way);
            messages().clear();
            shown.clear();
            w.give(tempPath(f.name));
            ASSERT_EQ(texts().size(), 1u) << ::testing::PrintToString(texts());
            EXPECT_EQ(texts()[0].rfind(
                          "The file \"" + std::string(f.name) + "\" cannot be imported: " + f.refusal, 0),
                      0u)
                << texts()[0];
            EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
            EXPECT_TRUE(records() == before);
            EXPECT_EQ(drawing.currentFileName, "kept.vlm");
            EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -kept.vlm");
            EXPECT_TRUE(CVellumo_3DDoc::needsSaving());
            EXPECT_EQ(drawing.designScale, scale);
            EXPECT_EQ(drawing.sheetWidthCm, sheetWidth);
        }
}

// A join or add that fails, whatever the reason, leaves the open drawing exactly as it was (its
// records, what Undo takes back, its modified state) and names the element and the file that
// could not be read; the program still asks before it closes over the edits.
TEST_F(OpenRoutesTest, AJoinThatFailsLeavesTheDrawingAsItWasAndClosingStillAsks) {
    const std::string broken = drawingWithBrokenBitmap("broken.vlm");
    const std::string good = savedDrawing("good.vlm");
    start();
    drawSegment(100);
    drawSegment(300);
    // An Add that works, so that Undo has something of its own to take back.
    fileDialogs().answers.push_back(good);
    choose(cmd::fileJoinAdd);
    ASSERT_EQ(drawing.elementCount, 5);
    ASSERT_EQ(drawing.undoKind, UndoKind::add);
    const std::vector<elemento> before = records();
    const std::string refusal =
        "The drawing file \"broken.vlm\" cannot be joined: the bitmap of element 4 "
        "cannot be read: it is damaged or a kind of picture the program does not read.";
    for (int command : {cmd::fileJoin2, cmd::fileJoin4, cmd::fileJoinAdd}) {
        SCOPED_TRACE(command);
        messages().clear();
        fileDialogs().answers.push_back(broken);
        choose(command);
        EXPECT_EQ(texts(), std::vector<std::string>{refusal});
        EXPECT_TRUE(records() == before);
        EXPECT_EQ(drawing.pictureRebuildStatus, 1);
        EXPECT_EQ(drawing.undoKind, UndoKind::add);
        EXPECT_EQ(drawing.countBeforeAdd, 4);
        EXPECT_TRUE(CVellumo_3DDoc::needsSaving());
        // The bottom bar shows the coordinates again, not the reading's progress.
        EXPECT_FALSE(frame().bottomBar()->readout()->progressShown());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // A join refused for want of reference points changes nothing either.
    messages().clear();
    fileDialogs().answers.push_back(good);
    choose(cmd::fileJoin2);
    EXPECT_EQ(texts().size(), 1u);
    EXPECT_TRUE(records() == before);
    EXPECT_EQ(drawing.countBeforeAdd, 4);
    // Undo takes back the Add that worked, no more and no less.
    choose(cmd::editUndo);
    EXPECT_EQ(drawing.elementCount, 4);
    // Closing asks whether to save the edits.
    messages().clear();
    messages().answers.push_back(platform::IDCANCEL);
    frame().close();
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(texts(), std::vector<std::string>{kPrompt + "Untitled ?"});

    // Into an empty, untitled drawing the file would load in place: refused the same way.
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    messages().clear();
    fileDialogs().answers.push_back(broken);
    choose(cmd::fileJoinAdd);
    EXPECT_EQ(texts(), std::vector<std::string>{refusal});
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_TRUE(drawing.currentFileName.empty());
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
    EXPECT_EQ(drawing.pictureRebuildStatus, 1);
}

} // namespace
