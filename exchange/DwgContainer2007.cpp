// Layout of what writeContainerR2007 makes, in file order:
//   0x00    the plain prologue: version, releases, code page, where the file header is;
//   0x80    the file header: three interleaved RS(255,239) codewords holding a 32-byte lead (the
//           key and its CRC, the CRC and length of the record as stored) and the 0x110-byte
//           record of 34 eight-byte fields that locate and vouch for the two maps, the record in
//           the 2007 compressed form as one literal run, twice;
//   0x458   0x28 bytes of check data: two CRCs of two free words, the words, a spare word;
//   0x480   the data pages, each holding a part of one section as it is, the first section's
//           pages where its bytes were written;
//           the section map (each section, its name and pages with their checksums), a system
//           page;
//           the page map (page sizes and ids in file order), a system page;
//   end     the 0x400 bytes from 0x80 again, where the record's second-header field says.
// System pages are RS(255,239) coded, as many copies of their bytes as fill their codewords.
#include "DwgContainer2007.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DwgChecks2007.h"
#include "DwgCompression.h"

namespace kit::dwg {

namespace {

constexpr size_t kPagesStart = 0x480;
constexpr size_t kHeaderStart = 0x80;
constexpr size_t kCheckDataAt = 0x458;
constexpr size_t kRecordSize = 0x110;

struct SectionFacts {
    const char* name;
    uint32_t hash;    // the name's hash as the section map gives it
    uint64_t maxPage; // the largest page the section is cut into
};

// The values a commercial writer gives the sections this writer writes.
constexpr SectionFacts kSectionFacts[] = {
    {"AcDb:AcDbObjects", 0x674C05A9, 0xF800},  {"AcDb:Handles", 0x3F6E0450, 0xF800},
    {"AcDb:Classes", 0x3F54045F, 0xF800},      {"AcDb:AuxHeader", 0x54F0050A, 0x800},
    {"AcDb:Header", 0x32B803D9, 0x800},        {"AcDb:Template", 0x4A1404CE, 0x400},
    {"AcDb:ObjFreeSpace", 0x77E2061F, 0xF800}, {"AcDb:SummaryInfo", 0x717A060F, 0x80},
};

const SectionFacts& factsOf(const char* name) {
    for (const SectionFacts& f : kSectionFacts)
        if (std::strcmp(f.name, name) == 0) return f;
    static const SectionFacts other{"", 0, 0xF800};
    return other;
}

inline size_t round8(size_t n) {
    return (n + 7) & ~size_t{7};
}
inline size_t round32(size_t n) {
    return (n + 31) & ~size_t{31};
}

void put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}
void append64(std::vector<uint8_t>& v, uint64_t x) {
    uint8_t b[8];
    put64(b, x);
    v.insert(v.end(), b, b + 8);
}

// The size in the file of a data page of n bytes stored as they are (not coded): padded to 32
// bytes, so that the whole pages of a section lie end to end. Readers that take a page of exactly
// the size of the coded form of its bytes for a coded one must find it is not.
inline size_t dataPageSize(size_t n) {
    const size_t coded = round32((round8(n) + 250) / 251 * 255);
    const size_t plain = round32(n);
    return plain == coded ? plain + 0x20 : plain;
}

// A system page of `bytes`: as many copies (each padded to eight bytes) as fill the codewords
// one copy needs; the copy count is what the file header calls the page's correction.
struct SystemPage {
    size_t copies = 1, blocks = 1, size = 0;
    explicit SystemPage(size_t n) {
        const size_t unit = std::max<size_t>(8, round8(n));
        blocks = (unit + 238) / 239;
        copies = blocks * 239 / unit;
        size = round32(blocks * 255);
    }
};

void writeSystemPage(const std::vector<uint8_t>& bytes, const SystemPage& page, uint8_t* at) {
    const size_t unit = std::max<size_t>(8, round8(bytes.size()));
    std::vector<uint8_t> copies(page.blocks * 239, 0);
    for (size_t c = 0; c < page.copies; ++c)
        std::memcpy(copies.data() + c * unit, bytes.data(), bytes.size());
    interleaveCodewords(copies.data(), copies.size(), page.blocks, 16, kSystemField, at);
}

// The 2007 compressed form of `n` bytes (at least 8) as one literal run: its length, then the
// bytes in the order the expansion copies literals in, which is not their own. A run is copied
// 32 bytes at a time, each block's four eight-byte quarters last first, then a tail of fewer than
// 32 bytes in an order of its own; the tail's order is taken from the expansion itself.
std::vector<uint8_t> literalRun2007(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    if (n < 0x17) {
        out.push_back(static_cast<uint8_t>(n - 8));
    } else {
        out.push_back(0x0F);
        size_t rest = n - 0x17;
        if (rest < 0xFF) {
            out.push_back(static_cast<uint8_t>(rest));
        } else {
            out.push_back(0xFF);
            rest -= 0xFF;
            for (;;) {
                const size_t step = std::min<size_t>(rest, 0xFFFF);
                out.push_back(static_cast<uint8_t>(step));
                out.push_back(static_cast<uint8_t>(step >> 8));
                rest -= step;
                if (step != 0xFFFF) break;
            }
        }
    }
    const size_t lead = out.size();
    out.resize(lead + n);
    uint8_t* stored = out.data() + lead;
    size_t at = 0;
    for (; n - at >= 32; at += 32)
        for (int q = 0; q < 4; ++q)
            std::memcpy(stored + at + 8 * (3 - q), p + at + 8 * q, 8);
    const size_t tail = n - at;
    if (tail > 0) {
        // A run of one block and the tail, of bytes numbering their own places, expanded: byte i
        // of the tail comes from stored byte order[i].
        uint8_t probe[2 + 64], expanded[64];
        const size_t m = 32 + tail;
        probe[0] = static_cast<uint8_t>(m < 0x17 ? m - 8 : 0x0F);
        size_t probeLead = 1;
        if (m >= 0x17) probe[probeLead++] = static_cast<uint8_t>(m - 0x17);
        for (size_t i = 0; i < m; ++i)
            probe[probeLead + i] = static_cast<uint8_t>(i);
        size_t produced = 0;
        std::string error;
        decompress2007(probe, probeLead + m, expanded, sizeof expanded, produced, error);
        for (size_t i = 0; i < tail; ++i)
            stored[at + (expanded[32 + i] - 32)] = p[at + i];
    }
    return out;
}

struct PagePlan {
    const SectionToWrite2007* section;
    uint64_t offset; // in the section
    size_t size;     // bytes of the section
    int64_t id;
    size_t diskSize;
};

} // namespace

std::vector<uint8_t> writeContainerR2007(std::vector<uint8_t>&& file, const char* firstName,
                                         const std::vector<SectionToWrite2007>& others,
                                         const Prologue2007& prologue) {
    std::vector<uint8_t>& f = file;
    const SectionToWrite2007 first{firstName, nullptr, f.size() - kPagesStart};
    std::vector<const SectionToWrite2007*> sections{&first};
    for (const SectionToWrite2007& s : others)
        sections.push_back(&s);

    // Page ids: the data pages from 1, then the section map and the page map.
    std::vector<PagePlan> pages;
    int64_t nextId = 1;
    size_t sectionMapSize = 64; // the closing description with no name
    for (const SectionToWrite2007* s : sections) {
        const uint64_t maxPage = factsOf(s->name).maxPage;
        sectionMapSize += 64 + 2 * (std::strlen(s->name) + 1);
        for (uint64_t at = 0; at < s->size; at += maxPage) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(maxPage, s->size - at));
            pages.push_back({s, at, n, nextId++, dataPageSize(n)});
            sectionMapSize += 56;
        }
    }
    const int64_t sectionMapId = nextId, pageMapId = nextId + 1;
    const size_t pageMapSize = 16 * (pages.size() + 2);
    const SystemPage pageMapPage(pageMapSize), sectionMapPage(sectionMapSize);

    size_t total = kPagesStart + pageMapPage.size + sectionMapPage.size + 0x400;
    for (const PagePlan& p : pages)
        total += p.diskSize;
    // The first section's whole pages stay where they are; its last page is padded. Bytes past
    // what was written are zero: the padding of pages and the room of pages still to come.
    if (f.capacity() < total) f.reserve(total);
    f.resize(total, 0);

    // The data pages, and the section map that lists them.
    std::vector<uint8_t> sectionMap;
    sectionMap.reserve(sectionMapSize);
    size_t at = kPagesStart;
    size_t next = 0;
    for (const SectionToWrite2007* s : sections) {
        const SectionFacts& facts = factsOf(s->name);
        const size_t nameLength = std::strlen(s->name);
        size_t count = 0;
        while (next + count < pages.size() && pages[next + count].section == s)
            ++count;
        append64(sectionMap, s->size);
        append64(sectionMap, facts.maxPage);
        append64(sectionMap, 0); // not encrypted
        append64(sectionMap, facts.hash);
        append64(sectionMap, 2 * (nameLength + 1));
        append64(sectionMap, 0);
        append64(sectionMap, 1); // pages stored as they are
        append64(sectionMap, count);
        for (size_t k = 0; k <= nameLength; ++k) {
            sectionMap.push_back(k < nameLength ? static_cast<uint8_t>(s->name[k]) : 0);
            sectionMap.push_back(0);
        }
        for (size_t k = 0; k < count; ++k) {
            const PagePlan& p = pages[next + k];
            uint8_t* bytes = f.data() + at;
            if (s != &first) std::memcpy(bytes, s->data + p.offset, p.size);
            at += p.diskSize;
            append64(sectionMap, p.offset);
            append64(sectionMap, p.diskSize);
            append64(sectionMap, static_cast<uint64_t>(p.id));
            append64(sectionMap, p.size); // expanded
            append64(sectionMap, p.size); // stored as it is
            append64(sectionMap, pageChecksum2007(bytes, p.size));
            append64(sectionMap, pageCrc2007(bytes, p.size));
        }
        next += count;
    }
    for (uint64_t v : {0ull, 0xF800ull, 0ull, 0ull, 0ull, 0ull, 4ull, 0ull})
        append64(sectionMap, v);
    writeSystemPage(sectionMap, sectionMapPage, f.data() + at);
    at += sectionMapPage.size;

    // The page map, last of the pages, lists them all in file order.
    std::vector<uint8_t> pageMap;
    pageMap.reserve(pageMapSize);
    for (const PagePlan& p : pages) {
        append64(pageMap, p.diskSize);
        append64(pageMap, static_cast<uint64_t>(p.id));
    }
    append64(pageMap, sectionMapPage.size);
    append64(pageMap, static_cast<uint64_t>(sectionMapId));
    append64(pageMap, pageMapPage.size);
    append64(pageMap, static_cast<uint64_t>(pageMapId));
    const size_t pageMapAt = at;
    writeSystemPage(pageMap, pageMapPage, f.data() + at);
    at += pageMapPage.size;
    const size_t secondHeaderAt = at;

    // The file header record.
    uint8_t record[kRecordSize] = {};
    const uint64_t fields[34] = {
        0x70,
        f.size(),
        pageCrc2007(pageMap.data(), pageMap.size()), // of the page map as stored
        pageMapPage.copies,
        0,                       // a seed no reader uses
        pageMapAt - kPagesStart, // the page map's second copy: the same one
        static_cast<uint64_t>(pageMapId),
        pageMapAt - kPagesStart, // the page map, from 0x480
        static_cast<uint64_t>(pageMapId),
        secondHeaderAt - kPagesStart,
        pageMap.size(), // stored
        pageMap.size(), // expanded
        pages.size() + 2,
        static_cast<uint64_t>(pageMapId), // the largest page id
        0x20,
        0x40,
        pageCrc2007(pageMap.data(), pageMap.size()), // of the page map expanded
        0xF800,
        4,
        1,
        sections.size() + 1,                               // with the closing description
        pageCrc2007(sectionMap.data(), sectionMap.size()), // expanded
        sectionMap.size(),                                 // stored
        static_cast<uint64_t>(sectionMapId),               // its second copy: the same one
        static_cast<uint64_t>(sectionMapId),
        sectionMap.size(),                                 // expanded
        pageCrc2007(sectionMap.data(), sectionMap.size()), // stored
        sectionMapPage.copies,
        0, // a seed no reader uses
        0x60100,
        0,
        0,
        0,
        0, // the record's own CRC, below
    };
    for (int i = 0; i < 34; ++i)
        put64(record + 8 * i, fields[i]);
    put64(record + 0x108, recordCrc2007(record, kRecordSize));

    // The lead and the stored record, twice in the three codewords.
    const std::vector<uint8_t> stored = literalRun2007(record, kRecordSize);
    constexpr uint64_t kKey = 0x5645'4C4C'554D'4F21ull; // any key will do with its own CRC
    std::vector<uint8_t> unit(32, 0);
    put64(unit.data(), keyCrc2007(kKey));
    put64(unit.data() + 8, kKey);
    put64(unit.data() + 16, recordCrc2007(stored.data(), stored.size()));
    const auto storedLength = static_cast<int32_t>(stored.size());
    std::memcpy(unit.data() + 24, &storedLength, 4);
    unit.insert(unit.end(), stored.begin(), stored.end());
    std::vector<uint8_t> headerData(3 * 239, 0);
    const size_t stride = round8(unit.size());
    for (size_t c = 0; c * stride + unit.size() <= headerData.size(); ++c)
        std::memcpy(headerData.data() + c * stride, unit.data(), unit.size());
    interleaveCodewords(headerData.data(), headerData.size(), 3, 16, kSystemField, f.data() + kHeaderStart);

    // The check data: two free words and the CRCs made from them.
    constexpr uint64_t kR1 = 0x0123'4567'89AB'CDEFull, kR2 = 0xFEDC'BA98'7654'3210ull;
    uint64_t normal = 0, mirrored = 0;
    checkDataCrcs2007(kR1, kR2, normal, mirrored);
    put64(f.data() + kCheckDataAt, normal);
    put64(f.data() + kCheckDataAt + 8, mirrored);
    put64(f.data() + kCheckDataAt + 16, kR1);
    put64(f.data() + kCheckDataAt + 24, kR2);

    // The plain prologue.
    std::memcpy(f.data(), "AC1021", 6);
    f[0x0B] = prologue.maintenance;
    f[0x0C] = 3;
    f[0x11] = prologue.release;
    f[0x12] = prologue.maintenance;
    f[0x13] = static_cast<uint8_t>(prologue.codePage);
    f[0x14] = static_cast<uint8_t>(prologue.codePage >> 8);
    f[0x16] = prologue.release;
    f[0x17] = prologue.maintenance;
    f[0x28] = static_cast<uint8_t>(kHeaderStart);

    std::memcpy(f.data() + secondHeaderAt, f.data() + kHeaderStart, 0x400);
    return std::move(file);
}

} // namespace kit::dwg
