// Small controls several dialogs share, each a thin subclass of the toolkit's own control.
#pragma once
#include <QLineEdit>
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
