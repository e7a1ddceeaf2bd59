/*
 * Lets the user type points and grid steps in world units and turns them into the sheet units the
 * drawing works in. A launcher picks the start values and runs a dialog modally; the dialog's
 * button reads the fields, converts and checks them, stores interaction.typedPoint and passes it
 * to enterTypedPoint. A refused field stops that path before a point is placed and leaves the
 * dialog open. The grid dialog places no point: it edits its own copy of the steps, which is
 * written back after it closes.
 */
#include "CoordinateDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "AboutDialog.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "Frame.h"
#include "FrameServices.h"
#include "MainFrame.h"
#include "PointInput.h"
#include "Services.h"
#include "State.h"
#include "ViewPointInput.h"

namespace {

QWidget* dialogParent() {
    return theMainFrame();
}

QLineEdit* addField(QFormLayout* form, const QString& label, const QString& name, QWidget* parent) {
    return addFieldRow(form, label, name, parent);
}

// World (X, Y) to sheet units; false with a message when the point lies beyond any sheet (a far
// georeference can turn a typed value into one).
bool typedSheetPoint(double X, double Y, double Z, QLineEdit* field, point3& p) {
    worldPointToSheet(X, Y, p.x, p.y);
    // Z has no sheet scale: it passes through unchanged here, and selectedPointStart likewise
    // reads it back without conversion.
    p.z = Z;
    // isfinite comes first because a NaN compares false with the limit and would slip through the
    // two fabs tests.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kTypedCoordinateLimit ||
        std::fabs(p.y) > kTypedCoordinateLimit)
        return refuseField(field, QStringLiteral("The point lies too far from the sheet."));
    return true;
}

bool offSheet(const point3& p) {
    return p.x < 0 || p.x > drawing.sheetWidth || p.y < 0 || p.y > drawing.sheetHeight;
}

// The typed point as the next point of the element being drawn. `end` ends the element (only a
// started element can be ended); otherwise an idle construction starts one. A circle or arc waiting
// for its third point takes nothing.
void placeTypedPoint(const point3& p, bool end) {
    enterTypedPoint(p, end ? ClickKind::finish : ClickKind::single);
    documentWindow()->invalidateView();
}

// The world point and z of a selected segment or marker (its first point); false for no selection
// or another kind, `other` telling which.
bool selectedPointStart(double& X, double& Y, double& Z, bool& other) {
    other = false;
    const InteractionState& s = interaction;
    if (!s.selectionActive) return false;
    // Element indexes count from 1, so elementCount itself is valid. An index outside that range
    // reports `other`, like a selection of the wrong kind, and the vertex and marker launchers
    // then start from zeros.
    if (s.selectedIndex < 1 || s.selectedIndex > drawing.elementCount) {
        other = true;
        return false;
    }
    const elemento& e = drawing.elementList.element(s.selectedIndex);
    if (e.type() != typeSegment && e.type() != typeMarker) {
        other = true;
        return false;
    }
    sheetPointToWorld(e.x(), e.y(), X, Y);
    Z = e.z();
    return true;
}

} // namespace

// ---- Polar point ----

CIntroCoordinatePolariDlg::CIntroCoordinatePolariDlg(double a, double d, QWidget* parent)
    : QDialog(parent), angle(a), distance(d) {
    setWindowTitle(QStringLiteral("Enter Polar Coordinates"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    angleEdit = addField(form, QStringLiteral("Angle:"), QStringLiteral("angle"), this);
    distanceEdit = addField(form, QStringLiteral("Distance:"), QStringLiteral("distance"), this);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(this);
    // Element has the ActionRole, which makes the box emit neither accepted nor rejected, and
    // accepted is left unconnected. Both point buttons therefore go through their own clicked
    // signals, and the box's rejected serves Cancel.
    elementButton = box->addButton(QStringLiteral("Element"), QDialogButtonBox::ActionRole);
    endElementButton = box->addButton(QStringLiteral("End Element"), QDialogButtonBox::AcceptRole);
    box->addButton(QDialogButtonBox::Cancel);
    endElementButton->setDefault(true);
    connect(elementButton, &QPushButton::clicked, this, &CIntroCoordinatePolariDlg::OnElement);
    connect(endElementButton, &QPushButton::clicked, this, &CIntroCoordinatePolariDlg::OnEndElement);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    // The fields are read back from their text, so a start value the user leaves alone still comes
    // back with only the decimals shown: four for the angle, three for the distance.
    angleEdit->setText(fixedText(angle, 4));
    distanceEdit->setText(fixedText(distance, 3));
}

// Both fields are read into locals first, so a refused field leaves angle and distance as they
// were. The point is computed in world units from polarBasePoint, takes its height from currentZ,
// and reaches typedPoint only after the range check.
bool CIntroCoordinatePolariDlg::ReadPolarPoint() {
    double a = 0, d = 0;
    if (!readNumberField(angleEdit, QStringLiteral("Angle"), -1e6, 1e6, a)) return false;
    if (!readNumberField(distanceEdit, QStringLiteral("Distance"), 0, kTypedCoordinateLimit, d)) return false;
    angle = a;
    distance = d;
    const double radians = drawing.piValue - convertAngleToRadians(angle, drawing.angleUnit);
    double X = 0, Y = 0;
    const point2 base = interaction.polarBasePoint;
    computePolarPoint(base.x, base.y, radians, distance, X, Y, drawing.angleDirection);
    point3 p;
    if (!typedSheetPoint(X, Y, drawing.currentZ, distanceEdit, p)) return false;
    // A zero distance is the base point itself: the sheet point it was made from when it is the last
    // point placed, so that no rounding of the way to the world and back moves it.
    double lastX = 0, lastY = 0;
    // The exact comparison asks whether polarBasePoint is still the world image of the last
    // vertex. If the base came from a selected element somewhere else, the test fails and the
    // converted point is kept.
    sheetPointToWorld(interaction.lastTypedVertex.x, interaction.lastTypedVertex.y, lastX, lastY);
    if (distance == 0 && lastX == base.x && lastY == base.y)
        p.x = interaction.lastTypedVertex.x, p.y = interaction.lastTypedVertex.y;
    interaction.typedPoint = p;
    // This only informs the user. The function still returns true, so a point off the sheet but
    // within kTypedCoordinateLimit is placed.
    if (offSheet(p)) platform::messageBox("Valori non validi");
    return true;
}

void CIntroCoordinatePolariDlg::OnElement() {
    if (!ReadPolarPoint()) return;
    placeTypedPoint(interaction.typedPoint, false);
    accept();
}

void CIntroCoordinatePolariDlg::OnEndElement() {
    if (!ReadPolarPoint()) return;
    placeTypedPoint(interaction.typedPoint, true);
    accept();
}

// ---- Marker ----

CIntroduzioneMarkerDlg::CIntroduzioneMarkerDlg(double x, double y, double z, QWidget* parent)
    : QDialog(parent), X(x), Y(y), Z(z) {
    setWindowTitle(QStringLiteral("Insert Marker"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const PointFields point = addPointRows(form, this);
    xEdit = point.x, yEdit = point.y, zEdit = point.z;
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &CIntroduzioneMarkerDlg::OnOK);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    showPointFields({xEdit, yEdit, zEdit}, X, Y, Z);
}

// The dialog's X, Y, Z and the shared typedPoint change together, and only after both the fields
// and the resulting sheet position have been accepted.
bool CIntroduzioneMarkerDlg::ReadTypedPoint() {
    double x = 0, y = 0, z = 0;
    if (!readPointFields({xEdit, yEdit, zEdit}, x, y, z)) return false;
    point3 p;
    if (!typedSheetPoint(x, y, z, xEdit, p)) return false;
    X = x, Y = y, Z = z;
    interaction.typedPoint = p;
    return true;
}

void CIntroduzioneMarkerDlg::OnOK() {
    if (!ReadTypedPoint()) return;
    if (offSheet(interaction.typedPoint)) platform::messageBox("Errore");
    // The marker kind goes straight to enterTypedPoint: placeTypedPoint knows only single and
    // finish, so the view has to be redrawn here as well.
    enterTypedPoint(interaction.typedPoint, ClickKind::marker);
    documentWindow()->invalidateView();
    accept();
}

// ---- Vertex ----

CIntroduzioneVerticiDlg::CIntroduzioneVerticiDlg(double x, double y, double z, QWidget* parent)
    : QDialog(parent), X(x), Y(y), Z(z) {
    setWindowTitle(QStringLiteral("Insert Vertex"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const PointFields point = addPointRows(form, this);
    xEdit = point.x, yEdit = point.y, zEdit = point.z;
    layout->addLayout(form);
    auto* modes = new QHBoxLayout;
    absoluteButton = new QRadioButton(QStringLiteral("Absolute coordinates"), this);
    relativeButton = new QRadioButton(QStringLiteral("Relative coordinates"), this);
    modes->addWidget(absoluteButton);
    modes->addWidget(relativeButton);
    layout->addLayout(modes);
    auto* box = new QDialogButtonBox(this);
    continueButton = box->addButton(QStringLiteral("Continue"), QDialogButtonBox::ActionRole);
    endElementButton = box->addButton(QStringLiteral("End Element"), QDialogButtonBox::AcceptRole);
    box->addButton(QDialogButtonBox::Cancel);
    endElementButton->setDefault(true);
    connect(continueButton, &QPushButton::clicked, this, &CIntroduzioneVerticiDlg::OnContinue);
    connect(endElementButton, &QPushButton::clicked, this, &CIntroduzioneVerticiDlg::OnEndElement);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    showPointFields({xEdit, yEdit, zEdit}, X, Y, Z);
    (interaction.vertexInputRelative ? relativeButton : absoluteButton)->setChecked(true);
}

bool CIntroduzioneVerticiDlg::ComputeTypedPoint() {
    double x = 0, y = 0, z = 0;
    if (!readPointFields({xEdit, yEdit, zEdit}, x, y, z)) return false;
    const bool relative = relativeButton->isChecked();
    double wx = x, wy = y, wz = z;
    // Offsets are added in world units, so the last vertex is converted first, and z is counted
    // from currentZ. With a last vertex at world (100, 200) and currentZ 5, typing 10, -20, 1
    // gives 110, 180, 6.
    if (relative) {
        double bx = 0, by = 0;
        sheetPointToWorld(interaction.lastTypedVertex.x, interaction.lastTypedVertex.y, bx, by);
        wx += bx;
        wy += by;
        wz += drawing.currentZ;
    }
    point3 p;
    if (!typedSheetPoint(wx, wy, wz, xEdit, p)) return false;
    // The chosen mode is remembered only for an accepted point; the next dialog opens in it, and
    // showInsertVertexDialog picks its start values by it.
    interaction.vertexInputRelative = relative ? 1 : 0;
    X = x, Y = y, Z = z;
    interaction.typedPoint = p;
    return true;
}

void CIntroduzioneVerticiDlg::OnContinue() {
    if (!ComputeTypedPoint()) return;
    placeTypedPoint(interaction.typedPoint, false);
    accept();
}

void CIntroduzioneVerticiDlg::OnEndElement() {
    if (!ComputeTypedPoint()) return;
    placeTypedPoint(interaction.typedPoint, true);
    accept();
}

// ---- Snap grid ----

CGrigliaAttaccoDlg::CGrigliaAttaccoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Snap to Grid Parameters"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    xEdit = addField(form, QStringLiteral("X:"), QStringLiteral("x"), this);
    yEdit = addField(form, QStringLiteral("Y:"), QStringLiteral("y"), this);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* restore = box->addButton(QStringLiteral("Restore"), QDialogButtonBox::ResetRole);
    restore->setObjectName(QStringLiteral("restore"));
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (ApplyGridSteps()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(restore, &QPushButton::clicked, this, &CGrigliaAttaccoDlg::OnRestore);
    layout->addWidget(box);
}

// Must run before the dialog is shown, because the constructor fills neither the steps nor the
// fields. A step of 0.5 sheet units at 50 world units per sheet unit is shown as 25.000000.
void CGrigliaAttaccoDlg::SetGridSteps(double x, double y) {
    stepX = x;
    stepY = y;
    const double u = drawing.worldUnitsPerSheetUnit;
    worldX = stepX * u;
    worldY = stepY * u;
    showSteps();
}

void CGrigliaAttaccoDlg::showSteps() {
    xEdit->setText(fixedText(worldX, 6));
    yEdit->setText(fixedText(worldY, 6));
}

// Both pointers must be valid and SetGridSteps must have been called, since the members are
// written out even after Cancel and would otherwise be 0. Only ApplyGridSteps takes over typed
// values, so text dismissed with Cancel never gets into the steps.
void CGrigliaAttaccoDlg::EditGridSteps(double* x, double* y) {
    appDialogs()->runModal(*this);
    *x = stepX;
    *y = stepY;
}

bool CGrigliaAttaccoDlg::ApplyGridSteps() {
    const double u = drawing.worldUnitsPerSheetUnit;
    double wx = 0, wy = 0;
    if (!readNumberField(xEdit, QStringLiteral("X"), 0, kTypedCoordinateLimit, wx) ||
        !readNumberField(yEdit, QStringLiteral("Y"), 0, kTypedCoordinateLimit, wy))
        return false;
    // A zero step would make every point snap onto one line; the grid has no such step.
    if (wx <= 0) return refuseField(xEdit, QStringLiteral("X: the grid step must be greater than 0."));
    if (wy <= 0) return refuseField(yEdit, QStringLiteral("Y: the grid step must be greater than 0."));
    // Written as !(u > 0) so that a NaN scale is refused along with zero and negative ones; the
    // steps below are divided by it. With u = 50 a typed 25 becomes a step of 0.5.
    if (!(u > 0))
        return refuseField(xEdit,
                           QStringLiteral("The drawing has no scale: set the drawing parameters first."));
    worldX = wx;
    worldY = wy;
    stepX = wx / u;
    stepY = wy / u;
    return true;
}

// Returns to the world values of the last SetGridSteps or successful ApplyGridSteps, dropping
// whatever is typed in the fields. Without a positive scale the steps are left alone and only the
// text is put back.
void CGrigliaAttaccoDlg::OnRestore() {
    const double u = drawing.worldUnitsPerSheetUnit;
    if (u > 0) {
        stepX = worldX / u;
        stepY = worldY / u;
    }
    showSteps();
}

// ---- Launchers ----

bool coordinateInputOffered() {
    switch (interaction.drawCommand) {
    case DrawCommand::segment:
    case DrawCommand::polygon:
    case DrawCommand::marker:
    case DrawCommand::circle:
    case DrawCommand::arc:
        return true;
    default:
        return false;
    }
}

void showInsertVertexDialog() {
    double X = 0, Y = 0, Z = 0;
    bool other = false;
    // selectedPointStart runs only in absolute mode. Its point wins; with no selection the last
    // vertex is used; with a selection of another kind the zeros stay.
    if (!interaction.vertexInputRelative && !selectedPointStart(X, Y, Z, other) && !other) {
        sheetPointToWorld(interaction.lastTypedVertex.x, interaction.lastTypedVertex.y, X, Y);
        Z = drawing.currentZ;
    }
    // Relative mode starts from a zero offset, which stands for the last vertex itself.
    if (interaction.vertexInputRelative) X = Y = Z = 0;
    CIntroduzioneVerticiDlg dialog(X, Y, Z, dialogParent());
    appDialogs()->runModal(dialog);
}

void showInsertMarkerDialog() {
    double X = 0, Y = 0, Z = 0;
    bool other = false;
    // The same choice as for a vertex, but the fallback is currentPoint rather than the last typed
    // vertex, and the relative mode plays no part.
    if (!selectedPointStart(X, Y, Z, other) && !other) {
        sheetPointToWorld(interaction.currentPoint.x, interaction.currentPoint.y, X, Y);
        Z = drawing.currentZ;
    }
    CIntroduzioneMarkerDlg dialog(X, Y, Z, dialogParent());
    appDialogs()->runModal(dialog);
}

void showPolarCoordinatesDialog() {
    double angle = drawing.lastSegmentAngle;
    // The quarter turn is added while the angle is still in radians, as halfPi is; the conversion
    // to the drawing's unit has to follow it.
    if (interaction.constraintPerpendicular) angle += drawing.halfPi;
    angle = convertRadiansToAngle(angle, drawing.angleUnit);
    const double distance = drawing.lastSegmentLength * drawing.worldUnitsPerSheetUnit;
    double X = 0, Y = 0, Z = 0;
    bool other = false;
    // A selected segment or marker replaces the base point, and must do so before the dialog runs
    // because ReadPolarPoint measures from it. Without one, polarBasePoint keeps its earlier
    // value.
    if (selectedPointStart(X, Y, Z, other)) interaction.polarBasePoint = {X, Y};
    CIntroCoordinatePolariDlg dialog(angle, distance, dialogParent());
    appDialogs()->runModal(dialog);
}

void showGridDialog() {
    CGrigliaAttaccoDlg dialog(dialogParent());
    dialog.SetGridSteps(drawing.gridStep.x, drawing.gridStep.y);
    dialog.EditGridSteps(&drawing.gridStep.x, &drawing.gridStep.y);
}
