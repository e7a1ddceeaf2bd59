// File > Print, Print Preview and Page Setup in the running program, with or without a printer:
// the drawing goes into a PDF file whose page shows what the screen shows.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

#include "AppFixture.h"
#include "CommandIds.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "PrintCommands.h"

namespace {

class PrintAppTest : public AppTest {
  protected:
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        AppTest::TearDown();
    }
    // File > Page setup, answered with A3 paper upright.
    void chooseA3PortraitInPageSetup() {
        appDialogsAnswers.modal = [](QDialog& d) {
            auto& setup = dynamic_cast<PageSetupDialog&>(d);
            setup.paper->setCurrentIndex(setup.paper->findText(QPageSize::name(QPageSize::A3)));
            QTest::mouseClick(setup.portrait, Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        choose(cmd::filePageSetup);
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

// While the page is drawn and written the bar moves with the wait cursor on, and nothing is yet under
// the file's name; when the command returns the PDF is there whole.
TEST_F(PrintAppTest, APdfTakesItsNameOnlyWhenCompleteWithTheProgressShownMeanwhile) {
    start();
    drawing.countBeforeAdd = drawing.elementCount;
    for (int i = 0; i < 200; ++i)
        addElement(typeSegment, 0, 100 + 30 * i, 200, 0, 300 + 30 * i, 5000, 0, 1 + i % 4, 0, 191);
    const std::string pdf = tempPath("drawing.pdf");
    const QString name = QString::fromStdString(pdf);
    answerPrintToFile();
    fileDialogs().answers = {pdf};
    int seenUnderItsName = 0;
    ProgressWatch watch(frame());
    QObject::connect(frame().bottomBar()->readout()->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                     [&] { seenUnderItsName += QFile::exists(name); });
    choose(cmd::filePrint);
    watch.expectMovedAndTakenDown();
    EXPECT_EQ(seenUnderItsName, 0);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(messages().messages.empty());
    // Nothing else was left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("drawing.pdf")});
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
    chooseA3PortraitInPageSetup();
    EXPECT_EQ(app->state().printLayout.pageSize().id(), QPageSize::A3);
    EXPECT_EQ(app->state().printLayout.orientation(), QPageLayout::Portrait);

    answerPrintToFile();
    const std::string pdf = tempPath("a3.pdf");
    fileDialogs().answers = {pdf};
    choose(cmd::filePrint);
    const QImage page = rasterise(pdf, 20);
    ASSERT_FALSE(page.isNull());
    // A3 portrait: 297 x 420 mm.
    EXPECT_NEAR(double(page.height()) / page.width(), 420.0 / 297.0, 0.01);
}

// The page belongs to the run that chose it: the next start prints on A4 landscape again, and the
// Print dialog says so.
TEST_F(PrintAppTest, APageChosenInOneRunIsNotTheNextRunsPage) {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: Qt's own page setup";
    start();
    chooseA3PortraitInPageSetup();
    ASSERT_EQ(app->state().printLayout.pageSize().id(), QPageSize::A3);
    app.reset();
    start();
    QStringList named;
    appDialogsAnswers.modal = [&named](QDialog& d) {
        for (const QLabel* l : dynamic_cast<PrintDestinationDialog&>(d).findChildren<QLabel*>())
            named << l->text();
        return int(QDialog::Rejected);
    };
    choose(cmd::filePrint);
    EXPECT_TRUE(named.contains(QPageSize::name(QPageSize::A4) + QStringLiteral(", landscape")))
        << named.join('|').toStdString();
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

// The view's scales and what it shows come back whole after each of the three ways a page is made or
// a modal question stops the window: a print to a PDF file, a print preview, and the save question
// of a close that is cancelled.
TEST_F(PrintAppTest, TheViewIsDrawnAsBeforeAfterAPrintAPreviewAndTheSaveQuestion) {
    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    drawing.countBeforeAdd = drawing.elementCount;
    const double w = drawing.sheetWidth, h = drawing.sheetHeight;
    addElement(typeSegment, 0, w * 0.1, h * 0.2, 0, w * 0.8, h * 0.6, 0, 3, 0, 191);
    for (int i = 0; i < 4; ++i) {
        addElement(typeText, 0, w * (0.15 + 0.2 * i), h * (0.3 + 0.1 * i), 0, 0, 0, 0, 0, 100, 0,
                   "Casa Rossi 1:200");
        drawing.elementList[size_t(drawing.elementCount - 1)].setI16(off::fontHeight, int16_t(-12 - 6 * i));
    }
    choose(cmd::viewSheet);
    QTest::qWait(0);
    auto* view = dynamic_cast<CVellumo_3DView*>(frame().view());
    ASSERT_NE(view, nullptr);
    auto shown = [view] {
        view->redrawNow();
        return view->backBuffer().copy();
    };
    const QImage before = shown();
    ASSERT_FALSE(before.isNull());
    const double zoom = viewState.zoomScale, text = viewState.textScale, printer = drawing.printerScale;
    auto expectAsBefore = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(viewState.zoomScale, zoom);
        EXPECT_EQ(viewState.textScale, text);
        EXPECT_EQ(drawing.printerScale, printer);
        EXPECT_EQ(viewState.exportingImage, 0);
        const QImage now = shown();
        ASSERT_EQ(now.size(), before.size());
        int differing = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                differing += (now.pixel(x, y) & 0xFFFFFF) != (before.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(differing, 0);
    };

    answerPrintToFile();
    fileDialogs().answers = {tempPath("drawing.pdf")};
    choose(cmd::filePrint);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(tempPath("drawing.pdf"))));
    expectAsBefore("a print to a PDF file");

    bool previewed = false;
    appDialogsAnswers.modal = [&](QDialog& d) {
        auto* preview = dynamic_cast<QPrintPreviewDialog*>(&d);
        if (!preview) return int(QDialog::Rejected);
        // Shown, the preview draws its page.
        preview->show();
        QTest::qWait(50);
        previewed = preview->findChild<QPrintPreviewWidget*>()->pageCount() == 1;
        preview->hide();
        return int(QDialog::Rejected);
    };
    choose(cmd::filePrintPreview);
    EXPECT_TRUE(previewed);
    expectAsBefore("a print preview");

    messages().answers.push_back(platform::IDCANCEL);
    frame().close();
    ASSERT_TRUE(frame().isVisible());
    expectAsBefore("the save question");
    EXPECT_TRUE(messages().messages.size() == 1);

    // The drawing saved at this zoom, the view zoomed in, and the drawing opened again after the
    // save question: it comes back at its own zoom, its texts at the size that zoom gives them.
    const std::string saved = tempPath("drawing.vlm");
    fileDialogs().answers = {saved};
    choose(cmd::fileSaveAs);
    choose(cmd::viewNormalX2);
    drawSegment(10);
    messages().answers.push_back(platform::IDNO);
    fileDialogs().answers = {saved};
    choose(cmd::fileOpen);
    ASSERT_EQ(messages().messages.size(), 2u);
    expectAsBefore("the save question and an open");
}

} // namespace
