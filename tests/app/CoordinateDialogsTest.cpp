// Points typed in world coordinates through the real window: the toolbar's XY and polar buttons,
// Draw > Insert Vertex and Insert Marker and Options > Grid, with every refused entry.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "AppFixture.h"
#include "CoordinateDialogs.h"
#include "DialogBars.h"
#include "Geometry.h"
#include "MainFrame.h"
#include "Modes.h"

namespace {

// Types points into the coordinate dialogs that the commands open and checks the elements, drawing
// state and messages that result. No dialog waits for a user: a test first installs a function in
// appDialogsAnswers.modal, then chooses the command, and the function fills the fields and clicks
// while that command is still running. Values are typed in world units but stored in sheet units,
// so results are converted back before they are compared. A first vertex must be placed before
// relative or polar input has a base point.
class CoordinateDialogsTest : public AppTest {
  protected:
    // The absolute mode is set here because the dialog opens in the mode last used, and one test
    // leaves it relative.
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        setInputMode(InputMode::digitize);
        setDrawCommand(DrawCommand::segment);
        interaction.vertexInputRelative = 0;
    }
    void TearDown() override {
        // The installed function may refer to locals of the finished test, so it is dropped before
        // the base class runs its own teardown.
        appDialogsAnswers.modal = nullptr;
        AppTest::TearDown();
    }
    // Answers the next dialog of type D with `step`, which returns whether it was accepted.
    template <class D> void answer(std::function<void(D&)> step) {
        // The function stays installed until it is replaced, so it would answer a second dialog
        // too. It holds its own copy of the step, which may therefore be a temporary.
        appDialogsAnswers.modal = [step](QDialog& d) {
            auto* dialog = dynamic_cast<D*>(&d);
            EXPECT_NE(dialog, nullptr) << "another dialog opened";
            if (dialog) step(*dialog);
            // The result is what the clicked buttons set. If the step closes nothing it is still
            // 0, the same as Rejected, so the command sees a cancelled dialog.
            return d.result();
        };
    }
    // Types an absolute vertex through the toolbar's XY button.
    void typeVertex(double X, double Y, double Z, bool end) {
        // The mode is chosen explicitly, as an earlier use may have left it relative.
        // QString::number keeps six significant digits, so pass short values: 1234567 would be
        // typed as 1.23457e+06.
        answer<CIntroduzioneVerticiDlg>([=](CIntroduzioneVerticiDlg& d) {
            d.absoluteButton->setChecked(true);
            d.xEdit->setText(QString::number(X));
            d.yEdit->setText(QString::number(Y));
            d.zEdit->setText(QString::number(Z));
            (end ? d.endElementButton : d.continueButton)->click();
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        // The dialog opens and is answered inside this call, so the step has to be installed
        // first.
        choose(cmd::toolCartesian);
    }
    // Takes sheet coordinates, as elements and interaction points hold them, not view pixels.
    point2 world(double x, double y) {
        point2 w;
        sheetPointToWorld(x, y, w.x, w.y);
        return w;
    }
    // The list counts from 1, so the element count is also the index of the newest element.
    const elemento& last() { return drawing.elementList.element(drawing.elementCount); }
};

TEST_F(CoordinateDialogsTest, VerticesTypedAbsoluteAndRelativeDrawASegment) {
    const int before = drawing.elementCount;
    // Differs from the 3 typed for the first vertex, so that the checks can tell which Z each end
    // received.
    drawing.currentZ = 7;
    typeVertex(100, 200, 3, false);
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    // Relative 10, 0, 0 from world (100, 200): world (110, 200) at the current Z.
    answer<CIntroduzioneVerticiDlg>([](CIntroduzioneVerticiDlg& d) {
        EXPECT_TRUE(d.absoluteButton->isChecked()); // the mode of the last use
        d.relativeButton->setChecked(true);
        d.xEdit->setText("10");
        d.yEdit->setText("0");
        d.zEdit->setText("0");
        // This button places the vertex and finishes the element, which is why the state is idle
        // afterwards.
        d.endElementButton->click();
    });
    choose(cmd::toolCartesian);
    ASSERT_EQ(drawing.elementCount, before + 1);
    const elemento& s = last();
    EXPECT_EQ(s.type(), typeSegment);
    EXPECT_NEAR(world(s.x(), s.y()).x, 100, 1e-9);
    EXPECT_NEAR(world(s.x(), s.y()).y, 200, 1e-9);
    EXPECT_EQ(s.z(), 3);
    EXPECT_NEAR(world(s.x2(), s.y2()).x, 110, 1e-9);
    EXPECT_NEAR(world(s.x2(), s.y2()).y, 200, 1e-9);
    // The relative Z of 0 counts from the current Z, 7 + 0 = 7, and not from the first vertex,
    // which would give 3.
    EXPECT_EQ(s.z2(), 7);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.vertexInputRelative, 1);
    // Relative input opens with zeros next time.
    answer<CIntroduzioneVerticiDlg>([](CIntroduzioneVerticiDlg& d) {
        EXPECT_EQ(d.xEdit->text(), "0.000");
        EXPECT_TRUE(d.relativeButton->isChecked());
    });
    // The menu command has to open the same dialog as the toolbar button. This step clicks
    // nothing, so the input is cancelled.
    choose(cmd::drawInsertVertex);
}

TEST_F(CoordinateDialogsTest, PolarPointLandsWhereTheReadoutAngleAndDistancePoint) {
    typeVertex(10, 20, 0, false);
    // The angle as the readout shows it for the direction to world (40, 44).
    double d = 0, a = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The angle is measured between sheet points, so both world points are converted first.
    worldPointToSheet(10, 20, x1, y1);
    worldPointToSheet(40, 44, x2, y2);
    computeAngleAndDistance(x1, y1, x2, y2, d, a, drawing.angleDirection);
    // The readout counts its angle as half a turn minus the computed one, brought back into one
    // turn: a computed 270 degrees gives -90, which becomes 270 again.
    a = drawing.piValue - a;
    if (a < 0) a += drawing.twoPi;
    const double shown = convertRadiansToAngle(a, drawing.angleUnit);
    answer<CIntroCoordinatePolariDlg>([&](CIntroCoordinatePolariDlg& dlg) {
        // Many decimals are typed because rounding in the text moves the point; the tolerance of
        // 1e-6 below covers what remains. The distance is in world units, about 38.42 for 30
        // across and 24 up.
        dlg.angleEdit->setText(QString::number(shown, 'f', 10));
        dlg.distanceEdit->setText(QString::number(std::hypot(30.0, 24.0), 'f', 12));
        dlg.endElementButton->click();
    });
    choose(cmd::toolPolar);
    const elemento& s = last();
    ASSERT_EQ(s.type(), typeSegment);
    EXPECT_NEAR(world(s.x2(), s.y2()).x, 40, 1e-6);
    EXPECT_NEAR(world(s.x2(), s.y2()).y, 44, 1e-6);
    EXPECT_TRUE(messages().messages.empty()) << messages().messages.at(0).text;

    // Distance 0 places the point on the base point whatever the angle; "Element" goes on.
    typeVertex(30, 30, drawing.currentZ, false); // the polar point takes the current Z
    const point2 first = {interaction.firstPoint.x, interaction.firstPoint.y};
    answer<CIntroCoordinatePolariDlg>([](CIntroCoordinatePolariDlg& dlg) {
        dlg.angleEdit->setText("123.4");
        dlg.distanceEdit->setText("0");
        dlg.elementButton->click();
    });
    // Counted after the new first vertex is placed, so that only the polar entry could change it.
    const int count = drawing.elementCount;
    choose(cmd::toolPolar);
    EXPECT_EQ(drawing.elementCount, count); // the same point again adds nothing
    // Compared exactly: with distance 0 the base point must come back unchanged, with no rounding
    // from the angle.
    EXPECT_EQ(interaction.typedPoint.x, first.x);
    EXPECT_EQ(interaction.typedPoint.y, first.y);
}

TEST_F(CoordinateDialogsTest, RefusedEntriesNameTheFieldAndKeepTheDialogOpen) {
    // Messages are compared whole. The cases cover text, a decimal comma, trailing letters,
    // overflow, non-finite words, an empty field and a finite value beyond the limit.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"abc", "X: \"abc\" is not a number."},
        {"1700,5", "X: \"1700,5\" is not a number (decimals follow a point, not a comma)."},
        {"12abc", "X: \"12abc\" is not a number."},
        {"1e999", "X: \"1e999\" is not a finite number."},
        {"nan", "X: \"nan\" is not a finite number."},
        {"-inf", "X: \"-inf\" is not a finite number."},
        {"", "X: a number is needed."},
        {"1e13", "X: 1e13 lies outside -1e+12 .. 1e+12."},
    };
    const int before = drawing.elementCount;
    for (const auto& c : cases) {
        messages().clear();
        answer<CIntroduzioneVerticiDlg>([&](CIntroduzioneVerticiDlg& d) {
            d.xEdit->setText(c.text);
            d.continueButton->click();
            // A result of 0 means that neither accept nor reject has run, so the same dialog can
            // be corrected and sent again below.
            EXPECT_EQ(d.result(), 0) << c.text; // still open
            ASSERT_EQ(messages().messages.size(), 1u) << c.text;
            EXPECT_EQ(messages().messages[0].text, c.says);
            EXPECT_EQ(interaction.drawState, DrawState::idle);
            // Blanks around a number are accepted, and the corrected entry must go through without
            // reopening the dialog.
            d.xEdit->setText(" 1700.5 ");
            d.continueButton->click();
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        choose(cmd::toolCartesian);
        EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced) << c.text;
        EXPECT_NEAR(world(interaction.firstPoint.x, interaction.firstPoint.y).x, 1700.5, 1e-9);
        // Drops the first point just placed. Otherwise the next case would start with a segment
        // under way, and its second point would add an element.
        setDrawState(DrawState::idle);
    }
    EXPECT_EQ(drawing.elementCount, before);
    // The polar fields: a negative distance and a too large angle.
    typeVertex(100, 100, 0, false);
    // Both texts go into the distance field; the angle keeps the value it opened with.
    for (const char* bad : {"-5", "nan"}) {
        messages().clear();
        answer<CIntroCoordinatePolariDlg>([&](CIntroCoordinatePolariDlg& d) {
            d.distanceEdit->setText(bad);
            d.endElementButton->click();
            EXPECT_EQ(d.result(), 0);
        });
        choose(cmd::toolPolar);
        ASSERT_EQ(messages().messages.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(messages().messages[0].text.rfind("Distance: ", 0), 0u) << messages().messages[0].text;
        // The step ends with the dialog unanswered, which counts as a cancel, and a cancel keeps
        // the first vertex.
        EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    }
}

TEST_F(CoordinateDialogsTest, MarkerOffTheSheetIsWarnedAndStillPlacedAndAnInfiniteOneIsRefused) {
    setDrawCommand(DrawCommand::marker);
    const int before = drawing.elementCount;
    // One dialog takes both entries: the infinite X is refused and leaves it open, then -500 is
    // warned about but accepted. That makes the two messages checked below, in this order.
    answer<CIntroduzioneMarkerDlg>([](CIntroduzioneMarkerDlg& d) {
        d.xEdit->setText("1e999");
        d.OnOK();
        EXPECT_EQ(d.result(), 0);
        d.xEdit->setText("-500");
        d.yEdit->setText("20");
        d.zEdit->setText("4.5");
        d.OnOK();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    choose(cmd::drawInsertMarker);
    ASSERT_EQ(messages().messages.size(), 2u);
    EXPECT_EQ(messages().messages[0].text, "X: \"1e999\" is not a finite number.");
    EXPECT_EQ(messages().messages[1].text, "Errore");
    ASSERT_EQ(drawing.elementCount, before + 1);
    EXPECT_EQ(last().type(), typeMarker);
    EXPECT_NEAR(world(last().x(), last().y()).x, -500, 1e-9);
    EXPECT_EQ(last().z(), 4.5);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(CoordinateDialogsTest, GridStepsAreTypedInWorldUnitsAndCancelKeepsThem) {
    const double u = drawing.worldUnitsPerSheetUnit;
    // Steps are stored in sheet units: a typed 1 divided by 0.01 becomes 100, while the untouched
    // y step stays at 6. The factor is saved above and put back at the end.
    drawing.worldUnitsPerSheetUnit = 0.01;
    drawing.gridStep = {5, 6};
    answer<CGrigliaAttaccoDlg>([](CGrigliaAttaccoDlg& d) {
        d.xEdit->setText("3");
        d.reject();
    });
    choose(cmd::gridSetup);
    EXPECT_EQ(drawing.gridStep.x, 5);
    answer<CGrigliaAttaccoDlg>([](CGrigliaAttaccoDlg& d) {
        d.xEdit->setText("0");
        // Zero is refused and reported; the dialog is still usable, so the following 1 can be
        // applied.
        EXPECT_FALSE(d.ApplyGridSteps());
        d.xEdit->setText("1");
        EXPECT_TRUE(d.ApplyGridSteps());
    });
    choose(cmd::gridSetup);
    EXPECT_NEAR(drawing.gridStep.x, 100, 1e-9);
    EXPECT_NEAR(drawing.gridStep.y, 6, 1e-9);
    EXPECT_EQ(messages().messages.at(0).text, "X: the grid step must be greater than 0.");
    drawing.worldUnitsPerSheetUnit = u;
}

TEST_F(CoordinateDialogsTest, CoordinateButtonsDoNothingOutsideTheDrawingCommandsThatTakePoints) {
    setDrawCommand(DrawCommand::text);
    int opened = 0;
    // The comma expression counts the opening and then cancels the dialog, so no point is ever
    // placed.
    appDialogsAnswers.modal = [&](QDialog&) { return ++opened, int(QDialog::Rejected); };
    choose(cmd::toolCartesian);
    choose(cmd::toolPolar);
    EXPECT_EQ(opened, 0);
    // An arc does take points, which shows that the count of 0 above came from the text command
    // and not from a dead button.
    setDrawCommand(DrawCommand::arc);
    choose(cmd::toolPolar);
    EXPECT_EQ(opened, 1);
}

TEST_F(CoordinateDialogsTest, AClickOnTheReadoutOpensTheVertexOrWithAltThePolarInput) {
    CReadoutControl* readout = frame().bottomBar()->readout();
    struct Case {
        DrawCommand command;
        Qt::KeyboardModifiers modifiers;
        const char* expected; // the dialog that opens, or none
    } cases[] = {
        {DrawCommand::segment, {}, "vertex"}, {DrawCommand::polygon, Qt::AltModifier, "polar"},
        {DrawCommand::marker, {}, "vertex"},  {DrawCommand::circle, Qt::AltModifier, "polar"},
        {DrawCommand::text, {}, nullptr},     {DrawCommand::text, Qt::AltModifier, nullptr},
    };
    for (const Case& c : cases) {
        setDrawCommand(c.command);
        // Fresh for each case: if no dialog opens it stays empty, which is what a null expectation
        // is compared with.
        std::string opened;
        bool invertedWhileOpen = false;
        // Installed directly instead of through answer(), because the type of dialog is the thing
        // under test and must not be fixed beforehand.
        appDialogsAnswers.modal = [&](QDialog& d) {
            opened = dynamic_cast<CIntroduzioneVerticiDlg*>(&d)     ? "vertex"
                     : dynamic_cast<CIntroCoordinatePolariDlg*>(&d) ? "polar"
                                                                    : "other";
            // Has to be read here, while the dialog counts as open; by the time mouseClick returns
            // the readout is back to normal.
            invertedWhileOpen = readout->inverted();
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(readout, Qt::LeftButton, c.modifiers, QPoint(20, 8));
        EXPECT_EQ(opened, c.expected ? c.expected : "") << static_cast<int>(c.command);
        if (c.expected) {
            EXPECT_TRUE(invertedWhileOpen);
        }
        EXPECT_FALSE(readout->inverted()); // inverted back when the dialog closes
    }
    // The Alt of the last click is not left held for what follows.
    QTest::mouseMove(frame().windowHandle(), QPoint(300, 300));
    // While inverted the readout's white turns black.
    readout->setInverted(true);
    // A pixel near the corner is taken as background, so this checks what is painted and not just
    // the flag.
    EXPECT_EQ(readout->grab().toImage().pixelColor(2, 2), QColor(Qt::black));
    readout->setInverted(false);
    EXPECT_EQ(readout->grab().toImage().pixelColor(2, 2), QColor(Qt::white));
}

} // namespace
