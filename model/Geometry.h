// Numeric and geometry helpers shared by every layer: rounding, number text, binary fields of
// parameter files, distances and angles, angle units, line intersection, grid snap and the 2D
// similarity transform between sheet units and world coordinates.
#pragma once
#include <cstdint>
#include <string>

class ByteFile;

// Fourteen f64 in this order; the order is part of the drawing file (attach block).
struct similarityTransform {
    double tx = 0, ty = 0, tz = 0;
    double a = 0, b = 0, c = 0, d = 0;
    double s = 0;
    double x0 = 0, y0 = 0, z0 = 0;
    double x1 = 0, y1 = 0, z1 = 0;
};
static_assert(sizeof(similarityTransform) == 14 * 8);

struct point2 {
    double x = 0, y = 0;
    bool operator==(const point2&) const = default;
};
struct point3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const point3&) const = default;
};

// x + 0.5 truncated toward zero. Values outside the i32 range clamp to its ends and NaN gives 0
// (a plain conversion would be undefined behaviour).
int32_t roundToInt(double x);
// x - 0.5 truncated toward zero, clamped like roundToInt.
int32_t truncateMinusHalf(double x);
double getMaxOfInts(int32_t a, int32_t b);
double getMinOfInts(int32_t a, int32_t b);

// Dialog numbers. Returns 1, or -1 when a message was shown and accepted with OK.
int16_t parseValueInRange(double minimum, double maximum, const std::string& text, double& value);
int16_t parseShortValue(const std::string& text, int16_t& value);
// "%.Nf" for N in 0..5 in the C locale; any other count gives "".
std::string formatWithDecimals(double value, int16_t decimals);
std::string formatInteger(int32_t value);

// Binary fields of parameter files (little-endian). A read past the end yields the default
// (1 for 16- and 32-bit values, 2.2 for doubles); a partial read keeps the default's missing bytes.
void writeFileDouble(ByteFile& f, double v);
void writeFileInt(ByteFile& f, int32_t v);
void writeFileShort(ByteFile& f, int32_t v);
int16_t readFileShort(ByteFile& f);
int32_t readFileInt(ByteFile& f);
double readFileDouble(ByteFile& f);

// Reads the next line longer than 2 characters (shorter ones are skipped but counted); sets
// endOfInput when the end of the file was met. The line end (CR LF or LF) is not part of the line.
void readDataLine(ByteFile& f, std::string& line, int32_t& lineCounter);
void writeFileString(ByteFile& f, const std::string& s);
void writeFileLine(ByteFile& f, const std::string& s); // the characters, then one CR (13)

double computeDistance(double x1, double y1, double x2, double y2);
void computeAngleAndDistance(double x1, double y1, double x2, double y2, double& distance, double& angle,
                             int32_t direction);
void computePolarPoint(double x0, double y0, double angle, double distance, double& outX, double& outY,
                       int32_t direction);
double computeSegmentAngle(double x1, double y1, double x2, double y2);
int32_t intersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                       double& outX, double& outY);
double projectOnRotatedAxis(double x0, double y0, double angle, double x, double y);
double raiseToPower(double base, double exponent);
double powerOfTen(int16_t n);
double logBase10(double x);

double degreesToRadians(double v);
double radiansToDegrees(double v);
double gonToRadians(double v);
double radiansToGon(double v);
double dmsToRadians(double v);
double radiansToDms(double v);
double convertAngleToRadians(double v, int32_t unit);
double convertRadiansToAngle(double v, int32_t unit);
double convertAngleToDegrees(double v, int32_t unit);
double convertDegreesToAngle(double v, int32_t unit);

// Grid snap on gridStep; keeps the unsnapped point in unsnappedPoint. A zero or non-finite step
// leaves that axis unsnapped.
void snapPointToGrid(double& x, double& y);
void computeGeoreferenceTransforms();
void applyTransform(const similarityTransform& t, double x, double y, double& outX, double& outY);

// Sheet units to world coordinates and back (georeferenced or by worldUnitsPerSheetUnit).
void sheetPointToWorld(double x, double y, double& X, double& Y);
void worldPointToSheet(double X, double Y, double& x, double& y);
