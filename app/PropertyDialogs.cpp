/*
 * Lets the user edit properties of the selected elements, or of the drawing when nothing is
 * selected, in small modal dialogs. A show function builds the dialog and runs it through
 * appDialogs; OK calls its OnOK, which checks the fields, hands them to a changeSelection function
 * and returns false to keep the dialog open. Cancel applies nothing. The dialogs keep no copy of
 * the selection but read the global interaction and drawing, so the selection must stay the same
 * while one is open. The font goes another way: it is stored in the drawing first and then
 * applied.
 */
#include "PropertyDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "AboutDialog.h"
#include "Cp1252.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "Editing.h"
#include "Frame.h"
#include "Geometry.h"
#include "MainFrame.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "qt/QtServices.h"

namespace {

QWidget* dialogParent() {
    return theMainFrame();
}

QString text(int id) {
    return QString::fromUtf8(stringText(id));
}

void beepRefused() {
    platform::beep(400, 30);
}

// OK closes only when the dialog takes its fields.
template <class D> void okCancel(D* dialog, QVBoxLayout* layout, QDialogButtonBox* box = nullptr) {
    // A dialog with extra buttons passes its own box, as the hatching dialog does for Restore;
    // otherwise OK and Cancel are made here. The dialog type must have an OnOK that returns bool.
    if (!box) box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, [dialog] {
        if (dialog->OnOK()) dialog->accept();
    });
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
}

// Gives null unless exactly one element is selected and its index lies from 3 to elementCount,
// both included: with an elementCount of 10, index 10 is accepted while 2 and 11 give null.
// Callers must test the result even when selectionActive is set.
const elemento* singleSelected() {
    const InteractionState& s = interaction;
    if (!s.selectionActive || s.multipleSelection) return nullptr;
    if (s.selectedIndex < 3 || s.selectedIndex > drawing.elementCount) return nullptr;
    return &drawing.elementList.element(static_cast<size_t>(s.selectedIndex));
}

const std::string& defaultCode(int32_t type) {
    // The function returns a reference, so the empty code for other types has to be an object that
    // outlives the call.
    static const std::string none;
    switch (type) {
    case typeMarker:
        return drawing.defaultCodes[0];
    case typePolygonHeader:
        return drawing.defaultCodes[1];
    case typeSegment:
        return drawing.defaultCodes[2];
    case typeCircle:
        return drawing.defaultCodes[3];
    case typeArc:
        return drawing.defaultCodes[4];
    default:
        return none;
    }
}

// The chosen font as the LOGFONT of texts: the em height in pixels (negative, as the program's
// texts keep it), the weight and the styles; the other fields stay as they were.
LogFont logFontOf(const QFont& font, LogFont lf) {
    // The face name is stored in code page 1252 and cut to one byte less than the field. Clearing
    // the field first removes the old name and leaves the closing zero.
    const std::string face = cp1252::fromUtf8(font.family().toStdString());
    std::memset(lf.faceName, 0, sizeof lf.faceName);
    std::memcpy(lf.faceName, face.data(), std::min(face.size(), sizeof lf.faceName - 1));
    // A font set in points has no pixel size and reports -1, so the size is worked out: 12 points
    // give 12 * 96 / 72 = 16 pixels and a height of -16. The minimum of 1 keeps the height from
    // becoming 0, which a LOGFONT takes as the default height.
    int pixels = font.pixelSize();
    if (pixels <= 0) pixels = qRound(font.pointSizeF() * 96.0 / 72.0); // the screen's 96 dots an inch
    lf.height = -std::max(1, pixels);
    lf.weight = font.weight();
    lf.italic = font.italic() ? 1 : 0;
    lf.underline = font.underline() ? 1 : 0;
    lf.strikeOut = font.strikeOut() ? 1 : 0;
    return lf;
}

} // namespace

// ---- Category and set ----

CCategoriaDlg::CCategoriaDlg(int mode, const QString& value, const QString& title, const QString& caption,
                             const QString& kind, QWidget* parent)
    : QDialog(parent), mode_(mode), caption_(caption) {
    setWindowTitle(QStringLiteral("Enter/Modification Category/Set"));
    auto* layout = new QVBoxLayout(this);
    titleLabel = new QLabel(title, this);
    captionLabel = new QLabel(caption, this);
    kindLabel = new QLabel(kind, this);
    layout->addWidget(titleLabel);
    layout->addWidget(captionLabel);
    layout->addWidget(kindLabel);
    auto* form = new QFormLayout;
    valueEdit = addFieldRow(form, caption + QStringLiteral(":"), QStringLiteral("value"), this);
    valueEdit->setText(value);
    layout->addLayout(form);
    okCancel(this, layout);
}

bool CCategoriaDlg::OnOK() {
    long long n = 0;
    // The range is checked before the cast to 16 bits, so the cast cannot change the number: 65535
    // is taken, 65536 is refused and leaves the dialog open.
    if (!readIntegerField(valueEdit, caption_, 0, 65535, n)) return false;
    changeSelectionClass(mode_, static_cast<uint16_t>(n));
    return true;
}

void showCategoryDialog(int mode) {
    const InteractionState& s = interaction;
    const QString caption = text(mode == 1 ? 162 : 163);
    const QString title = text(s.selectionActive ? 164 : 165);
    QString kind, value;
    // With nothing selected the field opens with the drawing's current number. Several elements
    // have no one number to show, so it opens empty. A single element shows its own.
    if (!s.selectionActive) {
        value = QString::number(mode == 1 ? drawing.currentCategory : drawing.currentSet);
    } else if (s.multipleSelection) {
        kind = text(166);
    } else if (const elemento* e = singleSelected()) {
        switch (e->type()) {
        case typeSegment:
            kind = text(138);
            break;
        case typePolygonHeader:
            kind = text(139);
            break;
        case typeMarker:
            kind = text(140);
            break;
        case typeCircle:
            kind = text(142);
            break;
        case typeArc:
            kind = text(143);
            break;
        case typeText:
            // The text case leaves before the dialog is built, so its category and set are neither
            // shown nor changed.
            beepRefused();
            return;
        default:
            break;
        }
        value = QString::number(e->u16(mode == 1 ? off::category : off::set));
    }
    CCategoriaDlg dialog(mode, value, title, caption, kind, dialogParent());
    appDialogs()->runModal(dialog);
}

// ---- Reference codes ----

CCodiciTOLVDlg::CCodiciTOLVDlg(const QString& kindName, int32_t type, QWidget* parent)
    : QDialog(parent), type_(type) {
    setWindowTitle(QStringLiteral("TO.L.V. Code"));
    auto* layout = new QVBoxLayout(this);
    kindLabel = new QLabel(kindName, this);
    layout->addWidget(kindLabel);
    auto* form = new QFormLayout;
    codeEdit = addFieldRow(form, QStringLiteral("TOLV codes:"), QStringLiteral("code"), this);
    layout->addLayout(form);
    okCancel(this, layout);
    // The start value stays empty for a multiple selection, and for a single element of another
    // type: the segment dialog opened on a selected circle shows no code.
    std::string start;
    if (!interaction.selectionActive)
        start = defaultCode(type);
    else if (const elemento* e = singleSelected(); e && e->type() == type)
        start = e->code();
    codeEdit->setText(cp1252Text(start));
}

bool CCodiciTOLVDlg::OnOK() {
    std::string code;
    // The code is limited to kCodeLength and converted to code page 1252 here; a refused field
    // leaves the selection unchanged.
    if (!readCp1252Field(codeEdit, QStringLiteral("TOLV codes"), kCodeLength, code)) return false;
    changeSelectionCode(type_, code);
    return true;
}

void showCodeDialog(int32_t type) {
    // A type other than the four tested is labelled MARKER, while the type itself is passed on
    // unchanged.
    const char* name = type == typeSegment         ? "SEGMENTI"
                       : type == typePolygonHeader ? "POLIGONI"
                       : type == typeCircle        ? "CERCHI"
                       : type == typeArc           ? "ARCHI"
                                                   : "MARKER";
    CCodiciTOLVDlg dialog(QString::fromLatin1(name), type, dialogParent());
    appDialogs()->runModal(dialog);
}

// ---- Hatching ----

CTratteggioDlg::CTratteggioDlg(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Polygon Hatching Parameters"));
    auto* layout = new QVBoxLayout(this);
    titleLabel = new QLabel(title, this);
    layout->addWidget(titleLabel);
    hatchingCheck = new QCheckBox(QStringLiteral("Hatching"), this);
    crossHatchingCheck = new QCheckBox(QStringLiteral("Cross-Hatching"), this);
    layout->addWidget(hatchingCheck);
    layout->addWidget(crossHatchingCheck);
    auto* form = new QFormLayout;
    angleEdit = addFieldRow(form, QStringLiteral("Hatching Angle"), QStringLiteral("angle"), this);
    spacingEdit = addFieldRow(form, QStringLiteral("Hatchmark Spacing cm"), QStringLiteral("spacing"), this);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The reset role sets off neither accepted nor rejected, so Restore leaves the dialog open.
    QPushButton* restore = box->addButton(QStringLiteral("Restore"), QDialogButtonBox::ResetRole);
    restore->setObjectName(QStringLiteral("restore"));
    connect(restore, &QPushButton::clicked, this, &CTratteggioDlg::OnRestore);
    okCancel(this, layout, box);
    // The first filling and the Restore button share one routine, so both show the same values.
    OnRestore();
}

// The values are read from the element again, not from a saved copy. This works because the dialog
// writes to the element only on OK. Without a single selected polygon the boxes are unchecked and
// the fields emptied.
void CTratteggioDlg::OnRestore() {
    const elemento* e = singleSelected();
    if (e && e->type() == typePolygonHeader) {
        hatchingCheck->setChecked(e->u32(off::hatched) != 0);
        crossHatchingCheck->setChecked(e->u32(off::crossHatched) != 0);
        // The element keeps its angle in radians: with degrees as the drawing's unit, pi/2 is
        // shown as 90. OnOK converts back with the same unit.
        angleEdit->setText(fixedText(convertRadiansToAngle(e->f64(off::hatchAngle), drawing.angleUnit), 3));
        spacingEdit->setText(fixedText(e->f64(off::hatchSpacing), 3));
        return;
    }
    hatchingCheck->setChecked(false);
    crossHatchingCheck->setChecked(false);
    angleEdit->clear();
    spacingEdit->clear();
}

bool CTratteggioDlg::OnOK() {
    // With nothing selected no polygon takes the fields: nothing to check.
    if (!interaction.selectionActive) return changeSelectionHatching(false, false, 0, 0);
    const bool cross = crossHatchingCheck->isChecked();
    // Cross-hatching includes hatching: with only the cross box checked, both flags are passed on
    // as true.
    const bool hatched = hatchingCheck->isChecked() || cross;
    double angle = 0, spacing = 0;
    // The first refused field ends the check, so the second is not read. Both are read even with
    // hatching off, but a spacing of 0 is then accepted.
    if (!readNumberField(angleEdit, QStringLiteral("Hatching Angle"), -1e6, 1e6, angle) ||
        !readNumberField(spacingEdit, QStringLiteral("Hatchmark Spacing cm"), 0, 1e6, spacing))
        return false;
    // A spacing of 0 would put every line on one another: no hatching could be drawn.
    if (hatched && spacing <= 0)
        return refuseField(spacingEdit,
                           QStringLiteral("Hatchmark Spacing cm: the spacing must be greater than 0."));
    changeSelectionHatching(hatched, cross, convertAngleToRadians(angle, drawing.angleUnit), spacing);
    return true;
}

void showHatchingDialog() {
    CTratteggioDlg dialog(text(interaction.selectionActive ? 164 : 165), dialogParent());
    appDialogs()->runModal(dialog);
}

// ---- Font ----

void chooseTextFont() {
    QFontDialog dialog(platform::fontFromLogFont(drawing.textFont), dialogParent());
    dialog.setWindowTitle(QStringLiteral("Font"));
    if (appDialogs()->runModal(dialog) == QDialog::Accepted) {
        // The old font is passed in so that the fields the dialog does not offer survive. The
        // drawing must hold the new font before applyTextFont, which is given no argument.
        drawing.textFont = logFontOf(dialog.currentFont(), drawing.textFont);
        applyTextFont();
    }
    // The view is invalidated after a cancelled dialog too.
    documentWindow()->invalidateView();
}
