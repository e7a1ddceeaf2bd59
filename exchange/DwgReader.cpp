// DWG reader: releases 13 to 2018 into the same kit database the DXF reader fills.
//
// The container layer gives the logical sections (header, classes, object map, objects); the
// R13-R2000 container is read here, the paged containers of 2004 and later by DwgPages*.cpp.
// For R13-R2000 the object section is the whole file and object-map offsets are absolute.
//
// Objects are bit streams: a main stream, a handle stream at its end and, from R2007, a string
// stream before the handle stream. Every object is read inside its own byte range; a count or a
// size read from the file is checked against the bits left before anything is sized by it.
// A damaged file is refused as a whole with a KitError; nothing half-read is returned.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "Cp1252.h"
#include "DwgBits.h"
#include "DwgOldReleases.h"
#include "DwgSections.h"
#include "KitFiles.h"
#include "KitText.h"
#include "LargeMemory.h"

namespace kit {

namespace dwg {

namespace {

// Object types with a fixed number; class-based types (500 and up) are found by DXF name.
enum Type : int {
    kText = 1,
    kAttrib = 2,
    kAttdef = 3,
    kBlock = 4,
    kEndblk = 5,
    kSeqend = 6,
    kInsert = 7,
    kMinsert = 8,
    kVertex2d = 10,
    kVertex3d = 11,
    kVertexMesh = 12,
    kVertexPface = 13,
    kVertexPfaceFace = 14,
    kPolyline2d = 15,
    kPolyline3d = 16,
    kArc = 17,
    kCircle = 18,
    kLine = 19,
    // The dimension numbers run from 20 to 26 without a gap, and dimension() relies on that: it
    // subtracts kDimOrdinate from the type to index its tables of class and DXF type number. A
    // type added or moved here needs the same change in both tables.
    kDimOrdinate = 20,
    kDimLinear = 21,
    kDimAligned = 22,
    kDimAng3Pt = 23,
    kDimAng2Ln = 24,
    kDimRadius = 25,
    kDimDiameter = 26,
    kPoint = 27,
    kFace3d = 28,
    kPolylinePface = 29,
    kPolylineMesh = 30,
    kSolid = 31,
    kTrace = 32,
    kShape = 33,
    kViewport = 34,
    kEllipse = 35,
    kSpline = 36,
    kRegion = 37,
    kSolid3d = 38,
    kBody = 39,
    kRay = 40,
    kXline = 41,
    kDictionary = 42,
    kOleFrame = 43,
    kMText = 44,
    kLeader = 45,
    kTolerance = 46,
    kMline = 47,
    kBlockControl = 48,
    kBlockHeader = 49,
    kLayerControl = 50,
    kLayer = 51,
    kStyleControl = 52,
    kStyle = 53,
    kLtypeControl = 56,
    kLtype = 57,
    kViewControl = 60,
    kUcsControl = 62,
    kVportControl = 64,
    kAppidControl = 66,
    kAppid = 67,
    kDimstyleControl = 68,
    kVxControl = 70,
    kOle2Frame = 74,
    kLwPolyline = 77,
    kHatch = 78,
    // Lies just below the class range of 500 and up. A proxy can come under this number or under a
    // class number whose DXF name typeOfClass maps to it, so build needs one case for both.
    kProxyEntity = 498,
};

// The gaps are deliberate: 42 is the dictionary, and 48 to 73 hold the table controls and records,
// none of which carry the common entity data. open() uses the answer to choose between two
// different layouts, so a wrong number here would misread the object from its first fields on.
bool isFixedEntityType(int t) {
    return (t >= 1 && t <= 41) || (t >= 43 && t <= 47) || t == kOle2Frame || t == kLwPolyline ||
           t == kHatch || t == kProxyEntity;
}

// What a class-based type is, by the DXF name of its class.
int typeOfClass(const std::string& dxf) {
    // These types can also be stored under a class number, which differs from file to file.
    // Mapping them to their fixed number lets build and typeAt treat both forms alike. 0 means
    // there is no fixed equivalent, and the caller then keeps the raw class number.
    if (dxf == "LWPOLYLINE") return kLwPolyline;
    if (dxf == "HATCH") return kHatch;
    if (dxf == "OLE2FRAME") return kOle2Frame;
    if (dxf == "ACAD_PROXY_ENTITY") return kProxyEntity;
    return 0;
}

// The position is the code stored in the file and the value is the width in hundredths of a
// millimetre, so code 7 gives 25, that is 0.25 mm. The order therefore belongs to the format and
// must not change.
constexpr int16_t kLineWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                    53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Codes 0 to 23 index the table, and 29 and 30 are the two inherited widths. What is left, such as
// 24 to 28 or 31, falls to the default width instead of failing, so an odd code does not cost the
// drawing.
int16_t lineWeightOf(unsigned code) {
    if (code < std::size(kLineWeights)) return kLineWeights[code];
    if (code == 29) return kLineWeightByLayer;
    if (code == 30) return kLineWeightByBlock;
    return kLineWeightDefault;
}

// The code pages the file header names by number, as the DXF header would name them.
const char* codePageName(int n) {
    // The file's number is the index, so the order is fixed: number 30 gives ANSI_1252. Number 0
    // and numbers past the end give an empty name, on which read() leaves the database's own code
    // page as it was.
    static const char* const kNames[] = {
        "",          "US_ASCII",  "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5",
        "ISO8859-6", "ISO8859-7", "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",    "DOS852",
        "DOS855",    "DOS857",    "DOS860",    "DOS861",    "DOS863",    "DOS864",    "DOS865",
        "DOS869",    "DOS932",    "MACINTOSH", "BIG5",      "KSC5601",   "JOHAB",     "DOS866",
        "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312",    "ANSI_1253", "ANSI_1254", "ANSI_1255",
        "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950",
        "ANSI_1361", "ANSI_1200", "ANSI_1258"};
    if (n >= 0 && static_cast<std::size_t>(n) < std::size(kNames)) return kNames[n];
    return "";
}

// What readClasses keeps of a class, stored by class number in classes_. isEntity decides how
// open() lays out the object, because a class number alone does not tell an entity from another
// object.
struct ClassInfo {
    std::string dxfName;
    bool isEntity = false;
};

// One object opened for reading: its three streams and the common data every entity carries.
struct Obj {
    // Also handed to the handle reads that follow, since stored handles may be given relative to
    // the object that holds them. It must therefore be read before the owner, layer or any other
    // reference is taken.
    uint64_t handle = 0;
    int type = 0; // fixed type, or the fixed type a class stands for, or the raw class number
    int rawType = 0;
    std::string className;
    bool isEntity = false;
    // Three readers over the same bytes, each with its own position and end. Reading a handle or a
    // string therefore never moves the main data position, and the three can be read in any
    // interleaving so long as each one's own order is kept.
    BitReader dat, hdl, str;
    bool hasStrings = false;
    // Entity common data.
    unsigned entmode = 0;
    uint32_t numReactors = 0;
    // The defaults stand for releases that do not store the flag. With xdicMissing false the
    // extension dictionary handle is read before R2004, and with noLinks true no previous and next
    // handles are read from R2004 on.
    bool xdicMissing = false, noLinks = true, byLayerLt = true;
    unsigned ltypeFlags = 0, plotFlags = 0, materialFlags = 0, shadowFlags = 0;
    bool fullVs = false, faceVs = false, edgeVs = false;
    bool colorBook = false;
    // Filled when colorBook is set. common() then resolves it through bookColor, with the plain
    // index colour kept in `color` as the fallback.
    uint64_t colorHandle = 0; // the colour object of a book colour
    Color color;
    int16_t lineWeight = kLineWeightByLayer;
    bool invisible = false;
    // Position and byte count noted while open() skips the graphics. graphicsOf goes back for them
    // when build needs them, so other entities pay nothing for carrying graphics.
    uint64_t graphicsBit = 0, graphicsSize = 0; // proxy graphics in the main stream
    // Common handles.
    uint64_t owner = 0, layer = 0, ltype = 0, prev = 0, next = 0;
};

// Borrowed pointers into the file bytes or the unpacked sections; nothing here owns memory.
// Whoever fills it must keep that memory alive as long as the Reader. A null header or classes
// section is simply passed over by its reader.
struct Sections {
    const uint8_t* header = nullptr;
    std::size_t headerSize = 0;
    const uint8_t* classes = nullptr;
    std::size_t classesSize = 0;
    const uint8_t* handles = nullptr;
    std::size_t handlesSize = 0;
    const uint8_t* objects = nullptr;
    std::size_t objectsSize = 0;
};

const uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                     0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};

const uint8_t kClassSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                    0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

// Turns located sections into a Database in one run. Table records come first and leave maps from
// file handle to kit index; blocks are then filled with entities, which open() splits into streams
// and build() converts through those maps. Objects are reached by handle through the object map.
// Problems travel as KitError exceptions, so the helpers return no error codes.
class Reader {
  public:
    Reader(int version, int maintenance, const Sections& s, HostServices* services, std::size_t entityLimit)
        : ver_(version), maint_(maintenance), s_(s), progress_(services, 100, s.objectsSize),
          entityLimit_(entityLimit) {}

    // Meant to be called once per Reader: the database is moved out at the end and the handle maps
    // keep what they gathered. On a thrown KitError the half-filled database dies with the Reader.
    std::unique_ptr<Database> read(int codePage) {
        db_ = Database::createDatabase();
        db_->explosionBudget = entityLimit_;
        db_->version = ver_ <= 1012   ? DxfVersion::R13
                       : ver_ <= 1014 ? DxfVersion::R14
                       : ver_ <= 1015 ? DxfVersion::R2000
                       : ver_ <= 1018 ? DxfVersion::R2004
                       : ver_ <= 1021 ? DxfVersion::R2007
                       : ver_ <= 1024 ? DxfVersion::R2010
                       : ver_ <= 1027 ? DxfVersion::R2013
                                      : DxfVersion::R2018;
        // The file's code page is kept as the drawing's; its texts need it only before R2007,
        // whose strings are UTF-16.
        const std::string name = codePageName(codePage);
        // An unknown code page number gives an empty name, and the database then keeps the code
        // page it was created with. The converter below is chosen from whichever name results.
        if (!name.empty()) db_->codePage = name;
        // The converter must be open before the first string is read, and the header walk already
        // reads strings. If it cannot be opened, toUtf8 falls back to Windows-1252 and the warning
        // tells the user; text is never a reason to refuse the drawing here.
        if (ver_ < 1021) {
            const std::string conv = iconvName(db_->codePage);
            if (!conv.empty() && !converter_.open(conv))
                db_->warnings.push_back("code page " + db_->codePage + " read as ANSI_1252");
        }
        // The order matters. Classes must be known before typeAt or open meets a class number, the
        // object map before any handle is looked up, and the tables before entities, whose layer,
        // linetype, style and block references are resolved through maps that readTables fills.
        readHeader();
        readClasses();
        readObjectMap();
        readTables();
        readBlocks();
        db_->resolveBlockNames();
        return std::move(db_);
    }

  private:
    // The four digits of the version code as a number, so AC1015 is 1015, with the maintenance
    // release beside it. The latter matters for R2010, where it decides whether the header and
    // class sections carry one more length word.
    int ver_, maint_;
    Sections s_;
    ProgressScope progress_;
    std::unique_ptr<Database> db_;
    CodePageConverter converter_;
    std::unordered_map<int, ClassInfo> classes_;
    std::vector<std::pair<uint64_t, uint64_t>> map_; // (handle, offset) in map order
    // Positions in map_ by ascending handle; empty when map_ itself ascends, as writers store it.
    std::vector<uint32_t> byHandle_;
    std::size_t hint_ = 0; // the last position found
    // Per map entry, the chain that last took it: sub-entity chains (which never nest) in
    // visited_, block chains (which build, and so run sub-entity chains, as they go) in
    // blockVisited_. A chain that meets an entry it took already has looped and ends.
    std::vector<uint32_t> visited_, blockVisited_;
    // Each chain takes a fresh stamp by incrementing first, so stamps start at 1 while the arrays
    // start at 0. An entry counts as visited only when its stamp equals the current one, which
    // saves clearing arrays as long as the object map for each polyline or insert.
    uint32_t chainStamp_ = 0, blockStamp_ = 0;
    std::vector<int> types_; // per map entry, -1 when unreadable
    // From a record's handle in the file to its index in the database. A record without a name is
    // left out, so the users of these maps must cope with a handle that is not found.
    std::unordered_map<uint64_t, int32_t> layers_, linetypes_, styles_;
    // What readBlocks needs later to fill a block. Before R2004 the contents are a chain from
    // firstEntity to lastEntity; from R2004 on they are the handles in `entities`. The group that
    // does not apply stays zero or empty. kitIndex is the block's place in the database.
    struct BlockHeader {
        uint64_t handle = 0;
        int32_t kitIndex = -1;
        std::string name;
        bool xref = false;
        uint64_t firstEntity = 0, lastEntity = 0;
        std::vector<uint64_t> entities;
        uint64_t blockEntity = 0;
    };
    std::vector<BlockHeader> blockHeaders_;
    // Holds positions in blockHeaders_, so that vector may grow but must not be reordered once
    // filled. readBlocks sorts a separate list of indices for this reason.
    std::unordered_map<uint64_t, std::size_t> blockByHandle_;
    std::size_t decoded_ = 0;
    int anonymousCount_ = 0;
    // Counts the entities opened, including attributes inside inserts, and not only those that end
    // up in a block. Polyline vertices go through openSub and are not counted.
    std::size_t entityLimit_, entitiesMade_ = 0;
    bool byOwnerBuilt_ = false;
    std::unordered_map<uint64_t, Color> bookColors_;
    // Owner handle to positions in map_, ascending because they are gathered in one pass over the
    // map. nextOwnedInMap depends on that order for its binary search.
    std::unordered_map<uint64_t, std::vector<std::size_t>> byOwner_;

    // Tests for the layout of a release and those after it. r13r14 is the exact opposite of r2000,
    // so a field read under one and a field read under the other are alternatives. Fields must be
    // read even when unused, or the stream position goes wrong for what follows.
    bool r2000() const { return ver_ >= 1015; }
    bool r2004() const { return ver_ >= 1018; }
    bool r2007() const { return ver_ >= 1021; }
    bool r2010() const { return ver_ >= 1024; }
    bool r2013() const { return ver_ >= 1027; }
    bool r2018() const { return ver_ >= 1032; }
    bool r13r14() const { return ver_ <= 1014; }

    [[noreturn]] static void bad(const std::string& what) {
        throw KitError(ErrorCode::InvalidStructure, what);
    }

    // ------------------------------------------------------------------ text
    std::string text(Obj& o) {
        // Before R2007 a string stands among the data fields, so calling this moves the data
        // position; from R2007 on it comes from the string stream and leaves the data alone.
        // Callers must therefore ask for strings in file order even if they drop the result. An
        // object without a string stream gives empty strings.
        if (!r2007()) return textV(o.dat);
        return o.hasStrings ? textU(o.str) : std::string();
    }

    // Reads a text of one byte per character: a length, then that many bytes. Padding zeros at the
    // end are dropped before conversion.
    std::string textV(BitReader& r) {
        // The cast through uint16_t keeps lengths above 32767 positive, since BS gives a signed
        // 16-bit value. The check after it runs before the string is sized, so a false length
        // costs no memory.
        const int len = static_cast<uint16_t>(r.BS());
        if (static_cast<uint64_t>(len) * 8 > r.bitsLeft())
            throw KitError(ErrorCode::TruncatedFile, "text longer than its object");
        std::string raw(static_cast<std::size_t>(len), '\0');
        r.bytes(reinterpret_cast<uint8_t*>(raw.data()), raw.size());
        while (!raw.empty() && raw.back() == '\0')
            raw.pop_back();
        return toUtf8(std::move(raw));
    }

    // Plain ASCII skips the converter because its bytes are already UTF-8. Other text goes through
    // the open code page converter, or through Windows-1252 when none is open. decodeEscapes runs
    // last on each path, after the bytes have become UTF-8.
    std::string toUtf8(std::string raw) {
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (ascii) return decodeEscapes(std::move(raw));
        if (converter_.isOpen()) return decodeEscapes(converter_.convert(raw));
        return decodeEscapes(cp1252::toUtf8(raw));
    }

    // UTF-16 text, little-endian. The units are taken whole and turned to UTF-8 in a buffer of
    // three bytes a unit, the most any takes (a surrogate pair takes four for its two).
    static std::string textU(BitReader& r) {
        // The length counts 16-bit units, hence 16 bits each in the check against what is left.
        // 100 units need 1600 bits and produce at most 300 bytes of UTF-8.
        const std::size_t len = static_cast<uint16_t>(r.BS());
        if (len * 16 > r.bitsLeft()) throw KitError(ErrorCode::TruncatedFile, "text longer than its object");
        // Strings up to 256 units fit the stack buffer, which spares an allocation for the short
        // names and texts. Longer ones use the vector; `raw` points at whichever was chosen, so
        // `far` must not be resized after that.
        uint8_t near[512];
        std::vector<uint8_t> far;
        uint8_t* raw = near;
        if (2 * len > sizeof near) {
            far.resize(2 * len);
            raw = far.data();
        }
        r.bytes(raw, 2 * len);
        std::string out(3 * len, '\0');
        char* o = out.data();
        // Writes through `o` without a bounds check. It relies on `out` having three bytes per
        // unit: one unit yields at most three, and the four-byte form is reached only by a
        // surrogate pair, which used up two units.
        auto put = [&o](char32_t c) {
            if (c < 0x80) {
                *o++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *o++ = static_cast<char>(0xE0 | (c >> 12));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                *o++ = static_cast<char>(0xF0 | (c >> 18));
                *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        };
        // Holds a leading surrogate until the next unit arrives. The pair D83D DE00 becomes
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
        char32_t high = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const char32_t c = raw[2 * i] | static_cast<char32_t>(raw[2 * i + 1]) << 8;
            // The quick path for ASCII, taken only when no surrogate is waiting, as a waiting one
            // must first be settled further down. Zero units are dropped here and below, so
            // padding or embedded zeros never reach the result.
            if (c < 0x80 && high == 0) {
                if (c != 0) *o++ = static_cast<char>(c);
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF) {
                high = c;
                continue;
            }
            if (c >= 0xDC00 && c <= 0xDFFF) {
                // A trailing surrogate with no leading one before it becomes the replacement
                // character U+FFFD instead of an invalid UTF-8 sequence.
                put(high ? 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD);
                high = 0;
                continue;
            }
            if (high) put(0xFFFD);
            high = 0;
            if (c == 0) continue;
            put(c);
        }
        // Cuts the buffer from its worst-case size to the bytes written. Without it the string
        // would keep trailing zeros.
        out.resize(static_cast<std::size_t>(o - out.data()));
        return decodeEscapes(std::move(out));
    }

    // ------------------------------------------------------------------ header
    // The header variables the drawing keeps (extents, units, point mode, dates, lineweight
    // display). They stand in a fixed order that each release extends; the walk passes over
    // the others by their types. From R2007 the handles lie in a stream of their own and the
    // strings in a third one, which the walk never needs. A header that ends early or holds
    // what cannot be a value leaves the defaults, with a warning: the drawing itself is whole.
    void readHeader() {
        // A sentinel of 16 bytes and a size of 4 are the least that can hold anything. A missing
        // or shorter section is passed over without a warning and the defaults stay.
        if (!s_.header || s_.headerSize < 20) return;
        try {
            // The values are gathered aside and copied only once the whole walk has succeeded. If
            // the walk throws half way, the database keeps a consistent set of defaults instead of
            // some values read and others not.
            HeaderValues v;
            walkHeader(v);
            db_->pointMode = v.pointMode;
            db_->linearUnits = v.linearUnits;
            db_->createDate = v.createDate;
            db_->updateDate = v.updateDate;
            db_->extMin = v.extMin;
            db_->extMax = v.extMax;
            if (v.haveLater) {
                db_->lineweightDisplay = v.lineweightDisplay;
                db_->insertionUnits = v.insertionUnits;
            }
        } catch (const KitError&) {
            db_->warnings.push_back(
                "the header variables could not be read; the drawing's extents and units are the defaults");
        }
    }

    // The initial values count only for what a successful walk does not reach. haveLater tells
    // whether the lineweight and insertion unit fields were read; before R2000 the walk ends ahead
    // of them and the database's own defaults must stand.
    struct HeaderValues {
        int16_t pointMode = 0, linearUnits = 2, insertionUnits = 0;
        double createDate = 0, updateDate = 0;
        Vec3 extMin, extMax;
        bool lineweightDisplay = false, haveLater = false;
    };

    // Moves through the variables in file order, reading a few and stepping over the others. The
    // skips are as important as the reads: one field too many or too few under a release test
    // shifts all later values. The range checks on extents and units serve to notice such a shift.
    void walkHeader(HeaderValues& v) {
        BitReader r = sectionReader(s_.header, s_.headerSize, kHeaderSentinel);
        const uint64_t size = r.RL();
        if (size > s_.headerSize) bad("header size");
        // Before R2007 the byte size bounds the data directly. From R2007 on the bit count read
        // below gives a tighter end, so no end is set from the byte size there.
        if (!r2007())
            r.setEnd(std::min<uint64_t>(r.position() + size * 8, static_cast<uint64_t>(s_.headerSize) * 8));
        // Some releases store a second length word here, and it must be consumed or the bit count
        // after it would be read from the wrong place. readClasses makes the same test.
        if ((r2010() && maint_ > 3) || r2018()) r.RL();
        BitReader handles;
        if (r2007()) {
            // The bit count is measured from its own first bit, so the position is taken before
            // reading it. With the count at bit 160 and a value of 5000, data ends and handles
            // begin at bit 5160.
            const uint64_t bitsAt = r.position();
            const uint64_t end = bitsAt + r.RL();
            if (end > r.end()) bad("header bit size");
            // The copy must be made before r is cut at `end`, or the handle reader would inherit
            // an end that leaves it nothing to read.
            handles = r;
            handles.setPosition(end);
            r.setEnd(end);
        }
        // One name for the place handles come from. Before R2007 it is the data reader itself, so
        // skipping a handle moves the data position; afterwards it moves only the separate handle
        // reader.
        BitReader& h = r2007() ? handles : r;
        const auto skipB = [&](int n) { r.skipBits(static_cast<uint64_t>(n)); };
        const auto skipBS = [&](int n) {
            for (int k = 0; k < n; ++k)
                r.BS();
        };
        const auto skipBD = [&](int n) {
            for (int k = 0; k < n; ++k)
                r.BD();
        };
        const auto skipBL = [&](int n) {
            for (int k = 0; k < n; ++k)
                r.BL();
        };
        const auto skipH = [&](int n) {
            for (int k = 0; k < n; ++k)
                h.H();
        };
        // Does nothing from R2007 on, because the strings are then outside the data stream. The
        // calls below can thus stay in the field order common to the releases.
        const auto skipTV = [&](int n) {
            if (!r2007())
                for (int k = 0; k < n; ++k)
                    textV(r);
        };
        const auto skip3BD = [&](int n) {
            for (int k = 0; k < n; ++k)
                r.BD3();
        };
        // A colour is one number before R2004. From then on a colour word and a flag byte follow,
        // whose two low bits each announce a string: flags 3 means two strings, flags 0 none.
        const auto skipCmc = [&](int n) {
            for (int k = 0; k < n; ++k) {
                r.BS();
                if (!r2004()) continue;
                r.BL();
                const uint8_t flags = r.RC();
                skipTV((flags & 1) + ((flags >> 1) & 1));
            }
        };
        // Joins a day number and milliseconds into one value in days: day 2451545 with 43200000 ms
        // gives 2451545.5. The two reads stand in one declaration, which fixes their order.
        const auto date = [&] {
            const int32_t day = r.BL(), ms = r.BL();
            return static_cast<double>(day) + static_cast<double>(ms) / 86400000.0;
        };

        if (r2013()) r.BLL();
        skipBD(4);
        skipTV(4);
        skipBL(2);
        if (r13r14()) skipBS(1);
        if (!r2004()) skipH(1); // the current viewport
        skipB(2);               // DIMASO, DIMSHO
        if (r13r14()) skipB(1);
        skipB(7); // PLINEGEN ... LIMCHECK
        if (r13r14()) skipB(1);
        if (r2004()) skipB(1);
        skipB(4); // USRTIMER ... SPLFRAME
        if (r13r14()) skipB(2);
        skipB(2); // MIRRTEXT, WORLDVIEW
        if (r13r14()) skipB(1);
        skipB(3); // TILEMODE, PLIMCHECK, VISRETAIN
        if (r13r14()) skipB(1);
        skipB(2);  // DISPSILH, PELLIPSE
        skipBS(1); // PROXYGRAPHICS
        if (r13r14()) skipBS(1);
        skipBS(1); // TREEDEPTH
        v.linearUnits = r.BS();
        skipBS(3); // LUPREC, AUNITS, AUPREC
        if (r13r14()) skipBS(1);
        skipBS(1); // ATTMODE
        if (r13r14()) skipBS(1);
        v.pointMode = r.BS();
        if (r13r14()) skipBS(1);
        if (r2004()) skipBL(3);
        skipBS(5 + 14); // USERI1-5, SPLINESEGS ... TEXTQLTY
        skipBD(21);     // LTSCALE ... CELTSCALE
        skipTV(1);      // MENUNAME
        v.createDate = date();
        v.updateDate = date();
        if (r2004()) skipBL(3);
        skipBL(4);              // TDINDWG, TDUSRTIMER
        skipCmc(1);             // CECOLOR
        // Read from r and not through skipH, since this one handle stays in the data stream even
        // in releases that move the others out. Using h here would put both readers out of step.
        r.H();                  // HANDSEED, always in the data
        skipH(r2007() ? 6 : 5); // CLAYER, TEXTSTYLE, CELTYPE, (CMATERIAL,) DIMSTYLE, CMLSTYLE
        if (r2000()) skipBD(1); // PSVPSCALE
        skip3BD(3);             // paper space INSBASE, EXTMIN, EXTMAX
        r.RD2();
        r.RD2();
        skipBD(1);
        skip3BD(3);
        skipH(1);
        if (r2000()) {
            skipH(1);
            skipBS(1);
            skipH(1);
            skip3BD(6);
        }
        skip3BD(1); // INSBASE
        v.extMin = r.BD3();
        v.extMax = r.BD3();
        // A walk that has lost its place tends to give infinities or not-a-number here. Throwing
        // sends control to readHeader, which keeps the defaults and adds a warning.
        for (const Vec3& p : {v.extMin, v.extMax})
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) bad("header extents");

        // On to the lineweight display and the insertion units, past the dimension variables.
        r.RD2();
        r.RD2();   // LIMMIN, LIMMAX
        skipBD(1); // ELEVATION
        skip3BD(3);
        skipH(1); // UCSNAME
        if (r2000()) {
            skipH(1);
            skipBS(1);
            skipH(1);
            skip3BD(6);
            skipTV(2); // DIMPOST, DIMAPOST
        }
        if (r13r14()) {
            skipB(11);
            r.RC();
            r.RC();
            skipB(2);
            for (int k = 0; k < 3; ++k)
                r.RC();
            skipB(1);
            for (int k = 0; k < 4; ++k)
                r.RC();
            skipBS(6);
            skipH(1);
        }
        skipBD(9); // DIMSCALE ... DIMTM
        if (r2007()) {
            skipBD(2);
            skipBS(1);
            skipCmc(1);
        }
        if (r2000()) {
            skipB(6);
            skipBS(3);
        }
        if (r2007()) skipBS(1);
        skipBD(8); // DIMTXT ... DIMGAP
        if (r13r14()) skipTV(5);
        if (r2000()) {
            skipBD(1);
            skipB(1);
            skipBS(1);
            skipB(4);
        }
        skipCmc(3); // DIMCLRD, DIMCLRE, DIMCLRT
        if (r2000()) {
            skipBS(11);
            skipB(2);
            skipBS(4);
            skipB(1);
            skipBS(1);
        }
        if (r2007()) skipB(1);
        if (r2010()) {
            skipB(1);
            skipBD(2);
        }
        if (r2000()) skipH(5);
        if (r2007()) skipH(3);
        if (r2000()) skipBS(2); // DIMLWD, DIMLWE
        skipH(9);               // the table controls
        if (!r2004()) skipH(1);
        skipH(3); // the group, multiline style and named object dictionaries
        // Earlier releases have nothing more that is wanted. Leaving with haveLater still false
        // makes readHeader keep the database's values for the lineweight display and insertion
        // units.
        if (!r2000()) return;
        skipBS(2);
        skipTV(2);
        skipH(3);
        if (r2004()) skipH(2);
        if (r2007()) skipH(1);
        if (r2013()) skipH(1);
        const uint32_t flags = static_cast<uint32_t>(r.BL());
        const int16_t units = r.BS();
        // Units outside 0 to 24 are taken as a sign that the walk went astray. The throw discards
        // the values read so far as well, including the extents.
        if (units < 0 || units > 24) bad("header insertion units");
        // The stored bit is inverted: 0x200 set means lineweights are not shown, and clear means
        // they are.
        v.lineweightDisplay = (flags & 0x200) == 0;
        v.insertionUnits = units;
        v.haveLater = true;
    }

    // ------------------------------------------------------------------ classes
    // Skips the section's sentinel when it has one.
    static BitReader sectionReader(const uint8_t* data, std::size_t size, const uint8_t (&sentinel)[16]) {
        // The comparison needs all 16 bytes, hence the size test before it. Positions are in bits,
        // so 128 is the first bit after the sentinel; without a sentinel reading starts at 0.
        BitReader r(data, size);
        if (size >= 16 && std::memcmp(data, sentinel, 16) == 0) r.setPosition(128);
        return r;
    }

    void readClasses() {
        // An absent section leaves classes_ empty. Objects with class numbers then keep their raw
        // number, are not taken as entities, and are passed over by entityAt.
        if (!s_.classes || s_.classesSize < 20) return;
        BitReader r = sectionReader(s_.classes, s_.classesSize, kClassSentinel);
        const uint64_t start = r.position();
        const uint32_t size = r.RL();
        if (size > s_.classesSize) bad("class section size");
        // The size does not count its own four bytes, which is what the added 32 bits are for. The
        // result is limited to the section's true length when the end is set below.
        uint64_t end = start + 32 + static_cast<uint64_t>(size) * 8;
        BitReader str;
        if ((r2010() && maint_ > 3) || r2018()) r.RL();
        if (r2007()) {
            const uint64_t bitsAt = r.position();
            const uint32_t bitsize = r.RL();
            // The string stream is located from the end of the bit range, so it can be opened
            // before the class records are read. Each record then takes its three strings from it
            // in step with the numbers from the main stream.
            str = stringStream(r, bitsAt + bitsize);
            end = std::min<uint64_t>(end, bitsAt + bitsize);
        }
        r.setEnd(std::min<uint64_t>(end, static_cast<uint64_t>(s_.classesSize) * 8));
        // Before R2004 no count is stored and the loop runs until the data is used up. From R2004
        // on the highest class number is stored: 503 gives 503 - 499 = 4 classes, for numbers 500
        // to 503.
        int count = INT32_MAX;
        if (r2004()) {
            count = static_cast<uint16_t>(r.BS()) - 499; // from the highest class number
            r.RC();
            r.RC();
            r.B();
        }
        // The 64-bit margin keeps leftover padding at the end from being taken for one more
        // record. A count of zero or less, from a highest number below 500, reads no class.
        for (int k = 0; k < count && r.bitsLeft() > 64; ++k) {
            ClassInfo c;
            const int number = static_cast<uint16_t>(r.BS());
            r.BS(); // proxy flags
            if (r2007()) {
                // The first two strings are not kept but must be read, as the DXF name is the
                // third in sequence.
                textU(str);
                textU(str);
                c.dxfName = textU(str);
            } else {
                textV(r);
                textV(r);
                c.dxfName = textV(r);
            }
            r.B();
            const int itemClass = static_cast<uint16_t>(r.BS());
            // 0x1F2 marks a class whose instances are entities; another value leaves isEntity
            // false.
            c.isEntity = itemClass == 0x1F2;
            if (r2004()) {
                // Instance count, the version and maintenance release that made the class, two
                // unknowns.
                for (int j = 0; j < 5; ++j)
                    r.BL();
            }
            // Limits the map in the case without a stored count. A number that comes up twice
            // replaces the earlier entry.
            if (classes_.size() > 65536) bad("too many classes");
            classes_[number] = std::move(c);
        }
    }

    // The string stream of a section or object whose data ends at bit `endBit` (exclusive):
    // a flag in the last bit, a size before it, the strings before that.
    static BitReader stringStream(const BitReader& whole, uint64_t endBit) {
        // Works backwards from endBit on a copy, so the caller's reader does not move. An empty
        // reader is returned both when the flag says there are no strings and when the sizes
        // cannot fit. With endBit 1000 the flag is bit 999 and the size starts at 983; a size of
        // 200 puts the strings in bits 783 to 982.
        BitReader s = whole;
        if (endBit < 1 || endBit > static_cast<uint64_t>(whole.size()) * 8) return BitReader();
        s.setPosition(endBit - 1);
        if (!s.B()) return BitReader();
        if (endBit < 17) return BitReader();
        uint64_t at = endBit - 17;
        s.setPosition(at);
        uint64_t size = s.RS();
        // The top bit of the size says that a second word, stored before the first, holds the
        // higher bits. A low word of 0x8010 with a high word of 1 gives 16 + 32768 = 32784 bits.
        if (size & 0x8000) {
            if (at < 16) return BitReader();
            at -= 16;
            s.setPosition(at);
            const uint64_t hi = s.RS();
            size = (size & 0x7FFF) | hi << 15;
        }
        if (size > at) return BitReader();
        // The end is set to where the size words begin, so a string with a false length cannot run
        // into them.
        s.setEnd(at);
        s.setPosition(at - size);
        return s;
    }

    // ------------------------------------------------------------------ object map
    void readObjectMap() {
        // The map is a run of sections, each with a big-endian size, pairs of handle and offset
        // steps, and a checksum that is passed over. The steps are differences, so an entry can be
        // understood only by reading its section from the start.
        const uint8_t* p = s_.handles;
        const std::size_t n = s_.handlesSize;
        std::size_t at = 0;
        const auto limit = static_cast<int64_t>(s_.objectsSize);
        // Each entry takes two bytes at least.
        platform::reserveFresh(map_, n / 2 + 1);
        while (at + 2 <= n) {
            const std::size_t sectionSize = static_cast<std::size_t>(p[at]) << 8 | p[at + 1];
            // The size counts its own two bytes, so 2 means an empty section, which marks the end
            // of the map.
            if (sectionSize <= 2) break;
            if (sectionSize > 2040 || at + sectionSize > n) bad("object map section size");
            const uint8_t* q = p + at + 2;
            const uint8_t* const end = p + at + sectionSize;
            // Both running values start again at zero in each section. Carrying them over would
            // shift the entries of the sections after the first.
            uint64_t handle = 0;
            int64_t offset = 0;
            while (end - q >= 2) {
                handle += static_cast<uint64_t>(mapNumber(q, end, false));
                const int64_t step = mapNumber(q, end, true);
                // The step is limited to the data's length before it is added, so the sum of two
                // values in range cannot overflow. The sum is then checked on its own, since a
                // fair step can still lead outside.
                if (step > limit || step < -limit) bad("object offset outside the data");
                offset += step;
                if (offset < 0 || static_cast<uint64_t>(offset) >= s_.objectsSize)
                    bad("object offset outside the data");
                map_.emplace_back(handle, static_cast<uint64_t>(offset));
            }
            at += sectionSize + 2; // the section and its checksum
        }
        if (map_.empty()) bad("empty object map");
        // Positions in the map are kept as 32-bit numbers in byHandle_, which this limit makes
        // sufficient.
        if (map_.size() > UINT32_MAX) bad("object map larger than a drawing can be");
        // Must run before the arrays below are sized, because it can drop duplicate entries and so
        // shorten and renumber map_. After it, positions in map_ stay valid for the rest of the
        // read.
        indexHandles();
        types_.assign(map_.size(), -1);
        visited_.assign(map_.size(), 0);
        blockVisited_.assign(map_.size(), 0);
    }

    // A modular char of the object map (seven bits a byte, low first, the high bit continues;
    // 0x40 of the last byte is the sign when signed), read from [q, end).
    static int64_t mapNumber(const uint8_t*& q, const uint8_t* end, bool isSigned) {
        // The bytes 0x85 0x01 give 5 + (1 << 7) = 133. In signed form the last byte has six value
        // bits: 0x45 is -5. Nine bytes at most are taken, which keeps the value within 63 bits and
        // the negation in range.
        uint64_t v = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            if (q == end) throw KitError(ErrorCode::TruncatedFile, "DWG data ends inside an object");
            const uint8_t c = *q++;
            if (!(c & 0x80)) {
                if (!isSigned) return static_cast<int64_t>(v | static_cast<uint64_t>(c) << shift);
                const auto m = static_cast<int64_t>(v | static_cast<uint64_t>(c & 0x3F) << shift);
                return (c & 0x40) ? -m : m;
            }
            v |= static_cast<uint64_t>(c & 0x7F) << shift;
        }
        throw KitError(ErrorCode::InvalidValue, "modular char too long");
    }

    // Handles are looked up by binary search, in map_ itself when it ascends by handle (a chain
    // of consecutive handles then finds each next one beside the last), else in a sorted list of
    // positions. A handle the map lists twice keeps its first entry.
    void indexHandles() {
        bool ascending = true;
        for (std::size_t i = 1; i < map_.size() && ascending; ++i)
            ascending = map_[i - 1].first < map_[i].first;
        // Leaving byHandle_ empty is the signal to find() that map_ can be searched directly.
        if (ascending) return;
        std::vector<uint32_t> order(map_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<uint32_t>(i);
        // The sort must be stable: equal handles then keep their map order, and the first of each
        // run is the entry that came first in the file. Marking it by position lets the next step
        // drop the later ones without disturbing the order of map_.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return map_[a].first < map_[b].first; });
        std::vector<bool> keep(map_.size(), false);
        for (std::size_t k = 0; k < order.size(); ++k)
            if (k == 0 || map_[order[k]].first != map_[order[k - 1]].first) keep[order[k]] = true;
        std::vector<std::pair<uint64_t, uint64_t>> kept;
        kept.reserve(map_.size());
        for (std::size_t i = 0; i < map_.size(); ++i)
            if (keep[i]) kept.push_back(map_[i]);
        map_ = std::move(kept);
        // Duplicates may have been the sole disorder, so the test is made again. Handles 5, 6, 6,
        // 7 become 5, 6, 7 and need no index list.
        ascending = true;
        for (std::size_t i = 1; i < map_.size() && ascending; ++i)
            ascending = map_[i - 1].first < map_[i].first;
        if (ascending) return;
        // map_ itself is not sorted, because its order carries meaning: sub-entities without links
        // are followed by map position. The index list gives quick lookup beside it.
        byHandle_.resize(map_.size());
        for (std::size_t i = 0; i < byHandle_.size(); ++i)
            byHandle_[i] = static_cast<uint32_t>(i);
        std::sort(byHandle_.begin(), byHandle_.end(),
                  [&](uint32_t a, uint32_t b) { return map_[a].first < map_[b].first; });
    }

    // The map position of a handle; false when the map does not list it.
    bool find(uint64_t h, std::size_t& pos) {
        if (byHandle_.empty()) {
            // Tries the entry after the last hit and then the last hit itself before the binary
            // search, which makes a run of consecutive handles cost constant time. The hint is a
            // guess checked against the handle, so a stale one costs time and never gives a wrong
            // answer.
            if (hint_ + 1 < map_.size() && map_[hint_ + 1].first == h) {
                pos = ++hint_;
                return true;
            }
            if (hint_ < map_.size() && map_[hint_].first == h) {
                pos = hint_;
                return true;
            }
            const auto it = std::lower_bound(map_.begin(), map_.end(), h,
                                             [](const auto& e, uint64_t v) { return e.first < v; });
            if (it == map_.end() || it->first != h) return false;
            pos = hint_ = static_cast<std::size_t>(it - map_.begin());
            return true;
        }
        // In this case positions come from the index list, and hint_ is left alone since
        // neighbours in map_ need not have neighbouring handles.
        const auto it = std::lower_bound(byHandle_.begin(), byHandle_.end(), h,
                                         [&](uint32_t p, uint64_t v) { return map_[p].first < v; });
        if (it == byHandle_.end() || map_[*it].first != h) return false;
        pos = *it;
        return true;
    }

    // ------------------------------------------------------------------ objects
    // Opens the object at map entry i: sizes, streams, handle, extended data and, for entities,
    // the common entity data. Returns false when the entry is not a readable object.
    void open(std::size_t i, Obj& o) {
        // Problems come out as KitError and not as a return value. The fields are read strictly in
        // stored order, as the place of most of them depends on the ones before. On return the
        // data reader stands at the first type-specific field and the handle reader at the first
        // type-specific handle.
        const uint64_t offset = map_[i].second;
        BitReader head(s_.objects + offset, s_.objectsSize - offset);
        const uint64_t size = head.MS();
        uint64_t handleBits = 0;
        // Stored ahead of the object's data and not counted in its size, so it is read before
        // dataStart is taken.
        if (r2010()) handleBits = head.UMC();
        const uint64_t dataStart = head.position() / 8;
        if (size > s_.objectsSize - offset - dataStart)
            throw KitError(ErrorCode::TruncatedFile, "object larger than its section");
        const uint8_t* data = s_.objects + offset + dataStart;
        // Starts from a clean object so that flags and handles of an earlier one, if the caller
        // uses the same Obj again, cannot leak into releases that do not store them.
        o = Obj();
        o.dat = BitReader(data, static_cast<std::size_t>(size), s_.objectsSize - offset - dataStart);
        BitReader& d = o.dat;
        o.rawType = r2010() ? d.BOT() : static_cast<uint16_t>(d.BS());
        o.type = o.rawType;
        if (o.rawType >= 500) {
            auto it = classes_.find(o.rawType);
            if (it != classes_.end()) {
                o.className = it->second.dxfName;
                o.isEntity = it->second.isEntity;
                const int t = typeOfClass(o.className);
                if (t) o.type = t;
            }
            // A proxy is an entity whatever its class record says, and a missing flag there would
            // send it down the branch for other objects, with a different field order.
            if (o.type == kProxyEntity) o.isEntity = true;
        } else {
            o.isEntity = isFixedEntityType(o.rawType);
        }
        uint64_t bitsize = 0;
        bool haveBitsize = false;
        if (r2010()) {
            if (handleBits > size * 8) bad("handle stream larger than its object");
            // From R2010 the split is given from the other end: an object of 100 bytes with 120
            // handle bits has its handles from bit 800 - 120 = 680. R2000 to R2007 store that 680
            // directly, and R13 and R14 store it only later, after the graphics.
            bitsize = size * 8 - handleBits;
            haveBitsize = true;
        } else if (r2000()) {
            bitsize = d.RL();
            haveBitsize = true;
        }
        // In these releases the split is known before the handle and extended data, so the data
        // reader is already limited while those are read.
        if (haveBitsize) setStreams(o, bitsize);
        o.handle = d.H().value;
        skipEed(d);
        if (o.isEntity) {
            if (d.B()) {
                const uint64_t gsize = r2010() ? d.BLL() : d.RL();
                if (gsize > d.bitsLeft() / 8) bad("graphics larger than their object");
                // Notes where the graphics start and passes over them. The size is compared in
                // bytes, by dividing the bits left, because multiplying a huge stored size by 8
                // could wrap round.
                o.graphicsBit = d.position();
                o.graphicsSize = gsize;
                d.skipBits(gsize * 8);
            }
            if (r13r14()) setStreams(o, d.RL());
            readEntityCommon(o);
        } else {
            // Objects that are not entities have no graphics, so in R13 and R14 the bit size
            // follows the extended data at once. The owner, reactor and extension dictionary
            // handles are then taken so that the table readers find their own handles next.
            if (r13r14()) setStreams(o, d.RL());
            o.numReactors = static_cast<uint32_t>(d.BL());
            if (r2004()) o.xdicMissing = d.B();
            if (r2013()) d.B();
            o.owner = o.hdl.H(o.handle).value;
            skipReactors(o);
        }
    }

    // Splits one object into its readers at bit `bitsize`, where the handles begin. Called once
    // per object by open(), at a moment that depends on the release.
    void setStreams(Obj& o, uint64_t bitsize) {
        const uint64_t total = static_cast<uint64_t>(o.dat.size()) * 8;
        if (bitsize > total) bad("object bit size larger than the object");
        // Copied before the data reader is cut short below; a copy made afterwards would end
        // exactly where the handles start.
        o.hdl = o.dat;
        o.hdl.setPosition(bitsize);
        if (r2007()) {
            o.str = stringStream(o.dat, bitsize);
            o.hasStrings = o.str.size() != 0;
        }
        o.dat.setEnd(bitsize);
    }

    static void skipEed(BitReader& d) {
        // Extended data is a list of blocks, each a byte count, an application handle and that
        // many bytes, closed by a count of zero. The contents are not kept, but the list must be
        // walked because no total length is stored.
        for (int guard = 0; guard < 100000; ++guard) {
            const int size = static_cast<uint16_t>(d.BS());
            if (size == 0) return;
            d.H();
            d.skipBits(static_cast<uint64_t>(size) * 8);
        }
        bad("extended data without end");
    }

    void skipReactors(Obj& o) {
        // A handle takes at least one byte, so more reactors than bytes left is impossible. The
        // check comes before the loop, which would otherwise run for as long as the stored count
        // says.
        if (static_cast<uint64_t>(o.numReactors) * 8 > o.hdl.bitsLeft())
            bad("reactor count larger than its object");
        for (uint32_t k = 0; k < o.numReactors; ++k)
            o.hdl.H(o.handle);
        // The extension dictionary handle comes right after the reactors and is absent only when
        // the flag says so. Missing it would shift the layer and each handle after it by one.
        if (!o.xdicMissing) o.hdl.H(o.handle);
    }

    // Reads the fields first and then the handles they announce. Which handles exist is known only
    // from these flags, so both halves must agree for each release. Handles that are not used are
    // still read, to bring the handle stream to the entity's own references.
    void readEntityCommon(Obj& o) {
        BitReader& d = o.dat;
        o.entmode = d.BB();
        o.numReactors = static_cast<uint32_t>(d.BL());
        if (r13r14()) o.byLayerLt = d.B();
        if (r2004()) o.xdicMissing = d.B();
        if (!r2004()) o.noLinks = d.B();
        if (r2013()) d.B();
        if (r2004()) {
            // One 16-bit value holds both parts: the upper byte has the flags and the low nine
            // bits the index, so 256 for by layer still fits. 0x8007 is index 7 with flag 0x80,
            // and an RGB word follows.
            const int raw = static_cast<uint16_t>(d.BS());
            const unsigned flags = static_cast<unsigned>(raw) >> 8;
            const int index = raw & 0x1FF;
            o.color = aci(index);
            // A book colour takes precedence and has no RGB word here; its handle comes later in
            // the handle stream. The index colour set just before serves if that object cannot be
            // found.
            if (flags & 0x40) {
                o.colorBook = true;
            } else if (flags & 0x80) {
                const uint32_t rgb = static_cast<uint32_t>(d.BL());
                o.color = Color::byRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                       static_cast<uint8_t>(rgb));
            }
            if (flags & 0x20) d.BL(); // transparency
        } else {
            o.color = aci(d.BS());
        }
        d.BD(); // linetype scale
        if (r2000()) {
            o.ltypeFlags = d.BB();
            o.plotFlags = d.BB();
        }
        if (r2007()) {
            o.materialFlags = d.BB();
            o.shadowFlags = d.RC();
        }
        if (r2010()) {
            o.fullVs = d.B();
            o.faceVs = d.B();
            o.edgeVs = d.B();
        }
        o.invisible = d.BS() & 1;
        if (r2000()) o.lineWeight = lineWeightOf(d.RC());

        // The common handles.
        BitReader& h = o.hdl;
        // Mode 0 is the one case with an owner handle. The other modes mean the paper or model
        // space, which ownerOf works out from the block headers.
        if (o.entmode == 0) o.owner = h.H(o.handle).value;
        skipReactors(o);
        if (r13r14()) {
            o.layer = h.H(o.handle).value;
            if (!o.byLayerLt) o.ltype = h.H(o.handle).value;
        }
        if (!r2004() && !o.noLinks) {
            o.prev = h.H(o.handle).value;
            o.next = h.H(o.handle).value;
        }
        if (o.colorBook) o.colorHandle = h.H(o.handle).value;
        // The layer's place in the stream differs by release: before the links in R13 and R14,
        // after the links and the book colour from R2000 on. The linetype handle follows it when
        // the flags are 3.
        if (r2000()) {
            o.layer = h.H(o.handle).value;
            if (o.ltypeFlags == 3) o.ltype = h.H(o.handle).value;
        }
        if (r2007()) {
            if (o.materialFlags == 3) h.H(o.handle);
            if (o.shadowFlags == 3) h.H(o.handle);
        }
        if (r2000() && o.plotFlags == 3) h.H(o.handle);
        if (r2010()) {
            if (o.fullVs) h.H(o.handle);
            if (o.faceVs) h.H(o.handle);
            if (o.edgeVs) h.H(o.handle);
        }
    }

    static Color aci(int index) {
        // Gives an index from 0 to 256 for whatever is stored: -7 becomes 7, and 511, the most
        // nine bits can hold, becomes 256.
        if (index < 0) index = -index;
        if (index > 256) index = 256;
        return Color::byAci(static_cast<int16_t>(index));
    }

    // A colour given as the R2004 colour word: the top byte says by layer, by block, index or RGB.
    static Color cmColor(uint32_t rgb, int index) {
        // The word 0xC2FF8000 is RGB 255, 128, 0, and 0xC3000005 is index 5. With another top byte
        // the separately stored index decides.
        const unsigned method = rgb >> 24;
        if (method == 0xC0) return Color::byLayer();
        if (method == 0xC1) return Color::byBlock();
        if (method == 0xC3) return aci(static_cast<int>(rgb & 0xFF));
        if (method == 0xC2)
            return Color::byRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                static_cast<uint8_t>(rgb));
        return aci(index);
    }

    // A colour from a colour book names a colour object, which holds the colour itself.
    Color bookColor(uint64_t handle, const Color& fallback) {
        // Each colour object is opened once and then answered from the cache, as many entities can
        // share it. The fallback is cached too, so for a handle that leads to no colour the first
        // caller's fallback is what later callers get.
        auto cached = bookColors_.find(handle);
        if (cached != bookColors_.end()) return cached->second;
        Color c = fallback;
        std::size_t pos;
        if (find(handle, pos)) {
            Obj o;
            open(pos, o);
            if (o.className == "DBCOLOR") c = cmc(o);
        }
        bookColors_.emplace(handle, c);
        return c;
    }

    // The CMC colour of table records (layers).
    Color cmc(Obj& o) {
        // The two strings that the flags may announce are read for position alone. bookColor uses
        // this on colour objects as well, whose data begins with the same fields.
        const int index = o.dat.BS();
        if (!r2004()) return aci(index);
        const uint32_t rgb = static_cast<uint32_t>(o.dat.BL());
        const uint8_t flags = o.dat.RC();
        if (flags & 1) text(o);
        if (flags & 2) text(o);
        return cmColor(rgb, index);
    }

    int typeAt(std::size_t i) {
        // Reads no more than the object's start and caches the answer, so the two table passes and
        // the chain tests do not open the same objects again. It must map class numbers just as
        // open() does, or a record would be picked by one type and read as another.
        if (types_[i] != -1) return types_[i];
        const uint64_t offset = map_[i].second;
        BitReader head(s_.objects + offset, s_.objectsSize - offset);
        head.MS();
        if (r2010()) head.UMC();
        const int raw = r2010() ? head.BOT() : static_cast<uint16_t>(head.BS());
        int t = raw;
        if (raw >= 500) {
            auto it = classes_.find(raw);
            if (it != classes_.end() && typeOfClass(it->second.dxfName)) t = typeOfClass(it->second.dxfName);
        }
        types_[i] = t;
        return t;
    }

    // ------------------------------------------------------------------ tables
    void readTables() {
        // Linetypes and styles first: layers name their linetype.
        std::vector<std::pair<int32_t, uint64_t>> layerLinetypes;
        // Two passes over the map, since it lists objects in no useful order. Linetypes, styles
        // and block headers come first, layers second; objects of another type are passed over.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < map_.size(); ++i) {
                const int t = typeAt(i);
                if (pass == 0 && t != kLtype && t != kStyle && t != kBlockHeader) continue;
                if (pass == 1 && t != kLayer) continue;
                Obj o;
                try {
                    open(i, o);
                    if (t == kLtype)
                        readLinetype(o);
                    else if (t == kStyle)
                        readStyle(o);
                    else if (t == kBlockHeader)
                        readBlockHeader(o);
                    else
                        readLayer(o, layerLinetypes);
                } catch (const KitError& e) {
                    // Adds the handle and type to the error. One damaged table record ends the
                    // read, because the entities that refer to it could not be resolved.
                    throw located(e, map_[i].first, t);
                }
            }
        }
        // Linetype handles of layers are turned into indices at the end, when linetypes_ is
        // complete. A handle not found leaves the index that readLayer set.
        for (auto& [layer, lt] : layerLinetypes) {
            auto it = linetypes_.find(lt);
            if (it != linetypes_.end())
                db_->layers[static_cast<std::size_t>(layer)].linetypeIndex = it->second;
        }
    }

    // Name and flags every table record starts with.
    std::string tableName(Obj& o) {
        // Steps over the record flags, whose layout changed with R2007, and takes one handle.
        // Callers may then read their own fields and handles straight away, and must call this
        // first.
        std::string name = text(o);
        if (!r2007()) {
            o.dat.B();
            o.dat.BS();
            o.dat.B();
        } else {
            o.dat.BS();
        }
        o.hdl.H(o.handle); // external reference block
        return name;
    }

    void readLinetype(Obj& o) {
        LinetypeRecord lt;
        lt.name = tableName(o);
        lt.description = text(o);
        lt.patternLength = o.dat.BD();
        o.dat.RC();
        // A single byte, so at most 255 dashes. The other values of a dash are read to reach the
        // next one; they describe shapes or text in the pattern, which are not kept.
        const int n = o.dat.RC();
        for (int k = 0; k < n; ++k) {
            const double length = o.dat.BD();
            o.dat.BS();
            o.dat.RD();
            o.dat.RD();
            o.dat.BD();
            o.dat.BD();
            o.dat.BS();
            lt.dashes.push_back(length);
        }
        if (lt.name.empty()) return;
        // A name the new database already has is overwritten in place, so its index stays valid;
        // else the record is added. The handle is noted either way for the entities that refer to
        // it.
        int32_t index = db_->findLinetype(lt.name);
        if (index >= 0)
            db_->linetypes[static_cast<std::size_t>(index)] = lt;
        else
            index = db_->addLinetype(lt);
        linetypes_[o.handle] = index;
    }

    void readStyle(Obj& o) {
        TextStyleRecord s;
        s.name = tableName(o);
        s.isShapeFile = o.dat.B();
        o.dat.B();
        s.textSize = o.dat.BD();
        s.xScale = o.dat.BD();
        s.obliquingAngle = o.dat.BD();
        s.generationFlags = o.dat.RC();
        s.priorSize = o.dat.BD();
        s.fontFile = text(o);
        s.bigFontFile = text(o);
        // Returning here also leaves the handle out of styles_, so a text that refers to such a
        // record gets style 0.
        if (s.name.empty()) return; // shape files have no name
        int32_t index = db_->findTextStyle(s.name);
        if (index >= 0)
            db_->textStyles[static_cast<std::size_t>(index)] = s;
        else
            index = db_->addTextStyle(s);
        styles_[o.handle] = index;
    }

    void readLayer(Obj& o, std::vector<std::pair<int32_t, uint64_t>>& layerLinetypes) {
        LayerRecord l;
        l.name = tableName(o);
        bool off = false;
        if (r13r14()) {
            l.frozen = o.dat.B();
            off = o.dat.B();
            o.dat.B();
            l.locked = o.dat.B();
        } else {
            // From R2000 one number holds the state bits and, in bits 5 to 9, the lineweight code.
            // 0x00F0 is plottable with code 7, that is 0.25 mm; code 29 there would mean by layer.
            const int flags = static_cast<uint16_t>(o.dat.BS());
            l.frozen = flags & 1;
            off = flags & 2;
            l.locked = flags & 8;
            l.plottable = flags & 16;
            l.lineWeight = lineWeightOf(static_cast<unsigned>(flags & 0x3E0) >> 5);
        }
        const Color c = cmc(o);
        int16_t index = 7;
        // A true colour is kept exactly, with the nearest index beside it for users that know
        // indices only. By layer and by block make no sense on a layer, so they leave the index at
        // 7.
        if (c.isTrueColor()) {
            l.trueColor = c;
            index = static_cast<int16_t>(nearestAci(c.red, c.green, c.blue));
        } else if (c.isByAci() && c.index >= 1 && c.index <= 255) {
            index = c.index;
        }
        if (r13r14()) {
            // R13 and R14 keep "off" as a negative colour as well.
            const int raw = c.index;
            if (raw < 0) off = true;
        }
        // An unset layer visibility is kept in the sign, as DXF does: index 3 switched off is
        // stored as -3. The index is never 0 at this point, so the sign is not lost.
        l.colorIndex = off ? static_cast<int16_t>(-index) : index;
        // Handles: plot style (R2000), material (R2007), then the linetype.
        if (r2000()) o.hdl.H(o.handle);
        if (r2007()) o.hdl.H(o.handle);
        const uint64_t lt = o.hdl.H(o.handle).value;
        if (l.name.empty()) return;
        int32_t i = db_->findLayer(l.name);
        if (i >= 0) {
            // The record is replaced whole, so the linetype index it had is carried over first. It
            // holds until readTables resolves the stored handle.
            l.linetypeIndex = db_->layers[static_cast<std::size_t>(i)].linetypeIndex;
            db_->layers[static_cast<std::size_t>(i)] = l;
        } else {
            l.linetypeIndex = std::max(db_->findLinetype("Continuous"), 0);
            i = db_->addLayer(l);
        }
        layers_[o.handle] = i;
        layerLinetypes.emplace_back(i, lt);
    }

    void readBlockHeader(Obj& o) {
        BlockHeader b;
        b.handle = o.handle;
        b.name = tableName(o);
        BitReader& d = o.dat;
        const bool anonymous = d.B();
        d.B();
        const bool xref = d.B();
        const bool overlaid = d.B();
        b.xref = xref || overlaid;
        if (r2000()) d.B();
        // Stored for blocks that are not external references. The count is checked against the
        // handle bits at one byte each before the list is reserved.
        uint32_t owned = 0;
        if (r2004() && !b.xref) {
            owned = static_cast<uint32_t>(d.BL());
            if (static_cast<uint64_t>(owned) * 8 > o.hdl.bitsLeft())
                bad("block entity count larger than its object");
        }
        const Vec3 base = d.BD3();
        text(o); // external reference path
        if (r2000()) {
            // One byte per insert of the block, closed by a zero byte. The bound ends the loop on
            // data without a zero in reach.
            for (int k = 0; k < 1 << 20; ++k)
                if (d.RC() == 0) break; // the insert count: bytes up to a zero
            text(o);                    // description
            const uint32_t preview = static_cast<uint32_t>(d.BL());
            if (preview > d.bitsLeft() / 8) bad("block preview larger than its object");
            d.skipBits(static_cast<uint64_t>(preview) * 8);
        }
        // The handles follow in fixed order: the block's begin entity, then either the first and
        // last entity of the chain or the full list of owned entities.
        b.blockEntity = o.hdl.H(o.handle).value;
        if (!r2004()) {
            if (!b.xref) {
                b.firstEntity = o.hdl.H(o.handle).value;
                b.lastEntity = o.hdl.H(o.handle).value;
            }
        } else {
            b.entities.reserve(owned);
            for (uint32_t k = 0; k < owned; ++k)
                b.entities.push_back(o.hdl.H(o.handle).value);
        }
        // A block must have a name to be found by. An anonymous one gets "*U" here and then a
        // number below, like those stored as "*U".
        if (b.name.empty()) b.name = anonymous ? "*U" : "*";
        // The layout blocks take the kit's names for them.
        const std::string u = upperName(b.name);
        if (u == "*MODEL_SPACE")
            b.kitIndex = db_->getModelSpaceId();
        else if (u == "*PAPER_SPACE")
            b.kitIndex = db_->getPaperSpaceId();
        else {
            // Anonymous blocks are stored without their number ("*D", "*U"); the kit finds
            // blocks by name, so each gets one, as a DXF file would name it.
            if (anonymous && b.name.size() <= 2 && b.name[0] == '*') {
                // "*D" becomes "*D1", "*D2" and so on. The counter is shared by all prefixes and
                // the name is tested against the blocks present, so a name the file itself uses
                // already is passed over.
                std::string unique;
                do
                    unique = b.name + std::to_string(++anonymousCount_);
                while (db_->findBlock(unique) >= 0);
                b.name = unique;
            }
            b.kitIndex = db_->addBlock(b.name);
        }
        BlockRecord& rec = *db_->blocks[static_cast<std::size_t>(b.kitIndex)];
        rec.basePoint = base;
        rec.flags = static_cast<int16_t>((anonymous ? 1 : 0) | (xref ? 4 : 0) | (overlaid ? 8 : 0));
        // The handle comes from the object itself, so two map entries leading to the same object
        // would give it twice. The first stays, and the entities are not listed again.
        if (blockByHandle_.count(b.handle)) return;
        blockByHandle_[b.handle] = blockHeaders_.size();
        blockHeaders_.push_back(std::move(b));
    }

    // ------------------------------------------------------------------ blocks and entities
    void readBlocks() {
        // Model space first so that its entities come early and the progress moves with them.
        std::vector<std::size_t> order(blockHeaders_.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return (blockHeaders_[a].kitIndex == db_->getModelSpaceId()) >
                   (blockHeaders_[b].kitIndex == db_->getModelSpaceId());
        });
        // Guards by kit block and not by handle: two records that lead to the same kit block, such
        // as two paper space records, would otherwise both append to it.
        std::unordered_set<int32_t> filled;
        for (std::size_t k : order) {
            BlockHeader& b = blockHeaders_[k];
            if (b.xref || !filled.insert(b.kitIndex).second) continue;
            // Room for what the block can hold, in memory fit for a long fill: the entities the
            // record lists or, for the model space of an R13-R2000 chain, every object of the map.
            auto& list = db_->blocks[static_cast<std::size_t>(b.kitIndex)]->entities;
            const bool model = b.kitIndex == db_->getModelSpaceId();
            const std::size_t room = r2004() ? b.entities.size() : model ? map_.size() : 0;
            if (list.empty() && room > 4096) platform::reserveFresh(list, room);
            // From R2004 the record lists its entities, and a null from entity() just means there
            // is nothing to append. Older files link them, and the chain must be followed.
            if (r2004()) {
                for (uint64_t h : b.entities) {
                    EntityPtr e = entity(h, 0);
                    if (e) db_->append(std::move(e), b.kitIndex);
                }
            } else {
                readChain(b);
            }
        }
    }

    // The entities linked from the block's first to its last (R13-R2000), each opened once:
    // read, and its link to the next taken, in one go.
    void readChain(const BlockHeader& b) {
        const uint32_t stamp = ++blockStamp_;
        uint64_t h = b.firstEntity;
        std::size_t pos;
        // The walk ends at a null handle, at one the map does not list, or at an entry this chain
        // took before. The last case stops a ring of links from running for ever.
        while (h && find(h, pos) && blockVisited_[pos] != stamp) {
            blockVisited_[pos] = stamp;
            // Declared here and filled by entityAt, since the link to the next entity is needed
            // even when the entity itself gives nothing to append.
            Obj o;
            EntityPtr e = entityAt(pos, 0, o);
            if (e) db_->append(std::move(e), b.kitIndex);
            // Tested after the entity is appended, so the last one is included, and before looking
            // for a successor, which would otherwise lead on into another block's entities.
            if (h == b.lastEntity) break;
            h = nextInChain(o, pos, b.handle);
        }
    }

    // The entity after the one at map entry i: its link when it has one; without links the
    // next handle, which writers give the next entity; when the map does not list that as an
    // entity, the next entity of the object map with the same owner.
    uint64_t nextInChain(const Obj& o, std::size_t i, uint64_t owner) {
        if (!o.noLinks && o.next) return o.next;
        const uint64_t h = map_[i].first + 1;
        std::size_t next;
        // With links absent the neighbouring handle is accepted only if it names an entity that
        // can stand in a block by itself. h is 0 when the handle wrapped round at its largest
        // value.
        if (o.isEntity && o.noLinks && h != 0 && find(h, next) && isChainEntity(typeAt(next))) return h;
        return nextOwnedInMap(i, owner);
    }

    // Entities that stand in a block's chain by themselves (not the parts of another).
    bool isChainEntity(int t) const {
        // Attributes, vertices and end markers belong to an insert or polyline, which fetches them
        // itself. Counting them here would read them twice.
        if (t < 0 || !(isFixedEntityType(t) || isClassEntity(t))) return false;
        return !(t == kAttrib || t == kVertex2d || t == kVertex3d || t == kVertexMesh || t == kVertexPface ||
                 t == kVertexPfaceFace || t == kSeqend || t == kBlock || t == kEndblk);
    }

    // The entity after map entry i that has the same owner, from one scan of the map made when
    // first needed (files without links are rare; the scan keeps them linear).
    uint64_t nextOwnedInMap(std::size_t i, uint64_t owner) {
        // The flag is set before the scan, and a file without owners thus cannot start it again.
        // Each chain entity is opened to learn its owner, which is why this is put off until a
        // chain really lacks its links.
        if (!byOwnerBuilt_) {
            byOwnerBuilt_ = true;
            for (std::size_t j = 0; j < map_.size(); ++j) {
                if (!isChainEntity(typeAt(j))) continue;
                Obj n;
                open(j, n);
                byOwner_[ownerOf(n)].push_back(j);
            }
        }
        auto it = byOwner_.find(owner);
        if (it == byOwner_.end()) return 0;
        // The list ascends by map position, so the first value above i is the next entity of this
        // owner. 0 ends the chain.
        auto after = std::upper_bound(it->second.begin(), it->second.end(), i);
        return after == it->second.end() ? 0 : map_[*after].first;
    }

    bool isClassEntity(int t) const {
        auto it = classes_.find(t);
        return it != classes_.end() && it->second.isEntity;
    }

    // The block header an entity belongs to, its entity mode standing for the layout blocks.
    uint64_t ownerOf(const Obj& o) const {
        // An owner handle is stored for mode 0 only. Mode 1 is paper space and the rest model
        // space, answered with the handle of the block header that took that kit block, so it can
        // be compared with a stored owner.
        if (o.entmode == 0) return o.owner;
        const int32_t want = o.entmode == 1 ? db_->getPaperSpaceId() : db_->getModelSpaceId();
        for (const BlockHeader& b : blockHeaders_)
            if (b.kitIndex == want) return b.handle;
        return 0;
    }

    // Reads the entity of a handle; null for what the import does not take (block begin and
    // end, stray vertices, handles that name nothing). A damaged entity throws.
    EntityPtr entity(uint64_t h, int depth) {
        std::size_t pos;
        if (!find(h, pos)) return nullptr;
        Obj o;
        return entityAt(pos, depth, o);
    }

    // The same for map entry `pos`, opened into `o`, which keeps the object's links.
    EntityPtr entityAt(std::size_t pos, int depth, Obj& o) {
        try {
            open(pos, o);
            if (!o.isEntity) return nullptr;
            // A file of more entities than the drawing can take is refused as soon as it shows.
            if (++entitiesMade_ > entityLimit_)
                throw KitError(ErrorCode::TooManyObjects, moreThanTheDrawingHolds(entityLimit_));
            // Reports once in 256 entities to keep the cost low. The offset in the object data is
            // the measure, matching the total given to the progress scope.
            if (++decoded_ % 256 == 0) progress_.advance(map_[pos].second);
            return build(o, depth);
        } catch (const KitError& e) {
            throw located(e, map_[pos].first, o.rawType);
        }
    }

    // The error with the object it happened in (innermost object only).
    static KitError located(const KitError& e, uint64_t handle, int type) {
        // An attribute is read inside its insert, so the same error passes through here twice. The
        // marker text shows that the inner object has been named already; changing the wording
        // below means changing this test too.
        if (e.detail().find(" in object ") != std::string::npos) return e;
        char where[64];
        std::snprintf(where, sizeof where, " in object %llX of type %d",
                      static_cast<unsigned long long>(handle), type);
        return KitError(e.code(), e.detail() + where);
    }

    // Copies the shared properties and turns file handles into kit indices. An unknown layer
    // becomes layer 0, and an unknown linetype becomes -1. It relies on readTables having run.
    void common(Entity& e, const Obj& o) {
        auto l = layers_.find(o.layer);
        e.layerIndex = l != layers_.end() ? l->second : 0;
        if (r2000()) {
            // The two flag bits mean: 0 by layer, which leaves the entity's default, 1 by block, 2
            // continuous, 3 a handle of its own.
            if (o.ltypeFlags == 3) {
                auto t = linetypes_.find(o.ltype);
                e.linetypeIndex = t != linetypes_.end() ? t->second : -1;
            } else if (o.ltypeFlags == 1) {
                e.linetypeIndex = db_->findLinetype("ByBlock");
            } else if (o.ltypeFlags == 2) {
                e.linetypeIndex = db_->findLinetype("Continuous");
            }
        } else if (!o.byLayerLt) {
            auto t = linetypes_.find(o.ltype);
            e.linetypeIndex = t != linetypes_.end() ? t->second : -1;
            // R13 and R14 can name the BYLAYER record itself instead of setting the flag. It is
            // turned into -1 so that it is not taken for a linetype of that name.
            if (e.linetypeIndex >= 0 &&
                upperName(db_->linetypes[static_cast<std::size_t>(e.linetypeIndex)].name) == "BYLAYER")
                e.linetypeIndex = -1;
        }
        e.color = o.colorBook ? bookColor(o.colorHandle, o.color) : o.color;
        e.lineWeight = o.lineWeight;
        e.invisible = o.invisible;
        e.handle = o.handle;
    }

    void setNormal(Entity& e, const Vec3& n) { e.normal = n == kZAxis ? kZAxis : n.normalized(); }

    static Vec3 wcs(const Vec3& normal, const Vec3& p) {
        // The common case of an upright normal returns the point untouched, without building a
        // coordinate system or adding rounding error. Otherwise the point is taken from the
        // entity's own plane into world coordinates.
        if (normal == kZAxis) return p;
        const Ocs ocs(normal == kZAxis ? kZAxis : normal.normalized());
        return ocs.isWorld() ? p : ocs.toWorld(p);
    }

    // Converts an opened object, reading its fields in stored order from where open() stopped.
    // Null means the object is not wanted by itself. A type without a case of its own becomes an
    // OtherEntity with the common data, so it still shows up in the drawing.
    EntityPtr build(Obj& o, int depth) {
        BitReader& d = o.dat;
        switch (o.type) {
        case kLine: {
            auto e = std::make_unique<Line>();
            common(*e, o);
            if (r2000()) {
                const bool zZero = d.B();
                e->start.x = d.RD();
                // From R2000 the second coordinate is stored as a difference from the first, which
                // is passed as the default. The first must therefore be read before the second,
                // axis by axis.
                e->end.x = d.DD(e->start.x);
                e->start.y = d.RD();
                e->end.y = d.DD(e->start.y);
                if (!zZero) {
                    e->start.z = d.RD();
                    e->end.z = d.DD(e->start.z);
                }
            } else {
                e->start = d.BD3();
                e->end = d.BD3();
            }
            e->thickness = d.BT(r2000());
            setNormal(*e, d.BE(r2000()));
            return e;
        }
        case kPoint: {
            auto e = std::make_unique<Point>();
            common(*e, o);
            e->position = d.BD3();
            e->thickness = d.BT(r2000());
            setNormal(*e, d.BE(r2000()));
            e->angle = d.BD();
            return e;
        }
        case kCircle:
        case kArc: {
            // Circle and arc share their first fields, so these are read before the kinds part.
            // The centre is stored in the entity's plane and the normal comes after it, hence the
            // conversion once both are known.
            const Vec3 c = d.BD3();
            const double r = d.BD();
            const double th = d.BT(r2000());
            const Vec3 n = d.BE(r2000());
            if (o.type == kCircle) {
                auto e = std::make_unique<Circle>();
                common(*e, o);
                setNormal(*e, n);
                e->center = wcs(n, c);
                e->radius = r;
                e->thickness = th;
                return e;
            }
            auto e = std::make_unique<Arc>();
            common(*e, o);
            setNormal(*e, n);
            e->center = wcs(n, c);
            e->radius = r;
            e->thickness = th;
            e->startAngle = d.BD();
            e->endAngle = d.BD();
            return e;
        }
        case kEllipse: {
            auto e = std::make_unique<Ellipse>();
            common(*e, o);
            // Unlike a circle's centre, this one is stored in world coordinates, so no conversion
            // is applied.
            e->center = d.BD3();
            e->majorAxis = d.BD3();
            setNormal(*e, d.BD3());
            e->radiusRatio = d.BD();
            e->startParam = d.BD();
            e->endParam = d.BD();
            return e;
        }
        case kSolid:
        case kTrace: {
            const double th = d.BT(r2000());
            const double elevation = d.BD();
            std::array<Vec3, 4> c;
            for (auto& p : c) {
                // Corners have two coordinates and share one elevation. It must be set before wcs,
                // as a tilted normal mixes all three coordinates.
                p = d.RD2();
                p.z = elevation;
            }
            const Vec3 n = d.BE(r2000());
            for (auto& p : c)
                p = wcs(n, p);
            if (o.type == kSolid) {
                auto e = std::make_unique<Solid>();
                common(*e, o);
                setNormal(*e, n);
                e->thickness = th;
                e->corners = c;
                return e;
            }
            auto e = std::make_unique<Trace>();
            common(*e, o);
            setNormal(*e, n);
            e->thickness = th;
            e->corners = c;
            return e;
        }
        case kFace3d: {
            auto e = std::make_unique<Face>();
            common(*e, o);
            if (r2000()) {
                const bool noFlags = d.B();
                const bool zZero = d.B();
                Vec3 p;
                p.x = d.RD();
                p.y = d.RD();
                // Each later corner takes the one before it as default, so p moves along with the
                // loop. With zZero set the first height is not stored and counts as 0.
                p.z = zZero ? 0 : d.RD();
                e->corners[0] = p;
                for (int k = 1; k < 4; ++k) {
                    Vec3 q;
                    q.x = d.DD(p.x);
                    q.y = d.DD(p.y);
                    q.z = d.DD(p.z);
                    e->corners[static_cast<std::size_t>(k)] = q;
                    p = q;
                }
                if (!noFlags) e->invisibleEdges = d.BS();
            } else {
                for (auto& p : e->corners)
                    p = d.BD3();
                e->invisibleEdges = d.BS();
            }
            return e;
        }
        case kLwPolyline:
            return lwPolyline(o);
        case kText:
        case kAttrib:
        case kAttdef:
            return textEntity(o);
        case kMText:
            return mtext(o);
        case kInsert:
        case kMinsert:
            return insert(o, depth);
        case kPolyline2d:
        case kPolyline3d:
        case kPolylinePface:
        case kPolylineMesh:
            return polyline(o, depth);
        case kDimOrdinate:
        case kDimLinear:
        case kDimAligned:
        case kDimAng3Pt:
        case kDimAng2Ln:
        case kDimRadius:
        case kDimDiameter:
            return dimension(o);
        case kProxyEntity: {
            auto e = std::make_unique<ProxyEntity>();
            common(*e, o);
            e->graphics = graphicsOf(o);
            return e;
        }
        // These are reached through their insert, polyline or block record. Null keeps a stray one
        // out of the block's list.
        case kBlock:
        case kEndblk:
        case kSeqend:
        case kVertex2d:
        case kVertex3d:
        case kVertexMesh:
        case kVertexPface:
        case kVertexPfaceFace:
            return nullptr;
        default:
            break;
        }
        ClassId cls = ClassId::Entity;
        switch (o.type) {
        case kSpline:
            cls = ClassId::Spline;
            break;
        case kRegion:
            cls = ClassId::Region;
            break;
        case kSolid3d:
            cls = ClassId::Solid3d;
            break;
        case kBody:
            cls = ClassId::Body;
            break;
        case kMline:
            cls = ClassId::Mline;
            break;
        case kOleFrame:
        case kOle2Frame:
            cls = ClassId::Ole2Frame;
            break;
        case kLeader:
            cls = ClassId::Leader;
            break;
        case kHatch:
            cls = ClassId::Hatch;
            break;
        case kViewport:
            cls = ClassId::Viewport;
            break;
        case kRay:
            cls = ClassId::Ray;
            break;
        case kXline:
            cls = ClassId::Xline;
            break;
        default:
            break;
        }
        // Classes without a fixed number are told apart by DXF name. The test on rawType limits
        // the comparisons to objects that came in under a class number.
        if (o.rawType >= 500) {
            if (o.className == "IMAGE")
                cls = ClassId::RasterImage;
            else if (o.className == "ARCALIGNEDTEXT")
                cls = ClassId::ArcAlignedText;
            else if (o.className == "ACAD_TABLE")
                return table(o);
        }
        auto e = std::make_unique<OtherEntity>(cls);
        common(*e, o);
        return e;
    }

    std::vector<uint8_t> graphicsOf(const Obj& o) {
        std::vector<uint8_t> g;
        if (!o.graphicsSize) return g;
        // Works on a copy so that the position of the main reader is kept. Its end is put back to
        // the whole object before going to the noted bit. open() has checked the size against the
        // data, so the buffer can be sized from it.
        BitReader r = o.dat;
        r.setEnd(static_cast<uint64_t>(r.size()) * 8);
        r.setPosition(o.graphicsBit);
        g.resize(static_cast<std::size_t>(o.graphicsSize));
        r.bytes(g.data(), g.size());
        return g;
    }

    EntityPtr lwPolyline(Obj& o) {
        BitReader& d = o.dat;
        auto e = std::make_unique<Polyline>();
        common(*e, o);
        // The flag bits say which fields follow, and they are read in the fixed order below, not
        // in the order of the bits. Absent fields keep their defaults.
        const int flags = static_cast<uint16_t>(d.BS());
        if (flags & 4) e->constantWidth = d.BD();
        if (flags & 8) e->elevation = d.BD();
        if (flags & 2) e->thickness = d.BD();
        Vec3 n = kZAxis;
        if (flags & 1) n = d.BD3();
        setNormal(*e, n);
        e->closed = flags & 512;
        // The counts come together before the lists, so one check can cover them before memory is
        // taken. The products are made in 64 bits, where 32-bit counts cannot overflow.
        const uint32_t count = static_cast<uint32_t>(d.BL());
        const uint32_t bulges = (flags & 16) ? static_cast<uint32_t>(d.BL()) : 0;
        const uint32_t ids = (r2010() && (flags & 1024)) ? static_cast<uint32_t>(d.BL()) : 0;
        const uint32_t widths = (flags & 32) ? static_cast<uint32_t>(d.BL()) : 0;
        // Each point takes at least four bits, each bulge or id two, each width pair four.
        if (static_cast<uint64_t>(count) * 4 + static_cast<uint64_t>(bulges) * 2 +
                static_cast<uint64_t>(ids) * 2 + static_cast<uint64_t>(widths) * 4 >
            d.bitsLeft())
            bad("polyline counts larger than their object");
        e->vertices.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            Vec3& p = e->vertices[k].point;
            // The first point is stored in full. From R2000 the later ones lean on the point
            // before, so they must still be in plane coordinates here; the conversion waits for
            // the loop at the end.
            if (!r2000() || k == 0) {
                p = d.RD2();
            } else {
                const Vec3& q = e->vertices[k - 1].point;
                p.x = d.DD(q.x);
                p.y = d.DD(q.y);
            }
        }
        for (uint32_t k = 0; k < bulges; ++k) {
            const double b = d.BD();
            // A longer list than there are points is read to its end to keep the position, and the
            // surplus is dropped.
            if (k < count) e->vertices[k].bulge = b;
        }
        for (uint32_t k = 0; k < ids; ++k)
            d.BL();
        for (uint32_t k = 0; k < widths; ++k) {
            const double s = d.BD(), w = d.BD();
            if (k < count) {
                e->vertices[k].startWidth = s;
                e->vertices[k].endWidth = w;
            }
        }
        for (auto& v : e->vertices)
            v.point = wcs(n, {v.point.x, v.point.y, e->elevation});
        return e;
    }

    // Text, attribute and attribute definition share their first part.
    EntityPtr textEntity(Obj& o) {
        BitReader& d = o.dat;
        std::unique_ptr<Text> e;
        if (o.type == kText)
            e = std::make_unique<Text>();
        else if (o.type == kAttrib)
            e = std::make_unique<Attribute>();
        else
            e = std::make_unique<AttributeDefinition>();
        common(*e, o);
        Vec3 ins, align;
        Vec3 n = kZAxis;
        double elevation = 0;
        if (r2000()) {
            // In this flag byte a set bit means the field is left out and has its default. With
            // flags 0xFF only the insertion point, normal, thickness, height and string are read.
            const uint8_t flags = d.RC();
            if (!(flags & 1)) elevation = d.RD();
            ins = d.RD2();
            // The alignment point starts as the insertion point, which is both its value when left
            // out and the default for its difference form.
            align = ins;
            if (!(flags & 2)) {
                align.x = d.DD(ins.x);
                align.y = d.DD(ins.y);
            }
            n = d.BE(true);
            e->thickness = d.BT(true);
            if (!(flags & 4)) e->oblique = d.RD();
            if (!(flags & 8)) e->rotation = d.RD();
            e->height = d.RD();
            e->widthFactor = (flags & 16) ? 1.0 : d.RD();
            e->textString = text(o);
            if (!(flags & 32)) e->generationFlags = d.BS();
            if (!(flags & 64)) e->horizontalMode = d.BS();
            if (!(flags & 128)) e->verticalMode = d.BS();
        } else {
            elevation = d.BD();
            ins = d.RD2();
            align = d.RD2();
            n = d.BD3();
            e->thickness = d.BD();
            e->oblique = d.BD();
            e->rotation = d.BD();
            e->height = d.BD();
            e->widthFactor = d.BD();
            e->textString = text(o);
            e->generationFlags = d.BS();
            e->horizontalMode = d.BS();
            e->verticalMode = d.BS();
        }
        // Both points share the elevation, which must be in place before they are taken to world
        // coordinates.
        ins.z = align.z = elevation;
        setNormal(*e, n);
        e->position = wcs(n, ins);
        e->alignmentPoint = wcs(n, align);
        if (o.type != kText) {
            if (r2010()) d.RC();
            bool embedded = false;
            // Values above 1 mark a multi-line attribute. The data fields after it are then left
            // unread, which does no harm to the style handle below, as that comes from the
            // separate handle stream.
            if (r2018()) embedded = d.RC() > 1;
            if (embedded && o.hasStrings) {
                // A multi-line attribute (R2018) keeps its lines in an embedded text object,
                // whose data-stream fields are not taken apart here; its strings stand in the
                // string stream in order: the lines, then the tag and (definitions) the prompt.
                text(o);
                const std::string tag = text(o);
                if (o.type == kAttrib) {
                    static_cast<Attribute*>(e.get())->tag = tag;
                } else {
                    auto* a = static_cast<AttributeDefinition*>(e.get());
                    a->tag = tag;
                    a->prompt = text(o);
                }
            }
            if (!embedded) {
                const std::string tag = text(o);
                d.BS();
                const int16_t flags = d.RC();
                if (r2007()) d.B();
                if (r2010()) d.RC();
                if (o.type == kAttrib) {
                    auto* a = static_cast<Attribute*>(e.get());
                    a->tag = tag;
                    a->flags = flags;
                } else {
                    auto* a = static_cast<AttributeDefinition*>(e.get());
                    a->tag = tag;
                    a->flags = flags;
                    a->prompt = text(o);
                }
            }
        }
        // The first handle after the common ones. A style not in the map, such as one without a
        // name, becomes style 0.
        const uint64_t style = o.hdl.H(o.handle).value;
        auto s = styles_.find(style);
        e->styleIndex = s != styles_.end() ? s->second : 0;
        return e;
    }

    EntityPtr mtext(Obj& o) {
        BitReader& d = o.dat;
        auto e = std::make_unique<MText>();
        common(*e, o);
        e->location = d.BD3();
        const Vec3 n = d.BD3();
        setNormal(*e, n);
        const Vec3 x = d.BD3();
        e->referenceWidth = d.BD();
        if (r2007()) d.BD();
        e->textHeight = d.BD();
        const int attachment = d.BS();
        // Attachment points are numbered 1 to 9; another value becomes 1, so users can index by it
        // without a test of their own.
        e->attachment = static_cast<int16_t>(attachment >= 1 && attachment <= 9 ? attachment : 1);
        d.BS();
        d.BD();
        d.BD();
        e->contents = text(o);
        if (r2000()) {
            d.BS();
            const double spacing = d.BD();
            e->lineSpacingFactor = spacing > 0 ? spacing : 1;
            d.B();
        }
        // A zero direction cannot be normalised. The x axis of the plane given by the normal
        // stands in for it, which needs setNormal to have run before.
        if (x != Vec3{})
            e->direction = x.normalized();
        else
            e->direction = Ocs(e->normal).ax;
        const uint64_t style = o.hdl.H(o.handle).value;
        auto s = styles_.find(style);
        e->styleIndex = s != styles_.end() ? s->second : 0;
        return e;
    }

    std::string blockNameOf(uint64_t handle) const {
        // An empty string for a handle that is no known block. The name is taken from the database
        // and not from the header record, so it is the one the kit uses, numbers of anonymous
        // blocks included.
        auto it = blockByHandle_.find(handle);
        if (it == blockByHandle_.end()) return {};
        const BlockHeader& b = blockHeaders_[it->second];
        return db_->blocks[static_cast<std::size_t>(b.kitIndex)]->name;
    }

    // The owned sub-entities (attributes, vertices) of an insert or polyline.
    std::vector<uint64_t> owned(Obj& o, bool has, uint32_t count) {
        std::vector<uint64_t> list;
        // When nothing is owned no handles are stored, so none may be read.
        if (!has) return list;
        if (r2004()) {
            if (static_cast<uint64_t>(count) * 8 > o.hdl.bitsLeft())
                bad("owned entity count larger than its object");
            list.reserve(count);
            for (uint32_t k = 0; k < count; ++k)
                list.push_back(o.hdl.H(o.handle).value);
        } else {
            // Before R2004 just the first and last are stored, and the ones between are found by
            // following the links. Either way the caller gets handles in drawing order.
            const uint64_t first = o.hdl.H(o.handle).value;
            const uint64_t last = o.hdl.H(o.handle).value;
            list = subChain(first, last);
        }
        return list;
    }

    // Sub-entities follow each other by their links or, without links, by the object map.
    std::vector<uint64_t> subChain(uint64_t first, uint64_t last) {
        std::vector<uint64_t> out;
        const uint32_t stamp = ++chainStamp_;
        uint64_t h = first;
        std::size_t pos;
        while (h && find(h, pos) && visited_[pos] != stamp) {
            // Marked before the handle is added, so links that lead back end the list and no
            // handle comes twice.
            visited_[pos] = stamp;
            out.push_back(h);
            if (h == last) break;
            Obj o;
            open(pos, o);
            if (!o.noLinks && o.next)
                h = o.next;
            else
                h = pos + 1 < map_.size() ? map_[pos + 1].first : 0;
        }
        return out;
    }

    EntityPtr insert(Obj& o, int depth) {
        BitReader& d = o.dat;
        const bool minsert = o.type == kMinsert;
        Vec3 ins = d.BD3();
        Vec3 scale{1, 1, 1};
        if (r2000()) {
            // Two bits choose the form: 3 means scale 1 on each axis, 1 means x is 1 and the
            // others follow, 2 one value for all, and 0 a full x with y and z stored against it.
            switch (d.BB()) {
            case 3:
                break;
            case 1:
                scale.y = d.DD(1.0);
                scale.z = d.DD(1.0);
                break;
            case 2:
                scale.x = scale.y = scale.z = d.RD();
                break;
            default:
                scale.x = d.RD();
                scale.y = d.DD(scale.x);
                scale.z = d.DD(scale.x);
                break;
            }
        } else {
            scale = d.BD3();
        }
        const double rotation = d.BD();
        const Vec3 n = d.BD3();
        const bool hasAttribs = d.B();
        uint32_t count = 0;
        if (r2004() && hasAttribs) count = static_cast<uint32_t>(d.BL());
        int columns = 1, rows = 1;
        double colSpacing = 0, rowSpacing = 0;
        if (minsert) {
            columns = d.BS();
            rows = d.BS();
            colSpacing = d.BD();
            rowSpacing = d.BD();
        }
        std::unique_ptr<BlockReference> e;
        // A grid of one row and one column is an ordinary insert and is made as such. Counts of
        // zero or less are raised to 1 below.
        if (minsert && (columns > 1 || rows > 1))
            e = std::make_unique<MInsertBlock>();
        else
            e = std::make_unique<BlockReference>();
        common(*e, o);
        setNormal(*e, n);
        e->position = wcs(n, ins);
        e->scale = scale;
        e->rotation = rotation;
        e->columns = std::max(columns, 1);
        e->rows = std::max(rows, 1);
        e->columnSpacing = colSpacing;
        e->rowSpacing = rowSpacing;
        // The block handle precedes the attribute handles in the stream, so it must be taken
        // before owned() is called.
        e->blockName = blockNameOf(o.hdl.H(o.handle).value);
        // The depth limit keeps damaged files, in which an insert lists itself as its attribute,
        // from recursing without end.
        if (hasAttribs && depth < 2) {
            for (uint64_t h : owned(o, true, count)) {
                EntityPtr a = entity(h, depth + 1);
                // Anything but an attribute is dropped. The pointer changes owner by release(),
                // and the cast rests on the type test just before it.
                if (a && a->isA() == ClassId::Attribute && e->attributes.size() < 65536)
                    e->attributes.emplace_back(static_cast<Attribute*>(a.release()));
            }
        }
        return e;
    }

    EntityPtr table(Obj& o) {
        // A table is drawn by its anonymous block; it starts like an insert.
        BitReader& d = o.dat;
        auto e = std::make_unique<Table>();
        common(*e, o);
        const Vec3 ins = d.BD3();
        if (r2000()) {
            // The scale is read in the same four forms as in insert() and dropped. Only position,
            // normal and block are kept.
            switch (d.BB()) {
            case 3:
                break;
            case 1:
                d.DD(1.0);
                d.DD(1.0);
                break;
            case 2:
                d.RD();
                break;
            default: {
                const double x = d.RD();
                d.DD(x);
                d.DD(x);
                break;
            }
            }
        } else {
            d.BD3();
        }
        d.BD();
        const Vec3 n = d.BD3();
        setNormal(*e, n);
        e->position = wcs(n, ins);
        e->blockName = blockNameOf(o.hdl.H(o.handle).value);
        return e;
    }

    EntityPtr polyline(Obj& o, int depth) {
        BitReader& d = o.dat;
        uint32_t count = 0;
        if (o.type == kPolyline2d) {
            auto e = std::make_unique<Polyline2d>();
            common(*e, o);
            const int flags = static_cast<uint16_t>(d.BS());
            const int curve = d.BS();
            d.BD();
            d.BD();
            e->thickness = d.BT(r2000());
            const double elevation = d.BD();
            const Vec3 n = d.BE(r2000());
            setNormal(*e, n);
            if (r2004()) count = static_cast<uint32_t>(d.BL());
            e->closed = flags & 1;
            // The spline bit 4 takes the stored curve type, or 6 when that is 0; the fit bit 2
            // gives 2; neither gives 0. Flags 4 with curve 5 thus gives 5.
            e->curveType = static_cast<int16_t>((flags & 4) ? (curve ? curve : 6) : (flags & 2) ? 2 : 0);
            for (uint64_t h : owned(o, true, count)) {
                Obj v;
                // Entries that are missing or of another type, such as the end marker met by
                // following the map, are skipped without an error.
                if (!openSub(h, v) || v.type != kVertex2d) continue;
                const int vf = v.dat.RC();
                Vec3 p = v.dat.BD3();
                double sw = v.dat.BD();
                // A negative start width means that both widths are equal and the second is not
                // stored. Reading it regardless would take the bulge for a width.
                if (sw >= 0) v.dat.BD();
                const double bulge = v.dat.BD();
                const VertexType t = (vf & 16)  ? VertexType::Control
                                     : (vf & 1) ? VertexType::Fit
                                                : VertexType::Simple;
                // The polyline's elevation replaces the height stored with the vertex, so the
                // points lie in one plane before the conversion.
                p.z = elevation;
                e->vertices.push_back({wcs(n, p), t, bulge});
                if (e->vertices.size() > (std::size_t{1} << 24)) bad("too many vertices");
            }
            (void)depth;
            return e;
        }
        if (o.type == kPolyline3d) {
            auto e = std::make_unique<Polyline3d>();
            common(*e, o);
            d.RC();
            const int flags = d.RC();
            if (r2004()) count = static_cast<uint32_t>(d.BL());
            e->closed = flags & 1;
            for (uint64_t h : owned(o, true, count)) {
                Obj v;
                if (!openSub(h, v) || v.type != kVertex3d) continue;
                const int vf = v.dat.RC();
                const Vec3 p = v.dat.BD3();
                const VertexType t = (vf & 16)  ? VertexType::Control
                                     : (vf & 1) ? VertexType::Fit
                                                : VertexType::Simple;
                e->vertices.push_back({p, t, 0});
            }
            return e;
        }
        if (o.type == kPolylinePface) {
            auto e = std::make_unique<PolyFaceMesh>();
            common(*e, o);
            d.BS();
            d.BS();
            if (r2004()) count = static_cast<uint32_t>(d.BL());
            for (uint64_t h : owned(o, true, count)) {
                Obj v;
                if (!openSub(h, v)) continue;
                if (v.type == kVertexPface) {
                    v.dat.RC();
                    e->vertices.push_back(v.dat.BD3());
                } else if (v.type == kVertexPfaceFace) {
                    // Vertices and faces come mixed in one list. Face entries are vertex numbers
                    // from 1, where 0 is an unused corner and a negative sign hides the edge.
                    std::array<int16_t, 4> f{};
                    for (auto& i : f)
                        i = v.dat.BS();
                    e->faces.push_back(f);
                }
            }
            // Checked once the vertices are known in full. The sign is ignored in the comparison;
            // with 8 vertices, -8 passes and 9 drops the face, so users need not check the range
            // again.
            const auto n = static_cast<int>(e->vertices.size());
            std::erase_if(e->faces, [&](const std::array<int16_t, 4>& f) {
                for (int16_t i : f)
                    if (std::abs(i) > n) return true;
                return false;
            });
            return e;
        }
        auto e = std::make_unique<PolygonMesh>();
        common(*e, o);
        const int flags = static_cast<uint16_t>(d.BS());
        d.BS();
        e->mSize = std::max<int>(d.BS(), 0);
        e->nSize = std::max<int>(d.BS(), 0);
        d.BS();
        d.BS();
        if (r2004()) count = static_cast<uint32_t>(d.BL());
        e->closedM = flags & 1;
        e->closedN = flags & 32;
        for (uint64_t h : owned(o, true, count)) {
            Obj v;
            if (!openSub(h, v) || v.type != kVertexMesh) continue;
            v.dat.RC();
            e->vertices.push_back(v.dat.BD3());
        }
        // Users index the grid as mSize by nSize. If the stored sizes do not multiply to the
        // vertices found, the mesh becomes a single row of them, which keeps each index in range.
        if (static_cast<int64_t>(e->mSize) * e->nSize != static_cast<int64_t>(e->vertices.size())) {
            e->mSize = 1;
            e->nSize = static_cast<int>(e->vertices.size());
        }
        return e;
    }

    bool openSub(uint64_t h, Obj& v) {
        // Opens a vertex without building an entity, leaving the reader at its own fields. False
        // covers an unknown handle and an object that is no entity; a damaged object throws.
        std::size_t pos;
        if (!find(h, pos)) return false;
        open(pos, v);
        return v.isEntity;
    }

    EntityPtr dimension(Obj& o) {
        BitReader& d = o.dat;
        static const ClassId kClasses[] = {ClassId::OrdinateDimension,     ClassId::RotatedDimension,
                                           ClassId::AlignedDimension,      ClassId::Point3AngularDimension,
                                           ClassId::Angular2LineDimension, ClassId::RadialDimension,
                                           ClassId::DiametricDimension};
        // The DXF type number by position from kDimOrdinate: ordinate is 6, linear 0, aligned 1,
        // and so on. Must stay in step with kClasses and the enum.
        static const int16_t kTypes[] = {6, 0, 1, 5, 2, 4, 3};
        const std::size_t k = static_cast<std::size_t>(o.type - kDimOrdinate);
        auto e = std::make_unique<Dimension>(kClasses[k]);
        common(*e, o);
        if (r2010()) d.RC();
        const Vec3 n = d.BD3();
        setNormal(*e, n);
        Vec3 mid = d.RD2();
        mid.z = d.BD();
        const uint8_t flags = d.RC();
        e->dimensionText = text(o);
        d.BD();
        d.BD();
        d.BD3();
        d.BD();
        if (r2000()) {
            d.BS();
            d.BS();
            d.BD();
            d.BD();
        }
        if (r2007()) {
            d.B();
            d.B();
            d.B();
        }
        Vec3 clone = d.RD2();
        e->textPosition = wcs(n, mid);
        // The second point has no height of its own and takes that of the text point.
        e->blockOffset = wcs(n, {clone.x, clone.y, mid.z});
        // The stored bit 1 is the reverse of DXF's 128, and 32 is always added. A linear dimension
        // with the bit clear gives 0 + 128 + 32 = 160, and with it set 32.
        e->dimensionType = static_cast<int16_t>(kTypes[k] | ((flags & 1) ? 0 : 128) | 32);
        switch (o.type) {
        case kDimOrdinate:
        case kDimAng3Pt:
        case kDimRadius:
        case kDimDiameter:
            e->definitionPoint = d.BD3();
            break;
        case kDimLinear:
        case kDimAligned:
            // Linear and aligned dimensions store two other points first; they are read to reach
            // the definition point, which is third.
            d.BD3();
            d.BD3();
            e->definitionPoint = d.BD3();
            break;
        default:
            break;
        }
        // Handles: the dimension style, then the block that draws it. The handle stream lies
        // after every field, so the type-specific fields in between need not be read.
        o.hdl.H(o.handle);
        e->blockName = blockNameOf(o.hdl.H(o.handle).value);
        return e;
    }
};

// ---------------------------------------------------------------------------------------------
// R13 to R2000: a file header with section locators; objects lie at absolute offsets.

void locateR2000(const uint8_t* data, std::size_t size, Sections& s, int& codePage) {
    // The fixed part up to the locator count must be there before it is read. The records that
    // follow are checked once the count is known.
    if (size < 0x19 + 2) throw KitError(ErrorCode::TruncatedFile, "DWG file header");
    codePage = data[0x13] | data[0x14] << 8;
    // The top byte is widened to unsigned before its shift, since shifting a byte of 0x80 or more
    // by 24 in an int would reach the sign bit.
    const uint32_t records = static_cast<uint32_t>(data[0x15] | data[0x16] << 8 | data[0x17] << 16) |
                             static_cast<uint32_t>(data[0x18]) << 24;
    if (records > 16 || 0x19 + static_cast<std::size_t>(records) * 9 > size)
        throw KitError(ErrorCode::InvalidStructure, "section locator count");
    for (uint32_t k = 0; k < records; ++k) {
        const uint8_t* p = data + 0x19 + k * 9;
        const int number = p[0];
        const uint32_t at = static_cast<uint32_t>(p[1] | p[2] << 8 | p[3] << 16) | static_cast<uint32_t>(p[4])
                                                                                       << 24;
        const uint32_t len =
            static_cast<uint32_t>(p[5] | p[6] << 8 | p[7] << 16) | static_cast<uint32_t>(p[8]) << 24;
        // Written as a subtraction after testing `at`, so that a large start and length cannot
        // wrap round and pass.
        if (at > size || len > size - at)
            throw KitError(ErrorCode::InvalidStructure, "section outside the file");
        if (number == 0) {
            s.header = data + at;
            s.headerSize = len;
        } else if (number == 1) {
            s.classes = data + at;
            s.classesSize = len;
        } else if (number == 2) {
            s.handles = data + at;
            s.handlesSize = len;
        }
    }
    // The object map alone is essential: without it no object can be found. Header and classes may
    // be missing and their readers cope. Objects take the whole file, because offsets in these
    // releases count from its start.
    if (!s.handles) throw KitError(ErrorCode::InvalidStructure, "no object map");
    s.objects = data;
    s.objectsSize = size;
}

} // namespace

int versionNumber(std::string_view data) {
    // AC1015 gives 1015. 0 means the code is not of the form AC10 with digits, and so it matches
    // no release in the list of the caller.
    if (data.size() < 6 || data.substr(0, 4) != "AC10") return 0;
    int v = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        if (data[i] < '0' || data[i] > '9') return 0;
        v = v * 10 + (data[i] - '0');
    }
    return v;
}

std::unique_ptr<Database> readDwgBytes(std::string_view bytes, HostServices* services,
                                       std::size_t entityLimit);

} // namespace dwg

bool looksLikeDwg(std::string_view data) {
    // A check of form only: two letters and four digits or dots, so that codes such as AC2.10
    // pass. Whether the release can be read is decided later, with a clearer error.
    if (data.size() < 6 || data.substr(0, 2) != "AC") return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (!((data[i] >= '0' && data[i] <= '9') || data[i] == '.')) return false;
    return true;
}

std::unique_ptr<Database> readDwg(std::string_view bytes, HostServices* services,
                                  const ReadOptions& options) {
    // The outer entry. Running out of memory is turned into a KitError so that callers have one
    // kind of failure to handle for it; errors that are KitError already pass through.
    try {
        return dwg::readDwgBytes(bytes, services, options.entityLimit);
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

namespace dwg {

std::unique_ptr<Database> readDwgBytes(std::string_view bytes, HostServices* services,
                                       std::size_t entityLimit) {
    using namespace dwg;
    // The order of the tests gives the fitting message: not a drawing at all, then an old release
    // handed to its own reader, then a release that is not known.
    if (!looksLikeDwg(bytes)) throw KitError(ErrorCode::NotADrawingFile);
    // R12 and older files are laid out otherwise: entity and table sections addressed from a
    // fixed header, no object map.
    if (oldRelease(bytes) != 0) return readDwgPreR13(bytes, services, entityLimit);
    const std::string code(bytes.substr(0, 6));
    const int v = versionNumber(bytes);
    static const int kKnown[] = {1012, 1014, 1015, 1018, 1021, 1024, 1027, 1032};
    if (std::find(std::begin(kKnown), std::end(kKnown), v) == std::end(kKnown)) {
        // The code comes from the file and goes into a message, so bytes outside printable ASCII
        // are shown as question marks.
        std::string printable;
        for (char c : code)
            printable += (c >= 0x20 && c < 0x7F) ? c : '?';
        throw KitError(
            ErrorCode::UnsupportedVersion,
            "DWG " + printable +
                " cannot be read: only DWG R2.10 (AC2.10) to R12 (AC1009) and R13 (AC1012) to R2018 "
                "(AC1032)");
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int maintenance = bytes.size() > 11 ? static_cast<uint8_t>(bytes[11]) : 0;
    Sections s;
    int codePage = 30;
    // Owns the unpacked sections that `s` points into for R2004 and later. It must outlive the
    // reader below, which it does by being declared ahead of it in the same scope.
    DwgSections paged;
    if (v <= 1015) {
        // These releases are read in place: the sections point straight into the file bytes, which
        // the caller must keep until the read returns.
        locateR2000(data, bytes.size(), s, codePage);
    } else {
        std::string error;
        const bool ok = v == 1021 ? readSectionsR2007(data, bytes.size(), paged, error)
                                  : readSectionsR2004(data, bytes.size(), paged, error);
        // The container's own message is passed on; if it left none, the version code is given so
        // that the error is not empty.
        if (!ok) throw KitError(ErrorCode::InvalidStructure, error.empty() ? code : error);
        s.header = paged.header.data();
        s.headerSize = paged.header.size();
        s.classes = paged.classes.data();
        s.classesSize = paged.classes.size();
        s.handles = paged.handles.data();
        s.handlesSize = paged.handles.size();
        s.objects = paged.objects.data();
        s.objectsSize = paged.objects.size();
        codePage = paged.codePage;
        if (!s.handles || !s.objects) throw KitError(ErrorCode::InvalidStructure, "no object map");
    }
    // The maintenance release found by the paged container is preferred. When it is 0, as for the
    // unpaged releases, the byte at offset 11 of the file is used.
    Reader reader(v, paged.maintenanceVersion ? paged.maintenanceVersion : maintenance, s, services,
                  entityLimit);
    return reader.read(codePage);
}

} // namespace dwg

} // namespace kit
