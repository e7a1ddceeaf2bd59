/*
 * Builds the calculator window from a table of keys and ties it to the measuring chain in the
 * view. Button clicks, the display's key bindings and Enter all end in press, which reads the
 * fields, hands the number to pressCalculatorKey and writes back the label and value. openWindow
 * is the one record of the window: openCalculator fills it, closeEvent and endCalculator clear it.
 * Both of these first end the chain, but only closeEvent goes on to choose a drawing command and
 * repaint.
 */
#include "CalculatorDialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "CustomControls.h"
#include "DialogBars.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "Frame.h"
#include "MainFrame.h"
#include "Modes.h"
#include "PointInput.h"
#include "State.h"

namespace {

// A QPointer turns null by itself when the window is destroyed, for instance along with its
// parent, so openCalculator cannot reuse a dead window.
QPointer<CCalcolatriceDlg> openWindow;

struct KeyFace {
    CalculatorKey key;
    const char* name; // the button's name, as the key is known
    const char* face; // what the button shows
    const char* tip;
    // Zero-based cell of the button grid. Below the first row column 4 stays empty, which sets the
    // operators in column 5 apart from the measures.
    int row, column;
};

// Memory keys on the first row, the measures below, the operators on the right.
constexpr KeyFace kKeys[] = {
    {CalculatorKey::clearMemory, "CM", "CM", "Clear memory", 0, 0},
    {CalculatorKey::recallMemory, "RM", "RM", "Recall memory", 0, 1},
    {CalculatorKey::memoryAdd, "MPIU", "M+", "Add to memory", 0, 2},
    {CalculatorKey::memorySubtract, "MMENO", "M-", "Subtract from memory", 0, 3},
    {CalculatorKey::memoryMultiply, "MPER", "M*", "Multiply memory", 0, 4},
    {CalculatorKey::memoryDivide, "MDIVISO", "M/", "Divide memory", 0, 5},
    {CalculatorKey::area, "AREA", "Area", "Area", 1, 0},
    {CalculatorKey::perimeter, "PERIMETRO", "Perim.", "Perimeter", 1, 1},
    {CalculatorKey::chainLength, "LUNGHEZZA", "Length", "Length", 1, 2},
    {CalculatorKey::azimuth, "AZIMUT", "Az.", "Azimuth 1->n", 1, 3},
    {CalculatorKey::centroidX, "XBARIC", "xG", "x Barycenter", 2, 0},
    {CalculatorKey::centroidY, "YBARIC", "yG", "y Barycenter", 2, 1},
    {CalculatorKey::momentX, "MOMSTX", "Sx", "Stat. Moment x", 2, 2},
    {CalculatorKey::momentY, "MOMSTY", "Sy", "Stat. Moment y", 2, 3},
    {CalculatorKey::startX, "X1", "x1", "x Start", 3, 0},
    {CalculatorKey::startY, "Y1", "y1", "y Start", 3, 1},
    {CalculatorKey::startZ, "Z1", "z1", "z Start", 3, 2},
    {CalculatorKey::endX, "XN", "xn", "x End", 4, 0},
    {CalculatorKey::endY, "YN", "yn", "y End", 4, 1},
    {CalculatorKey::endZ, "ZN", "zn", "z End", 4, 2},
    {CalculatorKey::deltaX, "DELTAX", "Dx", "Delta X", 5, 0},
    {CalculatorKey::deltaY, "DELTAY", "Dy", "Delta Y", 5, 1},
    {CalculatorKey::deltaZ, "DELTAZ", "Dz", "Delta Z", 5, 2},
    {CalculatorKey::add, "PIU", "+", "Add", 1, 5},
    {CalculatorKey::subtract, "MENO", "-", "Subtract", 2, 5},
    {CalculatorKey::multiply, "PER", "*", "Multiply", 3, 5},
    {CalculatorKey::divide, "DIVISO", "/", "Divide", 4, 5},
    {CalculatorKey::equals, "UGUALE", "=", "Equals", 5, 5},
};

// The chain ends as a double click ends it: its figures are measured and nothing more is added.
void closeMeasuringChain() {
    InteractionState& in = interaction;
    in.calculatorOpen = 0;
    NullCanvas canvas; // the full repaint shows the end
    in.clickKind = static_cast<int16_t>(ClickKind::doubleClick);
    acceptPoint(drawingView()->interactionSession(), {in.currentPoint, ClickKind::doubleClick, false},
                canvas);
}

void refreshPalette() {
    if (CMainFrame* f = theMainFrame(); f && f->leftBar()) f->leftBar()->refresh();
}

} // namespace

CCalcolatriceDlg::CCalcolatriceDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Calculator"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    display = new CEditCalcDisplay(this);
    display->setObjectName(QStringLiteral("display"));
    display->setAlignment(Qt::AlignRight);
    layout->addWidget(display);
    auto* form = new QFormLayout;
    coefficientEdit = new QLineEdit(this);
    coefficientEdit->setObjectName(QStringLiteral("coefficient"));
    form->addRow(QStringLiteral("Mult.Coef.:"), coefficientEdit);
    layout->addLayout(form);
    auto* grid = new QGridLayout;
    for (const KeyFace& k : kKeys) {
        auto* b = new QPushButton(QString::fromLatin1(k.face), this);
        b->setObjectName(QString::fromLatin1(k.name));
        b->setToolTip(QString::fromLatin1(k.tip));
        // A focused button with autoDefault would take Enter as its own click. Without it the key
        // passes up to keyPressEvent, which runs equals.
        b->setAutoDefault(false);
        // A mouse click leaves the focus where it is, so typing can go on in the display.
        b->setFocusPolicy(Qt::TabFocus);
        grid->addWidget(b, k.row, k.column);
        buttons_[k.key] = b;
        const CalculatorKey key = k.key;
        connect(b, &QPushButton::clicked, this, [this, key] { press(key); });
    }
    layout->addLayout(grid);
    const struct {
        int qtKey;
        CalculatorKey key;
    } keypad[] = {{Qt::Key_Enter, CalculatorKey::equals},
                  {Qt::Key_Asterisk, CalculatorKey::multiply},
                  {Qt::Key_Plus, CalculatorKey::add},
                  {Qt::Key_Minus, CalculatorKey::subtract},
                  {Qt::Key_Slash, CalculatorKey::divide}};
    // This has to follow the loop above: buttons_[key] for a key not yet stored would add a null
    // button to the map and bind that.
    for (const auto& k : keypad) {
        const CalculatorKey key = k.key;
        display->bindKey(k.qtKey, buttons_[key], [this, key] { press(key); });
    }
    display->setText(fixedText(calculatorDisplayValue(), 4));
    coefficientEdit->setText(fixedText(calculatorCoefficient(), 3));
    display->setFocus();
}

QPushButton* CCalcolatriceDlg::button(CalculatorKey key) const {
    const auto it = buttons_.find(key);
    return it == buttons_.end() ? nullptr : it->second;
}

// A field that cannot be read ends the key before pressCalculatorKey is reached. For a key that
// does not read the display, number goes on as 0.
void CCalcolatriceDlg::press(CalculatorKey key) {
    double number = 0;
    if (calculatorKeyReadsDisplay(key) &&
        !readNumberField(display, QStringLiteral("Display"), -HUGE_VAL, HUGE_VAL, number))
        return;
    // The measures take the coefficient as it stands in its field.
    if (calculatorKeyIsMeasure(key)) {
        double c = 0;
        if (!readNumberField(coefficientEdit, QStringLiteral("Mult.Coef."), -kTypedCoordinateLimit,
                             kTypedCoordinateLimit, c))
            return;
        calculatorCoefficient() = c;
    }
    const CalculatorResult r = pressCalculatorKey(pendingOp, key, number);
    // Without a result to show, the old label and text stay. Keys that read the display take their
    // number from this text, not from r.value.
    if (r.shown) {
        label->setText(QString::fromLatin1(r.label));
        display->setText(fixedText(r.value, 3));
    }
    // The test relies on the enum keeping the arithmetic keys together from add to equals; a key
    // inserted between them would move the focus too.
    const int code = static_cast<int>(key);
    if (code >= static_cast<int>(CalculatorKey::add) && code <= static_cast<int>(CalculatorKey::equals)) {
        // The next number typed replaces the result.
        display->setFocus();
        display->selectAll();
    }
}

void CCalcolatriceDlg::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere in the window is the equals key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Used without a null check, which holds as long as kKeys has an entry for equals.
        QPushButton* equals = button(CalculatorKey::equals);
        equals->setDown(true);
        press(CalculatorKey::equals);
        equals->setDown(false);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCalcolatriceDlg::closeEvent(QCloseEvent* event) {
    closeMeasuringChain();
    // A drawing reset may have chosen another command while the window stayed open.
    if (interaction.drawCommand == DrawCommand::measuring) setDrawCommand(DrawCommand::segment);
    // Cleared before the palette and the view are refreshed, so calculatorWindow already answers
    // none by then.
    openWindow = nullptr;
    refreshPalette();
    documentWindow()->invalidateView();
    QDialog::closeEvent(event);
}

// QDialog::reject would hide the window without a close event, and the steps in closeEvent would
// not run.
void CCalcolatriceDlg::reject() {
    close();
}

void openCalculator() {
    InteractionState& in = interaction;
    setDrawCommand(DrawCommand::measuring);
    in.calculatorOpen = 1;
    if (!openWindow) {
        openWindow = new CCalcolatriceDlg(theMainFrame());
        openWindow->setModal(false);
        openWindow->show();
    }
    // A window that is already open keeps its label, display and coefficient, but an operation
    // waiting for its second operand is dropped.
    openWindow->pendingOp = CalculatorOp::none;
    refreshPalette();
    documentWindow()->invalidateView();
}

CCalcolatriceDlg* calculatorWindow() {
    return openWindow;
}

// The chain is ended even when no window is open.
void endCalculator() {
    closeMeasuringChain();
    if (CCalcolatriceDlg* w = openWindow) {
        openWindow = nullptr;
        // Gone without running the close box's steps: the new command is already chosen.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->hide();
        // Deletion waits for the event loop, so this may be called from inside one of the window's
        // own handlers.
        w->deleteLater();
    }
}
