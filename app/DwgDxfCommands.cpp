/*
 * Runs the drawing parameters dialog, the export options dialog, and the import and export of DWG
 * and DXF files. An import reads the file into a database, checks it, has the scale and units
 * confirmed, and only then converts the database into drawing elements. The database being
 * converted is held in the global kitDatabase. Errors thrown by the kit are caught here and become
 * messages, so callers see only a result value. Commands and opening by path share the same
 * reading and checking steps.
 */
#include "DwgDxfCommands.h"
#include "AboutDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>

#include "Document.h"
#include "DrawingView.h"
#include "DwgDxfExport.h"
#include "DwgDxfImport.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "KitHost.h"
#include "MainFrame.h"
#include "ParameterFiles.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"
#include "Zoom.h"

namespace {

void report(const std::string& text) {
    platform::messageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

std::string fileNameOf(const std::string& path) {
    return CVellumo_3DDoc::fileNameOf(path);
}

// The scroll bars are synchronised only if a main frame exists; the document window is needed in
// either case.
void repaintDrawing() {
    if (CMainFrame* f = theMainFrame()) f->syncScrollBars();
    documentWindow()->invalidateView();
}

int runDialog(QDialog& d) {
    return appDialogs()->runModal(d);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Drawing parameters

CParametriGraficoDlg::CParametriGraficoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Drawing Parameters"));
    setObjectName(QStringLiteral("drawingParametersDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    scale_ = new QLineEdit(this);
    scale_->setObjectName(QStringLiteral("scale"));
    width_ = new QLineEdit(this);
    width_->setObjectName(QStringLiteral("sheetWidth"));
    height_ = new QLineEdit(this);
    height_->setObjectName(QStringLiteral("sheetHeight"));
    fields->addRow(QStringLiteral("Design Scale                      1:"), scale_);
    fields->addRow(QStringLiteral("Sheet width (cm):"), width_);
    fields->addRow(QStringLiteral("Sheet height (cm):"), height_);
    layout->addLayout(fields);

    auto* unitBox = new QGroupBox(QStringLiteral("Unit of Measure"), this);
    auto* unitLayout = new QGridLayout(unitBox);
    units_ = new QButtonGroup(this);
    // The button id is the index into kUnitLabels, and it is also the number the form carries as
    // unitRadio. The grid has four columns, so index 5 lands in row 1, column 1, counted from 0.
    for (int i = 0; i < static_cast<int>(kUnitLabels.size()); ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kUnitLabels[static_cast<size_t>(i)]), unitBox);
        units_->addButton(b, i);
        unitLayout->addWidget(b, i / 4, i % 4);
    }
    layout->addWidget(unitBox);

    auto* angleRow = new QHBoxLayout;
    angleRow->addWidget(new QLabel(QStringLiteral("Angles:"), this));
    angles_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kAngleSystemLabels[static_cast<size_t>(i)]), this);
        angles_->addButton(b, i);
        angleRow->addWidget(b);
    }
    layout->addLayout(angleRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role keeps Save and Restore from emitting accepted or rejected, so the dialog
    // stays open after either of them.
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::ActionRole);
    QPushButton* restore = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CParametriGraficoDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &CParametriGraficoDlg::OnSave);
    connect(restore, &QPushButton::clicked, this, &CParametriGraficoDlg::OnRestore);
    layout->addWidget(buttons);

    setForm(drawingParametersFormFromState());
}

// The texts are taken over unchecked; drawingParametersFormProblem judges them later. With no unit
// checked, unitRadio is -1, whereas a missing angle choice becomes 0.
DrawingParametersForm CParametriGraficoDlg::form() const {
    DrawingParametersForm f;
    f.scaleText = scale_->text().toStdString();
    f.widthText = width_->text().toStdString();
    f.heightText = height_->text().toStdString();
    f.unitRadio = units_->checkedId();
    f.angleRadio = angles_->checkedId() < 0 ? 0 : angles_->checkedId();
    return f;
}

void CParametriGraficoDlg::setForm(const DrawingParametersForm& f) {
    scale_->setText(QString::fromStdString(f.scaleText));
    width_->setText(QString::fromStdString(f.widthText));
    height_->setText(QString::fromStdString(f.heightText));
    if (QAbstractButton* b = units_->button(f.unitRadio)) {
        b->setChecked(true);
    } else if (units_->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment. Without this, a form whose unitRadio matches no button would go on
        // showing the previous unit.
        units_->setExclusive(false);
        units_->checkedButton()->setChecked(false);
        units_->setExclusive(true);
    }
    if (QAbstractButton* b = angles_->button(f.angleRadio)) b->setChecked(true);
}

// Invalid fields are reported and nothing is written. After a valid form the parameters are
// derived again even if the writing failed, and the dialog stays open in each case.
void CParametriGraficoDlg::OnSave() {
    const DrawingParametersForm f = form();
    const std::string problem = drawingParametersFormProblem(f);
    if (!problem.empty()) {
        report(problem);
        return;
    }
    std::string writeProblem;
    if (!saveDrawingParametersForm(f, writeProblem))
        report("The drawing parameters could not be saved: " + writeProblem);
    deriveDrawingParameters();
}

// The form starts out with what is typed now, so a value that the restore does not touch survives
// the round trip.
void CParametriGraficoDlg::OnRestore() {
    DrawingParametersForm f = form();
    restoreDrawingParametersForm(f);
    setForm(f);
}

// The OK button is connected here. The values are applied before the base class closes the dialog,
// so a caller that sees Accepted can count on them being in force.
void CParametriGraficoDlg::accept() {
    const DrawingParametersForm f = form();
    const std::string problem = drawingParametersFormProblem(f);
    if (!problem.empty()) {
        report(problem);
        return; // the dialog stays open
    }
    applyDrawingParametersForm(f, false);
    QDialog::accept();
}

bool runDrawingParameters(QWidget* parent) {
    CParametriGraficoDlg d(parent);
    const bool ok = runDialog(d) == QDialog::Accepted;
    // Derivation and repaint follow Cancel as well as OK; the return value alone tells the two
    // apart.
    deriveDrawingParameters();
    repaintDrawing();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Export options

COpzioniEsportaDWGDlg::COpzioniEsportaDWGDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("DXF/DWG Export Options"));
    setObjectName(QStringLiteral("exportOptionsDialog"));
    auto* layout = new QHBoxLayout(this);
    auto* formatBox = new QGroupBox(QStringLiteral("Format:"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    formats_ = new QButtonGroup(this);
    for (const dwgexport::ExportFormatChoice& choice : dwgexport::kExportFormats) {
        auto* b = new QRadioButton(QString::fromLatin1(choice.label), formatBox);
        formats_->addButton(b, static_cast<int>(choice.format));
        formatLayout->addWidget(b);
    }
    auto* versionBox = new QGroupBox(QStringLiteral("Version:"), this);
    auto* versionLayout = new QVBoxLayout(versionBox);
    versions_ = new QButtonGroup(this);
    for (const dwgexport::ExportVersionChoice& choice : dwgexport::kExportVersions) {
        auto* b = new QRadioButton(QString::fromLatin1(choice.label), versionBox);
        versions_->addButton(b, static_cast<int>(choice.version));
        versionLayout->addWidget(b);
    }
    auto* right = new QVBoxLayout;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);
    right->addStretch();
    layout->addWidget(formatBox);
    layout->addWidget(versionBox);
    layout->addLayout(right);
    // Default-constructed options decide which buttons are checked at first.
    setOptions({});
}

// The buttons' ids are the choices' own values; one of each group is always checked.
dwgexport::ExportOptions COpzioniEsportaDWGDlg::options() const {
    const auto format = static_cast<dwgexport::ExportFormat>(formats_->checkedId());
    // The save type follows from the format: dwg gives Dwg, and every other format is saved as
    // Dxf.
    const kit::SaveType type =
        format == dwgexport::ExportFormat::dwg ? kit::SaveType::Dwg : kit::SaveType::Dxf;
    return {format, type, static_cast<dwgexport::ExportVersion>(versions_->checkedId())};
}

// A value that matches no button leaves that group's choice as it was.
void COpzioniEsportaDWGDlg::setOptions(const dwgexport::ExportOptions& options) {
    if (QAbstractButton* b = formats_->button(static_cast<int>(options.exportFormat))) b->setChecked(true);
    if (QAbstractButton* b = versions_->button(static_cast<int>(options.exportVersion))) b->setChecked(true);
}

// ---------------------------------------------------------------------------------------------
// Import and export

std::unique_ptr<kit::Database> readDwgDxfReported(const std::string& path) {
    // Returns null once a kit error has been reported. The wait cursor belongs to the try block,
    // so it is destroyed before the message box opens. The error code's description goes to
    // standard output, while the user sees the exception's own text.
    try {
        WaitCursor wait;
        return kit::readFile(&myServices(), path, dwgimport::importReadOptions());
    } catch (const kit::KitError& e) {
        std::printf("%s\n", myServices().getErrorDescription(e.code()).c_str());
        std::fflush(stdout);
        myServices().ShowProgressBar();
        report("The file \"" + fileNameOf(path) + "\" cannot be read: " + e.what());
        return nullptr;
    }
}

// Tests whether the database can be imported without converting it, so a refusal comes before the
// drawing is touched.
bool checkDwgDxfReported(const std::string& path, const kit::Database& db) {
    try {
        dwgimport::checkModelSpaceImport(db);
        return true;
    } catch (const kit::KitError& e) {
        report("The file \"" + fileNameOf(path) + "\" cannot be imported: " + e.what());
        return false;
    }
}

// A database passed in skips both reading and checking, so it must already have passed them, as
// one from prepareDwgDxfByPath has. False means the file was refused or its conversion failed, and
// the message has been shown by then. Cancelling the parameters dialog counts as true.
bool importDwgDxf(const std::string& path, QWidget* parent, std::unique_ptr<kit::Database> read) {
    struct Repaint {
        // The destructor repaints on every way out, early returns included. Being declared first,
        // it runs last, after the colour menu has been rebuilt.
        ~Repaint() { repaintDrawing(); }
    } repaint;
    // The file is read and checked before anything is asked or changed: one the import must refuse
    // leaves the drawing and its parameters as they were.
    if (!read) {
        read = readDwgDxfReported(path);
        if (!read) return false;
        if (!checkDwgDxfReported(path, *read)) {
            // A file that was read but failed the check still replaces the global database; one
            // that could not be read leaves the old one in place.
            kitDatabase = std::move(read);
            return false;
        }
    }
    // The scale and units the conversion uses are confirmed next.
    CParametriGraficoDlg parameters(parent);
    // On Cancel the database just read is dropped with the parameter, and kitDatabase keeps its
    // former content.
    if (runDialog(parameters) != QDialog::Accepted) return true;
    // The confirmed scale and units must be worked out before the conversion below uses them.
    deriveDrawingParameters();
    // The conversion works on the global database, so ownership moves there first; read is null
    // from here on.
    kitDatabase = std::move(read);
    dwgimport::ImportOutcome outcome;
    const int16_t coloursBefore = drawing.colorCount;
    // Colours the file brings are added to the colour table: the Color menu shows them as after Open.
    struct ColourMenu {
        int16_t before;
        // This also runs when the conversion throws, because colours may have been added before it
        // stopped. With 16 colours before and 18 after, the menu is rebuilt; with an equal count
        // it is left alone.
        ~ColourMenu() {
            if (drawing.colorCount != before) frameMenus()->rebuildColorMenu(colorTableNames());
        }
    } colourMenu{coloursBefore};
    try {
        WaitCursor wait;
        outcome = dwgimport::importModelSpace(*kitDatabase);
    } catch (const kit::KitError& e) {
        report("The file \"" + fileNameOf(path) + "\" cannot be imported: " + e.what());
        return false;
    }
    // Reached only after a conversion that did not throw; a failed one returns above without
    // touching selection or zoom.
    clearSelectionForUndo();
    // A file read only up to the entity limit keeps what came first, as a full store does.
    if (outcome.storeFull || kitDatabase->cutAtEntityLimit)
        report("The drawing is full: the import of \"" + fileNameOf(path) + "\" kept the first " +
               std::to_string(outcome.elementsAdded) + " elements.");
    // The view shows what came in.
    if (outcome.elementsAdded > 0) {
        setZoom(ViewMode::zoomAll);
        viewState.viewMode = ViewMode::zoomAll;
    }
    return true;
}

void exportDwgDxf(QWidget* parent, dwgexport::ExportOptions& lastExport) {
    COpzioniEsportaDWGDlg dialog(parent);
    if (runDialog(dialog) != QDialog::Accepted) return;
    const dwgexport::ExportOptions options = dialog.options();
    // The options are remembered as soon as their dialog is accepted, so they persist even if the
    // file choice is then cancelled or the writing fails.
    lastExport = options;
    const bool dwg = options.exportFormat == dwgexport::ExportFormat::dwg;
    platform::FileDialogRequest request;
    request.save = true;
    // Extension and filter follow the chosen format. The filter is a list of label and pattern
    // pairs separated by bars and closed by a double bar.
    request.defaultExtension = dwg ? ".dwg" : ".dxf";
    request.filter = dwg ? "(*.dwg)|*.dwg|All files (*.*)|*.*||" : "(*.dxf)|*.dxf|All files (*.*)|*.*||";
    const std::optional<std::string> path = platform::fileDialogs()->choose(request);
    if (!path) return;
    try {
        WaitCursor wait;
        dwgexport::writeDwgDxf(*path, options, &myServices());
    } catch (const kit::KitError& e) {
        std::printf("OdError: %s\n", myServices().getErrorDescription(e.code()).c_str());
        std::fflush(stdout);
        report("The file \"" + fileNameOf(*path) + "\" could not be written: " + e.what());
    }
}

// The export handler holds lastExport by reference, so that object must live as long as the
// command table. The frame is captured as a plain pointer and serves as the dialogs' parent.
void addDwgDxfCommands(CommandHandlers& h, QWidget* frame, dwgexport::ExportOptions& lastExport) {
    h[cmd::fileImportDwg].run = [frame] { // File > Import > DWG/DXF
        platform::FileDialogRequest request;
        request.filter = "(*.dwg)|*.dwg|(*.dxf)|*.dxf|All Files (*.*)|*.*||";
        request.title = "Open a DWG/DXF file";
        const std::optional<std::string> path = platform::fileDialogs()->choose(request);
        if (!path) {
            // A cancelled choice never reaches importDwgDxf, whose guard would repaint, so it is
            // done here.
            repaintDrawing();
            return;
        }
        // The result can be ignored, because a failure has already been reported to the user.
        importDwgDxf(*path, frame);
    };
    h[cmd::fileExportDwg].run = [frame, &lastExport] {
        exportDwgDxf(frame, lastExport);
    };                                                                        // File > Export > DWG/DXF
    h[cmd::drawingParameters].run = [frame] { runDrawingParameters(frame); }; // Options > Drawing Parameters
}

// Does the reading and checking ahead of time, so a caller can learn of a refusal before changing
// anything. The output is emptied first and is therefore null whenever false is returned. Unlike a
// refusal inside importDwgDxf, kitDatabase stays untouched. The result can be handed to
// importDwgDxf as its read argument.
bool prepareDwgDxfByPath(const std::string& path, std::unique_ptr<kit::Database>& prepared) {
    prepared.reset();
    std::unique_ptr<kit::Database> read = readDwgDxfReported(path);
    if (!read || !checkDwgDxfReported(path, *read)) return false;
    prepared = std::move(read);
    return true;
}

// Shows the same dialog but neither derives the parameters nor repaints afterwards, and does not
// tell the caller whether it was accepted.
void runDrawingParametersSetup(QWidget* frame) {
    CParametriGraficoDlg d(frame);
    runDialog(d);
}
