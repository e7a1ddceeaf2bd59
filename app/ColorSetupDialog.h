// Options > Color Setup: the named colour table (names, colours and pen numbers) edited in its
// working copy, saved to and restored from "ParamColor", and made the table in force on OK or Save.
#pragma once
#include <QDialog>
#include <QPushButton>

#include "CustomControls.h"

class QComboBox;
class QLineEdit;

class CSceltaColoriDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSceltaColoriDlg(QWidget* parent = nullptr);

    // The colour dialog's picker (the system colour dialog by default); false when cancelled.
    std::function<bool(uint32_t& colorRef)> pickColor;

    void OnInitDialog();
    void OnOK();
    void OnSave();
    void OnRestore();
    void OnAdd();
    void OnDelete();
    void OnPickColor();
    void OnSelectColor(int index);
    void OnSelectNumber(int index);

    QComboBox* colorList() const { return colorList_; }
    QComboBox* numberList() const { return numberList_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    CColorButton* colorButton() const { return colorButton_; }
    int16_t lastAction = 0; // 1 OK, 2 Save, 14 Add, 15 Delete

  private:
    void FillControls();
    // The name field into the active entry; false (with a message) for a name the colour file
    // cannot hold.
    bool CommitName();
    // CommitColors for OK and Save: the name, then the working copy in force.
    bool CommitColors();

    CColorButton* colorButton_;
    QLineEdit* nameEdit_;
    QComboBox* colorList_;
    QComboBox* numberList_;
};

// Options > Color Setup (fromFile false): the dialog over a copy of the table in force. With fromFile
// (a new drawing) the file is read and put in force without the dialog.
void showColorSetupDialog(bool fromFile, QWidget* parent);
