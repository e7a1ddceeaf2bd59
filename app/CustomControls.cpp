/*
 * Draws or reacts for a few shared dialog controls where the toolkit's own behaviour is not
 * enough. The display turns keys into calculator button presses through a table its owner fills;
 * the slider writes its position into a second widget; the swatch and the combo box paint
 * themselves. The combo box and its list delegate share shownText, so the closed box and the open
 * list show the same text.
 */
#include "CustomControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStylePainter>
#include <qdrawutil.h>

#include "ButtonFaces.h"
#include "DialogFields.h"

// ---- Calculator display ----

CEditCalcDisplay::CEditCalcDisplay(QWidget* parent) : QLineEdit(parent) {}

void CEditCalcDisplay::bindKey(int key, QAbstractButton* button, std::function<void()> run) {
    // A second call for the same key replaces the first. Enter must be bound as Qt::Key_Enter,
    // because bindingOf turns Key_Return into it before looking up.
    bindings_[key] = {button, std::move(run)};
}

const CEditCalcDisplay::Binding* CEditCalcDisplay::bindingOf(const QKeyEvent* event) const {
    int key = event->key();
    if (key == Qt::Key_Return) key = Qt::Key_Enter;
    // The operators act only from the keypad; elsewhere their characters are just swallowed.
    const bool operatorKey =
        key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Slash;
    if (operatorKey && !event->modifiers().testFlag(Qt::KeypadModifier)) return nullptr;
    const auto it = bindings_.find(key);
    return it == bindings_.end() ? nullptr : &it->second;
}

void CEditCalcDisplay::keyPressEvent(QKeyEvent* event) {
    if (const Binding* b = bindingOf(event)) {
        // setDown changes only the button's look and emits no clicked, so the action is run
        // separately; keyReleaseEvent raises the button again.
        if (b->button) b->button->setDown(true);
        if (b->run) b->run();
        event->accept();
        return;
    }
    const QString text = event->text();
    // Catches operator characters that found no binding, such as a minus typed on the main keys,
    // before QLineEdit would insert them.
    if (text.size() == 1 && QStringLiteral("+-*/").contains(text.front())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CEditCalcDisplay::keyReleaseEvent(QKeyEvent* event) {
    if (const Binding* b = bindingOf(event)) {
        if (b->button) b->button->setDown(false);
        event->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

// ---- Colour swatch ----

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {
    // A push button in a QDialog is auto-default, so Enter could press the swatch instead of the
    // dialog's own default button.
    setAutoDefault(false);
    setDefault(false);
}

void CColorButton::setColorRef(uint32_t colorRef) {
    colorRef_ = colorRef;
    update();
}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A two-pixel edge as the system draws a raised or sunken control.
    qDrawWinPanel(&p, rect(), palette(), isDown(), nullptr);
    // A 40 x 20 button leaves a 34 x 14 colour box inside the edge.
    p.fillRect(rect().adjusted(3, 3, -3, -3), faces::fromColorRef(colorRef_));
}

// ---- Slider with a buddy ----

CCustomSliderCtrl::CCustomSliderCtrl(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

void CCustomSliderCtrl::SetBuddy(QWidget* buddy) {
    // The buddy is not owned and must outlive its use here. Null detaches it, leaving the old
    // widget visible with its last text.
    buddy_ = buddy;
    if (!buddy_) return;
    buddy_->show();
    UpdateBuddyText();
}

void CCustomSliderCtrl::UpdateBuddyText() {
    // sliderPosition() follows the handle during a drag even when tracking is off, where value()
    // would lag behind. A buddy of another type than the two below is left unchanged.
    const QString text = fixedText(sliderPosition() / 10.0, 2);
    if (auto* edit = qobject_cast<QLineEdit*>(buddy_))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(buddy_))
        label->setText(text);
}

void CCustomSliderCtrl::SetPos(int position) {
    setValue(position);
    update();
}

// ---- Combo box of drawn items ----

CIconComboBox::CIconComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new CIconItemDelegate(this));
}

void CIconComboBox::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

QString CIconComboBox::shownText(const QModelIndex& index) {
    // With no current item the row is -1, which passes the test, but an invalid index yields empty
    // data and so an empty text.
    return index.row() < kItemsWithText ? index.data(Qt::DisplayRole).toString() : QString();
}

void CIconComboBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The box shows the current item as its list does.
    option.currentText = shownText(model()->index(currentIndex(), modelColumn(), rootModelIndex()));
    p.drawComplexControl(QStyle::CC_ComboBox, option);
    p.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QSize CIconItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int width = box_->view() ? box_->view()->viewport()->width() : option.rect.width();
    return {std::max(width, box_->width()), box_->itemHeight()};
}

void CIconItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& pal = option.palette;
    painter->fillRect(option.rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.rect = option.rect;
        focus.palette = pal;
        focus.backgroundColor = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
        box_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, box_);
    }
    // The picture's dark pixels darken the item where it is drawn, as an AND of the two would.
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked && !box_->picture().isNull()) {
        // Multiplying leaves the background under white pixels and turns it black under black
        // ones. The mode must go back to SourceOver before the text is drawn.
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->drawPixmap(option.rect.topLeft(), box_->picture(), QRect(16, 0, 16, 15));
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QString text = CIconComboBox::shownText(index);
    if (!text.isEmpty()) {
        painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter->restore();
}
