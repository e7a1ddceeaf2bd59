// The dialogs that give elements their classification and their look beyond the attribute menus:
// category and set, the reference (TOLV) codes, the hatching of polygons and the font of texts.
// Each works on the selection, or with nothing selected on the values new elements take.
#pragma once
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;

// "Enter/Modification Category/Set": mode 1 the category, 2 the set.
class CCategoriaDlg : public QDialog {
    Q_OBJECT
  public:
    CCategoriaDlg(int mode, const QString& value, const QString& title, const QString& caption,
                  const QString& kind, QWidget* parent = nullptr);
    // The number (0..65535) to the selection or the current value; false when it is refused.
    bool OnOK();

    QLabel* titleLabel = nullptr;
    QLabel* captionLabel = nullptr;
    QLabel* kindLabel = nullptr;
    QLineEdit* valueEdit = nullptr;

  private:
    int mode_;
    QString caption_;
};

// "TO.L.V. Code": the reference code of one element type.
class CCodiciTOLVDlg : public QDialog {
    Q_OBJECT
  public:
    CCodiciTOLVDlg(const QString& kindName, int32_t type, QWidget* parent = nullptr);
    bool OnOK();

    QLabel* kindLabel = nullptr;
    QLineEdit* codeEdit = nullptr;

  private:
    int32_t type_;
};

// "Polygon Hatching Parameters": the hatching of the selected polygons, the angle shown in the
// drawing's angle unit and the spacing in centimetres on the sheet.
class CTratteggioDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTratteggioDlg(const QString& title, QWidget* parent = nullptr);
    bool OnOK();
    // The fields back to the values the dialog opened with.
    void OnRestore();

    QLabel* titleLabel = nullptr;
    QCheckBox* hatchingCheck = nullptr;
    QCheckBox* crossHatchingCheck = nullptr;
    QLineEdit* angleEdit = nullptr;
    QLineEdit* spacingEdit = nullptr;
};

// Options > Category (mode 1) and Options > Set (mode 2). A single selected text has neither: a
// beep, and no dialog.
void showCategoryDialog(int mode);
// Options > TOLV Code for the element type (segment, polygon header, circle, arc or marker).
void showCodeDialog(int32_t type);
// Draw > Hatching.
void showHatchingDialog();
// Draw > Font: the font of new texts, applied to the selected texts.
void chooseTextFont();
