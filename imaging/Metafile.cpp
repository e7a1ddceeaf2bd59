/*
 * Validates enhanced and Windows metafiles held in memory, and writes enhanced ones from a bitmap
 * or by translating a Windows metafile record by record. loadWinMetaFile keeps the checked records
 * in a WinMetaFile, CMetaFile holds that beside a loaded flag, and Draw passes it on to
 * WmfTranslator, which appends its output through an EmfBuilder. The builder starts with a header
 * whose length and counts are provisional; finish fills them in, so it comes last and once. A
 * translated metafile must pass parseEnhMetaFile before it is returned, as enhanced metafiles from
 * outside do. Failure shows as false or an empty vector.
 */
#include "Metafile.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ByteFile.h"
#include "Cp1252.h"
#include "LittleEndian.h"

extern "C" {
#include <uemf_safe.h>
}

namespace imaging {

namespace {

// Returns nothing, so callers write `return fail(...), false`: the comma operator stores the text
// first and then yields false. A null `reason` means the caller does not want the text.
void fail(std::string* reason, const char* text) {
    if (reason) *reason = text;
}

// Grows the buffer first and copies into the new tail; memcpy is used because a position in a byte
// buffer need not be aligned for a uint32_t.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t n = out.size();
    out.resize(n + 4);
    std::memcpy(out.data() + n, &v, 4);
}
void appendI32(std::vector<uint8_t>& out, int32_t v) {
    appendU32(out, static_cast<uint32_t>(v));
}
void appendU16(std::vector<uint8_t>& out, uint16_t v) {
    const size_t n = out.size();
    out.resize(n + 2);
    std::memcpy(out.data() + n, &v, 2);
}
// Overwrites four bytes that are already there. The buffer does not grow, so `at + 4` must not
// pass its end.
void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    std::memcpy(out.data() + at, &v, 4);
}

} // namespace

// Checks run from the fixed header to the whole record chain, each one making the next read
// possible. `h` is reset at the start and filled along the way, so after a failure it may hold
// some fields and must not be used. Bytes after the metafile's own length are accepted;
// enhMetaFileBits drops them.
bool parseEnhMetaFile(const uint8_t* data, size_t size, EnhMetaHeader& h, std::string* reason) {
    h = EnhMetaHeader{};
    // 88 bytes is the shortest header, and the fields read below end at offset 88, so this one
    // test covers them all.
    if (!data || size < 88) return fail(reason, "shorter than a metafile header"), false;
    if (le::u32(data) != kEmrHeader) return fail(reason, "not an enhanced metafile"), false;
    h.size = le::u32(data + 4);
    if (h.size < 88 || h.size % 4 != 0 || h.size > size) return fail(reason, "bad header size"), false;
    if (le::u32(data + 40) != kEmfSignature) return fail(reason, "no metafile signature"), false;
    h.bounds = {le::i32(data + 8), le::i32(data + 12), le::i32(data + 16), le::i32(data + 20)};
    h.frame = {le::i32(data + 24), le::i32(data + 28), le::i32(data + 32), le::i32(data + 36)};
    h.bytes = le::u32(data + 48);
    h.records = le::u32(data + 52);
    h.handles = le::u16(data + 56);
    h.deviceWidth = le::i32(data + 72);
    h.deviceHeight = le::i32(data + 76);
    h.millimetresX = le::i32(data + 80);
    h.millimetresY = le::i32(data + 84);
    // The stated length must hold at least the header and fit the buffer. From here on `h.bytes`,
    // not `size`, is the limit for the walk.
    if (h.bytes < h.size || h.bytes > size || h.bytes % 4 != 0)
        return fail(reason, "bad metafile length"), false;
    // Description and pixel format must lie inside the header record.
    const uint32_t nDescription = le::u32(data + 60), offDescription = le::u32(data + 64);
    // The offset is compared with the header size before the subtraction, which would otherwise
    // wrap. The length counts 16-bit characters, so it is doubled, in 64 bits to keep a huge count
    // from overflowing. With a 124-byte header and offset 108, at most 8 characters fit.
    if (nDescription && (offDescription < 88 || offDescription > h.size ||
                         uint64_t{nDescription} * 2 > h.size - offDescription))
        return fail(reason, "bad metafile description"), false;
    size_t at = 0;
    uint32_t count = 0;
    bool ended = false;
    // The walk starts at offset 0, so the header goes through the same size test as the others. A
    // record is at least 8 bytes, so `at` moves forward on every pass and the loop ends.
    while (at < h.bytes) {
        if (h.bytes - at < 8) return fail(reason, "record cut short"), false;
        const uint32_t type = le::u32(data + at), recordSize = le::u32(data + at + 4);
        // Compared with the bytes remaining rather than by adding to `at`, so a size near the
        // 32-bit limit cannot overflow the test.
        if (recordSize < 8 || recordSize % 4 != 0 || recordSize > h.bytes - at)
            return fail(reason, "bad record size"), false;
        if (at > 0 && type == kEmrHeader) return fail(reason, "second header record"), false;
        // Each record's own counts and offsets against its size, before any player reads it.
        if (at > 0 && !U_emf_record_safe(reinterpret_cast<const char*>(data + at)))
            return fail(reason, "damaged record"), false;
        ++count;
        at += recordSize;
        if (type == kEmrEof) {
            ended = true;
            break;
        }
    }
    // The end record has to finish exactly at the stated length: records after it are refused, as
    // is a chain that runs out without one.
    if (!ended || at != h.bytes) return fail(reason, "no end record"), false;
    (void)count; // nRecords is not trusted: players walk the records by size.
    return true;
}

// Returns a copy cut to the length the header states, so trailing bytes of the input are gone.
// Input that does not parse gives an empty vector.
std::vector<uint8_t> enhMetaFileBits(const uint8_t* data, size_t size) {
    EnhMetaHeader h;
    if (!parseEnhMetaFile(data, size, h)) return {};
    return std::vector<uint8_t>(data, data + h.bytes);
}

// Works on a copy with the optional header parts blanked: description count and offset, and
// palette count. The header size and the records stay as they were, so every later offset still
// holds.
std::vector<uint8_t> enhMetaFileForPlayer(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = enhMetaFileBits(data, size);
    if (out.empty()) return out;
    const uint32_t zero = 0;
    for (size_t at : {size_t{60}, size_t{64}, size_t{68}})
        std::memcpy(out.data() + at, &zero, 4);
    // The pixel format and OpenGL fields exist only in a header of 100 bytes or more. In an
    // 88-byte header, offset 88 is already the next record, and zeroing there would destroy it.
    if (le::u32(out.data() + 4) >= 100)
        for (size_t at : {size_t{88}, size_t{92}, size_t{96}})
            std::memcpy(out.data() + at, &zero, 4);
    return out;
}

// Reads an optional placeable header, then the standard header, then walks the records once to
// check their sizes. `out.bits` is assigned only at the very end, so after a failure it is empty
// even if header fields are filled, and winMetaFileToEnhanced gives nothing for it.
bool loadWinMetaFile(const uint8_t* data, size_t size, WinMetaFile& out, std::string* reason) {
    out = WinMetaFile{};
    if (!data || size < 4) return fail(reason, "file too short"), false;
    size_t start = 0;
    // The key decides whether the placeable header is present. Without it `start` stays 0 and the
    // standard header is expected at the first byte.
    if (le::u32(data) == kPlaceableKey) {
        if (size < kPlaceableHeaderSize) return fail(reason, "placeable header cut short"), false;
        PlaceableHeader& p = out.placeableHeader;
        p.key = le::u32(data);
        p.handle = le::u16(data + 4);
        p.left = le::i16(data + 6);
        p.top = le::i16(data + 8);
        p.right = le::i16(data + 10);
        p.bottom = le::i16(data + 12);
        p.unitsPerInch = le::u16(data + 14);
        p.reserved = le::u32(data + 16);
        p.checksum = le::u16(data + 20);
        out.placeable = true;
        start = kPlaceableHeaderSize;
    }
    if (size - start < kMetaHeaderSize) return fail(reason, "metafile header cut short"), false;
    // All further offsets count from the standard header, which is also where `out.bits` begins;
    // WmfTranslator::run can therefore repeat this walk with the same arithmetic.
    const uint8_t* m = data + start;
    MetaHeader& w = out.header;
    w.type = le::u16(m);
    w.headerSize = le::u16(m + 2);
    w.version = le::u16(m + 4);
    w.sizeWords = le::u32(m + 6);
    w.objects = le::u16(m + 10);
    w.largestRecord = le::u32(m + 12);
    w.parameters = le::u16(m + 16);
    if (w.type != 1 && w.type != 2) return fail(reason, "not a Windows metafile"), false;
    // Sizes in this format count 16-bit words, so they are doubled in 64 bits: a count of
    // 0x80000000 would become 0 in 32 bits and slip past the tests below.
    const uint64_t bytes = uint64_t{w.sizeWords} * 2;
    if (bytes < kMetaHeaderSize || bytes > size - start) return fail(reason, "metafile cut short"), false;
    if (w.headerSize < 9 || uint64_t{w.headerSize} * 2 > bytes)
        return fail(reason, "bad metafile header size"), false;
    // Walk the records: each at least 3 words, inside the metafile.
    size_t at = size_t{w.headerSize} * 2;
    bool ended = false;
    // A record starts with a 4-byte size and a 2-byte function number. Fewer than 6 bytes left
    // cannot hold one, and the walk stops there without an error.
    while (at + 6 <= bytes) {
        const uint64_t recordBytes = uint64_t{le::u32(m + at)} * 2;
        // The lower bound keeps the walk moving and lets the translator subtract 6 from the record
        // size without wrapping. The upper bound is tested before the function number is used, so
        // the end record has to satisfy it too.
        if (recordBytes < 6 || recordBytes > bytes - at) return fail(reason, "bad record size"), false;
        if (le::u16(m + at + 4) == 0) {
            ended = true;
            break;
        }
        at += static_cast<size_t>(recordBytes);
    }
    (void)ended; // a metafile without its end record still plays up to where it stops
    // The copy leaves out the placeable header and anything after the stated length. It may still
    // include bytes that follow the end record.
    out.bits.assign(m, m + bytes);
    return true;
}

// Scales the placeable rectangle by 254 over its units per inch: a width of 2880 at 1440 units per
// inch gives 2880 * 254 / 1440 = 508. The corners are 16-bit, so the products fit in 32 bits. Zero
// units per inch would divide by zero and gives an empty box instead, and a rectangle with its
// corners swapped gives a negative extent; winMetaFileToEnhanced makes nothing of either.
PixelBox placeablePlayBox(const PlaceableHeader& h) {
    if (h.unitsPerInch == 0) return {};
    const int32_t cx = (int32_t{h.right} - h.left) * 254 / int32_t{h.unitsPerInch};
    const int32_t cy = (int32_t{h.bottom} - h.top) * 254 / int32_t{h.unitsPerInch};
    return {0, 0, cx, cy};
}

// Takes everything from the file's current position to its end. The flag is cleared first, so that
// each early return leaves the object unloaded even if an earlier load had succeeded; Draw relies
// on the flag alone, since `wmf_` may then hold old or partial data.
bool CMetaFile::Load(ByteFile& file) {
    loaded_ = false;
    const uint64_t left = file.bytesLeft();
    if (left < 4 || left > (uint64_t{1} << 32)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
    loaded_ = loadWinMetaFile(bytes.data(), bytes.size(), wmf_);
    return loaded_;
}

bool CMetaFile::LoadFile(const std::string& path) {
    StdioFile file;
    if (!file.open(path, "rb")) {
        // Load is not reached on this path, so the flag has to be cleared here for a picture
        // loaded earlier not to be drawn in place of this one.
        loaded_ = false;
        return false;
    }
    return Load(file);
}

// A null `box` stands for the size that the placeable header gives. A metafile whose header names
// no units per inch therefore needs an explicit box, or the result is empty.
std::vector<uint8_t> CMetaFile::Draw(std::string_view description, const PixelBox* box) const {
    if (!loaded_) return {};
    return winMetaFileToEnhanced(wmf_, box ? *box : placeablePlayBox(wmf_.placeableHeader), description);
}

// --- Writing enhanced metafiles -------------------------------------------------------------------

EmfBuilder::EmfBuilder(PixelBox bounds, std::string_view description) {
    // A 96-dpi reference screen of 1024 x 768 pixels.
    constexpr int32_t deviceW = 1024, deviceH = 768, mmW = 271, mmH = 203;
    // The description becomes UTF-16 with two closing zeros, which the count in the header
    // includes. For 5 characters that is 7 units or 14 bytes, padded to 16, and a header of 108 +
    // 16 = 124 bytes.
    std::u16string text;
    for (unsigned char c : description)
        text.push_back(static_cast<char16_t>(cp1252::toUnicode(c)));
    text.push_back(u'\0');
    text.push_back(u'\0');
    const uint32_t descriptionBytes = static_cast<uint32_t>((text.size() * 2 + 3) & ~size_t{3});
    const uint32_t headerSize = 108 + descriptionBytes;
    appendU32(bytes_, kEmrHeader);
    appendU32(bytes_, headerSize);
    appendI32(bytes_, bounds.left);
    appendI32(bytes_, bounds.top);
    appendI32(bytes_, bounds.right);
    appendI32(bytes_, bounds.bottom);
    // Frame in 0.01 mm, inclusive-exclusive as GDI reports it.
    auto hmm = [](int64_t px) { return static_cast<int32_t>(px * 2540 / 96); };
    appendI32(bytes_, hmm(bounds.left));
    appendI32(bytes_, hmm(bounds.top));
    appendI32(bytes_, hmm(int64_t{bounds.right} + 1));
    appendI32(bytes_, hmm(int64_t{bounds.bottom} + 1));
    appendU32(bytes_, kEmfSignature);
    // The fields are appended strictly in header order. Finish patches by fixed offset (48, 52,
    // 56), so a field added, dropped or resized here would send those values to the wrong place.
    appendU32(bytes_, 0x10000);
    appendU32(bytes_, 0); // nBytes, fixed by finish
    appendU32(bytes_, 0); // nRecords
    appendU16(bytes_, 1); // nHandles
    appendU16(bytes_, 0);
    appendU32(bytes_, static_cast<uint32_t>(text.size()));
    // The description starts right after the 108 bytes of fixed fields, which include the
    // micrometre sizes at the end.
    appendU32(bytes_, 108);
    appendU32(bytes_, 0); // palette entries
    appendI32(bytes_, deviceW);
    appendI32(bytes_, deviceH);
    appendI32(bytes_, mmW);
    appendI32(bytes_, mmH);
    appendU32(bytes_, 0); // pixel format
    appendU32(bytes_, 0);
    appendU32(bytes_, 0); // OpenGL
    appendU32(bytes_, static_cast<uint32_t>(mmW * 1000));
    appendU32(bytes_, static_cast<uint32_t>(mmH * 1000));
    const size_t at = bytes_.size();
    // The resize fills with zeros, so the padding after the text is zero without a separate step.
    bytes_.resize(at + descriptionBytes, 0);
    std::memcpy(bytes_.data() + at, text.data(), text.size() * 2);
    // The header counts as the first record.
    records_ = 1;
}

// For records made up of 32-bit values only; the words are passed on as bytes in memory order.
void EmfBuilder::record(uint32_t type, const std::vector<uint32_t>& parameters) {
    rawRecord(type, reinterpret_cast<const uint8_t*>(parameters.data()), parameters.size() * 4);
}

// `parameters` is what follows the type and size fields, so offsets stored inside it, which count
// from the record's start, must include those 8 bytes. The size written covers the padding: 5
// bytes are padded to 8 and give a record of 16.
void EmfBuilder::rawRecord(uint32_t type, const uint8_t* parameters, size_t size) {
    const size_t padded = (size + 3) & ~size_t{3};
    appendU32(bytes_, type);
    appendU32(bytes_, static_cast<uint32_t>(8 + padded));
    const size_t at = bytes_.size();
    bytes_.resize(at + padded, 0);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. Records without parameters, such as EMR_SAVEDC, come this way.
    if (size) std::memcpy(bytes_.data() + at, parameters, size);
    ++records_;
}

// The end record goes in first, so that the length and the record count patched afterwards include
// it. `handles` has to be set before this call. The buffer is moved out, so the builder is
// finished after it.
std::vector<uint8_t> EmfBuilder::finish() {
    // No palette entries, then the record's own size repeated as its last field: 8 + 3 * 4 = 20.
    record(kEmrEof, {0, 0, 20});
    setU32(bytes_, 48, static_cast<uint32_t>(bytes_.size()));
    setU32(bytes_, 52, records_);
    std::memcpy(bytes_.data() + 56, &handles, 2);
    return std::move(bytes_);
}

namespace {
// Named apart from EMR_STRETCHDIBITS in the enum further down: both live in the same unnamed
// namespace, where one name could not be declared twice.
constexpr uint32_t EMR_STRETCHDIBITS_RECORD = 81;
} // namespace

// Wraps a packed bitmap (header, colour table, pixels) in a metafile with a single drawing record
// that stretches the whole picture over `dest`. The right and bottom of `dest` are exclusive,
// while the record and header bounds are inclusive, hence the `- 1` on both. An empty `dest` or a
// bitmap whose header or table does not fit in `n` gives an empty vector.
std::vector<uint8_t> enhMetaFileOfDib(const uint8_t* dib, size_t n, PixelBox dest,
                                      std::string_view description) {
    if (!dib || n < kInfoHeaderSize || dest.width() <= 0 || dest.height() <= 0) return {};
    const BitmapInfoHeader h = BitmapInfoHeader::read(dib);
    if (h.biSize < kInfoHeaderSize || h.biSize > n || h.biWidth <= 0 || h.biHeight == 0) return {};
    const uint32_t entries = CDIBSectionLite::ColorTableSize(h.biBitCount, h.biCompression, h.biClrUsed);
    // Everything up to the pixels: a 40-byte header with 16 table entries gives 40 + 64 = 104.
    const size_t bmiBytes = h.biSize + 4 * size_t{entries};
    if (bmiBytes > n) return {};
    const size_t bitsBytes = n - bmiBytes;
    // A record's size is a 32-bit count.
    if (bitsBytes > UINT32_MAX - 256 - bmiBytes) return {};
    // A negative height marks rows stored from the top down. The source rectangle takes the plain
    // size, so -480 becomes 480, while the copied header keeps its sign.
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    std::vector<uint8_t> r;
    r.reserve(80 + bmiBytes + 4 + bitsBytes);
    appendI32(r, dest.left); // rclBounds, inclusive
    appendI32(r, dest.top);
    appendI32(r, dest.right - 1);
    appendI32(r, dest.bottom - 1);
    appendI32(r, dest.left);
    appendI32(r, dest.top);
    appendI32(r, 0); // xSrc, ySrc
    appendI32(r, 0);
    appendI32(r, h.biWidth);
    appendI32(r, height);
    // The pixels start on a 4-byte boundary. The stated table size stays unpadded and only the
    // pixel offset is rounded up; with 104 bytes of header and table it is 80 + 104 = 184.
    const size_t bmiPadded = (bmiBytes + 3) & ~size_t{3};
    appendU32(r, 80); // the BITMAPINFO follows the record's fixed part
    appendU32(r, static_cast<uint32_t>(bmiBytes));
    appendU32(r, static_cast<uint32_t>(80 + bmiPadded));
    appendU32(r, static_cast<uint32_t>(bitsBytes));
    appendU32(r, 0);        // DIB_RGB_COLORS
    appendU32(r, 0xCC0020); // SRCCOPY
    appendI32(r, static_cast<int32_t>(dest.width()));
    appendI32(r, static_cast<int32_t>(dest.height()));
    // `r` holds 72 bytes here, and the 8 that rawRecord puts in front make up the 80 stated as the
    // offset of the bitmap header.
    const size_t bmiAt = r.size();
    r.insert(r.end(), dib, dib + bmiBytes);
    // The colours-used count must describe the table that is copied: a picture of 16 bits or more
    // that names an optional table (which we do not read) would otherwise send a metafile reader
    // looking for colours inside the pixels, and it refuses the record.
    uint32_t colorsUsed = h.biClrUsed;
    if (h.biBitCount > 8)
        colorsUsed = 0;
    else if (colorsUsed > entries)
        colorsUsed = entries;
    // Offset 32 in the bitmap header is the colours-used field. The change goes into the copy, so
    // the caller's bitmap stays as it was.
    if (colorsUsed != h.biClrUsed) le::put32(r.data() + bmiAt + 32, colorsUsed);
    // Zeros up to the next boundary, matching the rounded offset written above; without them the
    // pixels would begin earlier than the record says.
    while (r.size() % 4)
        r.push_back(0);
    r.insert(r.end(), dib + bmiBytes, dib + n);
    EmfBuilder emf(PixelBox{dest.left, dest.top, dest.right - 1, dest.bottom - 1}, description);
    emf.rawRecord(EMR_STRETCHDIBITS_RECORD, r.data(), r.size());
    return emf.finish();
}

// --- Windows metafile to enhanced metafile ---------------------------------------------------------

namespace {

// EMF record types used by the translation.
enum : uint32_t {
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETPIXELV = 15,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYPOLYGON16 = 91,
};

// Turns one checked Windows metafile into enhanced records. It is built for a single run: the
// object tables and the builder carry state from record to record and are not reset. `wmf` is kept
// by reference and must outlive the translator.
class WmfTranslator {
  public:
    WmfTranslator(const WinMetaFile& wmf, PixelBox box, std::string_view description)
        : wmf_(wmf), emf_(PixelBox{box.left, box.top, box.right, box.bottom}, description) {}

    // Writes the placement first, then goes through the records up to the end record or the end of
    // the data. The sizes are not tested again here, so `wmf_` must come from a loadWinMetaFile
    // that succeeded.
    std::vector<uint8_t> run(PixelBox box) {
        const uint8_t* m = wmf_.bits.data();
        const size_t bytes = wmf_.bits.size();
        // Play into the box: the metafile's window is mapped onto (0, 0, cx, cy).
        emf_.record(EMR_SETMAPMODE, {8}); // MM_ANISOTROPIC
        emf_.record(EMR_SETVIEWPORTORGEX, {u(box.left), u(box.top)});
        emf_.record(EMR_SETVIEWPORTEXTEX, {u(int32_t(box.width())), u(int32_t(box.height()))});
        // The placeable rectangle becomes the window. Without one, the window comes from the
        // metafile's own origin and extent records, which translate passes on; in a placeable file
        // those also replace the values set here.
        if (wmf_.placeable) {
            const PlaceableHeader& p = wmf_.placeableHeader;
            emf_.record(EMR_SETWINDOWORGEX, {u(p.left), u(p.top)});
            emf_.record(EMR_SETWINDOWEXTEX, {u(int32_t{p.right} - p.left), u(int32_t{p.bottom} - p.top)});
        }
        size_t at = size_t{wmf_.header.headerSize} * 2;
        while (at + 6 <= bytes) {
            const size_t recordBytes = size_t{le::u32(m + at)} * 2;
            const uint16_t function = le::u16(m + at + 4);
            if (function == 0) break;
            translate(function, m + at + 6, recordBytes - 6);
            at += recordBytes;
        }
        // `slots_` does not shrink, so its size is the largest number of slots in use at once. One
        // is added because handle 0 stands for the metafile itself, and the header counts it.
        emf_.handles = static_cast<uint16_t>(std::min<size_t>(slots_.size() + 1, 0xFFFF));
        return emf_.finish();
    }

  private:
    static uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

    // WMF objects take the lowest free slot; EMF names them explicitly (index + 1).
    uint32_t newSlot() {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = true;
                return static_cast<uint32_t>(i);
            }
        slots_.push_back(true);
        return static_cast<uint32_t>(slots_.size() - 1);
    }

    // Reads the i-th 16-bit parameter, 0 past the record.
    int32_t p(const uint8_t* q, size_t n, size_t i) const { return 2 * i + 2 <= n ? le::i16(q + 2 * i) : 0; }
    // `i` counts 16-bit parameters, not colours: a colour takes two of them, so index 3 reads
    // bytes 6 to 9.
    uint32_t colour(const uint8_t* q, size_t n, size_t i) const {
        return 2 * i + 4 <= n ? le::u32(q + 2 * i) : 0;
    }

    // Windows metafile records keep their parameters in reverse order of the drawing call, so
    // reading from index 3 down to 0 gives left, top, right, bottom as the enhanced record wants
    // them.
    void rect(uint32_t type, const uint8_t* q, size_t n) {
        // Stored bottom, right, top, left.
        emf_.record(type, {u(p(q, n, 3)), u(p(q, n, 2)), u(p(q, n, 1)), u(p(q, n, 0))});
    }

    // Polygons and polylines share one layout: a count, then x and y as 16-bit pairs. A count that
    // is not positive or that runs past the record drops the whole figure rather than drawing part
    // of it.
    void points16(uint32_t type, const uint8_t* q, size_t n) {
        const int32_t count = p(q, n, 0);
        if (count <= 0 || 2 + size_t(count) * 4 > n) return;
        std::vector<uint32_t> params = bounds(q + 2, static_cast<size_t>(count));
        params.push_back(static_cast<uint32_t>(count));
        appendPoints(params, q + 2, static_cast<size_t>(count));
        emf_.record(type, params);
    }

    std::vector<uint32_t> bounds(const uint8_t* pts, size_t count) const {
        // Starts from the inverted extremes of the 16-bit range, so the first point sets all four
        // sides. Callers have already refused a count of zero, which would leave the box inside
        // out.
        int32_t l = 32767, t = 32767, r = -32768, b = -32768;
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = le::i16(pts + 4 * i), y = le::i16(pts + 4 * i + 2);
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
        return {u(l), u(t), u(r), u(b)};
    }

    // Each point is 4 bytes in both formats and becomes one parameter word unchanged. Points go
    // two at a time; for an odd count such as 3, the last pass copies 4 bytes and pushes one word.
    static void appendPoints(std::vector<uint32_t>& params, const uint8_t* pts, size_t count) {
        for (size_t i = 0; i < count; i += 2) {
            uint32_t pair[2] = {0, 0};
            std::memcpy(pair, pts + 4 * i, std::min<size_t>(2, count - i) * 4);
            params.push_back(pair[0]);
            if (i + 1 < count) params.push_back(pair[1]);
        }
    }

    // Layout: number of polygons, one point count for each, then all points in a row. The counts
    // are unsigned, so they are cast back from the sign-extended value. Their sum is tested
    // against the record before a point is read; 2 polygons of 3 and 4 points need 2 + 4 + 7 * 4 =
    // 34 bytes.
    void polyPolygon(const uint8_t* q, size_t n) {
        const int32_t polys = p(q, n, 0);
        if (polys <= 0 || 2 + size_t(polys) * 2 > n) return;
        size_t total = 0;
        for (int32_t i = 0; i < polys; ++i)
            total += static_cast<uint16_t>(p(q, n, 1 + i));
        const size_t pointsAt = 2 + size_t(polys) * 2;
        if (total == 0 || pointsAt + total * 4 > n) return;
        std::vector<uint32_t> params = bounds(q + pointsAt, total);
        params.push_back(static_cast<uint32_t>(polys));
        params.push_back(static_cast<uint32_t>(total));
        for (int32_t i = 0; i < polys; ++i)
            params.push_back(static_cast<uint16_t>(p(q, n, 1 + i)));
        appendPoints(params, q + pointsAt, total);
        emf_.record(EMR_POLYPOLYGON16, params);
    }

    // Builds one EMR_EXTTEXTOUTW record for both kinds of text record. `clip` may be null when
    // there is no rectangle, and `dx` may be null when there are no spacings. The two offsets are
    // worked out before the data they point to is appended, so the order of the appends below must
    // stay as it is.
    void text(int32_t x, int32_t y, const uint8_t* chars, size_t count, uint32_t options, const int32_t* clip,
              const uint8_t* dx, size_t dxCount) {
        std::vector<uint8_t> r;
        // rclBounds (unknown: empty), graphics mode GM_COMPATIBLE, scales.
        for (int i = 0; i < 4; ++i)
            appendI32(r, 0);
        appendU32(r, 1);
        float scale = 0;
        appendU32(r, 0), std::memcpy(r.data() + r.size() - 4, &scale, 4);
        appendU32(r, 0), std::memcpy(r.data() + r.size() - 4, &scale, 4);
        // EMRTEXT.
        appendI32(r, x);
        appendI32(r, y);
        appendU32(r, static_cast<uint32_t>(count));
        // 8 for type and size, 40 bytes already in `r`, then the offset itself, the options, the
        // rectangle and the spacing offset: 48 + 28 = 76. For 3 characters the string takes 6
        // bytes, padded to 8, and the spacings start at 84.
        const size_t stringOffset = 8 + r.size() + 4 + 4 + 16 + 4; // from the record's start
        appendU32(r, static_cast<uint32_t>(stringOffset));
        appendU32(r, options);
        for (int i = 0; i < 4; ++i)
            appendI32(r, clip ? clip[i] : 0);
        const size_t stringBytes = (count * 2 + 3) & ~size_t{3};
        const size_t dxOffset = stringOffset + stringBytes;
        appendU32(r, static_cast<uint32_t>(dxOffset));
        for (size_t i = 0; i < count; ++i)
            appendU16(r, static_cast<uint16_t>(cp1252::toUnicode(chars[i])));
        // Pads the string to the boundary that `dxOffset` was computed for.
        while ((r.size() + 8) % 4)
            r.push_back(0);
        for (size_t i = 0; i < count; ++i)
            appendI32(r, dx && i < dxCount ? le::i16(dx + 2 * i) : 0);
        emf_.rawRecord(EMR_EXTTEXTOUTW, r.data(), r.size());
    }

    // Takes the slot itself and builds the wide-character font: five 16-bit values widened to 32
    // bits, eight single bytes copied, and the face name converted. Fields beyond a short record
    // read as zero.
    void font(const uint8_t* q, size_t n) {
        const uint32_t slot = newSlot();
        std::vector<uint8_t> r;
        appendU32(r, slot + 1);
        for (size_t i = 0; i < 5; ++i)
            appendI32(r, p(q, n, i));
        for (size_t i = 0; i < 8; ++i)
            r.push_back(10 + i < n ? q[10 + i] : 0);
        char16_t face[32] = {};
        // Stops at 31 characters, so the last of the 32 stays zero and ends the name even when the
        // record has no terminator.
        for (size_t i = 0; i < 31 && 18 + i < n && q[18 + i]; ++i)
            face[i] = static_cast<char16_t>(cp1252::toUnicode(q[18 + i]));
        const size_t at = r.size();
        r.resize(at + sizeof face);
        std::memcpy(r.data() + at, face, sizeof face);
        // The ELW extension (full name, style, script) left empty, as GDI accepts it.
        r.resize(r.size() + 64 * 2 + 32 * 2 + 32 * 2, 0);
        emf_.rawRecord(EMR_EXTCREATEFONTINDIRECTW, r.data(), r.size());
    }

    // Copies the bitmap with its source and destination rectangles into one stretch record. A
    // record too short to hold a bitmap header, or one whose colour table is not made of RGB
    // values (`usage` not 0), is left out.
    void stretchDib(const uint8_t* q, size_t n, bool withUsage) {
        // META_STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst, DIB.
        // META_DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst, DIB.
        const size_t first = withUsage ? 3 : 2; // 16-bit index after rop (and usage)
        const size_t dibAt = (first + 8) * 2;
        if (n < dibAt + kInfoHeaderSize) return;
        const uint32_t rop = le::u32(q);
        const uint32_t usage = withUsage ? static_cast<uint16_t>(p(q, n, 2)) : 0;
        const int32_t srcH = p(q, n, first), srcW = p(q, n, first + 1), ySrc = p(q, n, first + 2),
                      xSrc = p(q, n, first + 3), dstH = p(q, n, first + 4), dstW = p(q, n, first + 5),
                      yDst = p(q, n, first + 6), xDst = p(q, n, first + 7);
        const uint8_t* dib = q + dibAt;
        const size_t dibBytes = n - dibAt;
        const BitmapInfoHeader h = BitmapInfoHeader::read(dib);
        if (h.biSize < kInfoHeaderSize || h.biSize > dibBytes || usage != 0) return;
        const uint32_t entries = CDIBSectionLite::ColorTableSize(h.biBitCount, h.biCompression, h.biClrUsed);
        const size_t bmiBytes = h.biSize + 4 * size_t{entries};
        if (bmiBytes > dibBytes) return;
        const size_t bitsBytes = dibBytes - bmiBytes;
        std::vector<uint8_t> r;
        for (int i = 0; i < 4; ++i)
            appendI32(r, 0); // rclBounds
        appendI32(r, xDst);
        appendI32(r, yDst);
        appendI32(r, xSrc);
        appendI32(r, ySrc);
        appendI32(r, srcW);
        appendI32(r, srcH);
        appendU32(r, 80);
        appendU32(r, static_cast<uint32_t>(bmiBytes));
        appendU32(r, static_cast<uint32_t>(80 + ((bmiBytes + 3) & ~size_t{3})));
        appendU32(r, static_cast<uint32_t>(bitsBytes));
        appendU32(r, 0); // DIB_RGB_COLORS
        appendU32(r, rop);
        appendI32(r, dstW);
        appendI32(r, dstH);
        r.insert(r.end(), dib, dib + bmiBytes);
        while (r.size() % 4)
            r.push_back(0);
        r.insert(r.end(), dib + bmiBytes, dib + dibBytes);
        emf_.rawRecord(EMR_STRETCHDIBITS, r.data(), r.size());
    }

    // `q` points past the 6-byte record head and `n` is the length of the rest. Most parameters
    // are stored last-first, so index 1 is x and index 0 is y in the point and extent cases.
    // Records that end early read as zeros through p and colour.
    void translate(uint16_t function, const uint8_t* q, size_t n) {
        switch (function) {
        case 0x0201:
            emf_.record(EMR_SETBKCOLOR, {colour(q, n, 0)});
            break;
        case 0x0102:
            emf_.record(EMR_SETBKMODE, {u(p(q, n, 0))});
            break;
        case 0x0104:
            emf_.record(EMR_SETROP2, {u(p(q, n, 0))});
            break;
        case 0x0106:
            emf_.record(EMR_SETPOLYFILLMODE, {u(p(q, n, 0))});
            break;
        case 0x0107:
            emf_.record(EMR_SETSTRETCHBLTMODE, {u(p(q, n, 0))});
            break;
        case 0x0209:
            emf_.record(EMR_SETTEXTCOLOR, {colour(q, n, 0)});
            break;
        case 0x012E:
            emf_.record(EMR_SETTEXTALIGN, {static_cast<uint16_t>(p(q, n, 0))});
            break;
        case 0x020B:
            emf_.record(EMR_SETWINDOWORGEX, {u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        case 0x020C:
            emf_.record(EMR_SETWINDOWEXTEX, {u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        case 0x0213:
            emf_.record(EMR_LINETO, {u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        case 0x0214:
            emf_.record(EMR_MOVETOEX, {u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        case 0x041F:
            emf_.record(EMR_SETPIXELV, {u(p(q, n, 3)), u(p(q, n, 2)), colour(q, n, 0)});
            break;
        case 0x041B:
            rect(EMR_RECTANGLE, q, n);
            break;
        case 0x0418:
            rect(EMR_ELLIPSE, q, n);
            break;
        case 0x0416:
            rect(EMR_INTERSECTCLIPRECT, q, n);
            break;
        case 0x061C:
            // Read backwards: left, top, right, bottom, then the corner ellipse's width and
            // height.
            emf_.record(EMR_ROUNDRECT, {u(p(q, n, 5)), u(p(q, n, 4)), u(p(q, n, 3)), u(p(q, n, 2)),
                                        u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        case 0x0817:
        case 0x081A:
        case 0x0830: {
            // Arc, pie and chord share one layout: the box, then the start point, then the end
            // point, again stored in reverse.
            const uint32_t type = function == 0x0817 ? EMR_ARC : function == 0x081A ? EMR_PIE : EMR_CHORD;
            emf_.record(type, {u(p(q, n, 7)), u(p(q, n, 6)), u(p(q, n, 5)), u(p(q, n, 4)), u(p(q, n, 3)),
                               u(p(q, n, 2)), u(p(q, n, 1)), u(p(q, n, 0))});
            break;
        }
        case 0x0324:
            points16(EMR_POLYGON16, q, n);
            break;
        case 0x0325:
            points16(EMR_POLYLINE16, q, n);
            break;
        case 0x0538:
            polyPolygon(q, n);
            break;
        case 0x001E:
            emf_.record(EMR_SAVEDC, {});
            break;
        case 0x0127:
            emf_.record(EMR_RESTOREDC, {u(p(q, n, 0))});
            break;
        case 0x012D: {
            const uint32_t index = static_cast<uint16_t>(p(q, n, 0));
            // A slot can be in use without an object behind it in the output, as with palettes and
            // regions. Selecting such a handle would name something the enhanced metafile never
            // created.
            if (index < slots_.size() && slots_[index] && isEmitted(index))
                emf_.record(EMR_SELECTOBJECT, {index + 1});
            break;
        }
        case 0x01F0: {
            const uint32_t index = static_cast<uint16_t>(p(q, n, 0));
            if (index < slots_.size() && slots_[index]) {
                // The delete record is written only for an object that was created there, but the
                // slot is freed in either case to keep the numbering in step. The emitted mark is
                // cleared as well: a palette that takes this slot next must not pass for the old
                // pen or brush.
                if (isEmitted(index)) emf_.record(EMR_DELETEOBJECT, {index + 1});
                slots_[index] = false;
                if (index < emitted_.size()) emitted_[index] = false;
            }
            break;
        }
        case 0x02FA: { // pen: style, width (x, y), colour
            const uint32_t slot = newSlot();
            emf_.record(EMR_CREATEPEN,
                        {slot + 1, static_cast<uint16_t>(p(q, n, 0)), u(p(q, n, 1)), 0, colour(q, n, 3)});
            // Marks the slot so that later select and delete records for it are passed on.
            markEmitted(slot);
            break;
        }
        case 0x02FC: { // brush: style, colour, hatch
            const uint32_t slot = newSlot();
            emf_.record(EMR_CREATEBRUSHINDIRECT, {slot + 1, static_cast<uint16_t>(p(q, n, 0)),
                                                  colour(q, n, 1), static_cast<uint16_t>(p(q, n, 3))});
            markEmitted(slot);
            break;
        }
        case 0x0142:
        case 0x01F9: { // pattern brushes: a mid-grey brush in their place
            const uint32_t slot = newSlot();
            emf_.record(EMR_CREATEBRUSHINDIRECT, {slot + 1, 0, 0x808080, 0});
            markEmitted(slot);
            break;
        }
        case 0x02FB: {
            // font takes the slot itself and does not return it, so the number is looked up
            // beforehand. Both scan for the lowest free slot, so they agree; asked afterwards,
            // firstFree would name the next one.
            const uint32_t slot = static_cast<uint32_t>(firstFree());
            font(q, n);
            markEmitted(slot);
            break;
        }
        case 0x00F7:
        case 0x06FF: // palettes and regions take a slot that nothing here selects
            newSlot();
            break;
        case 0x0521: { // TEXTOUT: count, string (even), y, x
            const int32_t count = p(q, n, 0);
            if (count <= 0) break;
            // The string fills whole 16-bit words, so the position after it is rounded up: 5
            // characters occupy 6 bytes, and y is read at 2 + 6 = 8.
            const size_t padded = (size_t(count) + 1) & ~size_t{1};
            if (2 + padded + 4 > n) break;
            const int32_t y = le::i16(q + 2 + padded), x = le::i16(q + 2 + padded + 2);
            text(x, y, q + 2, static_cast<size_t>(count), 0, nullptr, nullptr, 0);
            break;
        }
        case 0x0A32: { // EXTTEXTOUT: y, x, count, options, [rect], string, [dx]
            const int32_t y = p(q, n, 0), x = p(q, n, 1), count = p(q, n, 2);
            const uint32_t options = static_cast<uint16_t>(p(q, n, 3));
            size_t at = 8;
            int32_t clip[4] = {};
            // The rectangle is stored only when the options ask for an opaque or clipped one;
            // otherwise the string follows the four fixed parameters directly.
            const bool hasRect = (options & 0x0006) != 0;
            if (hasRect) {
                if (at + 8 > n) break;
                for (int i = 0; i < 4; ++i)
                    clip[i] = le::i16(q + at + 2 * i);
                at += 8;
            }
            if (count <= 0 || at + size_t(count) > n) break;
            const size_t padded = (size_t(count) + 1) & ~size_t{1};
            const size_t dxAt = at + padded;
            // The string is tested without its padding byte, so `dxAt` may lie one past the end;
            // the comparison keeps the subtraction from wrapping. With 5 characters, no rectangle
            // and n = 24, the spacings start at 14 and there are 5.
            const size_t dxCount = dxAt < n ? (n - dxAt) / 2 : 0;
            text(x, y, q + at, static_cast<size_t>(count), options, hasRect ? clip : nullptr,
                 dxCount ? q + dxAt : nullptr, dxCount);
            break;
        }
        case 0x0F43:
            stretchDib(q, n, true);
            break;
        case 0x0B41:
            stretchDib(q, n, false);
            break;
        default:
            break; // mapping-mode and viewport records would undo the placement; others unknown
        }
    }

    // The same scan as newSlot but without taking the slot; when none is free it names the one
    // newSlot would add.
    size_t firstFree() const {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) return i;
        return slots_.size();
    }
    // `emitted_` grows only as needed and may be shorter than `slots_`, which is why isEmitted
    // tests the index first.
    void markEmitted(uint32_t slot) {
        if (emitted_.size() <= slot) emitted_.resize(slot + 1, false);
        emitted_[slot] = true;
    }
    bool isEmitted(uint32_t slot) const { return slot < emitted_.size() && emitted_[slot]; }

    const WinMetaFile& wmf_;
    EmfBuilder emf_;
    // True while a slot is taken, whether or not anything was written for it.
    std::vector<bool> slots_;
    // Objects the enhanced metafile holds; selecting or deleting any other slot is left out.
    std::vector<bool> emitted_;
};

} // namespace

// An empty box or a WinMetaFile without loaded bits gives an empty vector.
std::vector<uint8_t> winMetaFileToEnhanced(const WinMetaFile& wmf, PixelBox box,
                                           std::string_view description) {
    if (wmf.bits.size() < kMetaHeaderSize || box.width() <= 0 || box.height() <= 0) return {};
    // The recorded picture covers the rectangle it was played into.
    const PixelBox bounds{box.left, box.top, box.right, box.bottom};
    WmfTranslator translator(wmf, bounds, description);
    std::vector<uint8_t> out = translator.run(box);
    EnhMetaHeader check;
    // The output is parsed like any other metafile, because parameters copied from the source can
    // still make a record that the record check refuses. One such record makes the whole result
    // empty.
    if (!parseEnhMetaFile(out.data(), out.size(), check)) return {};
    return out;
}

} // namespace imaging
