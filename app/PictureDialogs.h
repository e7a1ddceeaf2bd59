// The dialogs of meshes, picture rotation and scaling, and lens correction.
#pragma once
#include <QDialog>
#include <QString>

#include "State.h"

class QLineEdit;
class QRadioButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class CCustomSliderCtrl;
class CEditCorrezioneDisplay;

// "Create new Mesh": counts, distances (world units) and the starting point of an origin (0) or
// destination (1) mesh. OK makes the mesh into `made` and sets accepted; with "-  Next mouse click"
// the mesh starts at the pointer's last point and followNextClick is set.
class CCreaMeshDlg : public QDialog {
    Q_OBJECT
  public:
    CCreaMeshDlg(int which, QWidget* parent = nullptr);
    void ApplyFields();

    QLabel* whichLabel = nullptr;
    QLineEdit* columnDistance = nullptr;
    QLineEdit* rowDistance = nullptr;
    QLineEdit* columns = nullptr;
    QLineEdit* rows = nullptr;
    QLineEdit* startX = nullptr;
    QLineEdit* startY = nullptr;
    QRadioButton* typedStart = nullptr;
    QRadioButton* nextClick = nullptr;
    bool accepted = false;
    bool followNextClick = false;
    meshGrid made;

  private:
    int which_;
    double pointerX_ = 0, pointerY_ = 0; // world units
};

// Transform > Create Origin mesh (0) / Create Destination mesh (1).
void showCreateMeshDialog(int which);

// "Image Rotation and Modification": angle, resolution, colours, drawing mode and replace.
class CModificaImmagineDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CModificaImmagineDlg(QWidget* parent = nullptr);
    void OnOK();

    QLineEdit* angleEdit = nullptr;
    QLineEdit* resolutionEdit = nullptr;
    QComboBox* colours = nullptr;
    QRadioButton* opaque = nullptr;
    QRadioButton* transparent = nullptr;
    QRadioButton* transparentWhite = nullptr;
    QCheckBox* replace = nullptr;
    bool accepted = false;
};

// Transform > Rotate-Modify Image.
void rotateModifyImage();

// "Scale Selected Image": two factors applied to the selected picture's size on the sheet.
class CScalaImmagine : public QDialog {
    Q_OBJECT
  public:
    CScalaImmagine(int32_t picture, QWidget* parent = nullptr);
    void OnOK();

    QLineEdit* xFactor = nullptr;
    QLineEdit* yFactor = nullptr;
    QLabel* lengthLabel = nullptr;
    QLabel* heightLabel = nullptr;

  private:
    int32_t picture_;
};

// Edit > Scale Selected Image.
void scaleSelectedImage();

// "Optical correction": resolution, colours, transparency, the lens set and Delete original.
class CDeformazioneOtticaDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CDeformazioneOtticaDlg(QWidget* parent = nullptr);
    void OnOK();
    void fillLenses();

    QLineEdit* resolutionEdit = nullptr;
    QComboBox* colours = nullptr;
    QRadioButton* opaque = nullptr;
    QRadioButton* transparent = nullptr;
    QRadioButton* transparentWhite = nullptr;
    QComboBox* lenses = nullptr;
    QCheckBox* deleteOriginal = nullptr;
};

// The lens parameters dialog: four coefficients per named set, kept in "ParamLenses.vlq".
class CParametriCameraDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CParametriCameraDlg(QWidget* parent = nullptr);
    // The commands of the dialog's buttons.
    void OnOK();
    void OnModify();
    void OnNew();
    void OnDelete();
    void OnSave();
    void OnRestore();
    void OnFromMesh();
    void OnChooseSet(int index);

    CCustomSliderCtrl* sliders[4] = {};
    CEditCorrezioneDisplay* edits[4] = {};
    QLineEdit* nameEdit = nullptr;
    QComboBox* lensList = nullptr;
    int count = 1;   // sets in the working copy
    int current = 1; // 1-based

  private:
    // Name and coefficients from the fields into the working copy; false when one is refused.
    bool applyFields();
    // The working copy into the sets in force.
    void commit();
    void showSet();
};

// Transform > Optical Correction.
void correctImageOptics();
