// Windows code page 1252, the 8-bit text of every file the program reads and writes.
// Qt 6 has no codec for it, so the table is ours.
#pragma once
#include <string>
#include <string_view>

namespace cp1252 {

// One code page 1252 byte as a Unicode code point (undefined bytes map to themselves, as Windows does).
char32_t toUnicode(unsigned char byte);
// The code page 1252 byte for a code point, or '?' where the page has none.
unsigned char fromUnicode(char32_t codePoint);

std::string toUtf8(std::string_view bytes);
// Invalid UTF-8 sequences become '?'.
std::string fromUtf8(std::string_view utf8);

} // namespace cp1252
