// The calculator window: a four-function calculator with a memory and keys that paste the figures
// of the measuring chain drawn in the view. While it is open the drawing command is the measuring
// chain; closing it ends the chain.
#pragma once
#include <QDialog>
#include <map>

#include "Calculator.h"

class QLabel;
class QLineEdit;
class QPushButton;
class CEditCalcDisplay;

class CCalcolatriceDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCalcolatriceDlg(QWidget* parent = nullptr);
    // Runs a key as its button does.
    void press(CalculatorKey key);
    QPushButton* button(CalculatorKey key) const;

    QLabel* label = nullptr;
    CEditCalcDisplay* display = nullptr;
    QLineEdit* coefficientEdit = nullptr;
    // The operation waiting for its second operand.
    CalculatorOp pendingOp = CalculatorOp::none;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  public slots:
    void reject() override; // Esc closes as the close box does

  private:
    std::map<CalculatorKey, QPushButton*> buttons_;
};

// Options > Calculator: the measuring chain becomes the drawing command and the window opens (or
// stays open).
void openCalculator();
// The open calculator window, or none.
CCalcolatriceDlg* calculatorWindow();
// Another drawing command takes over: the measuring chain ends and the window goes.
void endCalculator();
