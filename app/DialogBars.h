// The three dialog bars of the main frame: the tool palette on the left, the bottom bar with the
// horizontal scroll bar and the coordinate readout, the right bar with the vertical scroll bar.
// The palette's buttons come with the palette itself; the bars and their controls exist here.
#pragma once
#include <QAbstractButton>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <functional>

class QProgressBar;

// The coordinate readout (control 1083). It doubles as the progress display: while progress is
// shown a progress bar lies over it.
class CReadoutControl : public QWidget {
    Q_OBJECT
  public:
    explicit CReadoutControl(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // Percent 0..100 puts the progress bar over the readout; a negative value takes it away.
    void setProgress(int percent);
    bool progressShown() const;
    // A left click asks for typed coordinates; the argument says whether Alt was held.
    std::function<void(bool alt)> clicked;
    // Shown inverted while the coordinate dialog it opened is up.
    void setInverted(bool inverted);
    bool inverted() const { return inverted_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString text_;
    bool inverted_ = false;
    QProgressBar* progress_ = nullptr;
};

// The tools of the palette, top to bottom (the layer selector sits between Selection and Segments).
enum class PaletteTool {
    arrow,           // 1025: pointer input
    tablet,          // 1026: drawing input
    selection,       // 1027: window selection and moving the selection
    segments,        // 1029
    polygons,        // 1013
    circles,         // 1016
    arcs,            // 1017
    text,            // 1018
    marker,          // 1015
    calculator,      // 1122
    transformPoints, // 1019: transform the selected picture by the attach points
    transformMesh,   // 1158: transform the selected picture by the meshes
};
inline constexpr int kPaletteToolCount = 12;

// What the palette shows and does; the start-up fills it in (the palette itself knows no state).
struct PaletteHandlers {
    std::function<void(PaletteTool)> choose;  // the tool's button was clicked (unset: every button disabled)
    std::function<bool(PaletteTool)> pressed; // the button is shown pressed
    std::function<bool(PaletteTool)> available; // the tool can be used (else the button is disabled)
    std::function<QString(PaletteTool)> face;   // name of the tool's drawn face
    std::function<int()> activeLayer;           // the number the layer selector shows
    std::function<void(int step)> stepLayer;    // +1 upper half, -1 lower half
    std::function<void()> layersDialog;         // Alt-click (or right click) on the layer selector
};

// A palette button: its drawn face, sunken while its tool is in force.
class CPaletteButton : public QAbstractButton {
    Q_OBJECT
  public:
    CPaletteButton(PaletteTool tool, const PaletteHandlers& handlers, QWidget* parent);
    PaletteTool tool() const { return tool_; }
    bool shownPressed() const;
    QSize sizeHint() const override { return {34, 34}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    PaletteTool tool_;
    const PaletteHandlers& handlers_;
};

// The layer selector (control 106): the active layer's number; a click on the upper half steps it
// up, on the lower half down (wrapping within 0..99); Alt-click or a right click opens the layers
// dialog.
class CLayersButton : public QWidget {
    Q_OBJECT
  public:
    CLayersButton(const PaletteHandlers& handlers, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const PaletteHandlers& handlers_;
    int pressedHalf_ = 0; // 1 upper, -1 lower, 2 dialog, while the button is held
};

class CLeftDialogBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 42;
    explicit CLeftDialogBar(QWidget* parent = nullptr);
    PaletteHandlers& handlers() { return handlers_; }
    CPaletteButton* button(PaletteTool tool) const { return buttons_[static_cast<int>(tool)]; }
    CLayersButton* layersButton() const { return layers_; }
    // Buttons follow the program state: repaint them when a pressed or enabled state or a face changed.
    void refresh();

  private:
    PaletteHandlers handlers_;
    CPaletteButton* buttons_[kPaletteToolCount] = {};
    CLayersButton* layers_ = nullptr;
    QString shownState_;
};

class CBottomDialogBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 26;
    explicit CBottomDialogBar(QWidget* parent = nullptr);
    QScrollBar* scrollBar() const { return scrollBar_; }  // control 102
    CReadoutControl* readout() const { return readout_; } // control 1083

  private:
    QScrollBar* scrollBar_;
    CReadoutControl* readout_;
};

class CRightDialogBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 27;
    explicit CRightDialogBar(QWidget* parent = nullptr);
    QScrollBar* scrollBar() const { return scrollBar_; } // control 1100

  private:
    QScrollBar* scrollBar_;
};
