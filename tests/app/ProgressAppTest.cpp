// Long work in the running program: the bottom bar's progress bar moves while the work runs, with
// the wait cursor and the window painted meanwhile, and all of it goes when the work is done.
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "AppFixture.h"
#include "CommandIds.h"
#include "DibSection.h"
#include "ElementBuilder.h"
#include "Pictures.h"

namespace {

class ProgressAppTest : public AppTest {
  protected:
    // A 1600 x 1200 picture of 24 bits (5.8 MB in the drawing file), added as a drawing element.
    void addBigPicture() {
        imaging::CDIBSectionLite dib;
        ASSERT_TRUE(dib.create(1600, 1200, 24));
        for (int y = 0; y < 1200; y += 7)
            for (int x = 0; x < 1600; ++x)
                dib.setPixel(x, y, uint32_t(x * 2654435761u));
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle,
                    pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
        drawing.copyPreviousElement = 1;
        drawing.countBeforeAdd = drawing.elementCount;
        addElement(typeBitmap, 0, 100, 100, 0, 1600, 1200, 0, 0, 0, 0);
        drawing.copyPreviousElement = 0;
        setUndoKind(UndoKind::add);
    }
};

TEST_F(ProgressAppTest, SaveAndOpenMoveTheBarAndTakeItAndTheWaitCursorDownAtTheEnd) {
    start();
    addBigPicture();
    const std::string path = tempPath("big.vlm");
    const struct {
        const char* what;
        int command;
    } steps[] = {{"save", cmd::fileSaveAs}, {"open", cmd::fileOpen}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ProgressWatch watch(frame());
        fileDialogs().answers = {path};
        messages().answers.push_back(platform::IDNO);
        choose(step.command);
        watch.expectMovedAndTakenDown();
    }
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.currentFileName, "big.vlm");
}

TEST_F(ProgressAppTest, APictureImportMovesTheBarWhileTheScanIsDecoded) {
    // A 4000 x 3000 photograph of noise: megabytes that take a while to decode.
    QImage scan(4000, 3000, QImage::Format_RGB32);
    uint32_t seed = 1;
    for (int y = 0; y < scan.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(scan.scanLine(y));
        for (int x = 0; x < scan.width(); ++x)
            row[x] = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    }
    const std::string path = tempPath("scan.jpg");
    ASSERT_TRUE(scan.save(QString::fromStdString(path), "JPG", 95));
    start();
    appDialogsAnswers.modal = [](QDialog& resolution) { // OK at the offered 72 points per inch
        QTest::mouseClick(resolution.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        return resolution.result();
    };
    ProgressWatch watch(frame());
    fileDialogs().answers = {path};
    const int32_t before = drawing.elementCount;
    choose(cmd::fileImportImage);
    EXPECT_EQ(drawing.elementCount, before + 1);
    watch.expectMovedAndTakenDown();
    EXPECT_TRUE(messages().messages.empty());
}

} // namespace
