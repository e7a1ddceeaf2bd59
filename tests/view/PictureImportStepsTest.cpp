// The raster import's closing steps and the loader's byte count, whatever the outcome of the picture.
#include <QImage>

#include <fstream>
#include <string>

#include "ModelSeams.h"
#include "PictureImport.h"
#include "Pictures.h"
#include "RenderFixture.h"
#include "ViewSeams.h"

namespace {

class PictureImportStepsTest : public RenderTest {
  protected:
    void TearDown() override {
        testResolutionDialog() = AnsweringResolutionDialog{};
        RenderTest::TearDown();
    }
    static std::string savedPicture(const std::string& name) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(0xFF336699);
        const std::string path = makeTempDir("import-steps-" + name) + "/" + name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }
};

// After the Resolution dialog the frame lays out again and the view repaints, whether a picture was
// added, the dialog was cancelled or the typed resolution was refused; only a file that gives no
// picture ends with no repaint at all.
TEST_F(PictureImportStepsTest, TheFrameLaysOutAndRepaintsAfterTheResolutionDialogWhateverItsAnswer) {
    const std::string picture = savedPicture("steps.bmp");
    const std::string notAPicture = makeTempDir("import-steps-broken") + "/broken.bmp";
    std::ofstream(notAPicture, std::ios::binary) << "no picture here";
    viewState.viewClientLeft = 0;
    viewState.viewClientTop = 0;
    viewState.viewClientRight = 600;
    viewState.viewClientBottom = 400;
    struct Case {
        const char* what;
        const std::string& path;
        bool answered;
        int resolution;
        bool added;
        int repaints;
    } cases[] = {
        {"accepted", picture, true, 72, true, 1},
        {"cancelled", picture, false, 72, false, 1},
        {"refused resolution", picture, true, 0, false, 1},
        {"no picture", notAPicture, true, 72, false, 0},
    };
    for (const Case& c : cases) {
        testResolutionDialog().resolution = c.resolution;
        testResolutionDialog().accept = c.answered;
        modelSeams().window.repaints = 0;
        testViewFrame().clear();
        const int32_t before = drawing.elementCount;
        EXPECT_EQ(pictures::importPictureFile(c.path), c.added) << c.what;
        EXPECT_EQ(drawing.elementCount, before + (c.added ? 1 : 0)) << c.what;
        EXPECT_EQ(drawing.copyPreviousElement, 0) << c.what;
        EXPECT_EQ(modelSeams().window.repaints, c.repaints) << c.what;
        const auto& layouts = testViewFrame().relayouts;
        EXPECT_EQ(static_cast<int>(layouts.size()), c.repaints) << c.what;
        if (c.repaints && !layouts.empty()) {
            EXPECT_EQ(layouts.back().first, 640) << c.what << ": client width + 40";
            EXPECT_EQ(layouts.back().second, 400) << c.what;
        }
    }
}

// The loader counts the bytes it read even when they hold no picture; a file that cannot be opened
// leaves the count at 0.
TEST_F(PictureImportStepsTest, TheLoaderKeepsTheByteCountOfTheFileItRead) {
    pictures::CImportazioneImmagini& loader = pictures::pictureLoader();
    const std::string notAPicture = makeTempDir("import-steps-ten") + "/ten.bmp";
    std::ofstream(notAPicture, std::ios::binary) << "0123456789";
    EXPECT_FALSE(loader.LoadFromFile(notAPicture));
    EXPECT_EQ(loader.dataSize, 10u);
    EXPECT_EQ(loader.width, 0);
    EXPECT_EQ(loader.height, 0);

    recorder().clear();
    EXPECT_FALSE(loader.LoadFromFile(makeTempDir("import-steps-missing") + "/missing.bmp"));
    EXPECT_EQ(loader.dataSize, 0u);
    EXPECT_EQ(recorder().messages.size(), 1u) << "the file error is shown";

    const std::string picture = savedPicture("counted.bmp");
    ASSERT_TRUE(loader.LoadFromFile(picture));
    EXPECT_EQ(loader.dataSize, uint32_t(std::ifstream(picture, std::ios::binary | std::ios::ate).tellg()));
    EXPECT_EQ(loader.width, 40);
    EXPECT_EQ(loader.height, 30);
}

} // namespace
