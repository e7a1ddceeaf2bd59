// The dialogs of attach points, georeference and image warps.
#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;
class QRadioButton;
class QCheckBox;
class QComboBox;
class QLabel;

// "Image Transformation": resolution, clipping, transparency, projection and colours of a warp.
class CTrasformazionePictDlg : public QDialog {
    Q_OBJECT
  public:
    CTrasformazionePictDlg(const QString& caption, double resolution, bool clipPolygon,
                           QWidget* parent = nullptr);
    void OnOK();
    void OnCancel();

    QLineEdit* resolutionEdit = nullptr;
    QRadioButton* cutSource = nullptr;
    QRadioButton* cutFinal = nullptr;
    QRadioButton* opaque = nullptr;
    QRadioButton* transparent = nullptr;
    QRadioButton* transparentWhite = nullptr;
    QRadioButton* perspective = nullptr;
    QRadioButton* linear = nullptr;
    QComboBox* colours = nullptr;
    QLabel* captionLabel = nullptr;

  private:
    bool clipPolygon_;
};

// "Destination Points Coordinates": the four destination points in world coordinates, the visible
// drawings and the attach mode. The engine's state is edited through CAttaccoDinamicoDlg.
class DestinationPointsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit DestinationPointsDialog(QWidget* parent = nullptr);
    void OnOk();
    // Takes the fields into the engine and recomputes the map (also the OK path).
    bool Apply(); // false when a field is refused: nothing changes

    QLineEdit* x[4] = {};
    QLineEdit* y[4] = {};
    QCheckBox* modifiedVisible = nullptr;
    QCheckBox* originalVisible = nullptr;
    QRadioButton* twoPoints = nullptr;
    QRadioButton* fourPoints = nullptr;
};

// "Georeference": the world coordinates of the sheet's bottom-left reference point.
class CGeoreferenziazioneDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CGeoreferenziazioneDlg(QWidget* parent = nullptr);
    bool ApplySheetOrigin(); // false when a field is refused

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QRadioButton* real = nullptr;
    QRadioButton* local = nullptr;
};

// "Attach Point Coordinates": the world coordinates of the two reference points.
class CParametriAttaccoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CParametriAttaccoDlg(QWidget* parent = nullptr);
    bool ApplyReferencePoints(); // false when a field is refused

    QLineEdit* x1 = nullptr;
    QLineEdit* y1 = nullptr;
    QLineEdit* x2 = nullptr;
    QLineEdit* y2 = nullptr;
    QRadioButton* real = nullptr;
    QRadioButton* local = nullptr;
    int coordinateMode = 18; // 17 real, 18 local
};

// "Insert Attach Points": origin point n typed in world coordinates.
class CIntroduzionePtiAttaccoDlg : public QDialog {
    Q_OBJECT
  public:
    CIntroduzionePtiAttaccoDlg(QWidget* parent, int n);
    void OnOK();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* zEdit = nullptr;

  private:
    int n_;
};

// "Add Selection": the destination layer of the mapped copies.
class CAggiuntaDinamicaDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAggiuntaDinamicaDlg(const QString& layer, QWidget* parent = nullptr);
    QLineEdit* layerEdit = nullptr;
};

// Runs the Image Transformation dialog; returns transformAccepted.
int runImageTransformDialog(const QString& caption, double resolution, bool clipPolygon);
// The layer for Add Selection to Destination, or -1 (beep without a selection, or Cancel).
int AskDestinationLayer();
// Transform > Transform Image: 1 by attach points, 2 by the meshes.
void transformImage(int mode);
// Options > Georeference: the dialog (the placed sheet corner goes through applyStoredCorner).
void editGeoreference();
// Every modal run of these dialogs goes through appDialogs()->runModal (AboutDialog.h), so that tests
// can answer them.
