/*
 * Runs the mesh, warp, rotate, scale and lens commands in the running application and checks what
 * they leave in the drawing. A test calls start(), stores a lambda in appDialogsAnswers.modal that
 * plays the user, and then calls choose(), which runs the command and hands its dialog to that
 * lambda. The results are read from shared state: the drawing's elements, attachState for meshes
 * and lens sets, interaction for the selection, and messages() for texts and beeps. The lambda has
 * to be in place before choose(), and a test that counts messages clears the list first.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <cstring>

#include "AppFixture.h"
#include "AttachDialogs.h"
#include "CommandIds.h"
#include "Conversions.h"
#include "CustomControls.h"
#include "DialogBars.h"
#include "DibSection.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Feedback.h"
#include "MeshWarp.h"
#include "Modes.h"
#include "ParameterFiles.h"
#include "PictureDialogs.h"
#include "Pictures.h"
#include "Progress.h"
#include "TestSupport.h"

namespace {

// Adds to the application fixture the state these commands share outside it, and helpers that
// build a picture and a pair of meshes. The helpers go through the same commands and dialogs as
// the tests where they can, so start() must have run before they are called.
class PictureCommandsTest : public AppTest {
  protected:
    // The three locations are built from dir after the base set-up has run; the lens test later
    // finds its saved file under the second one. A percentage of -1 cannot be mistaken for real
    // progress, so it marks that none has been reported yet.
    void SetUp() override {
        AppTest::SetUp();
        parameterFileLocations() = {dir, dir + "/user", dir + "/program"};
        lastProgressPercent() = -1;
    }
    // The stored lambda often captures a test's local variables by reference, and those are gone
    // once the test body has returned. It is therefore dropped first, before the base class takes
    // the application down.
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        parameterFileLocations() = {};
        lastProgressPercent() = -1;
        progressText().clear();
        AppTest::TearDown();
    }
    // A selected bitmap picture over (1000, 1000)-(1400, 1300), left half red, right half blue.
    int32_t selectedPicture(int width = 8, int height = 6) {
        imaging::CDIBSectionLite dib;
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does
        // not compile in a function that returns int32_t.
        EXPECT_TRUE(dib.create(width, height, 24));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                dib.setPixel(x, y, x < width / 2 ? 0xFF0000 : 0x0000FF);
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle,
                    pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
        // The slot already holds the bitmap handle at this point. The flag is raised for this one
        // addElement call and put back to 0 at once, so that elements added later in the test are
        // not made under it.
        drawing.copyPreviousElement = 1;
        addElement(typeBitmap, 0, 1000, 1000, 0, 400, 300, 0, 0, 0, 0);
        drawing.copyPreviousElement = 0;
        interaction.selectionActive = 1;
        interaction.multipleSelection = 0;
        interaction.selectionKind = 4;
        // The newest element's number equals the element count, so the returned value serves both
        // as the picture's index and as the count to compare with after a command. A command that
        // adds a picture gives it the number pic + 1.
        interaction.selectedIndex = drawing.elementCount;
        return drawing.elementCount;
    }
    // Answers the Create new Mesh dialog with these fields.
    void answerMesh(const QString& columns, const QString& rows, const QString& dx, const QString& dy,
                    const QString& x, const QString& y, bool* countsEnabled = nullptr) {
        // Captures by copy because the lambda runs later, inside choose(), when the strings passed
        // here may be gone. The countsEnabled pointer is copied too, so the caller's bool must
        // still exist at that time. The cast is to a reference: if a different dialog opens, it
        // throws std::bad_cast instead of being passed over.
        appDialogsAnswers.modal = [=](QDialog& d) {
            auto& m = dynamic_cast<CCreaMeshDlg&>(d);
            if (countsEnabled) *countsEnabled = m.columns->isEnabled();
            // The counts are typed just where a user could type them. With an origin mesh present
            // the destination dialog has these fields disabled, and the columns and rows given to
            // answerMesh are then ignored.
            if (m.columns->isEnabled()) {
                m.columns->setText(columns);
                m.rows->setText(rows);
            }
            m.columnDistance->setText(dx);
            m.rowDistance->setText(dy);
            m.startX->setText(x);
            m.startY->setText(y);
            m.ApplyFields();
            // ApplyFields() decides whether the entries are taken, so the dialog's result follows
            // its accepted flag. An entry such as 101 columns ends as Rejected.
            return m.accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    // Origin and destination meshes of 3 x 2 nodes over the picture, the destination sheared.
    void makeMeshes() {
        double X, Y;
        // The mesh starts at the picture's bottom-left corner, since rows go upwards in world
        // coordinates while sheet y grows downwards. With steps of w / 2 and h, the columns lie at
        // sheet x 1000, 1200 and 1400, row 0 at y 1300 and row 1 at y 1000.
        sheetPointToWorld(1000, 1300, X, Y);
        const double w = 400 * drawing.worldUnitsPerSheetUnit, h = 300 * drawing.worldUnitsPerSheetUnit;
        answerMesh("3", "2", QString::number(w / 2, 'f', 6), QString::number(h, 'f', 6),
                   QString::number(X, 'f', 6), QString::number(Y, 'f', 6));
        choose(cmd::createOriginMesh);
        // The counts stay empty because the destination takes 3 x 2 from the origin mesh. Starting
        // 50 sheet units further right puts its columns at x 1050, 1250 and 1450.
        answerMesh("", "", QString::number(w / 2, 'f', 6), QString::number(h, 'f', 6),
                   QString::number(X + 50 * drawing.worldUnitsPerSheetUnit, 'f', 6),
                   QString::number(Y, 'f', 6));
        choose(cmd::createDestinationMesh);
        // This moves that node from x 1050 to 1090. The bottom-left node stays at 1050, so the box
        // around the mesh is still 400 wide and starts at 1050.
        attachState.destinationMesh.nodeX(0, 1) += 40; // the top-left corner leans right
    }
};

TEST_F(PictureCommandsTest, CreateMeshMakesTheGridAndUndoTakesItBack) {
    start();
    answerMesh("4", "1", "10", "20", "100", "200");
    choose(cmd::createOriginMesh);
    const meshGrid& m = attachState.originMesh;
    ASSERT_EQ(m.columns, 4);
    EXPECT_EQ(m.rows, 2); // raised to 2
    double x, y;
    // Node (3, 1) is three column steps and one row step from the start: 100 + 3 * 10 = 130 and
    // 200 + 1 * 20 = 220. The dialog takes world coordinates but the mesh keeps sheet coordinates,
    // hence the conversion before comparing.
    worldPointToSheet(130, 220, x, y);
    EXPECT_DOUBLE_EQ(m.nodeX(3, 1), x);
    EXPECT_DOUBLE_EQ(m.nodeY(3, 1), y);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), QStringLiteral("Undo Origin Mesh"));

    // The destination mesh takes the origin mesh's counts.
    bool countsEnabled = true;
    // The nines would show up in the mesh if they were taken. countsEnabled starts as true, so
    // finding it false also proves that the dialog was opened.
    answerMesh("9", "9", "10", "20", "0", "0", &countsEnabled);
    choose(cmd::createDestinationMesh);
    EXPECT_FALSE(countsEnabled);
    EXPECT_EQ(attachState.destinationMesh.columns, 4);
    EXPECT_EQ(attachState.destinationMesh.rows, 2);

    // Too many columns: a message, the dialog stays, nothing changes.
    answerMesh("101", "3", "10", "20", "0", "0");
    const meshGrid before = attachState.originMesh;
    choose(cmd::createOriginMesh);
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text, "A mesh has at most 100 columns and 100 rows.");
    EXPECT_EQ(attachState.originMesh.columns, before.columns);

    // The refused attempt left no undo step of its own, so the newest step is still the making of
    // the destination mesh, before which it had no columns.
    choose(cmd::editUndo); // the destination mesh's undo
    EXPECT_EQ(attachState.destinationMesh.columns, 0);
}

// "-  Next mouse click": the new mesh is selected (kind 7 or 8) and the outline of its box follows
// the pointer from its first node; the next click drops it there, and Undo takes the making back.
TEST_F(PictureCommandsTest, ANewMeshFollowsThePointerAndTheNextClickPlacesIt) {
    start();
    // A fixed size keeps the view large enough for the points used below, and the qWait lets the
    // resize be handled before any position is mapped.
    frame().resize(1000, 700);
    QTest::qWait(0);
    ASSERT_NE(shownView(), nullptr);
    // The mouse events are sent to the window, which expects its own coordinates, while the test
    // thinks in points of the view.
    auto inWindow = [this](QPoint p) { return frame().view()->mapTo(&frame(), p); };
    // The mesh member is a reference into attachState, so c.mesh shows the current state at any
    // time, while before and made below are copies that keep an earlier one.
    const struct {
        int command, kind;
        meshGrid& mesh;
        QColor colour;
        const char* undo;
    } cases[] = {
        {cmd::createOriginMesh, 7, attachState.originMesh, QColor(255, 0, 0), "Undo Origin Mesh"},
        {cmd::createDestinationMesh, 8, attachState.destinationMesh, QColor(0, 0, 255),
         "Undo Destination Mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The pointer rests on the view when the command is chosen.
        QTest::mouseMove(frame().windowHandle(), inWindow({200, 150}));
        const meshGrid before = c.mesh;
        bool offered = false;
        appDialogsAnswers.modal = [&offered](QDialog& d) {
            auto& m = dynamic_cast<CCreaMeshDlg&>(d);
            m.columns->setText("3");
            m.rows->setText("2");
            m.columnDistance->setText("10");
            m.rowDistance->setText("8");
            // Read before the click, since it records whether the choice was on offer at all. The
            // start fields are left alone because the first node is to come from the pointer.
            offered = m.nextClick->isEnabled();
            QTest::mouseClick(m.nextClick, Qt::LeftButton);
            m.ApplyFields();
            return m.accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        choose(c.command);
        EXPECT_TRUE(offered);
        const meshGrid made = c.mesh;
        ASSERT_EQ(made.columns, 3);
        ASSERT_EQ(made.rows, 2);
        // Node [0][0] lies where the pointer was; the mesh is selected and being moved.
        EXPECT_NEAR(sheetToScreenX(made.nodeX(0, 0)), 200, 1);
        EXPECT_NEAR(sheetToScreenY(made.nodeY(0, 0)), 150, 1);
        EXPECT_EQ(interaction.selectionKind, c.kind);
        EXPECT_EQ(interaction.selectionActive, 1);
        EXPECT_EQ(interaction.multipleSelection, 0);
        EXPECT_EQ(interaction.inputMode, InputMode::windowSelection);
        EXPECT_EQ(interaction.movingSelection, 1);
        EXPECT_TRUE(frame().leftBar()->button(PaletteTool::selection)->shownPressed());

        // The outline of the mesh's box follows the pointer.
        const XorStrokes outline =
            drawingView()->interactionSession().feedback.strokes(FeedbackSlot::MoveOutline);
        ASSERT_EQ(outline.size(), 1u);
        ASSERT_EQ(outline[0].points.size(), 5u);
        // The outline begins at the corner with the x of column 0 and the y of row 1, the upper
        // row, and not at node (0, 0), which is the one tied to the pointer.
        EXPECT_EQ(outline[0].points[0].x, sheetToScreenX(made.nodeX(0, 0)));
        EXPECT_EQ(outline[0].points[0].y, sheetToScreenY(made.nodeY(0, 1)));
        QTest::mouseMove(frame().windowHandle(), inWindow({430, 300}));
        const XorStrokes moved =
            drawingView()->interactionSession().feedback.strokes(FeedbackSlot::MoveOutline);
        ASSERT_EQ(moved.size(), 1u);
        // The pointer goes 230 right and 150 down, and the bracket takes up the rounding of the
        // first node. If that node was drawn at x 201 instead of 200, the outline moves by 229,
        // which brings the node to exactly 430.
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(moved[0].points[i].x,
                      outline[0].points[i].x + 230 + (200 - sheetToScreenX(made.nodeX(0, 0))));
            EXPECT_EQ(moved[0].points[i].y,
                      outline[0].points[i].y + 150 + (150 - sheetToScreenY(made.nodeY(0, 0))));
        }

        // The click drops it: every node moved by the same step, node [0][0] under the click.
        QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, inWindow({430, 300}));
        EXPECT_EQ(interaction.movingSelection, 0);
        EXPECT_FALSE(drawingView()->interactionSession().feedback.shown(FeedbackSlot::MoveOutline));
        EXPECT_NEAR(sheetToScreenX(c.mesh.nodeX(0, 0)), 430, 1);
        EXPECT_NEAR(sheetToScreenY(c.mesh.nodeY(0, 0)), 300, 1);
        // The step is taken from node (0, 0) and then demanded of the other nodes, so a mesh that
        // was stretched or partly moved would fail here.
        const double dx = c.mesh.nodeX(0, 0) - made.nodeX(0, 0), dy = c.mesh.nodeY(0, 0) - made.nodeY(0, 0);
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 2; ++row) {
                EXPECT_DOUBLE_EQ(c.mesh.nodeX(col, row), made.nodeX(col, row) + dx);
                EXPECT_DOUBLE_EQ(c.mesh.nodeY(col, row), made.nodeY(col, row) + dy);
            }
        EXPECT_EQ(frame().action(cmd::editUndo)->text(), QString::fromUtf8(c.undo));
        // Drawn where it was dropped, and no longer where it was made: the middle of its first column.
        shownView()->redrawNow();
        const QImage& shown = shownView()->backBuffer();
        // Halfway between the two nodes of the first column lies on that column's line, so the
        // point is coloured where the mesh is drawn and white where it has left.
        auto middle = [](const meshGrid& m) {
            return QPoint(sheetToScreenX(m.nodeX(0, 0)), sheetToScreenY((m.nodeY(0, 0) + m.nodeY(0, 1)) / 2));
        };
        EXPECT_NE(shown.pixelColor(middle(c.mesh)), QColor(Qt::white));
        EXPECT_EQ(shown.pixelColor(middle(made)), QColor(Qt::white));

        // Undo brings back the mesh that was there before.
        choose(cmd::editUndo);
        EXPECT_EQ(c.mesh.columns, before.columns);
        EXPECT_EQ(c.mesh.rows, before.rows);
        // Leaves the selection mode, so that in the next pass the check of inputMode shows that
        // the command has set it again.
        setInputMode(InputMode::digitize);
    }
}

TEST_F(PictureCommandsTest, UseMeshWarpsThePictureOntoTheDestinationMesh) {
    start();
    makeMeshes();
    const int32_t pic = selectedPicture(); // a made mesh is the selection kind until a picture is picked
    int asked = 0;
    appDialogsAnswers.modal = [&](QDialog& d) {
        auto& t = dynamic_cast<CTrasformazionePictDlg&>(d);
        EXPECT_EQ(t.captionLabel->text(), "Transform on the base of to Mesh");
        t.resolutionEdit->setText("72");
        ++asked;
        t.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::transformByMesh);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(drawing.elementCount, pic + 1);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(pic + 1));
    // The warped picture fills the box of the destination nodes, sheared corner included, and is
    // added as a new element after the original.
    const warpBox box = meshNodeBox(attachState.destinationMesh);
    EXPECT_DOUBLE_EQ(made.x(), box.minX);
    EXPECT_DOUBLE_EQ(made.y(), box.minY);
    EXPECT_DOUBLE_EQ(made.f64(off::pictureWidth), box.width());
    const Picture* p = pictureStore().find(made.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    // At 72 pixels per inch and 254 sheet units per inch, the 400 units of width give about 113
    // pixels, with the cell border near 57. Pixel 40 is thus in the left cell and 110 in the right
    // one, and near the bottom the shear hardly shifts them.
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    // Near the bottom, the left cell holds red and the right cell blue, moved right by 50.
    EXPECT_EQ(view.pixel(40, view.height - 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(view.pixel(110, view.height - 3) & 0xFFFFFF, 0x0000FFu);
    // The bottom bar showed the progress to the end, then gave the readout back.
    EXPECT_EQ(frame().bottomBar()->readout()->text(), QString());
    EXPECT_TRUE(progressText().empty());
}

TEST_F(PictureCommandsTest, AResolutionThatIsNoNumberIsNamedAndTheTransformDialogStaysOpen) {
    start();
    makeMeshes();
    const int32_t pic = selectedPicture();
    bool closedByOk = true;
    appDialogsAnswers.modal = [&](QDialog& d) {
        auto& t = dynamic_cast<CTrasformazionePictDlg&>(d);
        // Without selecting the text first, the typed letters would be added to the number already
        // in the field.
        t.resolutionEdit->selectAll();
        QTest::keyClicks(t.resolutionEdit, "abc");
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // The result is read between the two clicks, because Cancel then sets its own. Cancel is
        // needed to end the dialog once OK has been refused.
        closedByOk = d.result() == QDialog::Accepted;
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return d.result();
    };
    messages().messages.clear();
    choose(cmd::transformByMesh);
    EXPECT_FALSE(closedByOk);
    EXPECT_EQ(drawing.elementCount, pic);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text, "Resolution (pixel/inch): \"abc\" is not a number.");
}

TEST_F(PictureCommandsTest, AMidSizeWarpMovesTheBarUnderTheWaitCursorAndTakesBothDown) {
    start();
    makeMeshes();
    const int32_t pic = selectedPicture(1200, 900);
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& t = dynamic_cast<CTrasformazionePictDlg&>(d);
        t.resolutionEdit->setText("600"); // the 400 x 300 sheet units become about 950 x 710 pixels
        t.OnOK();
        return int(QDialog::Accepted);
    };
    // The watch has to exist before choose(), because the whole warp runs inside that call and the
    // bar is already gone when it returns.
    ProgressWatch watch(frame());
    choose(cmd::transformByMesh);
    ASSERT_EQ(drawing.elementCount, pic + 1);
    watch.expectMovedAndTakenDown(1);
    EXPECT_EQ(frame().bottomBar()->readout()->text(), QString());
}

TEST_F(PictureCommandsTest, UseMeshRefusesMeshesOfDifferentSizes) {
    start();
    makeMeshes();
    answerMesh("4", "2", "10", "20", "0", "0");
    attachState.originMesh.columns = 0; // so that the destination dialog may choose its own counts
    choose(cmd::createDestinationMesh);
    // With the count back at 3 the meshes are 3 x 2 and 4 x 2. The rows agree, so the columns
    // alone cause the refusal.
    attachState.originMesh.columns = 3;
    const int32_t pic = selectedPicture();
    appDialogsAnswers.modal = [](QDialog& d) {
        dynamic_cast<CTrasformazionePictDlg&>(d).OnOK();
        return int(QDialog::Accepted);
    };
    messages().messages.clear();
    choose(cmd::transformByMesh);
    EXPECT_EQ(drawing.elementCount, pic);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text,
              "Error: Origin and Destination Meshes don\u00D5t have the same number of rows and columns.");
}

TEST_F(PictureCommandsTest, RotateModifyAddsTheTurnedPictureOrBeepsOnCancel) {
    start();
    const int32_t pic = selectedPicture();
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& r = dynamic_cast<CModificaImmagineDlg&>(d);
        EXPECT_EQ(r.resolutionEdit->text(), "150");
        EXPECT_EQ(r.colours->currentText(), "Millions");
        r.angleEdit->setText("100"); // a right angle in gon, the drawing's angle unit
        r.resolutionEdit->setText("100");
        r.transparent->setChecked(true);
        r.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::rotateImage);
    ASSERT_EQ(drawing.elementCount, pic + 1);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(pic + 1));
    // A quarter turn swaps the sides, so the 400 x 300 picture becomes 300 x 400.
    EXPECT_NEAR(made.f64(off::pictureWidth), 300, 1e-6);
    EXPECT_NEAR(made.f64(off::pictureHeight), 400, 1e-6);
    EXPECT_EQ(made.u32(off::drawMode), 1u);
    // The angle is kept in radians: 100 gon of the 400 in a full circle is a quarter of 2 pi.
    EXPECT_NEAR(attachState.rotationAngle, M_PI / 2, 1e-9); // the drawing's pi has nine decimals

    // A resolution outside 10..2000 (the bound not taken) keeps the dialog open; Cancel beeps and
    // changes nothing.
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& r = dynamic_cast<CModificaImmagineDlg&>(d);
        r.resolutionEdit->setText("5");
        r.OnOK();
        EXPECT_FALSE(r.accepted);
        return int(QDialog::Rejected);
    };
    // Selects the original picture again, whatever the first rotation left selected.
    interaction.selectedIndex = pic;
    // Cancel answers the message about the resolution, so the 5 is not replaced by the nearest
    // bound and the dialog is not accepted.
    messages().answers = {platform::IDCANCEL};
    messages().beeps.clear();
    choose(cmd::rotateImage);
    EXPECT_EQ(drawing.elementCount, pic + 1);
    ASSERT_EQ(messages().beeps.size(), 1u);
    EXPECT_EQ(messages().beeps[0].frequency, 400);
}

TEST_F(PictureCommandsTest, ScaleSelectedImageAndUndo) {
    start();
    const int32_t pic = selectedPicture();
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& s = dynamic_cast<CScalaImmagine&>(d);
        EXPECT_EQ(s.xFactor->text(), "1.000");
        s.xFactor->setText("2");
        s.yFactor->setText("0.5");
        s.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::editScaleImage);
    // Scaling changes the element in place, so this one reference shows 400 * 2 = 800 and 300 *
    // 0.5 = 150 now, and the old size after Undo.
    const elemento& e = drawing.elementList.element(static_cast<size_t>(pic));
    EXPECT_EQ(e.f64(off::pictureWidth), 800);
    EXPECT_EQ(e.f64(off::pictureHeight), 150);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), QStringLiteral("Undo Scale Image"));
    choose(cmd::editUndo);
    EXPECT_EQ(e.f64(off::pictureWidth), 400);
    EXPECT_EQ(e.f64(off::pictureHeight), 300);

    // An empty factor: a message, the size stays.
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& s = dynamic_cast<CScalaImmagine&>(d);
        s.xFactor->setText("");
        s.OnOK();
        return int(QDialog::Rejected);
    };
    messages().messages.clear();
    choose(cmd::editScaleImage);
    EXPECT_EQ(e.f64(off::pictureWidth), 400);
    EXPECT_EQ(messages().messages.size(), 1u);
    // No picture selected.
    interaction.selectionActive = 0;
    // The lambda with the empty factor is still stored, so had the dialog opened, its message
    // would be found here instead of the one about the selection.
    messages().messages.clear();
    choose(cmd::editScaleImage);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text, "Error: none image selected. Slect one image.");
}

TEST_F(PictureCommandsTest, OpticalCorrectionWithANewLensSetSavedToTheFile) {
    start();
    const int32_t pic = selectedPicture();
    // This lambda answers two dialogs. Clicking the button in the correction dialog opens the lens
    // dialog, which calls the same lambda again before the click returns. The pointer cast tells
    // them apart, as it gives null for the other type instead of throwing.
    appDialogsAnswers.modal = [](QDialog& d) {
        // The lens parameters, opened from the correction dialog's button.
        if (auto* lens = dynamic_cast<CParametriCameraDlg*>(&d)) {
            lens->OnNew();
            lens->nameEdit->setText("Wide");
            lens->edits[1]->setText("12.5");
            lens->OnSave();
            lens->OnOK();
            return int(QDialog::Accepted);
        }
        auto& o = dynamic_cast<CDeformazioneOtticaDlg&>(d);
        EXPECT_EQ(o.lenses->count(), 1);
        EXPECT_FALSE(o.deleteOriginal->isEnabled());
        // The button is found by its text. Since the click returns after the lens dialog has
        // closed, the list of lenses can be checked for the new set right away.
        for (QPushButton* b : o.findChildren<QPushButton*>())
            if (b->text() == "Correction parameters") b->click();
        EXPECT_EQ(o.lenses->count(), 2);
        EXPECT_EQ(o.lenses->currentText(), "Wide");
        o.resolutionEdit->setText("72");
        o.OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::opticalCorrection);
    ASSERT_EQ(drawing.elementCount, pic + 1);
    // currentLensSet counts from one while lensSets is indexed from zero, so set 2 is lensSets[1].
    EXPECT_EQ(attachState.currentLensSet, 2);
    EXPECT_EQ(attachState.lensSets[1].k[1], 12.5);
    // The file holds both sets: 02 00, then 48 bytes and a name each.
    const std::vector<uint8_t> bytes = readFileBytes(dir + "/user/ParamLenses.vlq");
    // A set is six doubles of 8 bytes, then one byte, then the letters of its name: 8 for the
    // first set and 4 for "Wide". With the two leading bytes that makes 112.
    ASSERT_EQ(bytes.size(), 2u + 48 + 1 + 8 + 48 + 1 + 4);
    EXPECT_EQ(bytes[0], 2);
    double k1 = 0;
    // Set 2 begins at 2 + 57 = 59 and its second double at 67. That offset is not aligned for a
    // double, so the bytes are copied out rather than read through a cast pointer.
    std::memcpy(&k1, &bytes[2 + 48 + 1 + 8 + 8], 8); // set 2's doubles follow set 1 and its name
    EXPECT_EQ(k1, 12.5);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "Wide");
    const elemento& made = drawing.elementList.element(static_cast<size_t>(pic + 1));
    EXPECT_EQ(made.x(), 1000);
    EXPECT_EQ(made.y(), 1000);
}

TEST_F(PictureCommandsTest, LensSlidersShowTheirValueInTheirEditsAsTheyAreMoved) {
    start();
    selectedPicture();
    bool seen = false;
    // The checks on the sliders sit inside the lambda and would be skipped without a failure if
    // the lens dialog never opened, which is why seen is tested at the end.
    appDialogsAnswers.modal = [&seen](QDialog& d) {
        if (auto* lens = dynamic_cast<CParametriCameraDlg*>(&d)) {
            seen = true;
            CCustomSliderCtrl* s = lens->sliders[2];
            EXPECT_EQ(s->buddy(), lens->edits[2]);
            EXPECT_EQ(lens->edits[2]->text(), "0.00");
            s->setFocus();
            QTest::keyClick(s, Qt::Key_PageUp); // a page is 100 steps of a tenth
            EXPECT_EQ(lens->edits[2]->text(), "10.00");
            // One step left takes a tenth off, from 10.00 to 9.90, and End then goes to the top of
            // the range at 20.00.
            QTest::keyClick(s, Qt::Key_Left);
            EXPECT_EQ(lens->edits[2]->text(), "9.90");
            QTest::keyClick(s, Qt::Key_End);
            EXPECT_EQ(lens->edits[2]->text(), "20.00");
            return int(QDialog::Rejected);
        }
        auto& o = dynamic_cast<CDeformazioneOtticaDlg&>(d);
        for (QPushButton* b : o.findChildren<QPushButton*>())
            if (b->text() == "Correction parameters") b->click();
        return int(QDialog::Rejected);
    };
    choose(cmd::opticalCorrection);
    EXPECT_TRUE(seen);
}

} // namespace
