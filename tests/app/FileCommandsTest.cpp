#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "DialogBars.h"
#include "DrawingFile.h"
#include "Metafile.h"
#include "ModelSeams.h"
#include "TestSupport.h"

namespace {

const std::string kPrompt = "Do you want to save the modifications to ";

class FileCommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    // Saves the drawing in memory as `name` through File > Save As.
    void saveAs(const std::string& name) {
        fileDialogs().answers.push_back(tempPath(name));
        choose(cmd::fileSaveAs);
    }
    void open(const std::string& name) {
        fileDialogs().answers.push_back(tempPath(name));
        choose(cmd::fileOpen);
    }
};

TEST_F(FileCommandsTest, NewDrawSaveAsOpenGivesTheSameDrawing) {
    drawSegment(100);
    drawSegment(300);
    saveAs("first.vlm");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(tempPath("first.vlm"))));
    EXPECT_EQ(drawing.currentFileName, "first.vlm");
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -first.vlm");
    EXPECT_EQ(fileDialogs().requests.back().filter,
              "Vellumo_3D drawings (*.vlm)|*.vlm|All files (*.*)|*.*||");
    EXPECT_EQ(fileDialogs().requests.back().defaultExtension, ".vlm");
    EXPECT_TRUE(fileDialogs().requests.back().save);
    const elemento saved = drawing.elementList[3];

    // Just saved: New asks nothing. Changed again: it asks.
    messages().clear();
    drawSegment(500);
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    EXPECT_EQ(lastMessage(), kPrompt + "first.vlm"); // a named drawing: no question mark
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");

    open("first.vlm");
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList[3].x(), saved.x());
    EXPECT_EQ(drawing.elementList[3].y2(), saved.y2());
    EXPECT_EQ(drawing.currentFileName, "first.vlm");
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -first.vlm");
    // Nothing to undo after a load: the records just read must not be "Undo Add".
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo");
    EXPECT_EQ(drawing.loadingDocument, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FileCommandsTest, SavePromptTextsAndAnswers) {
    drawSegment(100);
    // Unnamed: string 181, "Untitled" and " ?". Cancel keeps every element.
    messages().answers.push_back(platform::IDCANCEL);
    choose(cmd::fileNew);
    ASSERT_EQ(lastMessage(), kPrompt + "Untitled ?");
    EXPECT_EQ(messages().messages.back().style, platform::MB_YESNOCANCEL);
    EXPECT_EQ(drawing.elementCount, 3);

    // Yes on an unnamed drawing asks for a name and writes there.
    messages().answers.push_back(platform::IDYES);
    fileDialogs().answers.push_back(tempPath("asked.vlm"));
    choose(cmd::fileNew);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(tempPath("asked.vlm"))));
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(FileCommandsTest, OpenShowsNoPromptForAnEmptyDrawingAndCancelInTheDialogChangesNothing) {
    drawSegment(100);
    saveAs("a.vlm");
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    messages().clear();
    open("a.vlm");
    messages().clear();
    // Cancel in the Open dialog: the drawing is untouched and nothing is asked.
    drawSegment(500);
    choose(cmd::fileOpen);
    EXPECT_TRUE(messages().messages.empty());
    EXPECT_EQ(drawing.elementCount, 4);
    // From the empty drawing: no prompt.
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    messages().clear();
    open("a.vlm");
    EXPECT_TRUE(messages().messages.empty());
    EXPECT_EQ(drawing.elementCount, 3);
}

TEST_F(FileCommandsTest, YesThenCancelInTheSaveDialogStillOpensTheChosenFile) {
    drawSegment(100);
    saveAs("b.vlm");
    messages().clear();
    choose(cmd::fileNew); // nothing changed since the save: no prompt
    EXPECT_TRUE(messages().messages.empty());
    drawSegment(100);
    drawSegment(200);
    messages().answers.push_back(platform::IDYES);
    fileDialogs().answers.push_back(tempPath("b.vlm")); // the Open dialog
    fileDialogs().answers.push_back(std::nullopt);      // the Save As dialog
    choose(cmd::fileOpen);
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentFileName, "b.vlm");
}

// A file that cannot be taken (damaged, random bytes, a foreign file renamed .vlm) is refused by
// name before the drawing is given up: no save prompt, the open drawing stays under its own name,
// and the refused file is neither adopted nor remembered, so no later Save can write over it.
TEST_F(FileCommandsTest, AFileThatCannotBeReadIsReportedAndTheOpenDrawingStays) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"damaged", QByteArray("\x09\x00\x00\x00\x01\x02", 6)},
        {"version word 0", QByteArray(64, '\0')},
        {"version word -4", QByteArray("\xfc\xff\xff\xff", 4) + QByteArray(60, 'x')},
    };
    drawSegment(100);
    saveAs("good.vlm");
    const auto goodBytes = readFileBytes(tempPath("good.vlm"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile bad(QString::fromStdString(tempPath("bad.vlm")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(c.bytes);
        bad.close();
        messages().clear();
        open("bad.vlm");
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_NE(lastMessage().find("\"bad.vlm\""), std::string::npos) << lastMessage();
        EXPECT_EQ(drawing.loadingDocument, 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(drawing.currentFileName, "good.vlm");
        EXPECT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(frame().windowTitle(), "Vellumo_3D -good.vlm");
        EXPECT_FALSE(app->recentFiles().files().contains(QString::fromStdString(tempPath("bad.vlm"))));
        // The same by path (command line, recent files, a drop).
        messages().clear();
        EXPECT_FALSE(app->openDocumentFile(QString::fromStdString(tempPath("bad.vlm"))));
        EXPECT_EQ(messages().messages.size(), 1u);
        EXPECT_EQ(drawing.currentFileName, "good.vlm");
        EXPECT_EQ(drawing.elementCount, 3);
        choose(cmd::fileSave);
        EXPECT_EQ(readFileBytes(tempPath("bad.vlm")).size(), size_t(c.bytes.size()));
    }
    EXPECT_EQ(readFileBytes(tempPath("good.vlm")), goodBytes);
}

TEST_F(FileCommandsTest, AFileThatCannotBeOpenedLeavesTheDrawingAndTheScrollBarsFollowingTheView) {
    drawSegment(100);
    open("no-such.vlm");
    EXPECT_NE(lastMessage().find("no-such.vlm"), std::string::npos);
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.closing, 0);
    // A zoom afterwards still reaches the scroll bars.
    viewState.scrollExtentX = 5000;
    viewState.scrollPositionX = 40;
    frame().syncScrollBars();
    EXPECT_EQ(frame().horzScrollPos, 40);
    EXPECT_EQ(frame().bottomBar()->scrollBar()->value(), 40);
}

TEST_F(FileCommandsTest, SaveAfterNewNeverWritesOverThePreviousDrawing) {
    drawSegment(100);
    saveAs("previous.vlm");
    const auto before = readFileBytes(tempPath("previous.vlm"));
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    EXPECT_TRUE(drawing.currentFilePath.empty());
    drawSegment(900);
    choose(cmd::fileSave); // the Save dialog is cancelled
    EXPECT_EQ(readFileBytes(tempPath("previous.vlm")), before);
    EXPECT_TRUE(drawing.currentFileName.empty());
}

TEST_F(FileCommandsTest, SaveWritesBackToTheFileOpenedByPathWithVersionNine) {
    drawSegment(100);
    saveAs("shell.vlm");
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    ASSERT_TRUE(app->openDocumentFile(QString::fromStdString(tempPath("shell.vlm"))));
    drawing.formatVersion = 8;
    // Deleting an element makes the file shorter: no bytes of the older file may stay behind.
    const auto longer = readFileBytes(tempPath("shell.vlm"));
    drawing.elementCount = 2;
    choose(cmd::fileSave);
    const auto shorter = readFileBytes(tempPath("shell.vlm"));
    ASSERT_EQ(shorter.size() + 192, longer.size());
    ASSERT_FALSE(shorter.empty());
    EXPECT_EQ(shorter[0], 9);
    EXPECT_TRUE(fileDialogs().answers.empty());
}

TEST_F(FileCommandsTest, OpeningByPathDispatchesByTheLastThreeCharacters) {
    drawSegment(100);
    saveAs("upper.Vlm");
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    EXPECT_TRUE(app->openDocumentFile(QString::fromStdString(tempPath("upper.Vlm"))));
    EXPECT_EQ(drawing.elementCount, 3);
    // Not a known kind: reported by name, and the drawing stays as it was.
    EXPECT_FALSE(theDocument().OnOpenDocument(tempPath("notes.txt")));
    EXPECT_NE(lastMessage().find("\"notes.txt\""), std::string::npos) << lastMessage();
    EXPECT_FALSE(theDocument().OnOpenDocument(tempPath("scan.Jpg"))); // mixed case is no picture ending
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentFileName, "upper.Vlm");
    // A known kind that is not there: the same.
    EXPECT_FALSE(theDocument().OnOpenDocument(tempPath("missing.dxf")));
    EXPECT_NE(lastMessage().find("\"missing.dxf\""), std::string::npos) << lastMessage();
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentFileName, "upper.Vlm");
}

TEST_F(FileCommandsTest, OpeningByPathAsksToSaveAModifiedDrawingFirst) {
    drawSegment(100);
    saveAs("c.vlm");
    drawSegment(200);
    messages().answers.push_back(platform::IDCANCEL);
    EXPECT_TRUE(theDocument().OnOpenDocument(tempPath("c.vlm")));
    EXPECT_EQ(lastMessage(), kPrompt + "c.vlm");
    EXPECT_EQ(drawing.elementCount, 4); // Cancel: unchanged
}

TEST_F(FileCommandsTest, APictureOpenedByPathLeavesTheDrawingUntitled) {
    drawSegment(100);
    saveAs("named.vlm");
    const auto before = readFileBytes(tempPath("named.vlm"));
    messages().answers.push_back(platform::IDNO);
    QFile(QString::fromStdString(tempPath("scan.JPG"))).open(QIODevice::WriteOnly);
    RecordingImporter importer;
    {
        const platform::ScopedSeam<FileImporter> seam(fileImporter(), &importer);
        EXPECT_TRUE(theDocument().OnOpenDocument(tempPath("scan.JPG")));
    }
    ASSERT_EQ(importer.imports.size(), 1u);
    EXPECT_EQ(importer.imports[0].second, FileKind::picture);
    EXPECT_TRUE(drawing.currentFileName.empty());
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
    drawSegment(100);
    choose(cmd::fileSave); // asks for a name (cancelled): named.vlm is left alone
    EXPECT_EQ(readFileBytes(tempPath("named.vlm")), before);
}

TEST_F(FileCommandsTest, RecentFilesKeepFourNewestFirstAndOpenFromTheMenu) {
    for (const char* name : {"r1.vlm", "r2.vlm", "r3.vlm", "r4.vlm", "r5.vlm", "r3.vlm"}) {
        drawSegment(100);
        saveAs(name);
    }
    const QStringList files = app->recentFiles().files();
    ASSERT_EQ(files.size(), 4);
    EXPECT_TRUE(files[0].endsWith("r3.vlm"));
    EXPECT_TRUE(files[1].endsWith("r5.vlm"));
    EXPECT_TRUE(files[2].endsWith("r4.vlm"));
    EXPECT_TRUE(files[3].endsWith("r2.vlm"));
    // Kept in the settings for the next start.
    EXPECT_TRUE(QSettings().value("Recent File List/File1").toString().endsWith("r3.vlm"));
    EXPECT_TRUE(QSettings().value("Recent File List/File4").toString().endsWith("r2.vlm"));

    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    frame().recentFileActions()[2]->trigger(); // r4.vlm
    EXPECT_EQ(drawing.currentFileName, "r4.vlm");
    EXPECT_EQ(drawing.elementCount, 6);

    // A recent file that is gone is reported and leaves the list.
    QFile::remove(QString::fromStdString(tempPath("r2.vlm")));
    messages().answers.push_back(platform::IDNO);
    frame().recentFileActions()[3]->trigger();
    EXPECT_EQ(app->recentFiles().files().size(), 3);
    EXPECT_FALSE(frame().recentFileActions()[3]->isVisible());
}

TEST_F(FileCommandsTest, AFailedWriteIsReportedAndTheNameIsNotTaken) {
    drawSegment(100);
    fileDialogs().answers.push_back(tempPath("no-such-folder/x.vlm"));
    choose(cmd::fileSaveAs);
    EXPECT_NE(lastMessage().find("cannot be saved"), std::string::npos);
    EXPECT_TRUE(drawing.currentFileName.empty());
    EXPECT_EQ(frame().windowTitle(), "Vellumo_3D");
}

// File > Save over a file the user may not write, in a folder the user may write: the save is
// refused with the system's reason, as writing the file in place would be, and the file keeps its
// content and mode. Root may write any file, so as root the save runs with the effective user
// "nobody" (the real user stays root, to come back).
TEST_F(FileCommandsTest, SaveOverAReadOnlyFileIsRefusedWithTheReasonAndTheFileStays) {
    drawSegment(100);
    saveAs("locked.vlm");
    const std::string path = tempPath("locked.vlm");
    const auto before = readFileBytes(path);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    drawSegment(300);
    struct EffectiveUser {
        uid_t kept = ::geteuid();
        bool changed = false;
        EffectiveUser() {
            if (kept != 0) return;
            const passwd* nobody = ::getpwnam("nobody");
            changed = nobody && ::seteuid(nobody->pw_uid) == 0;
        }
        ~EffectiveUser() {
            if (changed) (void)!::seteuid(kept);
        }
    };
    {
        EffectiveUser asUser;
        ASSERT_TRUE(::geteuid() != 0) << "no user to save as";
        choose(cmd::fileSave);
    }
    EXPECT_NE(lastMessage().find("\"locked.vlm\" cannot be saved: " + std::string(std::strerror(EACCES))),
              std::string::npos)
        << lastMessage();
    EXPECT_EQ(readFileBytes(path), before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(drawing.elementCount, 4); // the drawing in memory keeps what the file could not take
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with("locked.vlm"))
            names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"locked.vlm"});
}

// A picture, point list, cadastral sheet or DWG/DXF file opened by path (command line, recent
// files) is read before the drawing is given up: one that cannot be read is reported by name,
// without the question whether to save, and the drawing stays as it was, under its own name. One
// that can be read replaces the drawing with what it holds.
TEST_F(FileCommandsTest, AnImportOpenedByPathIsReadBeforeTheDrawingIsGivenUp) {
    drawSegment(100);
    saveAs("good.vlm");
    const std::string garbage(300, '\x7f');
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"broken.jpg", garbage},        {"broken.PNG", garbage},
        {"broken.emf", garbage},        {"broken.wmf", garbage},
        {"broken.xyz", "1\t2\t3\nx\n"}, {"cut.cxf", "LINEA\n1\n2\n1\n"},
        {"broken.dxf", garbage},        {"broken.dwg", "AC1015" + garbage},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::ofstream(tempPath(c.name), std::ios::binary) << c.bytes;
        messages().clear();
        EXPECT_FALSE(app->openDocumentFile(QString::fromStdString(tempPath(c.name))));
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_NE(lastMessage().find(c.name), std::string::npos) << lastMessage();
        EXPECT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(drawing.elementList.element(3).type(), typeSegment);
        EXPECT_EQ(drawing.currentFileName, "good.vlm");
    }

    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(qRgb(20, 200, 60));
    ASSERT_TRUE(photo.save(QString::fromStdString(tempPath("photo.jpg")), "JPG"));
    imaging::EmfBuilder emf(imaging::PixelBox{0, 0, 99, 49}, "shape");
    emf.record(43, {0, 0, 100, 50});
    const std::vector<uint8_t> emfBytes = emf.finish();
    std::ofstream(tempPath("shape.emf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(emfBytes.data()), static_cast<std::streamsize>(emfBytes.size()));
    const struct {
        const char* name;
        int32_t type;
    } read[] = {{"photo.jpg", typeBitmap}, {"shape.emf", typeMetafile}};
    for (const auto& c : read) {
        SCOPED_TRACE(c.name);
        drawSegment(100);
        messages().clear();
        messages().answers.push_back(platform::IDNO);
        EXPECT_TRUE(app->openDocumentFile(QString::fromStdString(tempPath(c.name))));
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_EQ(lastMessage().rfind(kPrompt, 0), 0u) << lastMessage();
        ASSERT_EQ(drawing.elementCount, 3);
        EXPECT_EQ(drawing.elementList.element(3).type(), c.type);
        EXPECT_TRUE(drawing.currentFileName.empty());
    }
}

} // namespace
