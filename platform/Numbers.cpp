/*
 * Parses and prints numbers through from_chars and to_chars, which ignore the process locale.
 * There are two ways of reading: a lenient one that takes the leading number and falls back to 0,
 * and a strict one for typed input that must use up the whole text and says why it refused. The
 * strict integer reader builds on the strict real one, which in turn asks the lenient reader to
 * tell overflow from underflow.
 */
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace cnum {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

double toDouble(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One sign only: from_chars would take a second '-' as the number's own ("--5" is no number).
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
    // from_chars takes no sign of its own and no leading '+'; it parses the longest valid prefix.
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    // Nothing was consumed, so the text holds no number. This must come before the range test,
    // which relies on a parsed prefix.
    if (ptr == text.data() + i) return 0.0;
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives +-HUGE_VAL as strtod does; underflow gives 0.
        const std::string_view digits = text.substr(i, static_cast<size_t>(ptr - (text.data() + i)));
        // The error code is the same for both ends of the range, so the exponent's sign decides:
        // "1e999" gives infinity and "1e-999" gives 0.
        bool big = digits.find_first_of("eE") == std::string_view::npos ||
                   digits.find('-', digits.find_first_of("eE")) == std::string_view::npos;
        value = big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

int32_t toInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Growth stops once the value reaches 2^40, though the remaining digits are still walked
        // over. The last step stays near 10 * 2^40, so it cannot overflow 64 bits, yet it lies far
        // outside the 32-bit range and is clamped below: twenty nines give 2147483647.
        if (value < (1LL << 40)) value = value * 10 + (text[i] - '0');
    }
    if (!any) return 0;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

namespace {
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}
} // namespace

// Writes `value` only when it returns ok, so a caller's old number survives a refusal.
Typed parseTyped(std::string_view text, double& value) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take "inf", "nan" and a second sign; a typed number has digits only.
    // "inf", "infinity" and "nan" (any case) are refused as a value beyond the range is.
    if (!text.empty() && !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
        double special = 0;
        const auto [end, ec] =
            std::from_chars(text.data(), text.data() + text.size(), special, std::chars_format::general);
        if (ec == std::errc() && end == text.data() + text.size() && !std::isfinite(special))
            return Typed::notFinite;
    }
    // A leading point is let through here, so ".5" reads as 0.5; a lone "." fails in the parse
    // that follows.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
        return Typed::notNumber;
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (ptr == text.data() || ptr != text.data() + text.size()) return Typed::notNumber;
    if (ec == std::errc::result_out_of_range) {
        // Underflow is a tiny number, which reads as 0; overflow has no value.
        if (std::fabs(toDouble(text)) > 1) return Typed::notFinite;
        v = 0;
    }
    if (!std::isfinite(v)) return Typed::notFinite;
    value = negative ? -v : v;
    return Typed::ok;
}

Typed parseTypedInteger(std::string_view text, long long& value) {
    text = trimmed(text);
    double asReal = 0;
    // The real parse runs first to sort the failures: text that is no number is refused at once,
    // and what passes can only be too large or not whole.
    const Typed real = parseTyped(text, asReal);
    if (real == Typed::notNumber) return real;
    // The integer from_chars accepts a '-' but not a '+', so only the plus is removed.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text left after the digits means a fraction or an exponent: "12.5" and "1e3" give notWhole,
    // while "1e999" keeps its notFinite.
    if (ptr != text.data() + text.size())
        return real == Typed::notFinite ? Typed::notFinite : Typed::notWhole;
    // All digits were read but they exceed 64 bits, as with 9223372036854775808, one above the
    // largest value.
    if (ec == std::errc::result_out_of_range) return Typed::notFinite;
    value = v;
    return Typed::ok;
}

std::string fixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest result has a sign, 309 digits, a point and 17 decimals, 328 characters in all,
    // so it fits.
    char buffer[400];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    return std::string(buffer, ptr);
}

// A 64-bit value takes at most 20 characters with its sign, so the conversion cannot run out of
// room and its error code is ignored.
std::string integer(long long value) {
    char buffer[32];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, ptr);
}

std::string shortest(double value) {
    char buffer[64];
    // Without a format or precision, to_chars picks the fewest digits that read back as the same
    // double: 0.1 prints as "0.1".
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return {};
    return std::string(buffer, ptr);
}

} // namespace cnum
