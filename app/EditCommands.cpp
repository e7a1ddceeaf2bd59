/*
 * Binds the Edit command ids to work on the current selection, and turns the view's keys and wheel
 * into those same command ids. The handlers share two global states: interaction holds the
 * selection and the move vector, drawing holds the elements. A handler that needs a value opens a
 * small dialog, whose OK button checks the typed text first and keeps the dialog open when it is
 * refused. Accepted values go into that shared state before the operation runs, so the order of
 * dialog, stored value and operation matters. Several handlers finish by invalidating the view so
 * that the result is painted.
 */
#include "EditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>

#include "AboutDialog.h"
#include "Conversions.h"
#include "DialogBars.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "Editing.h"
#include "Frame.h"
#include "Geometry.h"
#include "MainFrame.h"
#include "Numbers.h"
#include "Selection.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "Undo.h"
#include "ViewPointInput.h"
#include "Zoom.h"

namespace {

// Three decimals for the displacement fields. OK reads the number back from this text, not from
// the double it was made from.
QString fmt3(double v) {
    return QString::fromStdString(cnum::fixed(v, 3));
}

// Connects Cancel but leaves OK unconnected on purpose: each dialog connects OK to its own check,
// so that a refused field does not close it.
QDialogButtonBox* okCancel(QDialog* d, QFormLayout* layout) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addRow(box);
    return box;
}

// Goes through the dialog service instead of calling exec() on the dialog. The result is compared
// with QDialog::Accepted by the callers that need it.
int runModal(QDialog& d) {
    return appDialogs()->runModal(d);
}

// The kind of the single selected element by its type, as Change Layer names it.
QString kindText() {
    const InteractionState& s = interaction;
    // Tested before the index, because with several elements selected one index cannot name the
    // kind.
    if (s.multipleSelection) return QString::fromUtf8(stringText(166));
    if (s.selectedIndex < 3 || s.selectedIndex > drawing.elementCount) return {};
    // Element numbers count from 1 while operator[] counts from 0, hence the minus one: element 3
    // is at position 2.
    switch (drawing.elementList[static_cast<size_t>(s.selectedIndex - 1)].type()) {
    case typeSegment:
        return QString::fromUtf8(stringText(138));
    case typeMarker:
        return QString::fromUtf8(stringText(140));
    case typePolygonHeader:
        return QString::fromUtf8(stringText(139));
    case typeText:
        return QString::fromUtf8(stringText(141));
    case typeCircle:
        return QString::fromUtf8(stringText(142));
    case typeArc:
        return QString::fromUtf8(stringText(143));
    default:
        return {};
    }
}

// Puts the selected elements on the clipboard as one block of bytes under the program's own format
// name. Cut calls this too, before it deletes the selection.
void copyToClipboard() {
    const std::vector<uint8_t> payload = copySelectionRecords();
    if (payload.empty()) {
        // Nothing for the element clipboard (a picture alone goes as a picture): what an earlier
        // Copy left there must not be pasted in its place.
        QApplication::clipboard()->clear();
        // The beep means that nothing was selected. A selection that merely gives no element
        // records is passed over in silence.
        if (!interaction.selectionActive) platform::beep(400, 30);
        return;
    }
    // The clipboard takes ownership of the mime data in setMimeData, so it must not be deleted
    // here. The QByteArray constructor makes its own copy of the payload, which may then go out of
    // scope.
    auto* data = new QMimeData;
    data->setData(
        QString::fromLatin1(kElementClipboardFormat),
        QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size())));
    QApplication::clipboard()->setMimeData(data);
}

// Looks at the format name alone and does not read the bytes, so it is cheap enough for enabling
// Paste. The clipboard may hold no mime data, hence the null test.
bool clipboardHoldsElements() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(kElementClipboardFormat));
}

// Adds the clipboard's records to the drawing and selects them. The clipboard is checked before
// the old selection is cancelled, so a paste with nothing suitable leaves the selection as it was.
void pasteFromClipboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Anything else on the clipboard (text, pictures of other programs) is not for the drawing.
    if (!data || !data->hasFormat(QString::fromLatin1(kElementClipboardFormat))) return;
    const QByteArray bytes = data->data(QString::fromLatin1(kElementClipboardFormat));
    cancelSelectionInView();
    // Taken before the paste, since the new records are found by their position after the old
    // ones. With 10 elements before and 13 after, the loop below runs over 11, 12 and 13.
    const int32_t first = drawing.elementCount + 1;
    if (!pasteRecords(
            {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())}))
        return;
    // What was pasted becomes the selection, ready to be dragged where it belongs.
    for (int32_t k = first; k <= drawing.elementCount; ++k) {
        const int32_t type = drawing.elementList[static_cast<size_t>(k - 1)].type();
        // Vertices follow their polygon's header as records of their own. The header is what gets
        // selected for the polygon, so they are skipped.
        if (type == typePolygonVertex) continue;
        selectElement(k, selectionKindOfType(type));
    }
    updateSelectionSummary();
    documentWindow()->invalidateView();
}

// Offers the layer of a single selected element as the starting value; for a multiple selection
// the field starts empty. The change itself is made by the dialog's OK, which is why the result of
// runModal is not looked at.
void changeLayer(QWidget* parent) {
    InteractionState& s = interaction;
    if (!s.selectionActive) {
        drawing.changeLayerFlag = 1;
        platform::beep(400, 30);
        return;
    }
    QString value;
    if (!s.multipleSelection && s.selectedIndex >= 3 && s.selectedIndex <= drawing.elementCount)
        value = QString::number(drawing.elementList[static_cast<size_t>(s.selectedIndex - 1)].layer());
    if (!drawing.changeLayerFlag) {
        CCambioLucidoDlg d(parent, kindText(), value);
        runModal(d);
    }
    documentWindow()->invalidateView();
}

} // namespace

// Shows the stored move vector, which is in sheet units, as a world displacement with three
// decimals. Z is not converted.
CSpostaDlg::CSpostaDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Move Selection"));
    auto* layout = new QFormLayout(this);
    // The last move's vector as a world displacement (after a move it holds the move back).
    const point3& v = interaction.moveVector;
    double X0, Y0, X1, Y1;
    // A vector has no position, so it is converted as the difference of two points. If the sheet's
    // origin lies at world X 1000 and a sheet unit is 2 world units, a vector of 5 gives 1010 -
    // 1000 = 10.
    sheetPointToWorld(0, 0, X0, Y0);
    sheetPointToWorld(v.x, v.y, X1, Y1);
    deltaX = new QLineEdit(fmt3(X1 - X0), this);
    deltaY = new QLineEdit(fmt3(Y1 - Y0), this);
    deltaZ = new QLineEdit(fmt3(v.z), this);
    deltaX->setObjectName(QStringLiteral("deltaX"));
    deltaY->setObjectName(QStringLiteral("deltaY"));
    deltaZ->setObjectName(QStringLiteral("deltaZ"));
    layout->addRow(QStringLiteral("Delta X:"), deltaX);
    layout->addRow(QStringLiteral("Delta Y:"), deltaY);
    layout->addRow(QStringLiteral("Delta Z:"), deltaZ);
    QDialogButtonBox* box = okCancel(this, layout);
    // Reads the fields just to decide whether the dialog may close. The values are dropped here
    // and read again by takeMoveVector.
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        double dX = 0, dY = 0, dZ = 0;
        if (readDisplacement(dX, dY, dZ)) accept();
    });
}

// The && chain stops at the first refused field, so the user gets one message at a time. The three
// results are meant for use when this returns true.
bool CSpostaDlg::readDisplacement(double& dX, double& dY, double& dZ) const {
    const double lim = kTypedCoordinateLimit;
    return readNumberField(deltaX, QStringLiteral("Delta X"), -lim, lim, dX) &&
           readNumberField(deltaY, QStringLiteral("Delta Y"), -lim, lim, dY) &&
           readNumberField(deltaZ, QStringLiteral("Delta Z"), -lim, lim, dZ);
}

// The reverse of the constructor's conversion. It writes interaction.moveVector in one step after
// the fields have been accepted, and the caller must run it while the dialog still exists.
bool CSpostaDlg::takeMoveVector() const {
    double dX = 0, dY = 0, dZ = 0;
    if (!readDisplacement(dX, dY, dZ)) return false;
    double X0, Y0, x, y, x0, y0;
    sheetPointToWorld(0, 0, X0, Y0);
    worldPointToSheet(X0 + dX, Y0 + dY, x, y);
    // The sheet origin is sent to world and back as well, and its image is subtracted, so that
    // just the displacement remains. With the sheet origin at world X 1000 and 2 world units to a
    // sheet unit, a typed 10 gives 5 - 0 = 5.
    worldPointToSheet(X0, Y0, x0, y0);
    interaction.moveVector = {x - x0, y - y0, dZ};
    return true;
}

// Starts from the number of sides the drawing holds now, and OK writes the new one there, so the
// next opening offers the last accepted number.
CTrasformazioneCurveDlg::CTrasformazioneCurveDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Convert Circle/Arc to Polygon"));
    auto* layout = new QFormLayout(this);
    sides = new QLineEdit(QString::number(drawing.circleSegments), this);
    sides->setObjectName(QStringLiteral("sides"));
    layout->addRow(QStringLiteral("Number of Sides, Polygon:"), sides);
    QDialogButtonBox* box = okCancel(this, layout);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (takeSides()) accept();
    });
}

// Stores the count in the drawing itself, so it is in place before the dialog closes and the
// conversion goes on.
bool CTrasformazioneCurveDlg::takeSides() const {
    long long n = 0;
    if (!readIntegerField(sides, QStringLiteral("Number of Sides, Polygon"), 1, kMaxCurveSegments, n))
        return false;
    // The range check has already kept n within kMaxCurveSegments, so narrowing to 32 bits loses
    // nothing.
    drawing.circleSegments = static_cast<int32_t>(n);
    return true;
}

// Unlike the move dialog, this one carries out its operation from the OK button, while it is still
// open. The caller just supplies the kind text and the starting layer.
CCambioLucidoDlg::CCambioLucidoDlg(QWidget* parent, const QString& kind, const QString& value)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change Layer"));
    auto* layout = new QFormLayout(this);
    kindLabel = new QLabel(kind, this);
    layer = new QLineEdit(value, this);
    layer->setObjectName(QStringLiteral("layer"));
    layout->addRow(kindLabel);
    layout->addRow(QStringLiteral("Destination Layer:"), layer);
    QDialogButtonBox* box = okCancel(this, layout);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        // Nothing selected: a beep, and the dialog stays open for a selection that never comes.
        if (!interaction.selectionActive) {
            platform::beep(400, 30);
            return;
        }
        long long n = 0;
        // Layers count from 0, so the highest accepted number is kLayerCount - 1. An empty or
        // refused field leaves the dialog open and the elements untouched.
        if (!readIntegerField(layer, QStringLiteral("Destination Layer"), 0, kLayerCount - 1, n)) return;
        // No element changed: a beep (from the change), and the dialog closes.
        changeSelectionLayer(static_cast<int32_t>(n));
        accept();
    });
}

// Fills in the table entries for the Edit ids. Lambdas that open a dialog hold the frame pointer
// by value, so the frame must live as long as the table is used.
void addEditCommands(CommandHandlers& h, CMainFrame* frame) {
    // Sets just the enabled test of Undo and leaves the entry's run member alone.
    h[cmd::editUndo].enabled = [] { return undoAvailable(); };
    h[cmd::editDelete].run = [] {
        deleteSelection();
        documentWindow()->invalidateView();
    };
    h[cmd::editCopy].run = [] { copyToClipboard(); };
    h[cmd::editCut].run = [] {
        // Checked before copying, because copyToClipboard clears the clipboard when there is
        // nothing to copy. A Cut without a selection therefore beeps once and keeps the
        // clipboard's content.
        if (!interaction.selectionActive) {
            platform::beep(400, 30);
            return;
        }
        // The copy must come first, since it reads the selected records that the next call
        // deletes.
        copyToClipboard();
        deleteSelection();
        documentWindow()->invalidateView();
    };
    // The last function enables Paste when the clipboard holds the element format.
    h[cmd::editPaste] = {[] { pasteFromClipboard(); }, {}, [] { return clipboardHoldsElements(); }};
    h[cmd::editBringToFront].run = [] { reorderSelection(true); };
    h[cmd::editSendToBack].run = [] { reorderSelection(false); };
    h[cmd::editMove].run = [frame] {
        if (!interaction.selectionActive) return;
        CSpostaDlg d(frame);
        // The vector has to be stored before moveSelection, which takes no argument. Cancel stops
        // at the first test and leaves the old vector in place.
        if (runModal(d) == QDialog::Accepted && d.takeMoveVector()) moveSelection();
        documentWindow()->invalidateView();
    };
    h[cmd::editToPolygon].run = [frame] {
        // The conversion receives the dialog as a function to call. When that function returns
        // true, drawing.circleSegments already holds the accepted number of sides.
        convertSelectionToPolygons([frame] {
            CTrasformazioneCurveDlg d(frame);
            return runModal(d) == QDialog::Accepted;
        });
    };
    h[cmd::editToSegments].run = [] { convertSelectionToSegments(); };
    h[cmd::editChangeLayer].run = [frame] { changeLayer(frame); };

    // Toolbar: place the left-bottom sheet corner. The click moves the drawing onto the world
    // reference point and georeferences the sheet there.
    h[cmd::sheetCorner] = {[] {
                               viewState.placingSheetCorner = 1;
                               setInputMode(InputMode::sheetCorner);
                               // There may be no view shown, hence the test. The cursor rules are
                               // applied after the mode is set, so that they see the new mode.
                               if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
                           },
                           [] { return viewState.viewMode == ViewMode::sheetCorner; }};
}

// Translates a view command into a frame command id and runs that. A command without a case would
// reach the frame as cmd::none.
void FrameViewCommands::run(ViewCommand command, int argument) {
    int id = cmd::none;
    switch (command) {
    case ViewCommand::normalView:
        id = cmd::viewNormal;
        break;
    case ViewCommand::normalViewX2:
        id = cmd::viewNormalX2;
        break;
    case ViewCommand::normalViewX4:
        id = cmd::viewNormalX4;
        break;
    case ViewCommand::sheetView:
        id = cmd::viewSheet;
        break;
    case ViewCommand::zoomIn:
        id = cmd::zoomIn;
        break;
    case ViewCommand::zoomOut:
        id = cmd::zoomOut;
        break;
    case ViewCommand::zoomWindow:
        id = cmd::zoomWindow;
        break;
    case ViewCommand::selectAll:
        id = cmd::editSelectAll;
        break;
    case ViewCommand::copy:
        id = cmd::editCopy;
        break;
    case ViewCommand::cut:
        id = cmd::editCut;
        break;
    case ViewCommand::paste:
        id = cmd::editPaste;
        break;
    case ViewCommand::undo:
        id = cmd::editUndo;
        break;
    case ViewCommand::deleteSelection:
        id = cmd::editDelete;
        break;
    case ViewCommand::insertMarkerDialog:
        id = cmd::drawInsertMarker;
        break;
    case ViewCommand::fileNew:
        id = cmd::fileNew;
        break;
    case ViewCommand::fileOpen:
        id = cmd::fileOpen;
        break;
    case ViewCommand::fileSave:
        id = cmd::fileSave;
        break;
    case ViewCommand::snapToPoints:
        id = cmd::snapToPoints;
        break;
    case ViewCommand::snapToZ:
        id = cmd::snapToZ;
        break;
    case ViewCommand::parallelConstraint:
        id = cmd::constraintParallel;
        break;
    case ViewCommand::perpendicularConstraint:
        id = cmd::constraintPerpendicular;
        break;
    case ViewCommand::horizontalConstraint:
        id = cmd::constraintHorizontal;
        break;
    case ViewCommand::verticalConstraint:
        id = cmd::constraintVertical;
        break;
    case ViewCommand::zCoordinateDialog:
        id = cmd::drawZCoordinate;
        break;
    case ViewCommand::thickness:
        // Thickness arguments count from 1 and line pattern arguments from 0. Argument 1 gives
        // thicknessFirst itself, while pattern argument 0 gives linePatternFirst, so both groups
        // of ids must stay consecutive.
        id = cmd::thicknessFirst + argument - 1;
        break;
    case ViewCommand::linePattern:
        id = cmd::linePatternFirst + argument;
        break;
    }
    // Undo and Paste run whenever their key is pressed: their handlers check for themselves.
    frame_.runCommand(id);
}

// The left bar is repainted after the view has been told of the new mode.
void FrameViewCommands::inputModeChanged() {
    viewInputModeChanged();
    frame_.leftBar()->update();
}

// Moves the real scroll bar by one single step, so its range limits and its signals apply as they
// do for a click on its arrow.
void FrameViewCommands::scrollLine(bool horizontal, bool back) {
    QScrollBar* bar = horizontal ? frame_.bottomBar()->scrollBar() : frame_.rightBar()->scrollBar();
    bar->triggerAction(back ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
}

// Zooms with the ordinary zoom command and then corrects the scrolling.
void FrameViewCommands::zoomAbout(bool in, double x, double y) {
    // Must be read before the zoom, while the screen position still belongs to the old scale and
    // origin.
    const point3 p = screenToSheet(static_cast<int32_t>(x), static_cast<int32_t>(y));
    frame_.runCommand(in ? cmd::zoomIn : cmd::zoomOut);
    // The sheet point under the pointer stays under it.
    viewState.scrollOriginX = roundToInt(p.x * viewState.zoomScale) - static_cast<int32_t>(x);
    viewState.scrollOriginY = roundToInt(p.y * viewState.zoomScale) - static_cast<int32_t>(y);
    // The scroll position is set to the corrected origin before the dependent values and the bars
    // are brought up to date, so that they do not go on from the position the zoom command left.
    viewState.scrollPositionX = viewState.scrollOriginX;
    viewState.scrollPositionY = viewState.scrollOriginY;
    updateZoomDependents();
    frame_.syncScrollBars();
    documentWindow()->invalidateView();
}
