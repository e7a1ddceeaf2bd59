// DWG/DXF in the running program: File > Import shows the elements, File > Export writes a file
// ezdxf reads, a file named on the command line or chosen with Open is imported, a damaged file
// is reported and changes nothing, and the drawing parameters dialog sets the scale.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include <fstream>

#include "AppFixture.h"
#include "DialogBars.h"
#include "DwgDxfCommands.h"
#include "DwgDxfImport.h"
#include "Frame.h"
#include "KitFiles.h"
#include "KitHost.h"
#include "NestedBlocksDxf.h"
#include "ParameterFiles.h"
#include "State.h"
#include "TestSupport.h"

namespace {

class DwgDxfAppTest : public AcceptingDialogsTest {
  protected:
    void TearDown() override {
        parameterFileLocations() = {};
        AcceptingDialogsTest::TearDown();
    }

    // A DXF file of a red line and a circle, in world units.
    std::string writeSample(const std::string& name, double shift = 0) {
        auto db = kit::Database::createDatabase();
        auto line = std::make_unique<kit::Line>();
        line->start = {1 + shift, 1 + shift, 0};
        line->end = {60 + shift, 40 + shift, 0};
        line->color = kit::Color::byAci(1);
        line->lineWeight = 100;
        db->append(std::move(line));
        auto circle = std::make_unique<kit::Circle>();
        circle->center = {30 + shift, 20 + shift, 0};
        circle->radius = 10;
        db->append(std::move(circle));
        const std::string path = tempPath(name);
        kit::writeFile(*db, path, kit::SaveType::Dxf, 23);
        return path;
    }

    int redPixels() {
        const QImage shot = frame().view()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                n += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        return n;
    }
};

TEST_F(DwgDxfAppTest, FileImportShowsTheElementsOfTheFile) {
    const std::string path = writeSample("sample.dxf");
    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    const int before = redPixels(); // the sheet's own marks
    fileDialogs().answers.push_back(path);
    choose(cmd::fileImportDwg);
    ASSERT_EQ(fileDialogs().requests.size(), 1u);
    EXPECT_EQ(fileDialogs().requests[0].title, "Open a DWG/DXF file");
    EXPECT_EQ(fileDialogs().requests[0].filter, "(*.dwg)|*.dwg|(*.dxf)|*.dxf|All Files (*.*)|*.*||");
    EXPECT_EQ(shown, (std::vector<std::string>{"Drawing Parameters"}));
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList.element(3).type(), typeSegment);
    EXPECT_EQ(drawing.elementList.element(4).type(), typeCircle);
    EXPECT_FALSE(frame().bottomBar()->readout()->progressShown());
    QTest::qWait(0);
    EXPECT_GT(redPixels(), before + 20);
}

// A colour the file brings is added to the colour table and offered in Draw > Color at once.
TEST_F(DwgDxfAppTest, ColoursTheImportAddsAppearInTheColorMenu) {
    auto db = kit::Database::createDatabase();
    auto line = std::make_unique<kit::Line>();
    line->start = {1, 1, 0};
    line->end = {60, 40, 0};
    line->color = kit::Color::byRgb(12, 34, 56);
    db->append(std::move(line));
    const std::string path = tempPath("colour.dxf");
    kit::writeFile(*db, path, kit::SaveType::Dxf, 23);
    start();
    const int before = drawing.colorCount;
    fileDialogs().answers.push_back(path);
    choose(cmd::fileImportDwg);
    ASSERT_EQ(drawing.colorCount, before + 1);
    QMenu* colours = frame().menu(QStringLiteral("&Draw/C&olor"));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->actions().size(), drawing.colorCount);
}

TEST_F(DwgDxfAppTest, CancelInTheParametersDialogImportsNothing) {
    const std::string path = writeSample("sample.dxf");
    start();
    appDialogsAnswers.modal = [](QDialog&) { return int(QDialog::Rejected); };
    fileDialogs().answers.push_back(path);
    choose(cmd::fileImportDwg);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(DwgDxfAppTest, ADamagedFileIsReportedWithTheKitsErrorAndTheDrawingStays) {
    std::ofstream(tempPath("bad.dxf"))
        << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n0\nENDSEC\n0\nEOF\n";
    std::ofstream(tempPath("bad.dwg")) << "AC1015 but nothing of a drawing";
    start();
    drawSegment(100);
    for (const char* name : {"bad.dxf", "bad.dwg"}) {
        fileDialogs().answers.push_back(tempPath(name));
        choose(cmd::fileImportDwg);
        EXPECT_NE(lastMessage().find(std::string("\"") + name + "\" cannot be read: "), std::string::npos)
            << lastMessage();
        EXPECT_EQ(drawing.elementCount, 3) << name;
        // Opened by path, the same file leaves the drawing and its name alone.
        messages().messages.clear();
        EXPECT_FALSE(app->openDocumentFile(QString::fromStdString(tempPath(name))));
        EXPECT_EQ(messages().messages.size(), 1u) << name;
        EXPECT_NE(lastMessage().find(std::string("\"") + name + "\" cannot be read: "), std::string::npos)
            << lastMessage();
        EXPECT_EQ(drawing.elementCount, 3) << name;
        EXPECT_TRUE(drawing.currentFileName.empty());
    }
}

TEST_F(DwgDxfAppTest, AFileThatExplodesIntoMoreThanTheDrawingHoldsIsRefusedAtOnceAndTheDrawingStays) {
    // Blocks L1..L8, each of ten references to the next, the last of ten lines: 10^8 lines from
    // three kilobytes. Refused before a single part is made, with what the drawing can take.
    writeNestedBlocksDxf(tempPath("nested.dxf"));
    start();
    drawSegment(100);
    fileDialogs().answers.push_back(tempPath("nested.dxf"));
    choose(cmd::fileImportDwg);
    EXPECT_EQ(lastMessage(),
              "The file \"nested.dxf\" cannot be imported: Too many objects: explosion of block L1: "
              "the file holds more entities than the drawing can take (" +
                  std::to_string(dwgimport::importReadOptions().entityLimit) + ")");
    EXPECT_EQ(drawing.elementCount, 3);
    ASSERT_NE(kitDatabase, nullptr);
    EXPECT_EQ(kitDatabase->exploded(), 0u);
}

TEST_F(DwgDxfAppTest, ExportWritesTheChosenVersionThatEzdxfReads) {
    start();
    drawSegment(100);
    appDialogsAnswers.modal = [this](QDialog& d) {
        shown.push_back(d.windowTitle().toStdString());
        auto& options = static_cast<COpzioniEsportaDWGDlg&>(d);
        // DWG and R 14 whatever was chosen before
        EXPECT_EQ(options.options().exportFormat, dwgexport::ExportFormat::dwg);
        EXPECT_EQ(options.options().exportSaveType, kit::SaveType::Dwg);
        EXPECT_EQ(options.options().exportVersion, dwgexport::ExportVersion::r14);
        options.setOptions(dwgexport::exportOptionsFor(kit::SaveType::Dxf, dwgexport::ExportVersion::r15));
        return int(QDialog::Accepted);
    };
    fileDialogs().answers.push_back(tempPath("out.dxf"));
    choose(cmd::fileExportDwg);
    EXPECT_EQ(shown, (std::vector<std::string>{"DXF/DWG Export Options"}));
    ASSERT_EQ(fileDialogs().requests.size(), 1u);
    EXPECT_TRUE(fileDialogs().requests[0].save);
    EXPECT_EQ(fileDialogs().requests[0].defaultExtension, ".dxf");
    EXPECT_EQ(fileDialogs().requests[0].filter, "(*.dxf)|*.dxf|All files (*.*)|*.*||");
    EXPECT_TRUE(messages().messages.empty()) << lastMessage();
    auto back = kit::readFile(nullptr, tempPath("out.dxf"));
    EXPECT_EQ(back->version, kit::DxfVersion::R2000);
    ASSERT_EQ(back->modelSpace().entities.size(), 1u);
    EXPECT_EQ(back->layerName(*back->modelSpace().entities[0]), "Layer 0");
    // The choice stays after the export.
    EXPECT_EQ(app->state().exportOptions.exportFormat, dwgexport::ExportFormat::dxf);
    EXPECT_EQ(app->state().exportOptions.exportSaveType, kit::SaveType::Dxf);
    EXPECT_EQ(app->state().exportOptions.exportVersion, dwgexport::ExportVersion::r15);
    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
        const std::string script = std::string(VELLUMO_TEST_DATA_DIR) + "/../exchange/ezdxf_oracle.py";
        FILE* p =
            popen(("/usr/bin/python3 '" + script + "' audit '" + tempPath("out.dxf") + "'").c_str(), "r");
        char line[256] = {};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        EXPECT_EQ(std::string(line), "errors=0 fixes=0\n");
    }
    // Cancel in the options dialog writes nothing.
    appDialogsAnswers.modal = [](QDialog&) { return int(QDialog::Rejected); };
    choose(cmd::fileExportDwg);
    EXPECT_EQ(fileDialogs().requests.size(), 1u);
}

// DWG in the dialog's own choice, R 14, and in R 15, R 18 and R 24 is written without a word and
// and R 11-12 opens again; R 21 is refused with a message that says why, and no file appears.
TEST_F(DwgDxfAppTest, ExportWritesDwgOrSaysWhyNot) {
    start();
    drawSegment(100);
    using dwgexport::ExportVersion;
    ExportVersion version = ExportVersion::r14;
    appDialogsAnswers.modal = [&version](QDialog& d) {
        static_cast<COpzioniEsportaDWGDlg&>(d).setOptions(
            dwgexport::exportOptionsFor(kit::SaveType::Dwg, version));
        return int(QDialog::Accepted);
    };
    struct Case {
        ExportVersion chosen;
        kit::DxfVersion written; // or R12 when refused
        const char* refusal;
    };
    const Case cases[] = {{ExportVersion::r14, kit::DxfVersion::R14, nullptr},
                          {ExportVersion::r15, kit::DxfVersion::R2000, nullptr},
                          {ExportVersion::r18, kit::DxfVersion::R2004, nullptr},
                          {ExportVersion::r21, kit::DxfVersion::R12, "R 21 (2006-09) is not exported"},
                          {ExportVersion::r24, kit::DxfVersion::R2010, nullptr},
                          {ExportVersion::r11_12, kit::DxfVersion::R12, nullptr}};
    for (const Case& c : cases) {
        const int code = static_cast<int>(c.chosen);
        SCOPED_TRACE(code);
        version = c.chosen;
        messages().messages.clear();
        const std::string path = tempPath("out" + std::to_string(code) + ".dwg");
        fileDialogs().answers.push_back(path);
        choose(cmd::fileExportDwg);
        EXPECT_EQ(fileDialogs().requests.back().defaultExtension, ".dwg");
        EXPECT_EQ(fileDialogs().requests.back().filter, "(*.dwg)|*.dwg|All files (*.*)|*.*||");
        if (c.refusal) {
            EXPECT_NE(lastMessage().find(c.refusal), std::string::npos) << lastMessage();
            EXPECT_FALSE(std::ifstream(path).good());
            continue;
        }
        EXPECT_TRUE(messages().messages.empty()) << lastMessage();
        auto back = kit::readFile(nullptr, path);
        EXPECT_EQ(back->version, c.written);
        ASSERT_EQ(back->modelSpace().entities.size(), 1u);
        EXPECT_EQ(kit::upperName(back->layerName(*back->modelSpace().entities[0])),
                  "LAYER 0"); // R14 keeps upper case
    }
}

TEST_F(DwgDxfAppTest, AFileNamedOnTheCommandLineOrChosenWithOpenIsImported) {
    // Far from the sheet, so that only a zoom to what came in shows it.
    const std::string path = writeSample("start.dxf", 5000);
    // As in a new process: the file is read before the first drawing exists.
    drawing.elementCapacity = 0;
    start({QString::fromStdString(path)});
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_TRUE(drawing.currentFileName.empty()); // an import is an untitled drawing
    EXPECT_EQ(shown.size(), 1u);
    // The window shows what came in, as Zoom All would, though the view had no size yet when the
    // file was read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    QTest::qWait(20);
    const double zoom = viewState.zoomScale;
    const int32_t left = viewState.scrollPositionX, top = viewState.scrollPositionY;
    const int red = redPixels();
    choose(cmd::zoomAll);
    // The bars may take a few pixels from the view after the first zoom.
    EXPECT_NEAR(viewState.zoomScale, zoom, zoom * 0.02);
    EXPECT_NEAR(viewState.scrollPositionX, left, 10);
    EXPECT_NEAR(viewState.scrollPositionY, top, 10);
    EXPECT_GT(red, 20);
    // File > Open with all files gives the same.
    messages().answers.push_back(platform::IDNO);
    fileDialogs().answers.push_back(path);
    choose(cmd::fileOpen);
    EXPECT_EQ(drawing.elementCount, 4);
}

TEST_F(DwgDxfAppTest, TheParametersDialogSetsTheScaleAndRefusesAZeroScale) {
    start();
    appDialogsAnswers.modal = [this](QDialog& d) {
        auto& p = static_cast<CParametriGraficoDlg&>(d);
        EXPECT_EQ(p.scaleEdit()->text(), QString::number(drawing.designScale, 'f', 2));
        p.scaleEdit()->setText("0");
        p.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected); // still open: refused with a message
        EXPECT_FALSE(lastMessage().empty());
        p.scaleEdit()->setText("250");
        p.accept();
        return d.result();
    };
    choose(cmd::drawingParameters);
    EXPECT_EQ(drawing.designScale, 250);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 250 / drawing.unitFactor);
}

TEST_F(DwgDxfAppTest, ADrawingOpenedByPathReadsTheParameterFile) {
    parameterFileLocations().currentDir = dir;
    start();
    drawSegment(100);
    fileDialogs().answers.push_back(tempPath("kept.vlm"));
    choose(cmd::fileSaveAs);
    drawing.angleSystem = 0;
    drawing.fitWidthCm = 33;
    std::string problem;
    ASSERT_TRUE(writeDrawingParameterFile(problem)) << problem;
    // By path (the command line and the recent files), by a drop, and by File > Open alike.
    const struct {
        const char* way;
        std::function<void()> open;
    } ways[] = {
        {"by path",
         [&] { ASSERT_TRUE(app->openDocumentFile(QString::fromStdString(tempPath("kept.vlm")))); }},
        {"drop", [&] { drop(tempPath("kept.vlm")); }},
        {"File > Open",
         [&] {
             fileDialogs().answers.push_back(tempPath("kept.vlm"));
             choose(cmd::fileOpen);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        drawing.angleSystem = 1;
        drawing.fitWidthCm = 1;
        w.open();
        EXPECT_EQ(drawing.currentFileName, "kept.vlm");
        EXPECT_EQ(drawing.angleSystem, 0);
        EXPECT_EQ(drawing.fitWidthCm, 33);
    }
}

// While the kit reads a file the bottom bar's progress bar moves, with the wait cursor on and the
// bar painted at each step, and goes when the import is done: an ASCII DXF of many pieces (read
// through the window), a binary DXF and a DWG (each read whole), by File > Import and by path.
TEST_F(DwgDxfAppTest, TheProgressBarMovesWhileAFileIsReadAndGoesAtTheEnd) {
    std::string lines = "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 60000; ++i)
        lines += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i % 500) + "\n 20\n" + std::to_string(i / 500) +
                 "\n 11\n" + std::to_string(i % 500 + 1) + "\n 21\n" + std::to_string(i / 500) + ".5\n";
    lines += "  0\nENDSEC\n  0\nEOF\n";
    std::ofstream(tempPath("lines.dxf"), std::ios::binary) << lines;
    const std::string data = std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/";
    start();
    const struct {
        std::string path;
        bool byPath;
    } cases[] = {{tempPath("lines.dxf"), false},
                 {data + "sample_AC1015_binary.dxf", false},
                 {data + "sample_AC1018.dwg", false},
                 {tempPath("lines.dxf"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.byPath ? " by path" : " by File > Import"));
        theDocument().OnNewDocument();
        ProgressWatch watch(frame());
        if (c.byPath) {
            ASSERT_TRUE(app->openDocumentFile(QString::fromStdString(c.path)));
        } else {
            fileDialogs().answers.push_back(c.path);
            choose(cmd::fileImportDwg);
        }
        EXPECT_GT(drawing.elementCount, 100);
        watch.expectMovedAndTakenDown(10);
        EXPECT_TRUE(messages().messages.empty()) << lastMessage();
    }
}

// A DXF or DWG file reaches the drawing by every way a file is given: the command line, the recent
// files, File > Open with all files, and a drop (which adds it to the drawing). Each shows the
// drawing parameters dialog once, adds the same elements, and says nothing.
TEST_F(DwgDxfAppTest, ADxfOrDwgFileIsImportedByEveryWayAFileIsGiven) {
    const std::string data = std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/";
    for (const std::string& path : {writeSample("given.dxf"), data + "sample_AC1015.dwg"}) {
        SCOPED_TRACE(path);
        app.reset();
        shown.clear();
        start({QString::fromStdString(path)});
        const int32_t elements = drawing.elementCount - 2;
        ASSERT_GT(elements, 1) << "from the command line";
        EXPECT_EQ(shown, (std::vector<std::string>{"Drawing Parameters"}));
        EXPECT_TRUE(drawing.currentFileName.empty());

        const struct {
            const char* way;
            std::function<void()> give;
            bool adds; // to the drawing there, rather than to a new one
        } ways[] = {
            {"recent files",
             [&] {
                 documentWindow()->addRecentFile(path);
                 messages().answers.push_back(platform::IDNO);
                 frame().recentFileActions()[0]->trigger();
             },
             false},
            {"File > Open",
             [&] {
                 messages().answers.push_back(platform::IDNO);
                 fileDialogs().answers.push_back(path);
                 choose(cmd::fileOpen);
             },
             false},
            {"drop", [&] { drop(path); }, true},
        };
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            shown.clear();
            messages().clear();
            drawSegment(100);
            const int32_t before = w.adds ? drawing.elementCount : 2;
            w.give();
            EXPECT_EQ(drawing.elementCount - before, elements);
            EXPECT_EQ(shown, (std::vector<std::string>{"Drawing Parameters"}));
            // Only the question whether to save the drawing given up.
            EXPECT_EQ(messages().messages.size(), w.adds ? 0u : 1u) << lastMessage();
        }
    }
}

// An import that runs past the drawing's capacity keeps what fits and says how much it kept.
TEST_F(DwgDxfAppTest, AnImportPastTheDrawingsCapacityKeepsWhatFitsAndSaysSo) {
    const std::string path = writeSample("two.dxf");
    start();
    drawSegment(100);
    struct Capacity {
        int32_t kept = drawing.elementCapacity;
        ~Capacity() { drawing.elementCapacity = kept; }
    } capacity;
    drawing.elementCapacity = drawing.elementCount + 1;
    fileDialogs().answers.push_back(path);
    choose(cmd::fileImportDwg);
    EXPECT_EQ(lastMessage(), "The drawing is full: the import of \"two.dxf\" kept the first 1 elements.");
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList.element(4).type(), typeSegment);
}

// A file that cannot be written is reported by name, and nothing is left where it was to go.
TEST_F(DwgDxfAppTest, AnExportThatCannotBeWrittenIsReportedByName) {
    start();
    drawSegment(100);
    appDialogsAnswers.modal = [](QDialog& d) {
        static_cast<COpzioniEsportaDWGDlg&>(d).setOptions(
            dwgexport::exportOptionsFor(kit::SaveType::Dxf, dwgexport::ExportVersion::r15));
        return int(QDialog::Accepted);
    };
    fileDialogs().answers.push_back(tempPath("no-such-folder/out.dxf"));
    choose(cmd::fileExportDwg);
    EXPECT_NE(lastMessage().find("The file \"out.dxf\" could not be written: "), std::string::npos)
        << lastMessage();
    EXPECT_FALSE(std::ifstream(tempPath("no-such-folder/out.dxf")).good());
}

// Options > Drawing Parameters through its buttons: Save takes the values at once and writes
// PGraf56.vlq; Restore reads the file back into the dialog and keeps the unit chosen there as the
// unit index; Cancel then leaves what Save took.
TEST_F(DwgDxfAppTest, SaveAndRestoreInTheParametersDialogWriteAndReadTheParameterFile) {
    parameterFileLocations().currentDir = dir;
    start();
    auto button = [](QDialog& d, const QString& text) {
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return static_cast<QPushButton*>(nullptr);
    };
    auto radio = [](QDialog& d, const QString& text) {
        for (QRadioButton* b : d.findChildren<QRadioButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no radio button " << text.toStdString();
        return static_cast<QRadioButton*>(nullptr);
    };
    appDialogsAnswers.modal = [&](QDialog& d) {
        // Shown, so that its buttons are laid out where the clicks land.
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        auto& p = static_cast<CParametriGraficoDlg&>(d);
        p.scaleEdit()->setText("200");
        p.findChild<QLineEdit*>("sheetWidth")->setText("42");
        p.findChild<QLineEdit*>("sheetHeight")->setText("29.7");
        QTest::mouseClick(radio(d, "cm"), Qt::LeftButton);
        QTest::mouseClick(radio(d, "Centesimal"), Qt::LeftButton);
        QTest::mouseClick(button(d, "Save"), Qt::LeftButton);
        EXPECT_EQ(drawing.designScale, 200); // taken at once
        p.scaleEdit()->setText("75");
        QTest::mouseClick(radio(d, "feet"), Qt::LeftButton);
        QTest::mouseClick(button(d, "Restore"), Qt::LeftButton);
        EXPECT_EQ(p.scaleEdit()->text(), "200.00");
        EXPECT_EQ(p.findChild<QLineEdit*>("sheetWidth")->text(), "42.00");
        EXPECT_TRUE(radio(d, "cm")->isChecked()); // the file's unit is shown
        EXPECT_EQ(drawing.unitIndex, 5);          // and the one chosen in the dialog is kept
        d.reject();
        return d.result();
    };
    choose(cmd::drawingParameters);
    const std::vector<uint8_t> file = readFileBytes(dir + "/PGraf56.vlq");
    ASSERT_EQ(file.size(), 68u);
    EXPECT_EQ(file[0] | file[1] << 8, 1); // cm
    double scale = 0;
    std::memcpy(&scale, file.data() + 10, 8);
    EXPECT_EQ(scale, 200);
    EXPECT_EQ(file[66] | file[67] << 8, 0); // centesimal
    EXPECT_EQ(drawing.designScale, 200);
    EXPECT_EQ(drawing.sheetWidth, 4200);
    EXPECT_EQ(drawing.sheetHeight, 2970);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 2);
    EXPECT_EQ(drawing.angleSystem, 0);
}

} // namespace
