// A thick polygon drawn with the mouse in the running program: on the screen and in the exported
// BMP, its stroke ends at its first point rather than running on past it.
#include <QImage>
#include <QTest>
#include <QWindow>
#include <cmath>

#include "AppFixture.h"
#include "CommandIds.h"
#include "DrawingView.h"
#include "PictureImport.h"
#include "ViewSeams.h"

namespace {

class ThickPolygonAppTest : public AppTest {
  protected:
    void TearDown() override {
        testResolutionDialog() = AnsweringResolutionDialog{};
        AppTest::TearDown();
    }
};

// The painted pixels on the line from `from` through `to` and on past `to`, at distances from `to`
// between `near` and `far` pixels.
int paintedBeyond(const QImage& img, QPointF from, QPointF to, double near, double far) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    int painted = 0;
    for (double t = near; t <= far; t += 0.5) {
        const QPoint p = (to + d * (t / length)).toPoint();
        if (img.rect().contains(p) && (img.pixel(p) & 0xFFFFFF) != 0xFFFFFF) ++painted;
    }
    return painted;
}

TEST_F(ThickPolygonAppTest, AThicknessFivePolygonEndsAtItsFirstPointOnScreenAndInTheBmp) {
    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    ASSERT_NE(shownView(), nullptr);
    choose(cmd::thicknessFirst + 4);
    choose(cmd::drawPolygons);
    const QPoint p1(150, 150), p2(400, 200), p3(300, 400);
    click(p1);
    click(p2);
    doubleClick(p3);
    ASSERT_EQ(drawing.elementCount, 5);
    const elemento& header = drawing.elementList[2];
    ASSERT_EQ(header.type(), typePolygonHeader);
    EXPECT_EQ(header.u16(off::polyThickness), 5);

    // On the screen: the stroke is there along the first edge, and nothing lies past the first point.
    shownView()->redrawNow();
    const QImage& screen = shownView()->backBuffer();
    EXPECT_EQ(paintedBeyond(screen, p2, p1, -40, -10), 61) << "the first edge is drawn";
    EXPECT_EQ(paintedBeyond(screen, p2, p1, 5, 60), 0) << "a stroke runs on past the first point";

    // The exported picture of the sheet at 100 dpi: the same.
    const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                      &testResolutionDialog());
    testResolutionDialog().resolution = 100;
    fileDialogs().answers.push_back(tempPath("thick.bmp"));
    choose(cmd::fileExportBmp);
    const QImage bmp(QString::fromStdString(tempPath("thick.bmp")));
    ASSERT_FALSE(bmp.isNull());
    const double z = 100 / 254.0;
    const elemento& first = drawing.elementList[2];
    const elemento& second = drawing.elementList[3];
    const QPointF b1(first.x() * z, first.y() * z), b2(second.x() * z, second.y() * z);
    EXPECT_GT(paintedBeyond(bmp, b2, b1, -20, -6), 20) << "the first edge is exported";
    EXPECT_EQ(paintedBeyond(bmp, b2, b1, 5, 60), 0) << "a stroke runs on past the first point";
}

} // namespace
