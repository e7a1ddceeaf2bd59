// Multiline text: its formatting codes are interpreted into runs of uniform formatting, the
// runs are broken into lines (at \P and, with a reference width, by word wrap) and placed.
// Character widths are estimated (no font metrics here), which is enough for fragment anchors.
#include <cmath>
#include <cstdlib>

#include "KitDatabase.h"

namespace kit {

namespace {

// The state that formatting codes change; each run carries a copy, so later codes do not alter
// text already read.
struct Format {
    double height = 0; // absolute
    double widthFactor = 1;
    double oblique = 0; // radians
    std::string font;
    bool underline = false, overline = false;
};

struct Run {
    std::string text;
    Format format;
};

using TextLine = std::vector<Run>;

// Width of UTF-8 text at a height: 0.6 of the height per character (continuation bytes skipped).
double estimateWidth(const std::string& s, const Format& f) {
    // Counts the bytes that start a character, so a two-byte letter counts once. Five characters
    // at height 2 and factor 1 are 5 * 2 * 0.6 = 6 wide.
    std::size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    return static_cast<double>(chars) * f.height * 0.6 * f.widthFactor;
}

// Reads a value up to ';' (or the end).
std::string readArgument(const std::string& s, std::size_t& i) {
    // Leaves i just past the ';'. Without one, the rest of the text is the argument and i lands on
    // the end, which also ends the loop in parse.
    std::size_t end = s.find(';', i);
    if (end == std::string::npos) end = s.size();
    std::string v = s.substr(i, end - i);
    i = end < s.size() ? end + 1 : end;
    return v;
}

std::vector<TextLine> parse(const std::string& s, double baseHeight) {
    // Starts with one line so that lines.back() is valid from the beginning; empty contents yield
    // a single empty line.
    std::vector<TextLine> lines(1);
    std::vector<Format> stack;
    Format cur;
    cur.height = baseHeight;
    std::string text;
    // Closes the collected text as a run in the current format. It has to run before cur changes,
    // or text already read would take the new format.
    auto flush = [&] {
        if (!text.empty()) lines.back().push_back({text, cur});
        text.clear();
    };
    auto newLine = [&] {
        flush();
        lines.emplace_back();
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '{') {
            flush();
            if (stack.size() < 64) stack.push_back(cur);
            ++i;
        } else if (c == '}') {
            flush();
            // A '}' without an open group finds the stack empty and leaves the format as it is.
            if (!stack.empty()) {
                cur = stack.back();
                stack.pop_back();
            }
            ++i;
        } else if (c == '\n' || c == '\r') {
            // Binary files carry paragraph breaks as raw line ends.
            if (!(c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) newLine();
            // The '\r' of a "\r\n" pair is only stepped over, so the pair makes one break, not
            // two.
            ++i;
        } else if (c == '^' && i + 1 < s.size()) {
            // "^J" and "^M" break the line, "^I" becomes a space, and another character after the
            // caret stands for itself. A caret at the very end is kept as plain text.
            const char n = s[i + 1];
            if (n == 'J' || n == 'M')
                newLine();
            else if (n == 'I')
                text += ' ';
            else
                text += n;
            i += 2;
        } else if (c == '\\' && i + 1 < s.size()) {
            const char code = s[i + 1];
            // Steps past the code first, so that readArgument starts at its argument.
            i += 2;
            switch (code) {
            case 'P':
            case 'N':
            case 'X':
                newLine();
                break;
            case '~':
                text += ' ';
                break;
            case '\\':
            case '{':
            case '}':
                text += code;
                break;
            case 'L':
                flush();
                cur.underline = true;
                break;
            case 'l':
                flush();
                cur.underline = false;
                break;
            case 'O':
                flush();
                cur.overline = true;
                break;
            case 'o':
                flush();
                cur.overline = false;
                break;
            case 'K':
            case 'k':
                // Only ends the run: Format has no field for these codes.
                flush();
                break;
            case 'H': {
                flush();
                std::string v = readArgument(s, i);
                const double x = std::strtod(v.c_str(), nullptr);
                if (std::isfinite(x) && x > 0) {
                    // strtod stops at the suffix, which makes the value a factor: at height 2.5,
                    // "\H2x;" gives 5 while "\H3;" gives 3. Zero, negative and unreadable values
                    // leave the height alone. \W follows the same rule for the width factor.
                    if (!v.empty() && (v.back() == 'x' || v.back() == 'X'))
                        cur.height *= x;
                    else
                        cur.height = x;
                }
                break;
            }
            case 'W': {
                flush();
                std::string v = readArgument(s, i);
                const double x = std::strtod(v.c_str(), nullptr);
                if (std::isfinite(x) && x > 0)
                    cur.widthFactor =
                        (!v.empty() && (v.back() == 'x' || v.back() == 'X')) ? cur.widthFactor * x : x;
                break;
            }
            case 'Q': {
                flush();
                const double deg = std::strtod(readArgument(s, i).c_str(), nullptr);
                if (std::isfinite(deg)) cur.oblique = deg * 3.14159265358979323846 / 180.0;
                break;
            }
            case 'F':
            case 'f': {
                flush();
                std::string v = readArgument(s, i);
                // "Arial|b1|i0" keeps "Arial"; without a '|' the whole argument is the name.
                cur.font = v.substr(0, v.find('|'));
                break;
            }
            case 'S': {
                // Stacked text "a^b", "a/b" or "a#b": shown as "a/b" in one run.
                std::string v = readArgument(s, i);
                // There is no flush here, so the stack joins the text around it: "1#2" is appended
                // as "1/2".
                for (char& ch : v)
                    if (ch == '^' || ch == '#') ch = '/';
                text += v;
                break;
            }
            case 'A':
            case 'C':
            case 'c':
            case 'T':
            case 'p':
                // The argument is read and dropped, or it would show up as text.
                readArgument(s, i);
                break;
            default:
                // An unknown code keeps its characters.
                text += '\\';
                text += code;
                break;
            }
        } else {
            text += c;
            ++i;
        }
    }
    flush();
    return lines;
}

// Breaks a line into lines of at most `width` by words (a single long word stays whole).
std::vector<TextLine> wrap(const TextLine& line, double width) {
    std::vector<TextLine> out(1);
    double used = 0;
    for (const Run& run : line) {
        std::size_t start = 0;
        while (start < run.text.size()) {
            std::size_t end = run.text.find(' ', start);
            // The space stays with the word before it and counts towards its width. At height 1
            // and width 6, "one two three" measures 2.4 + 2.4 + 3 = 7.8, so "three" moves to the
            // next line.
            end = end == std::string::npos ? run.text.size() : end + 1;
            const std::string word = run.text.substr(start, end - start);
            const double w = estimateWidth(word, run.format);
            // The test of used keeps a word wider than the limit from leaving an empty line ahead
            // of it.
            if (used > 0 && used + w > width) {
                out.emplace_back();
                used = 0;
            }
            TextLine& cur = out.back();
            // Joins a word to the run before it when the formats match, so that a line comes out
            // with one fragment per stretch of equal formatting instead of one per word.
            if (!cur.empty() && cur.back().format.height == run.format.height &&
                cur.back().format.font == run.format.font &&
                cur.back().format.widthFactor == run.format.widthFactor &&
                cur.back().format.oblique == run.format.oblique &&
                cur.back().format.underline == run.format.underline &&
                cur.back().format.overline == run.format.overline && used > 0)
                cur.back().text += word;
            else
                cur.push_back({word, run.format});
            used += w;
            start = end;
        }
    }
    return out;
}

} // namespace

void MText::explodeFragments(const std::function<int(const TextFragment&)>& callback) const {
    std::vector<TextLine> lines = parse(contents, textHeight);
    // Without a positive width, only the breaks in the text itself divide the lines.
    if (referenceWidth > 0) {
        std::vector<TextLine> wrapped;
        for (const auto& l : lines)
            for (auto& w : wrap(l, referenceWidth))
                wrapped.push_back(std::move(w));
        lines = std::move(wrapped);
    }
    const Vec3 dir = direction.normalized();
    // With the normal along Z and the direction along X, up is Y; lines advance against it.
    const Vec3 up = normal.normalized().cross(dir).normalized();
    // Lines lie 5/3 of the text height apart at factor 1: height 3 gives 5, and three lines total
    // 3 + 2 * 5 = 13. The base text height is used even where a run sets its own.
    const double spacing = textHeight * 5.0 / 3.0 * (lineSpacingFactor > 0 ? lineSpacingFactor : 1.0);
    const double total = textHeight + (lines.empty() ? 0 : static_cast<double>(lines.size() - 1) * spacing);
    const int attach = attachment >= 1 && attachment <= 9 ? attachment : 1;
    // Attachment 6 gives (6 - 1) / 3 = 1 and (6 - 1) % 3 = 2, middle right.
    const int vertical = (attach - 1) / 3;   // 0 top, 1 middle, 2 bottom
    const int horizontal = (attach - 1) % 3; // 0 left, 1 centre, 2 right
    // The first line sits one text height below the top of the block. For the three lines above
    // attached at the bottom, y starts at -3 + 13 = 10 and the last line falls at 0, level with
    // the location.
    double y = -textHeight;
    if (vertical == 1) y += total / 2;
    if (vertical == 2) y += total;
    const double rot = rotation();
    for (const TextLine& line : lines) {
        double lineWidth = 0;
        for (const Run& r : line)
            lineWidth += estimateWidth(r.text, r.format);
        // Each line is aligned by its own width, so x starts at zero or to the left of the
        // location.
        double x = horizontal == 0 ? 0 : horizontal == 1 ? -lineWidth / 2 : -lineWidth;
        bool first = true;
        for (const Run& r : line) {
            TextFragment f;
            f.text = r.text;
            f.location = location + dir * x + up * y;
            f.direction = dir;
            f.capsHeight = r.format.height;
            f.widthFactor = r.format.widthFactor;
            f.obliqueAngle = r.format.oblique;
            f.rotation = rot;
            f.font = r.format.font;
            f.underlined = r.format.underline;
            f.overlined = r.format.overline;
            f.newLine = first;
            first = false;
            x += estimateWidth(r.text, r.format);
            // A zero from the callback ends the whole walk, not just this line.
            if (!callback(f)) return;
        }
        // An empty line produces no fragment but still moves y down, so blank lines remain as
        // gaps.
        y -= spacing;
    }
}

} // namespace kit
