/*
 * Exercises the attach-point dialogs and commands and checks what they leave in the shared
 * attachState, drawing and interaction globals. Some tests build a dialog on the stack and call
 * its handlers directly; others run a menu command through choose() while appDialogsAnswers.modal
 * plays the user. The warp tests depend on order: a bitmap element is added and selected, the
 * origin and destination points are in place, and only then does the transform command ask its
 * dialog and append a new element. Point numbers and element numbers count from 1, while the
 * arrays behind them are indexed from 0.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include "AppFixture.h"
#include "AttachDialogs.h"
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DibSection.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Numbers.h"
#include "Pictures.h"

namespace {

class AttachDialogsTest : public AppTest {
  protected:
    void TearDown() override {
        // The hook may hold a lambda that captured a test's locals by reference. Those are gone
        // once the body returns, so it is dropped before the base teardown runs.
        appDialogsAnswers.modal = nullptr;
        attachState.perspectiveTransform = 0;
        AppTest::TearDown();
    }
};

TEST_F(AttachDialogsTest, ImageTransformationStartsFromTheSettingsAndWritesThemOnOk) {
    start();
    // With false as the last argument the cut-on-source choice is checked but greyed; the second
    // dialog below passes true and gets it enabled.
    CTrasformazionePictDlg d("to Attach Points", attachState.outputResolution, false);
    EXPECT_EQ(d.resolutionEdit->text(), "150");
    EXPECT_EQ(d.captionLabel->text(), "Transform on the base of to Attach Points");
    EXPECT_TRUE(d.cutSource->isChecked());
    EXPECT_FALSE(d.cutSource->isEnabled());
    EXPECT_TRUE(d.opaque->isChecked());
    EXPECT_TRUE(d.perspective->isChecked());
    EXPECT_EQ(d.colours->currentText(), "Millions");
    d.OnOK();
    // The untouched controls come out as clip mode 0, transparency 1 and perspective 1, and the
    // "Millions" entry as 32 bits per pixel.
    EXPECT_EQ(attachState.transformAccepted, 1);
    EXPECT_EQ(attachState.clipMode, 0);
    EXPECT_EQ(attachState.transparencyChoice, 1);
    EXPECT_EQ(attachState.perspectiveChoice, 1);
    EXPECT_EQ(attachState.outputBitCount, 32);

    CTrasformazionePictDlg e("to Attach Points", 300, true);
    EXPECT_TRUE(e.cutSource->isEnabled());
    e.cutFinal->setChecked(true);
    e.linear->setChecked(true);
    e.transparentWhite->setChecked(true);
    e.colours->setCurrentIndex(1);
    // The stored 96 must come from this field, because the constructor was given 300.
    e.resolutionEdit->setText("96");
    e.OnOK();
    EXPECT_EQ(attachState.clipMode, 2);
    EXPECT_EQ(attachState.perspectiveChoice, 2);
    EXPECT_EQ(attachState.transparencyChoice, 3);
    EXPECT_EQ(attachState.outputBitCount, 16);
    EXPECT_EQ(attachState.outputResolution, 96);
    // An accepted dialog left transformAccepted at 1, so the 0 below shows that cancelling clears
    // the flag rather than leaving it alone.
    CTrasformazionePictDlg f("x", 96, false);
    f.OnCancel();
    EXPECT_EQ(attachState.transformAccepted, 0);
}

TEST_F(AttachDialogsTest, DestinationPointsApplyNudgesPointOneAndRecomputes) {
    start();
    DestinationPointsDialog d;
    EXPECT_TRUE(d.fourPoints->isChecked());
    EXPECT_TRUE(d.originalVisible->isChecked());
    EXPECT_FALSE(d.modifiedVisible->isChecked());
    double X, Y;
    // The dialog shows world coordinates rounded to three decimals. Destination point 3 starts at
    // sheet position (2000, 1000), so that position is converted before the texts are compared.
    sheetPointToWorld(2000, 1000, X, Y);
    EXPECT_EQ(d.x[2]->text().toStdString(), cnum::fixed(X, 3));
    d.modifiedVisible->setChecked(true);
    d.Apply();
    EXPECT_EQ(attachState.modifiedDrawingVisible, 1);
    // Point 1 moves by 0.00001 on both axes. The tolerance of 1e-7 is a hundred times finer than
    // the nudge, so an unmoved 1000 would fail here.
    EXPECT_NEAR(attachState.destinationPoints[0].x, 1000.00001, 1e-7);
    EXPECT_NEAR(attachState.destinationPoints[0].y, 2000.00001, 1e-7);
    EXPECT_NEAR(attachState.destinationPoints[2].x, 2000, 1e-7);
    // The geometry has to carry the nudged point, so the nudge must come before the recomputation.
    EXPECT_EQ(attachState.attachGeometry.destination[0], attachState.destinationPoints[0]);
}

TEST_F(AttachDialogsTest, GeoreferenceOkKeepsTheModeAndMovesWorldPointTwo) {
    start();
    CGeoreferenziazioneDlg d;
    EXPECT_TRUE(d.local->isChecked());
    d.xEdit->setText("100");
    d.yEdit->setText("200");
    d.ApplySheetOrigin();
    const elemento& world = drawing.elementList[1];
    EXPECT_EQ(world.i32(off::georeferenced), 0);
    // World point 2 lies 1000 sheet units along x from the typed origin. That distance is divided
    // by unitFactor and multiplied by designScale, then added to the typed 100.
    EXPECT_DOUBLE_EQ(world.f64(off::world2X), 100 + 1000 / drawing.unitFactor * drawing.designScale);
}

// Fields read as atof reads them still refuse "nan", "inf" and values beyond the double range,
// naming the field, and change nothing.
TEST_F(AttachDialogsTest, NonFiniteCoordinatesAreRefusedNamingTheField) {
    start();
    // atof turns these texts into a NaN or an infinity instead of failing, 1e999 by overflow, so a
    // check for unreadable text alone would let them through.
    for (const char* value : {"nan", "inf", "-Infinity", "1e999"}) {
        SCOPED_TRACE(value);
        // Full copies are taken before the dialogs run, so that a partly applied change shows up
        // as well as a complete one.
        const elemento before = drawing.elementList[1];
        const std::vector<point2> destinations(std::begin(attachState.destinationPoints),
                                               std::end(attachState.destinationPoints));
        messages().clear();
        CGeoreferenziazioneDlg georeference;
        georeference.yEdit->setText(value);
        EXPECT_FALSE(georeference.ApplySheetOrigin());
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_EQ(messages().messages[0].text, std::string("Y: \"") + value + "\" is not a finite number.");
        // X keeps the value the dialog filled in and only Y is bad. Comparing the whole element
        // also catches an X stored before Y was checked.
        EXPECT_EQ(drawing.elementList[1].bytes, before.bytes);

        messages().clear();
        DestinationPointsDialog destination;
        // Index 2 is reported to the user as point 3, since the message counts from one.
        destination.x[2]->setText(value);
        EXPECT_FALSE(destination.Apply());
        ASSERT_EQ(messages().messages.size(), 1u);
        EXPECT_EQ(messages().messages[0].text,
                  std::string("Point 3, X: \"") + value + "\" is not a finite number.");
        // Points 1 and 2 still hold good values here, yet they must stay as they were, and point 1
        // must not have received its nudge.
        EXPECT_EQ(std::vector<point2>(std::begin(attachState.destinationPoints),
                                      std::end(attachState.destinationPoints)),
                  destinations);
    }
}

// The sheet's base segment replaces origin points 1 and 2 only when the georeference is confirmed.
TEST_F(AttachDialogsTest, CancelledGeoreferenceLeavesTheReferencePoints) {
    start();
    // Values that differ from the sheet's own base segment, so that a replacement of point 1
    // cannot go unnoticed.
    const double x = 123, y = 456;
    storeOriginAttachPoint(1, &x, &y);
    {
        CGeoreferenziazioneDlg d;
        d.reject();
    }
    EXPECT_EQ(originAttachPoint(1), (point2{123, 456}));
    // Plays a user who applies the origin as the dialog offers it and then confirms.
    appDialogsAnswers.modal = [](QDialog& d) {
        static_cast<CGeoreferenziazioneDlg&>(d).ApplySheetOrigin();
        return int(QDialog::Accepted);
    };
    choose(cmd::georeference);
    // Sheet units are hundredths of a centimetre, hence the factor 100: point 1 ends at x = 0 and
    // the full sheet height.
    EXPECT_EQ(originAttachPoint(1), (point2{0, drawing.sheetHeightCm * 100}));
}

TEST_F(AttachDialogsTest, InsertAttachPointPlacesTheTypedPointEvenOffTheSheet) {
    start();
    // The second argument is the number of the origin point to be placed.
    CIntroduzionePtiAttaccoDlg d(nullptr, 3);
    d.xEdit->setText("-5");
    d.yEdit->setText("1");
    d.OnOK();
    // The message does not stop the placement: the point is still stored, as the checks below
    // show.
    ASSERT_FALSE(messages().messages.empty());
    EXPECT_EQ(messages().messages.back().text, "Errore");
    double x, y;
    // The typed pair is in world coordinates and the stored point in sheet coordinates, so the
    // expected value goes through the same conversion.
    worldPointToSheet(-5, 1, x, y);
    EXPECT_NEAR(originAttachPoint(3).x, x, 1e-9);
    EXPECT_NEAR(originAttachPoint(3).y, y, 1e-9);
    EXPECT_EQ(drawing.elementList[1].i32(off::fourPoints), 1);
}

TEST_F(AttachDialogsTest, OriginPointCommandsWaitForTheNextClick) {
    start();
    // Choosing the command places nothing; it only records which point the next click will set. A
    // second choice replaces the first one.
    choose(cmd::originPoint3);
    EXPECT_EQ(interaction.inputMode, InputMode::attachPoint);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::originPoint3);
    choose(cmd::destinationPoint5);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::destinationPoint5);
}

// Transform > Transform Image > Use Attach Points on a selected bitmap, the dialog answered with OK.
TEST_F(AttachDialogsTest, TransformImageAddsTheWarpedPicture) {
    start();
    imaging::CDIBSectionLite dib;
    // The picture has a single colour, so whatever sampling the warp uses, its interior must come
    // out in that colour.
    ASSERT_TRUE(dib.create(4, 4, 24));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            dib.setPixel(x, y, 0x336699);
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    // The bitmap handle is written to the prepared slot first, because the arguments of addElement
    // carry none. The flag is raised for this one call and then put back.
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, 1200, 1200, 0, 300, 200, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    const int32_t source = drawing.elementCount;
    interaction.selectionActive = 1;
    interaction.selectedIndex = source;
    // This square agrees with the starting destination points, for instance point 1 at (1000,
    // 2000) and point 3 at (2000, 1000). The warp therefore leaves the picture where it is, and
    // the result is expected at x = 1200.
    const point2 o[4] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}};
    for (int i = 0; i < 4; ++i)
        storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
    // A temporary dialog that is never shown computes the transform from the points just stored.
    CAttaccoDinamicoDlg().ComputeAttachTransform();

    int asked = 0;
    // Counting the calls proves that the command asked exactly once and did not warp without the
    // dialog.
    appDialogsAnswers.modal = [&](QDialog& d) {
        ++asked;
        static_cast<CTrasformazionePictDlg&>(d).OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::transformByAttachPoints);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(drawing.elementCount, source + 1);
    // element() takes numbers from 1, so source + 1 is the element just appended.
    const elemento& made = drawing.elementList.element(static_cast<size_t>(source + 1));
    EXPECT_EQ(made.type(), typeBitmap);
    EXPECT_NEAR(made.x(), 1200, 1e-6);
    const Picture* p = pictureStore().find(made.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    ASSERT_TRUE(view.valid());
    // The centre is read to stay clear of the borders, and the mask drops the top byte, which is
    // not part of the colour.
    EXPECT_EQ(view.pixel(view.width / 2, view.height / 2) & 0xFFFFFF, 0x336699u);
}

} // namespace

namespace {

// Derives from the dialog tests to inherit the teardown that drops the modal hook.
class AttachByClicksTest : public AttachDialogsTest {
  protected:
    // The result depends on the view's current mapping, so it matches a click only while the
    // window size and the view stay the same.
    point2 sheetAt(QPoint p) {
        const point3 s = screenToSheet(p.x(), p.y());
        return {s.x, s.y};
    }
};

// Four origin and four destination points placed by clicks, then the picture warped onto them.
TEST_F(AttachByClicksTest, ClickedPointsDriveTheWarp) {
    start();
    // The size is fixed before the first sheetAt call, since later clicks are compared with
    // positions worked out from this mapping.
    frame().resize(1000, 700);
    QTest::qWait(0);
    ASSERT_NE(shownView(), nullptr);
    imaging::CDIBSectionLite dib;
    ASSERT_TRUE(dib.create(8, 8, 24));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dib.setPixel(x, y, 0x808000);
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    // The picture is laid between pixels (200, 150) and (400, 350), so the origin clicks below
    // fall exactly on its corners.
    const point2 tl = sheetAt({200, 150}), br = sheetAt({400, 350});
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, tl.x, tl.y, 0, br.x - tl.x, br.y - tl.y, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    const int32_t source = drawing.elementCount;

    // Origin: the picture's corners, bottom-left first; destination: a box shifted right and taller.
    const QPoint origin[4] = {{200, 350}, {200, 150}, {400, 150}, {400, 350}};
    const QPoint destination[4] = {{500, 400}, {500, 100}, {700, 100}, {700, 400}};
    for (int i = 0; i < 4; ++i) {
        // The loop relies on the four command ids being consecutive, here and for the destination
        // points.
        choose(cmd::originPoint1 + i);
        click(origin[i]);
        EXPECT_EQ(originAttachPoint(static_cast<int16_t>(i + 1)), sheetAt(origin[i])) << i;
    }
    for (int i = 0; i < 4; ++i) {
        choose(cmd::destinationPoint1 + i);
        click(destination[i]);
        EXPECT_EQ(attachState.destinationPoints[i], sheetAt(destination[i])) << i;
    }
    // Placing a destination point draws its blue marker into the view at once (point 4: a diamond;
    // its edge off the axes, where the cursor cross lies).
    const QPoint marker = destination[3];
    // A full redraw first gives a known white pixel. No redraw follows the placement, so the blue
    // read afterwards must have been drawn by the placement itself.
    shownView()->redrawNow();
    EXPECT_EQ(shownView()->backBuffer().pixel(marker.x() - 1, marker.y() - 1), qRgb(255, 255, 255));
    placeAttachPoint(DrawCommand::destinationPoint4);
    EXPECT_EQ(shownView()->backBuffer().pixel(marker.x() - 1, marker.y() - 1), qRgb(0, 0, 255));
    EXPECT_EQ(drawing.elementList[1].i32(off::fourPoints), 1);
    // The modified drawing is not shown, so placing the points left the map as it was: the warp
    // itself must follow the points just placed.
    ASSERT_EQ(attachState.modifiedDrawingVisible, 0);

    interaction.selectionActive = 1;
    interaction.multipleSelection = 0;
    interaction.selectedIndex = source;
    appDialogsAnswers.modal = [](QDialog& d) {
        static_cast<CTrasformazionePictDlg&>(d).OnOK();
        return int(QDialog::Accepted);
    };
    choose(cmd::transformByAttachPoints);
    ASSERT_EQ(drawing.elementCount, source + 1);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(source + 1));
    // Destination points 2 and 4 are opposite corners of the box. It measures 200 by 300 pixels
    // against the picture's 200 by 200, so the height must grow by half while the width stays.
    const point2 d1 = sheetAt(destination[1]), d3 = sheetAt(destination[3]);
    EXPECT_NEAR(made.x(), d1.x, 1e-6);
    EXPECT_NEAR(made.y(), d1.y, 1e-6);
    EXPECT_NEAR(made.f64(off::pictureWidth), d3.x - d1.x, 1e-6);
    EXPECT_NEAR(made.f64(off::pictureHeight), d3.y - d1.y, 1e-6);
}

} // namespace
