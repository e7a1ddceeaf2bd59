// The drawing parameters dialog's form: what it shows, what OK, Save and Restore do with it, and
// the values it refuses.
#include <gtest/gtest.h>

#include "DrawingParameters.h"
#include "ParameterFiles.h"
#include "State.h"
#include "TestSupport.h"

namespace {

class DrawingParametersFormTest : public FreshDrawing {
  protected:
    void SetUp() override {
        dir = makeTempDir("drawing-parameters-form");
        // All three locations lie under this test's own directory, so the file that Save writes
        // and Restore reads stays there. The assignment goes through the returned reference, so
        // TearDown has to empty the locations again.
        parameterFileLocations() = {dir, dir + "/user", dir + "/program"};
        FreshDrawing::SetUp();
    }
    void TearDown() override {
        parameterFileLocations() = {};
        FreshDrawing::TearDown();
    }
    std::string dir;
};

TEST_F(DrawingParametersFormTest, OpensOnTheValuesInForce) {
    drawing.designScale = 250;
    drawing.sheetWidthCm = 84;
    drawing.sheetHeightCm = 59.4;
    drawing.unitCode = 1;
    drawing.angleSystem = 1;
    const DrawingParametersForm f = drawingParametersFormFromState();
    EXPECT_EQ(f.scaleText, "250.00");
    EXPECT_EQ(f.widthText, "84.00");
    EXPECT_EQ(f.heightText, "59.40");
    EXPECT_EQ(f.unitRadio, 1);
    EXPECT_EQ(f.angleRadio, 1);
}

TEST_F(DrawingParametersFormTest, OkTakesEveryValueAndTheUnitsFactor) {
    drawing.customUnitFactor = 42;
    const struct {
        int unit;
        // Unit 6 takes its factor from customUnitFactor, so its row expects the 42 set above.
        double factor;
    } cases[] = {{0, 10.0}, {1, 100.0}, {2, 10000.0}, {3, 1e7}, {4, 254.00508}, {5, 3048.06096}, {6, 42}};
    for (const auto& c : cases) {
        DrawingParametersForm f{"500", "42.5", "30", c.unit, 0};
        ASSERT_EQ(drawingParametersFormProblem(f), "");
        applyDrawingParametersForm(f, false);
        EXPECT_EQ(drawing.unitCode, static_cast<uint32_t>(c.unit));
        EXPECT_EQ(drawing.unitIndex, c.unit);
        EXPECT_DOUBLE_EQ(drawing.unitFactor, c.factor);
    }
    EXPECT_EQ(drawing.designScale, 500);
    EXPECT_EQ(drawing.sheetWidthCm, 42.5);
    EXPECT_EQ(drawing.angleSystem, 0);
    // The import uses what follows from them.
    deriveDrawingParameters();
    // A height of 30 cm becomes 3000, a hundred sheet units to the centimetre. The loop ended on
    // unit 6, so the next line divides the scale of 500 by 42.
    EXPECT_EQ(drawing.sheetHeight, 3000);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 500 / 42.0);
}

TEST_F(DrawingParametersFormTest, RefusesWhatWouldBreakTheScale) {
    // Each row spoils one field: three bad scales, a width of zero, a height that is too large and
    // a unit outside the list.
    const DrawingParametersForm bad[] = {
        {"0", "84", "60", 2, 0},  {"-5", "84", "60", 2, 0},   {"abc", "84", "60", 2, 0},
        {"100", "0", "60", 2, 0}, {"100", "84", "2e6", 2, 0}, {"100", "84", "60", -1, 0},
    };
    for (const auto& f : bad)
        EXPECT_NE(drawingParametersFormProblem(f), "") << f.scaleText << " " << f.heightText;
    // The scale is divided by the unit factor, so unit 6 with a factor of zero has to be refused
    // although the form's own fields are in order.
    drawing.customUnitFactor = 0;
    EXPECT_NE(drawingParametersFormProblem({"100", "84", "60", 6, 0}), "");
}

TEST_F(DrawingParametersFormTest, SaveThenRestoreKeepsTheChosenUnitIndex) {
    std::string problem;
    ASSERT_TRUE(saveDrawingParametersForm({"200", "50", "40", 2, 1}, problem)) << problem;
    EXPECT_EQ(drawing.designScale, 200); // saved values take effect at once
    applyDrawingParametersForm({"300", "60", "45", 1, 0}, false);
    // Three units are in play: 2 in the file, 1 in the drawing and 0 in the form. Restore has to
    // use the form's unit before refilling the form from the file.
    DrawingParametersForm shown{"300", "60", "45", 0, 0};
    restoreDrawingParametersForm(shown);
    EXPECT_EQ(drawing.designScale, 200);
    EXPECT_EQ(drawing.angleSystem, 1);
    EXPECT_EQ(drawing.unitIndex, 0); // the unit chosen in the dialog
    EXPECT_EQ(shown.scaleText, "200.00");
    EXPECT_EQ(shown.unitRadio, 2); // the file's unit
}

} // namespace
