// Render rules checked by pixels where a shortcut of the element walk could bypass them: the walk
// culls by the view box only when no attached copy is shown, so the rules must hold on both paths.
#include <gtest/gtest.h>

#include "Conversions.h"
#include "RenderFixture.h"
#include "ViewSeams.h"

namespace {

class RenderRulesTest : public RenderTest {
  protected:
    // Shows the attached copy, moved by (dx, dy).
    void showAttachedCopy(double dx, double dy) {
        copy_.shown = true;
        copy_.dx = dx;
        copy_.dy = dy;
    }
    ShiftedCopyRender copy_;
    platform::ScopedSeam<RenderServices> copySeam_{renderServices(), &copy_};
};

TEST_F(RenderRulesTest, HiddenTextsStayHiddenWhileTheAttachedCopyIsShown) {
    text(10, 10, "HHHH", 100, -4);
    drawing.layerSettings.textsVisible = 0;
    for (const bool copy : {false, true}) {
        if (copy) showAttachedCopy(0, 40);
        const QImage img = render(80, 80);
        EXPECT_TRUE(inkBox(img.copy(2, 2, 78, 78)).isEmpty())
            << (copy ? "with the copy" : "without the copy");
    }
    drawing.layerSettings.textsVisible = 1;
    const QImage img = render(80, 80);
    EXPECT_FALSE(inkBox(img.copy(2, 2, 78, 38)).isEmpty()) << "the text itself";
    EXPECT_FALSE(inkBox(img.copy(2, 42, 78, 38)).isEmpty()) << "its copy";
}

// The renderer draws a record whose layer lies outside 0..99 on the nearest layer; zoom to extents
// must then take it in, or the view fits a box that leaves out something it draws.
TEST_F(RenderRulesTest, ZoomToExtentsShowsElementsOnOutOfRangeLayers) {
    drawing.sheetWidth = 100;
    drawing.sheetHeight = 100;
    viewState.viewClientLeft = viewState.viewClientTop = 0;
    viewState.viewClientRight = viewState.viewClientBottom = 215;
    segment(50, 50, 1900, 50, 3, 191, 0, 150); // drawn as layer 99, which is visible
    setZoom(11);
    const QImage img = render(215, 215);
    const int farEndX = sheetToScreenX(1890), y = sheetToScreenY(50);
    ASSERT_TRUE(img.rect().contains(farEndX, y)) << "the view reaches the far end";
    EXPECT_TRUE(isBlack(img, farEndX, y));
}

// The attached copy of a text under a two-point attach of scale 2 has letters twice as high; a
// four-point attach that doubles distances gives the same size from the mapped text direction.
TEST_F(RenderRulesTest, AttachedTextCopyIsScaledByTheAttach) {
    elemento& t = text(10, 10, "HH", 100, -6);
    t.setI16(off::extentCx, 12);
    t.setI16(off::extentCy, 7);
    const auto inkHeight = [](const QImage& img, int top, int h) {
        return inkBox(img.copy(0, top, 200, h)).height();
    };
    const QImage own = render(200, 40);
    const int ownHeight = inkHeight(own, 2, 38);
    ASSERT_GT(ownHeight, 3);

    showAttachedCopy(0, 40);
    copy_.scale = 2;
    for (const int mode : {0, 1}) {
        attachState.attachMode = mode;
        attachState.attachSimilarity.s = 2;
        const QImage img = render(200, 120);
        const int copyHeight = inkHeight(img, 45, 75);
        EXPECT_NEAR(copyHeight, 2 * ownHeight, 2) << "attach mode " << mode;
    }
}

} // namespace
