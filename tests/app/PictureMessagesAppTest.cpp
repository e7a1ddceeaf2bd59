// File > Import > Image in the running program, where it goes wrong: every outcome says what
// happened, and Cancel says nothing.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <random>

#include "AppFixture.h"
#include "CommandIds.h"
#include "ResolutionDialog.h"
#include "TestSupport.h"

namespace {

// Drives the picture import through the menu and checks the message texts, the number of elements
// in the drawing and the resolution kept afterwards. Each test calls start(), puts a picture file
// into the temporary folder and passes its path to import, which queues the path as the file
// dialog's answer, plays the user in the resolution dialog and returns the messages shown. The
// messages, the dialog answers and attachState are shared state, so import resets the first two on
// each call and the fixture restores the resolution.
class PictureMessagesAppTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // An accepted dialog changes this value (the first test leaves it at 150), so it is kept
        // here and put back in TearDown, or later tests would start from it.
        resolution_ = attachState.pictureResolution;
    }
    void TearDown() override {
        // The handler that import installs refers to that call's arguments and locals, which are
        // gone once it returns, so it is removed before the base class tears down.
        appDialogsAnswers.modal = nullptr;
        AppTest::TearDown();
        attachState.pictureResolution = resolution_;
    }
    int resolution_ = 0;
    // The pattern varies from pixel to pixel, so the JPEG has enough data to be cut at several
    // places. Pixel (40, 3) gets red 280 % 256 = 24, green 15 and blue 40 ^ 3 = 43.
    std::string writeJpeg(const std::string& name, int width, int height) {
        QImage photo(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                photo.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
        const std::string path = tempPath(name);
        EXPECT_TRUE(photo.save(QString::fromStdString(path), "JPG", 90));
        return path;
    }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before the path is returned. An empty vector gives an existing file of 0 bytes.
    std::string writeBytes(const std::string& name, const std::vector<char>& bytes) {
        const std::string path = tempPath(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    // Imports `path` through the menu, the Resolution dialog answered by `typed` in turn (each typed
    // into the field and OK clicked; an empty entry clicks Cancel). Returns the texts of the messages.
    std::vector<std::string> import(const std::string& path, std::vector<QString> typed,
                                    int* dialogRuns = nullptr) {
        messages().clear();
        fileDialogs().answers = {path};
        appDialogsAnswers.modal = [&](QDialog& d) {
            // Casting to a reference throws if some other dialog opens, so an unexpected one
            // cannot pass unnoticed.
            auto& dialog = dynamic_cast<CRisoluzioneUtenteDlg&>(d);
            if (dialogRuns) ++*dialogRuns;
            auto* box = dialog.findChild<QDialogButtonBox*>();
            // A refused value leaves the dialog unaccepted and the loop types the next one into
            // the same dialog. If the entries run out first, the result is still not Accepted.
            for (const QString& text : typed) {
                if (text.isEmpty()) {
                    QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                    break;
                }
                // Typing then replaces the field's content; otherwise "0" could be appended to the
                // refused "abc".
                dialog.combo()->lineEdit()->selectAll();
                QTest::keyClicks(dialog.combo()->lineEdit(), text);
                QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
                if (dialog.result() == QDialog::Accepted) break;
            }
            return dialog.result();
        };
        choose(cmd::fileImportImage);
        std::vector<std::string> texts;
        for (const auto& m : messages().messages)
            texts.push_back(m.text);
        return texts;
    }
};

TEST_F(PictureMessagesAppTest, TheResolutionDialogIsSilentOnCancelAndNamesTheFieldOfABadValue) {
    start();
    const std::string photo = writeJpeg("photo.jpg", 60, 40);
    // Cancel must add nothing, so this count also serves the second import below.
    const int32_t before = drawing.elementCount;

    EXPECT_TRUE(import(photo, {QString()}).empty()) << "Cancel says nothing";
    EXPECT_EQ(drawing.elementCount, before);

    // Text that is no number, and a resolution of 0, keep the dialog open with a message naming
    // the field; the value typed next is taken.
    const std::vector<std::string> texts = import(photo, {"abc", "0", "150"});
    // One message for each refused value and none for 150; the assertion also guards the indexing
    // that follows.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Points/Inch Resolution: \"abc\" is not a number.");
    EXPECT_NE(texts[1].find("Points/Inch Resolution: 0 lies outside"), std::string::npos) << texts[1];
    ASSERT_EQ(drawing.elementCount, before + 1);
    EXPECT_EQ(attachState.pictureResolution, 150);
    // 60 pixels at 150 per inch: 60 / 150 inch = 101.6 tenths of a millimetre.
    EXPECT_NEAR(drawing.elementList.element(static_cast<size_t>(drawing.elementCount)).f64(off::pictureWidth),
                101.6, 0.01);
}

TEST_F(PictureMessagesAppTest, APictureThatCannotBeDecodedOrDecodesInPartSaysSo) {
    start();
    // The fixed seed gives the same noise in every run.
    std::mt19937 random(5);
    std::vector<char> noise(4000);
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string whole = writeJpeg("whole.jpg", 400, 300);
    std::vector<char> jpeg;
    {
        std::ifstream in(whole, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(jpeg.size(), 2000u);
    // Half the file keeps the headers and part of the pixel data, so some of the picture can be
    // shown. The first 200 bytes end before the pixel data, so nothing can.
    const std::vector<char> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
    const std::vector<char> headerOnly(jpeg.begin(), jpeg.begin() + 200);

    const struct {
        const char* name;
        std::vector<char> bytes;
        bool added;
        const char* says;
    } cases[] = {
        {"noise.jpg", noise, false, "The picture noise.jpg cannot be read: it is not a picture in a format"},
        {"empty.png", {}, false, "The picture empty.png cannot be read"},
        {"header.jpg", headerOnly, false,
         "The picture header.jpg cannot be read: it is damaged or cut short."},
        {"cut.jpg", cut, true, "The picture cut.jpg was read only in part ("},
    };
    for (const auto& c : cases) {
        const int32_t before = drawing.elementCount;
        int dialogRuns = 0;
        // The "100" is typed only for cut.jpg; for the others the dialog must not open, which
        // dialogRuns confirms.
        const std::vector<std::string> texts = import(writeBytes(c.name, c.bytes), {"100"}, &dialogRuns);
        EXPECT_EQ(drawing.elementCount, before + (c.added ? 1 : 0)) << c.name;
        EXPECT_EQ(dialogRuns, c.added ? 1 : 0) << c.name << ": the resolution is asked only of a picture";
        ASSERT_EQ(texts.size(), 1u) << c.name;
        // rfind from position 0 can match only at the start, so this compares the beginning and
        // leaves the rest of the message open.
        EXPECT_EQ(texts[0].rfind(c.says, 0), 0u) << texts[0];
    }
    // A whole picture says nothing.
    EXPECT_TRUE(import(whole, {"100"}).empty());
}

// The Open dialog's first filter lists every ending the import reads, and each raster ending in it
// gives a picture (the metafiles have tests of their own).
TEST_F(PictureMessagesAppTest, EveryPictureEndingTheOpenDialogOffersImports) {
    start();
    import(std::string(), {});
    // The import above is made only for the request it leaves in the file dialog's record, whose
    // filter is read next.
    ASSERT_FALSE(fileDialogs().requests.empty());
    const auto filters = platform::splitFilter(fileDialogs().requests.back().filter);
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters[0].second, "*.png;*.tif;*.tiff;*.jpeg;*.jpg;*.bmp;*.dib;*.gif;*.ico;*.emf;*.wmf");
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(qRgb(10, 120, 200));
    const struct {
        const char* ending;
        const char* format; // as Qt writes it; null: bytes below
    } formats[] = {{"png", "PNG"}, {"tif", "TIFF"}, {"tiff", "TIFF"}, {"jpeg", "JPG"}, {"jpg", "JPG"},
                   {"bmp", "BMP"}, {"dib", "BMP"},  {"gif", nullptr}, {"ico", "ICO"}};
    for (const auto& f : formats) {
        const std::string path = tempPath(std::string("picture.") + f.ending);
        // The format is named because an ending need not be a format name: "dib" holds BMP data.
        // Qt has no GIF writer, so that file is written from bytes, under the same name that path
        // holds.
        if (f.format) {
            ASSERT_TRUE(picture.save(QString::fromStdString(path), f.format)) << f.ending << ": no writer";
        } else {
            writeBytes("picture.gif",
                       {'G', 'I',        'F', '8', '9', 'a', 1,          0,    1, 0, char(0x80), 0,
                        0,   char(0xFF), 0,   0,   0,   0,   char(0xFF), 0x2C, 0, 0, 0,          0,
                        1,   0,          1,   0,   0,   2,   2,          0x44, 1, 0, 0x3B});
        }
        // The semicolon matters: "*.tif" alone would also be found inside "*.tiff". It works for
        // each ending here because the filter's last one, "*.wmf", is not in the table.
        ASSERT_NE(filters[0].second.find(std::string("*.") + f.ending + ";"), std::string::npos) << f.ending;
        // Pictures pile up in the same drawing, so the count is taken anew in each round.
        const int32_t before = drawing.elementCount;
        EXPECT_TRUE(import(path, {"100"}).empty()) << f.ending;
        EXPECT_EQ(drawing.elementCount, before + 1) << f.ending;
    }
}

} // namespace
