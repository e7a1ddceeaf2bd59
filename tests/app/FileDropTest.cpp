// Files dropped on the main frame as the desktop drops them, and Help opened in the desktop's
// browser.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "AppFixture.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "FileDrop.h"
#include "KitDatabase.h"
#include "KitFiles.h"
#include "ParameterFiles.h"
#include "PictureImport.h"
#include "TestSupport.h"
#include "ViewSeams.h"

namespace {

class FileDropTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Set before start(), so that the program already finds dir as its current folder for
        // parameter files while it starts.
        parameterFileLocations().currentDir = dir;
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        // A dialog that runs through this hook is accepted at once; without it a modal dialog
        // would wait for a user.
        appDialogsAnswers.modal = [](QDialog&) { return int(QDialog::Accepted); };
        testResolutionDialog() = AnsweringResolutionDialog{};
        testResolutionDialog().resolution = 72;
    }
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        testResolutionDialog() = AnsweringResolutionDialog{};
        parameterFileLocations() = {};
        AppTest::TearDown();
    }
    QString q(const std::string& s) { return QString::fromStdString(s); }
    // A drawing file of `segments` segments.
    std::string savedDrawing(const std::string& name, int segments) {
        // Starts from a new drawing, so the file holds the two elements a new drawing has plus the
        // segments: 3 segments give 5 elements. The second OnNewDocument below leaves the caller
        // an empty drawing instead of the one just written.
        theDocument().OnNewDocument();
        for (int i = 0; i < segments; ++i)
            drawSegment(100 + 60 * i);
        std::string error;
        const std::string path = tempPath(name);
        EXPECT_TRUE(writeDrawing(path, error)) << error;
        theDocument().OnNewDocument();
        return path;
    }
    std::string writeBytes(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when its path is returned.
        std::ofstream(tempPath(name), std::ios::binary) << bytes;
        return tempPath(name);
    }
    std::string jpeg(const std::string& name) {
        QImage photo(60, 40, QImage::Format_RGB32);
        photo.fill(qRgb(20, 200, 60));
        EXPECT_TRUE(photo.save(q(tempPath(name)), "JPG"));
        return tempPath(name);
    }
};

TEST_F(FileDropTest, ADroppedDrawingReplacesTheOpenOneWithoutAskingAndOnlyTheFirstFileCounts) {
    const std::string saved = savedDrawing("three.vlm", 3);
    const std::string other = savedDrawing("one.VLM", 1);
    drawSegment(500); // the drawing in the window, never saved
    drop({q(saved), q(other), q(jpeg("photo.jpg"))});
    // Two elements of a new drawing plus the three segments of three.vlm. Reading one.VLM instead
    // would give 3, and adding the photo as well would give 6.
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(drawing.currentFilePath, saved);
    EXPECT_EQ(drawing.currentFileName, "three.vlm");
    EXPECT_TRUE(messages().messages.empty()); // no save prompt
    EXPECT_TRUE(frame().windowTitle().contains("three.vlm")) << frame().windowTitle().toStdString();
    EXPECT_EQ(drawing.fileGiven, 0);
}

TEST_F(FileDropTest, DroppedPictureAndDxfAreAddedToTheDrawing) {
    const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                      &testResolutionDialog());
    drawSegment(100);
    // The picture is placed at the current point, which is why element 4 is expected at x 300
    // below.
    interaction.currentPoint = {300, 300, 0};
    drop({q(jpeg("scan.jpg"))});
    // Two elements of a new drawing, the segment and the picture. It is an ASSERT because the next
    // lines read element 4.
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList.element(4).type(), typeBitmap);
    EXPECT_EQ(drawing.elementList.element(4).x(), 300);
    EXPECT_EQ(testResolutionDialog().asked.size(), 1u);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);

    auto db = kit::Database::createDatabase();
    auto line = std::make_unique<kit::Line>();
    line->start = {1, 1, 0};
    line->end = {60, 40, 0};
    db->append(std::move(line));
    kit::writeFile(*db, tempPath("plan.dxf"), kit::SaveType::Dxf, 23);
    drop({q(tempPath("plan.dxf"))});
    // The number of elements the import adds is left open; the type of the last one shows that the
    // kit's line arrived as a segment.
    EXPECT_GT(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList.element(drawing.elementCount).type(), typeSegment);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(FileDropTest, UnreadableFilesAreReportedAndChangeNothingAndOtherEndingsReadNothing) {
    const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                      &testResolutionDialog());
    drawSegment(100);
    drawSegment(200);
    // Copies the records by value, counting from 1 to elementCount as the element list does, so
    // that a later drop cannot alter the copy taken before it.
    auto records = [] {
        std::vector<elemento> r;
        for (int32_t k = 1; k <= drawing.elementCount; ++k)
            r.push_back(drawing.elementList.element(k));
        return r;
    };
    const std::vector<elemento> before = records();
    const std::string garbage = std::string(300, '\x7f');
    for (const char* name : {"broken.vlm", "broken.jpg", "broken.jpeg", "broken.dxf", "broken.xyz"}) {
        SCOPED_TRACE(name);
        // Cleared for each name, so that a message left by the previous file cannot pass for this
        // one's.
        messages().clear();
        drop({q(writeBytes(name, garbage))});
        EXPECT_FALSE(messages().messages.empty());
        EXPECT_TRUE(records() == before);
    }
    messages().clear();
    // Endings the program does not spell so, and a folder named like a drawing: nothing is read.
    QDir(q(dir)).mkdir("folder.vlm");
    // Unlike broken.xyz above, these three are passed over in silence: the message list is checked
    // once after the loop and must still be empty.
    for (const std::string& path :
         {writeBytes("picture.Bmp", garbage), writeBytes("picture.Jpg", garbage), tempPath("folder.vlm")}) {
        drop({q(path)});
        EXPECT_EQ(drawing.elementCount, 4) << path;
    }
    EXPECT_TRUE(messages().messages.empty());
    // A missing drawing: reported by name.
    messages().clear();
    // Calls the opening function directly, without the drop event, with a path at which no file
    // was written.
    openDroppedFiles({q(tempPath("gone.vlm"))}, &frame());
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text, "The drawing file \"gone.vlm\" cannot be opened.");
    EXPECT_EQ(drawing.elementCount, 4);
}

TEST_F(FileDropTest, HelpOpensTheGuideBesideTheProgramOrSaysItIsMissing) {
    struct {
        QList<QUrl> opened;
    } recorder;
    // The browser and the program folder come back however the test ends: the opener must never
    // be left pointing at this test's recorder.
    struct Restore {
        // Both initialisers run when restore is created, before the lines below replace the
        // values. As restore is declared after recorder it is destroyed first, so the opener stops
        // referring to recorder while recorder still exists. This also holds when an ASSERT leaves
        // the test early.
        std::function<void(const QUrl&)> browser = helpPageOpener();
        std::string folder = drawing.programFolder;
        ~Restore() {
            helpPageOpener() = browser;
            drawing.programFolder = folder;
        }
    } restore;
    helpPageOpener() = [&recorder](const QUrl& url) { recorder.opened << url; };
    drawing.programFolder = dir;
    // The help folder does not exist under dir yet, so this first call has to end in the message
    // and open no page.
    choose(cmd::helpGuide);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text, "File not found:" + dir + "/English_Help/Vellumo_3D_Guide.html");
    EXPECT_TRUE(recorder.opened.isEmpty());

    // The guide the build puts beside the program.
    QDir(q(dir)).mkpath("English_Help");
    // QFile::copy creates no folders, so the mkpath above has to come first.
    ASSERT_TRUE(QFile::copy(
        q(std::string(VELLUMO_TEST_DATA_DIR) + "/../../resources/English_Help/Vellumo_3D_Guide.html"),
        q(dir + "/English_Help/Vellumo_3D_Guide.html")));
    choose(cmd::helpGuide);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(q(dir + "/English_Help/Vellumo_3D_Guide.html")));
}

} // namespace
