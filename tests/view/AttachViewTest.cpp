// The attach engine in the view: destination markers and metafile pictures warped by attach points.
#include <QImage>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "AttachView.h"
#include "ImageWarp.h"
#include "Metafile.h"
#include "PackedDib.h"
#include "Pictures.h"
#include "RenderFixture.h"

namespace {

class AttachViewTest : public RenderTest {
  protected:
    // attachState is shared between tests, so the transform is cleared here to keep one test's
    // warp out of the next.
    void TearDown() override {
        attachState.perspectiveTransform = 0;
        RenderTest::TearDown();
    }
};

TEST_F(AttachViewTest, MetafilePictureIsWarpedThroughItsPlayer) {
    imaging::EmfBuilder b(imaging::PixelBox{0, 0, 99, 49}, "red");
    // Entry 0 of a metafile's handle table is reserved, so one brush with handle 1 needs a table
    // of two.
    b.handles = 2;
    b.record(39, {1, 0, 0x000000FF, 0}); // a solid red brush
    b.record(37, {1});
    b.record(37, {0x80000008}); // no pen
    // The rectangle covers the whole 100 by 50 picture, so any point inside it should come out
    // red.
    b.record(43, {0, 0, 100, 50});
    Picture p;
    p.kind = PictureKind::metafile;
    p.bytes = b.finish();
    elemento& e = append(typeMetafile);
    e.setX(1200);
    e.setY(1200);
    e.setF64(off::pictureWidth, 200);
    e.setF64(off::pictureHeight, 100);
    // The store takes over the picture, and the element keeps just the handle to it.
    e.setU32(off::metafileHandle, pictureStore().add(std::move(p)));
    // Right after the append the count is the number of the metafile element, so source + 1 below
    // is the element that the warp adds.
    const int32_t source = drawing.elementCount;

    // The corners of a square that encloses the picture at (1200, 1200), stored under the point
    // numbers 1 to 4.
    const point2 o[4] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}};
    for (int i = 0; i < 4; ++i)
        storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
    attachState.outputResolution = 72;
    ASSERT_TRUE(runAttachWarp(source, 0));
    const elemento& made = drawing.elementList.element(static_cast<size_t>(source + 1));
    const Picture* result = pictureStore().find(made.u32(off::bitmapHandle));
    ASSERT_NE(result, nullptr);
    const imaging::DibView view = imaging::viewPackedDib(result->bytes.data(), result->bytes.size());
    ASSERT_TRUE(view.valid());
    // The brush colour keeps red in its low byte, while a QImage-style pixel keeps it in the high
    // one, hence 0xFF0000.
    EXPECT_EQ(view.pixel(view.width / 2, view.height / 2) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(AttachViewTest, DestinationMarkersAreBlueAndPointsThreeAndFourOnlyInFourPointModes) {
    // At this scale 1000 drawing units span 100 pixels.
    viewState.zoomScale = 0.1;
    drawing.printerScale = 1.0;
    // Each call starts from a fresh white image, so markers of the previous mode cannot be
    // mistaken for new ones.
    auto render = [] {
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        platform::DeviceContext dc(&img);
        drawDestinationPoints(dc);
        return img;
    };
    // Points 1..4 at (100, 200), (100, 100), (200, 100), (200, 200) pixels.
    attachState.attachMode = 1;
    QImage img = render();
    // The marker's left side lies two pixels left of its point: 100 - 2 = 98. The point itself
    // stays white.
    EXPECT_EQ(img.pixel(98, 200), qRgb(0, 0, 255));  // square of point 1
    EXPECT_EQ(img.pixel(198, 100), qRgb(0, 0, 255)); // square of point 3
    EXPECT_EQ(img.pixel(100, 200), qRgb(255, 255, 255)) << "hollow";
    attachState.attachMode = 0;
    img = render();
    EXPECT_EQ(img.pixel(98, 200), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(198, 100), qRgb(255, 255, 255)) << "no point 3 in two-point mode";
}

} // namespace
