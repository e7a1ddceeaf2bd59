// Small controls several dialogs share, each a thin subclass of the toolkit's own control.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

class QAbstractButton;

// The calculator's display. Enter and the keypad's * + - / press the calculator's =, *, +, - and /
// buttons (shown down until the key is released); the characters + - * / are never typed into
// the display, so the display holds only the number an operator works on.
class CEditCalcDisplay : public QLineEdit {
    Q_OBJECT
  public:
    explicit CEditCalcDisplay(QWidget* parent = nullptr);
    // The button the key presses (Qt::Key_Enter stands for both Enter keys) and what pressing it runs.
    void bindKey(int key, QAbstractButton* button, std::function<void()> run);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    struct Binding {
        QAbstractButton* button = nullptr;
        std::function<void()> run;
    };
    const Binding* bindingOf(const QKeyEvent* event) const;
    std::map<int, Binding> bindings_;
};

// A colour swatch button: a raised edge (sunken while pressed) round a box of its colour, 3 pixels
// in from the button's rectangle.
class CColorButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CColorButton(QWidget* parent = nullptr);
    // A Windows COLORREF (0x00BBGGRR).
    void setColorRef(uint32_t colorRef);
    uint32_t colorRef() const { return colorRef_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    uint32_t colorRef_ = 0;
};

// A slider whose buddy shows its position divided by ten, with two decimals (125 shows 12.50).
// The owning dialog calls UpdateBuddyText when the slider moves.
class CCustomSliderCtrl : public QSlider {
    Q_OBJECT
  public:
    explicit CCustomSliderCtrl(Qt::Orientation orientation, QWidget* parent = nullptr);
    // Shows `buddy` and puts the position into it at once.
    void SetBuddy(QWidget* buddy);
    void UpdateBuddyText();
    void SetPos(int position);
    QWidget* buddy() const { return buddy_; }

  private:
    QWidget* buddy_ = nullptr; // a QLineEdit or a QLabel
};

// The slider's buddy in the lens parameters: a plain edit.
class CEditCorrezioneDisplay : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
};

// A combo box whose items are drawn by the box itself: each item at least 15 pixels high, a
// checked item marked with a 16 x 15 picture, and text only for the first seven items.
class CIconComboBox : public QComboBox {
    Q_OBJECT
  public:
    static constexpr int kItemsWithText = 7;
    explicit CIconComboBox(QWidget* parent = nullptr);
    // The picture strip: a checked item shows its 16 x 15 cell from x 16.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setItemHeight(int height) { itemHeight_ = height; }
    int itemHeight() const { return std::max(itemHeight_, 15); }
    // The text an item shows: its own for items 0..6, none after them.
    static QString shownText(const QModelIndex& index);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QPixmap picture_;
    int itemHeight_ = 10;
};

// The items of a CIconComboBox, in its list.
class CIconItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit CIconItemDelegate(CIconComboBox* box) : QStyledItemDelegate(box), box_(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    CIconComboBox* box_;
};
