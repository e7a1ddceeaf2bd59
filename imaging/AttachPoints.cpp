/*
 * Places the origin and destination points of the attach map from typed coordinates, clicks or the
 * selection, and derives the drawing scale from the two reference records. The state is shared:
 * the first two records of drawing.elementList, attachPoint5, attachState and interaction. An edit
 * stores its points first and only then recomputes the georeference, the scale or the attach map,
 * because those steps take no points as arguments and work from what is stored. Both reference
 * records must exist before points 1 to 4 can be stored. A typed point serves one placement:
 * placing it clears pointTyped.
 */
#include "AttachPoints.h"

#include <cmath>

#include "AttachEngine.h"
#include "Frame.h"
#include "Polygons.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

platform::Seam<AttachPointView>& attachPointView() {
    static platform::Seam<AttachPointView> seam;
    return seam;
}

namespace {

void invalidateView() {
    documentWindow()->invalidateView();
}

void snap(double& x, double& y) {
    attachPointView()->snapToExistingPoint(x, y);
}

// Origin point n (1..4) inside working copies of the two reference records.
void putOrigin(elemento& sheet, elemento& world, int n, double x, double y) {
    switch (n) {
    case 1:
        sheet.setF64(off::ref1X, x), sheet.setF64(off::ref1Y, y);
        break;
    case 2:
        sheet.setF64(off::ref2X, x), sheet.setF64(off::ref2Y, y);
        break;
    case 3:
        sheet.setF64(off::attach3X, x), sheet.setF64(off::attach3Y, y);
        break;
    case 4:
        world.setF64(off::attach4X, x), world.setF64(off::attach4Y, y);
        break;
    default:
        break;
    }
}

point2 getOrigin(const elemento& sheet, const elemento& world, int n) {
    switch (n) {
    case 1:
        return {sheet.f64(off::ref1X), sheet.f64(off::ref1Y)};
    case 2:
        return {sheet.f64(off::ref2X), sheet.f64(off::ref2Y)};
    case 3:
        return {sheet.f64(off::attach3X), sheet.f64(off::attach3Y)};
    case 4:
        return {world.f64(off::attach4X), world.f64(off::attach4Y)};
    default:
        // Point 5 is not kept in a record, so the default case answers for it; callers keep n
        // within 1..5.
        return drawing.attachPoint5;
    }
}

bool hasReferenceRecords() {
    return drawing.elementList.size() >= 2;
}

// The one selected element (1-based number), or 0 without a single selection.
int32_t singleSelection() {
    const InteractionState& in = interaction;
    if (!in.selectionActive || in.multipleSelection) return 0;
    const int32_t k = in.selectedIndex;
    // Numbers 1 and 2 are the reference records and do not count as a selection. The index is held
    // against both the element count and the real list size, so that element(k) stays in range for
    // the callers.
    if (k < 3 || k > drawing.elementCount || static_cast<size_t>(k) > drawing.elementList.size()) return 0;
    return k;
}

// A vertex record stands for its polygon, whose header is vertexNumber records before it.
int32_t polygonHeaderOf(int32_t k) {
    if (drawing.elementList.element(k).type() == typePolygonHeader) return k;
    return polygonHeaderOfVertex(drawing.elementList, drawing.elementCount, k);
}

// The vertex records of the polygon with header h.
int32_t polygonVertexCount(int32_t h) {
    return polygonVertices(drawing.elementList, drawing.elementCount, h).count();
}

bool isGeoreferenced() {
    return drawing.elementList[1].i32(off::georeferenced) != 0;
}

} // namespace

point2 originAttachPoint(int16_t n) {
    if (!hasReferenceRecords()) return {};
    return getOrigin(drawing.elementList[0], drawing.elementList[1], n);
}

void storeOriginAttachPoint(int16_t n, const double* x, const double* y) {
    if (n == 5) {
        drawing.attachPoint5 = {*x, *y};
        return;
    }
    if (!hasReferenceRecords() || n < 1 || n > 5) return;
    putOrigin(drawing.elementList[0], drawing.elementList[1], n, *x, *y);
}

uint32_t attachPointFromSelection(int16_t n) {
    const int32_t k = singleSelection();
    if (!k) return 0;
    const elemento& e = drawing.elementList.element(k);
    switch (e.type()) {
    case typeMarker: {
        const double x = e.x(), y = e.y();
        storeOriginAttachPoint(n, &x, &y);
        return 1;
    }
    case typeSegment: {
        const double x = e.x(), y = e.y(), x2 = e.x2(), y2 = e.y2();
        storeOriginAttachPoint(n, &x, &y);
        // A segment fills two points: with n = 1 its ends become points 1 and 2, with n = 4 the
        // second end goes to point 5. With n = 5 only the first end is used.
        if (n < 5) storeOriginAttachPoint(static_cast<int16_t>(n + 1), &x2, &y2);
        invalidateView();
        return 1;
    }
    case typePolygonHeader:
    case typePolygonVertex: {
        const int32_t h = polygonHeaderOf(k);
        if (!h) return 1;
        // The vertex records follow the header directly, so record h + i gives point n + i. With n
        // = 2 and four vertex records, i runs 0, 1, 2 and fills points 2, 3 and 4; i = 3 would
        // mean point 5 and ends the loop.
        const int32_t vertices = polygonVertexCount(h);
        // The header's point gives point n, the vertex records after it points n + 1 .. 4.
        for (int32_t i = 0; i <= vertices && (i == 0 || n + i <= 4); ++i) {
            const elemento& v = drawing.elementList.element(h + i);
            const double x = v.x(), y = v.y();
            storeOriginAttachPoint(static_cast<int16_t>(n + i), &x, &y);
        }
        invalidateView();
        return 1;
    }
    default:
        return 0;
    }
}

void setOriginAttachPoint(int16_t n) {
    InteractionState& in = interaction;
    if (!hasReferenceRecords() || n < 1 || n > 5) return;
    CAttaccoDinamicoDlg engine;
    if (in.pointTyped) in.currentPoint.z = in.typedPoint.z;

    // The edit is made on copies of both records, since point 4 lives in the second one, and both
    // are written back below. Anything that changes the stored records in between has to be read
    // again, or the write-back would undo it.
    elemento sheet = drawing.elementList[0];
    elemento world = drawing.elementList[1];
    if (n <= 4) {
        if (in.pointTyped) {
            putOrigin(sheet, world, n, in.typedPoint.x, in.typedPoint.y);
        } else if (attachPointFromSelection(n)) {
            // The selection wrote the records themselves: carry on from what it stored.
            sheet = drawing.elementList[0];
            world = drawing.elementList[1];
        } else {
            double x = in.currentPoint.x, y = in.currentPoint.y;
            snap(x, y);
            putOrigin(sheet, world, n, x, y);
        }
        // Points 1 and 2 are also kept as the two ends of joinReferenceSegment, at index 0 and 1,
        // so that copy has to follow the record.
        if (n <= 2) drawing.joinReferenceSegment[n - 1] = getOrigin(sheet, world, n);
        if (n >= 3) world.setI32(off::fourPoints, 1);
    } else if (in.pointTyped) {
        drawing.attachPoint5 = {in.typedPoint.x, in.typedPoint.y};
    }
    drawing.elementList[0] = sheet;
    drawing.elementList[1] = world;

    // Both records must be back in the list by now, as the georeference transforms and the attach
    // map are rebuilt from the stored points. The map is rebuilt only while the modified drawing
    // is visible.
    if (world.i32(off::georeferenced)) computeGeoreferenceTransforms();
    if (engine.IsModifiedDrawingVisible()) engine.ComputeAttachTransform();
    setUndoKind(UndoKind::none);
    in.pointTyped = 0;
    invalidateView();
}

void setDestinationAttachPoint(int16_t n) {
    InteractionState& in = interaction;
    if (n < 1 || n > 5) return;
    CAttaccoDinamicoDlg engine;
    if (in.pointTyped) {
        engine.SetDestinationPoint(n, &in.typedPoint.x, &in.typedPoint.y);
        in.currentPoint.z = in.typedPoint.z;
    } else {
        // The click is copied into typedPoint because snap moves its arguments; currentPoint keeps
        // the position as clicked.
        in.typedPoint.x = in.currentPoint.x;
        in.typedPoint.y = in.currentPoint.y;
        snap(in.typedPoint.x, in.typedPoint.y);
        engine.SetDestinationPoint(n, &in.typedPoint.x, &in.typedPoint.y);
    }
    // The marker is drawn directly because no repaint is asked for below while the modified
    // drawing is hidden. Point 5 gets no marker.
    if (n <= 4) attachPointView()->drawDestinationMarker(n);
    if (engine.IsModifiedDrawingVisible()) {
        engine.ComputeAttachTransform();
        invalidateView();
    }
    in.pointTyped = 0;
}

void placeAttachPoint(DrawCommand command) {
    // A lookup result of 0 means that the command is not one of that group, so destination points
    // are tried only when no origin point matched.
    if (const int n = originPointNumber(command))
        setOriginAttachPoint(static_cast<int16_t>(n));
    else if (const int m = destinationPointNumber(command))
        setDestinationAttachPoint(static_cast<int16_t>(m));
}

// Only as many entries of points are written as the returned count says; the rest keep their old
// contents.
int selectedElementPoints(point2 (&points)[4]) {
    const InteractionState& in = interaction;
    if (!in.selectionActive) return 0;
    if (in.multipleSelection) {
        platform::beep(400, 30);
        return 0;
    }
    const int32_t k = singleSelection();
    if (!k) return 0;
    const elemento& e = drawing.elementList.element(k);
    switch (e.type()) {
    case typeSegment:
        points[0] = {e.x(), e.y()};
        points[1] = {e.x2(), e.y2()};
        return 2;
    case typePolygonHeader:
    case typePolygonVertex: {
        const int32_t h = polygonHeaderOf(k);
        if (!h) return 0;
        const int32_t vertices = polygonVertexCount(h);
        int n = 0;
        // n ends as the count: the header's point plus the vertex records, capped at four. Two
        // vertex records give 3 points, five give 4.
        for (; n <= vertices && n < 4; ++n) {
            const elemento& v = drawing.elementList.element(h + n);
            points[n] = {v.x(), v.y()};
        }
        return n;
    }
    case typeMarker:
    case typeText:
    case typeMetafile:
    case typeBitmap:
    case typeCircle:
    case typeArc:
        platform::beep(400, 30);
        return 0;
    default:
        return 0;
    }
}

void selectionToAttachPoints() {
    if (!hasReferenceRecords()) return;
    point2 points[4];
    const int n = selectedElementPoints(points);
    if (n == 0) return;
    for (int i = 0; i < n; ++i)
        storeOriginAttachPoint(static_cast<int16_t>(i + 1), &points[i].x, &points[i].y);
    // Only a polygon gives a fourth point.
    if (n == 4) drawing.elementList[1].setI32(off::fourPoints, 1);
    invalidateView();
}

int checkOriginAttachPoints() {
    point2 o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = originAttachPoint(static_cast<int16_t>(i + 1));
    // The points are stored before the checks, so attachGeometry holds the current origin points
    // whatever the verdict is.
    for (int i = 0; i < 4; ++i)
        attachState.attachGeometry.origin[i] = o[i];
    static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    // Two points coincide only when both coordinates differ by less than 0.001 sheet units: (10,
    // 20) and (10.0005, 20) give 191, while (10, 20) and (10, 21) pass.
    for (const auto& p : pairs)
        if (std::fabs(o[p[0]].x - o[p[1]].x) < 0.001 && std::fabs(o[p[0]].y - o[p[1]].y) < 0.001) return 191;
    // Sheet y grows downwards, so this holds for points that run bottom left, top left, top right,
    // bottom right. For example (0, 1000), (0, 0), (1000, 0), (1000, 1000) gives 193; with points
    // 1 and 2 exchanged, the test on their y values fails and the result is 192.
    if (o[3].x >= o[0].x && o[2].x >= o[1].x && o[1].y <= o[0].y && o[2].y <= o[3].y) return 193;
    return 192;
}

int verifyAttachPoints() {
    return platform::messageBox(checkOriginAttachPoints());
}

void updateGeoreferenceScale() {
    DrawingState& d = drawing;
    // The direction of the calculation depends on the georeference. With one, the reference points
    // give the scale and designScale follows; without one, designScale is the given value and the
    // scale is worked back from it. A sheet length of 1000 and a world length of 5000 give 5 world
    // units per sheet unit, and with unitFactor 10 a designScale of 50.
    if (hasReferenceRecords() && isGeoreferenced()) {
        const elemento& world = d.elementList[1];
        const double worldLength = computeDistance(world.f64(off::world1X), world.f64(off::world1Y),
                                                   world.f64(off::world2X), world.f64(off::world2Y));
        const point2 p1 = originAttachPoint(1), p2 = originAttachPoint(2);
        const double sheetLength = computeDistance(p1.x, p1.y, p2.x, p2.y);
        // Coincident reference points give no scale: keep the one in force.
        if (sheetLength > 0 && std::isfinite(worldLength / sheetLength)) {
            d.worldUnitsPerSheetUnit = worldLength / sheetLength;
            d.designScale = d.worldUnitsPerSheetUnit * d.unitFactor;
        }
    } else if (d.unitFactor != 0) {
        d.worldUnitsPerSheetUnit = d.designScale / d.unitFactor;
    }
    // A sheet unit is a tenth of a millimetre (1000 make 10 cm), so an inch has 254 of them and a
    // typographic point 254 / 72, about 3.53.
    d.worldUnitsPerPoint = d.worldUnitsPerSheetUnit * 254 / 72;
}

void applySheetOrigin(double X, double Y, bool realCoordinates) {
    if (!hasReferenceRecords()) return;
    DrawingState& d = drawing;
    // The reference segment goes back to the sheet's bottom edge, 10 cm long, only now that the
    // user has confirmed: a cancelled dialog leaves the reference points alone.
    elemento& sheet = d.elementList[0];
    // There are 100 sheet units to the centimetre: a sheet 29.7 cm high has its bottom edge at y =
    // 2970.
    const double bottom = d.sheetHeightCm * 100;
    sheet.setF64(off::ref1X, 0);
    sheet.setF64(off::ref1Y, bottom);
    sheet.setF64(off::ref2X, 1000);
    sheet.setF64(off::ref2Y, bottom);

    elemento world = d.elementList[1];
    world.setI32(off::georeferenced, realCoordinates ? 1 : 0);
    world.setF64(off::world1X, X);
    world.setF64(off::world1Y, Y);
    // The world length of the 1000-unit reference segment at the design scale in force. With
    // unitFactor 10 and designScale 50 it is 5000, from which updateGeoreferenceScale gets the
    // same 50 back, so moving the origin does not change the scale.
    const double length = d.unitFactor != 0 ? 1000 / d.unitFactor * d.designScale : 0;
    world.setF64(off::world2X, X + length);
    world.setF64(off::world2Y, Y);
    d.elementList[1] = world;
    if (realCoordinates) computeGeoreferenceTransforms();
    updateGeoreferenceScale();
}

void applyStoredCorner(const point2& sheetCornerWorld) {
    applySheetOrigin(sheetCornerWorld.x, sheetCornerWorld.y, true);
}

void applyReferencePoints(double X1, double Y1, double X2, double Y2, bool realCoordinates) {
    if (!hasReferenceRecords()) return;
    // Only the second record changes: the sheet ends of the reference segment stay put, and new
    // world coordinates are assigned to them.
    elemento world = drawing.elementList[1];
    world.setF64(off::world1X, X1);
    world.setF64(off::world1Y, Y1);
    world.setF64(off::world2X, X2);
    world.setF64(off::world2Y, Y2);
    world.setI32(off::georeferenced, realCoordinates ? 1 : 0);
    drawing.elementList[1] = world;
    if (realCoordinates) computeGeoreferenceTransforms();
    updateGeoreferenceScale();
}

bool typedWorldPointToSheet(double X, double Y, double Z) {
    InteractionState& in = interaction;
    // The converted point stays in typedPoint even when it lies off the sheet, so the caller has
    // to look at the result before placing it. pointTyped is not set here.
    worldPointToSheet(X, Y, in.typedPoint.x, in.typedPoint.y);
    in.typedPoint.z = Z;
    const double x = in.typedPoint.x, y = in.typedPoint.y;
    return x >= 0 && x <= drawing.sheetWidth && y >= 0 && y <= drawing.sheetHeight;
}

double convertAngleForDisplay(const double* angle) {
    return drawing.angleSystem == 1 ? convertAngleToDegrees(*angle, drawing.angleUnit) : *angle;
}

double convertAngleFromDisplay(const double* angle) {
    return drawing.angleSystem == 1 ? convertDegreesToAngle(*angle, drawing.angleUnit) : *angle;
}

void toggleModifiedDrawingShown() {
    CAttaccoDinamicoDlg engine;
    // Each flag is flipped from its own value, so the two agree afterwards only if they agreed
    // before.
    engine.SetModifiedDrawingVisible(engine.IsModifiedDrawingVisible() ? 0 : 1);
    attachState.modifiedDrawingShown = attachState.modifiedDrawingShown ? 0 : 1;
    invalidateView();
}
