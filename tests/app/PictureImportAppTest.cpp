// File > Import > Image in the running program: a photograph and a metafile are shown, saved and
// shown again when the drawing is reopened.
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "AppFixture.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "Metafile.h"
#include "PictureImport.h"
#include "ViewSeams.h"

namespace {

class PictureImportAppTest : public AppTest {
  protected:
    void TearDown() override {
        testResolutionDialog() = AnsweringResolutionDialog{};
        AppTest::TearDown();
    }
    // Pixels of the view close to `colour` (JPEG shifts colours a little).
    int pixelsLike(QRgb colour) {
        const QImage shot = frame().view()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (std::abs(qRed(c) - qRed(colour)) < 24 && std::abs(qGreen(c) - qGreen(colour)) < 24 &&
                    std::abs(qBlue(c) - qBlue(colour)) < 24)
                    ++n;
            }
        return n;
    }
};

TEST_F(PictureImportAppTest, APhotographAndAMetafileAreShownAndReopened) {
    const QRgb green = qRgb(20, 200, 60);
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(green);
    ASSERT_TRUE(photo.save(QString::fromStdString(tempPath("photo.jpg")), "JPG"));
    imaging::EmfBuilder emf(imaging::PixelBox{0, 0, 99, 49}, "red");
    emf.handles = 2;
    emf.record(39, {1, 0, 0x000000FF, 0});
    emf.record(37, {1});
    emf.record(37, {0x80000008});
    emf.record(43, {0, 0, 100, 50});
    const std::vector<uint8_t> bytes = emf.finish();
    std::ofstream(tempPath("shape.emf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    // The Resolution dialog answered with 72 points per inch for the rest of the test.
    const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                      &testResolutionDialog());
    testResolutionDialog().resolution = 72;
    interaction.currentPoint = {200, 200, 0};
    fileDialogs().answers.push_back(tempPath("photo.jpg"));
    choose(cmd::fileImportImage);
    interaction.currentPoint = {1500, 200, 0};
    fileDialogs().answers.push_back(tempPath("shape.emf"));
    choose(cmd::fileImportImage);
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(drawing.elementList[2].type(), typeBitmap);
    EXPECT_EQ(drawing.elementList[3].type(), typeMetafile);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo Add");
    QTest::qWait(0);
    EXPECT_GT(pixelsLike(green), 100);
    EXPECT_GT(pixelsLike(qRgb(255, 0, 0)), 100);

    fileDialogs().answers.push_back(tempPath("pictures.vlm"));
    choose(cmd::fileSaveAs);
    app.reset();
    theDocument().OnNewDocument();
    start({QString::fromStdString(tempPath("pictures.vlm"))});
    frame().resize(1000, 700);
    QTest::qWait(0);
    ASSERT_EQ(drawing.elementCount, 4);
    EXPECT_GT(pixelsLike(green), 100);
    EXPECT_GT(pixelsLike(qRgb(255, 0, 0)), 100);
    EXPECT_TRUE(messages().messages.empty());
}

// A picture wider than the view widens the scroll range; the frame lays out again at once, so the
// scroll bar reaches the picture's far side without a resize of the window.
TEST_F(PictureImportAppTest, TheScrollBarFollowsAPictureWiderThanTheView) {
    QImage wide(4000, 60, QImage::Format_RGB32);
    wide.fill(qRgb(20, 200, 60));
    ASSERT_TRUE(wide.save(QString::fromStdString(tempPath("wide.bmp")), "BMP"));
    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    const platform::ScopedSeam<pictures::PictureImportDialogs> answer(pictures::pictureImportDialogs(),
                                                                      &testResolutionDialog());
    testResolutionDialog().resolution = 72;
    const int32_t extentBefore = viewState.scrollExtentX;
    QScrollBar* bar = frame().bottomBar()->scrollBar();
    fileDialogs().answers.push_back(tempPath("wide.bmp"));
    choose(cmd::fileImportImage);
    ASSERT_EQ(drawing.elementCount, 3);
    ASSERT_GT(viewState.scrollExtentX, extentBefore) << "the picture is wider than the view";
    EXPECT_EQ(bar->maximum(), std::max(0, viewState.scrollExtentX - frame().horzScrollPage));
    EXPECT_GT(bar->maximum(), extentBefore - frame().horzScrollPage);
}

} // namespace
