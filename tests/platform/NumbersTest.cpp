/*
 * Checks the conversions between text and values: lenient and strict number reading, number
 * formatting, the Cp1252 code page against UTF-8, and the message table. The number checks run
 * under the C locale and again under an Italian one, whose decimal comma must change nothing.
 */
#include <gtest/gtest.h>

#include "Cp1252.h"
#include "Numbers.h"
#include "StringTable.h"
#include "TestSupport.h"

namespace {

struct ParseCase {
    const char* text;
    double real;
    int integer;
};

// The two readers can stop at different places: in 1e3 the real reader takes the exponent and
// gives 1000, while the integer reader stops at the e and gives 1. Fractions are cut towards zero,
// -3.5 to -3, and a number too large is held at 2147483647.
const ParseCase kParseCases[] = {
    {"", 0, 0},
    {"abc", 0, 0},
    {"12", 12, 12},
    {"  -3.5", -3.5, -3},
    {"+7.25xyz", 7.25, 7},
    {"1e3", 1000, 1},
    {"3,5", 3, 3},
    {".5", 0.5, 0},
    {"-", 0, 0},
    {"\t42\n", 42, 42},
    {"99999999999", 99999999999.0, 2147483647},
    {"--5", 0, 0},
    {"+-5", 0, 0},
    {"-+5", 0, 0},
};

void checkParsing() {
    for (const ParseCase& c : kParseCases) {
        EXPECT_DOUBLE_EQ(cnum::toDouble(c.text), c.real) << '"' << c.text << '"';
        EXPECT_EQ(cnum::toInt(c.text), c.integer) << '"' << c.text << '"';
    }
    EXPECT_EQ(cnum::fixed(3.14159, 2), "3.14");
    // A tie goes to the even digit, so -0.5 becomes zero but keeps its sign, and 2.5 becomes 2.
    EXPECT_EQ(cnum::fixed(-0.5, 0), "-0");
    EXPECT_EQ(cnum::fixed(2.5, 0), "2");
    EXPECT_EQ(cnum::fixed(1234.5678, 3), "1234.568");
    EXPECT_EQ(cnum::integer(-42), "-42");
}

TEST(Numbers, ParseAndFormatInCLocale) {
    checkParsing();
}

// The program runs under the user's locale; with a decimal comma the numbers must not change.
TEST(Numbers, ParseAndFormatUnderItalianLocale) {
    ScopedLocale italian("it_IT.UTF-8");
    // The test stops here without the locale, since the checks would then pass without having met
    // a decimal comma.
    ASSERT_TRUE(italian.ok()) << "the it_IT.UTF-8 locale is missing (scripts/test generates it)";
    checkParsing();
}

// A typed number is read whole or refused, never cut at a comma or read as 0.
TEST(Numbers, TypedNumbersAreReadWholeOrRefused) {
    using cnum::Typed;
    // The integer reader goes by spelling, so 1e3 is not whole although its value is. Twenty nines
    // are a valid real but exceed a long long, and count as notFinite. 1e-400 is too small for a
    // double and is accepted as 0.
    const struct {
        const char* text;
        Typed real;
        double value;
        Typed integer;
    } cases[] = {
        {"12", Typed::ok, 12, Typed::ok},
        {"  -3.5 ", Typed::ok, -3.5, Typed::notWhole},
        {"+7", Typed::ok, 7, Typed::ok},
        {".5", Typed::ok, 0.5, Typed::notWhole},
        {"1e3", Typed::ok, 1000, Typed::notWhole},
        {"1e-400", Typed::ok, 0, Typed::notWhole},
        {"1700,5", Typed::notNumber, 0, Typed::notNumber},
        {"12abc", Typed::notNumber, 0, Typed::notNumber},
        {"abc", Typed::notNumber, 0, Typed::notNumber},
        {"", Typed::notNumber, 0, Typed::notNumber},
        {"-", Typed::notNumber, 0, Typed::notNumber},
        {"--5", Typed::notNumber, 0, Typed::notNumber},
        {"1 2", Typed::notNumber, 0, Typed::notNumber},
        {"1e999", Typed::notFinite, 0, Typed::notFinite},
        {"-1e999", Typed::notFinite, 0, Typed::notFinite},
        {"inf", Typed::notFinite, 0, Typed::notFinite},
        {"-Infinity", Typed::notFinite, 0, Typed::notFinite},
        {"nan", Typed::notFinite, 0, Typed::notFinite},
        {"NaN", Typed::notFinite, 0, Typed::notFinite},
        {"info", Typed::notNumber, 0, Typed::notNumber},
        {"99999999999999999999", Typed::ok, 1e20, Typed::notFinite},
    };
    for (const auto& c : cases) {
        // The odd starting value shows whether a refused text has written to the result.
        double v = -99;
        EXPECT_EQ(cnum::parseTyped(c.text, v), c.real) << '"' << c.text << '"';
        if (c.real == Typed::ok)
            EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
        else
            EXPECT_EQ(v, -99) << "a refused text leaves the value: \"" << c.text << '"';
        long long n = -99;
        EXPECT_EQ(cnum::parseTypedInteger(c.text, n), c.integer) << '"' << c.text << '"';
        if (c.integer == Typed::ok) {
            EXPECT_EQ(n, static_cast<long long>(c.value));
        }
    }
    // Under a decimal comma the point is still the only separator: 2.25 is read and 2,25 is
    // refused.
    ScopedLocale italian("it_IT.UTF-8");
    double v = 0;
    EXPECT_EQ(cnum::parseTyped("2.25", v), Typed::ok);
    EXPECT_EQ(v, 2.25);
    EXPECT_EQ(cnum::parseTyped("2,25", v), Typed::notNumber);
}

TEST(Cp1252, RoundTripsEveryByteThroughUtf8) {
    // The loop includes the bytes to which the code page assigns no character; they must survive
    // the round trip too. Byte 0 is left out.
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(cp1252::fromUtf8(cp1252::toUtf8(one)), one) << b;
    }
    EXPECT_EQ(cp1252::toUtf8("\x80"), "\xE2\x82\xAC");     // euro sign
    EXPECT_EQ(cp1252::toUtf8("citt\xE0"), "citt\xC3\xA0"); // a grave
    EXPECT_EQ(cp1252::fromUtf8("\xE4\xB8\xAD"), "?");      // no such character in the page
    EXPECT_EQ(cp1252::fromUtf8("a\xC3"), "a?");            // cut sequence
}

TEST(StringTable, IsSortedAndHoldsTheMessages) {
    EXPECT_TRUE(stringTableIsSorted());
    EXPECT_STREQ(stringText(61457), "Value too high!");
    EXPECT_STREQ(stringText(243), "Insufficient Memory!");
    // A number that is not in the table gives a null pointer, which callers have to expect.
    EXPECT_EQ(stringText(1), nullptr);
}

} // namespace
