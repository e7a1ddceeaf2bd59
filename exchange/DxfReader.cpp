// DXF reader: ASCII and binary files of releases 12 to 2018 into a kit database.
// A damaged file is refused as a whole with a KitError; counts in the file are never trusted
// for allocation, and every index read is checked against what was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "Cp1252.h"
#include "DwgSections.h"
#include "DxfTags.h"
#include "KitFiles.h"
#include "KitText.h"
#include "LargeMemory.h"

namespace kit {

namespace {

using dxf::Tag;
using dxf::TagReader;

// Groups 50 and 51 hold degrees while the database keeps radians, so 90 becomes about 1.5708.
// MTEXT is the exception: build takes its group 50 as radians and leaves this factor out.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Reads hexadecimal digits up to the first character that is not one, so "2A7" gives 679 and an
// empty text gives 0. Beyond sixteen digits the leading ones are shifted out of the 64 bits.
uint64_t parseHandle(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) break;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// Keeps valid UTF-8 and replaces every invalid byte with U+FFFD.
std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The lead byte tells the length of the sequence: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
        // 4. A continuation byte standing alone, such as 0x82, gives 0 and is treated as invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            char32_t cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k)
                cp = cp << 6 | (p[i + k] & 0x3F);
            // The smallest code point each length may carry, indexed by length. It refuses
            // overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values above
            // 0x10FFFF are refused in the same test.
            const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // Only one byte is given up, so that a good character right after a broken sequence
            // survives: E2 82 41 becomes two replacement characters and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Everything an entity record may carry, gathered tag by tag and then built into an entity.
struct Record {
    // The text fields are views into the reader's input, not copies. They hold until readEntities
    // settles the tags before the next top-level record, so build has to turn what it keeps into
    // strings before then.
    std::string_view name;
    std::size_t line = 0;
    std::string_view layer, linetype;
    bool hasLayer = false, hasLinetype = false;
    // 256 is the colour index for BYLAYER, which is what an entity without group 62 means.
    int16_t aci = 256;
    bool hasTrueColor = false;
    int32_t trueColor = 0;
    int16_t lineWeight = kLineWeightByLayer;
    bool invisible = false, paperSpace = false;
    Vec3 normal = kZAxis;
    double thickness = 0;
    uint64_t handle = 0;
    Vec3 pts[7]; // group codes 10..16
    // Group 41 is a scale, a width or a start parameter depending on the entity, so no single
    // default fits. The has flags below let each builder choose its own: 1 for an INSERT, 0 for
    // the start of an ELLIPSE.
    double r40 = 0, r41 = 1, r42 = 1, r43 = 1, r44 = 0, r45 = 0, r38 = 0;
    bool has41 = false, has42 = false, has43 = false;
    double a50 = 0, a51 = 0;
    int32_t i70 = 0, i71 = 0, i72 = 0, i73 = 0, i74 = 0, i75 = 0, i66 = 0;
    // i93 starts at -1 to mean that group 93 has not been met, which readRecord uses to tell proxy
    // graphics from the entity data after them.
    int32_t i90 = 0, i92 = 0, i93 = -1;
    std::string_view s1, s2, s3, s7;
    std::string mtextChunks; // group 3 chunks of MTEXT
    std::vector<PolylineVertex> lwVertices;
    std::string graphics; // proxy graphics bytes
    bool afterEmbedded = false;

    // One Record is reused for a whole run of entities, so a field missing here would pass its
    // value on to the next entity. trueColor may keep its old value because it is read only when
    // hasTrueColor is set. Clearing the containers, unlike replacing them, lets their memory be
    // used again.
    void reset(std::string_view n, std::size_t l) {
        name = n;
        line = l;
        layer = linetype = {};
        hasLayer = hasLinetype = false;
        aci = 256;
        hasTrueColor = false;
        lineWeight = kLineWeightByLayer;
        invisible = paperSpace = false;
        normal = kZAxis;
        thickness = 0;
        handle = 0;
        for (auto& p : pts)
            p = {};
        r40 = r44 = r45 = r38 = 0;
        r41 = r42 = r43 = 1;
        has41 = has42 = has43 = false;
        a50 = a51 = 0;
        i70 = i71 = i72 = i73 = i74 = i75 = i66 = 0;
        i90 = i92 = 0;
        i93 = -1;
        s1 = s2 = s3 = s7 = {};
        mtextChunks.clear();
        lwVertices.clear();
        graphics.clear();
        afterEmbedded = false;
    }
};

// Returns -1 for anything that is not a hexadecimal digit, which bytesOf turns into an error.
int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Walks the file once with a single current tag, cur_. The section and record readers share one
// contract: they start on or just after the code 0 tag that opens their part and stop with cur_ on
// the next code 0 tag they do not own. Reading one tag too many or too few in any of them makes
// the following record or section unreadable.
class Reader {
  public:
    // The bytes are viewed and not copied, so they have to outlive the reader. The same goes for
    // the window in the constructor below.
    Reader(std::string_view data, HostServices* services, std::size_t entityLimit)
        : tags_(data), progress_(services, 100, data.size()), entityLimit_(entityLimit) {}
    Reader(dxf::FileWindow& file, HostServices* services, std::size_t entityLimit)
        : tags_(file), progress_(services, 100, file.fileSize()), entityLimit_(entityLimit) {}

    // Runs once per reader, since it hands the database over at the end. Sections are taken in
    // file order, and links by name are settled only after the last one, when every table entry
    // and block is known.
    std::unique_ptr<Database> read() {
        db_ = Database::createDatabase();
        // Stands for files without a $ACADVER variable; setVersion replaces it when the header has
        // one.
        db_->version = DxfVersion::R12;
        db_->explosionBudget = entityLimit_;
        // The first tag tells whether this is a DXF file at all.
        bool first = false;
        // Input that is no DXF at all may already fail as its first tag is parsed. That error is
        // dropped so that the caller gets NotADrawingFile, which readFile also relies on to
        // recognise a misnamed .dwg file.
        try {
            first = nextTag();
        } catch (const KitError&) {
            first = false;
        }
        if (!first || cur_.code != 0 || !(cur_.text == "SECTION")) throw KitError(ErrorCode::NotADrawingFile);
        for (;;) {
            if (cur_.code != 0) throw KitError(ErrorCode::InvalidStructure, where());
            if (cur_.text == "EOF") break;
            if (!(cur_.text == "SECTION")) throw KitError(ErrorCode::InvalidStructure, where());
            expectNext();
            if (cur_.code != 2) throw KitError(ErrorCode::InvalidStructure, where());
            // This view is still compared after the step to the next tag. That works because
            // nothing settles the tags in between.
            const std::string_view section = cur_.text;
            expectNext();
            if (section == "HEADER")
                readHeader();
            else if (section == "TABLES")
                readTables();
            else if (section == "BLOCKS")
                readBlocks();
            else if (section == "ENTITIES") {
                reserveModelSpace();
                readEntities(-1, "ENDSEC");
                // At the limit the current tag is an entity in the middle of the section, so the
                // loop has to be left here: the step below expects to stand on ENDSEC. What was
                // read is still linked and returned.
                if (db_->cutAtEntityLimit) break;
            } else
                skipSection();
            // At ENDSEC: step to the next section, or accept a file that ends without EOF.
            if (!nextTag()) break;
        }
        resolveLinks();
        // Inserts and dimensions carry only the name of their block while the file is read, so
        // their names are resolved once all blocks are in.
        db_->resolveBlockNames();
        // The move is written out because db_ is a member, which a return statement does not move
        // by itself.
        return std::move(db_);
    }

  private:
    TagReader tags_;
    ProgressScope progress_;
    Tag cur_;
    std::unique_ptr<Database> db_;
    // Set by setVersion for R2007 and later. It stays false without a header, so text is then read
    // through a code page.
    bool utf8_ = false;
    bool unknownCodePage_ = false;
    CodePageConverter codePage_;
    // Last names looked up, to spare a map search per entity.
    std::string lastLayerRaw_, lastLinetypeRaw_;
    // The starting values answer for an empty name, which equals the empty cached one: layer 0,
    // and -1 for a linetype taken from the layer.
    int32_t lastLayer_ = 0, lastLinetype_ = -1;
    // Layer index and linetype name, kept until resolveLinks because the linetype may be defined
    // after the layer that uses it.
    std::vector<std::pair<int32_t, std::string>> layerLinetypes_;
    // Layer names as they stand in the file, to their records (looked up without a copy).
    struct RawHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The keys are the undecoded bytes of the file, so a layer met before needs no conversion of
    // its name. The indexes stay good because the reader replaces layers in place or appends them,
    // and removes none.
    std::unordered_map<std::string, int32_t, RawHash, std::equal_to<>> layerByRaw_;
    std::size_t entitiesSinceProgress_ = 0;
    std::size_t entityLimit_, entitiesMade_ = 0;

    // Counts an entity made; a block, or a record of the entities section, of more than the limit is
    // refused as soon as it shows.
    void countEntity() {
        // The count covers blocks, model space, paper space and attributes together. With a limit
        // of 1000 the 1000th entity passes and the 1001st throws.
        if (++entitiesMade_ > entityLimit_)
            throw KitError(ErrorCode::TooManyObjects, moreThanTheDrawingHolds(entityLimit_));
    }

    // The place of the current tag for error messages: a byte offset in a binary file, a line
    // counted from 1 in an ASCII one.
    std::string where() const {
        return tags_.isBinary() ? "offset " + std::to_string(cur_.line)
                                : "line " + std::to_string(cur_.line + 1);
    }
    bool nextTag() { return tags_.next(cur_); }
    // For places where the file may not end. Only the very first tag and the step after a section
    // use nextTag, whose false is not an error of truncation.
    void expectNext() {
        if (!tags_.next(cur_)) throw KitError(ErrorCode::TruncatedFile, where());
    }

    // Turns raw file text into UTF-8. Pure ASCII skips the conversion, as it reads the same in all
    // three encodings handled here. Escapes are decoded last, on text that is already UTF-8.
    std::string str(std::string_view raw) {
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        std::string s;
        if (ascii)
            s.assign(raw);
        else if (utf8_)
            s = sanitizeUtf8(raw);
        else if (codePage_.isOpen())
            s = codePage_.convert(raw);
        else
            s = cp1252::toUtf8(raw);
        return decodeEscapes(std::move(s));
    }

    // A binary file gives the bytes as they are, an ASCII one gives two hexadecimal digits for
    // each: "1FA0" becomes the bytes 31 and 160. A single digit left at the end is ignored, any
    // other character is an InvalidValue.
    std::string bytesOf(const Tag& t) {
        if (t.binary) return std::string(t.text);
        std::string out;
        out.reserve(t.text.size() / 2);
        std::string_view h = t.text;
        while (!h.empty() && (h.back() == ' ' || h.back() == '\r'))
            h.remove_suffix(1);
        for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
            const int a = hexNibble(h[i]), b = hexNibble(h[i + 1]);
            if (a < 0 || b < 0) throw KitError(ErrorCode::InvalidValue, where());
            out += static_cast<char>(a << 4 | b);
        }
        return out;
    }

    void skipSection() {
        while (!(cur_.code == 0 && cur_.text == "ENDSEC")) {
            // Nothing of a skipped section is needed again, so each tag is settled before the next
            // and a long section does not pile up in the window.
            tags_.settle(cur_);
            expectNext();
        }
    }

    // ------------------------------------------------------------------ header
    void readHeader() {
        // Holds the last variable name (group 9) while its values are read. It is a view, so no
        // tag may be settled within this loop.
        std::string_view var;
        while (!(cur_.code == 0 && cur_.text == "ENDSEC")) {
            if (cur_.code == 9) {
                var = cur_.text;
            } else if (var == "$ACADVER" && cur_.code == 1) {
                setVersion(cur_.text);
            } else if (var == "$DWGCODEPAGE" && cur_.code == 3) {
                db_->codePage = std::string(cur_.text);
                const std::string u = upperName(cur_.text);
                // Only remembered here. Whether a converter is needed also depends on $ACADVER,
                // which may stand after this variable, so the decision waits for the end of the
                // section.
                unknownCodePage_ = !(u == "ANSI_1252" || u == "ISO8859-1" || u == "ISO-8859-1" ||
                                     u == "DOS850" || u.empty() || u == "UTF8" || u == "UTF-8");
            } else if (var == "$TDCREATE" && cur_.code == 40) {
                db_->createDate = cur_.real();
            } else if (var == "$TDUPDATE" && cur_.code == 40) {
                db_->updateDate = cur_.real();
            } else if (var == "$MEASUREMENT" && cur_.code == 70) {
                db_->measurement = cur_.int16();
            } else if (var == "$LWDISPLAY" && cur_.code == 290) {
                db_->lineweightDisplay = cur_.integer() != 0;
            } else if (var == "$PDMODE" && cur_.code == 70) {
                db_->pointMode = cur_.int16();
            } else if (var == "$INSUNITS" && cur_.code == 70) {
                db_->insertionUnits = cur_.int16();
            } else if (var == "$LUNITS" && cur_.code == 70) {
                db_->linearUnits = cur_.int16();
            } else if ((var == "$EXTMIN" || var == "$EXTMAX") && cur_.code >= 10 && cur_.code <= 30 &&
                       cur_.code % 10 == 0) {
                // A point arrives as three tags: 10 for x, 20 for y, 30 for z. Each sets one
                // coordinate, and one that is missing keeps the database's value.
                Vec3& p = var == "$EXTMIN" ? db_->extMin : db_->extMax;
                (cur_.code == 10 ? p.x : cur_.code == 20 ? p.y : p.z) = cur_.real();
            }
            expectNext();
        }
        // From R2007 on the text is UTF-8 and the code page does not matter. Otherwise the
        // converter is opened here, before any names in tables or entities are decoded; if that
        // fails the drawing is still read, with a warning.
        if (unknownCodePage_ && !utf8_ && !codePage_.open(iconvName(db_->codePage)))
            db_->warnings.push_back("code page " + db_->codePage + " read as ANSI_1252");
    }

    void setVersion(std::string_view v) {
        const std::string s(v);
        // The fixed length of six is what lets the comparisons below work on text: with equal
        // lengths and digits only, the order of the strings is the order of the numbers.
        if (s.size() != 6 || s.rfind("AC", 0) != 0) throw KitError(ErrorCode::UnsupportedVersion, s);
        // Releases before 12 (AC1006 and older, "AC2.10" and the like) use a subset of its groups.
        const bool numbered = s.find_first_not_of("0123456789", 2) == std::string::npos;
        // Each step takes everything up to its number, so a number between two releases counts as
        // the later one: AC1013 is read as R14. Anything above AC1032 is refused.
        if (!numbered || s <= "AC1009")
            db_->version = DxfVersion::R12;
        else if (s <= "AC1012")
            db_->version = DxfVersion::R13;
        else if (s <= "AC1014")
            db_->version = DxfVersion::R14;
        else if (s <= "AC1015")
            db_->version = DxfVersion::R2000;
        else if (s <= "AC1018")
            db_->version = DxfVersion::R2004;
        else if (s <= "AC1021")
            db_->version = DxfVersion::R2007;
        else if (s <= "AC1024")
            db_->version = DxfVersion::R2010;
        else if (s <= "AC1027")
            db_->version = DxfVersion::R2013;
        else if (s <= "AC1032")
            db_->version = DxfVersion::R2018;
        else
            throw KitError(ErrorCode::UnsupportedVersion, s);
        utf8_ = db_->version >= DxfVersion::R2007;
    }

    // ------------------------------------------------------------------ tables
    void readTables() {
        // Entries are chosen by their own name and not by that of the table they stand in. Each
        // entry reader gets the first tag after the name and stops at the next code 0, which is
        // either another entry or ENDTAB.
        while (!(cur_.code == 0 && cur_.text == "ENDSEC")) {
            if (cur_.code == 0 && cur_.text == "TABLE") {
                expectNext();
                std::string table;
                if (cur_.code == 2) table = std::string(cur_.text);
                // Skip the table's own header tags up to its first entry or its end.
                while (cur_.code != 0)
                    expectNext();
                while (!(cur_.code == 0 && (cur_.text == "ENDTAB" || cur_.text == "ENDSEC"))) {
                    const std::string_view entry = cur_.text;
                    expectNext();
                    if (entry == "LAYER")
                        readLayer();
                    else if (entry == "LTYPE")
                        readLinetype();
                    else if (entry == "STYLE")
                        readStyle();
                    else if (entry == "APPID")
                        readAppId();
                    else
                        skipRecord();
                }
                // A table without ENDTAB ends with the section. ENDSEC has to stay the current
                // tag, because read() steps on from it.
                if (cur_.text == "ENDSEC") break;
                expectNext(); // past ENDTAB
            } else {
                expectNext();
            }
        }
    }

    void skipRecord() {
        while (cur_.code != 0)
            expectNext();
    }

    // The values are gathered first and stored at the end, since the name may come anywhere in the
    // record. A record without a name leaves the database as it was.
    void readLayer() {
        LayerRecord l;
        bool named = false;
        std::string linetype;
        while (cur_.code != 0) {
            switch (cur_.code) {
            case 2:
                l.name = str(cur_.text);
                named = true;
                break;
            case 62:
                // The sign is kept: a negative index marks a layer that is off. Entities are
                // treated differently, see common().
                l.colorIndex = cur_.int16();
                break;
            case 70: {
                const int32_t f = cur_.int32();
                l.frozen = f & 1;
                l.locked = f & 4;
                break;
            }
            case 6:
                linetype = str(cur_.text);
                break;
            case 370:
                l.lineWeight = cur_.int16();
                break;
            case 420: {
                const int32_t v = cur_.int32();
                // The value is 0xRRGGBB: 16744448 is 0xFF8000, which gives red 255, green 128 and
                // blue 0.
                l.trueColor = Color::byRgb(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                           static_cast<uint8_t>(v));
                break;
            }
            case 290:
                l.plottable = cur_.integer() != 0;
                break;
            default:
                break;
            }
            expectNext();
        }
        if (!named) return;
        const int32_t existing = db_->findLayer(l.name);
        int32_t index;
        if (existing >= 0) {
            // A layer that exists already is replaced in place, so indexes to it stay good. Its
            // linetype is carried over, because the new record holds none until resolveLinks runs
            // and may not name one at all.
            l.linetypeIndex = db_->layers[static_cast<std::size_t>(existing)].linetypeIndex;
            db_->layers[static_cast<std::size_t>(existing)] = l;
            index = existing;
        } else {
            index = db_->addLayer(l);
        }
        if (!linetype.empty()) layerLinetypes_.emplace_back(index, linetype);
    }

    void readLinetype() {
        LinetypeRecord lt;
        bool named = false;
        while (cur_.code != 0) {
            switch (cur_.code) {
            case 2:
                lt.name = str(cur_.text);
                named = true;
                break;
            case 3:
                lt.description = str(cur_.text);
                break;
            case 40:
                lt.patternLength = cur_.real();
                break;
            case 49:
                // Dashes beyond the first 1024 are dropped, so a damaged record cannot grow the
                // pattern without end.
                if (lt.dashes.size() < 1024) lt.dashes.push_back(cur_.real());
                break;
            default:
                break;
            }
            expectNext();
        }
        if (!named) return;
        // A linetype with a known name is overwritten at its index, since layers and entities
        // refer to linetypes by index.
        const int32_t existing = db_->findLinetype(lt.name);
        if (existing >= 0)
            db_->linetypes[static_cast<std::size_t>(existing)] = lt;
        else
            db_->addLinetype(lt);
    }

    void readStyle() {
        TextStyleRecord s;
        // Groups 1000 and 1071 belong to the application named by the last 1001. Only those of
        // ACAD describe a typeface, so the flag goes on and off with each 1001.
        bool named = false, acadXdata = false;
        while (cur_.code != 0) {
            switch (cur_.code) {
            case 2:
                s.name = str(cur_.text);
                named = true;
                break;
            case 3:
                s.fontFile = str(cur_.text);
                break;
            case 4:
                s.bigFontFile = str(cur_.text);
                break;
            case 40:
                s.textSize = cur_.real();
                break;
            case 41:
                s.xScale = cur_.real();
                break;
            case 42:
                s.priorSize = cur_.real();
                break;
            case 50:
                s.obliquingAngle = cur_.real() * kDegToRad;
                break;
            case 70:
                s.isShapeFile = cur_.int32() & 1;
                break;
            case 71:
                s.generationFlags = cur_.int16();
                break;
            case 1001:
                acadXdata = upperName(cur_.text) == "ACAD";
                break;
            case 1000:
                if (acadXdata) s.typeface = str(cur_.text);
                break;
            case 1071:
                if (acadXdata) {
                    // The font flags are packed in one number: bold and italic are single high
                    // bits, the character set is the second byte and pitch and family the lowest.
                    // 0x02000022 gives bold, not italic, character set 0 and pitch and family 34.
                    // The value is made unsigned so that the shift brings in no sign bits.
                    const uint32_t f = static_cast<uint32_t>(cur_.int32());
                    s.italic = f & 0x1000000;
                    s.bold = f & 0x2000000;
                    s.charset = static_cast<int>((f >> 8) & 0xFF);
                    s.pitchAndFamily = static_cast<int>(f & 0xFF);
                }
                break;
            default:
                break;
            }
            expectNext();
        }
        if (!named || s.name.empty()) return; // shape files without a name are not text styles
        const int32_t existing = db_->findTextStyle(s.name);
        if (existing >= 0)
            db_->textStyles[static_cast<std::size_t>(existing)] = s;
        else
            db_->addTextStyle(s);
    }

    void readAppId() {
        std::string name;
        while (cur_.code != 0) {
            if (cur_.code == 2) name = str(cur_.text);
            expectNext();
        }
        if (!name.empty()) db_->newRegApp(name);
    }

    // A linetype that is named but not defined is added with its name alone, so the layer does not
    // lose it. When a layer was defined twice, both pairs are here in file order and the later one
    // wins.
    void resolveLinks() {
        for (auto& [layer, name] : layerLinetypes_) {
            int32_t lt = db_->findLinetype(name);
            if (lt < 0) {
                LinetypeRecord r;
                r.name = name;
                lt = db_->addLinetype(r);
            }
            db_->layers[static_cast<std::size_t>(layer)].linetypeIndex = lt;
        }
    }

    // ------------------------------------------------------------------ blocks
    void readBlocks() {
        while (!(cur_.code == 0 && cur_.text == "ENDSEC")) {
            if (cur_.code == 0 && cur_.text == "BLOCK") {
                expectNext();
                std::string name;
                Vec3 base;
                int16_t flags = 0;
                while (cur_.code != 0) {
                    switch (cur_.code) {
                    case 2:
                        name = str(cur_.text);
                        break;
                    case 70:
                        flags = cur_.int16();
                        break;
                    case 10:
                        base.x = cur_.real();
                        break;
                    case 20:
                        base.y = cur_.real();
                        break;
                    case 30:
                        base.z = cur_.real();
                        break;
                    default:
                        break;
                    }
                    expectNext();
                }
                // The block is added before its contents are read, because readEntities needs its
                // index as the target. A block without a name gets "*U".
                int32_t index = db_->addBlock(name.empty() ? std::string("*U") : name);
                BlockRecord& b = *db_->blocks[static_cast<std::size_t>(index)];
                b.basePoint = base;
                b.flags = flags;
                // Returns with ENDBLK as the current tag. A section that ends before ENDBLK is
                // refused in there, so the lines below can count on it.
                readEntities(index, "ENDBLK");
                // ENDBLK's own tags.
                expectNext();
                skipRecord();
            } else {
                expectNext();
            }
        }
    }

    // ------------------------------------------------------------------ entities
    // Reads entity records from the current tag (a code 0) up to the end marker, which is left
    // as the current tag.
    void readEntities(int32_t block, std::string_view endMarker) {
        // One record serves the whole loop, which saves allocating its buffers anew for each
        // entity.
        Record rec;
        while (true) {
            // Nothing of the records before is kept (rec is reset before it is read again).
            tags_.settle(cur_);
            if (cur_.code != 0) throw KitError(ErrorCode::InvalidStructure, where());
            if (cur_.text == endMarker || cur_.text == "ENDSEC") {
                if (cur_.text != endMarker) throw KitError(ErrorCode::InvalidStructure, where());
                return;
            }
            // A file of more entities than the drawing can take keeps those that come first: the
            // rest of the file is not read, so its memory ends with the limit's.
            if (block < 0 && entitiesMade_ >= entityLimit_) {
                db_->cutAtEntityLimit = true;
                return;
            }
            readRecord(rec);
            // build may read further records for attributes and vertices, so the next tag has to
            // be taken from cur_ afterwards. It returns null for strays, which are neither counted
            // nor stored.
            EntityPtr e = build(rec);
            if (e) {
                countEntity();
                int32_t target = block;
                // Only the ENTITIES section passes -1, and there group 67 chooses between paper
                // and model space. Entities of a block go to that block whatever the flag says.
                if (target < 0) target = rec.paperSpace ? db_->getPaperSpaceId() : db_->getModelSpaceId();
                db_->append(std::move(e), target);
            }
            // Progress is reported every 256 records, strays included, to keep its cost out of the
            // loop.
            if (++entitiesSinceProgress_ >= 256) {
                entitiesSinceProgress_ = 0;
                progress_.advance(tags_.offset());
            }
        }
    }

    // Room in model space for the entities the rest of the file may hold (at least 32 bytes each,
    // and no more than the limit), in memory advised for huge pages: a list grown step by step
    // would copy itself and touch fresh memory at every step. What is not used is never touched.
    void reserveModelSpace() {
        auto& list = db_->modelSpace().entities;
        // A list that already holds entities is left as it is, for instance at a second ENTITIES
        // section.
        if (!list.empty()) return;
        const std::size_t left = tags_.size() > tags_.offset() ? tags_.size() - tags_.offset() : 0;
        // With 3,200,000 bytes left this makes room for 100,000 entities, or for the limit if that
        // is lower. An estimate that is too low costs only some growing.
        platform::reserveFresh(list, std::min(entityLimit_, left / 32));
    }

    // Reads one record: the current tag is its 0; ends at the next 0.
    void readRecord(Record& r) {
        // The name and line are taken before the first step, while cur_ still is the code 0 tag.
        // The three tests that follow are made once here because they decide the meaning of groups
        // for every tag of the record.
        r.reset(cur_.text, cur_.line);
        const bool lw = r.name == "LWPOLYLINE";
        const bool mtext = r.name == "MTEXT";
        const bool proxy = r.name == "ACAD_PROXY_ENTITY";
        bool inAppGroup = false;
        expectNext();
        while (cur_.code != 0) {
            const int code = cur_.code;
            // Groups between 102 "{..." and the next 102 belong to an application. They are passed
            // over because codes such as 5 or 330 in them would be mistaken for the entity's own.
            if (inAppGroup) {
                if (code == 102) inAppGroup = false;
                expectNext();
                continue;
            }
            // Extended data (1000 and up) and an embedded object (after 101) are ignored. The
            // object repeats codes such as 10, 11 and 40, which would overwrite the entity's
            // values; there is no end mark, so it lasts until the next code 0.
            if (r.afterEmbedded || code >= 1000) {
                expectNext();
                continue;
            }
            switch (code) {
            case 102:
                inAppGroup = !cur_.text.empty() && cur_.text.front() == '{';
                break;
            case 101:
                r.afterEmbedded = true;
                break;
            case 5:
                r.handle = parseHandle(cur_.text);
                break;
            case 8:
                r.layer = cur_.text;
                r.hasLayer = true;
                break;
            case 6:
                r.linetype = cur_.text;
                r.hasLinetype = true;
                break;
            case 62:
                r.aci = cur_.int16();
                break;
            case 420:
                r.trueColor = cur_.int32();
                r.hasTrueColor = true;
                break;
            case 370:
                r.lineWeight = cur_.int16();
                break;
            case 60:
                r.invisible = cur_.integer() != 0;
                break;
            case 67:
                r.paperSpace = cur_.integer() != 0;
                break;
            case 39:
                r.thickness = cur_.real();
                break;
            case 210:
                r.normal.x = cur_.real();
                break;
            case 220:
                r.normal.y = cur_.real();
                break;
            case 230:
                r.normal.z = cur_.real();
                break;
            case 10:
                // In an LWPOLYLINE each group 10 starts a vertex, and the 20, 40, 41 and 42 after
                // it fill the last one. The tags 10=1, 20=2, 42=0.5, 10=4, 20=2 give (1,2) with
                // bulge 0.5 and (4,2) with none. Such groups before the first 10 have no vertex
                // and are dropped.
                if (lw) {
                    if (r.lwVertices.size() >= (std::size_t{1} << 26))
                        throw KitError(ErrorCode::TooManyObjects, where());
                    r.lwVertices.push_back({});
                    r.lwVertices.back().point.x = cur_.real();
                } else {
                    r.pts[0].x = cur_.real();
                }
                break;
            case 20:
                if (lw) {
                    if (!r.lwVertices.empty()) r.lwVertices.back().point.y = cur_.real();
                } else {
                    r.pts[0].y = cur_.real();
                }
                break;
            case 30:
                r.pts[0].z = cur_.real();
                break;
            case 11:
            case 12:
            case 13:
            case 14:
            case 15:
            case 16:
                // The last digit of the code is the index of the point and the tens choose the
                // coordinate: 13, 23 and 33 are x, y and z of pts[3].
                r.pts[code - 10].x = cur_.real();
                break;
            case 21:
            case 22:
            case 23:
            case 24:
            case 25:
            case 26:
                r.pts[code - 20].y = cur_.real();
                break;
            case 31:
            case 32:
            case 33:
            case 34:
            case 35:
            case 36:
                r.pts[code - 30].z = cur_.real();
                break;
            case 38:
                r.r38 = cur_.real();
                break;
            case 40:
                if (lw) {
                    if (!r.lwVertices.empty()) r.lwVertices.back().startWidth = cur_.real();
                } else {
                    r.r40 = cur_.real();
                }
                break;
            case 41:
                if (lw) {
                    if (!r.lwVertices.empty()) r.lwVertices.back().endWidth = cur_.real();
                } else {
                    r.r41 = cur_.real();
                    r.has41 = true;
                }
                break;
            case 42:
                if (lw) {
                    if (!r.lwVertices.empty()) r.lwVertices.back().bulge = cur_.real();
                } else {
                    r.r42 = cur_.real();
                    r.has42 = true;
                }
                break;
            case 43:
                r.r43 = cur_.real();
                r.has43 = true;
                break;
            case 44:
                r.r44 = cur_.real();
                break;
            case 45:
                r.r45 = cur_.real();
                break;
            case 50:
                r.a50 = cur_.real();
                break;
            case 51:
                r.a51 = cur_.real();
                break;
            case 66:
                r.i66 = cur_.int32();
                break;
            case 70:
                r.i70 = cur_.int32();
                break;
            case 71:
                r.i71 = cur_.int32();
                break;
            case 72:
                r.i72 = cur_.int32();
                break;
            case 73:
                r.i73 = cur_.int32();
                break;
            case 74:
                r.i74 = cur_.int32();
                break;
            case 75:
                r.i75 = cur_.int32();
                break;
            case 90:
                r.i90 = cur_.int32();
                break;
            case 92:
            case 160:
                r.i92 = cur_.int32();
                break;
            case 93:
                r.i93 = cur_.int32();
                break;
            case 310:
                // Proxy graphics come before the entity data (group 93 starts the latter).
                if (proxy && r.i93 < 0 && r.graphics.size() < (std::size_t{1} << 26))
                    r.graphics += bytesOf(cur_);
                break;
            case 1:
                r.s1 = cur_.text;
                break;
            case 2:
                r.s2 = cur_.text;
                break;
            case 3:
                if (mtext) {
                    // Long MTEXT comes as several group 3 pieces followed by a last one in group
                    // 1. They are joined undecoded, so a character or an escape split between two
                    // pieces is decoded whole in build.
                    if (r.mtextChunks.size() < (std::size_t{1} << 26)) r.mtextChunks.append(cur_.text);
                } else {
                    r.s3 = cur_.text;
                }
                break;
            case 7:
                r.s7 = cur_.text;
                break;
            default:
                break;
            }
            expectNext();
        }
    }

    // Looks for the layer in three steps, the cheapest first: the name of the entity before, then
    // the raw names met so far, then the decoded name in the database. Entities without group 8 go
    // to layer 0.
    int32_t layerIndex(const Record& r) {
        if (!r.hasLayer) return 0;
        if (r.layer == lastLayerRaw_) return lastLayer_;
        auto it = layerByRaw_.find(r.layer);
        int32_t i;
        if (it != layerByRaw_.end()) {
            i = it->second;
        } else {
            const std::string name = str(r.layer);
            i = db_->findLayer(name);
            // A layer that is used but not in the table is created, so the entity keeps its layer.
            // It gets the linetype Continuous, or index 0 when there is none of that name.
            if (i < 0) {
                LayerRecord l;
                l.name = name;
                l.linetypeIndex = std::max(db_->findLinetype("Continuous"), 0);
                i = db_->addLayer(l);
            }
            layerByRaw_.emplace(std::string(r.layer), i);
        }
        lastLayerRaw_.assign(r.layer);
        lastLayer_ = i;
        return i;
    }

    // Returns -1 for BYLAYER and for an entity that names no linetype. An unknown name becomes a
    // new linetype. As in layerIndex, the last raw name and its answer are kept, -1 included.
    int32_t linetypeIndex(const Record& r) {
        if (!r.hasLinetype) return -1;
        if (r.linetype == lastLinetypeRaw_) return lastLinetype_;
        lastLinetypeRaw_.assign(r.linetype);
        const std::string name = str(r.linetype);
        int32_t i = -1;
        if (upperName(name) != "BYLAYER") {
            i = db_->findLinetype(name);
            if (i < 0) {
                LinetypeRecord lt;
                lt.name = name;
                i = db_->addLinetype(lt);
            }
        }
        lastLinetype_ = i;
        return i;
    }

    // Fills the properties shared by all entities. It reads the layer and linetype through views
    // in r, so it has to run before the tags are settled.
    void common(Entity& e, const Record& r) {
        e.layerIndex = layerIndex(r);
        e.linetypeIndex = linetypeIndex(r);
        // A true colour wins over the colour index when a record has both.
        if (r.hasTrueColor) {
            e.color = Color::byRgb(static_cast<uint8_t>(r.trueColor >> 16),
                                   static_cast<uint8_t>(r.trueColor >> 8), static_cast<uint8_t>(r.trueColor));
        } else {
            int16_t aci = r.aci;
            // A negative index stands for its positive colour, so -7 becomes 7. INT16_MIN has no
            // positive counterpart in 16 bits and becomes 256, as does everything above 256.
            if (aci < 0) aci = static_cast<int16_t>(aci == INT16_MIN ? 256 : -aci);
            if (aci > 256) aci = 256;
            e.color = Color::byAci(aci);
        }
        e.lineWeight = r.lineWeight;
        e.invisible = r.invisible;
        // The usual normal is copied as it is, which spares a square root and keeps it exact.
        e.normal = r.normal == kZAxis ? kZAxis : r.normal.normalized();
        e.thickness = r.thickness;
        e.handle = r.handle;
    }

    // Takes a point from the entity's own coordinate system to world coordinates. When the two are
    // the same the point is returned untouched, so no rounding creeps in.
    Vec3 wcs(const Ocs& o, const Vec3& p) const { return o.isWorld() ? p : o.toWorld(p); }

    static ClassId dimensionClass(int32_t type) {
        // The low three bits are the kind of dimension and the higher ones are flags: 160 is 128 +
        // 32 + 0 and so a rotated dimension, 33 is an aligned one. The unused kind 7 falls back to
        // the general class.
        switch (type & 7) {
        case 0:
            return ClassId::RotatedDimension;
        case 1:
            return ClassId::AlignedDimension;
        case 2:
            return ClassId::Angular2LineDimension;
        case 3:
            return ClassId::DiametricDimension;
        case 4:
            return ClassId::RadialDimension;
        case 5:
            return ClassId::Point3AngularDimension;
        case 6:
            return ClassId::OrdinateDimension;
        default:
            return ClassId::Dimension;
        }
    }

    // Builds the entity of a record; the reader is then at the tag after it (POLYLINE and INSERT
    // consume their VERTEX / ATTRIB records and SEQEND here).
    EntityPtr build(Record& r) {
        const std::string_view n = r.name;
        // The points of LINE, POINT, 3DFACE and ELLIPSE are in world coordinates in the file and
        // are copied. CIRCLE, ARC, LWPOLYLINE, SOLID, TRACE and the text entities store theirs
        // relative to the normal and go through wcs().
        if (n == "LINE") {
            auto e = std::make_unique<Line>();
            common(*e, r);
            e->start = r.pts[0];
            e->end = r.pts[1];
            return e;
        }
        if (n == "POINT") {
            auto e = std::make_unique<Point>();
            common(*e, r);
            e->position = r.pts[0];
            e->angle = r.a50 * kDegToRad;
            return e;
        }
        if (n == "CIRCLE" || n == "ARC") {
            const Ocs o(r.normal);
            if (n == "CIRCLE") {
                auto e = std::make_unique<Circle>();
                common(*e, r);
                e->center = wcs(o, r.pts[0]);
                e->radius = r.r40;
                return e;
            }
            auto e = std::make_unique<Arc>();
            common(*e, r);
            e->center = wcs(o, r.pts[0]);
            e->radius = r.r40;
            // Only the centre is converted. The angles stay relative to the x axis that belongs to
            // the entity's normal.
            e->startAngle = r.a50 * kDegToRad;
            e->endAngle = r.a51 * kDegToRad;
            return e;
        }
        if (n == "LWPOLYLINE") {
            auto e = std::make_unique<Polyline>();
            common(*e, r);
            const Ocs o(r.normal);
            e->elevation = r.r38;
            e->closed = r.i70 & 1;
            e->constantWidth = r.has43 ? r.r43 : 0;
            e->vertices = std::move(r.lwVertices);
            // A vector that was moved from is left in an unspecified state, so it is set to empty
            // for the next use of the record.
            r.lwVertices = {};
            for (auto& v : e->vertices)
                v.point = wcs(o, {v.point.x, v.point.y, r.r38});
            return e;
        }
        if (n == "SOLID" || n == "TRACE") {
            const Ocs o(r.normal);
            // The corners keep the order of the file, in which the third and fourth are swapped
            // against a walk around the outline.
            std::array<Vec3, 4> c{wcs(o, r.pts[0]), wcs(o, r.pts[1]), wcs(o, r.pts[2]), wcs(o, r.pts[3])};
            if (n == "SOLID") {
                auto e = std::make_unique<Solid>();
                common(*e, r);
                e->corners = c;
                return e;
            }
            auto e = std::make_unique<Trace>();
            common(*e, r);
            e->corners = c;
            return e;
        }
        if (n == "3DFACE") {
            auto e = std::make_unique<Face>();
            common(*e, r);
            for (int i = 0; i < 4; ++i)
                e->corners[static_cast<std::size_t>(i)] = r.pts[i];
            e->invisibleEdges = static_cast<int16_t>(r.i70);
            return e;
        }
        if (n == "TEXT" || n == "ATTDEF" || n == "ATTRIB") return buildText(r);
        if (n == "MTEXT") {
            auto e = std::make_unique<MText>();
            common(*e, r);
            e->location = r.pts[0];
            e->textHeight = r.r40;
            e->referenceWidth = r.has41 ? r.r41 : 0;
            // Attachment points run from 1 to 9; anything else, 0 for a missing group included,
            // becomes 1, the top left. A line spacing that is not positive becomes 1 in the same
            // way.
            e->attachment = static_cast<int16_t>(r.i71 >= 1 && r.i71 <= 9 ? r.i71 : 1);
            e->lineSpacingFactor = r.r44 > 0 ? r.r44 : 1;
            e->contents = str(r.mtextChunks + std::string(r.s1));
            // findTextStyle gives a negative index for an unknown style, and max turns it into the
            // first style.
            e->styleIndex = std::max(db_->findTextStyle(str(r.s7)), 0);
            const Ocs o(e->normal);
            // A direction in group 11 takes precedence over the angle. A zero vector counts as not
            // given, since it has no direction to normalise. With the normal along z and an angle
            // of 1.5708 the direction becomes (0, 1, 0).
            if (r.pts[1] != Vec3{})
                e->direction = r.pts[1].normalized();
            else
                e->direction = o.ax * std::cos(r.a50) + o.ay * std::sin(r.a50); // 50 is in radians here
            return e;
        }
        if (n == "INSERT" || n == "ACAD_TABLE") return buildInsert(r);
        if (n == "POLYLINE") return buildPolyline(r);
        if (n == "DIMENSION") {
            // The class comes from the low bits of group 70, while dimensionType below keeps the
            // whole value with its flags.
            auto e = std::make_unique<Dimension>(dimensionClass(r.i70));
            common(*e, r);
            e->blockName = str(r.s2);
            e->definitionPoint = r.pts[0];
            // The text position and block offset are relative to the normal, whereas the
            // definition point above is already in world coordinates.
            e->textPosition = wcs(Ocs(r.normal), r.pts[1]);
            e->blockOffset = wcs(Ocs(r.normal), r.pts[2]);
            e->dimensionText = str(r.s1);
            e->dimensionType = static_cast<int16_t>(r.i70);
            return e;
        }
        if (n == "ACAD_PROXY_ENTITY") {
            auto e = std::make_unique<ProxyEntity>();
            common(*e, r);
            e->graphics.assign(r.graphics.begin(), r.graphics.end());
            e->originalClassId = r.i90;
            return e;
        }
        if (n == "VERTEX" || n == "SEQEND" || n == "ATTRIB") return nullptr; // strays
        static const std::pair<std::string_view, ClassId> kOthers[] = {
            {"ELLIPSE", ClassId::Ellipse},     {"SPLINE", ClassId::Spline},
            {"REGION", ClassId::Region},       {"3DSOLID", ClassId::Solid3d},
            {"BODY", ClassId::Body},           {"MLINE", ClassId::Mline},
            {"IMAGE", ClassId::RasterImage},   {"ARCALIGNEDTEXT", ClassId::ArcAlignedText},
            {"OLE2FRAME", ClassId::Ole2Frame}, {"OLEFRAME", ClassId::Ole2Frame},
            {"LEADER", ClassId::Leader},       {"HATCH", ClassId::Hatch},
            {"VIEWPORT", ClassId::Viewport},   {"RAY", ClassId::Ray},
            {"XLINE", ClassId::Xline},
        };
        // A name that is not in the table keeps the general class. Such an entity is still stored
        // with its layer, colour and handle, so it is counted and not silently lost.
        ClassId cls = ClassId::Entity;
        for (const auto& [name, id] : kOthers)
            if (n == name) cls = id;
        if (n == "ELLIPSE") {
            auto e = std::make_unique<Ellipse>();
            common(*e, r);
            e->center = r.pts[0];
            e->majorAxis = r.pts[1];
            e->radiusRatio = r.r40;
            // Without its parameters an ellipse is a full one, from 0 to two pi. The has flags are
            // needed here because the record's own default for both groups is 1.
            e->startParam = r.has41 ? r.r41 : 0;
            e->endParam = r.has42 ? r.r42 : 6.283185307179586;
            return e;
        }
        auto e = std::make_unique<OtherEntity>(cls);
        common(*e, r);
        return e;
    }

    // Builds TEXT, ATTDEF and ATTRIB, which differ in class, tag and flags and share the rest.
    // ATTRIB is the last branch, and buildInsert relies on getting an Attribute from it.
    std::unique_ptr<Text> buildText(const Record& r) {
        std::unique_ptr<Text> e;
        const std::string_view n = r.name;
        if (n == "TEXT") {
            e = std::make_unique<Text>();
            e->verticalMode = static_cast<int16_t>(r.i73);
        } else if (n == "ATTDEF") {
            auto a = std::make_unique<AttributeDefinition>();
            a->tag = str(r.s2);
            a->prompt = str(r.s3);
            a->flags = static_cast<int16_t>(r.i70);
            // Vertical alignment is group 74 in attributes and their definitions, but 73 in TEXT.
            // In the attribute records 73 is a field length.
            a->verticalMode = static_cast<int16_t>(r.i74);
            e = std::move(a);
        } else {
            auto a = std::make_unique<Attribute>();
            a->tag = str(r.s2);
            a->flags = static_cast<int16_t>(r.i70);
            a->verticalMode = static_cast<int16_t>(r.i74);
            e = std::move(a);
        }
        common(*e, r);
        const Ocs o(r.normal);
        e->position = wcs(o, r.pts[0]);
        e->alignmentPoint = wcs(o, r.pts[1]);
        e->height = r.r40;
        e->rotation = r.a50 * kDegToRad;
        e->widthFactor = r.has41 ? r.r41 : 1;
        e->oblique = r.a51 * kDegToRad;
        e->textString = str(r.s1);
        e->styleIndex = std::max(db_->findTextStyle(str(r.s7)), 0);
        e->generationFlags = static_cast<int16_t>(r.i71);
        e->horizontalMode = static_cast<int16_t>(r.i72);
        return e;
    }

    EntityPtr buildInsert(Record& r) {
        const bool table = r.name == "ACAD_TABLE";
        // Missing or non-positive counts become 1. An insert is an array only if one of them is
        // above 1: 3 columns and no row count give a MInsertBlock of 3 by 1.
        const int columns = std::max(r.i70, 1), rows = std::max(r.i71, 1);
        std::unique_ptr<BlockReference> e;
        if (table)
            e = std::make_unique<Table>();
        else if (columns > 1 || rows > 1)
            e = std::make_unique<MInsertBlock>();
        else
            e = std::make_unique<BlockReference>();
        common(*e, r);
        e->blockName = str(r.s2);
        const Ocs o(r.normal);
        e->position = wcs(o, r.pts[0]);
        // ACAD_TABLE uses the same group codes for other things, so scale, rotation and spacing
        // are taken from inserts only.
        if (!table) {
            e->scale = {r.has41 ? r.r41 : 1, r.has42 ? r.r42 : 1, r.has43 ? r.r43 : 1};
            e->rotation = r.a50 * kDegToRad;
            e->columns = columns;
            e->rows = rows;
            e->columnSpacing = r.r44;
            e->rowSpacing = r.r45;
        }
        // Attributes follow as ATTRIB records up to SEQEND.
        Record sub;
        // Attributes are accepted even when group 66 did not announce them. SEQEND is taken only
        // if it did; otherwise it is left to readEntities, where build drops it as a stray.
        while (cur_.code == 0 && (cur_.text == "ATTRIB" || (r.i66 && cur_.text == "SEQEND"))) {
            // Has to be noted before readRecord, which reads past SEQEND and changes cur_.
            const bool end = cur_.text == "SEQEND";
            readRecord(sub);
            if (end) break;
            // Attributes past the first 65536 are read, which keeps the reader in step, but not
            // stored or counted.
            if (e->attributes.size() < 65536) {
                countEntity();
                std::unique_ptr<Text> t = buildText(sub);
                // The cast holds because the loop lets only ATTRIB get here, for which buildText
                // makes an Attribute. release() hands the ownership on to the list.
                e->attributes.emplace_back(static_cast<Attribute*>(t.release()));
            }
        }
        return e;
    }

    // Vertex flags: 16 a spline frame control point, 8 a vertex made by spline fitting, 1 one made
    // by curve fitting.
    static VertexType vertexType(int32_t flags) {
        // The control flag is tested first, so a vertex with 16 and 8 is a control point. 9 (8 +
        // 1) is a fitted one and 0 a plain one.
        if (flags & 16) return VertexType::Control;
        if (flags & (8 | 1)) return VertexType::Fit;
        return VertexType::Simple;
    }

    // One POLYLINE record stands for four kinds of entity, told apart by its flags: 64 a polyface
    // mesh, 16 a polygon mesh, 8 a 3D polyline, none of them a 2D polyline. All vertices are read
    // first, since they have to be consumed whichever kind it is.
    EntityPtr buildPolyline(const Record& r) {
        const int32_t flags = r.i70;
        const Ocs o(r.normal);
        std::vector<Record> none;
        // Vertex records.
        struct V {
            Vec3 p;
            double bulge;
            int32_t flags;
            int32_t idx[4];
        };
        std::vector<V> verts;
        Record sub;
        // r is still needed after this loop for its layer and linetype, which are views. Nothing
        // in the loop may settle the tags, however many vertices there are.
        while (cur_.code == 0 && cur_.text == "VERTEX") {
            readRecord(sub);
            if (verts.size() >= (std::size_t{1} << 24)) throw KitError(ErrorCode::TooManyObjects, where());
            verts.push_back(
                {sub.pts[0], sub.has42 ? sub.r42 : 0, sub.i70, {sub.i71, sub.i72, sub.i73, sub.i74}});
        }
        // SEQEND is optional here: without it the polyline ends at the first record that is not a
        // VERTEX.
        if (cur_.code == 0 && cur_.text == "SEQEND") readRecord(sub);

        if (flags & 64) { // polyface mesh
            auto e = std::make_unique<PolyFaceMesh>();
            common(*e, r);
            for (const V& v : verts) {
                // A vertex record with 128 but not 64 is a face, which names its corners in groups
                // 71 to 74. One with both flags, 192, is a position.
                if ((v.flags & 128) && !(v.flags & 64)) {
                    std::array<int16_t, 4> f{};
                    bool ok = true;
                    for (int k = 0; k < 4; ++k) {
                        const int32_t i = v.idx[k];
                        // Larger numbers do not fit the 16 bits of a face: 40000 would turn into
                        // -25536 and name another vertex. The whole face is left out instead.
                        if (std::abs(i) > 32767) ok = false;
                        f[static_cast<std::size_t>(k)] = static_cast<int16_t>(i);
                    }
                    if (ok) e->faces.push_back(f);
                } else {
                    e->vertices.push_back(v.p);
                }
            }
            // Faces naming vertices that do not exist are dropped.
            const auto count = static_cast<int>(e->vertices.size());
            // Corner numbers count from 1, a negative one marks a hidden edge and 0 an unused
            // corner. With 3 vertices the face (1, -2, 3, 0) stays and (1, 2, 5, 0) goes. The test
            // waits until all records are sorted, because only then is the number of vertices
            // known.
            std::erase_if(e->faces, [&](const std::array<int16_t, 4>& f) {
                for (int16_t i : f)
                    if (std::abs(i) > count) return true;
                return false;
            });
            return e;
        }
        if (flags & 16) { // polygon mesh
            auto e = std::make_unique<PolygonMesh>();
            common(*e, r);
            e->mSize = std::max(r.i71, 0);
            e->nSize = std::max(r.i72, 0);
            e->closedM = flags & 1;
            e->closedN = flags & 32;
            // A smoothed surface (flag 4) holds its M x N control points and the points fitted
            // through them; the mesh is the control points.
            const bool smoothed = flags & 4;
            for (const V& v : verts)
                if (!smoothed || (v.flags & 16) || !(v.flags & 8)) e->vertices.push_back(v.p);
            // The product is taken in 64 bits, since 50000 x 50000 does not fit in 32. A mesh of 3
            // x 4 that came with 10 vertices is kept as 1 x 10, so that mSize times nSize is
            // always the number of vertices.
            if (static_cast<int64_t>(e->mSize) * e->nSize != static_cast<int64_t>(e->vertices.size())) {
                // Sizes that do not match the vertices: keep the vertices as one row.
                e->mSize = 1;
                e->nSize = static_cast<int>(e->vertices.size());
            }
            return e;
        }
        if (flags & 8) { // 3D polyline
            auto e = std::make_unique<Polyline3d>();
            common(*e, r);
            e->closed = flags & 1;
            // Overrides what common() set: the points are world coordinates, so the record's
            // normal does not apply to them.
            e->normal = kZAxis;
            for (const V& v : verts) {
                e->vertices.push_back({v.p, vertexType(v.flags), 0});
            }
            return e;
        }
        auto e = std::make_unique<Polyline2d>();
        common(*e, r);
        e->closed = flags & 1;
        // A spline-fitted polyline (4) has its curve type in group 75, with 6, the cubic, when
        // that is missing. A curve-fitted one (2) gets 2, a plain one 0.
        e->curveType = static_cast<int16_t>((flags & 4) ? (r.i75 ? r.i75 : 6) : (flags & 2) ? 2 : 0);
        // The elevation is the z of the POLYLINE's own point. It replaces the z of each vertex, so
        // the polyline stays in one plane.
        const double elevation = r.pts[0].z;
        for (const V& v : verts) {
            e->vertices.push_back({wcs(o, {v.p.x, v.p.y, elevation}), vertexType(v.flags), v.bulge});
        }
        return e;
    }
};

// Files from old Macintosh programs end their lines with a carriage return alone.
bool endsLinesWithCarriageReturn(std::string_view data) {
    // Only the first line end is looked at. A carriage return that is the last byte counts as
    // standing alone, because what follows it is not known.
    const std::size_t end = data.find_first_of("\r\n");
    return end != std::string_view::npos && data[end] == '\r' &&
           (end + 1 == data.size() || data[end + 1] != '\n');
}

} // namespace

std::unique_ptr<Database> readDxf(std::string_view bytes, HostServices* services,
                                  const ReadOptions& options) {
    // The first six bytes of a DWG file name its version, such as AC1015, and go into the error as
    // the detail.
    if (looksLikeDwg(bytes)) throw KitError(ErrorCode::DwgNotSupported, std::string(bytes.substr(0, 6)));
    try {
        // A binary file is kept out of this branch: a byte 13 in it is data, and replacing it
        // would change numbers and text.
        if (!bytes.starts_with(dxf::kBinarySentinel) && endsLinesWithCarriageReturn(bytes)) {
            // The caller's bytes are not ours to change, so the line ends are replaced in a copy.
            // It is declared before the reader, which holds views into it.
            std::string lines(bytes);
            std::replace(lines.begin(), lines.end(), '\r', '\n');
            Reader reader(lines, services, options.entityLimit);
            return reader.read();
        }
        Reader reader(bytes, services, options.entityLimit);
        return reader.read();
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

namespace {

// The whole of a file in memory, read with read(): a pipe, or a DXF file that ends its lines with a
// carriage return alone (or was replaced by a DWG or binary one after its first bytes were looked
// at). A file cut while it is read ends where it ended. The buffer is not cleared first (every byte kept is
// one a read wrote) and is advised for huge pages.
class FileBytes {
  public:
    FileBytes(int fd, const std::string& path) {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        struct stat st {};
        // One byte past the size, so that the read that sees the end needs no growing.
        reserve(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                    ? static_cast<std::size_t>(st.st_size) + 1
                    : kChunk,
                path);
        for (;;) {
            // Room is made before the read, because a read of no bytes returns 0 and would be
            // taken for the end of the file. A pipe starts at 1 MiB and grows to 2, 3 and then 4.5
            // MiB.
            if (size_ == capacity_) reserve(capacity_ + std::max(kChunk, capacity_ / 2), path);
            const ssize_t n =
                ::read(fd, bytes_.get() + size_, std::min(capacity_ - size_, std::size_t{1} << 30));
            // A signal that interrupts the call is no failure; the read is simply tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw KitError(ErrorCode::CantOpenFile, path + ": " + std::strerror(errno));
            if (n == 0) break;
            size_ += static_cast<std::size_t>(n);
        }
    }
    std::string_view bytes() const { return {bytes_.get(), size_}; }

  private:
    void reserve(std::size_t capacity, const std::string& path) {
        // The plain new leaves the characters unset. The nothrow form lets the error name the
        // path, and the old buffer is released only after its bytes were copied.
        std::unique_ptr<char[]> more(new (std::nothrow) char[capacity]);
        if (!more) throw KitError(ErrorCode::OutOfMemory, path);
        platform::adviseHugePages(more.get(), capacity);
        if (size_ > 0) std::memcpy(more.get(), bytes_.get(), size_);
        bytes_ = std::move(more);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A DWG or binary DXF file whole, read with read() straight into a buffer of the file's size: both
// are read from memory as a whole, so a window would only make the bytes be read twice. Buffers of
// a quarter megabyte and more are mapped in 2 MiB steps advised for huge pages (SectionAllocator):
// on a virtual machine the first touch of each small page costs more than reading the file.
// Nothing is cleared first; a file that grew since its size was taken is read on to its end, one
// cut short ends where it ends.
std::unique_ptr<Database> readRegularWhole(HostServices* services, int fd, std::size_t size,
                                           const std::string& path, const ReadOptions& options) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // Has to live until the reading below has finished, since both readers work on a view of it.
    dwg::SectionBytes bytes;
    std::size_t held = 0;
    try {
        // One byte past the size, so that the read that sees the end needs no growing.
        bytes.resize(size + 1);
        for (;;) {
            if (held == bytes.size()) bytes.resize(held + std::max(kChunk, held / 2));
            const ssize_t n =
                ::read(fd, bytes.data() + held, std::min(bytes.size() - held, std::size_t{1} << 30));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw KitError(ErrorCode::CantOpenFile, path + ": " + std::strerror(errno));
            if (n == 0) break;
            held += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory, path);
    }
    // The view covers the bytes held and not the buffer, whose remaining part was not written by
    // any read.
    const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), held);
    if (looksLikeDwg(whole)) return readDwg(whole, services, options);
    return readDxf(whole, services, options); // the file was replaced while it was opened
}

std::unique_ptr<Database> readWhole(HostServices* services, int fd, const std::string& path,
                                    const ReadOptions& options) {
    // The file type is decided from the bytes read here and not from an earlier look, so a pipe,
    // which can be read only once, works as well.
    const FileBytes file(fd, path);
    const std::string_view bytes = file.bytes();
    if (looksLikeDwg(bytes)) return readDwg(bytes, services, options);
    return readDxf(bytes, services, options);
}

// An ASCII DXF file read through a window: its records are read as its bytes arrive.
std::unique_ptr<Database> readThroughWindow(HostServices* services, dxf::FileWindow& window,
                                            const ReadOptions& options) {
    try {
        Reader reader(window, services, options.entityLimit);
        return reader.read();
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

} // namespace

// Chooses how to read by the kind of file: a pipe or device through FileBytes, a DWG or binary DXF
// into one buffer of its size, ordinary ASCII DXF through a window. A failure leaves as a KitError
// and the descriptor is closed on every way out.
std::unique_ptr<Database> readFile(HostServices* services, const std::string& path,
                                   const ReadOptions& options) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw KitError(ErrorCode::CantOpenFile, path);
    struct Closer {
        int fd;
        // Declared before the window, so it is destroyed after it: the descriptor stays open for
        // as long as the window exists.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so it has to be refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) throw KitError(ErrorCode::CantOpenFile, path);
    const std::string ext = path.size() >= 4 ? upperName(path.substr(path.size() - 4)) : std::string();
    try {
        // A pipe has no useful size and cannot be read at a position, so it is sent off before
        // pread and the window, which need both.
        if (!S_ISREG(st.st_mode)) return readWhole(services, fd, path, options);
        // DWG and binary DXF are read whole at once: their first bytes tell them before any window
        // is made.
        char first[dxf::kBinarySentinel.size()];
        std::size_t got = 0;
        while (got < sizeof first) {
            // pread leaves the file position at the start, and readRegularWhole relies on that
            // when it reads on from the current position.
            const ssize_t n = ::pread(fd, first + got, sizeof first - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            // A file shorter than the sentinel, or one that fails to read here, is judged by the
            // bytes that were obtained. It then does not equal the sentinel.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::string_view start(first, got);
        if (looksLikeDwg(start) || start == dxf::kBinarySentinel)
            return readRegularWhole(services, fd, static_cast<std::size_t>(st.st_size), path, options);
        dxf::FileWindow window(fd, static_cast<std::size_t>(st.st_size), path);
        const std::string_view head = window.bytes();
        // What is not ASCII DXF with its usual line ends is read whole (the carriage-return test
        // errs toward a whole reading when the first piece ends on its first line end). The file
        // may have been replaced since its first bytes were looked at.
        if (looksLikeDwg(head) || head.starts_with(dxf::kBinarySentinel) ||
            endsLinesWithCarriageReturn(head)) {
            // readWhole reads from the current position, which the window may have moved, so it is
            // set back to the start.
            if (::lseek(fd, 0, SEEK_SET) != 0)
                throw KitError(ErrorCode::CantOpenFile, path + ": " + std::strerror(errno));
            return readWhole(services, fd, path, options);
        }
        return readThroughWindow(services, window, options);
    } catch (const KitError& e) {
        // A drawing file named .dwg that is not DXF: say what it is, not that it is nothing.
        if (ext == ".DWG" && e.code() == ErrorCode::NotADrawingFile)
            throw KitError(ErrorCode::DwgNotSupported, path);
        throw;
    }
}

} // namespace kit
