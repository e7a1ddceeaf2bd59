/*
 * Names the iconv converter for a code page, runs it to get UTF-8, and replaces backslash escapes
 * by the characters they stand for. The name from iconvName goes to CodePageConverter::open, and
 * convert may be called only after open has returned true; an empty name leaves the converter
 * closed. decodeEscapes works apart from this, on a string it copies byte for byte except for
 * valid escapes.
 */
#include "KitText.h"

#include <cerrno>
#include <cstring>

#include "KitDatabase.h"

namespace kit {

std::string iconvName(const std::string& page) {
    const std::string u = upperName(page);
    // These exact names come before the prefix rules, which would otherwise turn "ANSI_1252" into
    // "CP1252".
    if (u.empty() || u == "ANSI_1252" || u == "US_ASCII" || u == "ISO8859-1" || u == "DOS850") return {};
    if (u.rfind("ANSI_", 0) == 0) return "CP" + u.substr(5);
    if (u.rfind("DOS", 0) == 0) return "CP" + u.substr(3);
    if (u.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + u.substr(8);
    if (u == "BIG5" || u == "GB2312" || u == "JOHAB") return u;
    if (u == "KSC5601") return "EUC-KR";
    if (u == "MACINTOSH") return "MACINTOSH";
    return {};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decodeEscapes(std::string s) {
    if (s.find("\\U+") == std::string::npos && s.find("\\u+") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // An escape is seven characters long, so the last index read is i + 6.
        if (s[i] == '\\' && i + 6 < s.size() && (s[i + 1] == 'U' || s[i + 1] == 'u') && s[i + 2] == '+') {
            char32_t cp = 0;
            bool ok = true;
            for (std::size_t k = 3; k < 7; ++k) {
                const int d = hexDigit(s[i + k]);
                if (d < 0) {
                    ok = false;
                    break;
                }
                cp = cp << 4 | static_cast<char32_t>(d);
            }
            // A refused escape falls through: only its backslash is copied and the scan goes on
            // with the next character.
            if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                appendUtf8(out, cp);
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

CodePageConverter::~CodePageConverter() {
    if (cd_ != kClosed) iconv_close(cd_);
}

bool CodePageConverter::open(const std::string& iconvName) {
    if (cd_ != kClosed) iconv_close(cd_);
    cd_ = iconvName.empty() ? kClosed : iconv_open("UTF-8", iconvName.c_str());
    return cd_ != kClosed;
}

std::string CodePageConverter::convert(std::string_view in) {
    // Four bytes of UTF-8 at most for each byte in; the rest is cut off where the room ends.
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char* dst = out.data();
    std::size_t room = out.size();
    // Clears any shift state the previous text left in the descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (left > 0) {
        // iconv moves src and dst and lowers left and room as it goes, so after an error the loop
        // resumes at the byte that stopped it.
        if (iconv(cd_, &src, &left, &dst, &room) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG || room < 4) break;
        // A byte the code page does not define.
        std::memcpy(dst, "\xEF\xBF\xBD", 3);
        dst += 3;
        room -= 3;
        ++src;
        --left;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

} // namespace kit
