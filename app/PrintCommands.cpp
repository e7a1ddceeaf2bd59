/*
 * Runs printing, print preview and page setup on one page layout that the caller owns and passes
 * by reference. Printing first asks for a destination: a PDF goes through a file dialog to a save
 * that takes the name only when complete, a printer goes through its own options dialog. Both
 * ways, like the preview, draw with printDrawing and take the page from the shared layout. Only
 * the preview and the page setup write that layout back, so a page chosen there is the one the
 * next print uses. After printing, the view is invalidated before a failure is reported.
 */
#include "PrintCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>

#include "AboutDialog.h"
#include "Archive.h"
#include "AtomicFile.h"
#include "CommandIds.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "Printing.h"
#include "Services.h"

namespace {

bool printerInstalled() {
    // The list is asked for on each call rather than kept, so the preview and the page setup each
    // decide on the answer at that moment.
    return !QPrinterInfo::availablePrinters().isEmpty();
}

void report(const QString& text) {
    platform::messageBox(text.toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Prints on a prepared printer with the wait cursor and the progress in the bottom bar; a printer
// that does not start is reported.
void printOn(QPrinter& printer) {
    bool printed = false;
    {
        // The block ends the progress and the wait cursor before the view is invalidated and
        // before a message box can open; without it the wait cursor would still be on over the
        // message.
        WorkProgress work;
        // The bar stands in the bottom bar from the start: a page of one large picture reports
        // nothing until the picture is drawn.
        work.show(0);
        printed = printDrawing(printer, [&work](int percent) { work.show(percent); });
    }
    // The view was not drawn while the page was: its zoom was the page's.
    documentWindow()->invalidateView();
    if (!printed)
        report(QStringLiteral("The drawing could not be printed: the printer %1 did not start.")
                   .arg(printer.printerName()));
}

// A write-only device on the temporary file of a save.
class SaveDevice : public QIODevice {
  public:
    // The device is open from construction, so it can be handed to a writer at once. It holds only
    // a reference, so the file must outlive it.
    explicit SaveDevice(ByteFile& file) : file_(file) { open(QIODevice::WriteOnly); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write counts only when the file took all of it: if 4000 of 4096 bytes go in, the result is
    // -1 and not 4000, so the writer sees an error instead of a short count.
    qint64 writeData(const char* data, qint64 size) override {
        return file_.write(data, size_t(size)) == size_t(size) ? size : -1;
    }

  private:
    ByteFile& file_;
};

// Prints to the PDF file `path`, with the wait cursor and the progress in the bottom bar. The file is
// written beside it under no name of its own and takes the name only when complete, so no one sees a
// part of a PDF; a failure is reported and leaves no new file.
void printToFile(const std::string& path, const QPageLayout& layout) {
    std::string problem;
    bool saved = false;
    {
        WorkProgress work;
        work.show(0);
        saved = writeFileAtomically(
            path,
            [&work, &layout](ByteFile& file) {
                // The order of these two matters: the writer is destroyed before the device it
                // writes to, and both are gone when the callback returns to the save.
                SaveDevice device(file);
                QPdfWriter writer(&device);
                writer.setResolution(1200);
                writer.setPageLayout(layout);
                writer.setCreator(QStringLiteral("Vellumo_3D"));
                // The callback returns nothing, so an exception is its way to say that the page
                // was not drawn; a normal return would pass for a complete PDF.
                if (!printDrawing(writer, [&work](int percent) { work.show(percent); }))
                    throw ArchiveError("the page could not be drawn");
            },
            problem);
    }
    documentWindow()->invalidateView();
    if (!saved)
        report(QStringLiteral("The drawing could not be printed to %1: the file cannot be written.")
                   .arg(QString::fromStdString(path)));
}

// The layout is const here: a page changed in the printer's own dialog stays with the local
// printer and does not reach later prints. Cancelling any of the dialogs ends the command with
// nothing printed.
void runPrint(QWidget* frame, const QPageLayout& layout) {
    PrintDestinationDialog destination(frame, layout);
    if (appDialogs()->runModal(destination) != QDialog::Accepted) return;
    QPrinter printer(QPrinter::HighResolution);
    if (destination.toFile()) {
        platform::FileDialogRequest request;
        request.save = true;
        request.filter = "PDF files (*.pdf)|*.pdf|All files (*.*)|*.*||";
        request.defaultExtension = ".pdf";
        request.title = PrintDestinationDialog::pdfEntry().toStdString();
        const std::optional<std::string> path = platform::fileDialogs()->choose(request);
        // No path and an empty path both count as a cancelled choice, so nothing is drawn and
        // nothing is reported.
        if (!path || path->empty()) return;
        printToFile(*path, layout);
        return;
    }
    // The printer is chosen before the page is set, so that the layout is applied to the device
    // that will print it.
    printer.setPrinterName(destination.printerName());
    printer.setPageLayout(layout);
    // The printer's own choices (copies, tray); the destination is chosen already.
    QPrintDialog options(&printer, frame);
    options.setOption(QAbstractPrintDialog::PrintSelection, false);
    options.setOption(QAbstractPrintDialog::PrintPageRange, false);
    options.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (appDialogs()->runModal(options) != QDialog::Accepted) return;
    printOn(printer);
}

// The page setup action of the preview is found by its caption, with the shortcut mark removed and
// case ignored, so "&Page Setup" matches. The text is a copy, so the action's own caption keeps
// its mark.
void runPrintPreview(QWidget* frame, QPageLayout& layout) {
    QPrinter printer(QPrinter::HighResolution);
    // Without a printer the preview shows the page as it would go into a PDF file.
    if (!printerInstalled()) printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(layout);
    QPrintPreviewDialog preview(&printer, frame);
    // The preview asks for its pages through this signal, and again when its page settings change,
    // so the drawing is produced afresh on each call.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [](QPrinter* p) { printDrawing(*p); });
    // Qt's page setup in the preview serves native printers only.
    if (printer.outputFormat() != QPrinter::NativeFormat)
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text()
                    .remove(QLatin1Char('&'))
                    .compare(QStringLiteral("Page setup"), Qt::CaseInsensitive) == 0)
                a->setVisible(false);
    appDialogs()->runModal(preview);
    // The result of the dialog is not looked at: a page changed in the preview is kept however the
    // window is closed.
    layout = printer.pageLayout();
}

// With a printer installed, Qt's dialog edits a temporary printer that starts with the current
// layout; otherwise PageSetupDialog works on a copy. Either way the shared layout changes only on
// OK.
void runPageSetup(QWidget* frame, QPageLayout& layout) {
    if (printerInstalled()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(layout);
        QPageSetupDialog dialog(&printer, frame);
        if (appDialogs()->runModal(dialog) == QDialog::Accepted) layout = printer.pageLayout();
        return;
    }
    PageSetupDialog dialog(frame, layout);
    if (appDialogs()->runModal(dialog) == QDialog::Accepted) layout = dialog.chosenLayout();
}

// The order is that of the list on screen. A4 stands first, so it stays selected when the current
// page size is not among these.
const QPageSize::PageSizeId kPapers[] = {QPageSize::A4,     QPageSize::A3,    QPageSize::A2,
                                         QPageSize::A1,     QPageSize::A0,    QPageSize::A5,
                                         QPageSize::Letter, QPageSize::Legal, QPageSize::Tabloid};

} // namespace

QString PrintDestinationDialog::pdfEntry() {
    return QStringLiteral("Print to file (PDF)");
}

PrintDestinationDialog::PrintDestinationDialog(QWidget* parent, const QPageLayout& page) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Print"));
    auto* layout = new QFormLayout(this);
    destinations = new QComboBox(this);
    destinations->setObjectName(QStringLiteral("printDestinations"));
    const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
    // Stays -1 unless the default printer turns up. If the second of two printers is the default,
    // the count is 2 once it is added and chosen becomes 1. Without a match index 0 is used: the
    // first printer, or the PDF entry when it is alone.
    int chosen = -1;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        // The description is only for show; the printer name goes along as item data, because
        // QPrinter is set up by name.
        const QString label = info.description().isEmpty() ? info.printerName() : info.description();
        destinations->addItem(label, info.printerName());
        if (info.printerName() == defaultPrinter) chosen = destinations->count() - 1;
    }
    // An empty name as item data marks the PDF entry.
    destinations->addItem(pdfEntry(), QString());
    // The default printer; with none installed, the PDF file.
    destinations->setCurrentIndex(chosen >= 0 ? chosen : 0);
    layout->addRow(QStringLiteral("Printer:"), destinations);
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
    // Label and data must both match: a printer whose description reads like the PDF entry still
    // has a name, and is printed on.
    return destinations->currentText() == pdfEntry() && printerName().isEmpty();
}

QString PrintDestinationDialog::printerName() const {
    return destinations->currentData().toString();
}

PageSetupDialog::PageSetupDialog(QWidget* parent, const QPageLayout& layout)
    : QDialog(parent), given_(layout) {
    setWindowTitle(QStringLiteral("Page Setup"));
    auto* form = new QFormLayout(this);
    paper = new QComboBox(this);
    for (QPageSize::PageSizeId id : kPapers) {
        paper->addItem(QPageSize::name(id), int(id));
        if (layout.pageSize().id() == id) paper->setCurrentIndex(paper->count() - 1);
    }
    form->addRow(QStringLiteral("Paper:"), paper);
    auto* orientation = new QHBoxLayout;
    // Both buttons have the dialog as parent, so Qt keeps them exclusive: checking one at the
    // start is enough, and chosenLayout needs to look at only one of them.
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
    QPageLayout layout = given_;
    // The item data is the page size id that the constructor stored as an int, so the paper's
    // displayed name is never parsed.
    layout.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(paper->currentData().toInt())));
    layout.setOrientation(landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    return layout;
}

// The handlers keep the frame pointer and a reference to the layout, not copies, so both must live
// as long as the handlers can run. The shared reference is what carries a page from one command to
// the next.
void addPrintCommands(CommandHandlers& h, QWidget* frame, QPageLayout& layout) {
    h[cmd::filePrint].run = [frame, &layout] { runPrint(frame, layout); };
    h[cmd::filePrintPreview].run = [frame, &layout] { runPrintPreview(frame, layout); };
    h[cmd::filePageSetup].run = [frame, &layout] { runPageSetup(frame, layout); };
}
