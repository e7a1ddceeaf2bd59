// DXF writer for releases 12 (AC1009), 14 (AC1014), 2000 (AC1015), 2004 (AC1018), 2007 (AC1021)
// and 2010 (AC1024): the symbol tables, the layout blocks, the entities the program exports
// (lines, points, circles, arcs, texts, lightweight and 3D polylines) and, from release 13 on,
// the handles, owners and objects other programs expect, so that the files open without repair.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Archive.h"
#include "AtomicFile.h"
#include "ByteFile.h"
#include "Cp1252.h"
#include "DwgWriter.h"
#include "KitFiles.h"

namespace kit {

namespace {

// The entities and text styles hold their angles in radians while the DXF groups written here take
// degrees, so angles pass through this factor, directly or by way of normalDegrees.
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Builds DXF text in memory as pairs of lines, a group code followed by its value. Each value
// method ends its own line, so calls can follow one another in any mix as long as a code and its
// value are written by one call. The owner may empty buf between calls, since no method looks back
// at what it holds.
class Out {
  public:
    // The precision is held between 1 and 17 significant digits; 17 are enough to tell any two
    // doubles apart, so a larger request would gain nothing, and zero or a negative one would
    // leave no digits to write.
    Out(DxfVersion v, int precision) : version_(v), precision_(std::clamp(precision, 1, 17)) {}
    std::string buf;

    // Codes are right-aligned in three columns, so 0 becomes two spaces and a 0, 62 gets one
    // space, and 1071 stands as it is. Codes outside the table take the slower path below, which
    // pads them in the same way.
    void code(int c) {
        // Group codes are few: their lines are made once.
        static const auto table = [] {
            std::vector<std::string> t(1100);
            for (int i = 0; i < 1100; ++i) {
                std::string n = std::to_string(i);
                t[static_cast<std::size_t>(i)] = std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n + "\n";
            }
            return t;
        }();
        if (c >= 0 && c < 1100) {
            buf.append(table[static_cast<std::size_t>(c)]);
            return;
        }
        char tmp[8];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, c);
        const auto len = static_cast<std::size_t>(r.ptr - tmp);
        if (len < 3) buf.append(3 - len, ' ');
        buf.append(tmp, len);
        buf += '\n';
    }
    // For text that comes from the database: it goes through encode, which adapts the characters
    // to the release and keeps a line break from splitting the value. Text fixed in this code and
    // plain ASCII can use raw instead.
    void str(int c, std::string_view s) {
        code(c);
        encode(s);
        buf += '\n';
    }
    // Copies the value unchanged, so it must hold no line break and nothing beyond ASCII: a stray
    // newline would shift the reader by a line and make it take values for group codes.
    void raw(int c, std::string_view s) {
        code(c);
        buf.append(s);
        buf += '\n';
    }
    void integer(int c, long long v) {
        code(c);
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf.append(tmp, r.ptr);
        buf += '\n';
    }
    void real(int c, double v) {
        code(c);
        // Infinities and NaN have no form a DXF reader accepts, so they are written as zero. This
        // has to come before the conversions below, which would otherwise produce words such as
        // inf.
        if (!std::isfinite(v)) v = 0;
        if (fixedDecimals(v)) return;
        char tmp[40];
        // The shortest text that reads back as exactly v. Rounding it to fewer digits is done
        // only when a caller asks for fewer than 16, and never where the rounded text would lie
        // beyond the largest double (no reader takes 1.79769313486232e+308).
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        // With a precision of 4, one third is first made as 0.3333333333333333, which has 16
        // significant digits, and is then replaced by 0.3333. A value whose shortest text already
        // fits the precision is left alone, so rounding never lengthens it.
        if (precision_ < 16 && significantDigits(tmp, r.ptr) > precision_) {
            char rounded[40];
            const auto q =
                std::to_chars(rounded, rounded + sizeof rounded, v, std::chars_format::general, precision_);
            double back = 0;
            if (std::from_chars(rounded, q.ptr, back).ec == std::errc() && std::isfinite(back)) {
                std::memcpy(tmp, rounded, static_cast<std::size_t>(q.ptr - rounded));
                r.ptr = tmp + (q.ptr - rounded);
            }
        }
        std::string_view s(tmp, static_cast<std::size_t>(r.ptr - tmp));
        // A value such as 1234567890 is too large for fixedDecimals and converts without a point,
        // so it gets .0 appended; 1e+20 already has an e and stays as it is.
        buf.append(s);
        // Reals carry a decimal point so that readers typing by value do not take them as integers.
        if (s.find_first_of(".eEn") == std::string_view::npos) buf += ".0";
        buf += '\n';
    }
    // The three coordinates of a point use codes ten apart: a point at 11 is written as 11, 21 and
    // 31. Without Z the third pair is missing altogether, which is how two-dimensional points are
    // told from spatial ones.
    void point(int c, const Vec3& p, bool withZ = true) {
        real(c, p.x);
        real(c + 10, p.y);
        if (withZ) real(c + 20, p.z);
    }
    // Handles are hexadecimal without prefix or leading zeros. The conversion gives small letters,
    // which are raised afterwards, so 31 is written as 1F. Zero is written as 0 and stands for no
    // object, as in the owner of a table.
    void handle(int c, uint64_t h) {
        code(c);
        char tmp[20];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, h, 16);
        for (char* p = tmp; p < r.ptr; ++p)
            if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
        buf.append(tmp, r.ptr);
        buf += '\n';
    }

  private:
    // Most coordinates have few decimals: when v is exactly the double nearest to a number of
    // at most nine decimals (six from a million on), that number is written, without the
    // general conversion. It has at most 15 significant digits and reads back as v.
    bool fixedDecimals(double v) {
        const double a = std::fabs(v);
        // The test is written in the negative so that NaN fails it too. The bound and the choice
        // of scale keep the scaled number at or below 1e15, where doubles still represent each
        // whole number exactly and the cast to uint64_t cannot overflow.
        if (!(a < 1e9)) return false;
        const int decimals = a < 1e6 ? 9 : 6;
        const double scale = decimals == 9 ? 1e9 : 1e6;
        const double scaled = std::nearbyint(v * scale);
        // Dividing back must give v itself, bit for bit; otherwise nothing has been added to buf
        // yet and real goes on with the general conversion. One third fails here, because
        // 0.333333333 is a different double.
        if (scaled / scale != v) return false;
        uint64_t n = static_cast<uint64_t>(std::fabs(scaled));
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, n);
        std::size_t len = static_cast<std::size_t>(r.ptr - digits);
        if (scaled < 0) buf += '-';
        const std::size_t d = static_cast<std::size_t>(decimals);
        // With 9 decimals, 12.5 is scaled to 12500000000: eleven digits, of which the first two
        // are the whole part. 0.05 is scaled to 50000000, only eight digits, so the whole part is
        // a single 0 and the fraction needs a zero in front.
        if (len <= d) {
            buf += '0';
        } else {
            buf.append(digits, len - d);
        }
        // The decimals, zero-padded on the left, without trailing zeros (but at least one).
        char frac[16];
        // The digits available are set against the right edge and the gap before them is filled
        // with zeros: for 0.05 this gives 050000000, cut to 05 by the loop below. Zero keeps one
        // decimal and comes out as 0.0.
        const std::size_t have = std::min(len, d);
        std::memset(frac, '0', d - have);
        std::memcpy(frac + (d - have), digits + (len - have), have);
        std::size_t keep = d;
        while (keep > 1 && frac[keep - 1] == '0')
            --keep;
        buf += '.';
        buf.append(frac, keep);
        buf += '\n';
        return true;
    }

    // Counts the digits that carry precision: leading zeros, the sign and the point are passed
    // over and the exponent ends the count. 0.00123 has 3 and 1.5e+20 has 2; zeros after the first
    // other digit do count, so 1200 has 4.
    static int significantDigits(const char* p, const char* end) {
        int n = 0;
        bool leading = true;
        for (; p < end && *p != 'e'; ++p) {
            if (*p < '0' || *p > '9') continue;
            if (leading && *p == '0') continue;
            leading = false;
            ++n;
        }
        return n;
    }
    // Before release 2007 strings are code page 1252, characters outside it as \U+XXXX.
    void encode(std::string_view s) {
        // Most strings are plain ASCII, which is the same in all the encodings written here, so
        // they are copied in one piece. Line breaks are ASCII as well but must take the slow path,
        // where they are replaced.
        bool plain = true;
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r') {
                plain = false;
                break;
            }
        if (plain) {
            buf.append(s);
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        // Decodes UTF-8 by the leading bits of the first byte. The euro sign is E2 82 AC: the
        // first byte gives 0x2000, the second 0x80 and the third 0x2C, together 0x20AC. The tests
        // of i against n keep a sequence cut off at the end of the string from being read past it.
        for (std::size_t i = 0; i < n;) {
            char32_t cp;
            std::size_t len = 1;
            const unsigned char c = p[i];
            if (c < 0x80)
                cp = c;
            else if ((c >> 5) == 6 && i + 1 < n)
                cp = (c & 0x1F) << 6 | (p[i + 1] & 0x3F), len = 2;
            else if ((c >> 4) == 14 && i + 2 < n)
                cp = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F), len = 3;
            else if ((c >> 3) == 30 && i + 3 < n)
                cp = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F),
                len = 4;
            else
                cp = 0xFFFD;
            i += len;
            if (cp == '\n' || cp == '\r') {
                buf += ' '; // a line break would end the value
            } else if (version_ >= DxfVersion::R2007) {
                // Releases from 2007 on hold UTF-8, so the source bytes are copied rather than
                // encoded again. The index has already moved past the character, hence the step
                // back by its length.
                buf.append(reinterpret_cast<const char*>(p + i - len), len);
            } else if (cp < 0x80) {
                buf += static_cast<char>(cp);
            } else {
                // A question mark from the conversion means that the code page lacks the
                // character. That is unambiguous, since a real question mark is ASCII and was
                // written by the branch above. The Chinese character U+4E2D therefore becomes the
                // seven characters \U+4E2D.
                const unsigned char b = cp1252::fromUnicode(cp);
                if (b != '?') {
                    buf += static_cast<char>(b);
                } else if (cp <= 0xFFFF) {
                    char tmp[12];
                    std::snprintf(tmp, sizeof tmp, "\\U+%04X", static_cast<unsigned>(cp));
                    buf += tmp;
                } else {
                    // The escape has room for four hexadecimal digits, so a character above U+FFFF
                    // cannot be expressed in it and is replaced by a question mark.
                    buf += '?';
                }
            }
        }
    }
    DxfVersion version_;
    int precision_;
};

// Turns one database into one DXF text, section by section, handing out handles as objects are
// written. The database is held by reference and must neither change nor go away meanwhile,
// because handles are counted in one pass and used in a later one. The handle counter and the
// cached layer lines are not reset, so a Writer serves for one file.
class Writer {
  public:
    Writer(const Database& db, DxfVersion v, int precision, HostServices* services)
        : db_(db), v_(v), out_(v, precision), services_(services) {}

    // Writes the file into the sink as it goes, a megabyte at a time (or returns it whole when there
    // is no sink).
    std::string write(ByteFile* sink) {
        // The total counts the entities of all blocks, erased ones included, while entity counts
        // those it passes on, so the progress reported may end a little below the total.
        std::size_t total = 0;
        for (const auto& b : db_.blocks)
            total += b->entities.size();
        ProgressScope progress(services_, 100, total);
        progress_ = &progress;
        sink_ = sink;
        // Handles come first: the seed is counted on from the value this leaves in next_, and the
        // tables, blocks and layouts refer to one another by these numbers, often before the
        // object referred to has been written.
        assignHandles();
        measureExtents();
        // The header names the next free handle, so the handles are counted first.
        uint64_t seed = next_;
        for (const auto& b : db_.blocks)
            for (const auto& e : b->entities)
                seed += handlesOf(*e);
        header(out_, seed);
        if (handles()) classes();
        tables();
        blocks();
        entities();
        if (handles()) objects();
        out_.raw(0, "EOF");
        progress_ = nullptr;
        // If handlesOf and entity disagree on a kind, the seed in the header would be wrong and a
        // program adding objects could reuse a handle already in the file. The save is refused
        // instead; with a sink the text written so far is already in it.
        if (handles() && next_ != seed) throw KitError(ErrorCode::InvalidStructure, "handle count");
        if (sink_) {
            flush(true);
            return {};
        }
        return std::move(out_.buf);
    }

  private:
    const Database& db_;
    DxfVersion v_;
    Out out_;
    HostServices* services_;
    ProgressScope* progress_ = nullptr;
    std::size_t written_ = 0;
    uint64_t next_ = 0x20;
    ByteFile* sink_ = nullptr;
    std::unordered_map<uint32_t, int> nearest_;

    // Gives the palette index closest to a true color and remembers it, since drawings tend to
    // repeat a few colors over many entities. The key packs the components into 24 bits: red 255,
    // green 128 and blue 0 give 0xFF8000.
    int nearestIndex(const Color& c) {
        const uint32_t key =
            static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
        auto it = nearest_.find(key);
        if (it != nearest_.end()) return it->second;
        const int aci = nearestAci(c.red, c.green, c.blue);
        nearest_.emplace(key, aci);
        return aci;
    }

    // Without a sink this does nothing and the whole text gathers in buf. With one, it waits for
    // 1048576 bytes unless all is set; the size is looked at once in 1024 entities, so the buffer
    // may grow somewhat past that. The last call must set all, or the tail of the file would be
    // lost.
    void flush(bool all = false) {
        if (!sink_ || (!all && out_.buf.size() < (std::size_t{1} << 20))) return;
        // A short write ends the save; the file knows why.
        if (sink_->write(out_.buf.data(), out_.buf.size()) != out_.buf.size())
            throw ArchiveError("the file could not be written");
        out_.buf.clear();
    }

    // Handles an entity takes when written (the writer's kinds; others are not written).
    uint64_t handlesOf(const Entity& e) const {
        if (!handles() || e.erased) return 0;
        switch (e.isA()) {
        case ClassId::Line:
        case ClassId::Point:
        case ClassId::Circle:
        case ClassId::Arc:
        case ClassId::Text:
            return 1;
        case ClassId::Polyline3d:
            return 2 + static_cast<const Polyline3d&>(e).vertices.size();
        case ClassId::Polyline:
            return r2000() ? 1 : 2 + static_cast<const Polyline&>(e).vertices.size();
        default:
            return 0;
        }
    }

    bool handles() const { return v_ >= DxfVersion::R13; }
    bool r2000() const { return v_ >= DxfVersion::R2000; }
    // Hands out the next free handle. Before release 13 the table handles are still drawn from
    // here but not written, and entities take none.
    uint64_t take() { return next_++; }

    // Fixed handles of the tables and objects.
    enum : uint64_t {
        hLayerTable = 1,
        hLtypeTable = 2,
        hAppTable = 3,
        hDimTable = 4,
        hStyleTable = 5,
        hUcsTable = 6,
        hViewTable = 7,
        hVportTable = 8,
        hBlockTable = 9,
        hRootDict = 0xA,
        hGroupDict = 0xB,
        hLayoutDict = 0xC,
        hMlineDict = 0xD,
        hPlotSettingsDict = 0xE,
        hPlotStyleDict = 0xF,
        hPlaceholder = 0x10,
        hMlineStyle = 0x11,
        hVportActive = 0x12,
        hDimStandard = 0x13,
        hModelLayout = 0x14,
        hPaperLayout = 0x15,
    };
    std::vector<uint64_t> layerH_, ltypeH_, styleH_, appH_, blockRecordH_, blockBeginH_, blockEndH_, layoutH_;

    // The layer lines of entities, encoded once per layer.
    std::vector<std::string> layerLines_;
    // Appends the finished group 8 pair, code and name together. Vertices and SEQEND repeat it as
    // well, so a long old-style polyline would otherwise encode the same name again and again. An
    // index outside the table falls back to the layer the database gives for the entity.
    void layerLine(const Entity& e) {
        const std::size_t i = static_cast<std::size_t>(e.layerIndex);
        if (e.layerIndex >= 0 && i < layerLines_.size())
            out_.buf.append(layerLines_[i]);
        else
            out_.str(8, db_.layerOf(e).name);
    }

    void assignHandles() {
        for (const auto& l : db_.layers) {
            // A scratch Out of the same release encodes the name just as the main one would, so
            // the stored lines can be appended to it byte for byte.
            Out o(v_, 16);
            o.str(8, l.name);
            layerLines_.push_back(std::move(o.buf));
        }
        // The lists are numbered one after another: with 3 layers they get 0x20 to 0x22 and the
        // linetypes start at 0x23. Position i in a handle list belongs to record i of the matching
        // table.
        auto fill = [&](std::vector<uint64_t>& h, std::size_t n) {
            h.resize(n);
            for (auto& x : h)
                x = take();
        };
        fill(layerH_, db_.layers.size());
        fill(ltypeH_, db_.linetypes.size());
        fill(styleH_, db_.textStyles.size());
        fill(appH_, db_.regApps.size());
        fill(blockRecordH_, db_.blocks.size());
        fill(blockBeginH_, db_.blocks.size());
        fill(blockEndH_, db_.blocks.size());
        // Every paper space but the first has a layout of its own.
        layoutH_.assign(db_.blocks.size(), 0);
        if (r2000()) {
            layoutH_[static_cast<std::size_t>(db_.getModelSpaceId())] = hModelLayout;
            layoutH_[static_cast<std::size_t>(db_.getPaperSpaceId())] = hPaperLayout;
            for (std::size_t i = 0; i < db_.blocks.size(); ++i)
                if (isPaperSpace(i) && layoutH_[i] == 0) layoutH_[i] = take();
        }
    }

    // The active paper space counts whatever its name; others are known by the start of their
    // name, compared in capitals. The prefix test also takes in numbered ones such as
    // *Paper_Space0.
    bool isPaperSpace(std::size_t i) const {
        if (static_cast<int32_t>(i) == db_.getPaperSpaceId()) return true;
        const std::string u = upperName(db_.blocks[i]->name);
        return u.rfind("*PAPER_SPACE", 0) == 0 || u.rfind("$PAPER_SPACE", 0) == 0;
    }

    // ------------------------------------------------------------------ extents
    // The box of the model-space entities written; an empty drawing gets the inverted box CAD
    // programs write for one.
    Vec3 extMin_{1e20, 1e20, 1e20}, extMax_{-1e20, -1e20, -1e20};

    void extend(const Vec3& p) {
        // One infinite coordinate would stay in the box for good and be written as 0 by real, so
        // such a point is left out as a whole.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        extMin_ = {std::min(extMin_.x, p.x), std::min(extMin_.y, p.y), std::min(extMin_.z, p.z)};
        extMax_ = {std::max(extMax_.x, p.x), std::max(extMax_.y, p.y), std::max(extMax_.z, p.z)};
    }

    // A circle or arc: its extreme points in its own plane; the whole sphere when the plane is tilted.
    void extendCurve(const Vec3& center, double radius, const Vec3& normal, double start, double end,
                     bool full) {
        const double r = std::fabs(radius);
        // The short cut below holds for planes parallel to the world XY plane, facing up or down.
        // For others the box of the sphere is larger than needed but certain to contain the curve.
        if (!Ocs(normal).isWorld() && !(normal.x == 0 && normal.y == 0)) {
            extend(center - Vec3{r, r, r});
            extend(center + Vec3{r, r, r});
            return;
        }
        // A plane facing down mirrors x.
        const double sx = normal.z < 0 ? -1 : 1;
        auto at = [&](double a) {
            return Vec3{center.x + sx * r * std::cos(a), center.y + r * std::sin(a), center.z};
        };
        if (full) {
            extend(center - Vec3{r, r, 0});
            extend(center + Vec3{r, r, 0});
            return;
        }
        extend(at(start));
        extend(at(end));
        constexpr double kQuarter = 1.5707963267948966, kTurn = 6.283185307179586;
        double sweep = std::fmod(end - start, kTurn);
        if (sweep < 0) sweep += kTurn;
        // Besides its ends an arc can reach furthest at the quarter points it passes. From 350 to
        // 100 degrees the sweep is -250 + 360 = 110. The point at 0 lies 10 after the start and
        // the one at 90 lies 100 after it, so both count; 180 lies 190 after it and does not.
        for (int q = 0; q < 4; ++q) {
            double d = std::fmod(q * kQuarter - start, kTurn);
            if (d < 0) d += kTurn;
            if (d <= sweep) extend(at(q * kQuarter));
        }
    }

    // Runs before the header, which carries the box. Paper space and the contents of other blocks
    // are not looked at, and each kind adds its defining points: both ends of a line, the position
    // of a text, the vertices of a polyline.
    void measureExtents() {
        const auto ms = static_cast<std::size_t>(db_.getModelSpaceId());
        for (const auto& ep : db_.blocks[ms]->entities) {
            const Entity& e = *ep;
            if (e.erased) continue;
            switch (e.isA()) {
            case ClassId::Line:
                extend(static_cast<const Line&>(e).start);
                extend(static_cast<const Line&>(e).end);
                break;
            case ClassId::Point:
                extend(static_cast<const Point&>(e).position);
                break;
            case ClassId::Circle: {
                const auto& c = static_cast<const Circle&>(e);
                extendCurve(c.center, c.radius, e.normal, 0, 0, true);
                break;
            }
            case ClassId::Arc: {
                const auto& a = static_cast<const Arc&>(e);
                extendCurve(a.center, a.radius, e.normal, a.startAngle, a.endAngle, false);
                break;
            }
            case ClassId::Text:
                extend(static_cast<const Text&>(e).position);
                break;
            case ClassId::Polyline3d:
                for (const auto& v : static_cast<const Polyline3d&>(e).vertices)
                    extend(v.position);
                break;
            case ClassId::Polyline:
                for (const auto& v : static_cast<const Polyline&>(e).vertices)
                    extend(v.point);
                break;
            default:
                break;
            }
        }
    }

    // ------------------------------------------------------------------ header
    void header(Out& o, uint64_t seed) {
        o.raw(0, "SECTION");
        o.raw(2, "HEADER");
        o.raw(9, "$ACADVER");
        o.raw(1, acadVersionName(v_));
        if (handles()) {
            o.raw(9, "$ACADMAINTVER");
            o.integer(70, 0);
        }
        o.raw(9, "$DWGCODEPAGE");
        o.raw(3, "ANSI_1252");
        o.raw(9, "$INSBASE");
        o.point(10, {});
        o.raw(9, "$EXTMIN");
        o.point(10, extMin_);
        o.raw(9, "$EXTMAX");
        o.point(10, extMax_);
        o.raw(9, "$LIMMIN");
        o.point(10, {}, false);
        o.raw(9, "$LIMMAX");
        o.point(10, {420, 297, 0}, false);
        o.raw(9, "$CLAYER");
        o.raw(8, "0");
        o.raw(9, "$TDCREATE");
        o.real(40, db_.createDate);
        o.raw(9, "$TDUPDATE");
        o.real(40, db_.updateDate);
        o.raw(9, "$PDMODE");
        o.integer(70, db_.pointMode);
        if (handles()) {
            o.raw(9, "$HANDSEED");
            o.handle(5, seed);
        }
        if (v_ >= DxfVersion::R14) {
            o.raw(9, "$MEASUREMENT");
            o.integer(70, db_.measurement);
        }
        if (r2000()) {
            o.raw(9, "$LWDISPLAY");
            o.integer(290, db_.lineweightDisplay ? 1 : 0);
        }
        o.raw(0, "ENDSEC");
    }

    void classes() {
        out_.raw(0, "SECTION");
        out_.raw(2, "CLASSES");
        // The three classes declared are those of the objects that objects() writes from release
        // 2000 on. Releases 13 and 14 get the section too, but empty, as none of those objects
        // appears in their files.
        if (r2000()) {
            const char* list[][2] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
                                     {"ACDBPLACEHOLDER", "AcDbPlaceHolder"},
                                     {"LAYOUT", "AcDbLayout"}};
            for (auto& c : list) {
                out_.raw(0, "CLASS");
                out_.raw(1, c[0]);
                out_.raw(2, c[1]);
                out_.raw(3, "ObjectDBX Classes");
                out_.integer(90, 0);
                if (v_ >= DxfVersion::R2004) out_.integer(91, 0);
                out_.integer(280, 0);
                out_.integer(281, 0);
            }
        }
        out_.raw(0, "ENDSEC");
    }

    // ------------------------------------------------------------------ tables
    void tableStart(const char* name, uint64_t h, std::size_t count) {
        out_.raw(0, "TABLE");
        out_.raw(2, name);
        if (handles()) {
            out_.handle(5, h);
            out_.handle(330, 0);
            out_.raw(100, "AcDbSymbolTable");
        }
        out_.integer(70, static_cast<long long>(count));
    }
    // Writes the lines that records share; before release 13 that is the type alone. The handle
    // code is a parameter for the sake of DIMSTYLE, whose records carry their handle under 105
    // instead of 5.
    void recordStart(const char* type, uint64_t h, uint64_t owner, const char* subclass, int handleCode = 5) {
        out_.raw(0, type);
        if (handles()) {
            out_.handle(handleCode, h);
            out_.handle(330, owner);
            out_.raw(100, "AcDbSymbolTableRecord");
            out_.raw(100, subclass);
        }
    }

    // The index may be negative or beyond the table, and a layer record always names a linetype,
    // so the name of the solid line stands in for a missing one.
    std::string linetypeNameOfLayer(const LayerRecord& l) const {
        if (l.linetypeIndex >= 0 && static_cast<std::size_t>(l.linetypeIndex) < db_.linetypes.size())
            return db_.linetypes[static_cast<std::size_t>(l.linetypeIndex)].name;
        return "Continuous";
    }

    void tables() {
        out_.raw(0, "SECTION");
        out_.raw(2, "TABLES");

        tableStart("VPORT", hVportTable, 1);
        recordStart("VPORT", hVportActive, hVportTable, "AcDbViewportTableRecord");
        out_.raw(2, "*ACTIVE");
        out_.integer(70, 0);
        out_.point(10, {}, false);
        out_.point(11, {1, 1, 0}, false);
        out_.point(12, {210, 148.5, 0}, false);
        out_.point(13, {}, false);
        out_.point(14, {10, 10, 0}, false);
        out_.point(15, {10, 10, 0}, false);
        out_.point(16, {0, 0, 1});
        out_.point(17, {});
        out_.real(40, 297);
        out_.real(41, 1.414);
        out_.real(42, 50);
        out_.real(43, 0);
        out_.real(44, 0);
        out_.real(50, 0);
        out_.real(51, 0);
        out_.integer(71, 0);
        out_.integer(72, 100);
        out_.integer(73, 1);
        out_.integer(74, 3);
        out_.integer(75, 0);
        out_.integer(76, 0);
        out_.integer(77, 0);
        out_.integer(78, 0);
        out_.raw(0, "ENDTAB");

        // The table states its size before its records, so the entries skipped below have to be
        // left out of the count by the same test. Of 5 linetypes that include ByLayer and ByBlock,
        // release 12 gets 3 and later ones 5.
        std::size_t ltypes = 0;
        for (const auto& lt : db_.linetypes) {
            const std::string u = upperName(lt.name);
            ltypes += handles() || (u != "BYLAYER" && u != "BYBLOCK");
        }
        tableStart("LTYPE", hLtypeTable, ltypes);
        for (std::size_t i = 0; i < db_.linetypes.size(); ++i) {
            const LinetypeRecord& lt = db_.linetypes[i];
            if (!handles()) {
                const std::string u = upperName(lt.name);
                if (u == "BYLAYER" || u == "BYBLOCK") continue; // not table entries before release 13
            }
            recordStart("LTYPE", ltypeH_[i], hLtypeTable, "AcDbLinetypeTableRecord");
            out_.str(2, lt.name);
            out_.integer(70, 0);
            out_.str(3, lt.description);
            out_.integer(72, 65);
            out_.integer(73, static_cast<long long>(lt.dashes.size()));
            out_.real(40, lt.patternLength);
            for (double d : lt.dashes) {
                out_.real(49, d);
                if (handles()) out_.integer(74, 0);
            }
        }
        out_.raw(0, "ENDTAB");

        tableStart("LAYER", hLayerTable, db_.layers.size());
        for (std::size_t i = 0; i < db_.layers.size(); ++i) {
            const LayerRecord& l = db_.layers[i];
            recordStart("LAYER", layerH_[i], hLayerTable, "AcDbLayerTableRecord");
            out_.str(2, l.name);
            // The bits add up: a layer both frozen and locked is written as 5. Being switched off
            // is not among them; it is told by the sign of the color further down.
            out_.integer(70, (l.frozen ? 1 : 0) | (l.locked ? 4 : 0));
            // The sign is dropped first because the state of the layer comes from isOff, not from
            // the stored number. An index outside 1 to 255 becomes 7. A red layer, index 1, is
            // thus written as 1 when on and -1 when off; zero could not carry a sign.
            int aci = std::abs(static_cast<int>(l.colorIndex));
            if (aci < 1 || aci > 255) aci = 7;
            out_.integer(62, l.isOff() ? -aci : aci);
            if (l.trueColor.isTrueColor() && v_ >= DxfVersion::R2004)
                out_.integer(420, l.trueColor.red << 16 | l.trueColor.green << 8 | l.trueColor.blue);
            out_.str(6, linetypeNameOfLayer(l));
            if (r2000()) {
                if (!l.plottable) out_.integer(290, 0);
                out_.integer(370, l.lineWeight);
                // Each layer points to the one plot style placeholder, which objects() writes
                // under the name Normal for the same releases.
                out_.handle(390, hPlaceholder);
            }
        }
        out_.raw(0, "ENDTAB");

        tableStart("STYLE", hStyleTable, db_.textStyles.size());
        for (std::size_t i = 0; i < db_.textStyles.size(); ++i) {
            const TextStyleRecord& s = db_.textStyles[i];
            recordStart("STYLE", styleH_[i], hStyleTable, "AcDbTextStyleTableRecord");
            out_.str(2, s.name);
            out_.integer(70, s.isShapeFile ? 1 : 0);
            out_.real(40, s.textSize);
            out_.real(41, s.xScale);
            out_.real(50, s.obliquingAngle * kRadToDeg);
            out_.integer(71, s.generationFlags);
            out_.real(42, s.priorSize);
            out_.str(3, s.fontFile);
            out_.str(4, s.bigFontFile);
            if (r2000() && !s.typeface.empty()) {
                // The typeface travels as extended data, which has to follow the ordinary groups
                // of the record and to begin with the name of the application it belongs to.
                out_.raw(1001, "ACAD");
                out_.str(1000, s.typeface);
                // Style bits, character set and pitch share one number: a bold face with character
                // set 0 and a pitch and family of 0x22 gives 0x2000022, written as 33554466. The
                // masks keep a field from spilling into its neighbor.
                const long long flags = (s.italic ? 0x1000000LL : 0) | (s.bold ? 0x2000000LL : 0) |
                                        (static_cast<long long>(s.charset & 0xFF) << 8) |
                                        (s.pitchAndFamily & 0xFF);
                out_.integer(1071, flags);
            }
        }
        out_.raw(0, "ENDTAB");

        tableStart("VIEW", hViewTable, 0);
        out_.raw(0, "ENDTAB");
        tableStart("UCS", hUcsTable, 0);
        out_.raw(0, "ENDTAB");

        tableStart("APPID", hAppTable, db_.regApps.size());
        for (std::size_t i = 0; i < db_.regApps.size(); ++i) {
            recordStart("APPID", appH_[i], hAppTable, "AcDbRegAppTableRecord");
            out_.str(2, db_.regApps[i].name);
            out_.integer(70, 0);
        }
        out_.raw(0, "ENDTAB");

        tableStart("DIMSTYLE", hDimTable, 1);
        if (handles()) out_.raw(100, "AcDbDimStyleTable");
        recordStart("DIMSTYLE", hDimStandard, hDimTable, "AcDbDimStyleTableRecord", 105);
        out_.raw(2, "STANDARD");
        out_.integer(70, 0);
        out_.raw(0, "ENDTAB");

        if (handles()) {
            tableStart("BLOCK_RECORD", hBlockTable, db_.blocks.size());
            for (std::size_t i = 0; i < db_.blocks.size(); ++i) {
                recordStart("BLOCK_RECORD", blockRecordH_[i], hBlockTable, "AcDbBlockTableRecord");
                out_.str(2, db_.blocks[i]->name);
                // Links the block to its layout, and the layout points back with the last group it
                // writes. Blocks that are not layouts have 0 here.
                if (r2000()) out_.handle(340, layoutH_[i]);
            }
            out_.raw(0, "ENDTAB");
        }
        out_.raw(0, "ENDSEC");
    }

    // ------------------------------------------------------------------ blocks and entities
    void blocks() {
        out_.raw(0, "SECTION");
        out_.raw(2, "BLOCKS");
        for (std::size_t i = 0; i < db_.blocks.size(); ++i) {
            const BlockRecord& b = *db_.blocks[i];
            const int32_t idx = static_cast<int32_t>(i);
            const bool paper = isPaperSpace(i);
            const bool model = idx == db_.getModelSpaceId();
            const bool activePaper = idx == db_.getPaperSpaceId();
            out_.raw(0, "BLOCK");
            if (handles()) {
                out_.handle(5, blockBeginH_[i]);
                out_.handle(330, blockRecordH_[i]);
                out_.raw(100, "AcDbEntity");
            }
            if (paper) out_.integer(67, 1);
            out_.raw(8, "0");
            if (handles()) out_.raw(100, "AcDbBlockBegin");
            out_.str(2, b.name);
            out_.integer(70, b.flags);
            out_.point(10, b.basePoint);
            out_.str(3, b.name);
            out_.raw(1, "");
            // Model and paper space entities go to the ENTITIES section; those of the other
            // paper spaces stay in their blocks.
            if (!model && !activePaper)
                for (const auto& e : b.entities)
                    entity(*e, blockRecordH_[i], paper);
            out_.raw(0, "ENDBLK");
            if (handles()) {
                out_.handle(5, blockEndH_[i]);
                out_.handle(330, blockRecordH_[i]);
                out_.raw(100, "AcDbEntity");
            }
            if (paper) out_.integer(67, 1);
            out_.raw(8, "0");
            if (handles()) out_.raw(100, "AcDbBlockEnd");
        }
        out_.raw(0, "ENDSEC");
    }

    void entities() {
        out_.raw(0, "SECTION");
        out_.raw(2, "ENTITIES");
        const auto ms = static_cast<std::size_t>(db_.getModelSpaceId());
        const auto ps = static_cast<std::size_t>(db_.getPaperSpaceId());
        for (const auto& e : db_.blocks[ms]->entities)
            entity(*e, blockRecordH_[ms], false);
        for (const auto& e : db_.blocks[ps]->entities)
            entity(*e, blockRecordH_[ps], true);
        out_.raw(0, "ENDSEC");
    }

    // Writes the groups common to entities, in a fixed order, and takes one handle. What equals
    // the default is left out: an entity with neither a linetype nor a color group follows its
    // layer. The subclass marker comes last, because the groups after it are read as belonging to
    // that subclass.
    void entityHead(const char* type, const Entity& e, uint64_t owner, bool paper, const char* subclass) {
        out_.raw(0, type);
        if (handles()) {
            out_.handle(5, take());
            out_.handle(330, owner);
            out_.raw(100, "AcDbEntity");
        }
        if (paper) out_.integer(67, 1);
        layerLine(e);
        if (e.linetypeIndex >= 0 && static_cast<std::size_t>(e.linetypeIndex) < db_.linetypes.size())
            out_.str(6, db_.linetypes[static_cast<std::size_t>(e.linetypeIndex)].name);
        const Color& c = e.color;
        if (c.isTrueColor()) {
            // The palette index is written even where the exact color follows, so that the older
            // releases, which get no group 420, still show something near it.
            out_.integer(62, nearestIndex(c));
            if (v_ >= DxfVersion::R2004) out_.integer(420, c.red << 16 | c.green << 8 | c.blue);
        } else if (c.isByBlock()) {
            out_.integer(62, 0);
        } else if (c.method == ColorMethod::ByACI && c.index >= 1 && c.index <= 255) {
            out_.integer(62, c.index);
        }
        if (r2000() && e.lineWeight != kLineWeightByLayer) out_.integer(370, e.lineWeight);
        if (e.invisible) out_.integer(60, 1);
        if (handles() && subclass) out_.raw(100, subclass);
    }

    void normal(const Entity& e) {
        // Readers assume the Z axis when the group is missing, so the usual flat entity saves
        // three pairs of lines.
        if (e.normal != kZAxis) out_.point(210, e.normal);
    }

    void entity(const Entity& e, uint64_t owner, bool paper) {
        if (e.erased) return;
        // Once in 1024 entities the progress moves on and the buffer may be emptied. This happens
        // before the entity is begun, but nothing depends on that: text may be cut at any point,
        // as the pieces join in the sink.
        if ((++written_ & 1023) == 0) {
            if (progress_) progress_->advance(written_);
            flush();
        }
        switch (e.isA()) {
        case ClassId::Line: {
            const auto& l = static_cast<const Line&>(e);
            entityHead("LINE", e, owner, paper, "AcDbLine");
            if (e.thickness != 0) out_.real(39, e.thickness);
            out_.point(10, l.start);
            out_.point(11, l.end);
            normal(e);
            break;
        }
        case ClassId::Point: {
            const auto& p = static_cast<const Point&>(e);
            entityHead("POINT", e, owner, paper, "AcDbPoint");
            out_.point(10, p.position);
            normal(e);
            break;
        }
        case ClassId::Circle: {
            const auto& c = static_cast<const Circle&>(e);
            entityHead("CIRCLE", e, owner, paper, "AcDbCircle");
            if (e.thickness != 0) out_.real(39, e.thickness);
            // The database keeps centers in world coordinates, while DXF expects those of circles,
            // arcs and texts in the object system derived from the normal. For a world-aligned
            // normal both are the same and the conversion is skipped. Lines and points stay in
            // world coordinates whatever their normal.
            out_.point(10, Ocs(e.normal).isWorld() ? c.center : Ocs(e.normal).toOcs(c.center));
            out_.real(40, c.radius);
            normal(e);
            break;
        }
        case ClassId::Arc: {
            const auto& a = static_cast<const Arc&>(e);
            entityHead("ARC", e, owner, paper, "AcDbCircle");
            if (e.thickness != 0) out_.real(39, e.thickness);
            out_.point(10, Ocs(e.normal).isWorld() ? a.center : Ocs(e.normal).toOcs(a.center));
            out_.real(40, a.radius);
            normal(e);
            // An arc is a circle with two angles added, and its groups are split accordingly:
            // center and radius under AcDbCircle, the angles under AcDbArc. The normal therefore
            // has to be written before this marker.
            if (handles()) out_.raw(100, "AcDbArc");
            out_.real(50, normalDegrees(a.startAngle));
            out_.real(51, normalDegrees(a.endAngle));
            break;
        }
        case ClassId::Text: {
            const auto& t = static_cast<const Text&>(e);
            const Ocs o(e.normal);
            entityHead("TEXT", e, owner, paper, "AcDbText");
            out_.point(10, o.isWorld() ? t.position : o.toOcs(t.position));
            out_.real(40, t.height);
            out_.str(1, t.textString);
            if (t.rotation != 0) out_.real(50, normalDegrees(t.rotation));
            if (t.widthFactor != 1) out_.real(41, t.widthFactor);
            // Not brought into 0 to 360 as the rotation is: a slant to the left stays a negative
            // angle.
            if (t.oblique != 0) out_.real(51, t.oblique * kRadToDeg);
            if (t.styleIndex > 0 && static_cast<std::size_t>(t.styleIndex) < db_.textStyles.size())
                out_.str(7, db_.textStyles[static_cast<std::size_t>(t.styleIndex)].name);
            if (t.horizontalMode != 0) out_.integer(72, t.horizontalMode);
            // The second point matters just for justified text, so it is left out when both modes
            // are 0.
            if (t.horizontalMode != 0 || t.verticalMode != 0)
                out_.point(11, o.isWorld() ? t.alignmentPoint : o.toOcs(t.alignmentPoint));
            normal(e);
            // The format splits a text into two parts with the same marker; the vertical mode
            // belongs to the second one, so the marker is repeated even when no mode follows.
            if (handles()) out_.raw(100, "AcDbText");
            if (t.verticalMode != 0) out_.integer(73, t.verticalMode);
            break;
        }
        case ClassId::Polyline3d: {
            const auto& p = static_cast<const Polyline3d&>(e);
            // This is the handle entityHead is about to take, read beforehand because the vertices
            // and SEQEND name it as their owner. Nothing may call take() between this line and
            // entityHead.
            const uint64_t polyHandle = next_;
            entityHead("POLYLINE", e, owner, paper, "AcDb3dPolyline");
            out_.integer(66, 1);
            out_.point(10, {});
            out_.integer(70, 8 | (p.closed ? 1 : 0));
            for (const auto& v : p.vertices) {
                out_.raw(0, "VERTEX");
                if (handles()) {
                    out_.handle(5, take());
                    out_.handle(330, polyHandle);
                    out_.raw(100, "AcDbEntity");
                }
                if (paper) out_.integer(67, 1);
                layerLine(e);
                if (handles()) {
                    out_.raw(100, "AcDbVertex");
                    out_.raw(100, "AcDb3dPolylineVertex");
                }
                out_.point(10, v.position);
                out_.integer(70, 32);
            }
            seqend(e, polyHandle, paper);
            break;
        }
        case ClassId::Polyline: {
            const auto& p = static_cast<const Polyline&>(e);
            const Ocs o(e.normal);
            if (r2000()) {
                entityHead("LWPOLYLINE", e, owner, paper, "AcDbPolyline");
                out_.integer(90, static_cast<long long>(p.vertices.size()));
                out_.integer(70, p.closed ? 1 : 0);
                if (p.elevation != 0) out_.real(38, p.elevation);
                for (const auto& v : p.vertices) {
                    // Vertices are stored in world coordinates and turned into the plane of the
                    // polyline. Just x and y are written; the height is common to all of them and
                    // has been given once as the elevation.
                    const Vec3 q = o.isWorld() ? v.point : o.toOcs(v.point);
                    out_.point(10, q, false);
                    if (v.bulge != 0) out_.real(42, v.bulge);
                }
                normal(e);
            } else {
                const uint64_t polyHandle = next_;
                entityHead("POLYLINE", e, owner, paper, "AcDb2dPolyline");
                out_.integer(66, 1);
                out_.point(10, {0, 0, p.elevation});
                out_.integer(70, p.closed ? 1 : 0);
                normal(e);
                for (const auto& v : p.vertices) {
                    out_.raw(0, "VERTEX");
                    if (handles()) {
                        out_.handle(5, take());
                        out_.handle(330, polyHandle);
                        out_.raw(100, "AcDbEntity");
                    }
                    layerLine(e);
                    if (handles()) {
                        out_.raw(100, "AcDbVertex");
                        out_.raw(100, "AcDb2dVertex");
                    }
                    const Vec3 q = o.isWorld() ? v.point : o.toOcs(v.point);
                    // The old form has no shared height for its vertices to rely on, so the
                    // elevation is repeated as the z of each one, in step with the point written
                    // in the polyline's own head.
                    out_.point(10, {q.x, q.y, p.elevation});
                    if (v.bulge != 0) out_.real(42, v.bulge);
                    out_.integer(70, 0);
                }
                seqend(e, polyHandle, paper);
            }
            break;
        }
        default:
            break; // refused before the first byte by refuseKindsNotWritten
        }
    }

    // Closes the vertex list of an old-style polyline. The handle it takes is the second of the
    // two that handlesOf adds to the number of vertices.
    void seqend(const Entity& e, uint64_t owner, bool paper) {
        out_.raw(0, "SEQEND");
        if (handles()) {
            out_.handle(5, take());
            out_.handle(330, owner);
            out_.raw(100, "AcDbEntity");
        }
        if (paper) out_.integer(67, 1);
        layerLine(e);
    }

    static double normalDegrees(double radians) {
        double d = std::fmod(radians * kRadToDeg, 360.0);
        if (d < 0) d += 360.0;
        // A turn of -90 degrees becomes 270, and 450 becomes 90. For a tiny negative angle such as
        // -1e-20 the addition above rounds to exactly 360, which this line brings back to 0, so
        // the result stays at or above 0 and below 360.
        if (d >= 360.0) d = 0;
        return d;
    }

    // ------------------------------------------------------------------ objects
    void dictionary(uint64_t h, uint64_t owner,
                    std::initializer_list<std::pair<const char*, uint64_t>> entries,
                    const char* type = "DICTIONARY") {
        std::vector<std::pair<std::string, uint64_t>> list;
        for (auto& [name, target] : entries)
            list.emplace_back(name, target);
        dictionary(h, owner, list, type);
    }
    // The object is left open after its last entry, so a caller may append the groups of a derived
    // type, as is done for the plot style dictionary.
    void dictionary(uint64_t h, uint64_t owner, const std::vector<std::pair<std::string, uint64_t>>& entries,
                    const char* type = "DICTIONARY") {
        out_.raw(0, type);
        out_.handle(5, h);
        out_.handle(330, owner);
        out_.raw(100, "AcDbDictionary");
        if (r2000()) out_.integer(281, 1);
        for (auto& [name, target] : entries) {
            out_.raw(3, name);
            out_.handle(350, target);
        }
    }

    // The layouts of the paper spaces after the first, by block index, with their names.
    std::vector<std::pair<std::size_t, std::string>> extraLayouts() const {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (std::size_t i = 0; i < db_.blocks.size(); ++i)
            if (layoutH_[i] != 0 && layoutH_[i] != hModelLayout && layoutH_[i] != hPaperLayout)
                out.emplace_back(i, "Layout" + std::to_string(out.size() + 2));
        return out;
    }

    // A layout consists of plot settings and the layout proper, each behind its marker. Codes such
    // as 1, 70 and 330 occur more than once with different meanings, so the order of these lines
    // has to be kept.
    void layout(uint64_t h, const std::string& name, int tabOrder, uint64_t blockRecord) {
        out_.raw(0, "LAYOUT");
        out_.handle(5, h);
        out_.handle(330, hLayoutDict);
        out_.raw(100, "AcDbPlotSettings");
        out_.raw(1, "");
        out_.raw(2, "none_device");
        out_.raw(4, "");
        out_.raw(6, "");
        for (int c = 40; c <= 49; ++c)
            out_.real(c, 0);
        out_.real(140, 0);
        out_.real(141, 0);
        out_.real(142, 1);
        out_.real(143, 1);
        // Tab order 0 belongs to the model layout, the only one for which this flag is set.
        out_.integer(70, tabOrder == 0 ? 1024 : 0);
        out_.integer(72, 1);
        out_.integer(73, 0);
        out_.integer(74, 5);
        out_.raw(7, "");
        out_.integer(75, 16);
        out_.real(147, 1);
        out_.real(148, 0);
        out_.real(149, 0);
        out_.raw(100, "AcDbLayout");
        out_.raw(1, name);
        out_.integer(70, 1);
        out_.integer(71, tabOrder);
        out_.point(10, {}, false);
        out_.point(11, {420, 297, 0}, false);
        out_.point(12, {});
        out_.point(14, {1e20, 1e20, 1e20});
        out_.point(15, {-1e20, -1e20, -1e20});
        out_.real(146, 0);
        out_.point(13, {});
        out_.point(16, {1, 0, 0});
        out_.point(17, {0, 1, 0});
        out_.integer(76, 0);
        out_.handle(330, blockRecord);
    }

    void objects() {
        out_.raw(0, "SECTION");
        out_.raw(2, "OBJECTS");
        // The root dictionary comes first and names the other dictionaries by their fixed handles.
        // An entry must have its object written further down for the same release, so the version
        // tests here and below go together.
        if (r2000()) {
            dictionary(hRootDict, 0,
                       {{"ACAD_GROUP", hGroupDict},
                        {"ACAD_LAYOUT", hLayoutDict},
                        {"ACAD_MLINESTYLE", hMlineDict},
                        {"ACAD_PLOTSETTINGS", hPlotSettingsDict},
                        {"ACAD_PLOTSTYLENAME", hPlotStyleDict}});
        } else {
            dictionary(hRootDict, 0, {{"ACAD_GROUP", hGroupDict}, {"ACAD_MLINESTYLE", hMlineDict}});
        }
        dictionary(hGroupDict, hRootDict, {});
        if (r2000()) {
            std::vector<std::pair<std::string, uint64_t>> layouts{{"Layout1", hPaperLayout},
                                                                  {"Model", hModelLayout}};
            for (const auto& [block, name] : extraLayouts())
                layouts.emplace_back(name, layoutH_[block]);
            dictionary(hLayoutDict, hRootDict, layouts);
        }
        dictionary(hMlineDict, hRootDict, {{"Standard", hMlineStyle}});
        if (r2000()) {
            dictionary(hPlotSettingsDict, hRootDict, {});
            dictionary(hPlotStyleDict, hRootDict, {{"Normal", hPlaceholder}}, "ACDBDICTIONARYWDFLT");
            // These two lines still belong to the dictionary just written: they give the entry to
            // use for a name it does not contain. They must stay ahead of the next group 0, which
            // starts a new object.
            out_.raw(100, "AcDbDictionaryWithDefault");
            out_.handle(340, hPlaceholder);
            out_.raw(0, "ACDBPLACEHOLDER");
            out_.handle(5, hPlaceholder);
            out_.handle(330, hPlotStyleDict);
        }
        out_.raw(0, "MLINESTYLE");
        out_.handle(5, hMlineStyle);
        out_.handle(330, hMlineDict);
        out_.raw(100, "AcDbMlineStyle");
        out_.raw(2, "Standard");
        out_.integer(70, 0);
        out_.raw(3, "");
        out_.integer(62, 256);
        out_.real(51, 90);
        out_.real(52, 90);
        // The number of lines in the style; the two groups of 49, 62 and 6 that follow have to
        // agree with it.
        out_.integer(71, 2);
        out_.real(49, 0.5);
        out_.integer(62, 256);
        out_.raw(6, "BYLAYER");
        out_.real(49, -0.5);
        out_.integer(62, 256);
        out_.raw(6, "BYLAYER");
        if (r2000()) {
            const auto ms = static_cast<std::size_t>(db_.getModelSpaceId());
            const auto ps = static_cast<std::size_t>(db_.getPaperSpaceId());
            layout(hModelLayout, "Model", 0, blockRecordH_[ms]);
            layout(hPaperLayout, "Layout1", 1, blockRecordH_[ps]);
            // Tabs 0 and 1 are taken by the model and the first paper layout, so the others count
            // from 2, in the order extraLayouts gives them.
            int tab = 2;
            for (const auto& [block, name] : extraLayouts())
                layout(layoutH_[block], name, tab++, blockRecordH_[block]);
        }
        out_.raw(0, "ENDSEC");
    }
};

} // namespace

// States which kinds a save can hold. A kind accepted here for DXF also needs a case in entity and
// in handlesOf; without one it would pass the check and then be missing from the file without a
// word.
bool writesEntityKind(SaveType type, ClassId cls) {
    switch (cls) {
    case ClassId::Line:
    case ClassId::Point:
    case ClassId::Circle:
    case ClassId::Arc:
    case ClassId::Text:
    case ClassId::Polyline3d:
        return true;
    case ClassId::Polyline:
        return type == SaveType::Dxf;
    default:
        return false;
    }
}

// Looks through all blocks before anything is written, so that a drawing is refused rather than
// saved with parts left out. Erased entities do not matter, as they are not written. Each refused
// kind is named once, in the order met.
void refuseKindsNotWritten(const Database& db, SaveType type) {
    std::vector<ClassId> refused;
    for (const auto& b : db.blocks)
        for (const auto& e : b->entities)
            if (!e->erased && !writesEntityKind(type, e->isA()) &&
                std::find(refused.begin(), refused.end(), e->isA()) == refused.end())
                refused.push_back(e->isA());
    if (refused.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        // Joins the names as in a sentence: two give A and B, three give A, B and C.
        if (i > 0) names += i + 1 == refused.size() ? " and " : ", ";
        names += className(refused[i]);
    }
    throw KitError(ErrorCode::InvalidInput, std::string("the ") + (type == SaveType::Dwg ? "DWG" : "DXF") +
                                                " writer has no form for " + names + " entities");
}

std::string writeDxf(const Database& db, DxfVersion version, int precision, HostServices* services) {
    // The Writer uses both ids as block positions without looking at them again; a negative one
    // cast to an unsigned size would reach far outside the block list.
    if (db.getModelSpaceId() < 0 || db.getPaperSpaceId() < 0)
        throw KitError(ErrorCode::InvalidInput, "no layouts");
    refuseKindsNotWritten(db, SaveType::Dxf);
    Writer w(db, version, precision, services);
    return w.write(nullptr);
}

// Saves to a path in either format. Arguments and, for DXF, the kinds of entities are checked
// before the path is touched. Failures surface as exceptions, and running out of memory is
// reported with the path, like a failure to write.
void writeFile(const Database& db, const std::string& path, SaveType type, int versionCode, int precision,
               HostServices* services) {
    DxfVersion v;
    if (!versionFromCode(versionCode, v))
        throw KitError(ErrorCode::UnsupportedVersion, std::to_string(versionCode));
    if (type != SaveType::Dxf && type != SaveType::Dwg) throw KitError(ErrorCode::InvalidInput, "save type");
    if (db.getModelSpaceId() < 0 || db.getPaperSpaceId() < 0)
        throw KitError(ErrorCode::InvalidInput, "no layouts");
    if (type == SaveType::Dxf) refuseKindsNotWritten(db, type);
    // A DWG file is made whole before anything is written; a DXF file is written as it is made,
    // into the temporary file below, so that no copy of the whole text is kept (nor grown, page by
    // fresh page). Either way a version or a database the writer refuses leaves the file system as
    // it was: the temporary file is dropped.
    std::vector<uint8_t> dwg;
    if (type == SaveType::Dwg) {
        try {
            dwg = writeDwg(db, v, services);
        } catch (const std::bad_alloc&) {
            throw KitError(ErrorCode::OutOfMemory, path);
        }
    }
    // Written beside the target, flushed to the disk with its folder, and given its name only
    // when complete.
    std::string problem;
    const bool ok = writeFileAtomically(
        path,
        [&](ByteFile& f) {
            if (type == SaveType::Dwg) {
                f.write(dwg.data(), dwg.size()); // a short write marks the file failed
                return;
            }
            try {
                // With a sink the text goes out in pieces and the returned string is empty, so it
                // is ignored.
                Writer(db, v, precision, services).write(&f);
            } catch (const std::bad_alloc&) {
                throw KitError(ErrorCode::OutOfMemory, path);
            }
        },
        problem);
    // The reason is appended when there is one; otherwise the message is the path alone.
    if (!ok) throw KitError(ErrorCode::CantWriteFile, path + (problem.empty() ? "" : ": " + problem));
}

} // namespace kit
