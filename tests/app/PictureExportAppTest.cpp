// File > Export > Image and Selected image, Edit > Cut, Copy and Paste in the running program: the
// files read back by QImage and libuemf, the clipboard round trip, and what is refused.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "AppFixture.h"
#include "CommandIds.h"
#include "DibSection.h"
#include "ElementBuilder.h"
#include "Metafile.h"
#include "PictureExport.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "Pictures.h"
#include "Renderer.h"
#include "ResolutionDialog.h"
#include "ViewSeams.h"
#include "qt/DeviceContext.h"

extern "C" {
#include <uemf.h>
#include <uemf_safe.h>
}

namespace {

// A path that cannot be opened gives an empty vector, not an error, so callers find a file that
// was not written through the checks they then make on its bytes.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The records of an enhanced metafile as libuemf walks them, each checked before it is read.
struct EmfRecords {
    // Stays true for an empty buffer too, since the walk then meets no record at all. The tests
    // therefore also look at the types, the header or the stretch record.
    bool ok = true;
    std::vector<uint32_t> types;
    // Both pointers point into the vector given to walk and own nothing, so that vector must stay
    // alive and unchanged for as long as they are read.
    const U_EMRHEADER* header = nullptr;
    // The last STRETCHDIBITS record met, as a later one replaces an earlier one. Where the record
    // stands for the whole file, the test first checks that there is exactly one.
    const U_EMRSTRETCHDIBITS* stretch = nullptr;
};
// Steps from record to record by the size each one states. A record that fails a check ends the
// walk with ok false, keeping the types gathered so far. The end-of-file record ends it too, so
// bytes after it are not looked at.
EmfRecords walk(const std::vector<uint8_t>& bytes) {
    EmfRecords r;
    const char* at = reinterpret_cast<const char*>(bytes.data());
    const char* end = at + bytes.size();
    while (at < end) {
        uint32_t size = 0, type = 0;
        // The size check has to come first: it needs the end of the buffer and delivers the size
        // and type, while the second check is given the record alone and has no end to compare
        // with.
        if (!U_emf_record_sizeok(at, end, &size, &type, 1) /* 1: this machine's order */ ||
            !U_emf_record_safe(at)) {
            r.ok = false;
            break;
        }
        r.types.push_back(type);
        if (type == U_EMR_HEADER) r.header = reinterpret_cast<const U_EMRHEADER*>(at);
        if (type == U_EMR_STRETCHDIBITS) r.stretch = reinterpret_cast<const U_EMRSTRETCHDIBITS*>(at);
        // The step comes before the end-of-file test below, which therefore uses the type read
        // earlier and not the memory now pointed at.
        at += size;
        if (type == U_EMR_EOF) break;
    }
    return r;
}

// The pixel (x, y) of the bitmap a STRETCHDIBITS record carries, as 0xRRGGBB.
uint32_t recordPixel(const U_EMRSTRETCHDIBITS* s, int x, int y) {
    // Both offsets in the record count from the start of the record itself, not from the start of
    // the file.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s);
    // Header with colour table and pixel bits are two separate blocks in the record, possibly with
    // a gap between them. A packed bitmap has them back to back, so they are joined in a copy
    // before the view is laid over it.
    std::vector<uint8_t> packed(base + s->offBmiSrc, base + s->offBmiSrc + s->cbBmiSrc);
    packed.insert(packed.end(), base + s->offBitsSrc, base + s->offBitsSrc + s->cbBitsSrc);
    const imaging::DibView view = imaging::viewPackedDib(packed.data(), packed.size());
    // The value for an unreadable bitmap has its top byte set, so it cannot equal any of the
    // 0xRRGGBB colours the tests compare with, and the comparison fails instead of passing by
    // chance.
    return view.valid() ? view.pixel(x, y) : 0xDEADBEEF;
}

// Fixture that adds to the application fixture a clean clipboard, a resolution dialog answered by
// the test, and helpers for a known picture and a known selection. Much of the state it works on
// (drawing, interaction, viewState, the clipboard) is global, so what a test changes there has to
// be put back before the next one.
class PictureExportAppTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The clipboard belongs to the whole application, so a picture left by an earlier test
        // would otherwise enable Paste here.
        if (QClipboard* c = QApplication::clipboard()) c->clear();
    }
    void TearDown() override {
        testResolutionDialog() = AnsweringResolutionDialog{};
        interaction.clipboardDrawMode = 0;
        interaction.clipboardCut = 0;
        viewState.viewMode = 0;
        if (QClipboard* c = QApplication::clipboard()) c->clear();
        AppTest::TearDown();
    }
    // Has to come first in a test: it starts the program, gives the window a fixed size and puts
    // the answering resolution dialog in place of the real one.
    void startSmall() {
        start();
        frame().resize(1000, 700);
        // Lets the events already waiting, the resize among them, be handled before the test goes
        // on.
        QTest::qWait(0);
        answer = std::make_unique<platform::ScopedSeam<pictures::PictureImportDialogs>>(
            pictures::pictureImportDialogs(), &testResolutionDialog());
    }
    // A 200 x 100 bitmap element at (300, 400): red left half, blue right half, a green pixel at (5, 7).
    int32_t addPicture(uint32_t drawMode = 0) {
        // Returns the one-based number of the new element, so its entry is elementList[number -
        // 1]. The element count must be noted before the slot is prepared, and the draw mode is
        // written to the slot before the bitmap is added to it.
        imaging::CDIBSectionLite dib;
        EXPECT_TRUE(dib.create(200, 100, 24));
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x)
                dib.setPixel(x, y, x < 100 ? 0xFF0000 : 0x0000FF);
        dib.setPixel(5, 7, 0x00FF00);
        // The current point is where the picture goes, in sheet units of a tenth of a millimetre,
        // 254 to the inch.
        interaction.currentPoint = {300, 400, 0};
        drawing.countBeforeAdd = drawing.elementCount;
        elemento& slot = preparePictureSlot();
        slot.setU32(off::drawMode, drawMode);
        // 3.527777778 is 254 / 72, so a pixel takes one point on the sheet: 200 x 100 pixels
        // become about 705.56 x 352.78 units. The bitmap is moved in and must not be used
        // afterwards.
        EXPECT_TRUE(
            pictures::addBitmapElement(std::move(dib), 200, 100, 200 * 3.527777778, 100 * 3.527777778));
        return drawing.elementCount;
    }
    // Sets the flag of each element and the totals in interaction together, as the commands may
    // consult either. For {3, 4} the selection is active, multiple and counts 2; for an empty list
    // all three are zero or false. The selection box, selected index and selection kind are left
    // alone, so a test that depends on them sets them itself.
    void selectOnly(std::initializer_list<int32_t> elements) {
        // Starts at 3 because a new drawing already holds two elements, which is why cutting the
        // two added ones in a later test leaves a count of 2. Those first two keep the flags they
        // have.
        for (int32_t k = 3; k <= drawing.elementCount; ++k)
            drawing.elementList[size_t(k - 1)].setSelected(0);
        for (int32_t k : elements)
            drawing.elementList[size_t(k - 1)].setSelected(1);
        interaction.selectionActive = elements.size() > 0;
        interaction.multipleSelection = elements.size() > 1;
        interaction.selectedCount = int32_t(elements.size());
    }
    // Sheet units to whole pixels, rounded to nearest: 3000 units at 72 pixels per inch are
    // 850.39, so 850.
    int32_t sheetPixels(int32_t sheetUnits, int dpi) {
        return int32_t(std::lround(sheetUnits * dpi / 254.0));
    }

    // Held by the fixture because the replacement has to outlast startSmall. It is destroyed with
    // the fixture, after TearDown has run.
    std::unique_ptr<platform::ScopedSeam<pictures::PictureImportDialogs>> answer;
};

// Checks size, stated resolution, outline and picture position in the written file, and then that
// the export gave the view its own zoom and scroll back.
TEST_F(PictureExportAppTest, ImageBmpIsTheSheetAtTheChosenResolutionWithItsOutline) {
    startSmall();
    drawSegment(1000);
    const int32_t picture = addPicture();
    testResolutionDialog().resolution = 90;
    fileDialogs().answers.push_back(tempPath("sheet.bmp"));
    const ViewState before = viewState;
    choose(cmd::fileExportBmp);
    const QImage image(QString::fromStdString(tempPath("sheet.bmp")));
    ASSERT_FALSE(image.isNull());
    // The exported image is two pixels smaller each way than the rounded sheet size: a side of 850
    // pixels would give 848.
    EXPECT_EQ(image.width(), sheetPixels(drawing.sheetWidth, 90) - 2);
    EXPECT_EQ(image.height(), sheetPixels(drawing.sheetHeight, 90) - 2);
    EXPECT_EQ(image.dotsPerMeterX(), imaging::pixelsPerMeterFromDpi(90));
    // The outline, where the sheet's own frame does not pass over it.
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() - 1) & 0xFFFFFF, 0u);
    // Three rows below the top edge the paper is white, which shows that the outline is thin and
    // the background filled.
    EXPECT_EQ(image.pixel(image.width() / 2, 3) & 0xFFFFFF, 0xFFFFFFu);
    // The picture at 90 pixels per inch (a little larger than its pixels): both halves.
    const double z = 90 / 254.0;
    const elemento& e = drawing.elementList[size_t(picture - 1)];
    const int left = int(std::lround(e.x() * z)), top = int(std::lround(e.y() * z));
    // At 90 pixels per inch the 200 pixels spread over 250, so the colours change 125 pixels from
    // the left edge. The samples at 10 and 180 lie well inside the red and the blue half, clear of
    // rounding at the edges.
    EXPECT_EQ(image.pixel(left + 10, top + 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(left + 180, top + 20) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(theDocument().picturePath, tempPath("sheet.bmp"));
    EXPECT_EQ(viewState.zoomScale, before.zoomScale);
    EXPECT_EQ(viewState.scrollOriginX, before.scrollOriginX);
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_TRUE(messages().messages.empty());
}

// A small sheet with a scan over part of it and traced elements of every kind over all of it:
// pictures opaque and with white left out, segments, polygons open and filled, circles, arcs, texts
// turned four ways, markers.
void drawTracedSheet() {
    // The sheet size is changed for good, as nothing here puts it back. The ASSERT macros below
    // leave this function alone, not the test that called it.
    drawing.sheetWidth = 3000;
    drawing.sheetHeight = 2000;
    // The scan: 300 x 200 pixels of a pattern no two neighbouring rows or columns share.
    imaging::CDIBSectionLite scan;
    ASSERT_TRUE(scan.create(300, 200, 24));
    // The products run past eight bits (x * 7 from x = 37 on), so the colour channels run into
    // each other. A row or column shifted by one at a band edge therefore shows up as different
    // pixels.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x)
            scan.setPixel(x, y, (uint32_t(x * 7) << 16) ^ (uint32_t(y * 13) << 8) ^ uint32_t(x * y));
    for (uint32_t mode : {0u, 2u}) {
        imaging::CDIBSectionLite copy;
        ASSERT_TRUE(copy.create(300, 200, 24));
        // Cells of 20 x 20 pixels are white where the sum of their column and row divides by 3:
        // the first cell is white, the next two show the scan, the fourth is white again. This
        // gives mode 2 white areas to leave out, with many edges.
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x)
                copy.setPixel(x, y, (x / 20 + y / 20) % 3 == 0 ? 0xFFFFFF : scan.pixel(x, y));
        // Mode 0 covers (150, 100) to (1350, 900) and mode 2 covers (1500, 900) to (2700, 1700),
        // so the two do not overlap and both stay on the sheet.
        interaction.currentPoint = {mode ? 1500.0 : 150.0, mode ? 900.0 : 100.0, 0};
        drawing.countBeforeAdd = drawing.elementCount;
        elemento& slot = preparePictureSlot();
        slot.setU32(off::drawMode, mode);
        // 300 x 200 pixels over 1200 x 800 units is four units to a pixel, so the bitmap is
        // stretched by a different factor at each tested resolution.
        ASSERT_TRUE(pictures::addBitmapElement(std::move(copy), 300, 200, 1200, 800));
    }
    // Noted again because the pictures have raised the count, and the elements below are added on
    // top of it.
    drawing.countBeforeAdd = drawing.elementCount;
    for (int i = 0; i < 12; ++i) {
        const double x = 100 + 230 * i;
        // Runs from y = 80 to y = 1900, almost the full height of the sheet, so each of these
        // lines crosses the band edges. The remainders by 5 and by 3 repeat together only after 15
        // steps, so no two of the 12 segments share the same pair.
        addElement(typeSegment, 0, x, 80, 0, x + 150, 1900, 0, uint16_t(1 + i % 5), uint16_t(i % 3),
                   i % 2 ? 198 : 191);
        addElement(typeCircle, 0, x + 60, 300 + 130 * i, 40 + 5 * i, 0, 0, i % 3 ? 0 : 191,
                   uint16_t(1 + i % 3), uint16_t(i % 3), 191);
        addElement(typeArc, 0, x + 90, 1800 - 120 * i, 70, 30 * i, 200, 0, uint16_t(1 + i % 4), 0, 191);
        addElement(typeMarker, 0, x + 20, 1000 + 60 * i, 0, i % 5, 0, 0, 1, 0, 191);
        addElement(typeText, 0, x, 150 + 150 * i, 0, 0, 0, 0, 0, uint16_t(i % 3),
                   std::array{100, 200, 0, 300}[i % 4], "Casa Rossi 1:200");
        // The last element is the text just added. Its height goes through -8, -12, -16 and -20 in
        // step with the four directions, so each direction always has its own size.
        drawing.elementList[size_t(drawing.elementCount - 1)].setI16(off::fontHeight,
                                                                     int16_t(-8 - 4 * (i % 4)));
    }
    for (int p = 0; p < 4; ++p) {
        const double x = 300 + 650 * p, y = 400 + 350 * p;
        // The header must come before its vertices, which carry no link to it and belong to it by
        // their order. The header's own point is the first corner.
        addElement(typePolygonHeader, 0, x, y, 0, 0, 0, p % 2 ? 198 : 0, uint16_t(1 + p), uint16_t(p % 3),
                   191);
        addElement(typePolygonVertex, 0, x + 400, y + 50, 0, 0, 0, 0, 0, 0, 0);
        addElement(typePolygonVertex, 0, x + 300, y + 500, 0, 0, 0, 0, 0, 0, 0);
        addElement(typePolygonVertex, 0, x - 50, y + 300, 0, 0, 0, 0, 0, 0, 0);
        // For odd p a last vertex returns to the header's point and closes the outline; these are
        // also the polygons given 198 as a fill value above.
        if (p % 2) addElement(typePolygonVertex, 0, x, y, 0, 0, 0, 0, 0, 0, 0);
    }
}

// The sheet as the export draws it, in one piece: white with the one-pixel outline, then the drawing
// at r pixels per inch.
QImage sheetDrawnWhole(int r) {
    // The drawing routine reads its scale and origin from the global view state, so that state is
    // set up as for an export and restored before returning. Without that the next export would
    // start from the wrong view.
    const ViewState saved = viewState;
    const double printer = drawing.printerScale;
    viewState.exportingImage = 1;
    viewState.scrollOriginX = viewState.scrollOriginY = 0;
    // Pixels per sheet unit. The text scale that follows comes out as r / 72: 1 at 72 pixels per
    // inch and about 4.17 at 300.
    viewState.zoomScale = r / 254.0;
    viewState.textScale = 3.527777778 * viewState.zoomScale;
    drawing.printerScale = 1.0;
    // The same size rule as the export, or the two images could not be compared: 3000 x 2000 units
    // at 72 pixels per inch give 848 x 565 pixels.
    const int w = int(std::lround(drawing.sheetWidth * r / 254.0)) - 2,
              h = int(std::lround(drawing.sheetHeight * r / 254.0)) - 2;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block because Qt allows one active painter on an image at a
        // time; it must be gone before the device context below draws.
        QPainter outline(&image);
        outline.setPen(Qt::black);
        // With a one-pixel pen the rectangle covers one pixel more than its stated size, so w - 1
        // and h - 1 put the line exactly on the last column and row.
        outline.drawRect(0, 0, w - 1, h - 1);
    }
    {
        platform::DeviceContext dc(&image);
        redrawDrawing(dc);
    }
    viewState = saved;
    drawing.printerScale = printer;
    return image;
}

// Image > BMP is whole at every resolution: the file holds, pixel for pixel, the sheet drawn in one
// piece at the same scale, however many bands the export draws it in and however the renderer splits
// each band over its threads. The bar shows the progress of a picture of several bands.
TEST_F(PictureExportAppTest, ImageBmpIsTheWholeSheetDrawnInOnePieceAtEveryResolution) {
    startSmall();
    drawTracedSheet();
    // pictureBandBytes() gives access to the setting itself, so the normal value is kept here to
    // be put back after each export.
    const int64_t bandBytes = pictureBandBytes();
    renderSettings()->threadLimit = 4;
    for (int r : {72, 100, 150, 254, 300}) {
        SCOPED_TRACE(r);
        // Bands of a few hundred rows, each split again over four threads.
        pictureBandBytes() = int64_t{1} << 20;
        testResolutionDialog().resolution = r;
        const std::string path = tempPath("sheet-" + std::to_string(r) + ".bmp");
        fileDialogs().answers.push_back(path);
        // Must exist before the command is chosen, since the export and its progress bar run
        // inside choose.
        ProgressWatch watch(frame());
        choose(cmd::fileExportBmp);
        watch.expectMovedAndTakenDown(2);
        // Put back before the size check below, which can leave the test early.
        pictureBandBytes() = bandBytes;
        const QImage exported = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
        const QImage whole = sheetDrawnWhole(r);
        ASSERT_EQ(exported.size(), whole.size());
        int differing = 0, firstRow = -1;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if ((exported.pixel(x, y) & 0xFFFFFF) != (whole.pixel(x, y) & 0xFFFFFF)) {
                    if (firstRow < 0) firstRow = y;
                    ++differing;
                }
        EXPECT_EQ(differing, 0) << "first in row " << firstRow << " of " << whole.height();
    }
    renderSettings()->threadLimit = 0;
    EXPECT_TRUE(messages().messages.empty());
}

// A picture that cannot be a BMP file (2^31 bytes or more) or that passes the largest side is refused
// before anything is made, naming the largest resolution that fits; that one is accepted.
TEST_F(PictureExportAppTest, ImageBmpTooLargeForAFileNamesTheLargestResolutionThatFits) {
    startSmall();
    drawSegment(1000);
    const int32_t savedWidth = drawing.sheetWidth, savedHeight = drawing.sheetHeight;
    // A sheet of 3 x 2 metres: at 300 pixels per inch 35431 x 23620 pixels, 3.3 GB.
    drawing.sheetWidth = 30000;
    drawing.sheetHeight = 20000;
    // Restates the limits to get the expected number independently: the pixels plus 54 bytes of
    // BMP headers must stay below 2^31, and the pixels within the memory budget. By the file limit
    // alone 240 fits (28344 x 18896, 2142352896 bytes) and 241 does not; a smaller budget lowers
    // the answer further.
    auto fits = [](int r) {
        const int64_t w = std::lround(30000 * r / 254.0) - 2, h = std::lround(20000 * r / 254.0) - 2;
        const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
        return bytes + 54 < (uint64_t{1} << 31) && bytes <= pictureMemoryBudget();
    };
    int largest = 300;
    while (!fits(largest))
        --largest;
    testResolutionDialog().resolution = 300;
    fileDialogs().answers.push_back(tempPath("huge.bmp"));
    choose(cmd::fileExportBmp);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(
        messages().messages[0].text,
        "A picture of 35431 x 23620 pixels at 300 pixels per inch is too large to be made or written as a "
        "BMP file. The largest resolution that fits is " +
            std::to_string(largest) + " pixels per inch.");
    // The refusal comes before any file is created, so not even an empty one may be left behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempPath("huge.bmp"))));
    EXPECT_EQ(viewState.exportingImage, 0);

    // Wider than a picture can be at any resolution.
    messages().clear();
    // Even at 1 pixel per inch this sheet is over 7.8 million pixels wide, so there is no
    // resolution to suggest and the message has to say so.
    drawing.sheetWidth = 2'000'000'000;
    fileDialogs().answers.push_back(tempPath("wide.bmp"));
    choose(cmd::fileExportBmp);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_NE(messages().messages[0].text.find("No resolution fits."), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempPath("wide.bmp"))));
    drawing.sheetWidth = savedWidth;
    drawing.sheetHeight = savedHeight;
}

// Exporting a single selected picture goes by its stored pixels, not its size on the sheet, hence
// exactly 200 x 100 with the corner and marker pixels unchanged.
TEST_F(PictureExportAppTest, SelectedImageBmpAndEmfCarryTheBitmapsOwnPixels) {
    startSmall();
    const int32_t picture = addPicture();
    selectOnly({picture});
    fileDialogs().answers.push_back(tempPath("picture.bmp"));
    choose(cmd::fileExportSelectedBmp);
    const QImage image(QString::fromStdString(tempPath("picture.bmp")));
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.pixel(5, 7) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(199, 99) & 0xFFFFFF, 0x0000FFu);

    fileDialogs().answers.push_back(tempPath("picture.emf"));
    choose(cmd::fileExportSelectedEmf);
    const std::vector<uint8_t> emf = fileBytes(tempPath("picture.emf"));
    imaging::EnhMetaHeader header;
    ASSERT_TRUE(imaging::parseEnhMetaFile(emf.data(), emf.size(), header));
    const EmfRecords records = walk(emf);
    ASSERT_TRUE(records.ok);
    // Comparing the whole list shows that the picture is one bitmap record with nothing drawn
    // around it.
    EXPECT_EQ(records.types, (std::vector<uint32_t>{U_EMR_HEADER, U_EMR_STRETCHDIBITS, U_EMR_EOF}));
    ASSERT_NE(records.stretch, nullptr);
    EXPECT_EQ(records.stretch->cDest.x, 200);
    EXPECT_EQ(records.stretch->cDest.y, 100);
    // The raster operation SRCCOPY: the bitmap replaces what lies under it.
    EXPECT_EQ(records.stretch->dwRop, 0xCC0020u);
    EXPECT_EQ(recordPixel(records.stretch, 5, 7), 0x00FF00u);
    EXPECT_EQ(recordPixel(records.stretch, 150, 50), 0x0000FFu);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PictureExportAppTest, ImageEmfHoldsTheDrawingAsDrawingRecordsAtSeventyTwoPixelsPerInch) {
    startSmall();
    drawSegment(1000);
    drawSegment(3000);
    // The last element is the second segment. Its thickness makes it the one that is written as a
    // widened polygon, while the first stays a thin line.
    drawing.elementList[size_t(drawing.elementCount - 1)].setU16(off::segThickness, 8);
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeText, 0, 2000, 1500, 0, 0, 0, 0, 0, 0, 0, "Casa Rossi 1:200");
    // Added last on purpose, as the checks below find the picture as the last element of the
    // drawing.
    addPicture();
    fileDialogs().answers.push_back(tempPath("sheet.emf"));
    choose(cmd::fileExportEmf);
    const std::vector<uint8_t> emf = fileBytes(tempPath("sheet.emf"));
    imaging::EnhMetaHeader header;
    ASSERT_TRUE(imaging::parseEnhMetaFile(emf.data(), emf.size(), header));
    const EmfRecords records = walk(emf);
    ASSERT_TRUE(records.ok);
    ASSERT_NE(records.header, nullptr);
    EXPECT_EQ(records.types.back(), uint32_t(U_EMR_EOF));
    // The bounds include their last pixel, so a sheet 850 pixels wide ends at 849.
    EXPECT_GE(records.header->rclBounds.right, sheetPixels(drawing.sheetWidth, 72) - 1);
    EXPECT_GE(records.header->rclBounds.bottom, sheetPixels(drawing.sheetHeight, 72) - 1);
    // "Vellumo_3D" in UTF-16.
    const auto* description = reinterpret_cast<const char16_t*>(emf.data() + records.header->offDescription);
    EXPECT_EQ(std::u16string(description, 10), u"Vellumo_3D");
    // Lines are lines: polyline records for the thin ones, polygons for the widened thick one; the
    // picture is the only bitmap, at its own place, one pixel per point.
    auto count = [&](uint32_t type) { return std::count(records.types.begin(), records.types.end(), type); };
    EXPECT_GE(count(U_EMR_POLYPOLYLINE), 1);
    EXPECT_GE(count(U_EMR_POLYPOLYGON), 1);
    EXPECT_GE(count(U_EMR_EXTCREATEPEN), 1);
    ASSERT_EQ(count(U_EMR_STRETCHDIBITS), 1);
    ASSERT_NE(records.stretch, nullptr);
    const double z = 72 / 254.0;
    const elemento& e = drawing.elementList[size_t(drawing.elementCount - 1)];
    const int left = int(std::lround(e.x() * z)), top = int(std::lround(e.y() * z));
    EXPECT_NEAR(records.stretch->Dest.x, left, 1);
    EXPECT_NEAR(records.stretch->Dest.y, top, 1);
    EXPECT_NEAR(records.stretch->cDest.x, 200, 1);
    // The bitmap in the record may have another pixel count than the 200 it covers, so the sample
    // points are scaled by its width. With a source 400 wide, (10, 20) becomes (20, 40).
    const int sw = records.stretch->cSrc.x;
    EXPECT_EQ(recordPixel(records.stretch, 10 * sw / 200, 20 * sw / 200), 0xFF0000u);
    EXPECT_EQ(recordPixel(records.stretch, 180 * sw / 200, 20 * sw / 200), 0x0000FFu);

    // Played back by the program's own metafile player, the file shows what the BMP export at the
    // same resolution shows: the same dark pixels, give or take the player's edges.
    testResolutionDialog().resolution = 72;
    fileDialogs().answers.push_back(tempPath("sheet.bmp"));
    choose(cmd::fileExportBmp);
    const QImage bmp(QString::fromStdString(tempPath("sheet.bmp")));
    ASSERT_FALSE(bmp.isNull());
    // One more than the inclusive bounds makes the size. The played image is then at least as
    // large as the BMP, so the neighbour lookups below stay inside it.
    const QRect box(0, 0, records.header->rclBounds.right + 1, records.header->rclBounds.bottom + 1);
    QImage played(box.size(), QImage::Format_RGB32);
    played.fill(Qt::white);
    {
        QPainter painter(&played);
        ASSERT_TRUE(pictures::paintMetafile(0xFFFFFF01u, emf, painter, QRectF(box)));
    }
    // All three channels must be low, so the red and blue of the picture do not count and the
    // comparison rests on lines and text.
    auto dark = [](QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; };
    // Compare inside the sheet, away from the BMP's own outline.
    int darkInBmp = 0, darkInBoth = 0;
    for (int y = 2; y < bmp.height() - 2; ++y)
        for (int x = 2; x < bmp.width() - 2; ++x) {
            if (!dark(bmp.pixel(x, y))) continue;
            ++darkInBmp;
            bool near = false;
            // A dark pixel counts as found if the played image has one at the same place or next
            // to it, which allows for the one-pixel differences in how the two draw edges.
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = dark(played.pixel(x + dx, y + dy));
            darkInBoth += near;
        }
    // Without a minimum, two nearly blank images would pass the percentage test below.
    ASSERT_GT(darkInBmp, 100);
    EXPECT_GE(darkInBoth, darkInBmp * 95 / 100) << darkInBoth << " of " << darkInBmp;
    // The text's letters are there too (as outlines), where the BMP has them: the text runs upwards
    // from its point.
    int textInBmp = 0, textPlayed = 0;
    // At 72 pixels per inch the text's point (2000, 1500) lands at about (566, 425). The window
    // reaches 90 rows above it, 5 below and 15 columns to either side.
    for (int y = int(1500 * z) - 90; y < int(1500 * z) + 5; ++y)
        for (int x = int(2000 * z) - 15; x < int(2000 * z) + 15; ++x) {
            textInBmp += dark(bmp.pixel(x, y));
            textPlayed += dark(played.pixel(x, y));
        }
    EXPECT_GT(textInBmp, 40);
    EXPECT_GE(textPlayed, textInBmp * 9 / 10);
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_TRUE(messages().messages.empty());
}

// With more than one element selected the same command takes another course than for a single
// picture: the selection becomes a metafile element in the drawing.
TEST_F(PictureExportAppTest, SelectedImageEmfOfSeveralElementsAddsAMetafileElementAndWritesNoFile) {
    startSmall();
    drawSegment(1000);
    const int32_t picture = addPicture();
    selectOnly({picture - 1, picture});
    // Left, top, right and bottom in sheet units, set by hand because selectOnly does not work
    // them out. The new element takes its place and its width, 1100 - 300 = 800, from here.
    interaction.selectionBox[0] = 300, interaction.selectionBox[1] = 100;
    interaction.selectionBox[2] = 1100, interaction.selectionBox[3] = 800;
    const int32_t before = drawing.elementCount;
    choose(cmd::fileExportSelectedEmf);
    ASSERT_EQ(drawing.elementCount, before + 1);
    const elemento& added = drawing.elementList[size_t(before)];
    EXPECT_EQ(added.type(), typeMetafile);
    EXPECT_DOUBLE_EQ(added.x(), 300);
    EXPECT_DOUBLE_EQ(added.f64(off::pictureWidth), 800);
    const Picture* p = pictureStore().find(added.u32(off::metafileHandle));
    ASSERT_NE(p, nullptr);
    imaging::EnhMetaHeader header;
    EXPECT_TRUE(imaging::parseEnhMetaFile(p->bytes.data(), p->bytes.size(), header));
    // The segment stays a line in it.
    const EmfRecords records = walk(std::vector<uint8_t>(p->bytes));
    EXPECT_TRUE(records.ok);
    EXPECT_NE(std::find(records.types.begin(), records.types.end(), uint32_t(U_EMR_POLYPOLYLINE)),
              records.types.end())
        << ::testing::PrintToString(records.types);
    EXPECT_TRUE(fileDialogs().answers.empty());
}

TEST_F(PictureExportAppTest, CopyPutsThePictureOnTheClipboardAndAPastedPictureTakesItsDrawMode) {
    startSmall();
    const int32_t picture = addPicture(1);
    selectOnly({picture});
    EXPECT_FALSE(frame().action(cmd::editPaste)->isEnabled());
    choose(cmd::editCopy);
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(200, 100));
    EXPECT_EQ(copied.pixel(5, 7) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(copied.pixel(150, 50) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(interaction.clipboardDrawMode, 1u);
    EXPECT_EQ(drawing.elementCount, picture);

    // A picture of another program (only the picture on the clipboard) is pasted at the current point.
    QApplication::clipboard()->setImage(copied);
    // Refreshes the state of the commands, so that Paste is enabled for the new clipboard content
    // before it is chosen.
    frame().updateCommandUi();
    interaction.currentPoint = {2000, 1500, 0};
    choose(cmd::editPaste);
    ASSERT_EQ(drawing.elementCount, picture + 1);
    const elemento& pasted = drawing.elementList[size_t(picture)];
    EXPECT_EQ(pasted.type(), typeBitmap);
    // A bare image carries no draw mode, so the pasted element takes the one Copy left in
    // interaction.clipboardDrawMode.
    EXPECT_EQ(pasted.u32(off::drawMode), 1u);
    EXPECT_DOUBLE_EQ(pasted.x(), 2000);
    // 200 and 100 pixels at 254 / 72 units each: a pasted picture also gets one point per pixel.
    EXPECT_NEAR(pasted.f64(off::pictureWidth), 705.5555556, 1e-6);
    EXPECT_NEAR(pasted.f64(off::pictureHeight), 352.7777778, 1e-6);
    const Picture* p = pictureStore().find(pasted.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    EXPECT_EQ(view.pixel(5, 7), 0x00FF00u);
    EXPECT_EQ(view.pixel(150, 50), 0x0000FFu);

    // Cut of the first picture: it leaves the drawing, its picture stays on the clipboard.
    selectOnly({picture});
    choose(cmd::editCut);
    EXPECT_EQ(drawing.elementCount, picture);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(200, 100));
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PictureExportAppTest, ElementsCutWithAPictureArePastedBackWithIt) {
    startSmall();
    drawSegment(1000);
    const int32_t picture = addPicture(1);
    // Copied before the cut, so the comparison at the end does not depend on what becomes of the
    // stored picture when its element goes.
    const std::vector<uint8_t> pixels(
        pictureStore().find(drawing.elementList[size_t(picture - 1)].u32(off::bitmapHandle))->bytes);
    selectOnly({3, picture});
    choose(cmd::editCut);
    ASSERT_EQ(drawing.elementCount, 2);
    frame().updateCommandUi();
    choose(cmd::editPaste); // the records first, with the picture they carry
    ASSERT_EQ(drawing.elementCount, 4);
    // The segment is element 3 and the picture element 4 again, in the order they had before the
    // cut.
    const elemento& pasted = drawing.elementList[3];
    EXPECT_EQ(pasted.type(), typeBitmap);
    EXPECT_DOUBLE_EQ(pasted.x(), 300); // where it was cut from
    EXPECT_EQ(pasted.u32(off::drawMode), 1u);
    const Picture* p = pictureStore().find(pasted.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes, pixels);
    // A second paste gives a second picture of its own.
    choose(cmd::editPaste);
    ASSERT_EQ(drawing.elementCount, 6);
    // The second paste adds elements 5 and 6. A handle of its own means that the two pictures do
    // not share one stored bitmap.
    EXPECT_NE(drawing.elementList[5].u32(off::bitmapHandle), pasted.u32(off::bitmapHandle));
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PictureExportAppTest, APictureCopiedAloneIsPastedAsThatPictureNotAsElementsCopiedBefore) {
    startSmall();
    drawSegment(1000);
    const int32_t picture = addPicture(1);
    selectOnly({3});
    // Index and kind of the single selected element are set to match it, 1 for the segment and 4
    // for the picture, since selectOnly does not touch them.
    interaction.selectedIndex = 3;
    interaction.selectionKind = 1;
    choose(cmd::editCopy); // the segment on the clipboard
    selectOnly({picture});
    interaction.selectedIndex = picture;
    interaction.selectionKind = 4;
    choose(cmd::editCopy);
    interaction.currentPoint = {2000, 1500, 0};
    frame().updateCommandUi();
    choose(cmd::editPaste);
    ASSERT_EQ(drawing.elementCount, picture + 1);
    const elemento& pasted = drawing.elementList[size_t(picture)];
    EXPECT_EQ(pasted.type(), typeBitmap);
    // The place tells the two outcomes apart as well: the picture goes to the current point,
    // whereas the segment came from x = 1000.
    EXPECT_DOUBLE_EQ(pasted.x(), 2000);
}

TEST_F(PictureExportAppTest, CopyWithNothingSelectedIsTheSheetAtSeventyTwoPixelsPerInch) {
    startSmall();
    drawSegment(1000);
    selectOnly({});
    const int32_t before = drawing.elementCount;
    choose(cmd::editCut); // Cut of no picture takes nothing out
    EXPECT_EQ(drawing.elementCount, before);
    const QImage sheet = QApplication::clipboard()->image();
    // This is the full sheet size, without the two pixels that the BMP export takes off.
    EXPECT_EQ(sheet.width(), sheetPixels(drawing.sheetWidth, 72));
    EXPECT_EQ(sheet.height(), sheetPixels(drawing.sheetHeight, 72));
    // The segment from (1000, 100) to (1050, 200) at one pixel per point.
    int dark = 0;
    // At 72 / 254 the segment runs from about (283.5, 28.3) to (297.6, 56.7); the window is that
    // box with a little room at the sides.
    for (int y = 28; y <= 57; ++y)
        for (int x = 282; x <= 298; ++x)
            dark += qGray(sheet.pixel(x, y)) < 128;
    EXPECT_GT(dark, 10);
}

TEST_F(PictureExportAppTest, PasteOfAnEmptyClipboardOrForeignContentChangesNothing) {
    startSmall();
    drawSegment(1000);
    const int32_t before = drawing.elementCount;
    struct Case {
        const char* name;
        std::function<void(QClipboard&)> fill;
    } cases[] = {
        {"empty", [](QClipboard& c) { c.clear(); }},
        {"text", [](QClipboard& c) { c.setText("not a picture"); }},
        {"other data",
         [](QClipboard& c) {
             // The clipboard takes ownership of the object, so it is not deleted here.
             auto* mime = new QMimeData;
             mime->setData("application/x-something", QByteArray("\x01\x02", 2));
             c.setMimeData(mime);
         }},
    };
    for (const Case& c : cases) {
        c.fill(*QApplication::clipboard());
        frame().updateCommandUi();
        EXPECT_FALSE(frame().action(cmd::editPaste)->isEnabled()) << c.name;
        // The handler is called directly because a disabled action would not run it; it has to
        // refuse by itself as well.
        EXPECT_FALSE(onEditPaste()) << c.name;
        EXPECT_EQ(drawing.elementCount, before) << c.name;
    }
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PictureExportAppTest, APictureTooLargeIsReportedAndNothingIsWritten) {
    startSmall();
    drawSegment(1000);
    const int32_t savedWidth = drawing.sheetWidth;
    // A sheet 200 m wide at 700 pixels per inch: over five million pixels across.
    drawing.sheetWidth = 2'000'000;
    testResolutionDialog().resolution = 700;
    fileDialogs().answers.push_back(tempPath("huge.bmp"));
    const int32_t before = drawing.elementCount;
    choose(cmd::fileExportBmp);
    // Put back before the ASSERT, which can leave the test early.
    drawing.sheetWidth = savedWidth;
    ASSERT_EQ(messages().messages.size(), 1u);
    // 100000 pixels across at most: 12 pixels per inch give 94486.
    EXPECT_NE(messages().messages[0].text.find("The largest resolution that fits is 12 pixels per inch."),
              std::string::npos)
        << messages().messages[0].text;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempPath("huge.bmp"))));
    EXPECT_EQ(drawing.elementCount, before);
    EXPECT_EQ(viewState.exportingImage, 0);
}

TEST_F(PictureExportAppTest, CancelledDialogsWriteNothing) {
    startSmall();
    const int32_t picture = addPicture();
    selectOnly({picture});
    for (int id :
         {cmd::fileExportBmp, cmd::fileExportEmf, cmd::fileExportSelectedBmp, cmd::fileExportSelectedEmf}) {
        // One answer is queued for each command and taken by its file dialog; an empty optional
        // stands for Cancel.
        fileDialogs().answers.push_back(std::nullopt); // Cancel
        choose(id);
    }
    // Now the resolution dialog refuses while a usable path is waiting, so the missing file can be
    // put down to that refusal.
    testResolutionDialog().accept = false;
    fileDialogs().answers.push_back(tempPath("cancelled.bmp"));
    choose(cmd::fileExportBmp);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tempPath("cancelled.bmp"))));
    EXPECT_EQ(drawing.elementCount, picture);
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PictureExportAppTest, ImageFromSelectionAddsTheSelectedElementsAsAPictureOverTheirBox) {
    startSmall();
    drawSegment(1000); // from (1000, 100) to (1050, 200)
    drawSegment(3000);
    // The first of the two segments; the second stays unselected and must not show in the picture.
    selectOnly({drawing.elementCount - 1});
    interaction.selectionBox[0] = 900, interaction.selectionBox[1] = 50;
    interaction.selectionBox[2] = 1154, interaction.selectionBox[3] = 304; // one inch square
    const int32_t before = drawing.elementCount;
    // Sets what happens when the command opens its dialog: an empty text cancels, any other is
    // typed in and confirmed. The title pointer is followed later, while the command runs, so the
    // string it points to must still exist then.
    auto answerResolution = [this](QString text, std::string* title = nullptr) {
        appDialogsAnswers.modal = [text, title](QDialog& d) {
            auto* dialog = dynamic_cast<CSoloResDlg*>(&d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return int(QDialog::Rejected);
            if (title) *title = dialog->windowTitle().toStdString();
            EXPECT_EQ(dialog->combo()->currentText(), "72"); // it starts on 72
            if (text.isEmpty()) return int(QDialog::Rejected);
            dialog->combo()->setEditText(text);
            // Clicking the real button runs the dialog's own check of the text. If the text is
            // refused the dialog has not been accepted, and its result is still Rejected.
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        };
    };

    // Cancel, and a resolution that is no number, add nothing; the latter says so and stays open.
    answerResolution("");
    choose(cmd::editImageFromSelection);
    EXPECT_EQ(drawing.elementCount, before);
    answerResolution("1OO");
    choose(cmd::editImageFromSelection);
    EXPECT_EQ(drawing.elementCount, before);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_NE(messages().messages[0].text.find("Pixel/inch resolution"), std::string::npos);
    messages().messages.clear();

    std::string title;
    answerResolution("100", &title);
    const ViewState view = viewState;
    choose(cmd::editImageFromSelection);
    EXPECT_EQ(title, "Resolution");
    ASSERT_EQ(drawing.elementCount, before + 1);
    const elemento& e = drawing.elementList[size_t(before)];
    EXPECT_EQ(e.type(), typeBitmap);
    EXPECT_DOUBLE_EQ(e.x(), 900);
    EXPECT_DOUBLE_EQ(e.y(), 50);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureWidth), 254);
    EXPECT_DOUBLE_EQ(e.f64(off::pictureHeight), 254);
    EXPECT_EQ(e.u32(off::drawMode), 0u);
    EXPECT_EQ(e.i16(off::pixelWidth), 0);
    EXPECT_EQ(attachState.pictureResolution, 100);
    // One inch at 100 pixels per inch, white but for the selected segment (not the other one, and
    // not in the selection's highlight).
    const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
    ASSERT_NE(p, nullptr);
    const imaging::DibView dib = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    ASSERT_TRUE(dib.valid());
    // 254 units at 100 pixels per inch are exactly 100 pixels.
    EXPECT_EQ(dib.width, 100);
    EXPECT_EQ(dib.height, 100);
    int black = 0, other = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint32_t c = dib.pixel(x, y) & 0xFFFFFF;
            black += c == 0;
            other += c != 0 && c != 0xFFFFFF;
        }
    EXPECT_GE(black, 30); // a line of about 44 pixels
    EXPECT_LE(black, 80);
    // Pure black and white shows that neither a highlight colour nor softened edges got into the
    // picture.
    EXPECT_EQ(other, 0);
    // The segment starts at (1000, 100): about (39.4, 19.7) in the picture.
    bool startShown = false;
    for (int y = 18; y <= 21; ++y)
        for (int x = 38; x <= 41; ++x)
            startShown = startShown || (dib.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_TRUE(startShown);
    EXPECT_EQ(viewState.zoomScale, view.zoomScale);
    EXPECT_EQ(viewState.scrollOriginX, view.scrollOriginX);
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_EQ(viewState.selectionHighlightSuppressed, 0);

    // Without a selection, or while the zoom is locked: a beep and nothing else.
    int opened = 0;
    // Counts the dialogs opened; the count must stay at zero, as the refusal has to come before
    // any dialog.
    appDialogsAnswers.modal = [&opened](QDialog&) { return ++opened, int(QDialog::Rejected); };
    for (bool locked : {false, true}) {
        if (locked) {
            // In the locked case a valid selection is made first, so that the lock is the one
            // reason left for the beep.
            selectOnly({before - 1});
            viewState.zoomLocked = 1;
        } else {
            selectOnly({});
        }
        messages().beeps.clear();
        choose(cmd::editImageFromSelection);
        EXPECT_EQ(messages().beeps.size(), 1u);
        EXPECT_EQ(drawing.elementCount, before + 1);
    }
    // Unlocked again, since the view state is global.
    viewState.zoomLocked = 0;
    EXPECT_EQ(opened, 0);
}

} // namespace
