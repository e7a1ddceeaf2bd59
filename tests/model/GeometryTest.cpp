// Numeric and geometry helpers, in the C locale and under a locale with a decimal comma.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ByteFile.h"
#include "Geometry.h"
#include "State.h"
#include "TestSupport.h"

namespace {

// Checks the number, angle, line, grid, field and coordinate helpers against values worked out by
// hand, mostly from tables. The tests build on FreshDrawing because some helpers use shared state:
// drawing holds the grid step, the end-of-input flag and the reference records, and recorder()
// collects message boxes and supplies their answers. Number text and range-checked input go
// through inBothLocales, since those conversions must not follow the locale's decimal sign.
class GeometryTest : public FreshDrawing {
  protected:
    // Every check runs twice: in the C locale and in it_IT (decimal comma).
    template <class F> void inBothLocales(F check) {
        check();
        ScopedLocale italian("it_IT.UTF-8");
        // ASSERT_TRUE returns from this function, so a missing locale fails the test instead of
        // running the check a second time in the C locale.
        ASSERT_TRUE(italian.ok()) << "the it_IT.UTF-8 locale is missing (scripts/test generates it)";
        check();
    }
};

// Pi rounded to nine decimals, about 4e-10 too large. The near-exact results of 200 and 180 for a
// half turn below need helpers that divide by this same value.
constexpr double kPi = 3.141592654;

TEST_F(GeometryTest, Rounding) {
    struct Case {
        double x;
        int32_t round, truncMinusHalf;
    };
    // Small values add or subtract a half and then cut toward zero: -1.7 + 0.5 = -1.2 gives -1,
    // and 10.0 - 0.5 = 9.5 gives 9. Values beyond int32_t stop at its limits, and NaN gives 0.
    const Case cases[] = {
        {2.5, 3, 2},
        {-0.4, 0, 0},
        {-1.7, -1, -2},
        {10.0, 10, 9},
        {10.5, 11, 10},
        {10.7, 11, 10},
        {0.2, 0, 0},
        {1e300, 2147483647, 2147483647},
        {-1e300, -2147483647 - 1, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToInt(c.x), c.round) << c.x;
        EXPECT_EQ(truncateMinusHalf(c.x), c.truncMinusHalf) << c.x;
    }
}

TEST_F(GeometryTest, NumberText) {
    inBothLocales([] {
        EXPECT_EQ(formatWithDecimals(3.14159, 2), "3.14");
        EXPECT_EQ(formatWithDecimals(3.14159, 0), "3");
        EXPECT_EQ(formatWithDecimals(-2.5, 5), "-2.50000");
        EXPECT_EQ(formatWithDecimals(3.14159, 6), "");
        EXPECT_EQ(formatWithDecimals(3.14159, -1), "");
        EXPECT_EQ(formatInteger(-12), "-12");
        int16_t s = 0;
        // The result is 1 even for text that is no number, so it does not tell whether the text
        // was valid. 70000 wraps to 70000 - 65536 = 4464.
        EXPECT_EQ(parseShortValue("70000", s), 1);
        EXPECT_EQ(s, static_cast<int16_t>(70000));
        EXPECT_EQ(parseShortValue("x", s), 1);
        EXPECT_EQ(s, 0);
    });
}

TEST_F(GeometryTest, ParseValueInRange) {
    struct Case {
        const char* text;
        int answer; // to every message box
        double value;
        int16_t result;
        size_t messages;
    };
    // Out of range, OK puts the nearer limit in value and returns -1, while Cancel keeps the
    // number typed and returns 1. Text that starts with no digits counts as 0 without a message,
    // and "7,5" stops at the comma even under it_IT.
    const Case cases[] = {
        {"12", platform::IDOK, 10, -1, 1}, {"12", platform::IDCANCEL, 12, 1, 1},
        {"-3", platform::IDOK, 0, -1, 1},  {"", platform::IDOK, 0, -1, 1},
        {"", platform::IDCANCEL, 0, 1, 1}, {"5.5", platform::IDOK, 5.5, 1, 0},
        {"abc", platform::IDOK, 0, 1, 0},  {"7,5", platform::IDOK, 7, 1, 0},
    };
    inBothLocales([&] {
        for (const Case& c : cases) {
            recorder().clear();
            for (int i = 0; i < 3; ++i)
                recorder().answers.push_back(c.answer);
            // -99 is no row's expected value, so a call that leaves value unwritten is caught.
            double value = -99;
            EXPECT_EQ(parseValueInRange(0, 10, c.text, value), c.result) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(recorder().messages.size(), c.messages) << c.text;
        }
        recorder().clear();
        double value = 0;
        parseValueInRange(0, 10, "12", value);
        ASSERT_EQ(recorder().messages.size(), 1u);
        EXPECT_EQ(recorder().messages[0].text, "Value too high!");
        EXPECT_EQ(recorder().messages[0].style, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
        recorder().clear();
        parseValueInRange(0, 10, "-1", value);
        EXPECT_EQ(recorder().messages.at(0).text, "Value too small");
        recorder().clear();
        parseValueInRange(0, 10, "", value);
        EXPECT_EQ(recorder().messages.at(0).text, "Nul string!");
    });
}

TEST_F(GeometryTest, AnglesAndDistances) {
    struct Case {
        double x2, y2;
        int direction;
        double angle, distance;
    };
    // Direction 1 counts from +y toward +x, so (1, 0) is at pi/2; direction 0 counts from +x
    // toward +y. Both stay positive, as (0, -1) at 3 pi/2 shows. Coincident points have distance 0
    // but, with direction 1, the angle pi.
    const Case cases[] = {
        {0, 0, 1, kPi, 0},
        {1, 0, 1, kPi / 2, 1},
        {1, 0, 0, 0, 1},
        {0, -1, 0, 3 * kPi / 2, 1},
        {0, 1, 1, 0, 1},
        {-1, 0, 1, 3 * kPi / 2, 1},
        {1, 1, 1, kPi / 4, std::sqrt(2.0)},
        {-1, 1, 1, 2 * kPi - kPi / 4, std::sqrt(2.0)},
        {1, -1, 1, kPi - kPi / 4, std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        double d = -1, a = -1;
        computeAngleAndDistance(0, 0, c.x2, c.y2, d, a, c.direction);
        EXPECT_NEAR(a, c.angle, 1e-8) << c.x2 << "," << c.y2 << " dir " << c.direction;
        EXPECT_NEAR(d, c.distance, 1e-12);
    }
    // This angle is signed: straight down is -pi/2 here, not 3 pi/2.
    EXPECT_NEAR(computeSegmentAngle(1, 0, 0, 1), 3 * kPi / 4, 1e-8);
    EXPECT_EQ(computeSegmentAngle(1, 1, 1, 1), 0.0);
    EXPECT_NEAR(computeSegmentAngle(0, 0, 0, 5), kPi / 2, 1e-9);
    EXPECT_NEAR(computeSegmentAngle(0, 0, 0, -5), -kPi / 2, 1e-9);
    EXPECT_DOUBLE_EQ(computeDistance(0, 0, 3, 4), 5.0);

    double x = 0, y = 0;
    computePolarPoint(10, 20, kPi / 2, 5, x, y, 1);
    EXPECT_NEAR(x, 15, 1e-8);
    EXPECT_NEAR(y, 20, 1e-8);
    computePolarPoint(10, 20, 0, 5, x, y, 0);
    EXPECT_NEAR(x, 5, 1e-8);
    EXPECT_NEAR(y, 20, 1e-8);
    EXPECT_NEAR(projectOnRotatedAxis(1, 1, 0, 4, 9), 3, 1e-12);
}

TEST_F(GeometryTest, IntersectLines) {
    double x = -1, y = -1;
    EXPECT_EQ(intersectLines(0, 0, 10, 10, 0, 10, 10, 0, x, y), 0);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 5);
    // x and y still hold 5 from the call before, so the zeros show that parallel lines overwrite
    // them.
    EXPECT_EQ(intersectLines(0, 0, 1, 0, 0, 1, 1, 1, x, y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // det = a2 b1 - a1 b2 = 5e-7: counts as parallel.
    EXPECT_EQ(intersectLines(0, 0, 1, 0, 0, 0, 1, 5e-7, x, y), 1);
    EXPECT_EQ(x, 0);
}

TEST_F(GeometryTest, AngleUnits) {
    auto deg = [](double d) { return d * kPi / 180; };
    EXPECT_EQ(radiansToDms(deg(10)), 10.0);
    // The packed form is degrees.minutes-seconds: 0.7583333 degrees is 45 minutes 30 seconds,
    // hence 10.4530.
    EXPECT_NEAR(radiansToDms(deg(10.7583333)), 10.4530, 1e-6);
    EXPECT_NEAR(dmsToRadians(10.3), deg(10.5), 1e-12);
    EXPECT_NEAR(dmsToRadians(10.3015), deg(10 + 30 / 60.0 + 15 / 3600.0), 1e-12);
    EXPECT_EQ(dmsToRadians(10.0), deg(10));
    // Negative angles keep their minutes: -10.5 degrees is -10 degrees 30 minutes.
    EXPECT_NEAR(radiansToDms(deg(-10.5)), -10.30, 5e-3); // 29 minutes 59.99.. seconds
    // A result just short of 30 minutes packs as about 10.2960, which is why the check above
    // allows 5e-3. This exact comparison ties both signs to the same digits.
    EXPECT_EQ(radiansToDms(deg(-10.5)), -radiansToDms(deg(10.5)));
    EXPECT_NEAR(dmsToRadians(-10.3), deg(-10.5), 1e-12);
    for (double d : {0.0, 1.0, 45.25, 90.0, 179.999, 359.5}) {
        const double r = deg(d);
        EXPECT_NEAR(dmsToRadians(radiansToDms(r)), r, 1e-9) << d;
        EXPECT_NEAR(convertAngleToRadians(convertRadiansToAngle(r, 0), 0), r, 1e-12);
        EXPECT_NEAR(convertAngleToRadians(convertRadiansToAngle(r, 1), 1), r, 1e-12);
    }
    EXPECT_DOUBLE_EQ(convertRadiansToAngle(kPi, 0), 200);
    EXPECT_DOUBLE_EQ(convertRadiansToAngle(kPi, 1), 180);
    // An unknown unit gives 0 in either direction.
    EXPECT_EQ(convertRadiansToAngle(kPi, 7), 0);
    EXPECT_EQ(convertAngleToRadians(1, -1), 0);
    EXPECT_NEAR(convertAngleToDegrees(100, 0), 90, 1e-9);
    EXPECT_NEAR(convertDegreesToAngle(90, 0), 100, 1e-9);
}

TEST_F(GeometryTest, GridSnap) {
    double x = 149, y = 151;
    snapPointToGrid(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(drawing.unsnappedPoint, (point2{149, 151}));
    // A zero step (from a damaged parameter file) leaves the axis alone instead of dividing by zero.
    drawing.gridStep = {0, 50};
    x = 149;
    y = 151;
    snapPointToGrid(x, y);
    EXPECT_EQ(x, 149);
    EXPECT_EQ(y, 150);
}

TEST_F(GeometryTest, BinaryFieldsAndTheirEndOfDataValues) {
    MemoryFile f;
    writeFileDouble(f, 1.5);
    writeFileShort(f, 0x12345);
    writeFileInt(f, -7);
    // 8 bytes for the double, 2 for the short and 4 for the int; the short keeps only the low 16
    // bits of 0x12345.
    EXPECT_EQ(f.data.size(), 14u);
    f.seek(0);
    EXPECT_EQ(readFileDouble(f), 1.5);
    EXPECT_EQ(readFileShort(f), 0x2345);
    EXPECT_EQ(readFileInt(f), -7);
    // Past the end the readers return fixed defaults, so a caller cannot tell them from stored
    // values.
    EXPECT_EQ(readFileDouble(f), 2.2);
    EXPECT_EQ(readFileShort(f), 1);
    EXPECT_EQ(readFileInt(f), 1);
    // A partial read keeps the default's missing bytes.
    MemoryFile part(std::vector<uint8_t>{0x05});
    EXPECT_EQ(readFileShort(part), 0x0005);
    MemoryFile part2(std::vector<uint8_t>{0x07});
    EXPECT_EQ(readFileInt(part2), 0x00000007);
}

TEST_F(GeometryTest, TextLines) {
    MemoryFile f(std::string("\nab\r\nabc\r\nxy\n1234"));
    std::string line;
    int32_t counter = 0;
    // Lines of fewer than three characters are skipped but counted: the empty line and "ab" make
    // "abc" number 3. The carriage return does not count toward the length.
    readDataLine(f, line, counter);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(drawing.endOfInput, 0);
    // The file position is just after the line read, so a plain read goes on from there.
    EXPECT_EQ(f.position(), 10u);
    readDataLine(f, line, counter);
    EXPECT_EQ(line, "1234");
    EXPECT_EQ(counter, 5);
    readDataLine(f, line, counter);
    EXPECT_EQ(drawing.endOfInput, 1);
    EXPECT_EQ(counter, 6);

    MemoryFile out;
    writeFileLine(out, "a b");
    writeFileString(out, "cd");
    EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "a b\rcd");
}

TEST_F(GeometryTest, GeoreferenceTransforms) {
    // Sheet points (0,0)-(100,0) map onto world (1000,2000)-(1000,2200): rotate, mirror y, scale 2.
    elemento& r1 = drawing.elementList.element(1);
    elemento& r2 = drawing.elementList.element(2);
    r1.setF64(off::ref1X, 0);
    r1.setF64(off::ref1Y, 0);
    r1.setF64(off::ref2X, 100);
    r1.setF64(off::ref2Y, 0);
    r2.setF64(off::world1X, 1000);
    r2.setF64(off::world1Y, 2000);
    r2.setF64(off::world2X, 1000);
    r2.setF64(off::world2Y, 2200);
    r2.setI32(off::georeferenced, 1);
    computeGeoreferenceTransforms();
    double X, Y, x, y;
    sheetPointToWorld(100, 0, X, Y);
    EXPECT_NEAR(X, 1000, 1e-6);
    EXPECT_NEAR(Y, 2200, 1e-6);
    sheetPointToWorld(0, 0, X, Y);
    EXPECT_NEAR(X, 1000, 1e-9);
    EXPECT_NEAR(Y, 2000, 1e-9);
    for (const point2 p : {point2{10, 20}, point2{-50, 300}, point2{1234.5, 77}}) {
        sheetPointToWorld(p.x, p.y, X, Y);
        worldPointToSheet(X, Y, x, y);
        EXPECT_NEAR(x, p.x, 1e-6);
        EXPECT_NEAR(y, p.y, 1e-6);
    }
    // Not georeferenced: world units per sheet unit, y counted up from the sheet's bottom.
    r2.setI32(off::georeferenced, 0);
    drawing.sheetHeight = 6000;
    // The cleared flag takes effect without computing the transforms again. At 0.01 world units
    // per sheet unit, y is (6000 - 1000) * 0.01 = 50.
    sheetPointToWorld(100, 1000, X, Y);
    EXPECT_DOUBLE_EQ(X, 1.0);
    EXPECT_DOUBLE_EQ(Y, 50.0);
}

} // namespace
