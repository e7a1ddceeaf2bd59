// Picture elements: drawing with the transparency modes, deep zoom, metafiles, the imports and the
// round trip through the drawing file.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Document.h"
#include "DrawingFile.h"
#include "Metafile.h"
#include "PackedDib.h"
#include "PagePool.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "Pictures.h"
#include "PlatformDoubles.h"
#include "RenderFixture.h"
#include "ResolutionDialog.h"
#include "ViewSeams.h"

using namespace imaging;

namespace {

// Packed as 0xAARRGGBB with full alpha, the form QImage::pixel returns for an RGB32 image, so they
// compare directly. The ground is a light grey and not white: a white pixel that is drawn can then
// be told from one that is left out.
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kGrey = 0xFF808080,
               kGround = 0xFFC0C0C0;

// Fixture for the picture tests. Its helpers put pictures in the store and append elements that
// refer to them by handle; renderOn then paints the whole drawing into an image whose pixels the
// tests probe.
class PictureTest : public RenderTest {
  protected:
    // The dialog double is one shared object, so an answer set by one test would otherwise reach
    // the next. The display copies are dropped for the same reason, while the document of the test
    // still stands; the base class goes last.
    void TearDown() override {
        testResolutionDialog() = AnsweringResolutionDialog{};
        pictures::pruneDisplayCopies(true);
        RenderTest::TearDown();
    }
    // A 2 x 2 picture: red, white / blue, grey, as a bitmap element over sheet (x, y, x + w, y + h).
    static elemento& quadrantPicture(double x, double y, double w, double h, uint32_t drawMode,
                                     int16_t layer = 0) {
        // CDIBSectionLite takes its pixels as 0xRRGGBB with row 0 at the top, so the four calls
        // fill top left, top right, bottom left and bottom right. Any size of box then shows four
        // plain quadrants.
        CDIBSectionLite dib;
        EXPECT_TRUE(dib.create(2, 2, 24));
        dib.setPixel(0, 0, 0xFF0000);
        dib.setPixel(1, 0, 0xFFFFFF);
        dib.setPixel(0, 1, 0x0000FF);
        dib.setPixel(1, 1, 0x808080);
        Picture p;
        p.kind = PictureKind::packedDib;
        // The packed bytes leave the DIB here, so it must be filled completely before this line.
        p.bytes = dib.releasePacked();
        elemento& e = append(typeBitmap, layer);
        e.setX(x);
        e.setY(y);
        e.setF64(off::pictureWidth, w);
        e.setF64(off::pictureHeight, h);
        e.setU32(off::drawMode, drawMode);
        // The element keeps only the handle; the bytes live in the picture store. Tests go back
        // from element to bytes with pictureStore().find on this field.
        e.setU32(off::bitmapHandle, pictureStore().add(std::move(p)));
        return e;
    }
    // Paints the whole drawing over a plain ground. In a new document one sheet unit is one pixel,
    // so a box at 10, 10 of 20 x 20 covers pixels 10 to 29 both ways.
    static QImage renderOn(QRgb ground, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(ground);
        platform::DeviceContext dc(&img);
        redrawDrawing(dc);
        return img;
    }
    // Lets a loop begin each round with a new document. Only the base SetUp runs again; the
    // TearDown above does not run between rounds.
    void OnNewDocumentForTest() { RenderTest::SetUp(); }
    // Writes the bytes under exactly the given name, in a folder made for that name, because the
    // tests check both the extension and the name shown in messages. The stream is a temporary, so
    // the file is flushed and closed before the path is returned.
    static std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = makeTempDir("picture-file-" + name) + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // A metafile whose whole box is a red rectangle.
    static std::vector<uint8_t> redEmf(int32_t w, int32_t h) {
        // The bounds are inclusive, hence w - 1 and h - 1: for 100 x 50 they are 0, 0, 99, 49.
        EmfBuilder b(PixelBox{0, 0, w - 1, h - 1}, "red");
        // Handle 0 of an enhanced metafile stands for the metafile itself, so one brush at index 1
        // needs a table of two.
        b.handles = 2;
        // The colour is a COLORREF with red in the low byte, the reverse of the QRgb constants
        // above.
        b.record(39, {1, 0, 0x000000FF, 0}); // CREATEBRUSHINDIRECT: solid red
        b.record(37, {1});                   // SELECTOBJECT
        // The high bit marks a stock object and not an index in the handle table. Without the null
        // pen the rectangle would get an outline in the default pen, and its edge would not be
        // red.
        b.record(37, {0x80000008});          // SELECTOBJECT NULL_PEN
        // The rectangle runs to w, h, one past the inclusive bounds, so that it reaches the right
        // and bottom edges of the box.
        b.record(43, {0, 0, uint32_t(w), uint32_t(h)});
        return b.finish();
    }
};

// Mode 0 copies the picture. Mode 1 ANDs it with the sheet: FF0000 over C0C0C0 gives C00000, and
// 808080 stays 808080 because C0 contains its only bit. Modes 2 and 7 leave out white pixels and
// draw the others unchanged.
TEST_F(PictureTest, DrawModesCombineThePictureWithTheSheet) {
    struct Case {
        uint32_t mode;
        QRgb red, white, blue, grey;
    } cases[] = {
        {0, kRed, kWhite, kBlue, kGrey},
        {1, 0xFFC00000, kGround, 0xFF0000C0, kGrey & kGround},
        {2, kRed, kGround, kBlue, kGrey},
        {7, kRed, kGround, kBlue, kGrey},
    };
    for (const Case& c : cases) {
        // Without a new document the pictures of the earlier modes would still lie under this one
        // and be drawn too.
        OnNewDocumentForTest();
        quadrantPicture(10, 10, 20, 20, c.mode);
        const QImage img = renderOn(kGround, 40, 40);
        // Each quadrant is 10 pixels wide and high, so 15 and 25 are the middles of the two halves
        // and stay clear of any blending at the borders.
        EXPECT_EQ(img.pixel(15, 15), c.red) << c.mode;
        EXPECT_EQ(img.pixel(25, 15), c.white) << c.mode;
        EXPECT_EQ(img.pixel(15, 25), c.blue) << c.mode;
        EXPECT_EQ(img.pixel(25, 25), c.grey) << c.mode;
        EXPECT_EQ(img.pixel(5, 5), kGround) << c.mode;
        // The box 10 to 30 is half open: pixel 29 is the last one drawn and 30 still shows the
        // ground.
        EXPECT_EQ(img.pixel(30, 30), kGround) << c.mode << ": the box's right and bottom edges are left out";
        EXPECT_EQ(img.pixel(29, 29), c.grey) << c.mode;
    }
}

TEST_F(PictureTest, PicturesOfOtherLayersAreDimmed) {
    quadrantPicture(10, 10, 20, 20, 0, 3);
    drawing.layerSettings.layerVisible[3] = 1;
    drawing.layerSettings.dimOtherLayers = 1;
    const QImage img = renderOn(kGround, 40, 40);
    const QColor red = QColor::fromRgb(img.pixel(15, 15));
    // Washing towards white leaves the red channel at 255 and lifts green from 0, so green is the
    // channel that shows the dimming.
    EXPECT_EQ(red.red(), 255);
    EXPECT_GT(red.green(), 64) << "washed towards white";
    // The dim setting stays on here; making layer 3 the active one is enough to bring back the
    // pure colour.
    drawing.layerSettings.activeLayer = 3;
    EXPECT_EQ(renderOn(kGround, 40, 40).pixel(15, 15), kRed);
}

// A layer outside 0..99 from a damaged record is drawn as the nearest layer, for the dimming too, as
// strokes are: with layer 99 active, a picture on layer 150 is not washed out.
TEST_F(PictureTest, PicturesOnOutOfRangeLayersAreDimmedAsTheNearestLayer) {
    quadrantPicture(10, 10, 20, 20, 0, 150);
    drawing.layerSettings.dimOtherLayers = 1;
    drawing.layerSettings.activeLayer = 99;
    EXPECT_EQ(renderOn(kGround, 40, 40).pixel(15, 15), kRed);
    // The counterpart of the check above: 150 counts as 99, which is not 98, so the picture must
    // be dimmed. It shows that such layers are not simply left out of the dimming.
    drawing.layerSettings.activeLayer = 98;
    EXPECT_NE(renderOn(kGround, 40, 40).pixel(15, 15), kRed) << "another layer: dimmed";
}

TEST_F(PictureTest, DeepZoomComputesOnlyTheVisiblePart) {
    // 100 x 100 sheet units at 1000 pixels per unit: a box of 100000 x 100000 pixels.
    quadrantPicture(0, 0, 100, 100, 0);
    // The box centre lies at pixel 50000. A scroll origin of 49900 puts it at view pixel 100, so
    // the four quadrants meet in the middle of the 200 x 200 view and each probe falls in a
    // different one. At four bytes a pixel the whole box would take 40 GB.
    setZoomScale(1000.0);
    viewState.scrollOriginX = 49900;
    viewState.scrollOriginY = 49900;
    const QImage img = renderOn(kGround, 200, 200);
    EXPECT_EQ(img.pixel(50, 50), kRed);
    EXPECT_EQ(img.pixel(150, 50), kWhite);
    EXPECT_EQ(img.pixel(50, 150), kBlue);
    EXPECT_EQ(img.pixel(150, 150), kGrey);
    // Elements are numbered from 1 and a new document already holds two, so the first one a test
    // adds is element 3.
    const Picture* p = pictureStore().find(drawing.elementList.element(3).u32(off::bitmapHandle));
    ASSERT_TRUE(p);
    // Asks directly for the part the view needs: the whole box in view pixels, then the clip. The
    // image returned has the size of the clip, not of the box.
    const QImage part =
        pictures::stretchedPart(drawing.elementList.element(3).u32(off::bitmapHandle), p->bytes,
                                QRect(-49900, -49900, 100000, 100000), QRect(0, 0, 200, 200));
    EXPECT_EQ(part.size(), QSize(200, 200));
}

TEST_F(PictureTest, MetafilesPlayIntoTheirBox) {
    Picture p;
    p.kind = PictureKind::metafile;
    // The 100 x 50 picture goes into a box of 200 x 100 at 20, 10, so it is enlarged twice and
    // covers x 20 to 220 and y 10 to 110.
    p.bytes = redEmf(100, 50);
    elemento& e = append(typeMetafile);
    e.setX(20);
    e.setY(10);
    e.setF64(off::pictureWidth, 200);
    e.setF64(off::pictureHeight, 100);
    e.setU32(off::metafileHandle, pictureStore().add(std::move(p)));
    const QImage img = renderOn(kWhite, 260, 140);
    EXPECT_EQ(QColor::fromRgb(img.pixel(120, 60)).red(), 255);
    // Red is 255 in both the rectangle and the white ground, so only green at 0 proves that the
    // rectangle was painted here.
    EXPECT_EQ(QColor::fromRgb(img.pixel(120, 60)).green(), 0);
    EXPECT_EQ(QColor::fromRgb(img.pixel(30, 20)).green(), 0) << "near the box's top-left corner";
    EXPECT_EQ(QColor::fromRgb(img.pixel(210, 100)).green(), 0) << "near the box's bottom-right corner";
    EXPECT_EQ(img.pixel(10, 5), kWhite);
    EXPECT_EQ(img.pixel(240, 120), kWhite);
}

TEST_F(PictureTest, RasterImportSizesFollowTheChosenResolution) {
    QImage picture(720, 360, QImage::Format_RGB32);
    picture.fill(0xFF204060);
    picture.setPixel(0, 0, kRed);
    const std::string path = makeTempDir("pictures") + "/scan.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    // The pixel fields hold the size in 1/72 inch, cut to whole numbers: 720 * 72 / 300 = 172.8
    // gives 172. The sheet size uses 254 units per inch and the true pixel count: 720 / 300 * 254
    // = 609.6, where the cut 172 would give about 606.8.
    struct Case {
        int resolution;
        int16_t pw, ph;
        double w, h;
    } cases[] = {{72, 720, 360, 2540.0, 1270.0}, {300, 172, 86, 609.6, 304.8}};
    for (const Case& c : cases) {
        // A fresh double for each round, since it collects the paths it was asked about and the
        // last check expects just one.
        testResolutionDialog() = AnsweringResolutionDialog{};
        testResolutionDialog().resolution = c.resolution;
        // The import takes the current point as the corner of the new element.
        interaction.currentPoint = {100, 200, 0};
        const int32_t before = drawing.elementCount;
        ASSERT_TRUE(pictures::importPictureFile(path));
        ASSERT_EQ(drawing.elementCount, before + 1);
        // The element added last has the number elementCount, because numbering starts at 1.
        const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
        EXPECT_EQ(e.type(), typeBitmap);
        EXPECT_EQ(e.i16(off::pixelWidth), c.pw);
        EXPECT_EQ(e.i16(off::pixelHeight), c.ph);
        EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), c.w);
        EXPECT_DOUBLE_EQ(e.f64(off::pictureHeight), c.h);
        EXPECT_DOUBLE_EQ(e.x(), 100);
        EXPECT_DOUBLE_EQ(e.y(), 200);
        EXPECT_EQ(attachState.pictureResolution, c.resolution);
        const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
        ASSERT_TRUE(p);
        const DibView view = viewPackedDib(p->bytes.data(), p->bytes.size());
        ASSERT_TRUE(view.valid());
        // The resolution changes only the size on the sheet. The stored picture keeps all 720
        // columns in both cases.
        EXPECT_EQ(view.width, 720);
        EXPECT_EQ(view.bits, 24);
        // The marked corner proves that row 0 of the view is the top row, although a BMP commonly
        // stores its rows from the bottom up.
        EXPECT_EQ(view.pixel(0, 0), 0xFF0000u);
        EXPECT_EQ(view.pixel(1, 1), 0x204060u);
        EXPECT_EQ(theDocument().picturePath, path);
        EXPECT_EQ(testResolutionDialog().asked, (std::vector<std::string>{path}));
    }
    // Cancel in the Resolution dialog adds nothing and says nothing; a resolution that is no
    // positive number adds nothing and says why.
    for (int typed : {-1, 0}) {
        // The -1 round is the Cancel case, since accept is false only there. The 0 round is an OK
        // with a value that is refused, the value the real dialog gives for text that is no
        // number.
        testResolutionDialog().resolution = typed;
        testResolutionDialog().accept = typed == 0;
        const int32_t before = drawing.elementCount;
        // The store is counted as well as the elements: a refused import must not leave behind a
        // picture that no element refers to.
        const size_t stored = pictureStore().size();
        recorder().clear();
        EXPECT_FALSE(pictures::importPictureFile(path));
        EXPECT_EQ(drawing.elementCount, before);
        EXPECT_EQ(pictureStore().size(), stored);
        EXPECT_EQ(drawing.copyPreviousElement, 0);
        if (typed == -1) {
            EXPECT_TRUE(recorder().messages.empty());
        } else {
            ASSERT_EQ(recorder().messages.size(), 1u);
            EXPECT_EQ(recorder().messages.back().text,
                      "Points/Inch Resolution: the resolution must be a positive number.");
        }
    }
}

TEST_F(PictureTest, JpegAndPaletteAndTwoColourPicturesKeepTheirDepth) {
    const std::string dir = makeTempDir("pictures");
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    // 33 pixels are one more than fit in a 32-bit word, so each row needs a second word, used for
    // a single pixel.
    QImage mono(33, 5, QImage::Format_Mono);
    mono.fill(0);
    mono.setPixel(32, 4, 1);
    QImage indexed = photo.convertToFormat(QImage::Format_Indexed8);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixel(3, 3, kBlue);
    // The last column is the depth the stored picture must have. The icon must stay last in the
    // table, because the block after the loop reads the newest element and expects the icon there.
    struct Case {
        const char* name;
        const QImage* image;
        const char* format;
        int bits;
    } cases[] = {{"photo.jpg", &photo, "JPG", 24},
                 {"mono.bmp", &mono, "BMP", 1},
                 {"palette.bmp", &indexed, "BMP", 8},
                 {"icon.ico", &icon, "ICO", 24}};
    testResolutionDialog().resolution = 72;
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(c.image->save(QString::fromStdString(path), c.format)) << c.name;
        ASSERT_TRUE(pictures::importPictureFile(path)) << c.name;
        const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
        const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
        ASSERT_TRUE(p);
        const DibView view = viewPackedDib(p->bytes.data(), p->bytes.size());
        EXPECT_EQ(view.bits, c.bits) << c.name;
        EXPECT_EQ(view.width, c.image->width()) << c.name;
    }
    // Transparent icon pixels are laid on white.
    {
        const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
        const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
        const DibView view = viewPackedDib(p->bytes.data(), p->bytes.size());
        EXPECT_EQ(view.pixel(0, 0), 0xFFFFFFu);
        // The blue pixel is opaque and must keep its colour next to the ones turned white.
        EXPECT_EQ(view.pixel(3, 3), 0x0000FFu);
    }
    // A GIF (1 x 1, red in a two-colour palette): Qt hands it over as true colour.
    const std::string gif =
        writeBytes("dot.gif", {'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0,   0,
                               0xFF, 0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, 0x3B});
    ASSERT_TRUE(pictures::importPictureFile(gif));
    {
        const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
        const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
        const DibView view = viewPackedDib(p->bytes.data(), p->bytes.size());
        EXPECT_EQ(view.bits, 24);
        EXPECT_EQ(view.pixel(0, 0), 0xFF0000u);
    }
    // A file that is no picture adds nothing and says that it cannot be read.
    const std::string junk = writeBytes("junk.jpg", {1, 2, 3, 4, 5});
    const int32_t before = drawing.elementCount;
    recorder().clear();
    EXPECT_FALSE(pictures::importPictureFile(junk));
    EXPECT_EQ(drawing.elementCount, before);
    ASSERT_EQ(recorder().messages.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // and leaves the reason after it open. The name appears without its folder.
    EXPECT_EQ(recorder().messages[0].text.rfind("The picture junk.jpg cannot be read", 0), 0u);
    // A file that cannot be opened shows the file error under the loader's caption.
    recorder().clear();
    EXPECT_FALSE(pictures::importPictureFile(dir + "/missing.bmp"));
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].caption, "Errore in CImportazioneImmagini");
}

// A big picture decodes on pages of the page pool, which then keeps them for the next big picture.
// Whatever those pages held, the imported picture is the one imported with nothing kept, in every
// format the decoders fill in place and in a BMP cut short (its missing rows stay black).
TEST_F(PictureTest, PicturesDecodedOnFreedPagesAreThoseDecodedOnFreshOnes) {
    // The limits belong to the whole process, so they are kept here and put back at the end for
    // the other tests.
    const platform::PagePoolLimits savedLimits = platform::pagePoolLimits();
    // 64 MiB is enough to keep the largest block used below: 1031 x 1021 pixels at 4 bytes, times
    // four, is about 17 MB.
    platform::setPagePoolLimits({size_t{64} << 20, 4096});
    const std::string dir = makeTempDir("pooled-decode");
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    // One row of partly transparent pixels gives the PNG real alpha, so the import has to blend as
    // well as copy.
    QImage alpha = photo.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < alpha.width(); ++x)
        alpha.setPixel(x, 7, qRgba(10, 20, 30, 100));
    // Grey pictures decode at one byte per pixel, not four; the size worked out in the loop allows
    // for that.
    const QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    // Big enough to be converted on several threads, and with padding after each 24-bit row.
    QImage wide(1031, 1021, QImage::Format_RGB32);
    // A row takes 1031 * 3 = 3093 bytes and is padded to 3096, so three bytes per row hold no
    // pixel. Old page contents could show up in them, and the comparison covers them too.
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, (x ^ y) % 256));
    struct Case {
        const char* name;
        const QImage* image;
        const char* format;
        size_t cutTo; // bytes of the file kept; 0: whole
    } cases[] = {{"photo.jpg", &photo, "JPG", 0},   {"photo.bmp", &photo, "BMP", 0},
                 {"alpha.png", &alpha, "PNG", 0},   {"grey.jpg", &grey, "JPG", 0},
                 {"cut.bmp", &photo, "BMP", 90000}, {"wide.bmp", &wide, "BMP", 0}};
    testResolutionDialog().resolution = 72;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(c.image->save(QString::fromStdString(path), c.format));
        // The 200 rows of 900 bytes need 180000 bytes, so cutting at 90000 leaves a little under
        // half of them.
        if (c.cutTo) std::filesystem::resize_file(path, c.cutTo);
        // Imports the file and returns a copy of the stored bytes, or nothing on failure. The copy
        // lets the two imports be compared although each makes its own picture.
        const auto imported = [&]() -> std::vector<uint8_t> {
            if (!pictures::importPictureFile(path)) return {};
            const Picture* p = pictureStore().find(
                drawing.elementList.element(size_t(drawing.elementCount)).u32(off::bitmapHandle));
            return p ? std::vector<uint8_t>(p->bytes) : std::vector<uint8_t>{};
        };
        // With the pool empty, the first import must take new pages and so gives the reference
        // result.
        platform::releasePooledPages();
        const std::vector<uint8_t> fresh = imported();
        // Two failed imports would both be empty and compare equal, so the reference must hold
        // data.
        ASSERT_FALSE(fresh.empty());
        // Emptied again, so that the second import does not find pages left by the first but only
        // the block filled below.
        platform::releasePooledPages();
        // Room for the decode buffer and the picture both.
        const size_t decodeBytes =
            size_t(c.image->width()) * size_t(c.image->height()) * (c.image == &grey ? 1 : 4);
        // At least 2 MiB, and four times the decode buffer: photo.jpg needs 240000 bytes, four
        // times that is 960000, so it gets 2 MiB, while wide.bmp gets about 17 MB.
        platform::PageBlock old = platform::takePageBlock(std::max(size_t{2} << 20, 4 * decodeBytes));
        ASSERT_NE(old.data, nullptr);
        // A pattern that is not zero: any byte a decoder or converter relies on being clear, or
        // forgets to write, then differs from the reference.
        std::memset(old.data, 0xA5, old.bytes);
        // Gives the block back to the pool, filled as it is. It must not be touched through old
        // after this.
        platform::keepPageBlock(old);
        EXPECT_TRUE(imported() == fresh);
        EXPECT_GE(platform::pooledBytes(), decodeBytes) << "the decode buffer is kept";
    }
    // The kept pages are let go before the saved limits return, so nothing from this test stays in
    // the pool.
    platform::releasePooledPages();
    platform::setPagePoolLimits(savedLimits);
}

// The ending is compared as .emf and as .EMF only. A mixed spelling such as .Emf matches neither
// and goes to the picture loader, which refuses the same bytes.
TEST_F(PictureTest, MetafileImportsAreDispatchedByTheLastFourCharacters) {
    const std::vector<uint8_t> emf = redEmf(144, 72);
    interaction.currentPoint = {5, 6, 0};
    ASSERT_TRUE(pictures::importPictureFile(writeBytes("a.emf", emf)));
    const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
    EXPECT_EQ(e.type(), typeMetafile);
    // redEmf(144, 72) has bounds 0 to 143, so the stored width is 143, and the sheet width follows
    // from it as 143 / 72 * 254.
    EXPECT_EQ(e.i16(off::pixelWidth), 143) << "the bounds are inclusive: right minus left";
    EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), 143 / 72.0 * 254.0);
    // An enhanced metafile is stored byte for byte as it was in the file.
    EXPECT_EQ(pictureStore().find(e.u32(off::metafileHandle))->bytes, emf);
    EXPECT_EQ(drawing.copyPreviousElement, 0);

    EXPECT_TRUE(pictures::importPictureFile(writeBytes("b.EMF", emf)));
    const int32_t before = drawing.elementCount;
    recorder().clear();
    EXPECT_FALSE(pictures::importPictureFile(writeBytes("c.Emf", emf))) << "handed to the picture loader";
    EXPECT_EQ(drawing.elementCount, before);
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].text,
              "The picture c.Emf cannot be read: it is not a picture in a format the program reads.");
}

TEST_F(PictureTest, AMetafileThatDoesNotParseIsRefusedWithNoElement) {
    std::vector<uint8_t> bad = redEmf(10, 10);
    // Breaking one byte of the signature leaves all else in the file valid, so the header check
    // alone has to refuse it.
    bad[40] = 'X'; // signature
    const int32_t before = drawing.elementCount;
    const size_t stored = pictureStore().size();
    // The same bytes under both endings: with .wmf they are no valid metafile either, and both
    // ways end in the same message.
    for (const char* name : {"bad.emf", "bad.wmf"}) {
        recorder().clear();
        EXPECT_FALSE(pictures::importPictureFile(writeBytes(name, bad))) << name;
        EXPECT_EQ(drawing.elementCount, before) << name;
        EXPECT_EQ(pictureStore().size(), stored) << name;
        ASSERT_EQ(recorder().messages.size(), 1u) << name;
        EXPECT_EQ(recorder().messages[0].text, "ERROR:Read  file Impossible.");
    }
}

TEST_F(PictureTest, PlaceableMetafileIsRecordedIntoItsPlayBox) {
    // Box 0..1000 x 0..500 at 1000 units per inch, a blue rectangle over its left half.
    std::vector<uint8_t> f;
    // Both helpers write little-endian, and w32 puts the low word first, as the metafile format
    // has it.
    auto w16 = [&](uint16_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
    auto w32 = [&](uint32_t v) { w16(uint16_t(v)), w16(uint16_t(v >> 16)); };
    // The placeable header, 22 bytes: key, handle, box, units per inch, a reserved field and the
    // checksum. The checksum is left at 0 and the import is expected to take the file all the
    // same.
    w32(kPlaceableKey), w16(0), w16(0), w16(0), w16(1000), w16(500), w16(1000), w32(0), w16(0);
    // The standard header of nine words. Its size field is 0 for now, because the length is known
    // only once the records are written.
    w16(1), w16(9), w16(0x300), w32(0), w16(1), w32(7), w16(0);
    // Window extent. Parameters of a metafile record stand in reverse order, so the height 500
    // comes before the width 1000. The record size counts words: three for size and function, plus
    // two parameters.
    w32(5), w16(0x020C), w16(500), w16(1000);
    // A solid brush. As a COLORREF, 0x00FF0000 is blue, not red.
    w32(7), w16(0x02FC), w16(0), w32(0x00FF0000), w16(0);
    // Selects object 0: here the numbering of objects starts at 0, while the enhanced metafile
    // above starts at 1.
    w32(4), w16(0x012D), w16(0);
    // The rectangle as bottom, right, top, left: 500, 500, 0, 0. Its right edge at 500 is half of
    // the 1000 wide box.
    w32(7), w16(0x041B), w16(500), w16(500), w16(0), w16(0);
    w32(3), w16(0);
    // The size counts words from the standard header on, without the 22 bytes before it. The field
    // lies 6 bytes into that header, after three words.
    const uint32_t words = uint32_t((f.size() - 22) / 2);
    std::memcpy(f.data() + 22 + 6, &words, 4);
    ASSERT_TRUE(pictures::importPictureFile(writeBytes("box.wmf", f)));
    const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
    EXPECT_EQ(e.type(), typeMetafile);
    // 1000 units at 1000 per inch make one inch, recorded as 254 units, and 500 make 127. These
    // are then taken as 1/72 inch like the size of any picture, so the element is about 896 sheet
    // units wide.
    EXPECT_EQ(e.i16(off::pixelWidth), 254);
    EXPECT_EQ(e.i16(off::pixelHeight), 127);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), 254 / 72.0 * 254.0);
    const Picture* p = pictureStore().find(e.u32(off::metafileHandle));
    ASSERT_TRUE(p);
    EnhMetaHeader h;
    // What is stored is an enhanced metafile recorded from the file, not the bytes of the .wmf.
    ASSERT_TRUE(parseEnhMetaFile(p->bytes.data(), p->bytes.size(), h));
    EXPECT_EQ(h.bounds.right, 254);
    EXPECT_EQ(h.bounds.bottom, 127);
    // Drawn at 1 pixel per sheet unit with its corner at the origin: blue on the left half.
    drawing.elementList.element(size_t(drawing.elementCount)).setX(0);
    drawing.elementList.element(size_t(drawing.elementCount)).setY(0);
    const QImage img = renderOn(kWhite, 900, 450);
    // The box is about 896 x 448 pixels, so the blue half ends near x 448: 200 lies in it and 700
    // in the empty half.
    EXPECT_EQ(QColor::fromRgb(img.pixel(200, 200)).blue(), 255);
    EXPECT_EQ(QColor::fromRgb(img.pixel(200, 200)).red(), 0);
    EXPECT_EQ(img.pixel(700, 200), kWhite);
}

TEST_F(PictureTest, ADrawingWithABitmapAndAMetafileRoundTripsThroughTheFile) {
    for (int bits : {1, 8, 24}) {
        OnNewDocumentForTest();
        CDIBSectionLite dib;
        // Depths of 8 bits and less need a palette; 24-bit pictures carry none.
        ASSERT_TRUE(dib.create(13, 7, bits, bits <= 8 ? halftonePalette() : std::vector<RgbQuad>{}));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                dib.setPixel(x, y, (x * 20) << 16 | (y * 30) << 8 | (x + y) * 9);
        // Has to be taken before the next line, which moves the DIB away.
        const std::vector<uint8_t> expectedBlock = packedDibBlock(dib);
        ASSERT_TRUE(pictures::addBitmapElement(std::move(dib), 13, 7, 45.0, 24.0));
        const std::vector<uint8_t> emf = redEmf(40, 20);
        ASSERT_TRUE(pictures::importEmf(writeBytes("r.emf", emf), drawing.elementCount));
        const std::string dir = makeTempDir("roundtrip");
        std::string error;
        ASSERT_TRUE(writeDrawing(dir + "/a.vlm", error, false)) << error;
        const std::vector<uint8_t> first = readFileBytes(dir + "/a.vlm");
        // The bitmap's block is in the file exactly as the writer lays it out.
        const auto at = std::search(first.begin(), first.end(), expectedBlock.begin(), expectedBlock.end());
        EXPECT_NE(at, first.end()) << bits;
        ASSERT_TRUE(readDrawing(dir + "/a.vlm", error)) << error;
        // Two elements of the new document and the two added: the bitmap is number 3 and the
        // metafile number 4.
        ASSERT_EQ(drawing.elementCount, 4);
        const Picture* bitmap = pictureStore().find(drawing.elementList.element(3).u32(off::bitmapHandle));
        const Picture* metafile =
            pictureStore().find(drawing.elementList.element(4).u32(off::metafileHandle));
        ASSERT_TRUE(bitmap && metafile);
        EXPECT_EQ(metafile->bytes, emf);
        const DibView view = viewPackedDib(bitmap->bytes.data(), bitmap->bytes.size());
        ASSERT_TRUE(view.valid());
        EXPECT_EQ(view.bits, bits);
        ASSERT_TRUE(writeDrawing(dir + "/b.vlm", error, false)) << error;
        // Writing what was read must give the same file byte for byte, so nothing is lost or
        // reordered by a load and a save.
        EXPECT_EQ(readFileBytes(dir + "/b.vlm"), first) << bits;
        // Both show after reading.
        drawing.elementList.element(3).setX(0), drawing.elementList.element(3).setY(0);
        const QImage img = renderOn(kGround, 60, 30);
        // Only that something is drawn is checked, since at 1 and 8 bits the colours depend on the
        // palette.
        EXPECT_NE(img.pixel(1, 1), kGround) << bits;
    }
}

TEST_F(PictureTest, ResolutionDialogListsTheResolutionsAndReadsTypedText) {
    CRisoluzioneUtenteDlg dialog(nullptr, "/pictures/scan.jpg");
    EXPECT_EQ(dialog.windowTitle(), "Resolution");
    QStringList items;
    for (int i = 0; i < dialog.combo()->count(); ++i)
        items << dialog.combo()->itemText(i);
    EXPECT_EQ(items.join(','), "72,80,90,100,110,120,150,200,250,300,400,500,600,700");
    // Before anything is typed the first entry of the list counts.
    EXPECT_EQ(dialog.resolutionText(), 72);
    EXPECT_EQ(dialog.pathEdit()->text(), "/pictures/scan.jpg");
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // this gives 150. Text without a leading number gives 0, which the import refuses.
    dialog.combo()->setEditText("  150dpi");
    EXPECT_EQ(dialog.resolutionText(), 150);
    dialog.combo()->setEditText("abc");
    EXPECT_EQ(dialog.resolutionText(), 0);
}

} // namespace

namespace {

TEST_F(PictureTest, TheMenuCommandRecordsUndoAddOnlyWhenAPictureWasAdded) {
    const std::string path = writeBytes("menu.emf", redEmf(30, 20));
    platform::ScopedFileDialogs dialogs;
    // The answers are used up in order: the first call is cancelled, the second picks the file.
    dialogs.dialogs.answers = {std::nullopt, path};
    const int32_t before = drawing.elementCount;
    pictures::onFileImportImage();
    EXPECT_EQ(drawing.elementCount, before);
    // A cancelled dialog must leave the undo state alone; otherwise Undo would act on an addition
    // that never took place.
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    ASSERT_EQ(dialogs.dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.dialogs.requests[0].title, "Open a picture file");
    EXPECT_FALSE(dialogs.dialogs.requests[0].save);
    EXPECT_EQ(platform::splitFilter(dialogs.dialogs.requests[0].filter).size(), 10u);
    pictures::onFileImportImage();
    EXPECT_EQ(drawing.elementCount, before + 1);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    // Undo can drop the new elements by going back to this count, so it must be the count from
    // before the import.
    EXPECT_EQ(drawing.countBeforeAdd, before);
}

TEST_F(PictureTest, OpeningAPictureByPathPlacesItsOwnPixelsAtOneHundredPerInch) {
    QImage picture(50, 20, QImage::Format_RGB32);
    picture.fill(kBlue);
    // The ending is in capitals on purpose: it must be recognised as well as the small one.
    const std::string path = makeTempDir("picture-open") + "/p.BMP";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    ASSERT_TRUE(pictures::openPictureByPath(path));
    const elemento& e = drawing.elementList.element(size_t(drawing.elementCount));
    EXPECT_EQ(e.type(), typeBitmap);
    // Unlike importPictureFile, which converts to 1/72 inch, this keeps the picture's own 50
    // pixels. At 100 per inch they are 50 / 100 * 254 = 127 sheet units wide, and the 20 rows are
    // 50.8 high.
    EXPECT_EQ(e.i16(off::pixelWidth), 50);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), 127.0);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureHeight), 50.8);
    EXPECT_EQ(e.u32(off::drawMode), 0u);
    EXPECT_FALSE(pictures::openPictureByPath(makeTempDir("picture-open") + "/missing.jpg"));
}

} // namespace

namespace {

TEST_F(PictureTest, DisplayCopiesOfReleasedPicturesAreDropped) {
    // Starts from no copies at all, so the counts below belong to this test alone.
    pictures::pruneDisplayCopies(true);
    elemento& e = quadrantPicture(0, 0, 10, 10, 0);
    const uint32_t first = e.u32(off::bitmapHandle);
    // Painting is what makes the display copy; storing the picture alone does not count here.
    renderOn(kWhite, 20, 20);
    EXPECT_EQ(pictures::displayCopyCount(), 1u);
    pictureStore().release(first);
    // Setting the count back to 2 takes the element away, so nothing still draws the handle just
    // released.
    drawing.elementCount = 2;
    quadrantPicture(0, 0, 10, 10, 0);
    EXPECT_EQ(renderOn(kWhite, 20, 20).pixel(2, 2), kRed);
    EXPECT_EQ(pictures::displayCopyCount(), 1u) << "the released picture's copy went";
}

} // namespace

namespace {

TEST_F(PictureTest, ManyPicturesPaintTheSameInBandsOnSeveralThreads) {
    // Enough elements and height for the renderer to split the view into bands.
    for (int i = 0; i < 24; ++i)
        quadrantPicture(10 + (i % 6) * 60, 10 + (i / 6) * 120, 40, 100, uint32_t(i % 3));
    // One narrow metafile from y 10 to 470 crosses nearly the whole height, so it has to be played
    // in every band. It starts at x 370, right of the last picture, which ends at 350.
    Picture p;
    p.kind = PictureKind::metafile;
    p.bytes = redEmf(50, 50);
    elemento& e = append(typeMetafile);
    e.setX(370);
    e.setY(10);
    e.setF64(off::pictureWidth, 20);
    e.setF64(off::pictureHeight, 460);
    e.setU32(off::metafileHandle, pictureStore().add(std::move(p)));
    const QImage img = renderOn(kGround, 400, 480);
    for (int i = 0; i < 24; ++i) {
        // The same grid as above: six columns 60 apart and four rows 120 apart. With i = 8, for
        // example, column 2 and row 1 give 130, 130, and the mode is 2.
        const int x = 10 + (i % 6) * 60, y = 10 + (i / 6) * 120;
        const uint32_t mode = uint32_t(i % 3);
        EXPECT_EQ(img.pixel(x + 5, y + 5), mode == 1 ? 0xFFC00000 : kRed) << i;
        // The pictures are 40 wide, so x + 25 lies in the white quadrant, which only mode 0 draws
        // as white; ANDed with the ground or left out, it shows the ground.
        EXPECT_EQ(img.pixel(x + 25, y + 5), mode == 0 ? kWhite : kGround) << i;
        EXPECT_EQ(img.pixel(x + 5, y + 95), mode == 1 ? 0xFF0000C0 : kBlue) << i;
    }
    // Probes every 40 pixels down the metafile; a band that missed it would show the ground there.
    for (int y = 20; y < 460; y += 40)
        EXPECT_EQ(QColor::fromRgb(img.pixel(380, y)).green(), 0) << y;
}

} // namespace

namespace {

TEST_F(PictureTest, ABitmapWiderThanTheLimitInAFileIsReportedAndNotShown) {
    CDIBSectionLite dib;
    // 99000 pixels at one bit take 12376 bytes a row with padding, 24752 for both rows. This width
    // is still accepted, so the file can be written normally.
    ASSERT_TRUE(dib.create(99000, 2, 1));
    ASSERT_TRUE(pictures::addBitmapElement(std::move(dib), 10, 10, 100, 100));
    const std::string dir = makeTempDir("picture-limit");
    std::string error;
    ASSERT_TRUE(writeDrawing(dir + "/wide.vlm", error, false)) << error;
    std::vector<uint8_t> bytes = readFileBytes(dir + "/wide.vlm");
    // The DIB header: 40, 99000, 2. Make it 100001 wide and 1 high: its rows still fit the block.
    const uint32_t header[3] = {40, 99000, 2};
    // The three header fields together serve as the search key, as one number alone could turn up
    // elsewhere in the file.
    const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(header),
                                reinterpret_cast<const uint8_t*>(header) + 12);
    ASSERT_NE(at, bytes.end());
    // One row of 100001 pixels needs 12504 bytes and fits the 24752 present, so only the limit on
    // the width can refuse the picture and not a lack of data.
    const uint32_t patched[3] = {40, 100001, 1};
    std::memcpy(&*at, patched, 12);
    const std::string damaged = writeBytes("wide.vlm", bytes);
    recorder().clear();
    // The load as a whole succeeds: the element stays in the drawing, and only its handle leads to
    // no picture.
    ASSERT_TRUE(readDrawing(damaged, error)) << error;
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].text, "Insufficient Memory!");
    EXPECT_EQ(drawing.pictureRebuildStatus, 0);
    EXPECT_EQ(pictureStore().find(drawing.elementList.element(3).u32(off::bitmapHandle)), nullptr);
}

} // namespace

namespace {

TEST_F(PictureTest, TheLoaderSavesTheCurrentPictureAsABmpOthersRead) {
    CDIBSectionLite dib;
    // 300 per inch is 300 / 0.0254 = 11811 pixels per metre, the value read back below.
    ASSERT_TRUE(dib.create(5, 3, 24, {}, pixelsPerMeterFromDpi(300), pixelsPerMeterFromDpi(300)));
    // Two opposite corners in different colours: rows or columns saved in the wrong order, or red
    // and blue swapped, would show at once.
    dib.setPixel(0, 0, 0xFF0000);
    dib.setPixel(4, 2, 0x0000FF);
    // Makes this the current picture, the one that SaveAsBitmap writes.
    ASSERT_TRUE(pictures::createBitmapPicture(std::move(dib)));
    const std::string path = makeTempDir("picture-save") + "/out.bmp";
    ASSERT_TRUE(pictures::pictureLoader().SaveAsBitmap(path));
    // Read with Qt and not with the loader, so an error made the same way in writing and reading
    // cannot hide.
    QImage back(QString::fromStdString(path));
    ASSERT_EQ(back.size(), QSize(5, 3));
    EXPECT_EQ(back.pixel(0, 0), kRed);
    EXPECT_EQ(back.pixel(4, 2), kBlue);
    EXPECT_EQ(back.dotsPerMeterX(), 11811);
    // And reads back through the loader with its size.
    ASSERT_TRUE(pictures::pictureLoader().LoadFromFile(path));
    // Loading replaces the current picture, and the loader's width and height follow it.
    EXPECT_EQ(pictures::pictureLoader().width, 5);
    EXPECT_EQ(pictures::pictureLoader().height, 3);
    EXPECT_EQ(pictures::currentPicture().pixel(4, 2), 0x0000FFu);
    // A file that cannot be written shows its error under the loader's caption.
    recorder().clear();
    EXPECT_FALSE(
        pictures::pictureLoader().SaveAsBitmap(makeTempDir("picture-save") + "/no/such/folder/x.bmp"));
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].caption, pictures::kLoaderCaption);
}

TEST_F(PictureTest, DrawBitmapCombinesWithTheRasterOperation) {
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.create(1, 1, 24));
    dib.setPixel(0, 0, 0x0F0F0F);
    // The sheet is C0 and the picture 0F in every channel. Copy gives 0F, AND gives 0, and OR and
    // XOR both give CF, since the two values share no bits.
    struct Case {
        uint32_t rop;
        QRgb expected;
    } cases[] = {{0xCC0020, 0xFF0F0F0F},
                 {0x8800C6, 0xFF000000 | (0x0F0F0F & 0xC0C0C0)},
                 {0xEE0086, 0xFFCFCFCF},
                 {0x660046, 0xFFCFCFCF}};
    for (const Case& c : cases) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(kGround);
        QPainter p(&img);
        EXPECT_TRUE(pictures::CImportazioneImmagini::DrawBitmap(&p, dib.view(), QRect(1, 1, 2, 2), c.rop));
        // The painter is closed before the pixels are read, so all drawing has reached the image.
        p.end();
        EXPECT_EQ(img.pixel(1, 1), c.expected) << std::hex << c.rop;
        // The rectangle 1, 1, 2, 2 covers pixels 1 and 2 both ways. The single source pixel is
        // stretched over all four, and pixel 3 keeps the ground.
        EXPECT_EQ(img.pixel(2, 2), c.expected) << std::hex << c.rop;
        EXPECT_EQ(img.pixel(3, 3), kGround);
    }
    // With no painter the call reports failure and draws nothing.
    EXPECT_FALSE(
        pictures::CImportazioneImmagini::DrawBitmap(nullptr, dib.view(), QRect(0, 0, 1, 1), 0xCC0020));
}

} // namespace

namespace {

// The results expected are those of the screen test for modes 0 to 2, though the device context is
// now created as a printer.
TEST_F(PictureTest, OnAPrinterTheModesNeedNoRasterOperations) {
    struct Case {
        uint32_t mode;
        QRgb red, white;
    } cases[] = {{0, kRed, kWhite}, {1, 0xFFC00000, kGround}, {2, kRed, kGround}};
    for (const Case& c : cases) {
        OnNewDocumentForTest();
        quadrantPicture(10, 10, 20, 20, c.mode);
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(kGround);
        {
            // The inner block ends the device context before the image is read.
            platform::DeviceContext dc(&img, true);
            redrawDrawing(dc);
        }
        EXPECT_EQ(img.pixel(15, 15), c.red) << c.mode;
        EXPECT_EQ(img.pixel(25, 15), c.white) << c.mode;
    }
}

} // namespace

namespace {

TEST_F(PictureTest, ABoxOfNegativeWidthShowsThePictureMirrored) {
    // The corner is the right edge here: the box reaches back to x 10, so the left column of the
    // picture, red over blue, appears on the right. Top and bottom stay as they are.
    quadrantPicture(30, 10, -20, 20, 0); // from x 30 back to x 10
    const QImage img = renderOn(kGround, 40, 40);
    EXPECT_EQ(img.pixel(25, 15), kRed);
    EXPECT_EQ(img.pixel(15, 15), kWhite);
    EXPECT_EQ(img.pixel(25, 25), kBlue);
    EXPECT_EQ(img.pixel(5, 5), kGround);
}

} // namespace

namespace {

// The bounds start at 100, 50 and the picture is enlarged twice. Without taking off that origin
// the rectangle would start at 200, 100, outside the box, and all three probes would be white.
TEST_F(PictureTest, AMetafileWhoseBoundsDoNotStartAtTheOriginFillsItsBox) {
    EmfBuilder b(PixelBox{100, 50, 199, 99}, "offset");
    b.handles = 2;
    b.record(39, {1, 0, 0x000000FF, 0});
    b.record(37, {1});
    b.record(37, {0x80000008});
    b.record(43, {100, 50, 200, 100});
    Picture p;
    p.kind = PictureKind::metafile;
    p.bytes = b.finish();
    elemento& e = append(typeMetafile);
    e.setX(0);
    e.setY(0);
    e.setF64(off::pictureWidth, 200);
    e.setF64(off::pictureHeight, 100);
    e.setU32(off::metafileHandle, pictureStore().add(std::move(p)));
    const QImage img = renderOn(kWhite, 240, 120);
    for (QPoint at : {QPoint(5, 5), QPoint(100, 50), QPoint(194, 94)})
        EXPECT_EQ(QColor::fromRgb(img.pixel(at)).green(), 0) << at.x() << "," << at.y();
    EXPECT_EQ(img.pixel(220, 110), kWhite);
}

} // namespace

namespace {

TEST_F(PictureTest, ABitmapWhosePixelsCannotBeHadIsShownCrossedOutWithTheReason) {
    // A run-length picture of 3 GB from two bytes, as if it had come past the load: the renderer
    // refuses to decode it and says so in its box instead of leaving the sheet empty there.
    std::vector<uint8_t> bomb(40 + 8, 0);
    // 60000 x 50000 pixels at one byte each make the 3 GB.
    const uint32_t head[] = {40, 60000, 50000};
    std::memcpy(bomb.data(), head, 12);
    bomb[12] = 1;
    bomb[14] = 8;
    bomb[16] = 1; // BI_RLE8
    // The compressed size: the two bytes appended at the end, which are the end-of-bitmap code.
    bomb[20] = 2;
    // Two palette entries of four bytes, the 8 bytes that follow the 40 of the header.
    bomb[32] = 2;
    bomb.push_back(0);
    bomb.push_back(1);
    // A normal picture is added first and its bytes are then exchanged in the store under the same
    // handle, so the checks made while loading never see the new ones.
    elemento& e = quadrantPicture(10, 10, 100, 100, 0);
    Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    p->bytes = bomb;
    // The check must refuse from the header alone, before memory for the pixels is asked for.
    EXPECT_FALSE(pictures::canShowBitmap(e.u32(off::bitmapHandle), p->bytes));
    const QImage img = renderOn(kGround, 120, 120);
    EXPECT_EQ(img.pixel(10, 10), kGrey); // the box
    EXPECT_EQ(img.pixel(20, 20), kGrey); // and its diagonals
    // On the second diagonal x and y add up to 119: from 109, 10 down to 10, 109.
    EXPECT_EQ(img.pixel(99, 20), kGrey);
    EXPECT_EQ(img.pixel(5, 5), kGround); // nothing outside it
    // Counts the pixels of the message. The ground and the grey lines are both lighter than 64, so
    // only the text adds to the count.
    int dark = 0;
    for (int y = 30; y < 90; ++y)
        for (int x = 12; x < 108; ++x)
            dark += qGray(img.pixel(x, y)) < 64;
    EXPECT_GT(dark, 20) << "no text in the box";
}

} // namespace
