#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "DibSection.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "ImageWarp.h"
#include "PagePool.h"
#include "Pictures.h"
#include "State.h"
#include "TestSupport.h"

namespace {

const point2 kDefaults[4] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}};

// A 2 x 2 bitmap element (red, green / blue, yellow) over the sheet box (x, y, w, h); its number.
int32_t addBitmapElement(double x, double y, double w, double h) {
    imaging::CDIBSectionLite dib;
    EXPECT_TRUE(dib.create(2, 2, 24));
    dib.setPixel(0, 0, 0xFF0000);
    dib.setPixel(1, 0, 0x00FF00);
    dib.setPixel(0, 1, 0x0000FF);
    dib.setPixel(1, 1, 0xFFFF00);
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    slot.setI16(off::pixelWidth, 2);
    slot.setI16(off::pixelHeight, 2);
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, x, y, 0, w, h, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    return drawing.elementCount;
}

// The four places the tests below send the default origin points to: a skewed quadrilateral.
const point2 kSkewedDestinations[4] = {{1050, 2050}, {1000, 950}, {2100, 1000}, {1950, 1980}};

// `dib` put in the drawing as a picture element over the sheet box the tests below warp; its number.
int32_t addPictureElement(imaging::CDIBSectionLite& dib) {
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, 1100, 1200, 0, 600, 400, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    return drawing.elementCount;
}

// `picture` as a picture of `bits` put in the drawing as addPictureElement does; 0 when the
// picture cannot be made.
int32_t addPictureElement(const WarpRaster& picture, int bits) {
    imaging::CDIBSectionLite dib;
    if (!dib.create(picture.width, picture.height, bits)) return 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            dib.setPixel(x, y, picture.at(x, y));
    return addPictureElement(dib);
}

// The default origin points go to the skewed destinations, by the projective warp.
void warpToSkewedDestinations() {
    CAttaccoDinamicoDlg engine;
    for (int i = 0; i < 4; ++i)
        engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &kSkewedDestinations[i].x,
                                   &kSkewedDestinations[i].y);
    attachState.attachMode = 1;
    attachState.perspectiveChoice = 1;
}

// The bytes of the picture the shared warp's raster of `record` (whose source raster is `picture`)
// gives when put pixel by pixel into a new picture of `bits` at `dpi`; empty when it cannot be made.
std::vector<uint8_t> sharedWarpPictureBytes(const elemento& record, const WarpRaster& picture, int bits,
                                            double dpi) {
    WarpOutcome shared;
    if (!warpPictureByAttachPoints(record, picture, 0, shared, 1)) return {};
    std::unique_ptr<imaging::CDIBSectionLite> expected = imaging::createDibForImage(
        nullptr, nullptr, imaging::PixelBox{0, 0, shared.result.width, shared.result.height}, bits,
        imaging::pixelsPerMeterFromDpi(dpi), bits);
    if (!expected) return {};
    for (int32_t y = 0; y < shared.result.height; ++y)
        for (int32_t x = 0; x < shared.result.width; ++x)
            expected->setPixel(x, y, shared.result.at(x, y));
    return std::vector<uint8_t>(expected->releasePacked());
}

// The bytes of the picture the command made as element `number`; empty when there is none.
std::vector<uint8_t> madePictureBytes(int32_t number) {
    if (number > drawing.elementCount) return {};
    const Picture* made =
        pictureStore().find(drawing.elementList.element(static_cast<size_t>(number)).u32(off::bitmapHandle));
    return made ? std::vector<uint8_t>(made->bytes) : std::vector<uint8_t>{};
}

class ImageWarp : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        for (int i = 0; i < 4; ++i)
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
        CAttaccoDinamicoDlg().ComputeAttachTransform();
        attachState.outputResolution = 72;
    }
    void TearDown() override {
        attachState.perspectiveTransform = 0;
        FreshDrawing::TearDown();
    }
};

TEST_F(ImageWarp, IdentityWarpAddsAStraightCopyAndLeavesTheSource) {
    const int32_t source = addBitmapElement(1100, 1200, 100, 100);
    const elemento before = drawing.elementList.element(static_cast<size_t>(source));
    interaction.selectionActive = 1;
    interaction.selectedIndex = source;
    int32_t picture, clip;
    ASSERT_TRUE(findWarpSelection(picture, clip));
    EXPECT_EQ(picture, source);
    EXPECT_EQ(clip, 0);
    ASSERT_TRUE(runAttachWarp(picture, clip));

    ASSERT_EQ(drawing.elementCount, source + 1);
    EXPECT_TRUE(drawing.elementList.element(static_cast<size_t>(source)) == before);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(source + 1));
    EXPECT_EQ(made.type(), typeBitmap);
    EXPECT_NEAR(made.x(), 1100, 1e-6);
    EXPECT_NEAR(made.y(), 1200, 1e-6);
    EXPECT_NEAR(made.f64(off::pictureWidth), 100, 1e-6);
    EXPECT_EQ(made.i16(off::pixelWidth), 28);
    EXPECT_EQ(made.u32(off::drawMode), 1u); // transparent by default
    EXPECT_EQ(drawing.undoKind, UndoKind::none);

    const Picture* p = pictureStore().find(made.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(view.width, 28);
    EXPECT_EQ(view.bits, 32);
    EXPECT_EQ(view.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(view.pixel(22, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(view.pixel(5, 22) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(view.pixel(22, 22) & 0xFFFFFF, 0xFFFF00u);
}

TEST_F(ImageWarp, NothingSuitableSelectedBeeps) {
    int32_t picture, clip;
    EXPECT_FALSE(findWarpSelection(picture, clip));
    EXPECT_TRUE(recorder().beeped(400, 200));
}

TEST_F(ImageWarp, FullStoreGetsNoNewElement) {
    const int32_t source = addBitmapElement(1100, 1200, 100, 100);
    drawing.elementCapacity = drawing.elementCount;
    EXPECT_FALSE(runAttachWarp(source, 0));
    EXPECT_EQ(drawing.elementCount, source);
}

} // namespace

namespace {

// A picture of distinct colours, so that any sample taken from the wrong place shows.
WarpRaster patternPicture(int32_t w, int32_t h) {
    WarpRaster r(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            r.at(x, y) = (0x102030u + uint32_t(x) * 0x2B0000u + uint32_t(y) * 0x00331Du) & 0xFFFFFF;
    return r;
}

int32_t addBitmapElement(const WarpRaster& picture, double x, double y, double w, double h) {
    imaging::CDIBSectionLite dib;
    EXPECT_TRUE(dib.create(picture.width, picture.height, 24));
    for (int32_t py = 0; py < picture.height; ++py)
        for (int32_t px = 0; px < picture.width; ++px)
            dib.setPixel(px, py, picture.at(px, py));
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    slot.setI16(off::pixelWidth, static_cast<int16_t>(picture.width));
    slot.setI16(off::pixelHeight, static_cast<int16_t>(picture.height));
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, x, y, 0, w, h, 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    return drawing.elementCount;
}

struct AgreementCase {
    const char* name;
    int mode, perspectiveChoice, threads;
    point2 destinations[4];
};

const AgreementCase kAgreementCases[] = {
    {"four points, projective", 1, 1, 1, {{1050, 2050}, {1000, 950}, {2100, 1000}, {1950, 1980}}},
    {"four points, projective, three threads",
     1,
     1,
     3,
     {{1050, 2050}, {1000, 950}, {2100, 1000}, {1950, 1980}}},
    {"four points, linear", 1, 2, 2, {{1000, 2100}, {1000, 1000}, {2150, 1000}, {2100, 2100}}},
    {"two points, turned and scaled", 0, 2, 1, {{1000, 2000}, {1150, 1050}, {2000, 1000}, {2000, 2000}}},
};

// Transform Image and the warp the tests and the benchmark call are one path: the same pixels, box
// and size, each starting from a map older than the points (placed while the modified drawing was
// hidden), which both must recompute first.
TEST_F(ImageWarp, CommandAndSharedWarpMakeTheSamePictureFromTheCurrentPoints) {
    const WarpRaster picture = patternPicture(7, 5);
    for (const AgreementCase& c : kAgreementCases) {
        SCOPED_TRACE(c.name);
        theDocument().OnNewDocument();
        for (int i = 0; i < 4; ++i)
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
        attachState.outputResolution = 72;
        const int32_t source = addBitmapElement(picture, 1100, 1200, 600, 400);
        const elemento record = drawing.elementList.element(static_cast<size_t>(source));
        CAttaccoDinamicoDlg engine;
        const auto staleMap = [&] {
            for (int i = 0; i < 4; ++i)
                engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
            attachState.attachMode = 1;
            engine.ComputeAttachTransform(); // identity
            for (int i = 0; i < 4; ++i)
                engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &c.destinations[i].x,
                                           &c.destinations[i].y);
            attachState.attachMode = c.mode;
            attachState.perspectiveChoice = c.perspectiveChoice;
        };

        staleMap();
        ASSERT_TRUE(runAttachWarp(source, 0, c.threads));
        ASSERT_EQ(drawing.elementCount, source + 1);
        const elemento& made = drawing.elementList.element(static_cast<size_t>(source + 1));
        const Picture* p = pictureStore().find(made.u32(off::bitmapHandle));
        ASSERT_NE(p, nullptr);
        const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
        ASSERT_TRUE(view.valid());

        staleMap();
        WarpOutcome shared;
        ASSERT_TRUE(warpPictureByAttachPoints(record, picture, 0, shared, c.threads));
        // Not the identity copy of the stale map: the picture moved.
        EXPECT_GT(std::fabs(shared.box.minX - 1100) + std::fabs(shared.box.width() - 600), 1.0);
        EXPECT_NEAR(made.x(), shared.box.minX, 1e-9);
        EXPECT_NEAR(made.y(), shared.box.minY, 1e-9);
        EXPECT_NEAR(made.f64(off::pictureWidth), shared.box.width(), 1e-9);
        EXPECT_NEAR(made.f64(off::pictureHeight), shared.box.height(), 1e-9);
        EXPECT_EQ(made.i16(off::pixelWidth), shared.pixelWidth);
        EXPECT_EQ(made.i16(off::pixelHeight), shared.pixelHeight);
        ASSERT_EQ(view.width, shared.result.width);
        ASSERT_EQ(view.height, shared.result.height);
        int differing = 0;
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t x = 0; x < view.width; ++x)
                differing += (view.pixel(x, y) & 0xFFFFFF) != shared.result.at(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// Transform Image reads a bitmap where it lies instead of drawing it into a source raster first;
// with a polygon that cuts the source, the picture covers only part of that raster (white around
// it) and the cut falls between samples: the command's picture is still the shared warp's, on one
// thread and on several, for both ways of cutting.
TEST_F(ImageWarp, CommandCutByAPolygonGivesTheSharedWarpsPixels) {
    const WarpRaster picture = patternPicture(11, 7);
    const int16_t savedClip = attachState.clipMode;
    for (int clipMode : {1, 2})
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(clipMode) + " clip mode, " + std::to_string(threads) + " threads");
            theDocument().OnNewDocument();
            for (int i = 0; i < 4; ++i) {
                storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
                CAttaccoDinamicoDlg().SetDestinationPoint(
                    static_cast<int16_t>(i + 1), &kSkewedDestinations[i].x, &kSkewedDestinations[i].y);
            }
            attachState.attachMode = 1;
            attachState.perspectiveChoice = 1;
            attachState.outputResolution = 72;
            attachState.clipMode = clipMode;
            const int32_t source = addBitmapElement(picture, 1100, 1200, 600, 400);
            // A triangle reaching beyond the picture's left and top edges.
            const point2 tri[3] = {{1013.7, 1111.1}, {1555.5, 1160.3}, {1200.9, 1733.3}};
            const int32_t header = source + 1;
            drawing.elementList.resize(static_cast<size_t>(header) + 3);
            drawing.elementCount = header + 2;
            for (int k = 0; k < 3; ++k) {
                elemento& e = drawing.elementList.element(static_cast<size_t>(header + k));
                e = elemento{};
                e.setType(k == 0 ? typePolygonHeader : typePolygonVertex);
                e.setX(tri[k].x);
                e.setY(tri[k].y);
                if (k == 0)
                    e.setVertexCount(2);
                else
                    e.setI32(off::vertexNumber, k);
            }
            const elemento record = drawing.elementList.element(static_cast<size_t>(source));
            WarpOutcome shared;
            ASSERT_TRUE(warpPictureByAttachPoints(record, picture, header, shared, threads));
            ASSERT_TRUE(runAttachWarp(source, header, threads));
            const elemento& made = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
            ASSERT_EQ(made.type(), typeBitmap);
            const Picture* p = pictureStore().find(made.u32(off::bitmapHandle));
            ASSERT_NE(p, nullptr);
            const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
            ASSERT_TRUE(view.valid());
            ASSERT_EQ(view.width, shared.result.width);
            ASSERT_EQ(view.height, shared.result.height);
            int differing = 0, white = 0, coloured = 0;
            for (int32_t y = 0; y < view.height; ++y)
                for (int32_t x = 0; x < view.width; ++x) {
                    const uint32_t v = shared.result.at(x, y);
                    differing += (view.pixel(x, y) & 0xFFFFFF) != v;
                    (v == 0xFFFFFF ? white : coloured) += 1;
                }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(white, 0);
            EXPECT_GT(coloured, white / 4);
        }
    attachState.clipMode = savedClip;
}

// The new picture holds, byte for byte, what the warped raster gives pixel by pixel (setPixel) at the
// chosen depth, whatever the depth of the picture it came from; its source raster is the picture's
// colours as DibView::pixel reads them.
TEST_F(ImageWarp, NewPictureHoldsTheWarpedPixelsAtEveryDepthFromEveryDepth) {
    const int16_t savedBits = attachState.outputBitCount;
    for (int sourceBits : {1, 4, 8, 16, 24, 32})
        for (int outputBits : {8, 16, 32}) {
            SCOPED_TRACE(std::to_string(sourceBits) + " bits into " + std::to_string(outputBits));
            theDocument().OnNewDocument();
            for (int i = 0; i < 4; ++i)
                storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
            attachState.outputResolution = 72;
            attachState.outputBitCount = outputBits;
            imaging::CDIBSectionLite dib;
            ASSERT_TRUE(dib.create(13, 9, sourceBits, imaging::halftonePalette()));
            const WarpRaster colours = patternPicture(13, 9);
            WarpRaster picture(13, 9);
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 13; ++x) {
                    dib.setPixel(x, y, colours.at(x, y));
                    picture.at(x, y) = dib.pixel(x, y);
                }
            const int32_t source = addPictureElement(dib);
            const elemento record = drawing.elementList.element(static_cast<size_t>(source));
            warpToSkewedDestinations();
            ASSERT_TRUE(runAttachWarp(source, 0, 2));
            const std::vector<uint8_t> made = madePictureBytes(source + 1);
            ASSERT_FALSE(made.empty());
            EXPECT_TRUE(made == sharedWarpPictureBytes(record, picture, outputBits, 72));
        }
    attachState.outputBitCount = savedBits;
}

// 24- and 32-bit pictures are read a word per pixel where they lie; the last pixels of a 24-bit row
// without padding after it are read bytewise (the top row is the last bytes of the picture). Every
// padding of the row, into a 32-bit picture warped straight into its rows on several threads: the
// same bytes as the shared warp's raster put pixel by pixel.
TEST_F(ImageWarp, PicturesOfEveryRowPaddingGiveTheSharedWarpsBytes) {
    const int16_t savedBits = attachState.outputBitCount;
    for (int sourceBits : {24, 32})
        for (int32_t width : {12, 13, 14, 15})
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << sourceBits << " bits, " << width << " wide, " << threads << " threads");
                theDocument().OnNewDocument();
                for (int i = 0; i < 4; ++i)
                    storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
                attachState.outputResolution = 72;
                attachState.outputBitCount = 32;
                const WarpRaster picture = patternPicture(width, 9);
                const int32_t source = addPictureElement(picture, sourceBits);
                ASSERT_GT(source, 0);
                const elemento record = drawing.elementList.element(static_cast<size_t>(source));
                warpToSkewedDestinations();
                ASSERT_TRUE(runAttachWarp(source, 0, threads));
                const std::vector<uint8_t> made = madePictureBytes(source + 1);
                ASSERT_FALSE(made.empty());
                EXPECT_TRUE(made == sharedWarpPictureBytes(record, picture, 32, 72));
            }
    attachState.outputBitCount = savedBits;
}

// Wide 24- and 32-bit pictures, stretched up and down into the source raster (blocks of columns are
// read by byte permutation where the processor has it, others pixel by pixel, the row's last bytes
// always so): the same bytes as the shared warp's raster put pixel by pixel.
TEST_F(ImageWarp, WidePicturesStretchedUpOrDownGiveTheSharedWarpsBytes) {
    const int16_t savedBits = attachState.outputBitCount;
    struct Case {
        int32_t width, height;
        double resolution;
    };
    // Into 344 or 716 raster columns: stretched up 8 times (a row of 24 bits shorter than a block's
    // reach), up 3.5 times, about as it is, down 1.8 times, and down 3.2 times (too far apart); and
    // up 2 and 4/3 times, where the columns fall exactly on picture columns every few steps.
    const Case cases[] = {{41, 23, 72},    {203, 31, 150}, {700, 30, 150}, {1283, 20, 150},
                          {2300, 12, 150}, {172, 21, 72},  {537, 19, 150}};
    for (int sourceBits : {24, 32})
        for (const Case& c : cases)
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << sourceBits << " bits, " << c.width << " wide, " << threads << " threads");
                theDocument().OnNewDocument();
                for (int i = 0; i < 4; ++i)
                    storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kDefaults[i].x, &kDefaults[i].y);
                attachState.outputResolution = c.resolution;
                attachState.outputBitCount = 32;
                const WarpRaster picture = patternPicture(c.width, c.height);
                const int32_t source = addPictureElement(picture, sourceBits);
                ASSERT_GT(source, 0);
                const elemento record = drawing.elementList.element(static_cast<size_t>(source));
                warpToSkewedDestinations();
                ASSERT_TRUE(runAttachWarp(source, 0, threads));
                const std::vector<uint8_t> made = madePictureBytes(source + 1);
                ASSERT_FALSE(made.empty());
                EXPECT_TRUE(made == sharedWarpPictureBytes(record, picture, 32, c.resolution));
            }
    attachState.outputBitCount = savedBits;
}

// A new picture whose rows lie on pages freed by an earlier one (the warp's bands then make their
// rows white themselves) holds the bytes of one made on fresh memory, whatever those pages held,
// on any number of threads.
TEST_F(ImageWarp, PicturesOnFreedPagesGiveTheBytesOfFreshOnes) {
    const int16_t savedBits = attachState.outputBitCount;
    const platform::PagePoolLimits savedLimits = platform::pagePoolLimits();
    platform::setPagePoolLimits({size_t{64} << 20, 4096});
    const WarpRaster picture = patternPicture(61, 47);
    const int32_t source = addPictureElement(picture, 24);
    ASSERT_GT(source, 0);
    warpToSkewedDestinations();
    attachState.outputBitCount = 32;
    attachState.outputResolution = 300; // a result of some hundred kilobytes, many whole pages
    const auto transformed = [&](int threads) -> std::vector<uint8_t> {
        const int32_t before = drawing.elementCount;
        if (!runAttachWarp(source, 0, threads) || drawing.elementCount != before + 1) return {};
        return madePictureBytes(before + 1);
    };
    platform::releasePooledPages();
    const std::vector<uint8_t> fresh = transformed(3);
    ASSERT_GT(fresh.size(), size_t{200} << 10);
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        platform::PageBlock old = platform::takePageBlock(size_t{4} << 20);
        ASSERT_NE(old.data, nullptr);
        std::memset(old.data, 0xA5, old.bytes);
        platform::keepPageBlock(old);
        EXPECT_TRUE(transformed(threads) == fresh);
        EXPECT_LT(platform::pooledBytes(), size_t{4} << 20) << "the picture took the freed pages";
        platform::releasePooledPages();
    }
    platform::setPagePoolLimits(savedLimits);
    attachState.outputBitCount = savedBits;
}

// A result larger than the warp makes is refused with a message instead of an allocation failure.
TEST_F(ImageWarp, HugeResultIsRefusedWithInsufficientMemory) {
    const int32_t source = addBitmapElement(0, 0, 300000, 300000);
    attachState.outputResolution = 150;
    EXPECT_FALSE(runAttachWarp(source, 0));
    EXPECT_EQ(drawing.elementCount, source);
    ASSERT_FALSE(recorder().messages.empty());
    EXPECT_EQ(recorder().messages.back().text, "Insufficient Memory");
}

} // namespace
