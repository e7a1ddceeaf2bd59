// File > Import > DWG/DXF, File > Export > DWG/DXF, Options > Drawing Parameters, and DWG/DXF
// files opened by path (command line, recent files, Open with all files): the two dialogs they
// show and the steps around the kit's reading and writing.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "CommandTable.h"
#include "DrawingParameters.h"
#include "DwgDxfExport.h"

class QButtonGroup;
class QLineEdit;

// "Drawing Parameters": scale, sheet size, unit and angle system, with Save and Restore of
// "PGraf56.vlq". OK takes the values (refusing ones that would break the scale, with a message).
class CParametriGraficoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CParametriGraficoDlg(QWidget* parent = nullptr);
    DrawingParametersForm form() const;
    void setForm(const DrawingParametersForm& form);

    void OnSave();
    void OnRestore();
    void accept() override;

    QLineEdit* scaleEdit() const { return scale_; }

  private:
    QLineEdit* scale_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QButtonGroup* units_ = nullptr;
    QButtonGroup* angles_ = nullptr;
};

// "DXF/DWG Export Options": the format and the file version; it always opens on DWG and R 14.
class COpzioniEsportaDWGDlg : public QDialog {
    Q_OBJECT
  public:
    explicit COpzioniEsportaDWGDlg(QWidget* parent = nullptr);
    dwgexport::ExportOptions options() const;
    void setOptions(const dwgexport::ExportOptions& options);

  private:
    QButtonGroup* formats_ = nullptr;
    QButtonGroup* versions_ = nullptr;
};

// The handlers of File > Import > DWG/DXF (cmd::fileImportDwg), File > Export > DWG/DXF (cmd::fileExportDwg)
// and Options > Drawing Parameters (cmd::drawingParameters). The export keeps its options in
// `lastExport`.
void addDwgDxfCommands(CommandHandlers& handlers, QWidget* frame, dwgexport::ExportOptions& lastExport);
// A DWG/DXF file opened by path (the program's FileImporter) is read and checked into `prepared`
// before the drawing is given up (false when refused, reported); importDwgDxf then takes it into the
// new drawing.
bool prepareDwgDxfByPath(const std::string& path, std::unique_ptr<kit::Database>& prepared);
// The Drawing Parameters dialog of a set-up outside a new document (DocumentWindow).
void runDrawingParametersSetup(QWidget* frame);

// The import of a file: the reading and the check of its explosions (unless `read` holds a
// database read and checked already), the drawing parameters dialog, the conversion, the view
// zoomed onto the result. False when nothing was imported because the file was refused
// (reported, before the dialog); Cancel in the dialog imports nothing either.
bool importDwgDxf(const std::string& path, QWidget* parent, std::unique_ptr<kit::Database> read = nullptr);
// Reads a DWG/DXF file with the kit's progress in the bottom bar; a refused file is reported with
// the kit's error and gives nothing.
std::unique_ptr<kit::Database> readDwgDxfReported(const std::string& path);
// Whether the import can explode the model space of `db` (no cyclic or too deeply nested block,
// not more parts than the drawing can take); a refusal is reported with the kit's error.
bool checkDwgDxfReported(const std::string& path, const kit::Database& db);
// The export: options dialog, whose choice goes into `lastExport`, save dialog, the file written (a
// failure is reported).
void exportDwgDxf(QWidget* parent, dwgexport::ExportOptions& lastExport);
// Options > Drawing Parameters: the dialog, and on OK the derived values and a repaint.
bool runDrawingParameters(QWidget* parent);
