// "XYZ Format" (File > XYZ Setup...): the layout of XYZ point files, one value per line or one point
// per line with TAB separators, and what each of the four columns holds. Save writes "FormParD",
// Restore reads it back.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>

class QComboBox;
class QRadioButton;

class CFormatoXYZ : public QDialog {
    Q_OBJECT
  public:
    explicit CFormatoXYZ(QWidget* parent = nullptr);

    // Fills the controls from the table in force (OnInitDialog).
    void OnInitDialog();
    // The controls into the table in force (undo is cleared: an import after this reads another layout).
    void ApplyFormat();
    void OnOK();
    void OnSave();
    void OnRestore();

    QRadioButton* oneValuePerLine = nullptr; // mode 11
    QRadioButton* onePointPerLine = nullptr; // mode 13
    QComboBox* data[4] = {};
    uint16_t xyzFieldCodesEdit[4] = {};
    uint16_t xyzFormatModeEdit = 11;
};

// File > XYZ Setup: runs the dialog through `run` (its exec, or a test's stand-in), then reports
// whether any column is used, which enables File > Import > XYZ and File > Export > XYZ.
bool runXyzSetupDialog(QWidget* parent, const std::function<int(QDialog&)>& run);
