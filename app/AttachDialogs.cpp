/*
 * Implements the dialogs for image warps, destination points, georeference, attach points and the
 * destination layer, together with the functions that open them. Each constructor fills its fields
 * from the drawing, attachState or the interaction state; pressing OK reads the fields back and
 * hands them on. Coordinates are shown in world units, and the destination and attach point
 * dialogs convert them to and from sheet units. In the dialogs with numeric fields, the fields are
 * read into locals before shared state is written, so a rejected entry keeps the dialog open and
 * changes nothing.
 */
#include "AttachDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "DialogFields.h"
#include "Frame.h"
#include "ImageWarp.h"
#include "MeshWarp.h"
#include "Numbers.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "WorkerPool.h"

namespace {

// The common format of the coordinate fields: fixed notation with three decimals.
QString fmt3(double v) {
    return QString::fromStdString(cnum::fixed(v, 3));
}

QString text(int id) {
    const char* t = stringText(id);
    // A string id without text gives an empty string, because a null pointer is replaced before
    // the conversion.
    return QString::fromLatin1(t ? t : "");
}

// OK, Cancel and the Restore button, whose press changes nothing.
QDialogButtonBox* buttons(QDialog* d, bool restore) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    // A button with ResetRole emits neither accepted nor rejected, so pressing it leaves the
    // dialog open.
    if (restore) box->addButton(QStringLiteral("Restore"), QDialogButtonBox::ResetRole);
    return box;
}

int runDialog(QDialog& d) {
    // Going through the seam lets a test answer the dialog without a window being shown.
    return appDialogs()->runModal(d);
}

QWidget* dialogParent() {
    // May be null when no window of the program is active; the dialog then opens without a parent.
    return QApplication::activeWindow();
}

} // namespace

// ---- Image Transformation ----

CTrasformazionePictDlg::CTrasformazionePictDlg(const QString& caption, double resolution, bool clipPolygon,
                                               QWidget* parent)
    : QDialog(parent), clipPolygon_(clipPolygon) {
    setWindowTitle(QStringLiteral("Image Transformation"));
    auto* layout = new QVBoxLayout(this);
    captionLabel = new QLabel(QStringLiteral("Transform on the base of ") + caption, this);
    layout->addWidget(captionLabel);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Resolution (pixel/inch):"), this), 0, 0);
    resolutionEdit = new QLineEdit(QString::fromStdString(cnum::fixed(resolution, 0)), this);
    grid->addWidget(resolutionEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Colors:"), this), 1, 0);
    colours = new QComboBox(this);
    colours->addItems({QStringLiteral("256"), QStringLiteral("Thousands"), QStringLiteral("Millions")});
    grid->addWidget(colours, 1, 1);
    layout->addLayout(grid);

    // Builds one titled box of mutually exclusive radio buttons. The members are passed by address
    // because the buttons do not exist yet; the lambda creates them and stores the pointers.
    // Labels are walked in step with the buttons, so each list needs at least as many labels as
    // buttons.
    auto group = [&](const char* title, std::initializer_list<QRadioButton**> radios,
                     std::initializer_list<const char*> labels) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* v = new QVBoxLayout(box);
        auto* g = new QButtonGroup(box);
        auto label = labels.begin();
        for (QRadioButton** r : radios) {
            *r = new QRadioButton(QString::fromLatin1(*label++), box);
            g->addButton(*r);
            v->addWidget(*r);
        }
        layout->addWidget(box);
        return box;
    };
    QGroupBox* clip = group("Clip", {&cutSource, &cutFinal}, {"- Cut source image", "- Cut final image"});
    group("Transparency", {&opaque, &transparent, &transparentWhite},
          {"- Opaque", "- Transparent", "- Transparent white"});
    group("Projection", {&perspective, &linear}, {"- Perspective Transformation", "- Linear Transformation"});

    // The clip and opacity choices start at their first button; the others show the settings.
    clip->setEnabled(clipPolygon);
    cutSource->setChecked(true);
    opaque->setChecked(true);
    (attachState.perspectiveChoice == 2 ? linear : perspective)->setChecked(true);
    // The stored choice counts from 1 and the combo box from 0. The clamp keeps an unset or odd
    // value on a real entry: 0 selects "256", 3 selects "Millions" and 7 also ends at "Millions".
    colours->setCurrentIndex(std::clamp(attachState.colourDepthChoice - 1, 0, 2));

    QDialogButtonBox* box = buttons(this, false);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(box);
}

void CTrasformazionePictDlg::OnOK() {
    AttachState& at = attachState;
    double resolution = 0;
    // Checked before attachState is touched: a resolution outside 1 to 10000 leaves the dialog
    // open and the previous settings in force.
    if (!readNumberField(resolutionEdit, QStringLiteral("Resolution (pixel/inch)"), 1, 10000, resolution))
        return;
    at.outputResolution = resolution;
    // This flag, not the dialog's return code, tells runImageTransformDialog that the user agreed.
    at.transformAccepted = 1;
    at.transparencyChoice = opaque->isChecked() ? 1 : transparent->isChecked() ? 2 : 3;
    // 0 means there is no clip polygon, whatever the disabled buttons show; otherwise 1 cuts the
    // source image and 2 the final one.
    at.clipMode = !clipPolygon_ ? 0 : cutFinal->isChecked() ? 2 : 1;
    at.perspectiveChoice = linear->isChecked() ? 2 : 1;
    at.colourDepthChoice = colours->currentIndex() + 1;
    static const int16_t bits[3] = {8, 16, 32};
    // Keeps the bit count in step with the colour choice: "256" gives 8, "Thousands" 16 and
    // "Millions" 32.
    at.outputBitCount = bits[std::clamp(at.colourDepthChoice - 1, 0, 2)];
    accept();
}

void CTrasformazionePictDlg::OnCancel() {
    attachState.transformAccepted = 0;
    reject();
}

int runImageTransformDialog(const QString& caption, double resolution, bool clipPolygon) {
    CTrasformazionePictDlg d(caption, resolution, clipPolygon, dialogParent());
    // Cleared before the run so that an earlier acceptance cannot leak into this one. Only OnOK
    // sets it to 1, so a dialog ended in any other way, or answered by a test without pressing OK,
    // counts as cancelled.
    attachState.transformAccepted = 0;
    runDialog(d);
    return attachState.transformAccepted;
}

// Runs a whole warp: find the selected picture and clip polygon, ask for the settings, then
// transform. Mode 2 uses the mesh; any other mode uses the attach points. Without a suitable
// selection, or when the dialog is cancelled, it returns before any image work starts.
void transformImage(int mode) {
    int32_t picture = 0, clip = 0;
    if (!findWarpSelection(picture, clip)) return;
    if (mode == 2) clip = 0; // the cells clip the mesh warp
    // The last argument enables the Clip group, so a mesh warp, whose clip has just been zeroed,
    // shows it disabled.
    if (!runImageTransformDialog(text(mode == 2 ? 231 : 232), attachState.outputResolution, clip != 0))
        return;
    const int threads = platform::stepThreads();
    if (mode == 2) {
        // Tested before the wait cursor is set, because this early return would otherwise leave
        // the cursor switched on.
        if (!checkMeshTransformInput(picture)) return;
        documentWindow()->setWaitCursor(true);
        runMeshWarp(picture, threads);
    } else {
        documentWindow()->setWaitCursor(true);
        runAttachWarp(picture, clip, threads);
    }
    // Both branches set the wait cursor, and this single call takes it back.
    documentWindow()->setWaitCursor(false);
}

// ---- Destination Points Coordinates ----

DestinationPointsDialog::DestinationPointsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Destination Points Coordinates"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("X"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Y"), this), 0, 2);
    for (int i = 0; i < 4; ++i) {
        double X, Y;
        const point2& p = attachState.destinationPoints[i];
        // The stored points are in sheet units; the fields show world coordinates, and Apply
        // converts them back.
        sheetPointToWorld(p.x, p.y, X, Y);
        grid->addWidget(new QLabel(QStringLiteral("Point %1").arg(i + 1), this), i + 1, 0);
        x[i] = new QLineEdit(fmt3(X), this);
        y[i] = new QLineEdit(fmt3(Y), this);
        grid->addWidget(x[i], i + 1, 1);
        grid->addWidget(y[i], i + 1, 2);
    }
    layout->addLayout(grid);
    modifiedVisible = new QCheckBox(QStringLiteral("Modified Drawing Visible"), this);
    originalVisible = new QCheckBox(QStringLiteral("Original Drawing Visible"), this);
    modifiedVisible->setChecked(attachState.modifiedDrawingVisible != 0);
    originalVisible->setChecked(attachState.originalDrawingVisible != 0);
    layout->addWidget(modifiedVisible);
    layout->addWidget(originalVisible);
    auto* modes = new QButtonGroup(this);
    twoPoints = new QRadioButton(QStringLiteral("- 2 Point Attach"), this);
    fourPoints = new QRadioButton(QStringLiteral("- 4 Point Attach"), this);
    modes->addButton(twoPoints);
    modes->addButton(fourPoints);
    layout->addWidget(twoPoints);
    layout->addWidget(fourPoints);
    // Mode 2 (the stored tables of a drawing file) shows no choice and stays until one is made.
    if (attachState.attachMode == 0)
        twoPoints->setChecked(true);
    else if (attachState.attachMode == 1)
        fourPoints->setChecked(true);
    QDialogButtonBox* box = buttons(this, true);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOk(); });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

void DestinationPointsDialog::OnOk() {
    // When a field is rejected, neither the flag below changes nor does the dialog close.
    if (!Apply()) return;
    // Each accepted OK flips the display: if the modified drawing was hidden it is now shown, and
    // the next OK hides it again.
    attachState.modifiedDrawingShown = attachState.modifiedDrawingShown ? 0 : 1;
    accept();
}

// Takes over the fields and recomputes the attach transform. Returns false, with attachState
// unchanged, when one of the eight coordinates cannot be read.
bool DestinationPointsDialog::Apply() {
    double X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        // Gives the field name for the reader, for example "Point 3, Y" for the second field of
        // the third row.
        const QString point = QStringLiteral("Point %1, ").arg(i + 1);
        if (!readAtofField(x[i], point + QStringLiteral("X"), X[i]) ||
            !readAtofField(y[i], point + QStringLiteral("Y"), Y[i]))
            return false;
    }
    AttachState& at = attachState;
    at.originalDrawingVisible = originalVisible->isChecked() ? 1 : 0;
    at.modifiedDrawingVisible = modifiedVisible->isChecked() ? 1 : 0;
    // With neither button checked, the stored mode is left alone, which is how mode 2 survives an
    // OK.
    if (twoPoints->isChecked())
        at.attachMode = 0;
    else if (fourPoints->isChecked())
        at.attachMode = 1;
    // All four points have to be set before the transform is computed, since it depends on the
    // whole set.
    CAttaccoDinamicoDlg engine;
    for (int i = 0; i < 4; ++i) {
        double sx, sy;
        worldPointToSheet(X[i], Y[i], sx, sy);
        engine.SetDestinationPointAt(i, &sx, &sy);
    }
    // Destination point 1 is nudged so that no side of the destination is exactly parallel to an
    // axis-aligned origin side.
    at.destinationPoints[0].x += 0.00001;
    at.destinationPoints[0].y += 0.00001;
    // Must follow the nudge: computed earlier, the transform would still rest on the exact
    // position of point 1.
    engine.ComputeAttachTransform();
    documentWindow()->invalidateView();
    return true;
}

// ---- Georeference ----

CGeoreferenziazioneDlg::CGeoreferenziazioneDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Georeference"));
    auto* layout = new QVBoxLayout(this);
    auto* sheet = new QGroupBox(QStringLiteral("Sheet Coordinates"), this);
    auto* grid = new QGridLayout(sheet);
    // Entry 1 of the element list holds the world reference points and the georeferenced flag.
    const elemento& world = drawing.elementList[1];
    xEdit = new QLineEdit(fmt3(world.f64(off::world1X)), sheet);
    yEdit = new QLineEdit(fmt3(world.f64(off::world1Y)), sheet);
    grid->addWidget(new QLabel(QStringLiteral("X"), sheet), 0, 0);
    grid->addWidget(xEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Y"), sheet), 1, 0);
    grid->addWidget(yEdit, 1, 1);
    layout->addWidget(sheet);
    auto* group = new QButtonGroup(this);
    real = new QRadioButton(QStringLiteral("Real Coordinates"), this);
    local = new QRadioButton(QStringLiteral("Local Coordinates"), this);
    group->addButton(real);
    group->addButton(local);
    (world.i32(off::georeferenced) ? real : local)->setChecked(true);
    layout->addWidget(real);
    layout->addWidget(local);
    QDialogButtonBox* box = buttons(this, true);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        // The dialog closes only when both coordinates were read; otherwise it stays open for
        // correction.
        if (ApplySheetOrigin()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

bool CGeoreferenziazioneDlg::ApplySheetOrigin() {
    double X, Y;
    // Y is not read when X already failed, so one press of OK stops at the first bad field.
    if (!readAtofField(xEdit, QStringLiteral("X"), X) || !readAtofField(yEdit, QStringLiteral("Y"), Y))
        return false;
    applySheetOrigin(X, Y, real->isChecked());
    return true;
}

void editGeoreference() {
    // The constructor indexes entry 1 without a check of its own, so a list with fewer than two
    // entries has to be turned away here.
    if (drawing.elementList.size() < 2) return;
    CGeoreferenziazioneDlg d(dialogParent());
    runDialog(d);
}

// ---- Attach Point Coordinates ----

CParametriAttaccoDlg::CParametriAttaccoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Attach Point Coordinates"));
    auto* layout = new QVBoxLayout(this);
    const elemento& world = drawing.elementList[1];
    // Builds one X/Y group. The edit pointers are taken by reference, so the members passed in are
    // set to the new fields and ApplyReferencePoints can read them later.
    auto point = [&](const char* title, QLineEdit*& ex, QLineEdit*& ey, double X, double Y) {
        auto* g = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(g);
        ex = new QLineEdit(fmt3(X), g);
        ey = new QLineEdit(fmt3(Y), g);
        grid->addWidget(new QLabel(QStringLiteral("X"), g), 0, 0);
        grid->addWidget(ex, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Y"), g), 1, 0);
        grid->addWidget(ey, 1, 1);
        layout->addWidget(g);
    };
    point("Attach Point 1", x1, y1, world.f64(off::world1X), world.f64(off::world1Y));
    point("Attach Point 2", x2, y2, world.f64(off::world2X), world.f64(off::world2Y));
    auto* group = new QButtonGroup(this);
    real = new QRadioButton(QStringLiteral("- Real Coordinates"), this);
    local = new QRadioButton(QStringLiteral("- Local Coordinates"), this);
    group->addButton(real);
    group->addButton(local);
    // 17 stands for real and 18 for local coordinates. The value is set here by hand because
    // clicked is not emitted by setChecked; without this line an untouched dialog would have no
    // mode matching its buttons.
    coordinateMode = world.i32(off::georeferenced) ? 17 : 18;
    (coordinateMode == 17 ? real : local)->setChecked(true);
    connect(real, &QRadioButton::clicked, this, [this] { coordinateMode = 17; });
    connect(local, &QRadioButton::clicked, this, [this] { coordinateMode = 18; });
    layout->addWidget(real);
    layout->addWidget(local);
    QDialogButtonBox* box = buttons(this, true);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (ApplyReferencePoints()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

// Reads all four coordinates before applying any, because the two points are handed over together.
// The mode comes from coordinateMode, not from the radio buttons, so code that checks a button
// without clicking it must also set that field.
bool CParametriAttaccoDlg::ApplyReferencePoints() {
    double X1, Y1, X2, Y2;
    if (!readAtofField(x1, QStringLiteral("Attach Point 1, X"), X1) ||
        !readAtofField(y1, QStringLiteral("Attach Point 1, Y"), Y1) ||
        !readAtofField(x2, QStringLiteral("Attach Point 2, X"), X2) ||
        !readAtofField(y2, QStringLiteral("Attach Point 2, Y"), Y2))
        return false;
    applyReferencePoints(X1, Y1, X2, Y2, coordinateMode == 17);
    return true;
}

// ---- Insert Attach Points ----

CIntroduzionePtiAttaccoDlg::CIntroduzionePtiAttaccoDlg(QWidget* parent, int n) : QDialog(parent), n_(n) {
    setWindowTitle(QStringLiteral("Insert Attach Points"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QString::number(n), this), 0, 0, 1, 2);
    double X = 0, Y = 0, Z = 0;
    const InteractionState& in = interaction;
    const int32_t k = in.selectedIndex;
    // Indexes below 3 are not taken as a selected element, and the upper bound is inclusive: with
    // elementCount 10, indexes 3 to 10 pass.
    if (in.selectionActive && !in.multipleSelection && k >= 3 && k <= drawing.elementCount) {
        const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
        if (e.type() == typeSegment || e.type() == typeMarker) {
            sheetPointToWorld(e.x(), e.y(), X, Y);
            Z = e.z();
        }
    } else if (!in.selectionActive) {
        sheetPointToWorld(in.currentPoint.x, in.currentPoint.y, X, Y);
        Z = drawing.currentZ;
    }
    xEdit = new QLineEdit(fmt3(X), this);
    yEdit = new QLineEdit(fmt3(Y), this);
    zEdit = new QLineEdit(fmt3(Z), this);
    const char* names[3] = {"X", "Y", "Z"};
    QLineEdit* edits[3] = {xEdit, yEdit, zEdit};
    for (int i = 0; i < 3; ++i) {
        layout->addWidget(new QLabel(QString::fromLatin1(names[i]), this), i + 1, 0);
        layout->addWidget(edits[i], i + 1, 1);
    }
    QDialogButtonBox* box = buttons(this, false);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box, 4, 0, 1, 2);
}

void CIntroduzionePtiAttaccoDlg::OnOK() {
    double X, Y, Z;
    // All three values must be readable before the interaction state is touched; otherwise the
    // dialog stays open.
    if (!readAtofField(xEdit, QStringLiteral("X"), X) || !readAtofField(yEdit, QStringLiteral("Y"), Y) ||
        !readAtofField(zEdit, QStringLiteral("Z"), Z))
        return;
    if (!typedWorldPointToSheet(X, Y, Z)) platform::messageBox(std::string("Errore"));
    // A point off the sheet is reported and placed all the same.
    interaction.pointTyped = 1;
    // Receives only the point's number. The typed position is not passed along, so the conversion
    // and the pointTyped flag above have to come first.
    setOriginAttachPoint(static_cast<int16_t>(n_));
    accept();
}

// ---- Add Selection ----

CAggiuntaDinamicaDlg::CAggiuntaDinamicaDlg(const QString& layer, QWidget* parent) : QDialog(parent) {
    // The layer text is only displayed and edited here; AskDestinationLayer supplies it and turns
    // the result into a number.
    setWindowTitle(QStringLiteral("Add Selection"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Destination layer:"), this));
    layerEdit = new QLineEdit(layer, this);
    layout->addWidget(layerEdit);
    QDialogButtonBox* box = buttons(this, true);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

// Asks for the layer that the selection is to be added to. Returns -1 when nothing is selected or
// the dialog is not accepted, so callers have to expect that value in place of a layer.
int AskDestinationLayer() {
    const InteractionState& in = interaction;
    if (!in.selectionActive) {
        platform::beep(400, 30);
        return -1;
    }
    // Stays empty for a multiple selection, whose elements need not share a layer; a single
    // element proposes its own.
    QString layer;
    const int32_t k = in.selectedIndex;
    if (!in.multipleSelection && k >= 3 && k <= drawing.elementCount)
        layer = QString::number(drawing.elementList.element(static_cast<size_t>(k)).layer());
    CAggiuntaDinamicaDlg d(layer, dialogParent());
    if (runDialog(d) != QDialog::Accepted) return -1;
    // Asked again because events go on being handled while the dialog is open, and the selection
    // may have ended in the meantime.
    if (!interaction.selectionActive) {
        platform::beep(400, 30);
        return -1;
    }
    // The dialog does not check the text, so what an empty or non-numeric entry yields is left to
    // cnum::toInt.
    return cnum::toInt(d.layerEdit->text().toStdString());
}
