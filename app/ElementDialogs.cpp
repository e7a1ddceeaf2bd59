/*
 * Shows the values of elements in dialogs, checks what is typed and carries accepted values back
 * into the drawing. Points are shown in world coordinates and kept in sheet units, and arc angles
 * are shown in the drawing's unit and kept in degrees. The coordinate, circle and arc dialogs hand
 * their results to a launcher through public members, while the text, marker and Z dialogs write
 * to the drawing themselves. For a single element the order is fixed: copy the record for Undo,
 * change it, then set the undo kind to modifyElement.
 */
#include "ElementDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <limits>

#include "AboutDialog.h"
#include "AttachPoints.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Frame.h"
#include "MainFrame.h"
#include "Numbers.h"
#include "Selection.h"
#include "Services.h"
#include "Snapping.h"
#include "State.h"
#include "Undo.h"

namespace {

QWidget* dialogParent() {
    return theMainFrame();
}

void beepRefused() {
    platform::beep(400, 30);
}

QLineEdit* addField(QFormLayout* form, const QString& label, const QString& name, QWidget* parent) {
    return addFieldRow(form, label, name, parent);
}

// OK runs `ok` (which says whether the dialog may close), Cancel rejects.
template <class D> QDialogButtonBox* okCancel(D* dialog, QVBoxLayout* layout) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, [dialog] {
        if (dialog->OnOK()) dialog->accept();
    });
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    return box;
}

// One bound for typed values and for the sheet coordinates computed from them.
constexpr double kLimit = kTypedCoordinateLimit;

// A world point typed into its fields, in sheet units (z as typed, where there is a Z field).
bool readWorldPoint(const PointFields& fields, double& x, double& y, double& z) {
    // Works on local values and assigns x and y at the end, so a refused point leaves the caller's
    // x and y alone.
    double X = 0, Y = 0;
    if (!readPointFields(fields, X, Y, z)) return false;
    double sx = 0, sy = 0;
    worldPointToSheet(X, Y, sx, sy);
    // Fields within their limits can still give a sheet point outside them. If a sheet unit covers
    // 0.001 world units, 5000 world units from the sheet's origin become 5,000,000 sheet units.
    // The isfinite tests are needed because a comparison with NaN is false and would let it
    // through.
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > kLimit || std::fabs(sy) > kLimit)
        return refuseField(fields.x, QStringLiteral("The point lies too far from the sheet."));
    x = sx;
    y = sy;
    return true;
}

// Passes no Z field, because Z has no conversion; a dialog with a Z row fills it in itself.
void showWorldPoint(double x, double y, QLineEdit* xEdit, QLineEdit* yEdit) {
    double X = 0, Y = 0;
    sheetPointToWorld(x, y, X, Y);
    showPointFields({xEdit, yEdit, nullptr}, X, Y);
}

// Turns an element number into its record, or null when the number is out of range. Numbers start
// at 1, and element() takes them as they are, unlike operator[], which counts from 0.
elemento* record(int32_t k) {
    if (k < 1 || k > drawing.elementCount || static_cast<size_t>(k) > drawing.elementList.size())
        return nullptr;
    return &drawing.elementList.element(static_cast<size_t>(k));
}

// The selected element when exactly one is selected.
int32_t singleSelection() {
    const InteractionState& s = interaction;
    // Zero can stand for no single selection because element numbers start at 1.
    if (!s.selectionActive || s.multipleSelection) return 0;
    return record(s.selectedIndex) ? s.selectedIndex : 0;
}

// Keeps element k as it is for Undo (kind 7 is recorded once the change is made).
void keepForUndo(int32_t k) {
    // The number must be valid, since the result of record is used without a test. The whole
    // record is copied, so this has to run before the first field is changed. The kind stays none
    // until the caller sets it after the change.
    drawing.undoElement = *record(k);
    drawing.undoElementIndex = k;
    setUndoKind(UndoKind::none);
}

// The angle code and its display form (the code is degrees or a layout code, an i16).
QString angleCodeText(double shown) {
    // A whole angle such as 45 is shown without decimals, any other such as 22.5 with the
    // four-decimal format.
    return shown == std::floor(shown) ? QString::number(static_cast<long long>(shown)) : fixedText(shown, 4);
}

// Replaces a text's characters and angle and measures it again.
void writeText(elemento& e, const std::string& text, int16_t angle) {
    // The whole field is zeroed first, so that a shorter text leaves no tail of the old one. The
    // copy stops one byte short of the field, which keeps a final zero.
    std::memset(e.bytes.data() + off::text, 0, off::textSize);
    std::memcpy(e.bytes.data() + off::text, text.data(), std::min<size_t>(text.size(), off::textSize - 1));
    e.setI16(off::textAngle, angle);
    // The stored extent belongs to the old characters, so it is measured anew with the element's
    // own font.
    const platform::TextExtent extent = platform::services()->measureText(e.font(), text);
    e.setI16(off::extentCx, static_cast<int16_t>(extent.cx));
    e.setI16(off::extentCy, static_cast<int16_t>(extent.cy));
}

} // namespace

// ---- Coordinates ----

CModificaCoordinateDlg::CModificaCoordinateDlg(double x0, double y0, double z0, QWidget* parent)
    : QDialog(parent), x(x0), y(y0), z(z0) {
    // The members x, y and z hold sheet values before and after the dialog; the edit fields alone
    // show world coordinates.
    setWindowTitle(QStringLiteral("Modify Coordinates"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const PointFields point = addPointRows(form, this);
    xEdit = point.x, yEdit = point.y, zEdit = point.z;
    layout->addLayout(form);
    okCancel(this, layout);
    showWorldPoint(x, y, xEdit, yEdit);
    zEdit->setText(fixedText(z, 3));
}

bool CModificaCoordinateDlg::OnOK() {
    // Read into locals, so a refused field leaves the members as they were and the dialog open.
    double sx = 0, sy = 0, sz = 0;
    if (!readWorldPoint({xEdit, yEdit, zEdit}, sx, sy, sz)) return false;
    x = sx, y = sy, z = sz;
    // Marks the edit as undoable, which relies on the caller having kept the record before the
    // dialog was opened.
    setUndoKind(UndoKind::modifyElement);
    return true;
}

// ---- Circle and arc ----

CModificaCerchioDlg::CModificaCerchioDlg(double x0, double y0, double r, QWidget* parent)
    : QDialog(parent), x(x0), y(y0), radius(r) {
    // The centre members are in sheet units but the radius is in world units. The launcher scales
    // the radius in both directions.
    setWindowTitle(QStringLiteral("Circle Modification"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The false argument asks for no Z row, so just the X and Y fields are taken over.
    const PointFields centre = addPointRows(form, this, false);
    xEdit = centre.x, yEdit = centre.y;
    radiusEdit = addField(form, QStringLiteral("Radius:"), QStringLiteral("radius"), this);
    layout->addLayout(form);
    okCancel(this, layout);
    showWorldPoint(x, y, xEdit, yEdit);
    radiusEdit->setText(fixedText(radius, 3));
}

bool CModificaCerchioDlg::OnOK() {
    // noZ merely fills the Z place of readWorldPoint; its value is not used.
    double sx = 0, sy = 0, noZ = 0, r = 0;
    if (!readWorldPoint({xEdit, yEdit, nullptr}, sx, sy, noZ) ||
        !readNumberField(radiusEdit, QStringLiteral("Radius"), 0, kLimit, r))
        return false;
    x = sx, y = sy, radius = r;
    documentWindow()->invalidateView();
    return true;
}

CModificaArcoDlg::CModificaArcoDlg(double x0, double y0, double r, double s, double w, QWidget* parent)
    : QDialog(parent), x(x0), y(y0), radius(r), start(s), sweep(w) {
    // Takes the centre in sheet units, the radius in world units and both angles in degrees. The
    // angles are converted for display alone: in a unit with 400 to the full turn, a start of 90
    // degrees appears as 100.
    setWindowTitle(QStringLiteral("Arc Modification"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const PointFields centre = addPointRows(form, this, false);
    xEdit = centre.x, yEdit = centre.y;
    radiusEdit = addField(form, QStringLiteral("Radius:"), QStringLiteral("radius"), this);
    startEdit = addField(form, QStringLiteral("Corner Point:"), QStringLiteral("start"), this);
    sweepEdit = addField(form, QStringLiteral("Arc Width:"), QStringLiteral("sweep"), this);
    layout->addLayout(form);
    okCancel(this, layout);
    showWorldPoint(x, y, xEdit, yEdit);
    radiusEdit->setText(fixedText(radius, 3));
    startEdit->setText(fixedText(convertDegreesToAngle(start, drawing.angleUnit), 3));
    sweepEdit->setText(fixedText(convertDegreesToAngle(sweep, drawing.angleUnit), 3));
}

bool CModificaArcoDlg::OnOK() {
    double sx = 0, sy = 0, noZ = 0, r = 0, s = 0, w = 0;
    // The sweep is at most a full turn, in the unit the field shows.
    const double fullTurn = convertDegreesToAngle(360, drawing.angleUnit);
    // The members are set after the last field has passed, so a bad sweep does not leave a new
    // centre behind. The start angle may be negative or more than a turn and is not reduced here,
    // while the sweep runs from 0 to a full turn.
    if (!readWorldPoint({xEdit, yEdit, nullptr}, sx, sy, noZ) ||
        !readNumberField(radiusEdit, QStringLiteral("Radius"), 0, kLimit, r) ||
        !readNumberField(startEdit, QStringLiteral("Corner Point"), -1e6, 1e6, s) ||
        !readNumberField(sweepEdit, QStringLiteral("Arc Width"), 0, fullTurn, w))
        return false;
    x = sx, y = sy, radius = r;
    // Back to degrees, the unit in which the launcher stores both angles in the element.
    start = convertAngleToDegrees(s, drawing.angleUnit);
    sweep = convertAngleToDegrees(w, drawing.angleUnit);
    documentWindow()->invalidateView();
    return true;
}

// ---- Text ----

CImmissTestiDlg::CImmissTestiDlg(bool m, const QString& title, const std::string& t, int angleCode,
                                 QWidget* parent)
    : QDialog(parent), modify(m), text(t), angle(static_cast<int16_t>(angleCode)) {
    // The same dialog enters a new text or changes selected ones. OnOK decides which from the
    // modify flag and the selection, not from the title.
    setWindowTitle(QStringLiteral("Text"));
    auto* layout = new QVBoxLayout(this);
    titleLabel = new QLabel(title, this);
    layout->addWidget(titleLabel);
    auto* form = new QFormLayout;
    textEdit = addField(form, QStringLiteral("Text:"), QStringLiteral("text"), this);
    angleEdit = addField(form, QStringLiteral("Angle:"), QStringLiteral("angle"), this);
    // One byte of the element's field is kept for the final zero. Code page 1252 uses one byte for
    // a character, so a limit in characters is also a limit in bytes.
    textEdit->setMaxLength(static_cast<int>(off::textSize - 1));
    layout->addLayout(form);
    okCancel(this, layout);
    textEdit->setText(cp1252Text(text));
    // The conversion takes a pointer to a double, so the 16-bit code is widened into a local
    // first.
    const double code = angle;
    angleEdit->setText(angleCodeText(convertAngleForDisplay(&code)));
}

// Checks both fields first, then either rewrites the selected texts or adds a new one at the
// current point. False keeps the dialog open.
bool CImmissTestiDlg::OnOK() {
    std::string typed;
    double shown = 0;
    if (!readCp1252Field(textEdit, QStringLiteral("Text"), off::textSize - 1, typed) ||
        !readNumberField(angleEdit, QStringLiteral("Angle"), -1e6, 1e6, shown))
        return false;
    // The limits apply to the stored code, so the typed angle is converted and rounded before the
    // test. Without the test, a code of 40000 would wrap to -25536 when narrowed to 16 bits.
    const double code = std::round(convertAngleFromDisplay(&shown));
    if (code < std::numeric_limits<int16_t>::min() || code > std::numeric_limits<int16_t>::max())
        return refuseField(angleEdit, QStringLiteral("Angle: %1 lies outside the angles a text can take.")
                                          .arg(angleEdit->text().trimmed()));
    InteractionState& s = interaction;
    // Modify without a selection falls through to adding a new text. An empty string is accepted
    // when existing texts are changed.
    const bool changing = modify && s.selectionActive;
    // A new text with no characters would be an element nobody can see or pick.
    if (!changing && typed.empty()) return refuseField(textEdit, QStringLiteral("Text: a text is needed."));
    text = typed;
    angle = static_cast<int16_t>(code);
    // A change to several texts leaves the kind at none, because the undo record has room for one
    // element. The single change and the addition below set their own kind.
    setUndoKind(UndoKind::none);
    if (changing) {
        int changed = 0;
        if (s.multipleSelection) {
            for (int32_t k = 2; k <= drawing.elementCount; ++k) {
                elemento& e = drawing.elementList.element(static_cast<size_t>(k));
                // A multiple selection may mix kinds; elements that are not texts are passed over.
                if (!e.selected() || e.type() != typeText) continue;
                writeText(e, text, angle);
                ++changed;
            }
        } else if (elemento* e = record(s.selectedIndex); e && e->type() == typeText) {
            // One text: kept for Undo as every edit of one element is.
            keepForUndo(s.selectedIndex);
            writeText(*e, text, angle);
            setUndoKind(UndoKind::modifyElement);
            ++changed;
        }
        // No text among the selected elements gives a beep, but the dialog still closes because
        // the function returns true.
        if (!changed)
            beepRefused();
        else if (drawing.layerSettings.textsVisible)
            documentWindow()->invalidateView();
        return true;
    }
    // Remembered before the addition. Comparing it with the count afterwards shows whether an
    // element was really added, and just then does Undo get an addition to take back.
    drawing.countBeforeAdd = drawing.elementCount;
    // A reference, so snapping moves the shared current point itself and the text is placed at the
    // snapped position.
    point3& p = s.currentPoint;
    snapToExistingPoint(p.x, p.y, p.z);
    addElement(typeText, 0, p.x, p.y, 0, 0, 0, 0, 0, drawing.currentColor, static_cast<uint16_t>(angle),
               text);
    if (drawing.elementCount > drawing.countBeforeAdd) setUndoKind(UndoKind::add);
    s.lastTypedVertex = {p.x, p.y};
    documentWindow()->invalidateView();
    return true;
}

// ---- Marker type and Z ----

CSceltaMarkerDlg::CSceltaMarkerDlg(QWidget* parent) : QDialog(parent) {
    // There is no OK button: a click on a marker type applies it and closes the dialog.
    auto* layout = new QVBoxLayout(this);
    for (int k = 0; k < 5; ++k) {
        types[k] = new QRadioButton(QStringLiteral("Marker %1").arg(k + 1), this);
        types[k]->setObjectName(QStringLiteral("type%1").arg(k));
        layout->addWidget(types[k]);
        // Connected to clicked, not toggled, so that checking the current type below does not run
        // OnType during construction. A click on the type already checked still counts as a
        // choice.
        connect(types[k], &QRadioButton::clicked, this, [this, k] { OnType(k); });
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    // The buttons stand for the types 0 to 4, labelled 1 to 5. A current type outside them leaves
    // no button checked and avoids an index past the array.
    if (drawing.currentMarkerType < 5) types[drawing.currentMarkerType]->setChecked(true);
}

// Gives the chosen type to the selected markers and makes it the type for further ones. With no
// selection, or while something is being drawn, it just sets the current type.
void CSceltaMarkerDlg::OnType(int type) {
    const InteractionState& s = interaction;
    const auto k16 = static_cast<uint16_t>(type);
    if (s.selectionActive && s.drawState == DrawState::idle) {
        if (s.multipleSelection) {
            // Several markers change at once and a single record can be kept, so this change is
            // not offered for Undo.
            setUndoKind(UndoKind::none);
            for (int32_t k = 3; k <= drawing.elementCount; ++k) {
                elemento& e = drawing.elementList.element(static_cast<size_t>(k));
                if (e.selected() && e.type() == typeMarker) e.setU16(off::markerType, k16);
            }
        } else if (elemento* e = record(s.selectedIndex); e && e->type() == typeMarker) {
            // Same order as for a single text: keep the record, change it, then set the kind.
            keepForUndo(s.selectedIndex);
            e->setU16(off::markerType, k16);
            setUndoKind(UndoKind::modifyElement);
        }
        documentWindow()->invalidateView();
    }
    drawing.currentMarkerType = k16;
    accept();
}

CSceltaZDlg::CSceltaZDlg(QWidget* parent) : QDialog(parent) {
    // Edits the Z held by the drawing, not the Z of a selected element.
    setWindowTitle(QStringLiteral("Z Setup"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    zEdit = addField(form, QStringLiteral("Current Z:"), QStringLiteral("z"), this);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &CSceltaZDlg::OnCancel);
    layout->addWidget(box);
    zEdit->setText(fixedText(drawing.currentZ, 2));
}

bool CSceltaZDlg::OnOK() {
    double z = 0;
    // A value outside the limits or no number gives a message and keeps the dialog open, in
    // contrast to reject, which says nothing.
    if (!readNumberField(zEdit, QStringLiteral("Current Z"), -kLimit, kLimit, z)) return false;
    drawing.currentZ = z;
    return true;
}

// Overrides the virtual reject, which Qt also calls for Escape and for closing the window, so
// those ways out take the typed value too.
void CSceltaZDlg::reject() {
    // Cancel, too, takes what was typed; a value that is no number leaves the Z as it was.
    double z = 0;
    const std::string typed = zEdit->text().toStdString();
    // Parsed directly instead of through readNumberField, so that a bad value does not hold up the
    // closing with a message. The limit is the same as for OK.
    if (cnum::parseTyped(typed, z) == cnum::Typed::ok && std::fabs(z) <= kLimit) drawing.currentZ = z;
    QDialog::reject();
}

// ---- Launchers ----

void showTextDialog(int modify) {
    // Chooses the starting values and leaves the rest to the dialog, which applies the text
    // itself; its result is therefore not used here.
    const InteractionState& s = interaction;
    const bool selected = s.selectionActive != 0;
    const QString title = QString::fromLatin1(modify && selected ? "Modify" : "Enter");
    std::string text;
    int angle = 100;
    if (modify && selected) {
        // With several elements selected there is no common text to show, so the dialog opens with
        // an empty text and angle 0.
        angle = 0;
        if (!s.multipleSelection) {
            if (const elemento* e = record(s.selectedIndex); e && e->type() == typeText) {
                text = e->text();
                angle = e->textAngle();
            } else {
                angle = 100; // another kind of element: the values of a new text
            }
        }
    }
    CImmissTestiDlg dialog(modify != 0, title, text, angle, dialogParent());
    appDialogs()->runModal(dialog);
}

// Edits a point given in sheet units. The caller's values are replaced after OK, so Cancel leaves
// them unchanged.
bool editPointCoordinates(double& x, double& y, double& z) {
    CModificaCoordinateDlg dialog(x, y, z, dialogParent());
    if (appDialogs()->runModal(dialog) != QDialog::Accepted) return false;
    x = dialog.x, y = dialog.y, z = dialog.z;
    return true;
}

// Edits the centre and radius of a circle, or also the angles of an arc, and writes them straight
// into the record. The caller must have kept the record for Undo before this.
bool editCurveByDialog(int32_t number, bool circle) {
    elemento* e = record(number);
    const double u = drawing.worldUnitsPerSheetUnit;
    // The radius is divided by u on the way back, so a zero scale has to be refused. Written as
    // !(u > 0), the test refuses NaN as well.
    if (!e || !(u > 0)) return false;
    if (circle) {
        CModificaCerchioDlg dialog(e->x(), e->y(), e->radius() * u, dialogParent());
        if (appDialogs()->runModal(dialog) != QDialog::Accepted) return false;
        e->setX(dialog.x);
        e->setY(dialog.y);
        // Undoes the scaling made when the dialog was opened. With u = 2, a radius of 5 is shown
        // as 10, and a typed 12 is stored as 6.
        e->setRadius(dialog.radius / u);
        return true;
    }
    // The angles go in and come out in degrees; the dialog deals with the drawing's unit.
    CModificaArcoDlg dialog(e->x(), e->y(), e->radius() * u, e->f64(off::startAngle), e->f64(off::sweepAngle),
                            dialogParent());
    if (appDialogs()->runModal(dialog) != QDialog::Accepted) return false;
    e->setX(dialog.x);
    e->setY(dialog.y);
    e->setRadius(dialog.radius / u);
    e->setF64(off::startAngle, dialog.start);
    e->setF64(off::sweepAngle, dialog.sweep);
    return true;
}

// Opens the dialog that suits the single selected element and tells whether it was changed. For a
// segment, point 1 is its second end; for a polygon, point is the distance from the header record.
// Circles and arcs ignore it.
bool editSelectedElementByDialog(int point) {
    const int32_t k = singleSelection();
    if (!k) return false;
    elemento& e = *record(k);
    bool changed = false;
    switch (e.type()) {
    case typeText:
        showTextDialog(1);
        return drawing.undoKind == UndoKind::modifyElement;
    case typeCircle:
    case typeArc:
        // Kept before the dialog opens, because editCurveByDialog changes the record itself. After
        // Cancel the undo kind remains none.
        keepForUndo(k);
        changed = editCurveByDialog(k, e.type() == typeCircle);
        if (changed) setUndoKind(UndoKind::modifyElement);
        break;
    case typeMarker:
    case typeSegment: {
        keepForUndo(k);
        // Just a segment has a second end, so a marker uses its one position whatever point says.
        // The same flag picks the values to read and the offsets to write, which keeps the two in
        // step.
        const bool end = e.type() == typeSegment && point == 1;
        double x = end ? e.x2() : e.x(), y = end ? e.y2() : e.y(), z = end ? e.z2() : e.z();
        changed = editPointCoordinates(x, y, z);
        if (changed) {
            e.setF64(end ? off::segX2 : off::x, x);
            e.setF64(end ? off::segY2 : off::y, y);
            e.setF64(end ? off::segZ2 : off::z, z);
        }
        break;
    }
    case typePolygonHeader: {
        // Must come before keepForUndo, which does not test the number. For a header at 20 with a
        // vertex count of 4, points 0 to 4 reach records 20 to 24, and point 0 is the header
        // itself.
        if (point < 0 || point > e.vertexCount() || !record(k + point)) return false;
        // The record kept is that of the edited point, not the header, since that is the one about
        // to change.
        keepForUndo(k + point);
        elemento& p = *record(k + point);
        double x = p.x(), y = p.y(), z = p.z();
        changed = editPointCoordinates(x, y, z);
        if (changed) p.setX(x), p.setY(y), p.setZ(z);
        break;
    }
    default:
        return false; // pictures have their own commands
    }
    // A cancelled dialog skips both the summary and the repaint.
    if (changed) {
        updateSelectionSummary();
        documentWindow()->invalidateView();
    }
    return changed;
}

// The choice is applied inside the dialog, so there is no result to pass on.
void showMarkerTypeDialog() {
    CSceltaMarkerDlg dialog(dialogParent());
    appDialogs()->runModal(dialog);
}

// No result is returned, because both OK and Cancel store the Z from within the dialog.
void showZCoordinateDialog() {
    CSceltaZDlg dialog(dialogParent());
    appDialogs()->runModal(dialog);
}
