// Text of DXF and DWG files into UTF-8: the code pages the files name, through the C library's
// converters, and the "\U+XXXX" escapes of 8-bit files.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace kit {

// iconv's name of a code page as the files name it ("ANSI_1251" -> "CP1251", "DOS866" -> "CP866",
// "KSC5601" -> "EUC-KR", ...); empty when code page 1252 (or plain ASCII) serves, or for a name it
// does not know.
std::string iconvName(const std::string& page);

void appendUtf8(std::string& out, char32_t c);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigit(char c);

// "\U+XXXX" escapes, which 8-bit files use for characters outside their code page, into the
// characters they name (an escape of 0 or of a surrogate stays as it stands).
std::string decodeEscapes(std::string s);

// Text of another code page than 1252 into UTF-8; a byte the code page does not define becomes
// U+FFFD.
class CodePageConverter {
  public:
    CodePageConverter() = default;
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;
    ~CodePageConverter();
    // False when the C library has no converter by that name (iconvName() of the page).
    bool open(const std::string& iconvName);
    bool isOpen() const { return cd_ != kClosed; }
    std::string convert(std::string_view in);

  private:
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_ = kClosed;
};

} // namespace kit
