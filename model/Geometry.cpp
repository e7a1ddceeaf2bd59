/*
 * Supplies the arithmetic of the drawing: rounding, distances and angles, line intersection, angle
 * units, grid snapping and the mapping between sheet and world, along with reading and writing
 * single values as text or raw bytes. The global drawing lends the pi constants, grid step and
 * sheet size, and receives the unsnapped point, the end-of-input flag and the two transforms.
 * Angles pass between units by way of radians. On a georeferenced drawing the point conversions
 * use the stored transforms, so computeGeoreferenceTransforms must run again after the reference
 * points change.
 */
#include "Geometry.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ByteFile.h"
#include "Numbers.h"
#include "Services.h"
#include "State.h"

namespace {
// Casting a double outside the int32 range, or a NaN, is undefined behaviour in C++, so those
// cases are settled before the cast.
int32_t clampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v); // truncation toward zero
}
} // namespace

int32_t roundToInt(double x) {
    return clampToInt(x + 0.5);
}
// For positive values this stays at or below the whole part: 10.5 gives 10, 10.25 gives 9.
// radiansToDms relies on it and carries the excess upward afterwards.
int32_t truncateMinusHalf(double x) {
    return clampToInt(x - 0.5);
}
double getMaxOfInts(int32_t a, int32_t b) {
    return a > b ? a : b;
}
double getMinOfInts(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// Returns -1 once the user has answered OK to a prompt, else 1. The limits themselves are
// accepted; on Cancel the value stays as parsed.
int16_t parseValueInRange(double minimum, double maximum, const std::string& text, double& value) {
    using namespace platform;
    int16_t result = 1;
    value = cnum::toDouble(text);
    if (value > maximum) {
        if (messageBox(61457, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
            value = maximum;
            result = -1;
        }
    }
    if (value < minimum) {
        if (messageBox(61458, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
            value = minimum;
            result = -1;
        }
    }
    if (text.empty()) {
        if (messageBox(61459, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) result = -1;
    }
    return result;
}

int16_t parseShortValue(const std::string& text, int16_t& value) {
    value = static_cast<int16_t>(cnum::toInt(text));
    return 1;
}

// Only 0 to 5 decimals are formatted; any other count yields an empty string.
std::string formatWithDecimals(double value, int16_t decimals) {
    if (decimals < 0 || decimals > 5) return {};
    return cnum::fixed(value, decimals);
}

std::string formatInteger(int32_t value) {
    return cnum::integer(value);
}

void writeFileDouble(ByteFile& f, double v) {
    f.write(&v, 8);
}
void writeFileInt(ByteFile& f, int32_t v) {
    f.write(&v, 4);
}
// Only the low 16 bits reach the file: 70000 is stored as 4464.
void writeFileShort(ByteFile& f, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    f.write(&s, 2);
}
// The starting value 1 is what the caller gets if the read stores nothing; readFileInt does the
// same, and readFileDouble starts from 2.2.
int16_t readFileShort(ByteFile& f) {
    int16_t v = 1;
    f.read(&v, 2);
    return v;
}
int32_t readFileInt(ByteFile& f) {
    int32_t v = 1;
    f.read(&v, 4);
    return v;
}
double readFileDouble(ByteFile& f) {
    double v = 2.2;
    f.read(&v, 8);
    return v;
}

// Returns the next line longer than two characters, skipping shorter ones but counting them in
// lineCounter. A last line without a line feed is still delivered with endOfInput 0; the call
// after it sets endOfInput to 1, empties the line and counts once more.
void readDataLine(ByteFile& f, std::string& line, int32_t& lineCounter) {
    // Read in 4096-byte blocks and put the position back just after the last line read.
    char buffer[4096];
    std::string current;
    // Counts the bytes handed out, not the bytes buffered, so it marks the true end of the line
    // inside a block.
    uint64_t consumedTo = f.position();
    size_t have = 0, at = 0;
    auto nextByte = [&](char& c) -> bool {
        if (at == have) {
            have = f.read(buffer, sizeof buffer);
            at = 0;
            if (have == 0) return false;
        }
        c = buffer[at++];
        ++consumedTo;
        return true;
    };
    for (;;) {
        current.clear();
        bool gotAny = false;
        bool ended = false;
        char c;
        while (nextByte(c)) {
            gotAny = true;
            if (c == '\n') {
                ended = true;
                break;
            }
            current += c;
        }
        if (!ended && !gotAny) {
            drawing.endOfInput = 1;
            ++lineCounter;
            line.clear();
            break;
        }
        // Dropped before the length test, so "ab" followed by CR LF counts as two characters and
        // is skipped.
        if (!current.empty() && current.back() == '\r') current.pop_back();
        drawing.endOfInput = 0;
        ++lineCounter;
        line = current;
        if (line.size() > 2) break;
        if (!ended) { // last line without a line feed, too short: the next read meets the end
            continue;
        }
    }
    // The block usually reaches past the line; without this seek the next call would lose the
    // buffered rest.
    f.seek(consumedTo);
}

void writeFileString(ByteFile& f, const std::string& s) {
    f.write(s.data(), s.size());
}
void writeFileLine(ByteFile& f, const std::string& s) {
    f.write(s.data(), s.size());
    const char cr = 13;
    f.write(&cr, 1);
}

double computeDistance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// The angle runs from 0 up to, but not including, a full turn, measured from the x axis, or from
// the y axis when direction is nonzero. Coincident points give half a turn and distance 0.
void computeAngleAndDistance(double x1, double y1, double x2, double y2, double& distance, double& angle,
                             int32_t direction) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double A = direction ? dx : dy;
    const double B = direction ? dy : dx;
    if (B == 0 && A > 0)
        angle = drawing.halfPi;
    else if (B == 0 && A < 0)
        angle = 3 * drawing.halfPi;
    else if (B > 0 && A == 0)
        angle = 0;
    else if (B <= 0 && A == 0)
        angle = 2 * drawing.halfPi;
    else {
        // atan covers only the right half-plane. For A = 1, B = -1 it gives -pi/4, and adding pi
        // makes 3/4 pi; for A = -1, B = 1 a full turn is added, giving 7/4 pi.
        angle = std::atan(A / B);
        if (B < 0) angle += drawing.piValue;
        if (A < 0 && B > 0) angle += drawing.twoPi;
    }
    distance = std::sqrt(A * A + B * B);
}

// Angle 0 points toward smaller x, or toward smaller y when direction is nonzero. These signs
// differ from computeAngleAndDistance: its angle and distance for an offset of (3, 4), both with
// direction 0, come back as (-3, 4).
void computePolarPoint(double x0, double y0, double angle, double distance, double& outX, double& outY,
                       int32_t direction) {
    if (direction) {
        outX = distance * std::sin(angle);
        outY = -distance * std::cos(angle);
    } else {
        outX = -distance * std::cos(angle);
        outY = distance * std::sin(angle);
    }
    outX += x0;
    outY += y0;
}

// Unlike computeAngleAndDistance, the result lies between -pi/2 and 3/2 pi, and coincident points
// give 0.
double computeSegmentAngle(double x1, double y1, double x2, double y2) {
    double angle;
    if (x1 != x2)
        angle = std::atan((y2 - y1) / (x2 - x1));
    else if (y1 == y2)
        angle = 0;
    else
        angle = (drawing.piValue / 2) * std::fabs(y2 - y1) / (y2 - y1);
    if (x1 > x2) angle += drawing.piValue;
    return angle;
}

// Treats both pairs as infinite lines, so the point may lie outside the segments. Returns 0 with
// the point, or 1 with (0, 0) when there is none.
int32_t intersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                       double& outX, double& outY) {
    const double a1 = y1 - y2, b1 = x2 - x1, c1 = x1 * y2 - y1 * x2;
    const double a2 = y3 - y4, b2 = x4 - x3, c2 = x3 * y4 - y3 * x4;
    // Each line is written as a*x + b*y + c = 0 and solved by determinants. The x axis through
    // (0,0), (1,0) and the vertical through (2,-1), (2,1) give det = -2 and the point (2, 0). det
    // grows with the lengths of both segments, so the limit below is no pure angle test.
    const double det = a2 * b1 - a1 * b2;
    if (std::fabs(det) < 1e-6) {
        outX = 0;
        outY = 0;
        return 1;
    }
    outX = (b2 * c1 - c2 * b1) / det;
    outY = (c2 * a1 - a2 * c1) / det;
    return 0;
}

// The axis points along (cos, -sin) from (x0, y0): at angle pi/2 the result is y0 - y.
double projectOnRotatedAxis(double x0, double y0, double angle, double x, double y) {
    return (x - x0) * std::cos(angle) - (y - y0) * std::sin(angle);
}

// Works through the logarithm, so the base must be positive; a negative one gives NaN even for a
// whole exponent.
double raiseToPower(double base, double exponent) {
    return std::exp(std::log(base) * exponent);
}
double powerOfTen(int16_t n) {
    return raiseToPower(10.0, n);
}
double logBase10(double x) {
    return std::log(x) / std::log(10.0);
}

double degreesToRadians(double v) {
    return v * drawing.piValue / 180;
}
double radiansToDegrees(double v) {
    return v * 180 / drawing.piValue;
}
double gonToRadians(double v) {
    return v * drawing.piValue / 200;
}
double radiansToGon(double v) {
    return v * 200 / drawing.piValue;
}

// The result packs degrees, minutes and seconds as D.MMSS.
double radiansToDms(double r) {
    // Work on the magnitude and give the result the sign: truncating a negative total toward zero
    // would borrow minutes and seconds from the wrong side (-10.5 degrees must give -10.30).
    const bool negative = r < 0;
    double t = 648000 * std::fabs(r) / drawing.piValue;
    // Degrees and minutes may come out one too low, and the two carries below repair that. For
    // 10.25 degrees, D = 9, M = 74 and 60 seconds remain; the carries make M = 75, then D = 10 and
    // M = 15, so the result is 10.15.
    double D = truncateMinusHalf(t / 3600);
    t -= 3600 * D;
    double M = truncateMinusHalf(t / 60);
    t -= 60 * M;
    if (t >= 60) {
        t -= 60;
        M += 1;
    }
    if (M >= 60) {
        M -= 60;
        D += 1;
    }
    const double result = D + M / 100 + t / 10000;
    return negative ? -result : result;
}

// Reads D.MMSS with two further digits for hundredths of a second: 12.3456 becomes n = 12345600,
// hence 12 degrees, 34 minutes, 56 seconds. Rounding to a whole n first keeps binary fractions
// from shifting a digit; magnitudes above about 2147.48 are held at that limit.
double dmsToRadians(double v) {
    const bool negative = v < 0;
    const int64_t n =
        roundToInt(std::fabs(v) * 1000000 > 2147483647.0 ? 2147483647.0 : std::fabs(v) * 1000000);
    const int64_t D = n / 1000000;
    const int64_t M = (n / 10000) % 100;
    const double S = static_cast<double>(n % 10000) / 100.0;
    const double result = (3600.0 * D + 60.0 * M + S) * drawing.piValue / 648000;
    return negative ? -result : result;
}

// Units are 0 for gon, 1 for degrees and 2 for packed D.MMSS; an unknown unit gives 0.
double convertAngleToRadians(double v, int32_t unit) {
    switch (unit) {
    case 0:
        return gonToRadians(v);
    case 1:
        return degreesToRadians(v);
    case 2:
        return dmsToRadians(v);
    default:
        return 0;
    }
}

double convertRadiansToAngle(double v, int32_t unit) {
    switch (unit) {
    case 0:
        return radiansToGon(v);
    case 1:
        return radiansToDegrees(v);
    case 2:
        return radiansToDms(v);
    default:
        return 0;
    }
}

double convertAngleToDegrees(double v, int32_t unit) {
    return convertRadiansToAngle(convertAngleToRadians(v, unit), 1);
}
double convertDegreesToAngle(double v, int32_t unit) {
    return convertRadiansToAngle(convertAngleToRadians(v, 1), unit);
}

// With a step of 5, x = 8 gives 1.6, rounds to 2 and lands on 10. A zero or infinite step leaves
// that axis alone, and the original point is kept in drawing.unsnappedPoint.
void snapPointToGrid(double& x, double& y) {
    drawing.unsnappedPoint = {x, y};
    const double sx = drawing.gridStep.x, sy = drawing.gridStep.y;
    if (sx != 0 && std::isfinite(sx)) x = roundToInt(x / sx) * sx;
    if (sy != 0 && std::isfinite(sy)) y = roundToInt(y / sy) * sy;
}

// Needs both reference records, or element() throws. They are read as const so that the list does
// not mark them as changed.
void computeGeoreferenceTransforms() {
    const elemento& r1 = std::as_const(drawing.elementList).element(1);
    const elemento& r2 = std::as_const(drawing.elementList).element(2);
    const double s1x = r1.f64(off::ref1X), s1y = r1.f64(off::ref1Y);
    const double s2x = r1.f64(off::ref2X), s2y = r1.f64(off::ref2Y);
    const double w1x = r2.f64(off::world1X), w1y = r2.f64(off::world1Y);
    const double w2x = r2.f64(off::world2X), w2y = r2.f64(off::world2Y);
    // Sheet y grows downward and world y upward, so the sheet values are negated before the two
    // directions are compared.
    const double theta = computeSegmentAngle(s1x, -s1y, s2x, -s2y) - computeSegmentAngle(w1x, w1y, w2x, w2y);
    const double sheetLength = computeDistance(s1x, s1y, s2x, s2y);
    const double worldLength = computeDistance(w1x, w1y, w2x, w2y);
    // The matrix is a rotation combined with a mirroring, which is its own inverse, so both
    // directions share it and differ only in scale and offsets.
    for (similarityTransform* t : {&drawing.sheetToWorld, &drawing.worldToSheet}) {
        t->a = std::cos(theta);
        t->b = -std::sin(theta);
        t->c = -std::sin(theta);
        t->d = -std::cos(theta);
    }
    similarityTransform& f = drawing.sheetToWorld;
    // Both lengths serve as divisors, so the two reference points must differ on the sheet and in
    // the world. A sheet length of 100 for a world length of 5000 gives 50 here and 0.02 for the
    // way back.
    f.s = worldLength / sheetLength;
    f.x0 = s1x;
    f.y0 = s1y;
    f.x1 = s2x;
    f.y1 = s2y;
    f.tx = w1x - s1x;
    f.ty = w1y - s1y;
    similarityTransform& i = drawing.worldToSheet;
    i.s = sheetLength / worldLength;
    i.x0 = w1x;
    i.y0 = w1y;
    i.x1 = w2x;
    i.y1 = w2y;
    i.tx = s1x - w1x;
    i.ty = s1y - w1y;
}

// Turns and scales about (x0, y0), then shifts, so the first reference point lands on its
// counterpart.
void applyTransform(const similarityTransform& t, double x, double y, double& outX, double& outY) {
    const double dx = x - t.x0, dy = y - t.y0;
    outX = (t.a * dx + t.b * dy) * t.s + t.x0 + t.tx;
    outY = (t.c * dx + t.d * dy) * t.s + t.y0 + t.ty;
}

namespace {
bool isGeoreferenced() {
    // The flag sits in element number 2, index 1; operator[] checks no range, so the size test
    // must come first.
    return drawing.elementList.size() >= 2 &&
           std::as_const(drawing.elementList)[1].i32(off::georeferenced) != 0;
}
} // namespace

void sheetPointToWorld(double x, double y, double& X, double& Y) {
    if (isGeoreferenced()) {
        applyTransform(drawing.sheetToWorld, x, y, X, Y);
        return;
    }
    const double u = drawing.worldUnitsPerSheetUnit;
    X = x * u;
    // Flips the y direction: with height 200 and 50 world units per sheet unit, y = 150 becomes
    // 2500.
    Y = (drawing.sheetHeight - y) * u;
}

void worldPointToSheet(double X, double Y, double& x, double& y) {
    if (isGeoreferenced()) {
        applyTransform(drawing.worldToSheet, X, Y, x, y);
        return;
    }
    const double u = drawing.worldUnitsPerSheetUnit;
    // A zero scale would divide by zero, so the point becomes (0, 0) instead.
    x = u != 0 ? X / u : 0;
    y = u != 0 ? drawing.sheetHeight - Y / u : 0;
}
