/*
 * Builds two Qt forms that ask for a points-per-inch value, one of them with a path field as well.
 * Both fill their list through resolutionCombo and route OK through the optional checkInput
 * callback, which decides whether the dialog is accepted; Cancel rejects without asking it. The
 * widgets are children of their dialog, so Qt deletes them with it.
 */
#include "ResolutionDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "Numbers.h"

namespace {
// The points-per-inch choices both resolution dialogs offer, starting on 72; any other can be typed.
QComboBox* resolutionCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("control1124"));
    combo->setEditable(true);
    for (const char* value :
         {"72", "80", "90", "100", "110", "120", "150", "200", "250", "300", "400", "500", "600", "700"})
        combo->addItem(QString::fromLatin1(value));
    combo->setCurrentIndex(0);
    return combo;
}
} // namespace

CRisoluzioneUtenteDlg::CRisoluzioneUtenteDlg(QWidget* parent, const std::string& picturePath)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Resolution"));
    setObjectName(QStringLiteral("dialog355"));
    auto* layout = new QFormLayout(this);
    path_ = new QLineEdit(QString::fromStdString(picturePath), this);
    path_->setObjectName(QStringLiteral("control1125"));
    combo_ = resolutionCombo(this);
    layout->addRow(QStringLiteral("Path:"), path_);
    layout->addRow(QStringLiteral("Points/Inch Resolution:"), combo_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    // checkInput is read at each press of OK, not when the connection is made, so a caller may set
    // it after construction.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!checkInput || checkInput()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reads the edit line, not the list index, so a typed 175 counts like a listed value. No range is
// enforced here: zero or a negative number is returned as it is.
int CRisoluzioneUtenteDlg::resolutionText() const {
    return cnum::toInt(combo_->currentText().toStdString());
}

// This dialog has no reader of its own for the number: callers take the text from combo().
CSoloResDlg::CSoloResDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Resolution"));
    setObjectName(QStringLiteral("dialog778"));
    auto* layout = new QFormLayout(this);
    combo_ = resolutionCombo(this);
    layout->addRow(QStringLiteral("Pixel/inch resolution:"), combo_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!checkInput || checkInput()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
