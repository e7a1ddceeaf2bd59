// The Edit menu's operations on the selection (delete, cut, copy, paste, reorder, move, the
// conversions, change of layer), the Sheet corner button, and the small dialogs they open; and the
// program side of the view's keys and wheel (ViewCommands).
#pragma once
#include <QDialog>

#include "CommandTable.h"
#include "KeysAndWheel.h"

class CMainFrame;
class QLineEdit;
class QLabel;

void addEditCommands(CommandHandlers& handlers, CMainFrame* frame);

// The view's keys and wheel run the frame's command handlers, so a key does exactly what its menu
// item does.
class FrameViewCommands final : public ViewCommands {
  public:
    explicit FrameViewCommands(CMainFrame& frame) : frame_(frame) {}
    void run(ViewCommand command, int argument) override;
    void inputModeChanged() override;
    void scrollLine(bool horizontal, bool back) override;
    void zoomAbout(bool in, double x, double y) override;

  private:
    CMainFrame& frame_;
};

// Edit > Move...: the displacement in world units.
class CSpostaDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSpostaDlg(QWidget* parent);
    QLineEdit* deltaX;
    QLineEdit* deltaY;
    QLineEdit* deltaZ;
    // The typed world displacement; false with a message naming a refused field.
    bool readDisplacement(double& dX, double& dY, double& dZ) const;
    // moveVector from the typed world displacement (sheet units, z as typed); false, and moveVector
    // as it was, when a field is refused.
    bool takeMoveVector() const;
};

// Edit > Convert to Polygon...: the number of sides.
class CTrasformazioneCurveDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTrasformazioneCurveDlg(QWidget* parent);
    QLineEdit* sides;
    // circleSegments from the edit; false (and the value kept, with a message) for anything but a
    // whole number in 1..32766.
    bool takeSides() const;
};

// Edit > Change Layer: the destination layer.
class CCambioLucidoDlg : public QDialog {
    Q_OBJECT
  public:
    CCambioLucidoDlg(QWidget* parent, const QString& kind, const QString& layer);
    QLabel* kindLabel;
    QLineEdit* layer;
};
