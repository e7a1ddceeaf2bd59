/*
 * Runs the dialogs that make meshes, rotate, scale and optically correct pictures, and edit lens
 * sets. The picture commands first look for a suitable selected picture, then run their dialog
 * modally. OK reads the fields and leaves the dialog open when a value is refused, and a cancelled
 * dialog starts no transformation. The rotation and optical dialogs pass their choices to the
 * transformation through the shared attachState. The lens dialog edits a working copy there, which
 * replaces the sets in force when it is committed.
 */
#include "PictureDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "AboutDialog.h"
#include "CustomControls.h"
#include "DialogFields.h"
#include "Frame.h"
#include "Geometry.h"
#include "MeshWarp.h"
#include "Numbers.h"
#include "ParameterFiles.h"
#include "PictureTransforms.h"
#include "Services.h"
#include "StringTable.h"
#include "ViewPointInput.h"

namespace {

int atoiOf(const QLineEdit* e) {
    return cnum::toInt(e->text().toStdString());
}
std::string textOf(const QLineEdit* e) {
    return e->text().toStdString();
}

// An id without a text gives an empty label.
QString text(int id) {
    const char* t = stringText(id);
    return QString::fromUtf8(t ? t : "");
}

// Null when no window of the program is active; the dialog then has no parent.
QWidget* dialogParent() {
    return QApplication::activeWindow();
}

// OK is not tied to QDialog::accept: the callback checks the fields and calls accept itself, which
// is what lets a refused value keep the dialog open. Cancel closes at once.
void okCancel(QDialog* d, QBoxLayout* layout, std::function<void()> ok) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::accepted, d, ok);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(box);
}

// The one picture selected (type 10 or 11), 1-based; 0 when the selection is not one picture.
int32_t singleSelectedPicture() {
    const InteractionState& in = interaction;
    // Several selected elements and a mesh selection count as no single picture, and callers take
    // the 0 as false.
    if (!in.selectionActive || in.multipleSelection || isMeshSelectionKind(in.selectionKind)) return 0;
    const int32_t k = in.selectedIndex;
    // Elements 1 and 2 are not accepted as pictures; correctImageOptics starts its scan at 3 as
    // well.
    if (k < 3 || k > drawing.elementCount) return 0;
    const int32_t type = drawing.elementList.element(static_cast<size_t>(k)).type();
    return type == typeMetafile || type == typeBitmap ? k : 0;
}

// Callers store the index of the entry as the colour depth. With twoColours the indexes 0 to 3
// stand for 2, 256, Thousands and Millions; without it each of the last three moves down by one,
// so a stored index would mean another depth.
QComboBox* colourList(QWidget* parent, bool twoColours) {
    auto* c = new CIconComboBox(parent);
    if (twoColours) c->addItem(QStringLiteral("2"));
    c->addItems({QStringLiteral("256"), QStringLiteral("Thousands"), QStringLiteral("Millions")});
    return c;
}

} // namespace

// ---- Create new Mesh ----

CCreaMeshDlg::CCreaMeshDlg(int which, QWidget* parent) : QDialog(parent), which_(which) {
    setWindowTitle(QStringLiteral("        Create new Mesh"));
    const AttachState& at = attachState;
    auto* layout = new QVBoxLayout(this);
    whichLabel = new QLabel(text(which == 0 ? 229 : 230), this);
    layout->addWidget(whichLabel);
    auto* grid = new QGridLayout;
    // Takes the edit by reference to the member pointer, so each call both lays out a row and sets
    // the member that ApplyFields reads later.
    auto row = [&](int r, const char* label, QLineEdit*& edit, const QString& value) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), r, 0);
        edit = new QLineEdit(value, this);
        grid->addWidget(edit, r, 1);
    };
    const meshGrid& own = which == 0 ? at.originMesh : at.destinationMesh;
    // An origin mesh with 5 columns and 4 rows makes the destination dialog show 5 and 4 in
    // disabled fields. Without a usable origin mesh the destination starts from its own counts.
    const bool forced = which == 1 && at.originMesh.rows > 0 && at.originMesh.columns > 0;
    const meshGrid& counts = forced ? at.originMesh : own;
    // A mesh not made yet has no count to offer, so the field starts at 2.
    row(0, "Columns:", columns, QString::number(counts.columns > 0 ? counts.columns : 2));
    row(1, "Rows:", rows, QString::number(counts.rows > 0 ? counts.rows : 2));
    row(2, "Columns distance:", columnDistance, QStringLiteral("100.00"));
    row(3, "Rows distance:", rowDistance, QStringLiteral("100.00"));
    // The pointer's position is kept unrounded in pointerX_ and pointerY_, while the fields show
    // it with two decimals.
    sheetPointToWorld(interaction.currentPoint.x, interaction.currentPoint.y, pointerX_, pointerY_);
    row(4, "Start X:", startX, fixedText(pointerX_, 2));
    row(5, "Start Y:", startY, fixedText(pointerY_, 2));
    layout->addLayout(grid);
    // Both meshes get the same size: the destination mesh takes the origin mesh's counts.
    columns->setEnabled(!forced);
    rows->setEnabled(!forced);
    auto* group = new QButtonGroup(this);
    typedStart = new QRadioButton(QStringLiteral("-"), this);
    nextClick = new QRadioButton(QStringLiteral("-  Next mouse click"), this);
    group->addButton(typedStart);
    group->addButton(nextClick);
    typedStart->setChecked(true);
    layout->addWidget(typedStart);
    layout->addWidget(nextClick);
    okCancel(this, layout, [this] { ApplyFields(); });
}

void CCreaMeshDlg::ApplyFields() {
    // Nothing is written to the dialog's results until every field in use has been read; each
    // early return leaves the dialog open with accepted still false.
    const int c = atoiOf(columns), r = atoiOf(rows);
    if (c > kMaxMeshSize || r > kMaxMeshSize) {
        platform::messageBox("A mesh has at most 100 columns and 100 rows.");
        // The field over the limit is corrected, but the mesh is not made yet: the user sees the
        // new number and has to press OK again. With 150 columns and 20 rows, columns becomes 100
        // and rows stays 20.
        if (c > kMaxMeshSize) columns->setText(QString::number(kMaxMeshSize));
        if (r > kMaxMeshSize) rows->setText(QString::number(kMaxMeshSize));
        return;
    }
    const bool follow = nextClick->isChecked();
    double columnStep, rowStep, x0 = 0, y0 = 0;
    // Reading stops at the first refused field. The start fields are read only for a typed start,
    // so text in them cannot block a mesh that the next click places.
    if (!readAtofField(columnDistance, QStringLiteral("Columns distance"), columnStep) ||
        !readAtofField(rowDistance, QStringLiteral("Rows distance"), rowStep) ||
        (!follow && (!readAtofField(startX, QStringLiteral("Start X"), x0) ||
                     !readAtofField(startY, QStringLiteral("Start Y"), y0))))
        return;
    followNextClick = follow;
    // A mesh that the next click places starts where the pointer was, unrounded; it then moves by
    // its node [0][0].
    const double x = followNextClick ? pointerX_ : x0;
    const double y = followNextClick ? pointerY_ : y0;
    // The mesh goes into the dialog's own `made`; the meshes in force stay untouched until
    // showCreateMeshDialog installs it.
    fillMesh(made, c, r, columnStep, rowStep, x, y);
    accepted = true;
    accept();
}

// Makes and installs the origin mesh (0) or the destination mesh (1). After Cancel the present
// mesh stays.
void showCreateMeshDialog(int which) {
    CCreaMeshDlg d(which, dialogParent());
    appDialogs()->runModal(d);
    if (!d.accepted) return;
    // Installed before the following starts, so that the mesh in view is the new one.
    installMesh(which, d.made);
    if (d.followNextClick) followNextClickWithMeshInView();
    documentWindow()->invalidateView();
}

// ---- Image Rotation and Modification ----

CModificaImmagineDlg::CModificaImmagineDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Image Rotation and Modification"));
    const AttachState& at = attachState;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Rotation and/or modification of the selected image"), this));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Rotation angle"), this), 0, 0);
    // The angle is stored in radians and shown in the drawing's angle unit; OnOK converts it back.
    angleEdit = new QLineEdit(fixedText(convertRadiansToAngle(at.rotationAngle, drawing.angleUnit), 4), this);
    grid->addWidget(angleEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Degrees"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Rotated image resolution"), this), 1, 0);
    resolutionEdit = new QLineEdit(QString::number(at.rotationResolution), this);
    grid->addWidget(resolutionEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("dpi"), this), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Number of colors:"), this), 2, 0);
    colours = colourList(this, true);
    // Keeps the stored depth on one of the four entries of the list.
    colours->setCurrentIndex(std::clamp<int>(at.rotationColourDepth, 0, 3));
    grid->addWidget(colours, 2, 1);
    layout->addLayout(grid);
    auto* group = new QButtonGroup(this);
    opaque = new QRadioButton(QStringLiteral("Opaque"), this);
    transparent = new QRadioButton(QStringLiteral("Transparent"), this);
    transparentWhite = new QRadioButton(QStringLiteral("Trasparent white"), this);
    for (QRadioButton* r : {opaque, transparent, transparentWhite}) {
        group->addButton(r);
        layout->addWidget(r);
    }
    (at.rotationDrawMode == 1   ? transparent
     : at.rotationDrawMode == 2 ? transparentWhite
                                : opaque)
        ->setChecked(true);
    replace = new QCheckBox(QStringLiteral("Replace the selected image"), this);
    replace->setChecked(at.rotationFlag != 0);
    layout->addWidget(replace);
    okCancel(this, layout, [this] { OnOK(); });
}

void CModificaImmagineDlg::OnOK() {
    // Both numbers are checked before the first write to attachState, so a refused field leaves
    // the earlier settings whole.
    AttachState& at = attachState;
    double angle = 0, resolution = 0;
    // Out of range values stay with the dialog: a resolution outside 10..2000 would make no bitmap
    // or one too large.
    parseValueInRange(-360.0, 360.0, textOf(angleEdit), angle);
    // Written as a negated "inside" test, which also refuses a NaN. The limits apply to the number
    // as typed, before its conversion to radians.
    if (!(angle >= -360.0 && angle <= 360.0)) return;
    // resolution starts at 0, outside the range, so it cannot pass the next test unless the parse
    // gives it a value.
    parseValueInRange(10.0, 2000.0, textOf(resolutionEdit), resolution);
    if (!(resolution >= 10.0 && resolution <= 2000.0)) return;
    at.rotationAngle = convertAngleToRadians(angle, drawing.angleUnit);
    // The fraction is cut off: 299.9 becomes 299. The range test above makes sure the number fits
    // 16 bits.
    at.rotationResolution = static_cast<uint16_t>(resolution);
    // A list without a current entry gives -1, which the clamp turns into 0.
    at.rotationColourDepth = static_cast<uint16_t>(std::clamp(colours->currentIndex(), 0, 3));
    // The drawing mode is 0 for opaque, 1 for transparent and 2 for transparent white. The optical
    // dialog numbers the same three choices from 1.
    at.rotationDrawMode = transparent->isChecked() ? 1 : transparentWhite->isChecked() ? 2 : 0;
    at.rotationFlag = replace->isChecked() ? 1 : 0;
    accepted = true;
    accept();
}

// Rotates the one selected picture with the settings of the dialog. These reach
// rotateSelectedPicture through attachState, so the dialog has to be accepted first.
void rotateModifyImage() {
    const int32_t picture = singleSelectedPicture();
    if (!picture) {
        platform::beep(400, 100);
        return;
    }
    CModificaImmagineDlg d(dialogParent());
    appDialogs()->runModal(d);
    // Done after Cancel as well, before the result is looked at.
    documentWindow()->invalidateView();
    if (!d.accepted) {
        platform::beep(400, 100);
        return;
    }
    documentWindow()->setWaitCursor(true);
    rotateSelectedPicture(picture);
    documentWindow()->setWaitCursor(false);
}

// ---- Scale Selected Image ----

CScalaImmagine::CScalaImmagine(int32_t picture, QWidget* parent) : QDialog(parent), picture_(picture) {
    setWindowTitle(QStringLiteral("                    Scale Selected Image"));
    // The index comes from singleSelectedPicture, which has checked it against the element count.
    const elemento& e = drawing.elementList.element(static_cast<size_t>(picture));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Scale selected image.It doesen't modify the number of pixels."), this));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("X Scale coefficient:"), this), 0, 0);
    xFactor = new QLineEdit(fixedText(attachState.imageScaleX, 3), this);
    grid->addWidget(xFactor, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Y Scale coefficient:"), this), 1, 0);
    yFactor = new QLineEdit(fixedText(attachState.imageScaleY, 3), this);
    grid->addWidget(yFactor, 1, 1);
    // A unit factor of 0 is replaced by 1, since the two sizes below are divided by it.
    const double unit = drawing.unitFactor != 0 ? drawing.unitFactor : 1;
    grid->addWidget(new QLabel(QStringLiteral("Actual Lenght:"), this), 2, 0);
    // Sheet size turned into real size: a stored width of 50 with a unit factor of 10 and a design
    // scale of 100 shows as 50 / 10 * 100 = 500.00.
    lengthLabel = new QLabel(fixedText(e.f64(off::pictureWidth) / unit * drawing.designScale, 2), this);
    grid->addWidget(lengthLabel, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Actual Height:"), this), 3, 0);
    heightLabel = new QLabel(fixedText(e.f64(off::pictureHeight) / unit * drawing.designScale, 2), this);
    grid->addWidget(heightLabel, 3, 1);
    layout->addLayout(grid);
    okCancel(this, layout, [this] { OnOK(); });
}

// The scaling happens here, while the dialog is still open, so scaleSelectedImage has nothing left
// to do after it.
void CScalaImmagine::OnOK() {
    double fx, fy;
    if (!readAtofField(xFactor, QStringLiteral("X Scale coefficient"), fx) ||
        !readAtofField(yFactor, QStringLiteral("Y Scale coefficient"), fy))
        return;
    // Factors that cannot be used leave both the picture and the dialog as they are.
    if (!scaleFactorsUsable(fx, fy)) return;
    scalePicture(picture_, fx, fy);
    accept();
}

void scaleSelectedImage() {
    const InteractionState& in = interaction;
    // Tested apart because singleSelectedPicture answers 0 for a multiple selection too; here that
    // case gets a message of its own.
    if (in.selectionActive && in.multipleSelection) {
        platform::messageBox(233);
        return;
    }
    const int32_t picture = singleSelectedPicture();
    if (!picture) {
        platform::messageBox(234);
        return;
    }
    CScalaImmagine d(picture, dialogParent());
    appDialogs()->runModal(d);
}

// ---- Optical correction ----

CDeformazioneOtticaDlg::CDeformazioneOtticaDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Optical correction"));
    const AttachState& at = attachState;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Optical correction of the\nselected image"), this));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Points/inch resolution"), this), 0, 0);
    resolutionEdit = new QLineEdit(fixedText(at.outputResolution, 0), this);
    grid->addWidget(resolutionEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Num. of Colors"), this), 1, 0);
    colours = colourList(this, true);
    colours->setCurrentIndex(std::clamp(at.colourDepthChoice, 0, 3));
    grid->addWidget(colours, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Correction"), this), 2, 0);
    lenses = new QComboBox(this);
    grid->addWidget(lenses, 2, 1);
    auto* parameters = new QPushButton(QStringLiteral("Correction parameters"), this);
    grid->addWidget(parameters, 3, 1);
    layout->addLayout(grid);
    auto* group = new QButtonGroup(this);
    opaque = new QRadioButton(QStringLiteral("- Opaque"), this);
    transparent = new QRadioButton(QStringLiteral("- Transparent"), this);
    transparentWhite = new QRadioButton(QStringLiteral("- Transparent white"), this);
    for (QRadioButton* r : {opaque, transparent, transparentWhite}) {
        group->addButton(r);
        layout->addWidget(r);
    }
    // Each opening starts at opaque; the transparency chosen last time is not taken up again.
    opaque->setChecked(true);
    deleteOriginal = new QCheckBox(QStringLiteral("Delete original image"), this);
    // Deleting the selection is not part of the program yet.
    deleteOriginal->setEnabled(false);
    layout->addWidget(deleteOriginal);
    fillLenses();
    // QComboBox::activated comes from the user's choice, not from calls in code, so refilling the
    // list does not change the current set. The choice is stored at once: the parameters dialog
    // opens on it, and it stays even after Cancel.
    connect(lenses, &QComboBox::activated, this, [](int index) { attachState.currentLensSet = index + 1; });
    connect(parameters, &QPushButton::clicked, this, [this] {
        CParametriCameraDlg d(this);
        appDialogs()->runModal(d);
        // Refilled however the dialog was closed, because its Modify and Save change the sets in
        // force before any Cancel.
        fillLenses();
    });
    okCancel(this, layout, [this] { OnOK(); });
}

void CDeformazioneOtticaDlg::fillLenses() {
    const AttachState& at = attachState;
    lenses->clear();
    // Bounded by the vector's size as well as by the count, so a count larger than the stored sets
    // reads nothing past the end.
    for (int k = 0; k < at.lensSetCount && static_cast<size_t>(k) < at.lensSets.size(); ++k)
        lenses->addItem(QString::fromStdString(at.lensSets[static_cast<size_t>(k)].name));
    // currentLensSet is 1-based, the list 0-based. With 3 sets, a current set of 5 gives index 4,
    // clamped to 2, the last entry. The inner max keeps the upper bound from falling below 0 for
    // an empty list.
    lenses->setCurrentIndex(std::clamp(at.currentLensSet - 1, 0, std::max(0, lenses->count() - 1)));
}

void CDeformazioneOtticaDlg::OnOK() {
    AttachState& at = attachState;
    double resolution = 0;
    // The limits are 49 to 999. The value starts at 0, which lies outside, and nothing is stored
    // before the test has passed.
    parseValueInRange(49.0, 999.0, textOf(resolutionEdit), resolution);
    if (!(resolution >= 49.0 && resolution <= 999.0)) return;
    at.outputResolution = resolution;
    // The sign for correctImageOptics that OK went through; Cancel leaves it at the 0 set before
    // the dialog ran.
    at.transformAccepted = 1;
    at.transparencyChoice = opaque->isChecked() ? 1 : transparent->isChecked() ? 2 : 3;
    at.colourDepthChoice = std::clamp(colours->currentIndex(), 0, 3);
    static const int16_t bits[4] = {1, 8, 16, 32};
    // The depth choice doubles as the index of the bit count: Thousands is choice 2 and gives 16
    // bits. The clamp above keeps the index inside the table.
    at.outputBitCount = bits[at.colourDepthChoice];
    // An empty list has index -1, which gives 0 here and is raised to 1, the lowest set number.
    at.currentLensSet = std::max(1, lenses->currentIndex() + 1);
    accept();
}

// Corrects one picture, also from a multiple selection. There the scan keeps the last picture it
// meets: with pictures 5 and 8 selected, 8 is corrected.
void correctImageOptics() {
    const InteractionState& in = interaction;
    int32_t picture = 0;
    if (in.selectionActive && in.multipleSelection) {
        for (int32_t k = 3; k <= drawing.elementCount; ++k) {
            const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
            if (e.selected() && (e.type() == typeMetafile || e.type() == typeBitmap)) picture = k;
        }
    } else {
        picture = singleSelectedPicture();
    }
    if (!picture) {
        platform::beep(400, 200);
        return;
    }
    // Cleared first, or the 1 left by an earlier run would start the correction after a Cancel.
    attachState.transformAccepted = 0;
    CDeformazioneOtticaDlg d(dialogParent());
    appDialogs()->runModal(d);
    if (attachState.transformAccepted != 1) return;
    documentWindow()->setWaitCursor(true);
    runOpticalCorrection(picture);
    documentWindow()->setWaitCursor(false);
}

// ---- Lens parameters ----

CParametriCameraDlg::CParametriCameraDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Optical correction"));
    AttachState& at = attachState;
    // At least one set is kept, so that current - 1 is a valid index throughout the dialog.
    count = std::clamp(at.lensSetCount, 1, kMaxLensSets);
    current = std::clamp(at.currentLensSet, 1, count);
    // The three vectors grow to room for the largest number of sets and are not shrunk. New and
    // commit can then write any set by index without a resize of their own.
    at.lensSetsEdit.resize(std::max<size_t>(at.lensSetsEdit.size(), kMaxLensSets + 1));
    at.lensNames.resize(std::max<size_t>(at.lensNames.size(), kMaxLensSets + 1));
    at.lensSets.resize(std::max<size_t>(at.lensSets.size(), kMaxLensSets + 1));
    // The working copy. The buttons change this copy, and the sets in force follow in commit.
    for (int k = 0; k < count; ++k) {
        at.lensSetsEdit[static_cast<size_t>(k)] = at.lensSets[static_cast<size_t>(k)];
        at.lensNames[static_cast<size_t>(k)] = at.lensSets[static_cast<size_t>(k)].name;
    }
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* sides[4] = {"Left", "Right", "Top", "Bottom"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(sides[i]), this), i, 0);
        sliders[i] = new CCustomSliderCtrl(Qt::Horizontal, this);
        // The slider counts tenths: -200..200 stands for -20.0..20.0, a tick is 2.0 and a page
        // 10.0.
        sliders[i]->setRange(-200, 200);
        sliders[i]->setTickInterval(20);
        sliders[i]->setTickPosition(QSlider::TicksBelow);
        sliders[i]->setPageStep(100);
        edits[i] = new CEditCorrezioneDisplay(this);
        grid->addWidget(sliders[i], i, 1);
        grid->addWidget(edits[i], i, 2);
        sliders[i]->SetBuddy(edits[i]);
        // Dragged, stepped by the keys or paged: the edit follows the slider.
        connect(sliders[i], &QAbstractSlider::actionTriggered, sliders[i],
                &CCustomSliderCtrl::UpdateBuddyText);
        // A typed value moves the slider once editing ends. 3.57 sets it to 35, since the cast
        // cuts off the rest. A value the slider cannot reach leaves it in place and is written
        // back with two decimals.
        connect(edits[i], &QLineEdit::editingFinished, this, [this, i] {
            double v = 0;
            parseValueInRange(-20.0, 20.0, textOf(edits[i]), v);
            if (v >= -20.0 && v <= 20.0)
                sliders[i]->setValue(static_cast<int>(v * 10));
            else
                edits[i]->setText(fixedText(v, 2));
        });
    }
    layout->addLayout(grid);
    auto* nameRow = new QHBoxLayout;
    nameEdit = new QLineEdit(this);
    auto* fromMesh = new QPushButton(QStringLiteral("From mesh"), this);
    nameRow->addWidget(nameEdit);
    nameRow->addWidget(fromMesh);
    layout->addLayout(nameRow);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(new QLabel(QStringLiteral("Lens:"), this));
    lensList = new QComboBox(this);
    listRow->addWidget(lensList);
    layout->addLayout(listRow);
    auto* commands = new QHBoxLayout;
    auto button = [&](const char* label, void (CParametriCameraDlg::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(label), this);
        // Push buttons in a QDialog are auto-default; without this, one of these holding the focus
        // would become the button that Enter presses.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        commands->addWidget(b);
    };
    button("Delete", &CParametriCameraDlg::OnDelete);
    button("New", &CParametriCameraDlg::OnNew);
    button("Modify", &CParametriCameraDlg::OnModify);
    button("Save", &CParametriCameraDlg::OnSave);
    button("Restore", &CParametriCameraDlg::OnRestore);
    layout->addLayout(commands);
    connect(fromMesh, &QPushButton::clicked, this, &CParametriCameraDlg::OnFromMesh);
    connect(lensList, &QComboBox::activated, this, &CParametriCameraDlg::OnChooseSet);
    okCancel(this, layout, [this] { OnOK(); });
    // Last, since it writes to the fields, the sliders and the list made above.
    showSet();
}

// Loads the current set of the working copy into the widgets, overwriting whatever the fields
// held. Callers that want to keep typed values run applyFields first.
void CParametriCameraDlg::showSet() {
    const AttachState& at = attachState;
    const parametriOttica& set = at.lensSetsEdit[static_cast<size_t>(current - 1)];
    nameEdit->setText(QString::fromStdString(at.lensNames[static_cast<size_t>(current - 1)]));
    for (int i = 0; i < 4; ++i) {
        edits[i]->setText(fixedText(set.k[i], 2));
        // Coefficients go to the slider in tenths: 1.5 becomes 15.
        sliders[i]->SetPos(roundToInt(set.k[i] * 10));
    }
    // Rebuilt each time, so that renamed, added and removed sets show. Setting the index from code
    // does not emit activated, so OnChooseSet is not called from here.
    lensList->clear();
    for (int k = 0; k < count; ++k)
        lensList->addItem(QString::fromStdString(at.lensNames[static_cast<size_t>(k)]));
    lensList->setCurrentIndex(current - 1);
}

bool CParametriCameraDlg::applyFields() {
    AttachState& at = attachState;
    // The name is stored before the coefficients are checked, and each good coefficient as it is
    // read. After a refusal the working copy may thus hold part of the fields, but the callers
    // return before commit.
    at.lensNames[static_cast<size_t>(current - 1)] = nameEdit->text().toStdString();
    parametriOttica& set = at.lensSetsEdit[static_cast<size_t>(current - 1)];
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        parseValueInRange(-200.0, 200.0, textOf(edits[i]), v);
        if (!(v >= -200.0 && v <= 200.0)) return false;
        set.k[i] = v;
    }
    // The name is held twice in the working copy; the two are brought together here once every
    // coefficient has passed.
    set.name = at.lensNames[static_cast<size_t>(current - 1)];
    return true;
}

// Copies the first count sets and takes their names from lensNames. Entries beyond count keep
// their old contents, but lensSetCount leaves them out.
void CParametriCameraDlg::commit() {
    AttachState& at = attachState;
    at.lensSetCount = count;
    at.currentLensSet = current;
    for (int k = 0; k < count; ++k) {
        at.lensSets[static_cast<size_t>(k)] = at.lensSetsEdit[static_cast<size_t>(k)];
        at.lensSets[static_cast<size_t>(k)].name = at.lensNames[static_cast<size_t>(k)];
    }
}

void CParametriCameraDlg::OnOK() {
    if (!applyFields()) return;
    commit();
    accept();
}

// Like OK, but the dialog stays open; showSet then brings the new name into the list.
void CParametriCameraDlg::OnModify() {
    if (!applyFields()) return;
    commit();
    showSet();
}

void CParametriCameraDlg::OnNew() {
    // The fields still belong to the old set and have to be stored before current moves on,
    // because showSet overwrites them.
    if (!applyFields()) return;
    if (count >= kMaxLensSets) {
        platform::beep(400, 30);
        return;
    }
    ++count;
    current = count;
    AttachState& at = attachState;
    // The new set starts from default values and a name from the string table. It exists in the
    // working copy alone until a commit.
    at.lensSetsEdit[static_cast<size_t>(current - 1)] = parametriOttica{};
    at.lensSetsEdit[static_cast<size_t>(current - 1)].name = stringText(246);
    at.lensNames[static_cast<size_t>(current - 1)] = stringText(246);
    showSet();
}

// Removes the current set by moving the later ones down. A refused field stops the removal too,
// since applyFields runs first.
void CParametriCameraDlg::OnDelete() {
    if (!applyFields()) return;
    AttachState& at = attachState;
    // The first set cannot be removed, which keeps count at 1 or more. With 4 sets and current 2,
    // sets 3 and 4 move to places 2 and 3 and current stays 2. With current 4 nothing moves, and
    // current drops to 3 along with count.
    if (current > 1) {
        for (int k = current; k < count; ++k) {
            at.lensSetsEdit[static_cast<size_t>(k - 1)] = at.lensSetsEdit[static_cast<size_t>(k)];
            at.lensNames[static_cast<size_t>(k - 1)] = at.lensNames[static_cast<size_t>(k)];
        }
        --count;
        current = std::min(current, count);
    }
    showSet();
}

void CParametriCameraDlg::OnSave() {
    // What is saved is what the dialog shows: the fields applied, then the working copy written.
    if (!applyFields()) return;
    commit();
    std::string problem;
    // A failed write is reported, but the commit stands: the sets are in force for the program
    // even if they are not in the file.
    if (!writeLensFile(count, problem)) platform::messageBox(problem);
}

void CParametriCameraDlg::OnRestore() {
    // The result of the read is forced into 1..kMaxLensSets, so that showSet has a set to show
    // even when nothing was read. Values typed but not applied are replaced, and no commit is made
    // here.
    count = std::clamp(readLensFile(), 1, kMaxLensSets);
    // The same set stays current if the new count still reaches it; otherwise the last one is
    // taken.
    current = std::min(current, count);
    showSet();
}

// Fills the current set from the origin mesh. When the mesh gives no coefficients, the fields and
// the working copy stay as they were.
void CParametriCameraDlg::OnFromMesh() {
    double k[4];
    if (!lensFromMesh(k)) {
        platform::messageBox(
            "The origin mesh gives no lens set: it needs 2 nodes or more a side, with its sides apart.");
        return;
    }
    // The coefficients take the way of typed ones, through the fields and applyFields. The set
    // therefore holds them rounded to two decimals: 1.234 is kept as 1.23.
    for (int i = 0; i < 4; ++i)
        edits[i]->setText(fixedText(k[i], 2));
    if (!applyFields()) return;
    showSet();
}

void CParametriCameraDlg::OnChooseSet(int index) {
    // Turns the list's 0-based index into the 1-based current; an index of -1 gives set 1. The
    // fields are not applied first, so showSet replaces values that were typed but not yet taken
    // over.
    current = std::clamp(index + 1, 1, count);
    showSet();
}
