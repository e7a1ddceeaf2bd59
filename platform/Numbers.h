// Number text in the C locale, whatever locale the process runs under.
// Parsing follows atoi/atof: leading blanks are skipped, the longest leading number is read,
// and text that is no number reads as 0.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cnum {

double toDouble(std::string_view text);   // atof semantics
int32_t toInt(std::string_view text);     // atoi semantics (saturates at the i32 range)

// printf("%.Nf") in the C locale; decimals must be 0..17.
std::string fixed(double value, int decimals);
// printf("%i").
std::string integer(long long value);
// printf("%g")-like shortest round-trip text, C locale (for diagnostics and text formats).
std::string shortest(double value);

} // namespace cnum
