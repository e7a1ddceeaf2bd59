/*
 * Builds the map that carries points from an origin figure onto a destination figure and uses it
 * to append mapped copies of selected elements. ComputeAttachTransform gathers the points and
 * fills the tables in the shared attachState; TransformPoint then picks the similarity, projective
 * or quadrilateral map from attachMode. AddSelectedToDestination sends coordinates through
 * TransformPoint without rebuilding the tables, so ComputeAttachTransform has to run after the
 * points change and before copying. The tables live outside the dialog object, which is why a
 * temporary one can do the work.
 */
#include "AttachEngine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AttachPoints.h"
#include "Frame.h"
#include "LinearSolver.h"
#include "Polygons.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

namespace {

constexpr int32_t kAngleFromY = 1; // the side angles and their projections assume angles from +y toward +x

// A coordinate of exactly 0 stands for not placed. The points (0, 5) and (3, 0) do not count as a
// pair, while (2, 5) and (3, 0) do, through their x values.
bool pairCounts(const point2& p, const point2& q) {
    return (p.x != 0 && q.x != 0) || (p.y != 0 && q.y != 0);
}

// True means that the lines have no usable crossing, so callers store the result as a parallel
// flag or report it to the user.
bool intersect(const point2& p1, const point2& p2, const point2& p3, const point2& p4, point2& out) {
    return intersectLines(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y, out.x, out.y) != 0;
}

double distance(const point2& p, const point2& q) {
    return computeDistance(p.x, p.y, q.x, q.y);
}

// The result is in radians: a direction along +y gives 0 and one along +x gives pi/2. The unit
// vector of an angle a is therefore (sin a, cos a).
double angleFromTo(const point2& p, const point2& q) {
    double d = 0, a = 0;
    computeAngleAndDistance(p.x, p.y, q.x, q.y, d, a, kAngleFromY);
    return a;
}

// Signed distance of p from the line through p0 in the direction of angle a.
double proj(const point2& p0, double a, const point2& p) {
    return projectOnRotatedAxis(p0.x, p0.y, a, p.x, p.y);
}

// Division whose zero denominator (a degenerate quadrilateral) gives 0 instead of an infinity that
// would poison every mapped point.
double ratio(double num, double den) {
    return den != 0 ? num / den : 0.0;
}

// One side pair of the quadrilateral (origin or destination): its length and the position of the
// centre line across it. Without parallel sides both are measured along measureFrom..measureTo up to
// the foot of the line from the diagonals' crossing to the vanishing point; with parallel sides they
// are distances across the pair, in the direction angleFrom -> angleTo.
struct SideInput {
    bool parallel;
    point2 vanishing, crossing, measureFrom, measureTo;
    point2 angleFrom, angleTo, lengthBase, lengthPoint, centreBase, centrePoint;
};

// The angle keeps its old value when the sides meet, and footSlot keeps its own when they are
// parallel. Length and centre are plain distances in the first case, but carry the sign of proj in
// the second and can be negative.
void sideTables(const SideInput& in, double& offset, double& length, double& centre, double& angle,
                point2& footSlot, int messageId) {
    offset = 0;
    if (!in.parallel) {
        length = distance(in.measureFrom, in.measureTo);
        point2 foot;
        if (intersect(in.crossing, in.vanishing, in.measureFrom, in.measureTo, foot))
            platform::messageBox(messageId);
        footSlot = foot;
        centre = distance(in.measureFrom, foot);
    } else {
        angle = angleFromTo(in.angleFrom, in.angleTo);
        length = proj(in.lengthBase, angle, in.lengthPoint);
        centre = proj(in.centreBase, angle, in.centrePoint);
    }
}

// u' from u by the piecewise mapping that sends 0, M and L onto 0, DM and DL.
double piecewise(double u, double L, double M, double s, double c, double ka, double kb) {
    if (L > 0) {
        // Both halves correct the plain scaling s * u and agree at M, where they give s * M + c,
        // so the map has no jump. With L = 10, M = 4, s = 2, c = 2, ka = 0.5 and kb = 1/3, u = 2
        // gives 4 + 1 + 0.5 = 5.5, u = 4 gives 10 and u = 7 gives 14 + 2 - 1 + 0.5 = 15.5.
        if (u < M) return s * u + ka * u + ratio(ka * u * (M - u), M);
        return s * u + c - kb * (u - M) + ratio(kb * (u - M) * (L - u), L - M);
    }
    // A signed length from parallel sides can be negative, and then M is normally negative too, so
    // the half next to 0 is the one above M. Here both halves are straight lines without the
    // quadratic term.
    if (M < u) return s * u + ka * u;
    return s * u + c - kb * (u - M);
}

// Distance of q from `from` along the side from..to, negative before `from`.
double signedAlong(const point2& from, const point2& to, const point2& q) {
    const double d = distance(from, q);
    // Only the sign of the dot product matters: from (0, 0) toward (10, 0), a q at (-3, 0) gives
    // -30, so the result is -3.
    const double dot = (q.x - from.x) * (to.x - from.x) + (q.y - from.y) * (to.y - from.y);
    return dot < 0 ? -d : d;
}

} // namespace

// Measures the point's positions u and v across the two side pairs of the origin, rescales them,
// and crosses the two matching lines in the destination. The corners and the tables from
// ComputeQuadGeometry must be filled in. The arguments are both input and output.
void quadMapPoint(const attachGeometryBlock& g, bool piecewiseMap, double* x, double* y) {
    const point2 p{*x, *y};
    const point2 &O1 = g.origin[0], &O2 = g.origin[1], &O3 = g.origin[2], &O4 = g.origin[3];
    const point2 &D1 = g.destination[0], &D2 = g.destination[1], &D3 = g.destination[2],
                 &D4 = g.destination[3];

    double u, v;
    if (!g.originParallel1) {
        point2 q;
        // The line from p to the vanishing point of O1O2 and O3O4 marks the place of p on side
        // O1O4, so points on one such line share the same u.
        intersect(p, g.vanishingPoint1, O1, O4, q);
        u = signedAlong(O1, O4, q);
    } else {
        u = proj(O2, g.originAngle1, p);
    }
    if (!g.originParallel2) {
        point2 q;
        intersect(p, g.vanishingPoint2, O3, O4, q);
        v = signedAlong(O3, O4, q);
    } else {
        // The minus sign matches the length measured from O4 to O3: v is 0 on side O2O3 and
        // originLength2 on side O1O4. For the corners (0, 10), (0, 0), (10, 0), (10, 10), the
        // point (3, 4) has u = 3 and v = -4, with a second length of -10.
        v = -proj(O2, g.originAngle2, p);
    }

    double u2, v2;
    if (piecewiseMap) {
        u2 = piecewise(u, g.originLength1, g.originCentre1, g.s1, g.c1, g.k1a, g.k1b);
        v2 = piecewise(v, g.originLength2, g.originCentre2, g.s2, g.c2, g.k2a, g.k2b);
    } else {
        u2 = g.s1 * u;
        v2 = g.s2 * v;
    }

    // Line A across destination side 1 at u', line B across side 2 at v'. A parallel side is offset
    // along its normal (cos b, -sin b), the same normal the origin distances were measured on.
    point2 a0, a1, b0, b1;
    if (!g.destinationParallel1) {
        // The fraction is not limited to 0..1, so points outside the origin figure are mapped too:
        // u2 = 25 on a side of length 20 gives t = 1.25, beyond D4.
        const double t = ratio(u2, g.destinationLength1);
        a0 = g.destinationVanishingPoint1;
        a1 = {D1.x + (D4.x - D1.x) * t, D1.y + (D4.y - D1.y) * t};
    } else {
        const double b = g.destinationAngle1;
        a0 = {D2.x + u2 * std::cos(b), D2.y - u2 * std::sin(b)};
        // The second point only fixes the direction of the line, (sin b, cos b) for an angle
        // counted from +y.
        a1 = {a0.x + 1000000.0 * std::sin(b), a0.y + 1000000.0 * std::cos(b)};
    }
    if (!g.destinationParallel2) {
        const double t = ratio(v2, g.destinationLength2);
        b0 = g.destinationVanishingPoint2;
        b1 = {D3.x + (D4.x - D3.x) * t, D3.y + (D4.y - D3.y) * t};
    } else {
        const double b = g.destinationAngle2;
        b0 = {D2.x - v2 * std::cos(b), D2.y + v2 * std::sin(b)};
        b1 = {b0.x + 1000000.0 * std::sin(b), b0.y + 1000000.0 * std::cos(b)};
    }
    point2 r;
    intersect(a0, a1, b0, b1, r);
    *x = r.x;
    *y = r.y;
}

void CAttaccoDinamicoDlg::ComputeAttachTransform() {
    AttachState& at = attachState;
    attachGeometryBlock& g = at.attachGeometry;
    if (drawing.elementList.size() < 2) return;
    for (int i = 0; i < 4; ++i)
        g.origin[i] = originAttachPoint(static_cast<int16_t>(i + 1));
    g.originLoaded = 1;
    for (int i = 0; i < 4; ++i)
        g.destination[i] = at.destinationPoints[i];
    g.destinationLoaded = 1;

    const point2 &O1 = g.origin[0], &O2 = g.origin[1], &O3 = g.origin[2], &O4 = g.origin[3];
    const int t4 = ((O4.x != 0 && g.origin[4].x != 0) || (O4.y != 0 && g.origin[4].y != 1.0)) ? 1 : 0;
    const int n = pairCounts(O1, O2) + pairCounts(O2, O3) + pairCounts(O3, O4) + t4;
    // The corner copies above are already refreshed at this point, but the similarity and the
    // quadrilateral tables keep their last values.
    if (n < 2) return;

    // Both maps are prepared because TransformPoint chooses between them by perspectiveTransform
    // at the time of the call.
    if (at.attachMode == 1) {
        ComputeProjectiveCoefficients();
        ComputeQuadGeometry();
        return;
    }
    if (at.attachMode == 2) return;

    // Two points: origin points 1 and 2 as they stand in the reference record now (the copy kept
    // for the join is not refreshed by every way of placing them).
    const point2 P1 = O1, P2 = O2;
    const point2 D1 = at.destinationPoints[0], D2 = at.destinationPoints[1];
    const double originLength = distance(P1, P2);
    if (originLength == 0) return; // no direction to turn from: keep the last map
    similarityTransform& s = at.attachSimilarity;
    // joinScale multiplies the shift and the rotation but not the size ratio: 0.5 moves and turns
    // the figure half way, yet s.s stays the full ratio.
    const double k = drawing.joinScale;
    s.x0 = P1.x;
    s.y0 = P1.y;
    s.x1 = P2.x;
    s.y1 = P2.y;
    s.tx = (D1.x - P1.x) * k;
    s.ty = (D1.y - P1.y) * k;
    at.attachRotation =
        (computeSegmentAngle(D1.x, D1.y, D2.x, D2.y) - computeSegmentAngle(P1.x, P1.y, P2.x, P2.y)) * k;
    s.a = std::cos(at.attachRotation);
    s.b = -std::sin(at.attachRotation);
    s.c = std::sin(at.attachRotation);
    s.d = s.a;
    // Origin points (1, 1) and (11, 1) with destinations (6, 6) and (6, 26) give 20 / 10 = 2; with
    // a joinScale of 1 the shift is (5, 5).
    s.s = distance(D1, D2) / originLength;
}

uint32_t CAttaccoDinamicoDlg::ComputeProjectiveCoefficients() {
    return computeProjectiveCoefficients();
}

// Derives the tables quadMapPoint reads from the corners already in attachGeometry, so those must
// be copied in first. Side pair 1 is O1O2 with O3O4 and side pair 2 is O1O4 with O2O3; the
// destination uses the same pairing.
void CAttaccoDinamicoDlg::ComputeQuadGeometry() {
    attachGeometryBlock& g = attachState.attachGeometry;
    const point2 O1 = g.origin[0], O2 = g.origin[1], O3 = g.origin[2], O4 = g.origin[3];
    const point2 D1 = g.destination[0], D2 = g.destination[1], D3 = g.destination[2], D4 = g.destination[3];

    g.originParallel1 = intersect(O1, O2, O3, O4, g.vanishingPoint1);
    g.originParallel2 = intersect(O1, O4, O2, O3, g.vanishingPoint2);
    g.destinationParallel1 = intersect(D1, D2, D3, D4, g.destinationVanishingPoint1);
    g.destinationParallel2 = intersect(D1, D4, D2, D3, g.destinationVanishingPoint2);

    point2 C, DC;
    // The crossing of the diagonals supplies the centre position M of both side pairs, and the
    // piecewise map sends the origin's centre positions to the destination's.
    if (intersect(O1, O3, O2, O4, C)) platform::messageBox(169);
    if (intersect(D1, D3, D2, D4, DC)) platform::messageBox(171);

    // The centre across a parallel side 1 is measured from side O1O2 (D1D2), where u is measured from;
    // measured from the far side it would send the diagonals' crossing of a trapezoid astray.
    sideTables({bool(g.originParallel1), g.vanishingPoint1, C, O1, O4, O2, O1, O2, O3, O2, C},
               g.originOffset1, g.originLength1, g.originCentre1, g.originAngle1, g.origin[4], 169);
    g.originLength1 *= drawing.joinScale;
    g.originOffset1 *= drawing.joinScale;
    sideTables({bool(g.originParallel2), g.vanishingPoint2, C, O3, O4, O4, O1, O4, O3, C, O3},
               g.originOffset2, g.originLength2, g.originCentre2, g.originAngle2, g.origin[4], 169);
    // The corners take the same roles as in the origin calls, so that positions and signs on both
    // figures can be compared directly.
    sideTables(
        {bool(g.destinationParallel1), g.destinationVanishingPoint1, DC, D1, D4, D2, D1, D2, D3, D2, DC},
        g.destinationOffset1, g.destinationLength1, g.destinationCentre1, g.destinationAngle1,
        g.destination[4], 169);
    sideTables(
        {bool(g.destinationParallel2), g.destinationVanishingPoint2, DC, D3, D4, D4, D1, D4, D3, DC, D3},
        g.destinationOffset2, g.destinationLength2, g.destinationCentre2, g.destinationAngle2,
        g.destination[4], 169);

    g.s1 = ratio(g.destinationLength1, g.originLength1);
    g.s2 = ratio(g.destinationLength2, g.originLength2);
    // c is how far plain scaling misses the destination centre. Origin length 10 and centre 4
    // against destination length 20 and centre 10 give s = 2 and c = 10 - 8 = 2. Dividing c by
    // each part of the origin side gives ka = 2 / 4 and kb = 2 / 6; when c is 0 the map is linear.
    g.c1 = g.destinationCentre1 - g.originCentre1 * g.s1;
    g.c2 = g.destinationCentre2 - g.originCentre2 * g.s2;
    g.k1a = ratio(g.c1, g.originCentre1);
    g.k2a = ratio(g.c2, g.originCentre2);
    g.k1b = ratio(g.c1, g.originLength1 - g.originCentre1);
    g.k2b = ratio(g.c2, g.originLength2 - g.originCentre2);
}

// Mode 1 uses the projective coefficients when perspectiveTransform is set and the linear
// quadrilateral map otherwise. Mode 2 uses the quadrilateral map, piecewise when the flag is set.
// Other modes use the similarity.
void CAttaccoDinamicoDlg::TransformPoint(double* x, double* y) const {
    const AttachState& at = attachState;
    if (at.attachMode == 1 && at.perspectiveTransform) {
        projectiveMapPoint(at.projectiveCoefficients, *x, *y);
        return;
    }
    if (at.attachMode != 1 && at.attachMode != 2) {
        applyTransform(at.attachSimilarity, *x, *y, *x, *y);
        return;
    }
    quadMapPoint(at.attachGeometry, at.perspectiveTransform != 0, x, y);
}

// Points are numbered from 1 here and from 0 in SetDestinationPointAt, which ignores an index
// outside its five slots.
void CAttaccoDinamicoDlg::SetDestinationPoint(int16_t n, const double* x, const double* y) {
    SetDestinationPointAt(n - 1, x, y);
}

void CAttaccoDinamicoDlg::GetDestinationPoint(int16_t n, double* x, double* y) const {
    if (n < 1 || n > 5) {
        *x = *y = 0;
        return;
    }
    *x = attachState.destinationPoints[n - 1].x;
    *y = attachState.destinationPoints[n - 1].y;
}

void CAttaccoDinamicoDlg::SetDestinationPointAt(int i, const double* x, const double* y) {
    if (i < 0 || i > 4) return;
    attachState.destinationPoints[i] = {*x, *y};
}

// This and the setters below write straight into the similarity. A later two-point
// ComputeAttachTransform overwrites their values except tz, z0 and z1, which it leaves alone.
void CAttaccoDinamicoDlg::SetTransformShift(const double* tx, const double* ty, const double* tz) {
    similarityTransform& s = attachState.attachSimilarity;
    s.tx = *tx;
    s.ty = *ty;
    s.tz = *tz;
}

void CAttaccoDinamicoDlg::SetTransformMatrix(const double* a, const double* b, const double* c,
                                             const double* d) {
    similarityTransform& s = attachState.attachSimilarity;
    s.a = *a;
    s.b = *b;
    s.c = *c;
    s.d = *d;
}

void CAttaccoDinamicoDlg::SetTransformReferencePoints(const double* x0, const double* y0, const double* z0,
                                                      const double* x1, const double* y1, const double* z1) {
    similarityTransform& s = attachState.attachSimilarity;
    s.x0 = *x0;
    s.y0 = *y0;
    s.z0 = *z0;
    s.x1 = *x1;
    s.y1 = *y1;
    s.z1 = *z1;
}

void CAttaccoDinamicoDlg::SetTransformScale(const double* s) {
    attachState.attachSimilarity.s = *s;
}

uint32_t CAttaccoDinamicoDlg::IsModifiedDrawingVisible() const {
    return attachState.modifiedDrawingVisible != 0 ? 1u : 0u;
}

void CAttaccoDinamicoDlg::SetModifiedDrawingVisible(uint32_t visible) {
    attachState.modifiedDrawingVisible = static_cast<int32_t>(visible);
}

// Compares the first four points in pairs and reports two as coincident only if both coordinates
// differ by less than 0.001: differences of (0.0005, 0.0005) match, (0, 0.002) do not. The return
// value is the message box's answer, not a verdict on the points.
int CAttaccoDinamicoDlg::VerifyDestinationPoints() {
    const point2* d = attachState.destinationPoints;
    static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : pairs) {
        if (std::fabs(d[p[0]].x - d[p[1]].x) < 0.001 && std::fabs(d[p[0]].y - d[p[1]].y) < 0.001)
            return platform::messageBox(239);
    }
    return platform::messageBox(240);
}

void AttachEngineService::recompute() {
    CAttaccoDinamicoDlg().ComputeAttachTransform();
}
uint32_t AttachEngineService::projectiveCoefficients() {
    return computeProjectiveCoefficients();
}
void AttachEngineService::mapThroughQuad(double* x, double* y) {
    transformPointByQuad(x, y);
}

namespace {

// Record numbers start at 1. Both limits are tested because the list can hold more records than
// elementCount says are in use.
bool hasRecord(int32_t k) {
    return k >= 1 && k <= drawing.elementCount && static_cast<size_t>(k) <= drawing.elementList.size();
}

// The vertex records that follow header h and exist.
int32_t vertexRecords(int32_t h) {
    return polygonVertices(drawing.elementList, drawing.elementCount, h).count();
}

// Records a mapped copy of element k appends (a polygon brings its vertices; pictures are skipped).
int32_t recordsForCopy(int32_t k) {
    const int32_t type = drawing.elementList.element(static_cast<size_t>(k)).type();
    if (type == typeMetafile || type == typeBitmap || type == typeSheetReference ||
        type == typeWorldReference)
        return 0;
    // The vertices are counted just as appendMappedCopy counts them, so the capacity test made
    // beforehand agrees with what is appended.
    if (type == typePolygonHeader) return 1 + vertexRecords(k);
    return 1;
}

void appendRecord(const elemento& e) {
    // Cutting the list back to the count first drops leftover records beyond it, so the new record
    // lands directly after the last one in use.
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount));
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount) + 1);
    drawing.elementList[static_cast<size_t>(drawing.elementCount)] = e;
    ++drawing.elementCount;
}

void appendMappedCopy(const CAttaccoDinamicoDlg& engine, int32_t k, int32_t layer) {
    const AttachState& at = attachState;
    elemento e = drawing.elementList.element(static_cast<size_t>(k));
    e.setLayer(static_cast<int16_t>(layer));
    e.setSelected(0);
    // Both coordinates are read before either is written, because the mapped x and y each depend
    // on the original pair.
    auto mapAt = [&](size_t ox, size_t oy) {
        double x = e.f64(ox), y = e.f64(oy);
        engine.TransformPoint(&x, &y);
        e.setF64(ox, x);
        e.setF64(oy, y);
    };
    switch (e.type()) {
    case typeSegment:
        mapAt(off::x, off::y);
        mapAt(off::segX2, off::segY2);
        break;
    case typeMarker:
    case typePolygonVertex:
        mapAt(off::x, off::y);
        break;
    case typePolygonHeader: {
        mapAt(off::x, off::y);
        // The copy claims the vertices that really follow the header, and no more.
        const int32_t n = vertexRecords(k);
        e.setVertexCount(static_cast<int16_t>(n));
        // The header goes in first so that its vertices follow it directly. New records are added
        // at the end, so the source numbers k + v stay valid during the loop.
        appendRecord(e);
        for (int32_t v = 1; v <= n; ++v) {
            elemento vertex = drawing.elementList.element(static_cast<size_t>(k + v));
            double x = vertex.x(), y = vertex.y();
            engine.TransformPoint(&x, &y);
            vertex.setX(x);
            vertex.setY(y);
            vertex.setSelected(0);
            appendRecord(vertex);
        }
        return;
    }
    case typeCircle:
    case typeArc: {
        // The copy stays a circle or arc under any map. Its radius is the mapped distance from the
        // centre to the point one radius away along +x, so under a quadrilateral map that one
        // direction decides the size.
        double cx = e.x(), cy = e.y(), rx = e.x() + e.radius(), ry = e.y();
        engine.TransformPoint(&cx, &cy);
        engine.TransformPoint(&rx, &ry);
        e.setX(cx);
        e.setY(cy);
        e.setRadius(computeDistance(cx, cy, rx, ry));
        // The start angle is held in degrees, so a rotation of pi/2 adds 90. The sum is not
        // wrapped back into one turn.
        if (e.type() == typeArc && at.attachMode == 0)
            e.setF64(off::startAngle, e.f64(off::startAngle) + radiansToDegrees(at.attachRotation));
        break;
    }
    case typeText: {
        const double ax = e.anchorX(), ay = e.anchorY();
        double mx = ax, my = ay;
        engine.TransformPoint(&mx, &my);
        e.setF64(off::anchorX, mx);
        e.setF64(off::anchorY, my);
        double angle = e.textAngle(), scale = 1;
        const double length = e.i16(off::extentCx) * drawing.sheetUnitsPerPoint;
        if (at.attachMode == 0) {
            angle += convertRadiansToAngle(at.attachRotation, drawing.angleUnit);
            scale = at.attachSimilarity.s;
        } else if (length != 0) { // an unmeasured text has no baseline to follow: it keeps its size
            double ex, ey;
            // Outside mode 0 there is no single rotation or scale, so the far end of the baseline
            // is mapped as well, and the mapped baseline gives the new angle and size.
            computePolarPoint(ax, ay, convertAngleToRadians(e.textAngle(), drawing.angleUnit), length, ex, ey,
                              drawing.angleDirection);
            engine.TransformPoint(&ex, &ey);
            double d, t;
            computeAngleAndDistance(mx, my, ex, ey, d, t, drawing.angleDirection);
            // Subtracting from pi can go below zero, and one full turn brings it back: t = 4 gives
            // about -0.86 and then 5.42.
            t = drawing.piValue - t;
            if (t < 0) t += drawing.twoPi;
            angle = convertRadiansToAngle(t, drawing.angleUnit);
            scale = d / length;
        }
        // Converting a double beyond the 16-bit range is undefined in C++, so the value is clamped
        // first: 40000 becomes 32767. The angle is cut toward zero, while the sizes are rounded.
        auto to16 = [](double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); };
        e.setI16(off::textAngle, to16(std::trunc(angle)));
        e.setI16(off::extentCx, to16(roundToInt(e.i16(off::extentCx) * scale)));
        e.setI16(off::extentCy, to16(roundToInt(e.i16(off::extentCy) * scale)));
        e.setI16(off::fontHeight, to16(roundToInt(e.i16(off::fontHeight) * scale)));
        break;
    }
    default:
        return; // pictures are not copied
    }
    appendRecord(e);
}

} // namespace

// Copies the selection through the current map onto the given layer. Returns the number of records
// appended, with polygon vertices counted, or 0 when nothing was copied.
int32_t CAttaccoDinamicoDlg::AddSelectedToDestination(int32_t layer) {
    const InteractionState& in = interaction;
    if (layer < 0 || !in.selectionActive) return 0;
    // Undo is cleared before appending because appendRecord discards records past the count; the
    // add kind is set only once the count has grown.
    setUndoKind(UndoKind::none);
    const int32_t before = drawing.elementCount;
    drawing.countBeforeAdd = before;
    if (in.multipleSelection) {
        // A selected vertex travels with its selected polygon; counting the records really appended
        // keeps the store within its capacity.
        std::vector<int32_t> chosen;
        int64_t needed = 0;
        // The last selected polygon met: its header and the end of its vertex run. The records are
        // visited in order, so a vertex of a selected polygon always follows its header here.
        int32_t selectedHeader = 0, selectedEnd = 0;
        // Records 1 and 2 are left out here and in the single selection below. Choosing comes
        // before appending, so the new copies are not visited.
        for (int32_t k = 3; k <= before && hasRecord(k); ++k) {
            const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
            if (!e.selected()) continue;
            // With a selected header at record 10 and three vertices, selectedEnd is 13; record 12
            // with vertex number 2 gives 12 - 2 = 10 and is skipped, as the header already brings
            // it.
            if (e.type() == typePolygonVertex && k <= selectedEnd && k - e.vertexNumber() == selectedHeader)
                continue;
            if (e.type() == typePolygonHeader) {
                selectedHeader = k;
                selectedEnd = polygonVertices(drawing.elementList, drawing.elementCount, k).last;
            }
            chosen.push_back(k);
            needed += recordsForCopy(k);
        }
        // The selection is copied whole or not at all, and the total must stay below the capacity:
        // with room for 100 and 90 in use, 9 more records pass and 10 are refused.
        if (before + needed < drawing.elementCapacity)
            for (int32_t k : chosen)
                appendMappedCopy(*this, k, layer);
    } else {
        const int32_t k = in.selectedIndex;
        if (hasRecord(k) && k >= 3 && before + recordsForCopy(k) < drawing.elementCapacity)
            appendMappedCopy(*this, k, layer);
    }
    if (drawing.elementCount > before) {
        setUndoKind(UndoKind::add);
        documentWindow()->invalidateView();
    }
    return drawing.elementCount - before;
}

// Overwrites only as many destination points as the selection supplies and keeps the rest. The map
// is not recomputed here.
void CAttaccoDinamicoDlg::SelectionToDestinationPoints() {
    point2 points[4];
    const int n = selectedElementPoints(points);
    if (n == 0) return;
    for (int i = 0; i < n; ++i)
        attachState.destinationPoints[i] = points[i];
    documentWindow()->invalidateView();
}
