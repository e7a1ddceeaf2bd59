// The dialogs that let the user type points instead of clicking: a vertex by absolute or relative
// world coordinates, a point by angle and distance from the last point, a marker by its world
// coordinates, and the snap-grid steps. A typed point goes into typedPoint (sheet units) with
// pointTyped set and enters the same construction step a click would.
#pragma once
#include <QDialog>

#include "Geometry.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

// "Enter Polar Coordinates": the angle in the drawing's angle unit, counted as the readout shows it,
// and the distance in world units from polarBasePoint (the last point placed).
class CIntroCoordinatePolariDlg : public QDialog {
    Q_OBJECT
  public:
    CIntroCoordinatePolariDlg(double angle, double distance, QWidget* parent = nullptr);
    // The fields into typedPoint; false (with a message, the dialog open) when a field is refused.
    bool ReadPolarPoint();
    void OnElement();    // "Element": the point, the element goes on
    void OnEndElement(); // "End Element": the point, and the element ends

    QLineEdit* angleEdit = nullptr;
    QLineEdit* distanceEdit = nullptr;
    QPushButton* elementButton = nullptr;
    QPushButton* endElementButton = nullptr;
    double angle = 0, distance = 0;
};

// "Insert Marker": a marker at typed world coordinates.
class CIntroduzioneMarkerDlg : public QDialog {
    Q_OBJECT
  public:
    CIntroduzioneMarkerDlg(double X, double Y, double Z, QWidget* parent = nullptr);
    bool ReadTypedPoint();
    void OnOK();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* zEdit = nullptr;
    double X = 0, Y = 0, Z = 0;
};

// "Insert Vertex": a point of the element being drawn, absolute or relative to the last point.
class CIntroduzioneVerticiDlg : public QDialog {
    Q_OBJECT
  public:
    CIntroduzioneVerticiDlg(double X, double Y, double Z, QWidget* parent = nullptr);
    bool ComputeTypedPoint();
    void OnContinue();
    void OnEndElement();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* zEdit = nullptr;
    QRadioButton* absoluteButton = nullptr;
    QRadioButton* relativeButton = nullptr;
    QPushButton* continueButton = nullptr;
    QPushButton* endElementButton = nullptr;
    double X = 0, Y = 0, Z = 0;
};

// "Snap to Grid Parameters": the grid steps, shown and typed in world units, kept in sheet units.
class CGrigliaAttaccoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CGrigliaAttaccoDlg(QWidget* parent = nullptr);
    void SetGridSteps(double x, double y);
    // Runs the dialog modally and writes the steps back whichever button closed it.
    void EditGridSteps(double* x, double* y);
    bool ApplyGridSteps();
    void OnRestore();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    double stepX = 0, stepY = 0;   // sheet units
    double worldX = 0, worldY = 0; // as shown when the dialog opened, or at the last OK

  private:
    void showSteps();
};

// The launchers: the dialogs with their start values (world coordinates of the selected segment
// or marker, of the last point, or of the current point).
void showInsertVertexDialog();
void showInsertMarkerDialog();
void showPolarCoordinatesDialog();
// Options > Grid.
void showGridDialog();
// The toolbar's Cartesian and polar buttons: the vertex or polar input while a segment, polygon,
// marker, circle or arc is the drawing command; nothing otherwise.
bool coordinateInputOffered();
