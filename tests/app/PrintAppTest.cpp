// File > Print, Print Preview and Page Setup in the running program, with or without a printer:
// the drawing goes into a PDF file whose page shows what the screen shows.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

#include "AppFixture.h"
#include "CommandIds.h"
#include "ElementBuilder.h"
#include "PrintCommands.h"

namespace {

class PrintAppTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        resetPrintPageLayout();
    }
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        resetPrintPageLayout();
        AppTest::TearDown();
    }
    // The Print dialog answered with the PDF entry; `seen` gets the entry it offered first.
    void answerPrintToFile(QString* seen = nullptr) {
        appDialogsAnswers.modal = [seen](QDialog& d) {
            auto& p = dynamic_cast<PrintDestinationDialog&>(d);
            if (seen) *seen = p.destinations->currentText();
            p.destinations->setCurrentIndex(p.destinations->findText(PrintDestinationDialog::pdfEntry()));
            return int(QDialog::Accepted);
        };
    }
    // The first page of `pdf` at `dpi`, or a null image when pdftoppm is missing or fails.
    QImage rasterise(const std::string& pdf, int dpi) {
        const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
        if (pdftoppm.isEmpty()) return {};
        const QString prefix = QString::fromStdString(pdf + "-page");
        if (QProcess::execute(pdftoppm, {"-r", QString::number(dpi), "-png", "-singlefile",
                                         QString::fromStdString(pdf), prefix}) != 0)
            return {};
        return QImage(prefix + ".png");
    }
};

// The box of the pixels that `take` accepts.
template <class Take> QRect boxOf(const QImage& image, Take take) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (take(image.pixelColor(x, y))) box = box.united(QRect(x, y, 1, 1));
    return box;
}
bool isFrameRed(const QColor& c) {
    return c.red() > 180 && c.red() - c.green() > 8 && c.red() - c.blue() > 8;
}
bool isDark(const QColor& c) {
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

TEST_F(PrintAppTest, PrintToAPdfFilePutsTheDrawingWhereTheScreenShowsIt) {
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    start();
    frame().resize(1200, 850);
    QTest::qWait(0);
    // A cross of thick black strokes in the sheet's lower right quarter.
    drawing.countBeforeAdd = drawing.elementCount;
    const double w = drawing.sheetWidth, h = drawing.sheetHeight;
    ASSERT_GT(w, 0);
    addElement(typeSegment, 0, w * 0.6, h * 0.7, 0, w * 0.9, h * 0.7, 0, 5, 0, 191);
    addElement(typeSegment, 0, w * 0.75, h * 0.55, 0, w * 0.75, h * 0.9, 0, 5, 0, 191);
    choose(cmd::viewSheet);
    QTest::qWait(0);

    QString offered;
    answerPrintToFile(&offered);
    const std::string pdf = tempPath("drawing.pdf");
    fileDialogs().answers = {pdf};
    choose(cmd::filePrint);
    if (QPrinterInfo::availablePrinters().isEmpty()) EXPECT_EQ(offered, PrintDestinationDialog::pdfEntry());
    EXPECT_TRUE(messages().messages.empty());
    ASSERT_FALSE(fileDialogs().requests.empty());
    EXPECT_EQ(fileDialogs().requests.back().defaultExtension, ".pdf");
    EXPECT_TRUE(fileDialogs().requests.back().save);

    const QImage page = rasterise(pdf, 60);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "A4 landscape unless Page Setup says otherwise";
    const QImage screen = frame().view()->grab().toImage();
    const QRect pageFrame = boxOf(page, isFrameRed), screenFrame = boxOf(screen, isFrameRed);
    ASSERT_FALSE(pageFrame.isEmpty());
    ASSERT_FALSE(screenFrame.isEmpty());
    auto inside = [](const QRect& frame) {
        return [frame](const QRect& r) {
            return QRectF(double(r.left() - frame.left()) / frame.width(),
                          double(r.top() - frame.top()) / frame.height(), double(r.width()) / frame.width(),
                          double(r.height()) / frame.height());
        };
    };
    // The dark pixels in the sheet's lower right quarter, where the cross lies.
    auto crossIn = [](const QImage& image, const QRect& frame) {
        QRect box;
        for (int y = frame.center().y(); y <= frame.bottom(); ++y)
            for (int x = frame.center().x(); x <= frame.right(); ++x)
                if (isDark(image.pixelColor(x, y))) box = box.united(QRect(x, y, 1, 1));
        return box;
    };
    const QRectF onPage = inside(pageFrame)(crossIn(page, pageFrame));
    const QRectF onScreen = inside(screenFrame)(crossIn(screen, screenFrame));
    EXPECT_NEAR(onPage.left(), 0.6, 0.015);
    EXPECT_NEAR(onPage.top(), 0.55, 0.015);
    EXPECT_NEAR(onPage.left(), onScreen.left(), 0.015);
    EXPECT_NEAR(onPage.top(), onScreen.top(), 0.015);
    EXPECT_NEAR(onPage.right(), onScreen.right(), 0.015);
    EXPECT_NEAR(onPage.bottom(), onScreen.bottom(), 0.015);
}

TEST_F(PrintAppTest, APrintThatCannotStartSaysSoAndCancelPrintsNothing) {
    start();
    answerPrintToFile();
    const std::string unwritable = tempPath("no-such-folder/drawing.pdf");
    fileDialogs().answers = {unwritable};
    choose(cmd::filePrint);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(messages().messages[0].text,
              "The drawing could not be printed to " + unwritable + ": the file cannot be written.");

    // Cancel in the file dialog, and Cancel in the Print dialog: nothing printed, nothing said.
    messages().clear();
    fileDialogs().answers = {std::nullopt};
    choose(cmd::filePrint);
    appDialogsAnswers.modal = [](QDialog&) { return int(QDialog::Rejected); };
    const size_t asked = fileDialogs().requests.size();
    choose(cmd::filePrint);
    EXPECT_EQ(fileDialogs().requests.size(), asked);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(PrintAppTest, PageSetupWithoutAPrinterChoosesThePageThePdfGets) {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: Qt's own page setup";
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    start();
    appDialogsAnswers.modal = [](QDialog& d) {
        auto& setup = dynamic_cast<PageSetupDialog&>(d);
        setup.paper->setCurrentIndex(setup.paper->findText(QPageSize::name(QPageSize::A3)));
        QTest::mouseClick(setup.portrait, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    choose(cmd::filePageSetup);
    EXPECT_EQ(printPageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(printPageLayout().orientation(), QPageLayout::Portrait);

    answerPrintToFile();
    const std::string pdf = tempPath("a3.pdf");
    fileDialogs().answers = {pdf};
    choose(cmd::filePrint);
    const QImage page = rasterise(pdf, 20);
    ASSERT_FALSE(page.isNull());
    // A3 portrait: 297 x 420 mm.
    EXPECT_NEAR(double(page.height()) / page.width(), 420.0 / 297.0, 0.01);
}

TEST_F(PrintAppTest, ThePreviewOffersNoPageSetupThatCannotServeThePdfPrinter) {
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed";
    start();
    bool previewed = false;
    int pageSetups = 0, pageSetupsShown = 0;
    appDialogsAnswers.modal = [&](QDialog& d) {
        auto* preview = dynamic_cast<QPrintPreviewDialog*>(&d);
        if (!preview) return int(QDialog::Rejected);
        previewed = true;
        for (QAction* a : preview->findChildren<QAction*>())
            if (a->text().remove('&').compare("Page setup", Qt::CaseInsensitive) == 0) {
                ++pageSetups;
                if (a->isVisible()) ++pageSetupsShown;
            }
        return int(QDialog::Rejected);
    };
    choose(cmd::filePrintPreview);
    EXPECT_TRUE(previewed);
    EXPECT_EQ(pageSetups, 1);
    EXPECT_EQ(pageSetupsShown, 0);
    EXPECT_TRUE(messages().messages.empty());
}

} // namespace
