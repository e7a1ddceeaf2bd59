#include "PrintCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>

#include "AboutDialog.h"
#include "CommandIds.h"
#include "FileDialogs.h"
#include "Printing.h"
#include "Services.h"

namespace {

const QPageLayout kDefaultLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                 QPageLayout::Millimeter);

bool printerInstalled() {
    return !QPrinterInfo::availablePrinters().isEmpty();
}

void report(const QString& text) {
    platform::messageBox(text.toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Prints on a prepared printer with the wait cursor; a printer that does not start is reported.
void printOn(QPrinter& printer) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = printDrawing(printer);
    QApplication::restoreOverrideCursor();
    if (printed) return;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        report(QStringLiteral("The drawing could not be printed to %1: the file cannot be written.")
                   .arg(printer.outputFileName()));
    else
        report(QStringLiteral("The drawing could not be printed: the printer %1 did not start.")
                   .arg(printer.printerName()));
}

void runPrint(QWidget* frame) {
    PrintDestinationDialog destination(frame);
    if (appDialogs().runModal(destination) != QDialog::Accepted) return;
    QPrinter printer(QPrinter::HighResolution);
    if (destination.toFile()) {
        platform::FileDialogRequest request;
        request.save = true;
        request.filter = "PDF files (*.pdf)|*.pdf|All files (*.*)|*.*||";
        request.defaultExtension = ".pdf";
        request.title = PrintDestinationDialog::pdfEntry().toStdString();
        const std::optional<std::string> path = platform::fileDialogs().choose(request);
        if (!path || path->empty()) return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*path));
        printer.setPageLayout(printPageLayout());
        // The window is painted again, with the dialogs gone, before the page is drawn.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        printOn(printer);
        return;
    }
    printer.setPrinterName(destination.printerName());
    printer.setPageLayout(printPageLayout());
    // The printer's own choices (copies, tray); the destination is chosen already.
    QPrintDialog options(&printer, frame);
    options.setOption(QAbstractPrintDialog::PrintSelection, false);
    options.setOption(QAbstractPrintDialog::PrintPageRange, false);
    options.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (appDialogs().runModal(options) != QDialog::Accepted) return;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    printOn(printer);
}

void runPrintPreview(QWidget* frame) {
    QPrinter printer(QPrinter::HighResolution);
    // Without a printer the preview shows the page as it would go into a PDF file.
    if (!printerInstalled()) printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(printPageLayout());
    QPrintPreviewDialog preview(&printer, frame);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [](QPrinter* p) { printDrawing(*p); });
    // Qt's page setup in the preview serves native printers only.
    if (printer.outputFormat() != QPrinter::NativeFormat)
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text()
                    .remove(QLatin1Char('&'))
                    .compare(QStringLiteral("Page setup"), Qt::CaseInsensitive) == 0)
                a->setVisible(false);
    appDialogs().runModal(preview);
    printPageLayout() = printer.pageLayout();
}

void runPageSetup(QWidget* frame) {
    if (printerInstalled()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(printPageLayout());
        QPageSetupDialog dialog(&printer, frame);
        if (appDialogs().runModal(dialog) == QDialog::Accepted) printPageLayout() = printer.pageLayout();
        return;
    }
    PageSetupDialog dialog(frame, printPageLayout());
    if (appDialogs().runModal(dialog) == QDialog::Accepted) printPageLayout() = dialog.chosenLayout();
}

const QPageSize::PageSizeId kPapers[] = {QPageSize::A4,     QPageSize::A3,    QPageSize::A2,
                                         QPageSize::A1,     QPageSize::A0,    QPageSize::A5,
                                         QPageSize::Letter, QPageSize::Legal, QPageSize::Tabloid};

} // namespace

QPageLayout& printPageLayout() {
    static QPageLayout layout = kDefaultLayout;
    return layout;
}

void resetPrintPageLayout() {
    printPageLayout() = kDefaultLayout;
}

QString PrintDestinationDialog::pdfEntry() {
    return QStringLiteral("Print to file (PDF)");
}

PrintDestinationDialog::PrintDestinationDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Print"));
    auto* layout = new QFormLayout(this);
    destinations = new QComboBox(this);
    destinations->setObjectName(QStringLiteral("printDestinations"));
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    int chosen = -1;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        const QString label = info.description().isEmpty() ? info.printerName() : info.description();
        destinations->addItem(label, info.printerName());
        if (info.printerName() == defaultPrinter) chosen = destinations->count() - 1;
    }
    destinations->addItem(pdfEntry(), QString());
    // The default printer; with none installed, the PDF file.
    destinations->setCurrentIndex(chosen >= 0 ? chosen : 0);
    layout->addRow(QStringLiteral("Printer:"), destinations);
    const QPageLayout& page = printPageLayout();
    layout->addRow(QStringLiteral("Page:"),
                   new QLabel(page.pageSize().name() + QStringLiteral(", ") +
                                  (page.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                                                : QStringLiteral("portrait")),
                              this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Print"));
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool PrintDestinationDialog::toFile() const {
    return destinations->currentText() == pdfEntry() && printerName().isEmpty();
}

QString PrintDestinationDialog::printerName() const {
    return destinations->currentData().toString();
}

PageSetupDialog::PageSetupDialog(QWidget* parent, const QPageLayout& layout) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Page Setup"));
    auto* form = new QFormLayout(this);
    paper = new QComboBox(this);
    for (QPageSize::PageSizeId id : kPapers) {
        paper->addItem(QPageSize::name(id), int(id));
        if (layout.pageSize().id() == id) paper->setCurrentIndex(paper->count() - 1);
    }
    form->addRow(QStringLiteral("Paper:"), paper);
    auto* orientation = new QHBoxLayout;
    portrait = new QRadioButton(QStringLiteral("Portrait"), this);
    landscape = new QRadioButton(QStringLiteral("Landscape"), this);
    orientation->addWidget(portrait);
    orientation->addWidget(landscape);
    (layout.orientation() == QPageLayout::Landscape ? landscape : portrait)->setChecked(true);
    form->addRow(QStringLiteral("Orientation:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QPageLayout PageSetupDialog::chosenLayout() const {
    QPageLayout layout = printPageLayout();
    layout.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(paper->currentData().toInt())));
    layout.setOrientation(landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    return layout;
}

void addPrintCommands(CommandHandlers& h, QWidget* frame) {
    h[cmd::filePrint].run = [frame] { runPrint(frame); };
    h[cmd::filePrintPreview].run = [frame] { runPrintPreview(frame); };
    h[cmd::filePageSetup].run = [frame] { runPageSetup(frame); };
}
