// DWG writer for R11/R12 (AC1009): the file header with its header variables, the model space
// entities, the ten tables, the blocks' entities, an empty extra section and the closing
// auxiliary header; each part between its sentinels, each header, table entry and entity guarded
// by its CRC. Points of planar entities are written in their object coordinate system with the
// elevation in the entity's common part, as the release keeps them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Cp1252.h"
#include "DwgFormat.h"
#include "DwgOldReleases.h"
#include "KitError.h"

namespace kit::dwg {

namespace {

using Bytes16 = std::array<uint8_t, 16>;

// The sentinels before and after each part of the file.
constexpr Bytes16 kEntitiesBegin = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                    0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};
constexpr Bytes16 kEntitiesEnd = {0x3B, 0x91, 0x97, 0xAB, 0x07, 0x91, 0xCC, 0xCF,
                                  0x9C, 0xC1, 0x3E, 0x7A, 0xD5, 0x23, 0x6B, 0xFE};
constexpr Bytes16 kBlockEntitiesBegin = {0x72, 0x2B, 0x7D, 0xEC, 0x3E, 0x8C, 0x88, 0x6C,
                                         0x7A, 0x72, 0x0A, 0xFD, 0xC8, 0x6C, 0x84, 0x26};
constexpr Bytes16 kBlockEntitiesEnd = {0x8D, 0xD4, 0x82, 0x13, 0xC1, 0x73, 0x77, 0x93,
                                       0x85, 0x8D, 0xF5, 0x02, 0x37, 0x93, 0x7B, 0xD9};
constexpr Bytes16 kExtraBegin = {0xD5, 0xF9, 0xD3, 0xBB, 0x0A, 0xA9, 0x69, 0xA6,
                                 0xCD, 0x1C, 0x87, 0xC7, 0xEE, 0x80, 0x4B, 0x17};
constexpr Bytes16 kExtraEnd = {0x2A, 0x06, 0x2C, 0x44, 0xF5, 0x56, 0x96, 0x59,
                               0x32, 0xE3, 0x78, 0x38, 0x11, 0x7F, 0xB4, 0xE8};
constexpr Bytes16 kAuxBegin = {0x29, 0x8D, 0xD1, 0x49, 0xA9, 0x73, 0x1F, 0xEA,
                               0x99, 0xDE, 0x32, 0xF9, 0x4D, 0x0A, 0xE0, 0x19};
constexpr Bytes16 kAuxEnd = {0xD6, 0x72, 0x2E, 0xB6, 0x56, 0x8C, 0xE0, 0x15,
                             0x66, 0x21, 0xCD, 0x06, 0xB2, 0xF5, 0x1F, 0xE6};

// The ten tables in file order, with their entry sizes and sentinels, and the number the
// auxiliary header knows each by.
struct TableKind {
    // The full length of one entry, flag byte to CRC. tableEntries checks each entry against it,
    // so a field added or dropped there has to be matched here.
    uint16_t itemSize;
    uint16_t auxNumber;
    // Written around the entries even when the table is empty; the addresses in the headers point
    // just past the begin sentinel.
    Bytes16 begin, end;
};
// A row's position is its table number t, the same number that indexes kTableDescriptorAt and the
// t* constants, so the three must keep one order. The smallest entry shows how a size adds up: an
// application is 1 flag byte + 32 name bytes + 2 for the use count + 2 for the CRC = 37.
constexpr TableKind kTables[10] = {
    {45,
     1,
     {0xDB, 0xEF, 0xB3, 0xF0, 0xC7, 0x3E, 0x6D, 0xA6, 0xC9, 0xB6, 0x24, 0x5C, 0x4C, 0x6F, 0x32, 0xCB},
     {0x24, 0x10, 0x4C, 0x0F, 0x38, 0xC1, 0x92, 0x59, 0x36, 0x49, 0xDB, 0xA3, 0xB3, 0x90, 0xCD, 0x34}},
    {41,
     2,
     {0x0E, 0xC4, 0x64, 0x6F, 0xBB, 0x1D, 0xD3, 0x8B, 0x00, 0x49, 0xC2, 0xEF, 0x18, 0xEA, 0x6F, 0xFB},
     {0xF1, 0x3B, 0x9B, 0x90, 0x44, 0xE2, 0x2C, 0x74, 0xFF, 0xB6, 0x3D, 0x10, 0xE7, 0x15, 0x90, 0x04}},
    {198,
     3,
     {0xE2, 0x3E, 0xC1, 0x82, 0x43, 0x9F, 0x61, 0x77, 0x50, 0xAB, 0xC7, 0x66, 0x96, 0x00, 0x06, 0x18},
     {0x1D, 0xC1, 0x3E, 0x7D, 0xBC, 0x60, 0x9E, 0x88, 0xAF, 0x54, 0x38, 0x99, 0x69, 0xFF, 0xF9, 0xE7}},
    {191,
     5,
     {0xAC, 0x90, 0x1A, 0xCA, 0x1C, 0xBD, 0x95, 0x15, 0x16, 0x16, 0x4C, 0x14, 0xCE, 0x18, 0x88, 0xAF},
     {0x53, 0x6F, 0xE5, 0x35, 0xE3, 0x42, 0x6A, 0xEA, 0xE9, 0xE9, 0xB3, 0xEB, 0x31, 0xE7, 0x77, 0x50}},
    {153,
     6,
     {0xC1, 0x3C, 0xAA, 0x56, 0x68, 0xF4, 0xB4, 0x1E, 0x4B, 0x74, 0xF4, 0x08, 0x42, 0x4D, 0xBF, 0xA5},
     {0x3E, 0xC3, 0x55, 0xA9, 0x97, 0x0B, 0x4B, 0xE1, 0xB4, 0x8B, 0x0B, 0xF7, 0xBD, 0xB2, 0x40, 0x5A}},
    {109,
     7,
     {0x60, 0x4A, 0xFA, 0x3D, 0x84, 0x90, 0xCC, 0x5B, 0xEF, 0xE7, 0xD6, 0xA5, 0x7F, 0x1E, 0x61, 0xCD},
     {0x9F, 0xB5, 0x05, 0xC2, 0x7B, 0x6F, 0x33, 0xA4, 0x10, 0x18, 0x29, 0x5A, 0x80, 0xE1, 0x9E, 0x32}},
    {253,
     8,
     {0xF6, 0xED, 0x44, 0x61, 0x2A, 0xDC, 0xE4, 0x7B, 0x4E, 0xB9, 0x2B, 0xBB, 0x66, 0x60, 0x63, 0x8D},
     {0x09, 0x12, 0xBB, 0x9E, 0xD5, 0x23, 0x1B, 0x84, 0xB1, 0x46, 0xD4, 0x44, 0x99, 0x9F, 0x9C, 0x72}},
    {37,
     9,
     {0xE1, 0x25, 0xC2, 0x50, 0x36, 0x68, 0x6C, 0x0C, 0x3B, 0xD3, 0x5D, 0x56, 0xC1, 0x79, 0x1C, 0x3A},
     {0x1E, 0xDA, 0x3D, 0xAF, 0xC9, 0x97, 0x93, 0xF3, 0xC4, 0x2C, 0xA2, 0xA9, 0x3E, 0x86, 0xE3, 0xC5}},
    {324,
     10,
     {0xB4, 0x18, 0x3E, 0x42, 0xC9, 0x9F, 0xFF, 0xE5, 0xB6, 0xE2, 0xCB, 0xB3, 0x75, 0xC3, 0xC3, 0xB0},
     {0x4B, 0xE7, 0xC1, 0xBD, 0x36, 0x60, 0x00, 0x1A, 0x49, 0x1D, 0x34, 0x4C, 0x8A, 0x3C, 0x3C, 0x4F}},
    {43,
     11,
     {0xE0, 0xCA, 0x36, 0x7C, 0xCE, 0xE7, 0x58, 0x6F, 0x2B, 0x7D, 0x74, 0x55, 0x05, 0xF1, 0x44, 0x7F},
     {0x1F, 0x35, 0xC9, 0x83, 0x31, 0x18, 0xA7, 0x90, 0xD4, 0x82, 0x8B, 0xAA, 0xFA, 0x0E, 0xBB, 0x80}},
};
// Table numbers, used as indexes into kTables and kTableDescriptorAt. tableEntries has a case for
// five of them; the others are written with no entries.
enum { tBlock, tLayer, tStyle, tLinetype, tView, tUcs, tVport, tAppid, tDimstyle, tVx };

// Where the header keeps the table descriptors of the tables after the first five.
constexpr std::size_t kTableDescriptorAt[10] = {0x2c,  0x36,  0x40,  0x4a,  0x54,
                                                0x3ef, 0x500, 0x512, 0x522, 0x69f};
// 0x6bd is 1725 bytes. With the 2 CRC bytes and the 16-byte sentinel after it, the first model
// space entity starts at offset 1743.
constexpr std::size_t kHeaderSize = 0x6bd; // header variables end; the CRC follows

// Bits of the flag byte in an entity's common part. The first three announce an optional value in
// that part, the last says that further records up to a SEQEND belong to this one.
enum : uint8_t { fColor = 0x01, fLinetype = 0x02, fElevation = 0x04, fFollowedBy = 0x80 };

// A growing byte buffer with the format's value types. The upper-case methods append, low byte
// first for integers; the put* methods overwrite bytes that already exist, which is how sizes,
// addresses and the file header are filled in once they are known.
class Out {
  public:
    std::vector<uint8_t> b;
    std::size_t size() const { return b.size(); }
    void RC(uint8_t v) { b.push_back(v); }
    // Takes an int so that -1 and 0xFFFF both give FF FF. Bits above the sixteenth are dropped
    // without notice, so a value that may be larger has to be checked before it gets here.
    void RS(int v) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    void RL(uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    // Copies the double's bytes as the host holds them, so the file's low-byte-first order relies
    // on a little-endian host.
    void RD(double v) {
        uint8_t t[8];
        std::memcpy(t, &v, 8);
        b.insert(b.end(), t, t + 8);
    }
    void RD2(const Vec3& p) {
        RD(p.x);
        RD(p.y);
    }
    void RD3(const Vec3& p) {
        RD(p.x);
        RD(p.y);
        RD(p.z);
    }
    void raw(const uint8_t* p, std::size_t n) { b.insert(b.end(), p, p + n); }
    void sentinel(const Bytes16& s) { raw(s.data(), s.size()); }
    // A NUL-padded field of n bytes; the text must leave room for the NUL.
    void fixed(const std::string& s, std::size_t n) {
        // Longer text is cut to n - 1 bytes, so at least one NUL follows. Table names do not get
        // cut here, because nameField refuses them first; font files and linetype descriptions can
        // be.
        const std::size_t k = std::min(s.size(), n - 1);
        raw(reinterpret_cast<const uint8_t*>(s.data()), k);
        b.insert(b.end(), n - k, 0);
    }
    // Appends the CRC of everything from the given offset to the end of the buffer. Call it last:
    // bytes of the record changed afterwards would no longer match.
    void crc(std::size_t from) {
        const uint16_t c = crc16(kCrcSeed, b.data() + from, b.size() - from);
        RS(c);
    }
    // The two bytes must already be in the buffer; nothing is grown here.
    void putRS(std::size_t at, int v) {
        b[at] = static_cast<uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    void putRL(std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    }
    void putRD(std::size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }
};

// The way out for anything the format cannot hold. The bytes leave the writer only at the end of
// write(), so a refusal at any point gives the caller no partial file.
[[noreturn]] void refuse(const std::string& why) {
    throw KitError(ErrorCode::InvalidInput, why);
}

// Text in the release's 8-bit code page.
std::string eightBit(const std::string& utf8) {
    return cp1252::fromUtf8(utf8);
}

// The length is tested after the conversion, since the field counts code page bytes: 31 letters é
// take 62 bytes in UTF-8 but 31 here, and fit with the NUL in the 32-byte field. Refusing instead
// of cutting keeps two long names from becoming the same one.
std::string nameField(const std::string& utf8, const char* what) {
    std::string s = eightBit(utf8);
    if (s.size() > 31) refuse(std::string(what) + " name longer than 31 characters: " + utf8);
    return s;
}

bool isLayout(const BlockRecord& b) {
    return b.isLayout();
}

// Writes one database once. planTables decides which records get a table number, the entity
// methods append records that use those numbers, and the headers come last because they hold the
// offsets gathered on the way. Everything is appended to out_, which write() points at a second
// buffer while it makes the block entities. Use a new object for each file: the plan vectors only
// grow and write() moves the result out.
class R12Writer {
  public:
    // Keeps a reference, so the database must outlive the writer.
    explicit R12Writer(const Database& db) : db_(db) {}

    std::vector<uint8_t> write() {
        // Must come first: layers are written by their database index, but blocks, linetypes and
        // styles go through the index tables built here.
        planTables();
        // Reserves the header as zeros so that later offsets are right from the start; header()
        // fills it in and replaces this first CRC at the end.
        out_.b.assign(kHeaderSize, 0);
        out_.crc(0);
        out_.sentinel(kEntitiesBegin);
        entitiesStart_ = static_cast<uint32_t>(out_.size());
        const BlockRecord& model = db_.modelSpace();
        blockSection_ = false;
        for (const auto& e : model.entities)
            entity(*e);
        entitiesEnd_ = static_cast<uint32_t>(out_.size());
        out_.sentinel(kEntitiesEnd);
        // The block table's entries hold where each block's entities begin; they are known only
        // after that section is made, so the section is made apart and its offsets kept.
        std::vector<uint32_t> blockOffsets;
        // Starts empty, so offsets taken while it stands in for out_ count from the start of the
        // block section and not of the file.
        Out blocks;
        {
            // After the swap out_ is the empty buffer and blocks keeps the file so far, which lets
            // entity() and its helpers serve both sections unchanged. The second swap puts them
            // back.
            std::swap(out_, blocks);
            blockSection_ = true;
            // Runs in table order, so blockOffsets[k] belongs to the k-th entry of the block
            // table. The first block gets offset 0.
            for (int32_t k : writtenBlocks_) {
                blockOffsets.push_back(static_cast<uint32_t>(out_.size()));
                blockEntities(*db_.blocks[static_cast<std::size_t>(k)]);
            }
            std::swap(out_, blocks);
        }
        uint32_t tableAt[10];
        uint16_t tableCount[10];
        for (int t = 0; t < 10; ++t) {
            out_.sentinel(kTables[t].begin);
            // Taken after the begin sentinel, so that it addresses the first entry.
            tableAt[t] = static_cast<uint32_t>(out_.size());
            tableCount[t] = static_cast<uint16_t>(tableEntries(t, blockOffsets));
            out_.sentinel(kTables[t].end);
        }
        out_.sentinel(kBlockEntitiesBegin);
        const uint32_t blocksStart = static_cast<uint32_t>(out_.size());
        // Seqend records in blocks point back at their owner by its offset in the section.
        out_.raw(blocks.b.data(), blocks.size());
        out_.sentinel(kBlockEntitiesEnd);
        out_.sentinel(kExtraBegin);
        const uint32_t extraStart = static_cast<uint32_t>(out_.size());
        out_.sentinel(kExtraEnd);
        // Offsets in the block section are combined with the bit 0x40000000. They have to stay
        // below it, otherwise the bit would merge with the offset and the address could not be
        // read back.
        if (out_.size() > 0x3FFFFFFF || blocks.size() > 0x3FFFFFFF)
            refuse("a DWG R11-12 file holds at most 1 GB of entities");

        // Fills the reserved bytes at the front, whereas auxHeader appends at the end; both repeat
        // the same table addresses and counts, so they are given the same arrays.
        header(tableAt, tableCount, blocksStart, static_cast<uint32_t>(blocks.size()), extraStart);
        auxHeader(tableAt, tableCount, blocksStart, extraStart);
        return std::move(out_.b);
    }

  private:
    const Database& db_;
    Out out_;
    // Tells addressOf which kind of address to make; true while the block section is being
    // written.
    bool blockSection_ = false;
    // File offsets of the first model space entity and of the end sentinel after the last; equal
    // when the model space has nothing to write.
    uint32_t entitiesStart_ = 0, entitiesEnd_ = 0;
    std::vector<int32_t> writtenBlocks_;      // db block indexes, in table order
    std::vector<int32_t> blockTableIndex_;    // db block index -> table index (-1: none)
    std::vector<int32_t> linetypeTableIndex_; // db linetype index -> table index (-1 by layer, -2 by block)
    // The way back from table index to database index, in the order the entries are written;
    // linetypeTableIndex_ is its inverse.
    std::vector<int32_t> writtenLinetypes_;
    std::vector<int32_t> writtenStyles_;
    // Database style index to table index, as a text record's style byte needs it.
    std::vector<int32_t> styleTableIndex_;

    void planTables() {
        // Layer indexes and counts go into 16-bit fields, and a signed reading holds no more than
        // 32767.
        if (db_.layers.size() > 32767) refuse("more than 32767 layers");
        blockTableIndex_.assign(db_.blocks.size(), -1);
        for (std::size_t k = 0; k < db_.blocks.size(); ++k) {
            // A layout keeps the -1 set above: it has no table entry, and blockIndexOf refuses an
            // insert that names it. The blocks after it move up, so with a layout at 0 and
            // ordinary blocks at 1 and 2 the table indexes are 0 and 1.
            if (isLayout(*db_.blocks[k])) continue;
            blockTableIndex_[k] = static_cast<int32_t>(writtenBlocks_.size());
            writtenBlocks_.push_back(static_cast<int32_t>(k));
        }
        if (writtenBlocks_.size() > 32767) refuse("more than 32767 blocks");
        linetypeTableIndex_.assign(db_.linetypes.size(), -1);
        for (std::size_t k = 0; k < db_.linetypes.size(); ++k) {
            // Compared in upper case, so the spelling in the database does not matter. The two
            // special names get no table entry; beginRecord turns their negative marks into an
            // absent field or a reserved number.
            const std::string u = upperName(db_.linetypes[k].name);
            if (u == "BYLAYER") continue;
            if (u == "BYBLOCK") {
                linetypeTableIndex_[k] = -2;
                continue;
            }
            linetypeTableIndex_[k] = static_cast<int32_t>(writtenLinetypes_.size());
            writtenLinetypes_.push_back(static_cast<int32_t>(k));
        }
        styleTableIndex_.assign(db_.textStyles.size(), 0);
        for (std::size_t k = 0; k < db_.textStyles.size(); ++k) {
            styleTableIndex_[k] = static_cast<int32_t>(writtenStyles_.size());
            writtenStyles_.push_back(static_cast<int32_t>(k));
        }
        // A text record has one byte for its style, which 255 styles fill with 0 to 254. The
        // linetype limit keeps real indexes well under 0x7FFE and 0x7FFF, which stand for by block
        // and by layer.
        if (writtenStyles_.size() > 255 || writtenLinetypes_.size() > 32000)
            refuse("more than 255 text styles or 32000 linetypes");
    }

    // ------------------------------------------------------------------ tables
    std::size_t tableEntries(int t, const std::vector<uint32_t>& blockOffsets) {
        std::size_t n = 0;
        // Writes the 35 bytes every entry starts with and returns where they began, which finish
        // needs for the size check and the CRC. It also counts the entry.
        auto begin = [&](uint8_t flag, const std::string& name) {
            const std::size_t at = out_.size();
            out_.RC(flag);
            out_.fixed(name, 32);
            out_.RS(-1); // use count, not kept
            ++n;
            return at;
        };
        // The 2 added are the CRC that follows. A layer, for example, has 35 + 2 for the colour +
        // 2 for the linetype + 2 = 41. A mismatch means that the fields written and kTables
        // disagree, and readers that step by entry size would lose their place.
        auto finish = [&](std::size_t at) {
            if (out_.size() - at + 2 != kTables[t].itemSize) refuse("table entry layout");
            out_.crc(at);
        };
        switch (t) {
        case tBlock:
            for (std::size_t k = 0; k < writtenBlocks_.size(); ++k) {
                const BlockRecord& b = *db_.blocks[static_cast<std::size_t>(writtenBlocks_[k])];
                // Only the lowest bit of the record's own flags is kept; 0x02 is worked out anew
                // from the entities, so it is set when there is an attribute definition that is
                // not erased.
                uint8_t flag = 0x40 | (b.flags & 0x01);
                for (const auto& e : b.entities)
                    if (!e->erased && e->isA() == ClassId::AttributeDefinition) flag |= 0x02;
                const std::size_t at = begin(flag, nameField(b.name, "block"));
                // The bit marks the address as relative to the block section; the rest is where
                // the block's opening record starts.
                out_.RL(0x40000000u | blockOffsets[k]);
                out_.RS(-1);
                out_.RC(0xFF);
                out_.RC(0xFF);
                finish(at);
            }
            break;
        case tLayer:
            for (const LayerRecord& l : db_.layers) {
                const std::size_t at = begin(l.frozen ? 1 : 0, nameField(l.name, "layer"));
                // The sign is free to mean off: colour 7 is written as 7 when the layer is on and
                // as -7 when it is off. An index of 0 becomes 1, since a zero could not carry the
                // sign.
                int colour = std::clamp<int>(std::abs(l.colorIndex), 1, 255);
                if (l.isOff()) colour = -colour;
                out_.RS(colour);
                const int32_t lt = l.linetypeIndex >= 0 && static_cast<std::size_t>(l.linetypeIndex) <
                                                               linetypeTableIndex_.size()
                                       ? linetypeTableIndex_[static_cast<std::size_t>(l.linetypeIndex)]
                                       : -1;
                // A layer cannot take its linetype from a layer or a block, so both negative
                // marks, and an index out of range, become the continuous linetype.
                out_.RS(lt >= 0 ? lt : continuousIndex());
                finish(at);
            }
            break;
        case tStyle:
            for (int32_t k : writtenStyles_) {
                const TextStyleRecord& s = db_.textStyles[static_cast<std::size_t>(k)];
                const std::size_t at = begin(s.isShapeFile ? 1 : 0, nameField(s.name, "text style"));
                out_.RD(s.textSize);
                out_.RD(s.xScale);
                out_.RD(s.obliquingAngle);
                out_.RC(static_cast<uint8_t>(s.generationFlags));
                out_.RD(s.priorSize);
                out_.fixed(eightBit(s.fontFile), 64);
                out_.fixed(eightBit(s.bigFontFile), 64);
                finish(at);
            }
            break;
        case tLinetype:
            for (int32_t k : writtenLinetypes_) {
                const LinetypeRecord& lt = db_.linetypes[static_cast<std::size_t>(k)];
                // The entry has exactly twelve dash slots, so a longer pattern is refused rather
                // than shortened into a different linetype.
                if (lt.dashes.size() > 12) refuse("linetype " + lt.name + " has more than 12 dashes");
                const std::size_t at = begin(0, nameField(lt.name, "linetype"));
                out_.fixed(eightBit(lt.description), 48);
                out_.RC('A');
                out_.RC(static_cast<uint8_t>(lt.dashes.size()));
                out_.RD(lt.patternLength);
                // Unused slots are filled with zeros to keep the entry at its fixed size: twelve
                // doubles, 96 bytes, however many dashes there are.
                for (std::size_t d = 0; d < 12; ++d)
                    out_.RD(d < lt.dashes.size() ? lt.dashes[d] : 0.0);
                finish(at);
            }
            break;
        case tAppid:
            for (const RegAppRecord& a : db_.regApps) {
                const std::size_t at = begin(0, nameField(a.name, "application"));
                finish(at);
            }
            break;
        // The remaining tables get no entries, which leaves their two sentinels back to back and a
        // count of 0 in the headers.
        default:
            break;
        }
        return n;
    }

    // The table index of "Continuous", or 0, the first linetype written, when the database has
    // none by that name.
    int continuousIndex() const {
        const int32_t c = db_.findLinetype("Continuous");
        if (c >= 0 && linetypeTableIndex_[static_cast<std::size_t>(c)] >= 0)
            return linetypeTableIndex_[static_cast<std::size_t>(c)];
        return 0;
    }

    // ------------------------------------------------------------------ header
    void header(const uint32_t* tableAt, const uint16_t* tableCount, uint32_t blocksStart,
                uint32_t blocksSize, uint32_t extraStart) {
        Out& o = out_;
        // Fields are addressed by their fixed offsets and overwrite the zeros reserved in write();
        // what is not set here stays zero.
        std::memcpy(o.b.data(), "AC1009", 6);
        o.b[0x0c] = 1;
        o.putRS(0x0d, 3);   // entity sections
        o.putRS(0x0f, 5);   // tables in the first list
        o.putRS(0x11, 205); // header variables
        o.putRL(0x14, entitiesStart_);
        o.putRL(0x18, entitiesEnd_);
        o.putRL(0x1c, blocksStart);
        o.putRL(0x20, 0x40000000u | blocksSize);
        o.putRL(0x24, extraStart);
        o.putRL(0x28, 0x80000000u);
        // A descriptor takes 10 bytes: entry size, count, a zero word and the address. The first
        // five stand next to each other from 0x2c, so table 3 is at 0x2c + 30 = 0x4a; the others
        // are scattered among the header variables.
        for (int t = 0; t < 10; ++t) {
            const std::size_t at = kTableDescriptorAt[t];
            o.putRS(at, kTables[t].itemSize);
            o.putRS(at + 2, tableCount[t]);
            o.putRS(at + 4, 0);
            o.putRL(at + 6, tableAt[t]);
        }
        // Extents, limits and view as a fresh drawing of this extent would have them.
        Vec3 lo = db_.extMin, hi = db_.extMax;
        // The test is written as a negation so that it also catches NaN, for which each comparison
        // is false. Inverted extents, as an empty drawing may have, become a single point at the
        // origin.
        if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) lo = hi = Vec3{};
        o.putRD(0x78, lo.x);
        o.putRD(0x80, lo.y);
        o.putRD(0x88, lo.z);
        o.putRD(0x90, hi.x);
        o.putRD(0x98, hi.y);
        o.putRD(0xa0, hi.z);
        o.putRD(0xb8, 12.0); // limits
        o.putRD(0xc0, 9.0);
        // The view is centred on the extents and made as large as their longer side, but at least
        // 9. Extents from (0, 0) to (100, 40) give the centre (50, 20) and the size 100.
        o.putRD(0xc8, (lo.x + hi.x) / 2);
        o.putRD(0xd0, (lo.y + hi.y) / 2);
        o.putRD(0xe0, std::max(9.0, std::max(hi.x - lo.x, hi.y - lo.y)));
        o.putRD(0xea, 1.0); // snap unit
        o.putRD(0xf2, 1.0);
        o.putRS(0x12a, 1); // regeneration
        o.putRS(0x12c, 1); // fill
        o.putRS(0x130, 2); // drag
        o.putRD(0x132, 1.0);
        o.putRD(0x13a, 0.2);
        o.putRD(0x142, 0.05);
        o.putRD(0x15c, 1.0);
        // A units code outside 1 to 5 is written as 2, decimal.
        o.putRS(0x164, db_.linearUnits > 0 && db_.linearUnits <= 5 ? db_.linearUnits : 2);
        o.putRS(0x166, 4);
        o.putRD(0x17a, 0.1);
        o.putRS(0x192, 1); // attributes shown normally
        std::memcpy(o.b.data() + 0x194, "acad", 4);
        o.putRD(0x1a3, 1.0);    // dimension scale
        o.putRD(0x1ab, 0.18);   // arrow size
        o.putRD(0x1b3, 0.0625); // extension line offset
        o.putRD(0x1bb, 0.38);   // baseline spacing
        o.putRD(0x1c3, 0.18);   // extension line extension
        o.putRD(0x1db, 0.18);   // dimension text height
        o.putRD(0x1e3, 0.09);   // centre mark
        o.b[0x1f5] = 1;
        o.b[0x1f6] = 1;
        o.putRD(0x241, 0.0); // view direction (0, 0, 1)
        o.putRD(0x249, 1.0);
        o.putRS(0x2e3, 1);
        o.putRS(0x317, 100);
        o.putRS(0x31b, 256);    // current colour by layer
        o.putRS(0x31d, 0x7FFF); // current linetype by layer
        // Splits a Julian date into whole days and milliseconds of the day, 4 bytes each:
        // 2440587.5 becomes 2440587 and 43200000. The range test also turns away NaN and an unset
        // date of 0, which would not convert to sensible integers.
        auto date = [&o](std::size_t at, double julian) {
            if (!(julian > 0 && julian < 1e7)) julian = 2440587.5; // 1 January 1970
            const double days = std::floor(julian);
            o.putRL(at, static_cast<uint32_t>(days));
            o.putRL(at + 4, static_cast<uint32_t>(std::lround((julian - days) * 86400000.0)) % 86400000u);
        };
        date(0x31f, db_.createDate);
        date(0x327, db_.updateDate);
        o.putRS(0x33f, 1);
        o.putRS(0x341, 1);
        o.putRD(0x35f, 0.0);
        o.b[0x3a2] = 2;
        o.b[0x3a3] = 1; // associative dimensions
        o.b[0x3a4] = 1;
        o.putRD(0x3c5, 25.4);
        o.putRD(0x3cd, 1.0);
        o.putRS(0x3d5, 8);
        o.putRS(0x3d9, 1);
        o.putRS(0x3ed, 1);
        o.putRS(0x3f9, 30);  // code page ANSI_1252, as the later releases number it
        o.putRD(0x413, 1.0); // UCS x axis
        o.putRD(0x433, 1.0); // UCS y axis
        o.putRD(0x45b, 50.0);
        for (std::size_t at = 0x4f6; at <= 0x4fe; at += 2)
            o.putRS(at, 6); // surface divisions
        o.putRS(0x50c, 6);
        o.putRS(0x50e, 1);
        o.putRS(0x510, -1);
        o.putRS(0x51c, 1);
        o.putRS(0x537, 3);
        o.putRS(0x539, 70);
        o.putRD(0x5df, 1.0);
        o.putRD(0x5ff, 1.0); // paper space UCS x axis
        o.putRD(0x61f, 1.0); // paper space UCS y axis
        o.putRS(0x62f, -1);
        o.putRS(0x631, 1); // model space shown
        for (int k = 0; k < 3; ++k) {
            o.putRD(0x637 + 8 * static_cast<std::size_t>(k), 1e20);
            o.putRD(0x64f + 8 * static_cast<std::size_t>(k), -1e20);
        }
        o.putRD(0x677, 12.0);
        o.putRD(0x67f, 9.0);
        o.putRS(0x6a9, 16);
        o.putRD(0x6ab, 0.09);
        // Has to stay after the last field is set, since it covers all of the header. It
        // overwrites the CRC that write() put there over the zeros.
        const uint16_t c = crc16(kCrcSeed, o.b.data(), kHeaderSize);
        o.putRS(kHeaderSize, c);
    }

    void auxHeader(const uint32_t* tableAt, const uint16_t* tableCount, uint32_t blocksStart,
                   uint32_t extraStart) {
        Out& o = out_;
        // The address of the begin sentinel, not of the data after it; the block repeats it near
        // its end.
        const uint32_t auxAt = static_cast<uint32_t>(o.size());
        o.sentinel(kAuxBegin);
        const std::size_t from = o.size();
        o.RS(16);  // variables
        // The sum of what follows plus the two words here: 4 + 16 for addresses + 10 zero bytes +
        // 2 for the table count + 10 tables of 10 bytes + 4 for its own address + 2 for the CRC =
        // 138. Change it together with the fields.
        o.RS(138); // bytes between the sentinels
        o.RL(entitiesStart_);
        o.RL(entitiesEnd_);
        o.RL(blocksStart);
        o.RL(extraStart);
        o.RS(0);
        for (int k = 0; k < 8; ++k)
            o.RC(0);
        o.RS(10);
        for (int t = 0; t < 10; ++t) {
            o.RS(kTables[t].auxNumber);
            o.RS(kTables[t].itemSize);
            o.RS(tableCount[t]);
            o.RL(tableAt[t]);
        }
        o.RL(auxAt);
        o.crc(from);
        o.sentinel(kAuxEnd);
    }

    // ------------------------------------------------------------------ entities
    // The common part: returns where the record starts; the size is set by endRecord.
    struct Rec {
        // An offset into out_ rather than a pointer, because the buffer may move in memory as the
        // record grows.
        std::size_t at;
    };

    // Writes 8 fixed bytes (type, flags, size, layer, opts) and then the optional colour, linetype
    // and elevation. The flags are derived from the entity, so a field and its bit go together.
    // opts announces the fields of the particular type; the caller passes it first and must then
    // write exactly those fields. Close each record with endRecord before opening the next.
    Rec beginRecord(int type, const Entity& e, uint8_t flags, uint16_t opts, bool elevated,
                    double elevation) {
        Rec r{out_.size()};
        uint8_t f = flags;
        // Stays -1 for by layer and for an index outside 1 to 255, and the colour byte is then
        // left out. By block is a real value, 0, and true colours are reduced to the nearest
        // index.
        int colour = -1;
        if (e.color.isByBlock())
            colour = 0;
        else if (e.color.isTrueColor())
            colour = nearestAci(e.color.red, e.color.green, e.color.blue);
        else if (!e.color.isByLayer() && e.color.index >= 1 && e.color.index <= 255)
            colour = e.color.index;
        if (colour >= 0) f |= fColor;
        // -1 means by layer and leaves the field out; -2 means by block and is written as 0x7FFE
        // below. An index out of range counts as by layer.
        int lt = -1;
        if (e.linetypeIndex >= 0 && static_cast<std::size_t>(e.linetypeIndex) < linetypeTableIndex_.size())
            lt = linetypeTableIndex_[static_cast<std::size_t>(e.linetypeIndex)];
        if (lt != -1) f |= fLinetype;
        if (elevated) f |= fElevation;
        out_.RC(static_cast<uint8_t>(type));
        out_.RC(f);
        // Holds the place of the size, which endRecord fills in.
        out_.RS(0);
        // An index out of range falls back to layer 0, the first in the table, so the record does
        // not name an entry that is not there.
        const int32_t layer = e.layerIndex >= 0 && static_cast<std::size_t>(e.layerIndex) < db_.layers.size()
                                  ? e.layerIndex
                                  : 0;
        out_.RS(layer);
        out_.RS(opts);
        if (f & fColor) out_.RC(static_cast<uint8_t>(colour));
        if (f & fLinetype) out_.RS(lt == -2 ? 0x7FFE : lt);
        // Lines, points and faces carry full 3D points, so they have no elevation value.
        const bool flat = type == 1 || type == 2 || type == 22;
        if (elevated && !flat) out_.RD(elevation);
        return r;
    }

    // Sets the size before taking the CRC, because the CRC covers the size field. The size counts
    // the CRC too: a circle by layer at elevation 0 has 8 bytes of common part + 16 for the centre
    // + 8 for the radius + 2 = 34.
    void endRecord(const Rec& r) {
        const std::size_t size = out_.size() - r.at + 2;
        if (size > 0x7FFF) refuse("an entity longer than 32767 bytes");
        out_.putRS(r.at + 2, static_cast<int>(size));
        out_.crc(r.at);
    }

    // A record's own address as a SEQEND names it: model space by file offset, blocks by their
    // section's offset.
    uint32_t addressOf(const Rec& r) const {
        // In a block, a record at 0x120 of the section is addressed as 0x40000120; the same
        // position in the model space buffer would be just its offset in the file.
        return blockSection_ ? (0x40000000u | static_cast<uint32_t>(r.at)) : static_cast<uint32_t>(r.at);
    }

    // Closes the records opened by one with fFollowedBy. It takes colour, linetype and layer from
    // the owner and holds the address of the owner's record, so ownerRec must come from the same
    // section.
    void seqend(const Entity& owner, const Rec& ownerRec) {
        Rec r = beginRecord(17, owner, 0, 0, false, 0);
        out_.RL(addressOf(ownerRec));
        endRecord(r);
    }

    // An exact comparison: (0, 0, -1) counts as tilted and is written out. The option bit, the
    // conversion to object coordinates and the extrusion field all rest on this one test, so that
    // they agree.
    static bool tilted(const Entity& e) { return !(e.normal == kZAxis); }

    // A planar entity's point in its object coordinates.
    static Vec3 ocs(const Entity& e, const Vec3& p) {
        if (!tilted(e)) return p;
        return Ocs(e.normal).toOcs(p);
    }

    // Frames the block's entities between an opening record (type 12) and a closing one (type 13).
    // Both are written for an empty block too, so each table entry has something to point at.
    void blockEntities(const BlockRecord& b) {
        // The block's base point is its BLOCK record's insertion point.
        struct Anchor : Entity {
            // beginRecord reads colour, linetype and layer from an entity, and a block record has
            // none of its own; this one lends it those of a newly made Entity. Its overrides are
            // not called here.
            Anchor() : Entity(ClassId::Entity) {}
            std::unique_ptr<Entity> clone() const override { return nullptr; }
            bool transformBy(const Matrix3d&) override { return true; }
        } anchor;
        // Option 0x04 announces the name that follows the base point; the base point's z goes into
        // the elevation and is left out when 0.
        Rec r = beginRecord(12, anchor, 0, 0x04, b.basePoint.z != 0, b.basePoint.z);
        out_.RD2(b.basePoint);
        text(b.name);
        endRecord(r);
        for (const auto& e : b.entities)
            entity(*e);
        Rec end = beginRecord(13, anchor, 0, 0, false, 0);
        endRecord(end);
    }

    // A 16-bit length and then the bytes, with no NUL. The length is that of the converted text,
    // and an empty text is just a zero length.
    void text(const std::string& utf8) {
        const std::string s = eightBit(utf8);
        if (s.size() > 32767) refuse("a text longer than 32767 characters");
        out_.RS(static_cast<int>(s.size()));
        out_.raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }

    // Writes the normal only for a tilted entity, so the caller must have set its option bit by
    // the same test; otherwise the reader would take the wrong bytes for the next field.
    void extrusion(const Entity& e) {
        if (tilted(e)) out_.RD3(e.normal);
    }

    // Chooses the record form by the entity's exact class. One entity may give several records, as
    // polylines and inserts with attributes do; an erased one gives none.
    void entity(const Entity& e) {
        // Entities known by their kind only hold nothing to write.
        if (e.erased || dynamic_cast<const OtherEntity*>(&e)) return;
        switch (e.isA()) {
        case ClassId::Line: {
            auto& l = static_cast<const Line&>(e);
            // Line ends are kept in world coordinates with their own z, so nothing is converted
            // even when the normal is tilted.
            Rec r = beginRecord(1, e, 0, tilted(e) ? 1 : 0, false, 0);
            out_.RD3(l.start);
            out_.RD3(l.end);
            extrusion(e);
            endRecord(r);
            return;
        }
        case ClassId::Point: {
            auto& p = static_cast<const Point&>(e);
            Rec r = beginRecord(2, e, 0, tilted(e) ? 1 : 0, false, 0);
            out_.RD3(p.position);
            extrusion(e);
            endRecord(r);
            return;
        }
        case ClassId::Circle:
        case ClassId::Arc: {
            const bool arc = e.isA() == ClassId::Arc;
            // The centre in object coordinates is split in two: x and y go in the body, z in the
            // common part. With the normal along z, (3, 4, 5) gives elevation 5 and the point (3,
            // 4).
            const Vec3 c =
                ocs(e, arc ? static_cast<const Arc&>(e).center : static_cast<const Circle&>(e).center);
            Rec r = beginRecord(arc ? 8 : 3, e, 0, tilted(e) ? 1 : 0, c.z != 0, c.z);
            out_.RD2(c);
            if (arc) {
                auto& a = static_cast<const Arc&>(e);
                out_.RD(a.radius);
                out_.RD(a.startAngle);
                out_.RD(a.endAngle);
            } else {
                out_.RD(static_cast<const Circle&>(e).radius);
            }
            extrusion(e);
            endRecord(r);
            return;
        }
        case ClassId::Text:
        case ClassId::AttributeDefinition:
        case ClassId::Attribute:
            textRecord(static_cast<const Text&>(e));
            return;
        case ClassId::Solid:
        case ClassId::Trace: {
            const bool solid = e.isA() == ClassId::Solid;
            const auto& corners =
                solid ? static_cast<const Solid&>(e).corners : static_cast<const Trace&>(e).corners;
            // The record has room for one elevation, taken from the first corner; all four are
            // converted first so that, lying in one plane, they share it.
            std::array<Vec3, 4> c;
            for (std::size_t k = 0; k < 4; ++k)
                c[k] = ocs(e, corners[k]);
            Rec r = beginRecord(solid ? 11 : 9, e, 0, tilted(e) ? 1 : 0, c[0].z != 0, c[0].z);
            for (const Vec3& p : c)
                out_.RD2(p);
            extrusion(e);
            endRecord(r);
            return;
        }
        case ClassId::Face: {
            auto& f = static_cast<const Face&>(e);
            // Corners are full 3D points, so the face needs neither elevation nor normal. The edge
            // mask follows only if some edge is invisible: a value of 5 hides the first and the
            // third.
            Rec r = beginRecord(22, e, 0, f.invisibleEdges ? 1 : 0, false, 0);
            for (const Vec3& p : f.corners)
                out_.RD3(p);
            if (f.invisibleEdges) out_.RS(f.invisibleEdges & 0x0F);
            endRecord(r);
            return;
        }
        case ClassId::Polyline3d: {
            auto& p = static_cast<const Polyline3d&>(e);
            // The polyline's own record holds just its flags; the points follow as records of
            // their own, up to the SEQEND.
            Rec r = beginRecord(19, e, fFollowedBy, 0x01, false, 0);
            out_.RC(static_cast<uint8_t>(8 | (p.closed ? 1 : 0)));
            endRecord(r);
            for (const Vertex3d& v : p.vertices) {
                // Each vertex has its own z as elevation, unlike those of a 2D polyline, which
                // share one. Its flag byte is always written, since 32 marks it as a 3D polyline
                // vertex.
                Rec vr = beginRecord(20, e, 0, 0x08, v.position.z != 0, v.position.z);
                out_.RD2(v.position);
                out_.RC(static_cast<uint8_t>(32 | (v.type == VertexType::Control ? 16 : 0)));
                endRecord(vr);
            }
            seqend(e, r);
            return;
        }
        case ClassId::Polyline2d: {
            auto& p = static_cast<const Polyline2d&>(e);
            // One elevation serves the whole polyline: the z of the first vertex in object
            // coordinates, or 0 when there are no vertices.
            const double z = p.vertices.empty() ? 0.0 : ocs(e, p.vertices.front().position).z;
            // 1 is closed, 2 curve-fitted and 4 spline-fitted. A closed polyline with curve type 6
            // gets 1 + 4 = 5, and the options then announce both the flag byte and the curve type.
            int flags = p.closed ? 1 : 0;
            if (p.curveType == 2) flags |= 2;
            if (p.curveType == 5 || p.curveType == 6) flags |= 4;
            uint16_t opts = flags ? 0x01 : 0;
            if (tilted(e)) opts |= 0x08;
            if (flags & 4) opts |= 0x100;
            Rec r = beginRecord(19, e, fFollowedBy, opts, z != 0, z);
            if (opts & 0x01) out_.RC(static_cast<uint8_t>(flags));
            if (opts & 0x08) out_.RD3(e.normal);
            if (opts & 0x100) out_.RS(p.curveType);
            endRecord(r);
            for (const Vertex3d& v : p.vertices) {
                // Only x and y of the converted point are written; the elevation is the shared z.
                const Vec3 q = ocs(e, v.position);
                const int vf = v.type == VertexType::Control ? 16 : v.type == VertexType::Fit ? 1 : 0;
                uint16_t vo = 0;
                // Straight segments leave out the bulge and ordinary vertices the flag byte, so a
                // plain vertex is the common part, two coordinates and the CRC.
                if (v.bulge != 0) vo |= 0x04;
                if (vf) vo |= 0x08;
                Rec vr = beginRecord(20, e, 0, vo, z != 0, z);
                out_.RD2(q);
                if (vo & 0x04) out_.RD(v.bulge);
                if (vo & 0x08) out_.RC(static_cast<uint8_t>(vf));
                endRecord(vr);
            }
            seqend(e, r);
            return;
        }
        case ClassId::BlockReference:
        case ClassId::MInsertBlock:
            insertRecord(static_cast<const BlockReference&>(e));
            return;
        default:
            // The switch compares exact classes, whereas this asks for the base class and so takes
            // in the whole dimension family.
            if (e.isKindOf(ClassId::Dimension)) {
                dimensionRecord(static_cast<const Dimension&>(e));
                return;
            }
            // Throwing, rather than passing over the entity, keeps a file from being written with
            // parts of the drawing silently gone.
            refuse(std::string("DWG R11-12 has no form for an entity of class ") + className(e.isA()));
        }
    }

    // One writer for text, attribute definitions and attributes. They have the same fields, but
    // the option bits of the two attribute kinds sit one place higher and end differently.
    void textRecord(const Text& t) {
        const bool plain = t.isA() == ClassId::Text;
        // The shift of the shared option bits. A rotation is bit 0x01 in a text and 0x02 in an
        // attribute.
        const int base = plain ? 0 : 1;
        const Vec3 ins = ocs(t, t.position);
        const Vec3 align = ocs(t, t.alignmentPoint);
        // The alignment point has a meaning only when one of the two modes is set; otherwise it is
        // left out and the insertion point stands alone.
        const bool aligned = t.horizontalMode != 0 || t.verticalMode != 0;
        // Style 0 is what an absent field means, so index 0, a negative one and one out of range
        // all end as no style byte.
        int32_t style = 0;
        if (t.styleIndex > 0 && static_cast<std::size_t>(t.styleIndex) < styleTableIndex_.size())
            style = styleTableIndex_[static_cast<std::size_t>(t.styleIndex)];
        uint16_t opts = 0;
        if (t.rotation != 0) opts |= 1u << (base + 0);
        if (t.widthFactor != 1) opts |= 1u << (base + 1);
        if (t.oblique != 0) opts |= 1u << (base + 2);
        if (style != 0) opts |= 1u << (base + 3);
        if (t.generationFlags != 0) opts |= 1u << (base + 4);
        if (t.horizontalMode != 0) opts |= 1u << (base + 5);
        if (aligned) opts |= 1u << (base + 6);
        if (plain) {
            if (t.verticalMode != 0) opts |= 1u << 8;
        } else {
            if (tilted(t)) opts |= 1u << 8;
            if (t.verticalMode != 0) opts |= 1u << 9;
        }
        const int type = plain ? 7 : t.isA() == ClassId::Attribute ? 16 : 15;
        Rec r = beginRecord(type, t, 0, opts, ins.z != 0, ins.z);
        out_.RD2(ins);
        out_.RD(t.height);
        text(t.textString);
        if (t.isA() == ClassId::AttributeDefinition) {
            auto& a = static_cast<const AttributeDefinition&>(t);
            text(a.prompt);
            text(a.tag);
            out_.RC(static_cast<uint8_t>(a.flags));
        } else if (t.isA() == ClassId::Attribute) {
            auto& a = static_cast<const Attribute&>(t);
            text(a.tag);
            out_.RC(static_cast<uint8_t>(a.flags));
        }
        // The optional fields follow in ascending order of their bits, and each is tested by the
        // bit already written in opts, so what is announced and what is written cannot differ.
        if (opts & (1u << (base + 0))) out_.RD(t.rotation);
        if (opts & (1u << (base + 1))) out_.RD(t.widthFactor);
        if (opts & (1u << (base + 2))) out_.RD(t.oblique);
        if (opts & (1u << (base + 3))) out_.RC(static_cast<uint8_t>(style));
        if (opts & (1u << (base + 4))) out_.RC(static_cast<uint8_t>(t.generationFlags));
        if (opts & (1u << (base + 5))) out_.RC(static_cast<uint8_t>(t.horizontalMode));
        if (opts & (1u << (base + 6))) out_.RD2(align);
        if (plain) {
            if (opts & (1u << 8)) out_.RC(static_cast<uint8_t>(t.verticalMode));
        } else {
            if (opts & (1u << 8)) out_.RD3(t.normal);
            if (opts & (1u << 9)) out_.RC(static_cast<uint8_t>(t.verticalMode));
        }
        endRecord(r);
    }

    // Turns a block name into its number in the written table. A name that is unknown or belongs
    // to a layout is refused, as the record would otherwise point at no entry or at a wrong one.
    int blockIndexOf(const std::string& name) const {
        const int32_t k = db_.findBlock(name);
        if (k < 0 || blockTableIndex_[static_cast<std::size_t>(k)] < 0) refuse("no block named " + name);
        return blockTableIndex_[static_cast<std::size_t>(k)];
    }

    void insertRecord(const BlockReference& ref) {
        const Vec3 ins = ocs(ref, ref.position);
        // Each bit stands for a value that differs from its default: scale 1, rotation 0, one
        // column or row, spacing 0. An insert scaled by 2 in x and turned, with nothing else, has
        // 0x01 + 0x04 = 5 and writes two extra doubles.
        uint16_t opts = 0;
        if (ref.scale.x != 1) opts |= 0x01;
        if (ref.scale.y != 1) opts |= 0x02;
        if (ref.rotation != 0) opts |= 0x04;
        if (ref.scale.z != 1) opts |= 0x08;
        if (ref.columns > 1) opts |= 0x10;
        if (ref.rows > 1) opts |= 0x20;
        if (ref.columnSpacing != 0) opts |= 0x40;
        if (ref.rowSpacing != 0) opts |= 0x80;
        if (tilted(ref)) opts |= 0x100;
        if (ref.columns > 32767 || ref.rows > 32767)
            refuse("an insert array of more than 32767 columns or rows");
        const int block = blockIndexOf(ref.blockName);
        // The attributes are records of their own after the insert, so the insert must announce
        // them by fFollowedBy and a SEQEND must end them. Without attributes neither is written.
        const bool attributes = !ref.attributes.empty();
        Rec r = beginRecord(14, ref, attributes ? fFollowedBy : 0, opts, ins.z != 0, ins.z);
        out_.RS(block);
        out_.RD2(ins);
        if (opts & 0x01) out_.RD(ref.scale.x);
        if (opts & 0x02) out_.RD(ref.scale.y);
        if (opts & 0x04) out_.RD(ref.rotation);
        if (opts & 0x08) out_.RD(ref.scale.z);
        if (opts & 0x10) out_.RS(ref.columns);
        if (opts & 0x20) out_.RS(ref.rows);
        if (opts & 0x40) out_.RD(ref.columnSpacing);
        if (opts & 0x80) out_.RD(ref.rowSpacing);
        if (opts & 0x100) out_.RD3(ref.normal);
        endRecord(r);
        if (!attributes) return;
        for (const auto& a : ref.attributes)
            textRecord(*a);
        // Given the insert's record, not the last attribute's, as the owner to point back at.
        seqend(ref, r);
    }

    void dimensionRecord(const Dimension& d) {
        static const std::pair<ClassId, int> kTypes[] = {
            {ClassId::RotatedDimension, 0},      {ClassId::AlignedDimension, 1},
            {ClassId::Angular2LineDimension, 2}, {ClassId::DiametricDimension, 3},
            {ClassId::RadialDimension, 4},       {ClassId::Point3AngularDimension, 5},
            {ClassId::OrdinateDimension, 6}};
        // Only the low four bits name the kind. The entity's class has the last word: a
        // RadialDimension is written as 4 whatever its stored type says, and the stored number
        // counts only for a class not in the list.
        int type = d.dimensionType & 0x0F;
        for (const auto& [cls, t] : kTypes)
            if (d.isA() == cls) type = t;
        const bool offset = d.blockOffset.x != 0 || d.blockOffset.y != 0;
        // 0x02 is set for each dimension, because the kind byte is always written; the offset and
        // the text are announced only when present.
        uint16_t opts = 0x02;
        if (offset) opts |= 0x01;
        if (!d.dimensionText.empty()) opts |= 0x04;
        // A dimension with no block gets -1, but a block that is named and not found is refused
        // like that of an insert.
        const int block = d.blockName.empty() ? -1 : blockIndexOf(d.blockName);
        Rec r = beginRecord(23, d, 0, opts, false, 0);
        out_.RS(block);
        out_.RD3(d.definitionPoint);
        out_.RD2(d.textPosition);
        if (offset) out_.RD2(d.blockOffset);
        out_.RC(static_cast<uint8_t>(type));
        if (opts & 0x04) text(d.dimensionText);
        endRecord(r);
    }
};

} // namespace

std::vector<uint8_t> writeDwgR12(const Database& db, HostServices* services) {
    // Checked first because the writer takes the model space without asking whether there is one.
    if (db.getModelSpaceId() < 0) throw KitError(ErrorCode::InvalidInput, "no model space");
    // Running out of memory while the buffers grow reaches the caller as a KitError, like the
    // refusals, which pass through unchanged.
    try {
        (void)services;
        R12Writer w(db);
        return w.write();
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

} // namespace kit::dwg
