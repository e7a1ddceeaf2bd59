// The small dialogs that change the selected elements or the values new elements take: a point's
// coordinates, a circle, an arc, a text, the marker type and the current Z. Each opens with its
// start values and changes nothing until OK, which refuses a field that is not a valid number
// (the dialog stays open with a message naming the field).
#pragma once
#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QRadioButton;

// "Modify Coordinates": one point, shown in world coordinates, kept in sheet units.
class CModificaCoordinateDlg : public QDialog {
    Q_OBJECT
  public:
    CModificaCoordinateDlg(double x, double y, double z, QWidget* parent = nullptr);
    // The fields back to sheet units, then undo kind 7; false when a field is refused.
    bool OnOK();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* zEdit = nullptr;
    double x = 0, y = 0, z = 0; // sheet units: the start values until OK
};

// "Circle Modification": the centre in world coordinates and the radius in world units.
class CModificaCerchioDlg : public QDialog {
    Q_OBJECT
  public:
    CModificaCerchioDlg(double x, double y, double radius, QWidget* parent = nullptr);
    bool OnOK();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* radiusEdit = nullptr;
    double x = 0, y = 0; // centre, sheet units
    double radius = 0;   // world units
};

// "Arc Modification": as the circle, with the start ("Corner Point") and sweep ("Arc Width")
// angles shown in the drawing's angle unit and kept in degrees.
class CModificaArcoDlg : public QDialog {
    Q_OBJECT
  public:
    CModificaArcoDlg(double x, double y, double radius, double start, double sweep,
                     QWidget* parent = nullptr);
    bool OnOK();

    QLineEdit* xEdit = nullptr;
    QLineEdit* yEdit = nullptr;
    QLineEdit* radiusEdit = nullptr;
    QLineEdit* startEdit = nullptr;
    QLineEdit* sweepEdit = nullptr;
    double x = 0, y = 0, radius = 0;
    double start = 0, sweep = 0; // degrees
};

// "Text": a new text at the current point, or the text and angle of the selected texts.
class CImmissTestiDlg : public QDialog {
    Q_OBJECT
  public:
    // `angleCode` is the stored angle code (0, 100, 200, 300 and -100 name frame layouts, others
    // are degrees).
    CImmissTestiDlg(bool modify, const QString& title, const std::string& text, int angleCode,
                    QWidget* parent = nullptr);
    bool OnOK();

    QLabel* titleLabel = nullptr;
    QLineEdit* textEdit = nullptr;
    QLineEdit* angleEdit = nullptr;
    bool modify = false;
    std::string text; // code page 1252, at most 40 characters
    int16_t angle = 0;
};

// The marker type: a click on a type takes it at once.
class CSceltaMarkerDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSceltaMarkerDlg(QWidget* parent = nullptr);
    void OnType(int type);

    QRadioButton* types[5] = {};
};

// "Z Setup": the Z of new points. OK and Cancel both take a valid typed value.
class CSceltaZDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSceltaZDlg(QWidget* parent = nullptr);
    bool OnOK();
    void OnCancel() { reject(); }
    // Cancel and Esc.
    void reject() override;

    QLineEdit* zEdit = nullptr;
};

// The text dialog: modify 1 changes the selected texts when something is selected; otherwise a new
// text is entered at the current point.
void showTextDialog(int modify);
// The coordinate dialog on one point (sheet units); true when OK changed it (undo kind 7 then).
bool editPointCoordinates(double& x, double& y, double& z);
// The circle or arc dialog on element `number`; true when OK wrote the element.
bool editCurveByDialog(int32_t number, bool circle);
// Opens the edit dialog of the single selected element: the coordinates of a marker, of point
// `point` of a segment (0 start, 1 end) or of a polygon (0 the first point, k vertex k), the circle
// or arc dialog, or the text dialog. The element's old record is kept for Undo (kind 7). False
// when nothing or several are selected, the element has no dialog (a picture), or it was cancelled.
bool editSelectedElementByDialog(int point = 0);
void showMarkerTypeDialog();
void showZCoordinateDialog();
