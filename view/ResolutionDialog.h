// The Resolution dialog of the picture import: the picture's path and the points per inch at which
// its pixels go onto the sheet.
#pragma once
#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QLineEdit;

class CRisoluzioneUtenteDlg : public QDialog {
  public:
    CRisoluzioneUtenteDlg(QWidget* parent, const std::string& picturePath);
    // The resolution typed or chosen, read as atoi reads it (text that is no number gives 0).
    int resolutionText() const;
    QComboBox* combo() const { return combo_; }
    QLineEdit* pathEdit() const { return path_; }
    // Asked at OK: false keeps the dialog open (the check has said why). Unset, OK closes it.
    std::function<bool()> checkInput;

  private:
    QLineEdit* path_ = nullptr;
    QComboBox* combo_ = nullptr;
};

// The Resolution dialog of Edit > Image from selection: the points per inch alone.
class CSoloResDlg : public QDialog {
  public:
    explicit CSoloResDlg(QWidget* parent);
    QComboBox* combo() const { return combo_; }
    // Asked at OK: false keeps the dialog open (the check has said why). Unset, OK closes it.
    std::function<bool()> checkInput;

  private:
    QComboBox* combo_ = nullptr;
};
