// Number text in the C locale, whatever locale the process runs under.
// Parsing follows atoi/atof: leading blanks are skipped, the longest leading number is read,
// and text that is no number reads as 0.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cnum {

double toDouble(std::string_view text); // atof semantics
int32_t toInt(std::string_view text);   // atoi semantics (saturates at the i32 range)

// A number typed by the user, read whole: blanks around it are allowed, anything else after it is
// not (so "1700,5" and "12abc" are refused where atof would read 1700 and 12).
enum class Typed {
    ok,
    notNumber, // empty, no number, or text after the number
    notFinite, // beyond the double range ("1e999"), or "inf" / "nan"
    notWhole,  // an integer field given a fraction or an exponent
};
Typed parseTyped(std::string_view text, double& value);
// Whole numbers only (a sign and digits); values beyond 64 bits are notFinite.
Typed parseTypedInteger(std::string_view text, long long& value);

// printf("%.Nf") in the C locale; decimals must be 0..17.
std::string fixed(double value, int decimals);
// printf("%i").
std::string integer(long long value);
// printf("%g")-like shortest round-trip text, C locale (for diagnostics and text formats).
std::string shortest(double value);

} // namespace cnum
