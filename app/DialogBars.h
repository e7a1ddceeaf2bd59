// The three dialog bars of the main frame: the tool palette on the left, the bottom bar with the
// horizontal scroll bar and the coordinate readout, the right bar with the vertical scroll bar.
// The palette's buttons come with the palette itself; the bars and their controls exist here.
#pragma once
#include <QScrollBar>
#include <QString>
#include <QWidget>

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

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    QString text_;
    QProgressBar* progress_ = nullptr;
};

class CLeftDialogBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 42;
    explicit CLeftDialogBar(QWidget* parent = nullptr);
};

class CBottomDialogBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 26;
    explicit CBottomDialogBar(QWidget* parent = nullptr);
    QScrollBar* scrollBar() const { return scrollBar_; } // control 102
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
