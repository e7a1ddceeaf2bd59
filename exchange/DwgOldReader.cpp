// DWG reader for the releases before R13.
//
// The file header gives the addresses of three entity sections (model space, the blocks' entities
// and an "extra" section that edits append to) and of the tables, each as an entry size, a count
// and an address. An entity record starts with its type, a flag byte saying which common fields
// follow, its size in bytes (all of it), the layer's table index and a 16-bit word of flags
// saying which optional fields of its kind follow; R11 ends it with a CRC. A JUMP record moves
// the reading to another address, in the same or another section. Every record is read inside
// its own size, and every count and address is checked against the file before it is used.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Cp1252.h"
#include "DwgFormat.h"
#include "DwgOldReleases.h"
#include "KitError.h"

namespace kit::dwg {

namespace {

// The values are the type byte as it stands in a record, so they cannot be renumbered. The byte's
// high bit is not part of the type: it marks an erased record, which readStream skips before it
// builds anything.
enum OldType : int {
    kOldLine = 1,
    kOldPoint = 2,
    kOldCircle = 3,
    kOldShape = 4,
    kOldRepeat = 5,
    kOldEndRepeat = 6,
    kOldText = 7,
    kOldArc = 8,
    kOldTrace = 9,
    kOldLoad = 10,
    kOldSolid = 11,
    kOldBlock = 12,
    kOldEndBlock = 13,
    kOldInsert = 14,
    kOldAttdef = 15,
    kOldAttrib = 16,
    kOldSeqend = 17,
    kOldJump = 18,
    kOldPolyline = 19,
    kOldVertex = 20,
    kOldLine3d = 21,
    kOldFace3d = 22,
    kOldDimension = 23,
    kOldViewport = 24,
};

// The common flag byte.
enum : uint8_t {
    // These bits decide which common fields exist in a record, and common() reads those fields in
    // a fixed order. A bit that is handled wrongly shifts every later field of the same record.
    kHasColor = 0x01,
    kHasLinetype = 0x02,
    kHasElevation = 0x04, // lines, points and 3D faces: their points are 2D
    kHasThickness = 0x08,
    kHasHandle = 0x20,
    kHasPaperSpace = 0x40,
    kFollowedBy = 0x80, // attributes after an insert, vertices after a polyline
};

// Table order in the file header.
enum TableId { kBlocks, kLayers, kStyles, kLinetypes, kViews };

// The entries of a table lie back to back, so row i starts at address + i * itemSize. The item
// size comes from the file, and entries may be longer than the fields read here.
struct TableInfo {
    uint32_t itemSize = 0, count = 0, address = 0;
};

// Bounded little-endian reading; anything past the end is a damaged record.
class Bytes {
  public:
    // The range is given as absolute file positions, and begin must not exceed end, because left()
    // subtracts them unsigned. readStream keeps to this by refusing records under 8 bytes before
    // it takes the 2 CRC bytes off the end.
    Bytes(const uint8_t* data, std::size_t begin, std::size_t end) : d_(data), pos_(begin), end_(end) {}
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return end_ - pos_; }
    // Each reader calls this before it touches the data, so a short record throws with the
    // position still at the field that did not fit. The comparison is made against the bytes left
    // and cannot overflow, however large n is.
    void need(std::size_t n) const {
        if (n > left())
            throw KitError(ErrorCode::TruncatedFile, "DWG entity record at byte " + std::to_string(pos_));
    }
    uint8_t RC() {
        need(1);
        return d_[pos_++];
    }
    // The value is signed, so 0xFFFF comes back as -1. Callers that need a count or a set of bits
    // cast the result to uint16_t.
    int16_t RS() {
        need(2);
        const int16_t v = static_cast<int16_t>(d_[pos_] | d_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t RL() {
        need(4);
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | d_[pos_ + static_cast<std::size_t>(k)];
        pos_ += 4;
        return v;
    }
    // The eight bytes are copied instead of being read through a double pointer, because fields in
    // a record follow each other without alignment.
    double RD() {
        need(8);
        double v;
        std::memcpy(&v, d_ + pos_, 8);
        pos_ += 8;
        // Non-finite coordinates would poison every transform after them.
        return std::isfinite(v) ? v : 0.0;
    }
    Vec3 RD2() {
        const double x = RD();
        return {x, RD(), 0};
    }
    Vec3 RD3() {
        const double x = RD(), y = RD();
        return {x, y, RD()};
    }
    // A text is a 16-bit length followed by that many bytes. The position moves over the full
    // length before the text is cut at its first NUL, so the next field is still found: length 5
    // with the bytes A, B, NUL, x, x gives "AB" and consumes 7 bytes in all.
    std::string text() {
        const int16_t n = RS();
        if (n < 0) throw KitError(ErrorCode::InvalidValue, "DWG text length");
        need(static_cast<std::size_t>(n));
        std::string s(reinterpret_cast<const char*>(d_ + pos_), static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        const auto nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return cp1252::toUtf8(s);
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }

  private:
    const uint8_t* d_;
    std::size_t pos_, end_;
};

uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift; as a plain int, a byte of 0x80 or more
    // would be shifted into the sign bit. There is no bounds check here, so the caller must know
    // that four bytes are there.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A fixed-size name field, up to its first NUL.
std::string fixedName(const uint8_t* p, std::size_t n) {
    // A name that fills the whole field has no NUL, so the field size ends the search as well.
    std::size_t len = 0;
    while (len < n && p[len])
        ++len;
    return cp1252::toUtf8(std::string_view(reinterpret_cast<const char*>(p), len));
}

// One entity record, its common part read.
struct Record {
    // The absolute file position of the record's first byte. It stays valid after readStream has
    // moved on, and for a BLOCK record it is the key to its table entry.
    std::size_t at = 0;
    int type = 0;
    uint8_t flags = 0;
    uint16_t opts = 0;
    int16_t layer = 0;
    int color = -1;    // -1: by layer
    int linetype = -1; // file index; -1 by layer, -2 by block
    double elevation = 0, thickness = 0;
    uint64_t handle = 0;
    // Bits are numbered from 0 at the low end: with opts 0x0005, opt(0) and opt(2) are true and
    // opt(1) is false. What a bit means depends on the kind of entity.
    bool opt(int bit) const { return (opts >> bit) & 1; }
};

// Reads one drawing: the header gives the section limits, the tables give index maps and block
// names, and the entity streams use both. The reader keeps a pointer into the caller's bytes and
// does not own them, so they must outlive it. An object serves for one reading, since read() hands
// its database away.
class OldReader {
  public:
    OldReader(std::string_view bytes, int release, HostServices* services, std::size_t entityLimit)
        : d_(reinterpret_cast<const uint8_t*>(bytes.data())), n_(bytes.size()), rel_(release),
          entityLimit_(entityLimit), progress_(services, 100, bytes.size()) {}

    // The order matters. Tables come before entities because records name layers, linetypes,
    // styles and blocks by table index, and block names are resolved only when both streams are
    // in. The extra section has no pass of its own: its records are reached through jumps from the
    // other two.
    std::unique_ptr<Database> read() {
        db_ = Database::createDatabase();
        db_->version = DxfVersion::R12;
        // The same limit that bounds the entities made while reading is handed to the database as
        // its budget for explosions.
        db_->explosionBudget = entityLimit_;
        readFileHeader();
        readTables();
        readBlockSection();
        readStream(entitiesStart_, entitiesEnd_, db_->getModelSpaceId(), false);
        db_->resolveBlockNames();
        return std::move(db_);
    }

  private:
    const uint8_t* d_;
    std::size_t n_;
    int rel_;
    // made_ counts what was read against entityLimit_, including vertices, attributes and entities
    // that end up in no block. It only grows.
    std::size_t entityLimit_, made_ = 0;
    ProgressScope progress_;
    std::unique_ptr<Database> db_;

    // Each section is the range from its start up to, but not including, its end, in absolute file
    // positions. An extraEnd_ of 0 means that the file has no extra section.
    uint32_t entitiesStart_ = 0, entitiesEnd_ = 0;
    uint32_t blocksStart_ = 0, blocksEnd_ = 0, extraStart_ = 0, extraEnd_ = 0;
    // Indexed by TableId, so the enumerators must keep the order of the file header. The view
    // table is checked with the others but its entries are not read.
    TableInfo tables_[5];
    // These map a table index of the file to an index in the database. Every file entry adds
    // exactly one element, unnamed entries too, since a skipped one would shift the meaning of all
    // indexes after it.
    std::vector<int32_t> layers_, linetypes_, styles_;
    // Block table entries: name and offset in the blocks' section.
    std::vector<std::string> blockNames_;
    std::unordered_map<std::size_t, int32_t> blockAt_; // offset in the section -> block record

    // AC1009 stands for both R11 and R12. From there on, table entries carry a use count, records
    // end with a CRC, and linetype indexes take two bytes instead of one.
    bool r11() const { return rel_ >= 1009; }

    [[noreturn]] static void bad(const std::string& what) {
        throw KitError(ErrorCode::InvalidStructure, what);
    }

    // ------------------------------------------------------------------ header and tables
    void readFileHeader() {
        // 0x5e is where the five table descriptors end (0x2c plus 5 times 10 bytes), so after this
        // check the fixed header fields below can be read without further tests.
        if (n_ < 0x5e) throw KitError(ErrorCode::TruncatedFile, "DWG file header");
        entitiesStart_ = le32(d_ + 0x14);
        entitiesEnd_ = le32(d_ + 0x18);
        blocksStart_ = le32(d_ + 0x1c);
        // The two top bits are masked off the size, the same two bits that name the section in a
        // jump address.
        const uint32_t blocksSize = le32(d_ + 0x20) & 0x3FFFFFFF;
        extraStart_ = le32(d_ + 0x24);
        const uint32_t extraSize = le32(d_ + 0x28) & 0x3FFFFFFF;
        // The size is compared with what remains after the address, so the test cannot overflow as
        // a sum could. In a file of 1000 bytes, address 900 with size 200 fails because only 100
        // bytes remain.
        auto inFile = [this](uint32_t at, uint64_t size) { return at <= n_ && size <= n_ - at; };
        // The entities follow the header and its variables (R11's end at 0x6bd).
        const uint32_t headerEnd = r11() ? 0x6bd : 0x5e;
        // The end is compared with the start before the two are subtracted, as the unsigned
        // difference would otherwise wrap to a huge size.
        if (entitiesStart_ < headerEnd || entitiesEnd_ < entitiesStart_ ||
            !inFile(entitiesStart_, entitiesEnd_ - entitiesStart_))
            bad("entity section outside the file");
        if (!inFile(blocksStart_, blocksSize)) bad("block section outside the file");
        blocksEnd_ = blocksStart_ + blocksSize;
        // Only when address and size are both zero is the section taken as absent. jumpTarget
        // relies on the zero end to refuse jumps into it.
        if (extraStart_ == 0 && extraSize == 0) {
            extraEnd_ = 0;
        } else {
            if (!inFile(extraStart_, extraSize)) bad("extra entity section outside the file");
            extraEnd_ = extraStart_ + extraSize;
        }
        for (int t = 0; t < 5; ++t) {
            const uint8_t* p = d_ + 0x2c + t * 10;
            TableInfo& ti = tables_[t];
            ti.itemSize = le16(p);
            ti.count = le16(p + 2);
            ti.address = le32(p + 6);
            // An entry must at least hold its flag byte and the 32-byte name. The product is
            // formed in 64 bits, and an empty table may carry any size or address because no entry
            // of it is read.
            if (ti.count > 0 && (ti.itemSize < 33 || !inFile(ti.address, uint64_t{ti.itemSize} * ti.count)))
                bad("table outside the file");
        }
        if (r11() && n_ >= 0x3fb) {
            auto rd = [this](std::size_t at) {
                double v;
                std::memcpy(&v, d_ + at, 8);
                return std::isfinite(v) ? v : 0.0;
            };
            db_->extMin = {rd(0x78), rd(0x80), rd(0x88)};
            db_->extMax = {rd(0x90), rd(0x98), rd(0xa0)};
            // A date is a whole day number followed by milliseconds of the day, joined into one
            // number of days: 43200000 ms adds 0.5.
            auto date = [this](std::size_t at) {
                const uint32_t days = le32(d_ + at), ms = le32(d_ + at + 4);
                return days + ms / 86400000.0;
            };
            db_->createDate = date(0x31f);
            db_->updateDate = date(0x327);
            const uint16_t page = le16(d_ + 0x3f9);
            // The page changes nothing in the reading, as texts are converted from Windows-1252 in
            // every case. Other pages only leave a warning with the result.
            if (page != 0 && page != 30 && page != 1 && page != 2)
                db_->warnings.push_back("code page " + std::to_string(page) + " read as ANSI_1252");
        }
    }

    // The index is not checked here. Callers loop below the table's count, and readFileHeader has
    // made sure that this many entries lie inside the file.
    const uint8_t* entry(TableId t, uint32_t i) const {
        return d_ + tables_[t].address + static_cast<std::size_t>(i) * tables_[t].itemSize;
    }
    // R11 keeps a use count after each entry's name.
    std::size_t afterName() const { return r11() ? 35 : 33; }

    // An empty table passes whatever its entry size, since a file may leave the size unset when it
    // has no entries.
    void needEntry(TableId t, std::size_t bytes, const char* what) const {
        if (tables_[t].count > 0 && tables_[t].itemSize < bytes)
            bad(std::string(what) + " table entries too short");
    }

    void readTables() {
        // Linetypes are read first because layers refer to them by index, and linetypeOf answers
        // from the map filled here.
        needEntry(kLinetypes, afterName() + 48 + 2 + 8, "linetype");
        for (uint32_t i = 0; i < tables_[kLinetypes].count; ++i) {
            const uint8_t* p = entry(kLinetypes, i);
            LinetypeRecord lt;
            lt.name = fixedName(p + 1, 32);
            const uint8_t* q = p + afterName();
            lt.description = fixedName(q, 48);
            const int dashes = q[49];
            double len;
            std::memcpy(&len, q + 50, 8);
            lt.patternLength = std::isfinite(len) ? len : 0;
            // The dash count is a byte from the file, so it is held to 12 and also to the entry's
            // own size. A short entry keeps the dashes that fit instead of failing.
            for (int k = 0; k < std::min(dashes, 12); ++k) {
                if (afterName() + 58 + (k + 1) * 8 > tables_[kLinetypes].itemSize) break;
                double v;
                std::memcpy(&v, q + 58 + k * 8, 8);
                lt.dashes.push_back(std::isfinite(v) ? v : 0);
            }
            // An unnamed entry leaves -1 in its place, which linetypeOf turns into the caller's
            // fallback.
            linetypes_.push_back(lt.name.empty() ? -1 : db_->addLinetype(lt));
        }
        needEntry(kLayers, afterName() + 4, "layer");
        for (uint32_t i = 0; i < tables_[kLayers].count; ++i) {
            const uint8_t* p = entry(kLayers, i);
            LayerRecord layer;
            layer.name = fixedName(p + 1, 32);
            layer.frozen = p[0] & 1;
            const uint8_t* q = p + afterName();
            layer.colorIndex = static_cast<int16_t>(le16(q));
            const int16_t lt = static_cast<int16_t>(le16(q + 2));
            // A layer needs a real linetype, so an index that leads nowhere becomes Continuous.
            // For entities, setCommon passes -1 as the fallback instead.
            layer.linetypeIndex = linetypeOf(lt, db_->findLinetype("Continuous"));
            if (layer.name.empty()) {
                // Entities on an unnamed layer go to database layer 0, the same place as those
                // with a layer index outside the table.
                layers_.push_back(0);
                continue;
            }
            // A layer whose name the database already has is overwritten in place and not added
            // again. Two file entries of the same name therefore share one database layer, with
            // the values of the later one.
            const int32_t existing = db_->findLayer(layer.name);
            if (existing >= 0) {
                db_->layers[static_cast<std::size_t>(existing)] = layer;
                layers_.push_back(existing);
            } else {
                layers_.push_back(db_->addLayer(layer));
            }
        }
        needEntry(kStyles, afterName() + 24 + 1 + 8 + 64, "text style");
        for (uint32_t i = 0; i < tables_[kStyles].count; ++i) {
            const uint8_t* p = entry(kStyles, i);
            TextStyleRecord style;
            style.name = fixedName(p + 1, 32);
            style.isShapeFile = p[0] & 1;
            const uint8_t* q = p + afterName();
            auto rd = [](const uint8_t* at) {
                double v;
                std::memcpy(&v, at, 8);
                return std::isfinite(v) ? v : 0.0;
            };
            style.textSize = rd(q);
            style.xScale = rd(q + 8);
            style.obliquingAngle = rd(q + 16);
            style.generationFlags = q[24];
            style.priorSize = rd(q + 25);
            style.fontFile = fixedName(q + 33, 64);
            if (afterName() + 33 + 128 <= tables_[kStyles].itemSize)
                style.bigFontFile = fixedName(q + 97, 64);
            styles_.push_back(style.name.empty() ? 0 : db_->addTextStyle(style));
        }
        needEntry(kBlocks, 37, "block");
        for (uint32_t i = 0; i < tables_[kBlocks].count; ++i) {
            const uint8_t* p = entry(kBlocks, i);
            std::string name = fixedName(p + 1, 32);
            // Anonymous blocks are all named by their letter ("*D"); the index makes each unique.
            if (name.size() <= 2 && (name.empty() || name[0] == '*'))
                name = (name.empty() ? "*U" : name) + std::to_string(i);
            const uint32_t raw = le32(p + afterName());
            // blockNames_ is indexed by the file's block index, which is how inserts and
            // dimensions refer to blocks. The name stored is the one made unique above: "*D" at
            // index 5 becomes "*D5", and an empty name there "*U5".
            blockNames_.push_back(name);
            const int32_t kit = db_->addBlock(name);
            db_->blocks[static_cast<std::size_t>(kit)]->flags = static_cast<int16_t>(p[0] & 0x7F);
            // The entry holds the offset of the BLOCK record within the blocks' section, under two
            // flag bits. readStream looks the record up by this offset, not by name. If two
            // entries give the same offset, emplace keeps the first.
            blockAt_.emplace(raw & 0x3FFFFFFF, kit);
        }
    }

    // Turns a linetype index of the file into one of the database. Negative indexes, indexes past
    // the table and unnamed entries all give the fallback.
    int32_t linetypeOf(int16_t fileIndex, int32_t fallback) const {
        if (fileIndex >= 0 && static_cast<std::size_t>(fileIndex) < linetypes_.size() &&
            linetypes_[fileIndex] >= 0)
            return linetypes_[static_cast<std::size_t>(fileIndex)];
        return fallback;
    }

    // ------------------------------------------------------------------ entity streams
    // Where a JUMP address leads: the top bits name the section.
    void jumpTarget(uint32_t raw, std::size_t& at, std::size_t& end) const {
        // With bit 31 the other bits are an offset in the extra section, and with bit 30 alone an
        // offset in the blocks' section; with neither they are a file address. Thus 0x40000010
        // leads 16 bytes into the blocks' section. Both the position and the end are replaced, so
        // that the reading is bounded by the section it has entered.
        const uint32_t off = raw & 0x3FFFFFFF;
        if (raw & 0x80000000u) {
            if (extraEnd_ == 0 || off > extraEnd_ - extraStart_) bad("entity jump outside the extra section");
            at = extraStart_ + off;
            end = extraEnd_;
        } else if (raw & 0x40000000u) {
            if (off > blocksEnd_ - blocksStart_) bad("entity jump outside the block section");
            at = blocksStart_ + off;
            end = blocksEnd_;
        } else {
            // A plain address is matched against the three sections to find the end that belongs
            // to it. The section's end itself is accepted: the loop in readStream then simply
            // stops there.
            if (off >= entitiesStart_ && off <= entitiesEnd_) {
                end = entitiesEnd_;
            } else if (extraEnd_ && off >= extraStart_ && off <= extraEnd_) {
                end = extraEnd_;
            } else if (off >= blocksStart_ && off <= blocksEnd_) {
                end = blocksEnd_;
            } else {
                bad("entity jump outside the entity sections");
            }
            at = off;
        }
    }

    // Reads one section's records in order, following jumps. Model space gets its entities; the
    // blocks' section makes block records.
    void readStream(std::size_t at, std::size_t end, int32_t block, bool blocks) {
        // Every record is at least 8 bytes, so a reading that takes more steps loops.
        std::size_t steps = 0;
        // The limit is about twice what an honest file can need. A file of 8000 bytes holds at
        // most 1000 records of 8 bytes, while 2016 steps are allowed. Without it, two jumps that
        // point at each other would never end.
        const std::size_t maxSteps = n_ / 4 + 16;
        // The block that receives entities, or -1 for none. Jumps leave it alone, so records
        // reached in the extra section still belong to the block whose reading led there.
        int32_t current = blocks ? -1 : block;
        // An insert taking its attributes, a polyline its vertices, until their SEQEND.
        std::unique_ptr<BlockReference> insert;
        // An insert or polyline is held back while its followers arrive, since they are written
        // into the object before the database takes it. Each new insert or polyline flushes first,
        // so at most one of the two is waiting.
        std::unique_ptr<Entity> poly;
        int32_t pendingInto = -1;
        // Hands over whatever is waiting, into the block that was noted when it was read. Moving
        // the pointers out leaves them null, so a further call does nothing.
        auto flushPending = [&]() {
            if (insert) add(std::move(insert), pendingInto);
            if (poly) add(std::move(poly), pendingInto);
        };
        while (at < end) {
            if (++steps > maxSteps) bad("entity jumps run in a circle");
            if (end - at < 4) bad("entity record cut short");
            const int type = d_[at];
            const uint16_t size = le16(d_ + at + 2);
            // A jump is handled before the size check and the erased test, and its own size field
            // is not used. The reading goes on at the target and comes back only if another jump
            // leads there.
            if (type == kOldJump) {
                if (end - at < 8) bad("entity jump cut short");
                jumpTarget(le32(d_ + at + 4), at, end);
                continue;
            }
            // The first 8 bytes hold the type, flags, size, layer and option word. A smaller size
            // would cut into them, and a size of 0 would keep the loop on the same record.
            if (size < 8 || size > end - at) bad("entity record size");
            progress_.advance(at);
            if (type & 0x80) { // erased
                at += size;
                continue;
            }
            Record r;
            // For R11 the last two bytes are the CRC. They are kept out of the range so that
            // optional fields, which are tested with left(), do not take them for data.
            Bytes b(d_, at, at + size - (r11() ? 2 : 0));
            common(b, r);
            // The position moves by the stated size, not by what the fields used. Fields that go
            // unread at the end of a record therefore do no harm, and every case below may simply
            // break.
            at += size;
            // R11 marks the entities of paper space among those of model space.
            const int32_t into =
                !blocks && r11() && (r.flags & kHasPaperSpace) ? db_->getPaperSpaceId() : current;
            switch (r.type) {
            case kOldBlock: {
                if (!blocks) break;
                flushPending();
                // The table entry knows the block by its offset in the section, so the start is
                // taken off the absolute position.
                const auto named = blockAt_.find(r.at - blocksStart_);
                current = named == blockAt_.end() ? -1 : named->second;
                Vec3 base = b.RD2();
                base.z = r.elevation;
                if (current < 0) {
                    // A block no table entry names is kept apart, out of every reference's reach.
                    current = db_->addBlock("*OLD" + std::to_string(r.at));
                }
                db_->blocks[static_cast<std::size_t>(current)]->basePoint = base;
                break;
            }
            case kOldEndBlock:
                if (!blocks) break;
                flushPending();
                current = -1;
                break;
            case kOldSeqend:
                flushPending();
                break;
            case kOldAttrib: {
                auto a = textEntity(b, r);
                // An attribute goes into the insert that waits for it and is counted when that
                // insert is added. One with no insert waiting is dropped, but it still counts
                // against the limit.
                if (insert && a)
                    insert->attributes.emplace_back(static_cast<Attribute*>(a.release()));
                else
                    count();
                break;
            }
            case kOldVertex:
                if (poly) vertex(b, r, *poly);
                break;
            case kOldInsert: {
                flushPending();
                auto e = insertEntity(b, r);
                pendingInto = into;
                // Without this flag no attributes follow, so the insert is complete and goes in at
                // once. With it, the insert waits for a SEQEND or the next record that ends the
                // sequence.
                if (r.flags & kFollowedBy)
                    insert = std::move(e);
                else
                    add(std::move(e), into);
                break;
            }
            case kOldPolyline: {
                flushPending();
                auto e = polylineEntity(b, r);
                pendingInto = into;
                if (r.flags & kFollowedBy)
                    poly = std::move(e);
                else
                    add(std::move(e), into);
                break;
            }
            default:
                // An ordinary entity ends an open sequence even when its SEQEND is missing. The
                // flush comes before the new entity is added, which keeps the order of the file.
                if (insert || poly) flushPending();
                if (EntityPtr e = build(b, r)) add(std::move(e), into);
                break;
            }
        }
        flushPending();
    }

    void readBlockSection() {
        if (blocksEnd_ > blocksStart_) readStream(blocksStart_, blocksEnd_, -1, true);
    }

    // Counts one object and throws once there are more than the limit; exactly entityLimit_
    // objects still pass. Vertices and stray attributes use this directly, other entities come
    // through add().
    void count() {
        if (++made_ > entityLimit_)
            throw KitError(ErrorCode::TooManyObjects, moreThanTheDrawingHolds(entityLimit_));
    }

    void add(EntityPtr e, int32_t block) {
        count();
        // Attributes inside an insert are counted together with it: one with three attributes
        // costs 4. The second check is needed because this sum skips the one in count().
        if (auto* r = dynamic_cast<BlockReference*>(e.get())) made_ += r->attributes.size();
        if (made_ > entityLimit_)
            throw KitError(ErrorCode::TooManyObjects, moreThanTheDrawingHolds(entityLimit_));
        // The entity has been counted by now, so records outside any block still use up the limit.
        if (block < 0) return; // outside any block: nothing owns it
        db_->append(std::move(e), block);
    }

    // Reads the fields that every record starts with and leaves the position at the first field of
    // its kind. The type and the flags must be stored before the elevation is decided on, because
    // hasOwnZ looks at the type.
    void common(Bytes& b, Record& r) {
        r.at = b.pos();
        r.type = b.RC();
        r.flags = b.RC();
        b.RS(); // size, checked by the caller
        r.layer = b.RS();
        r.opts = static_cast<uint16_t>(b.RS());
        // In R11 this flag also announces one more byte, whose bit 0x02 says that a length and
        // that many bytes of further data follow. They are stepped over, as the colour comes right
        // after them.
        if (r11() && (r.flags & kHasPaperSpace)) {
            const uint8_t extra = b.RC();
            if (extra & 0x02) b.skip(static_cast<uint16_t>(b.RS()));
        }
        if (r.flags & kHasColor) r.color = b.RC();
        if (r.flags & kHasLinetype) {
            // The reserved values depend on the release: R11 uses 0x7FFE for by block and 0x7FFF
            // for by layer, while earlier files use 0xFF in a single byte for by block. All are
            // brought to -2 and -1 here, so the rest of the reader need not know the release.
            const int lt = r11() ? b.RS() : b.RC();
            r.linetype = (r11() ? lt == 0x7FFE : lt == 0xFF) ? -2 : (r11() && lt == 0x7FFF) ? -1 : lt;
        }
        // For lines, points and 3D faces from R10 on, the flag only says that their points are 2D
        // and no number follows it. Reading one here would take the first coordinate for an
        // elevation.
        if ((r.flags & kHasElevation) && !hasOwnZ(r)) r.elevation = b.RD();
        if (r.flags & kHasThickness) r.thickness = b.RD();
        if (r.flags & kHasHandle) {
            // A handle is a length byte and then its bytes, highest first: 2, 0x01, 0xA4 gives
            // 0x1A4. More than 8 bytes would not fit the 64-bit value.
            const uint8_t len = b.RC();
            if (len > 8) throw KitError(ErrorCode::InvalidValue, "DWG entity handle");
            for (uint8_t k = 0; k < len; ++k)
                r.handle = r.handle << 8 | b.RC();
        }
    }

    // Copies the common fields into an entity, turning file indexes into database indexes. A layer
    // index outside the table gives layer 0.
    void setCommon(Entity& e, const Record& r) const {
        e.layerIndex = r.layer >= 0 && static_cast<std::size_t>(r.layer) < layers_.size()
                           ? layers_[static_cast<std::size_t>(r.layer)]
                           : 0;
        // The record's -1 means that no colour was stored, which is by layer. A stored 0 is by
        // block, and any other byte is an ACI colour.
        if (r.color < 0)
            e.color = Color::byLayer();
        else if (r.color == 0)
            e.color = Color::byBlock();
        else
            e.color = Color::byAci(static_cast<int16_t>(r.color));
        // A linetype of -1 matches neither branch, so the entity keeps the value it was created
        // with.
        if (r.linetype == -2)
            e.linetypeIndex = db_->findLinetype("ByBlock");
        else if (r.linetype >= 0)
            e.linetypeIndex = linetypeOf(static_cast<int16_t>(r.linetype), -1);
        e.thickness = r.thickness;
        e.handle = r.handle;
    }

    // Takes a point from the plane coordinates of an entity to world coordinates. Most flat
    // entities have the plain z normal, which returns early without building a coordinate system.
    static Vec3 toWorld(const Vec3& normal, const Vec3& p) {
        if (normal == kZAxis) return p;
        const Ocs ocs(normal);
        return ocs.isWorld() ? p : ocs.toWorld(p);
    }
    // The exact z axis is kept as it is, so that the equality test in toWorld still finds it. Any
    // other normal is brought to unit length.
    static void setNormal(Entity& e, const Vec3& n) { e.normal = n == kZAxis ? kZAxis : n.normalized(); }

    // From R10 lines, points and 3D faces hold their z with each point, unless the elevation flag
    // says they are 2D; before, every entity's points are 2D at the elevation of its common part.
    bool hasOwnZ(const Record& r) const {
        // common() and point() both ask this, and they must agree: where it is true, the elevation
        // flag carries no number and instead shortens each point to two coordinates.
        return rel_ >= 1006 &&
               (r.type == kOldLine || r.type == kOldPoint || r.type == kOldFace3d || r.type == kOldLine3d);
    }
    // There are three layouts: x and y at the record's elevation, x and y with z 0, or all of x, y
    // and z. The choice fixes how many bytes each point takes (16 or 24).
    Vec3 point(Bytes& b, const Record& r) const {
        if (!hasOwnZ(r)) return flat(b, r);
        if (r.flags & kHasElevation) return b.RD2();
        return b.RD3();
    }
    Vec3 flat(Bytes& b, const Record& r) const {
        Vec3 p = b.RD2();
        p.z = r.elevation;
        return p;
    }

    // Makes the entities that stand alone. Inserts, polylines, their followers and block limits
    // are dealt with in readStream. A null result means that the record gives nothing, and the
    // caller then adds nothing.
    EntityPtr build(Bytes& b, const Record& r) {
        switch (r.type) {
        case kOldLine:
        case kOldLine3d: {
            auto e = std::make_unique<Line>();
            setCommon(*e, r);
            e->start = point(b, r);
            e->end = point(b, r);
            // The bit announces a normal, and the record must also have 24 bytes left for it. If
            // it has not, the entity keeps its default normal and the record is not refused.
            if (r.type == kOldLine && r.opt(0) && b.left() >= 24) setNormal(*e, b.RD3());
            return e;
        }
        case kOldPoint: {
            auto e = std::make_unique<Point>();
            setCommon(*e, r);
            e->position = point(b, r);
            if (r.opt(0) && b.left() >= 24) setNormal(*e, b.RD3());
            return e;
        }
        case kOldCircle:
        case kOldArc: {
            // The centre is read in the entity's own plane, but the normal that defines this plane
            // comes later in the record. The conversion to world coordinates therefore waits until
            // all fields are in.
            Vec3 c = flat(b, r);
            const double radius = b.RD();
            double start = 0, endAngle = 0;
            if (r.type == kOldArc) {
                start = b.RD();
                endAngle = b.RD();
            }
            Vec3 n = kZAxis;
            if (r.opt(0) && b.left() >= 24) n = b.RD3();
            if (r.type == kOldCircle) {
                auto e = std::make_unique<Circle>();
                setCommon(*e, r);
                setNormal(*e, n);
                // setNormal must run first, because the conversion uses the normal stored in the
                // entity and not the raw one from the file. The arc, the solid and the trace below
                // follow the same order.
                e->center = toWorld(e->normal, c);
                e->radius = radius;
                return e;
            }
            auto e = std::make_unique<Arc>();
            setCommon(*e, r);
            setNormal(*e, n);
            e->center = toWorld(e->normal, c);
            e->radius = radius;
            e->startAngle = start;
            e->endAngle = endAngle;
            return e;
        }
        case kOldText:
        case kOldAttdef:
            return textEntity(b, r);
        case kOldTrace:
        case kOldSolid: {
            std::array<Vec3, 4> c;
            for (auto& p : c)
                p = flat(b, r);
            Vec3 n = kZAxis;
            if (r11() && r.opt(0) && b.left() >= 24) n = b.RD3();
            if (r.type == kOldSolid) {
                auto e = std::make_unique<Solid>();
                setCommon(*e, r);
                setNormal(*e, n);
                for (std::size_t k = 0; k < 4; ++k)
                    e->corners[k] = toWorld(e->normal, c[k]);
                return e;
            }
            auto e = std::make_unique<Trace>();
            setCommon(*e, r);
            setNormal(*e, n);
            for (std::size_t k = 0; k < 4; ++k)
                e->corners[k] = toWorld(e->normal, c[k]);
            return e;
        }
        case kOldFace3d: {
            auto e = std::make_unique<Face>();
            setCommon(*e, r);
            for (auto& p : e->corners)
                p = point(b, r);
            // Only the four low bits are kept, one for each edge of the face.
            if (r.opt(0) && b.left() >= 2) e->invisibleEdges = static_cast<int16_t>(b.RS() & 0x0F);
            return e;
        }
        case kOldDimension:
            return dimensionEntity(b, r);
        case kOldShape:
        case kOldRepeat:
        case kOldEndRepeat: {
            // Known by their kind only, as the later releases' shapes are; the entities between
            // a REPEAT and its ENDREP are kept once.
            auto e = std::make_unique<OtherEntity>(ClassId::Entity);
            setCommon(*e, r);
            return e;
        }
        default:
            // Viewports and loads give nothing the program takes.
            return nullptr;
        }
    }

    // Reads texts, attributes and attribute definitions, which share one layout apart from the
    // strings in the middle and the numbering of the option bits. The fields have to be read in
    // this order, since each one starts where the last one ended.
    EntityPtr textEntity(Bytes& b, const Record& r) {
        std::unique_ptr<Text> e;
        Vec3 ins = flat(b, r);
        const double height = b.RD();
        std::string value = b.text();
        // Texts number their optional fields from bit 0, attributes and their definitions from
        // bit 1; attribute definitions carry a prompt, both a tag and flags.
        const int base = r.type == kOldText ? 0 : 1;
        std::string prompt, tag;
        int16_t flags = 0;
        if (r.type == kOldAttdef) prompt = b.text();
        if (r.type != kOldText) {
            tag = b.text();
            flags = b.RC();
        }
        if (r.type == kOldText)
            e = std::make_unique<Text>();
        else if (r.type == kOldAttrib)
            e = std::make_unique<Attribute>();
        else
            e = std::make_unique<AttributeDefinition>();
        setCommon(*e, r);
        e->height = height;
        e->textString = std::move(value);
        // With base 0 for texts and 1 for the other two, the same line tests bit 0 or bit 1 for
        // the rotation. The fields stored under the later bits move up in the same way.
        if (r.opt(base + 0)) e->rotation = b.RD();
        if (r.opt(base + 1)) e->widthFactor = b.RD();
        if (r.opt(base + 2)) e->oblique = b.RD();
        if (r.opt(base + 3)) {
            const uint8_t s = b.RC();
            // A style index past the table is ignored, and the entity keeps the style it was
            // created with. The byte has been consumed either way.
            if (s < styles_.size()) e->styleIndex = styles_[s];
        }
        if (r.opt(base + 4)) e->generationFlags = b.RC();
        if (r.opt(base + 5)) e->horizontalMode = b.RC();
        // Without a stored alignment point the insertion point serves for both, so the alignment
        // point is never left unset.
        Vec3 align = ins;
        if (r.opt(base + 6)) {
            align = b.RD2();
            align.z = r.elevation;
        }
        Vec3 n = kZAxis;
        if (r11()) {
            if (r.type == kOldText) {
                // Here the numbering differs once more: bit 8 is the vertical mode for a text, but
                // the normal for attributes and definitions, whose vertical mode is bit 9.
                if (r.opt(8) && b.left() >= 1) e->verticalMode = b.RC();
            } else {
                if (r.opt(8) && b.left() >= 24) n = b.RD3();
                if (r.opt(9) && b.left() >= 1) e->verticalMode = b.RC();
            }
        }
        setNormal(*e, n);
        e->position = toWorld(e->normal, ins);
        e->alignmentPoint = toWorld(e->normal, align);
        if (auto* a = dynamic_cast<AttributeDefinition*>(e.get())) {
            a->tag = std::move(tag);
            a->prompt = std::move(prompt);
            a->flags = flags;
        } else if (auto* at = dynamic_cast<Attribute*>(e.get())) {
            at->tag = std::move(tag);
            at->flags = flags;
        }
        return e;
    }

    // An insert with a block index outside the table has nothing to refer to, so the whole reading
    // fails. dimensionEntity treats the same case more mildly and leaves the name empty.
    std::string blockName(int16_t index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= blockNames_.size())
            throw KitError(ErrorCode::InvalidValue, "block index " + std::to_string(index));
        return blockNames_[static_cast<std::size_t>(index)];
    }

    std::unique_ptr<BlockReference> insertEntity(Bytes& b, const Record& r) {
        const int16_t block = b.RS();
        const Vec3 ins = flat(b, r);
        Vec3 scale{1, 1, 1};
        double rotation = 0, columnSpacing = 0, rowSpacing = 0;
        int columns = 1, rows = 1;
        if (r.opt(0)) scale.x = b.RD();
        if (r.opt(1)) scale.y = b.RD();
        if (r.opt(2)) rotation = b.RD();
        if (r.opt(3)) scale.z = b.RD();
        // The count is taken as unsigned, so 0xFFFF is 65535 and not -1. A stored 0 becomes 1, as
        // an insert shows its block at least once.
        if (r.opt(4)) columns = std::max<int>(1, static_cast<uint16_t>(b.RS()));
        if (r.opt(5)) rows = std::max<int>(1, static_cast<uint16_t>(b.RS()));
        if (r.opt(6)) columnSpacing = b.RD();
        if (r.opt(7)) rowSpacing = b.RD();
        Vec3 n = kZAxis;
        if (r.opt(8) && b.left() >= 24) n = b.RD3();
        std::unique_ptr<BlockReference> e;
        // Only a real grid becomes an MInsertBlock. A stored count of 1 by 1 gives a plain
        // reference.
        if (columns > 1 || rows > 1)
            e = std::make_unique<MInsertBlock>();
        else
            e = std::make_unique<BlockReference>();
        setCommon(*e, r);
        e->blockName = blockName(block);
        e->scale = scale;
        e->rotation = rotation;
        e->columns = columns;
        e->rows = rows;
        e->columnSpacing = columnSpacing;
        e->rowSpacing = rowSpacing;
        setNormal(*e, n);
        e->position = toWorld(e->normal, ins);
        return e;
    }

    EntityPtr polylineEntity(Bytes& b, const Record& r) {
        // The polyline's elevation stands for the z of its vertices that give none.
        polylineElevation_ = r.elevation;
        int flags = 0;
        // Fields that the program does not keep are still read here, because every later field
        // depends on the position they leave behind.
        if (r.opt(0)) flags = b.RC();
        if (r.opt(1)) b.RD();
        if (r.opt(2)) b.RD();
        Vec3 n = kZAxis;
        if (r.opt(3)) n = b.RD3();
        int m = 0, nn = 0;
        if (r.opt(4)) m = static_cast<uint16_t>(b.RS());
        if (r.opt(5)) nn = static_cast<uint16_t>(b.RS());
        if (r.opt(6)) b.RS();
        if (r.opt(7)) b.RS();
        int16_t curve = 0;
        if (r.opt(8) && b.left() >= 2) curve = b.RS();
        // The flags choose the class, and with it how vertex() will store what follows. They are
        // tested in the order 8, 64, 16, and the first that is set decides; with none of them the
        // polyline is a 2D one.
        if (flags & 8) {
            auto e = std::make_unique<Polyline3d>();
            setCommon(*e, r);
            e->closed = flags & 1;
            return e;
        }
        if (flags & 64) {
            auto e = std::make_unique<PolyFaceMesh>();
            setCommon(*e, r);
            return e;
        }
        if (flags & 16) {
            auto e = std::make_unique<PolygonMesh>();
            setCommon(*e, r);
            e->mSize = m;
            e->nSize = nn;
            e->closedM = flags & 1;
            e->closedN = flags & 32;
            return e;
        }
        auto e = std::make_unique<Polyline2d>();
        setCommon(*e, r);
        setNormal(*e, n);
        e->closed = flags & 1;
        // A spline-fitted polyline (flag 4) takes the stored curve type, or 6 when that is 0; a
        // curve-fitted one (flag 2) gets 2 and a plain one 0. Flags 4 with curve 5 give 5, and
        // flags 6 with curve 0 give 6.
        e->curveType = static_cast<int16_t>((flags & 4) ? (curve ? curve : 6) : (flags & 2) ? 2 : 0);
        return e;
    }
    // Set by polylineEntity and used by vertex() for the vertices that follow. It holds one
    // polyline's value at a time, which is enough because sequences do not nest.
    double polylineElevation_ = 0;

    // Reads one vertex into the polyline that is waiting. The owner must be one of the four
    // classes that polylineEntity makes, as the default case casts to Polyline2d without a test.
    void vertex(Bytes& b, const Record& r, Entity& owner) {
        Vec3 p;
        // In R11, bit 14 says that the record has no x and y at all, so the coordinates must not
        // be read. The point stays at its default apart from z.
        const bool pfaceOnly = r11() && r.opt(14);
        if (!pfaceOnly) p = b.RD2();
        p.z = (r.flags & kHasElevation) ? r.elevation : polylineElevation_;
        double bulge = 0;
        int flags = 0;
        if (r.opt(0)) b.RD();
        if (r.opt(1)) b.RD();
        if (r.opt(2)) bulge = b.RD();
        if (r.opt(3)) flags = b.RC();
        if (r.opt(4)) b.RD();
        // Corners that the record does not give stay 0. Bits 5 to 8 stand for the four corners in
        // order, each of them optional.
        std::array<int16_t, 4> face{};
        if (r11())
            for (int k = 0; k < 4; ++k)
                if (r.opt(k == 3 ? 8 : 5 + k)) face[static_cast<std::size_t>(k)] = b.RS();
        constexpr std::size_t kMaxVertices = std::size_t{1} << 24;
        // A vertex counts against the limit like an entity, so a polyline of 100 vertices costs
        // 101 with its own entry. This keeps one huge polyline from passing as a single object.
        count();
        switch (owner.isA()) {
        case ClassId::Polyline3d: {
            auto& e = static_cast<Polyline3d&>(owner);
            if (e.vertices.size() >= kMaxVertices) bad("too many vertices");
            e.vertices.push_back({p,
                                  (flags & 16)  ? VertexType::Control
                                  : (flags & 1) ? VertexType::Fit
                                                : VertexType::Simple,
                                  0});
            break;
        }
        case ClassId::PolygonMesh: {
            auto& e = static_cast<PolygonMesh&>(owner);
            if (e.vertices.size() >= kMaxVertices) bad("too many vertices");
            e.vertices.push_back(p);
            break;
        }
        case ClassId::PolyFaceMesh: {
            auto& e = static_cast<PolyFaceMesh&>(owner);
            if (e.vertices.size() + e.faces.size() >= kMaxVertices) bad("too many vertices");
            // In a polyface mesh the same record type carries both points and faces. Flag 128
            // without 64 marks a face, which holds vertex numbers; with 64 as well, the record is
            // a point.
            if ((flags & 128) && !(flags & 64))
                e.faces.push_back(face);
            else
                e.vertices.push_back(p);
            break;
        }
        default: {
            auto& e = static_cast<Polyline2d&>(owner);
            if (e.vertices.size() >= kMaxVertices) bad("too many vertices");
            // 2D vertices lie in the polyline's plane and are converted with its normal, which
            // polylineEntity has already set. Vertices of 3D polylines and meshes are stored
            // without this step.
            e.vertices.push_back({toWorld(e.normal, p),
                                  (flags & 16)  ? VertexType::Control
                                  : (flags & 1) ? VertexType::Fit
                                                : VertexType::Simple,
                                  bulge});
            break;
        }
        }
    }

    EntityPtr dimensionEntity(Bytes& b, const Record& r) {
        // The order is that of the dimension kinds 0 to 6, as the low bits of the type byte index
        // this list directly.
        static const ClassId kClasses[] = {ClassId::RotatedDimension,      ClassId::AlignedDimension,
                                           ClassId::Angular2LineDimension, ClassId::DiametricDimension,
                                           ClassId::RadialDimension,       ClassId::Point3AngularDimension,
                                           ClassId::OrdinateDimension};
        const int16_t block = b.RS();
        const Vec3 defPoint = b.RD3();
        Vec3 mid = b.RD2();
        mid.z = r.elevation;
        Vec3 clone;
        if (r.opt(0)) clone = b.RD2();
        int type = 0;
        if (r.opt(1)) type = b.RC();
        std::string text;
        if (r.opt(2)) text = b.text();
        // The low four bits are the kind and the rest are flags: type 0x23 gives kind 3, a
        // diametric dimension. Kinds from 7 up fall back to a rotated one, while dimensionType
        // keeps the whole byte.
        const int kind = type & 0x0F;
        auto e = std::make_unique<Dimension>(kind < 7 ? kClasses[kind] : ClassId::RotatedDimension);
        setCommon(*e, r);
        // A dimension keeps its definition point and text without its block, so a bad index only
        // leaves the block name empty.
        e->blockName = block >= 0 && static_cast<std::size_t>(block) < blockNames_.size()
                           ? blockNames_[static_cast<std::size_t>(block)]
                           : std::string();
        e->definitionPoint = defPoint;
        e->textPosition = mid;
        e->blockOffset = {clone.x, clone.y, 0};
        e->dimensionText = std::move(text);
        e->dimensionType = static_cast<int16_t>(type);
        return e;
    }
};

} // namespace

// Tells the releases apart by the first six bytes. A positive number is a release that this reader
// takes, -1 an older one of the AC1. or AC2. kind, and 0 anything else, newer DWG files included.
int oldRelease(std::string_view b) {
    if (b.size() < 6 || b.substr(0, 2) != "AC") return 0;
    const std::string_view code = b.substr(0, 6);
    if (code == "AC2.10") return 210;
    if (code == "AC1001") return 1001;
    if (code == "AC1002") return 1002;
    if (code == "AC1003") return 1003;
    if (code == "AC1004") return 1004;
    if (code == "AC1006") return 1006;
    if (code == "AC1009") return 1009;
    // This test must stay below the exact codes, since "AC2.10" would match it as well and be
    // taken for unreadable.
    if (code.substr(0, 4) == "AC1." || code.substr(0, 4) == "AC2.") return -1;
    return 0;
}

std::string oldReleaseName(std::string_view b) {
    // The code goes into messages, so each byte outside printable ASCII is replaced by a question
    // mark.
    std::string code;
    for (char c : b.substr(0, std::min<std::size_t>(6, b.size())))
        code += (c >= 0x20 && c < 0x7F) ? c : '?';
    switch (oldRelease(b)) {
    case 210:
        return "R2.10 (" + code + ")";
    case 1001:
        return "R2.22 (" + code + ")";
    case 1002:
        return "R2.5 (" + code + ")";
    case 1003:
        return "R2.6 (" + code + ")";
    case 1004:
        return "R9 (" + code + ")";
    case 1006:
        return "R10 (" + code + ")";
    case 1009:
        return "R11/R12 (" + code + ")";
    default:
        // Old codes carry their release after the letters, so "AC1.40" becomes "R1.40 (AC1.40)".
        // The length test comes first because the input may be shorter than a full code.
        if (code.size() >= 5 && code[3] == '.') return "R" + code.substr(2) + " (" + code + ")";
        return code;
    }
}

std::unique_ptr<Database> readDwgPreR13(std::string_view bytes, HostServices* services,
                                        std::size_t entityLimit) {
    // Both -1 and 0 are refused before a reader is made, so OldReader only ever sees one of the
    // seven known releases.
    const int release = oldRelease(bytes);
    if (release <= 0)
        throw KitError(
            ErrorCode::UnsupportedVersion,
            "DWG " + oldReleaseName(bytes) +
                " cannot be read: the oldest DWG read is R2.10 (AC2.10); save the drawing as DXF or "
                "as a newer DWG");
    // Running out of memory is turned into a KitError, so callers have one kind of error to handle
    // for it. KitErrors thrown by the reader pass through unchanged, and the half-filled database
    // is freed with the reader.
    try {
        OldReader reader(bytes, release, services, entityLimit);
        return reader.read();
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

} // namespace kit::dwg
