#include "CustomControls.h"

#include <QAbstractButton>
#include <QKeyEvent>

// ---- Calculator display ----

CEditCalcDisplay::CEditCalcDisplay(QWidget* parent) : QLineEdit(parent) {}

void CEditCalcDisplay::bindKey(int key, QAbstractButton* button, std::function<void()> run) {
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
        if (b->button) b->button->setDown(true);
        if (b->run) b->run();
        event->accept();
        return;
    }
    const QString text = event->text();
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
