// File > XYZ Setup, File > Import > XYZ and CXF, File > Export > XYZ and the File > Join items,
// driven through the real main window; XYZ and CXF files opened by path.
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <fstream>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DialogBars.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "ExchangeCommands.h"
#include "ParameterFiles.h"
#include "Progress.h"
#include "TestSupport.h"
#include "XyzFormatDialog.h"

namespace {

// Binary mode keeps line ends and embedded zero bytes exactly as given, which the CR, LF and
// "FormParD" cases here depend on.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path) {
    const std::vector<uint8_t> b = readFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Drives the running main window while the tests read the global drawing directly. Answers for
// modal and file dialogs are set or queued before the command that opens them, because choose()
// runs the whole command before it returns.
class ExchangeCommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Comes before start(), so a "FormParD" looked up from then on is the one in this test's
        // own folder.
        parameterFileLocations().currentDir = dir;
        start();
        frame().resize(1000, 700);
        // Lets the resize events be handled before a test converts or clicks view positions, which
        // depend on the final layout.
        QTest::qWait(0);
        // Set after start() so that the known format is the one in force. Mode 13 is the
        // one-point-per-line layout. The codes give X, Y and height for the first three columns,
        // and 4 is Null, so the fourth is ignored.
        drawing.xyzFormatMode = 13;
        const uint16_t codes[4] = {0, 1, 2, 4};
        std::copy(codes, codes + 4, drawing.xyzFieldCodes);
    }
    // These are globals that outlive the fixture. A dialog handler left in place would answer the
    // dialogs of the next test.
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        viewState.viewMode = 0;
        parameterFileLocations().currentDir.clear();
        progressText().clear();
        AppTest::TearDown();
    }
    // The enabled state is refreshed by updateCommandUi(), so reading the action without that call
    // could give the state from before the last command.
    bool enabled(int id) {
        frame().updateCommandUi();
        return frame().action(id)->isEnabled();
    }
    // The events go to the top-level window's handle, so the view position is first mapped to main
    // window coordinates. The move comes before the click, as with a real mouse.
    void clickView(QPoint viewPoint) {
        const QPoint at = frame().view()->mapTo(&frame(), viewPoint);
        QTest::mouseMove(frame().windowHandle(), at);
        QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, at);
    }
    // Uses the view as it stands now. Call it under the same zoom and scroll as the click it is
    // compared with.
    point2 sheetAt(QPoint p) {
        const point3 s = screenToSheet(p.x(), p.y());
        return {s.x, s.y};
    }
};

TEST_F(ExchangeCommandsTest, XyzSetupChangesTheFormatSavesItAndGreysTheItemsWithoutColumns) {
    // Every column set to Null, in the one-point-per-line layout, then Save and OK.
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& dialog = static_cast<CFormatoXYZ&>(d);
        EXPECT_TRUE(dialog.onePointPerLine->isChecked());
        EXPECT_EQ(dialog.data[0]->currentText(), "    X    ");
        // The combo index is also the stored field code, so index 4 ends up as the value 4 in the
        // table and in the file.
        for (QComboBox* c : dialog.data)
            c->setCurrentIndex(4);
        dialog.oneValuePerLine->setChecked(true);
        // Save writes the dialog's current state to "FormParD", so the columns and the layout must
        // be set first. OnOK() is what carries them into the drawing.
        dialog.findChild<QPushButton*>("save")->click();
        dialog.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::fileXyzSetup);
    EXPECT_EQ(drawing.xyzFormatMode, 11);
    EXPECT_EQ(drawing.xyzFieldCodes[0], 4);
    // Five 16-bit words, low byte first: the mode 11, then the four column codes, each 4.
    EXPECT_EQ(readFileBytes(dir + "/FormParD"), (std::vector<uint8_t>{11, 0, 4, 0, 4, 0, 4, 0, 4, 0}));
    EXPECT_FALSE(enabled(cmd::fileImportXyz));
    EXPECT_FALSE(enabled(cmd::fileExportXyz));

    // Restore reads the file back into a dialog that was changed; Cancel keeps the table.
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& dialog = static_cast<CFormatoXYZ&>(d);
        dialog.data[1]->setCurrentIndex(0);
        dialog.findChild<QPushButton*>("restore")->click();
        EXPECT_EQ(dialog.data[1]->currentIndex(), 4);
        // Changed again after the restore, so the check below would see 3 if Cancel let the edit
        // through.
        dialog.data[0]->setCurrentIndex(3);
        dialog.reject();
        return int(QDialog::Rejected);
    };
    choose(cmd::fileXyzSetup);
    EXPECT_EQ(drawing.xyzFieldCodes[0], 4);
    EXPECT_FALSE(enabled(cmd::fileImportXyz));

    appDialogsAnswers.modal = [](QDialog& d) {
        auto& dialog = static_cast<CFormatoXYZ&>(d);
        dialog.data[0]->setCurrentIndex(3); // Ref.
        dialog.data[1]->setCurrentIndex(0); // X
        dialog.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::fileXyzSetup);
    EXPECT_EQ(drawing.xyzFieldCodes[0], 3);
    EXPECT_EQ(drawing.xyzFieldCodes[1], 0);
    // Two columns that are not Null are enough to bring both items back.
    EXPECT_TRUE(enabled(cmd::fileImportXyz));
    EXPECT_TRUE(enabled(cmd::fileExportXyz));
}

TEST_F(ExchangeCommandsTest, ImportAndExportXyzThroughTheFileMenu) {
    writeText(tempPath("in.xyz"), "10\t20\t1\r\n30\t40\t2\r\n");
    fileDialogs().answers.push_back(tempPath("in.xyz"));
    choose(cmd::fileImportXyz);
    // A new drawing already holds two elements, so two lines make four. Indexing with [] starts at
    // 0, so element 3 is the second point, with height 2.
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(fileDialogs().requests.back().title, "Open a XYZ file");
    EXPECT_EQ(fileDialogs().requests.back().filter, "(*.xyz)|*.xyz|All files (*.*)|*.*||");
    EXPECT_EQ(drawing.elementList[3].type(), typeMarker);
    EXPECT_EQ(drawing.elementList[3].z(), 2);

    fileDialogs().answers.push_back(tempPath("out.xyz"));
    choose(cmd::fileExportXyz);
    EXPECT_TRUE(fileDialogs().requests.back().save);
    EXPECT_EQ(fileDialogs().requests.back().title, "Save a XYZ file");
    // Each value is padded to ten characters with three decimals, the values are separated by
    // tabs, and each point ends with a lone CR.
    EXPECT_EQ(readText(tempPath("out.xyz")),
              "    10.000\t    20.000\t     1.000\r    30.000\t    40.000\t     2.000\r");
    EXPECT_EQ(drawing.currentFileName, "") << "the drawing keeps its own name";

    // A file that is refused is named in the message, and the drawing keeps its markers.
    writeText(tempPath("bad.xyz"), "10\t20\t1\nten\t20\t1\n");
    fileDialogs().answers.push_back(tempPath("bad.xyz"));
    choose(cmd::fileImportXyz);
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_NE(messages().messages.back().text.find("\"bad.xyz\""), std::string::npos);
    EXPECT_NE(messages().messages.back().text.find("line 2"), std::string::npos);
    EXPECT_EQ(drawing.elementCount, 4);
}

TEST_F(ExchangeCommandsTest, ImportXyzRefusesNonFiniteValuesByLineAndLeavesTheDrawing) {
    drawSegment(100);
    // 1e309 looks like an ordinary number but is beyond the range of a double, so it has to be
    // refused along with the spelled-out values. The message quotes the text as it stood in the
    // file.
    for (const char* value : {"nan", "inf", "-inf", "1e309"}) {
        SCOPED_TRACE(value);
        messages().messages.clear();
        writeText(tempPath("bad.xyz"), std::string("10\t20\t1\r\n30\t") + value + "\t2\r\n");
        fileDialogs().answers.push_back(tempPath("bad.xyz"));
        choose(cmd::fileImportXyz);
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_EQ(messages().messages.back().text,
                  std::string("The XYZ file \"bad.xyz\" cannot be imported: line 2: \"") + value +
                      "\" is not a finite number.");
        EXPECT_EQ(drawing.elementCount, 3);
    }
}

TEST_F(ExchangeCommandsTest, XyzAndCxfImportsStopAtCapacityAndSayWhatTheyKept) {
    // With two elements already there, a capacity of 5 leaves room for three of the five points.
    drawing.elementCapacity = 5;
    writeText(tempPath("many.xyz"), "1\t1\t1\n2\t2\t2\n3\t3\t3\n4\t4\t4\n5\t5\t5\n");
    fileDialogs().answers.push_back(tempPath("many.xyz"));
    choose(cmd::fileImportXyz);
    EXPECT_EQ(drawing.elementCount, 5);
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text,
              "The drawing is full: the import of \"many.xyz\" kept the first 3 elements.");

    messages().messages.clear();
    // Five elements are present, so two places are free. The first LINEA has two vertices and
    // takes one. The second has three vertices, needs more than the one place left and is dropped
    // whole. The third would fit, but the import has already stopped, so the count ends at 6.
    drawing.elementCapacity = 7;
    writeText(tempPath("lines.cxf"),
              "LINEA\n1\n2\n1\n1\n2\n2\nLINEA\n1\n3\n1\n1\n2\n2\n3\n3\nLINEA\n1\n2\n5\n5\n6\n6\n");
    fileDialogs().answers.push_back(tempPath("lines.cxf"));
    choose(cmd::fileImportCxf);
    EXPECT_EQ(drawing.elementCount, 6);
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text,
              "The drawing is full: the import of \"lines.cxf\" kept the first 1 elements.");
}

TEST_F(ExchangeCommandsTest, ImportCxfThroughTheFileMenu) {
    writeText(tempPath("sheet.cxf"), "BORDO\r\n12+\r\n1\r\n0\r\n15\r\n15\r\nx\r\ny\r\n0\r\n3\r\n10\r\n10\r\n"
                                     "20\r\n10\r\n20\r\n20\r\nLINEA\r\n1\r\n2\r\n1\r\n1\r\n2\r\n2\r\n");
    fileDialogs().answers.push_back(tempPath("sheet.cxf"));
    choose(cmd::fileImportCxf);
    EXPECT_EQ(fileDialogs().requests.back().title, "Open a CXF file");
    // The two elements of a new drawing, the BORDO label, three sides for its three vertices (the
    // outline is closed), and one segment from LINEA.
    ASSERT_EQ(drawing.elementCount, 2 + 1 + 3 + 1);
    // The "+" after the number in the file is not part of the label.
    EXPECT_EQ(drawing.elementList[2].text(), "12");
    EXPECT_EQ(drawing.elementList[3].layer(), 1);
    EXPECT_EQ(drawing.elementList[6].type(), typeSegment);
    // The bottom bar shows the keyword of the section read last.
    EXPECT_EQ(frame().bottomBar()->readout()->text(), "LINEA");
}

TEST_F(ExchangeCommandsTest, XyzAndCxfFilesOpenByPath) {
    // Opening by path starts a new drawing, which reads the column format from "FormParD".
    writeText(dir + "/FormParD", std::string("\x0d\0\0\0\x01\0\x02\0\x04\0", 10));
    writeText(tempPath("points.xyz"), "1\t2\t3\n4\t5\t6\n7\t8\t9\n");
    ASSERT_TRUE(theDocument().OnOpenDocument(tempPath("points.xyz")));
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(drawing.elementList[4].z(), 9);
    // Answers the question whether to save the points just imported, which the next open would
    // discard.
    messages().answers.push_back(platform::IDNO);
    writeText(tempPath("lines.CXF"), "LINEA\n1\n2\n1\n1\n2\n2\n");
    ASSERT_TRUE(theDocument().OnOpenDocument(tempPath("lines.CXF")));
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.elementList[2].type(), typeSegment);
    messages().answers.push_back(platform::IDNO);
    // Announces two vertices but ends after a single coordinate, so the file is refused and the
    // call returns false.
    writeText(tempPath("cut.cxf"), "LINEA\n1\n2\n1\n");
    EXPECT_FALSE(theDocument().OnOpenDocument(tempPath("cut.cxf")));
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_NE(messages().messages.back().text.find("\"cut.cxf\""), std::string::npos);
}

// Join 2 Points: the reference segment of each drawing is its origin attach points 1 and 2, placed by
// clicks in the view; the joined drawing is turned and scaled onto this one.
TEST_F(ExchangeCommandsTest, JoinTwoPointsWithReferencePointsPickedInTheView) {
    // The other drawing: a segment along its reference segment, saved.
    const point2 a = sheetAt({200, 300}), b = sheetAt({400, 300});
    choose(cmd::originPoint1);
    clickView({200, 300});
    choose(cmd::originPoint2);
    clickView({400, 300});
    EXPECT_EQ(drawing.joinReferenceSegment[0], a);
    EXPECT_EQ(drawing.joinReferenceSegment[1], b);
    // Lies exactly on the reference segment, so after the join its ends must fall on the other
    // drawing's reference points.
    addElement(typeSegment, 0, a.x, a.y, 0, b.x, b.y, 0, 1, 1, 1);
    std::string error;
    ASSERT_TRUE(writeDrawing(tempPath("other.vlm"), error)) << error;

    // This drawing: one marker, and a vertical reference segment twice as long.
    messages().answers.push_back(platform::IDNO);
    choose(cmd::fileNew);
    addElement(typeMarker, 0, 10, 10, 0, 0, 0, 0, 1, 1, 1);
    // Converted afresh for the new drawing. On screen this segment spans 400 pixels against 200
    // before, hence the factor of two.
    const point2 c = sheetAt({500, 500}), d = sheetAt({500, 100});
    choose(cmd::originPoint1);
    clickView({500, 500});
    choose(cmd::originPoint2);
    clickView({500, 100});
    ASSERT_EQ(drawing.joinReferenceSegment[1], d);

    fileDialogs().answers.push_back(tempPath("other.vlm"));
    choose(cmd::fileJoin2);
    // Two initial elements, the marker and the joined segment, which is appended last at index 3.
    ASSERT_EQ(drawing.elementCount, 4);
    const elemento& s = drawing.elementList[3];
    // The ends must match in order, a on c and b on d, so a join turned the wrong way round fails.
    // The tolerance allows for rounding in the turn and the scaling.
    EXPECT_NEAR(s.x(), c.x, 1e-6);
    EXPECT_NEAR(s.y(), c.y, 1e-6);
    EXPECT_NEAR(s.x2(), d.x, 1e-6);
    EXPECT_NEAR(s.y2(), d.y, 1e-6);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo Add");
    choose(cmd::editUndo);
    // One undo takes back the whole join and leaves the marker.
    EXPECT_EQ(drawing.elementCount, 3);

    // Join 4 Points without four points: refused, said, nothing added.
    fileDialogs().answers.push_back(tempPath("other.vlm"));
    // Only origin points 1 and 2 were placed in this drawing.
    choose(cmd::fileJoin4);
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_TRUE(messages().beeped(400, 30));
    // Add: appended where it lies.
    fileDialogs().answers.push_back(tempPath("other.vlm"));
    choose(cmd::fileJoinAdd);
    ASSERT_EQ(drawing.elementCount, 4);
    // Compared with a, not c: this join ignores the reference segments and keeps the coordinates
    // of the file.
    EXPECT_NEAR(drawing.elementList[3].x(), a.x, 1e-9);
}

} // namespace
