// The paged container of DWG 2007 files. The file header (0x3D8 bytes from 0x80) is three
// Reed-Solomon (255,239) codewords interleaved byte by byte; their data holds a 2007-compressed
// block of 34 eight-byte fields that locate the page map (page id -> size, pages laid end to end
// from 0x480) and the section map. Both maps are system pages: compressed, repeated `correction`
// times, cut into 239-byte pieces each closed by 16 parity bytes, interleaved. Data pages use
// 251-byte pieces with 4 parity bytes, and hold a 2007-compressed part of one section.
#include <algorithm>
#include <cstring>
#include <map>

#include "DwgChecks2007.h"
#include "DwgCompression.h"
#include "DwgPages.h"
#include "LittleEndian.h"

namespace kit::dwg {

namespace {

using paged::PageEntry;
using paged::printable;
using paged::u64;

constexpr size_t kHeaderStart = 0x80;
constexpr uint64_t kPagesStart = 0x480;
constexpr int kHeaderFields = 34;
// A 2007 back reference of five bytes can write about 0x10000 bytes; no more than this many
// output bytes per stored byte are possible, so larger claims are damage.
constexpr uint64_t kMaxExpansion = 0x4000;
constexpr uint64_t kMaxSystemPage = 64u << 20;
constexpr uint64_t kMaxPagePayload = 4u << 20;
constexpr uint64_t kMaxCorrection = 64;

struct SectionPage {
    uint64_t offset = 0;
    uint64_t size = 0;
    int64_t id = 0;
    uint64_t expandedSize = 0;
    uint64_t storedSize = 0;
    uint64_t checksum = 0; // of the expanded bytes
    uint64_t crc = 0;      // of the stored bytes
};

struct SectionDescription {
    std::string name;
    uint64_t size = 0;
    uint64_t maxPageSize = 0;
    uint64_t encrypted = 0;
    uint64_t encoding = 0;
    std::vector<SectionPage> pages;
};

class Container2007 {
  public:
    Container2007(const uint8_t* data, size_t size, std::string& error) : d_(data), n_(size), error_(error) {}

    bool read(DwgSections& out, DwgContainerInfo& info, bool everySection) {
        if (n_ < kPagesStart) return fail("the file is shorter than its header");
        out.versionCode.assign(reinterpret_cast<const char*>(d_), 6);
        if (out.versionCode != "AC1021")
            return fail("not a DWG 2007 file (" + printable(out.versionCode) + ")");
        out.maintenanceVersion = d_[0x0B];
        out.codePage = le::u16(d_ + 0x13);
        corrected_ = 0;
        runs_ = &info.codedRuns;
        checks_ = everySection ? &info.checks : nullptr;

        uint64_t field[kHeaderFields];
        if (!readFileHeader(field)) return false;
        const uint64_t pageMapOffset = field[7], pageMapStored = field[10], pageMapExpanded = field[11];
        const uint64_t pageMapCorrection = field[3];
        const uint64_t sectionMapStored = field[22], sectionMapId = field[24], sectionMapExpanded = field[25];
        const uint64_t sectionMapCorrection = field[27];

        if (pageMapOffset > n_) return fail("the page map lies outside the file");
        std::vector<uint8_t> pageMap;
        if (!readSystemPage(kPagesStart + pageMapOffset, pageMapStored, pageMapExpanded, pageMapCorrection,
                            "the page map", pageMap, field[2], field[16]))
            return false;
        if (!parsePageMap(pageMap)) return false;
        if (sectionMapId > INT64_MAX) return fail("the section map's page is not in the page map");
        const auto sectionMapPage = pages_.find(static_cast<int64_t>(sectionMapId));
        if (sectionMapPage == pages_.end()) return fail("the section map's page is not in the page map");
        sectionMapPage->second.used = true;
        std::vector<uint8_t> sectionMap;
        if (!readSystemPage(sectionMapPage->second.address, sectionMapStored, sectionMapExpanded,
                            sectionMapCorrection, "the section map", sectionMap, field[26], field[21]))
            return false;
        std::vector<SectionDescription> sections;
        if (!parseSectionMap(sectionMap, sections)) return false;

        const auto readOne = [this](const SectionDescription& s, SectionBytes& bytes, int& pagesRead) {
            return readSection(s, bytes, pagesRead);
        };
        if (!paged::takeSections(sections, out, info, everySection, readOne, error_)) return false;
        info.correctedBytes = corrected_;
        return paged::hasNeededSections(out, error_);
    }

  private:
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    // Undoes the byte interleaving of `blocks` codewords of 255 bytes starting at src, corrects
    // each and appends the data part (255 - parity bytes) of every codeword to `data`.
    bool decodeInterleaved(const uint8_t* src, uint64_t blocks, int parity, SectionBytes& data,
                           const std::string& what) {
        // Emptied first, so that growing never copies the previous page's bytes over.
        data.clear();
        data.resize(blocks * (255 - static_cast<size_t>(parity)));
        if (runs_) runs_->push_back(DwgCodedRun{static_cast<uint64_t>(src - d_), blocks, parity});
        const long fixed =
            deinterleaveCodewords(src, blocks, parity, parity == 16 ? kSystemField : kDataField, data.data());
        if (fixed < 0) return fail(what + " is damaged beyond what its Reed-Solomon code can mend");
        corrected_ += static_cast<int>(fixed);
        return true;
    }

    bool readFileHeader(uint64_t (&field)[kHeaderFields]) {
        SectionBytes data;
        if (!decodeInterleaved(d_ + kHeaderStart, 3, 16, data, "the file header")) return false;
        // Three 8-byte checks, the stored length (negative: stored as is) and a spare length.
        const int32_t storedLength = le::i32(data.data() + 24);
        const uint8_t* body = data.data() + 32;
        const size_t room = data.size() - 32;
        uint8_t fields[kHeaderFields * 8];
        note("file header key CRC", u64(data.data()), [&] { return keyCrc2007(u64(data.data() + 8)); });
        if (storedLength > 0 && size_t(storedLength) <= room)
            note("file header record CRC (stored)", u64(data.data() + 16),
                 [&] { return recordCrc2007(body, size_t(storedLength)); });
        if (storedLength > 0) {
            if (size_t(storedLength) > room)
                return fail("the file header's stored length runs past its data");
            size_t produced = 0;
            std::string why;
            if (!decompress2007(body, size_t(storedLength), fields, sizeof fields, produced, why))
                return fail("the file header: " + why);
            if (produced != sizeof fields)
                return fail("the file header expands to another size than expected");
        } else {
            const int64_t plain = -int64_t(storedLength);
            if (plain < int64_t(sizeof fields) || size_t(plain) > room)
                return fail("the file header's stored length is impossible");
            std::memcpy(fields, body, sizeof fields);
        }
        for (int i = 0; i < kHeaderFields; ++i)
            field[i] = u64(fields + 8 * i);
        note("file header record CRC", field[33], [&] {
            std::memset(fields + 0x108, 0, 8);
            return recordCrc2007(fields, sizeof fields);
        });
        // The check data that ends the header page: two CRCs of the two words after them.
        note("check data normal CRC", u64(d_ + 0x458), [&] {
            uint64_t normal = 0, mirrored = 0;
            checkDataCrcs2007(u64(d_ + 0x468), u64(d_ + 0x470), normal, mirrored);
            return normal;
        });
        note("check data mirrored CRC", u64(d_ + 0x460), [&] {
            uint64_t normal = 0, mirrored = 0;
            checkDataCrcs2007(u64(d_ + 0x468), u64(d_ + 0x470), normal, mirrored);
            return mirrored;
        });
        return true;
    }

    // Records a stored check beside its computed value, when every check is asked for.
    template <class Compute> void note(const char* what, uint64_t stored, Compute compute) {
        if (checks_) checks_->push_back(DwgStoredCheck{what, stored, compute()});
    }
    template <class Compute> void note(const std::string& what, uint64_t stored, Compute compute) {
        if (checks_) checks_->push_back(DwgStoredCheck{what, stored, compute()});
    }

    bool readSystemPage(uint64_t address, uint64_t stored, uint64_t expanded, uint64_t correction,
                        const std::string& what, std::vector<uint8_t>& out, uint64_t storedCrc,
                        uint64_t expandedCrc) {
        if (stored == 0 || expanded == 0 || stored > n_ || expanded > kMaxSystemPage ||
            expanded > stored * kMaxExpansion)
            return fail(what + " claims an impossible size");
        if (correction == 0 || correction > kMaxCorrection)
            return fail(what + " has an impossible repeat count");
        const uint64_t repeated = ((stored + 7) & ~uint64_t(7)) * correction;
        const uint64_t blocks = (repeated + 238) / 239;
        const uint64_t onDisk = (blocks * 255 + 7) & ~uint64_t(7);
        if (address > n_ || onDisk > n_ - address) return fail(what + " runs past the end of the file");
        SectionBytes data;
        if (!decodeInterleaved(d_ + address, blocks, 16, data, what)) return false;
        out.assign(expanded, 0);
        if (stored < expanded) {
            size_t produced = 0;
            std::string why;
            if (!decompress2007(data.data(), stored, out.data(), out.size(), produced, why))
                return fail(what + ": " + why);
            if (produced != expanded) return fail(what + " expands to another size than it states");
        } else {
            std::memcpy(out.data(), data.data(), expanded);
        }
        note(what + " CRC (stored)", storedCrc, [&] { return pageCrc2007(data.data(), stored); });
        note(what + " CRC", expandedCrc, [&] { return pageCrc2007(out.data(), out.size()); });
        return true;
    }

    // Pairs of (page size, page id), the pages following one another from 0x480.
    bool parsePageMap(const std::vector<uint8_t>& map) {
        uint64_t address = kPagesStart;
        for (size_t at = 0; map.size() - at >= 16; at += 16) {
            const uint64_t size = u64(map.data() + at);
            const int64_t id = le::load<int64_t>(map.data() + at + 8);
            if (size > n_) return fail("the page map lists a page larger than the file");
            if (id >= 0) {
                if (pages_.count(id)) return fail("the page map lists page " + std::to_string(id) + " twice");
                pages_[id] = PageEntry{address, size, false};
            }
            address += size;
        }
        return true;
    }

    // Each section: eight fields (size, largest page, encryption, hash, name length in bytes,
    // spare, encoding, page count), its UTF-16 name, then seven fields per page (offset in the
    // section, size, page id, expanded size, stored size, checksum, CRC).
    bool parseSectionMap(const std::vector<uint8_t>& map, std::vector<SectionDescription>& sections) {
        size_t at = 0;
        while (map.size() - at >= 64) {
            const uint8_t* p = map.data() + at;
            SectionDescription s;
            s.size = u64(p);
            s.maxPageSize = u64(p + 8);
            s.encrypted = u64(p + 16);
            const uint64_t nameBytes = u64(p + 32);
            s.encoding = u64(p + 48);
            const uint64_t pageCount = u64(p + 56);
            at += 64;
            if (nameBytes > map.size() - at || (nameBytes & 1))
                return fail("the section map has a damaged section name");
            for (uint64_t k = 0; k + 1 < nameBytes; k += 2) {
                const uint16_t c = le::u16(map.data() + at + k);
                if (c == 0) break;
                s.name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
            }
            at += nameBytes;
            if (pageCount > (map.size() - at) / 56)
                return fail("section " + s.name + " lists more pages than the section map holds");
            s.pages.resize(pageCount);
            for (SectionPage& page : s.pages) {
                const uint8_t* q = map.data() + at;
                page.offset = u64(q);
                page.size = u64(q + 8);
                page.id = le::load<int64_t>(q + 16);
                page.expandedSize = u64(q + 24);
                page.storedSize = u64(q + 32);
                page.checksum = u64(q + 40);
                page.crc = u64(q + 48);
                at += 56;
            }
            sections.push_back(std::move(s));
        }
        return true;
    }

    bool readSection(const SectionDescription& s, SectionBytes& bytes, int& pagesRead) {
        const std::string name = s.name;
        bytes.clear();
        if (s.pages.empty()) return true;
        if (s.encrypted == 1) return fail("section " + name + " is encrypted");
        // The pages' expanded sizes vary (and may pass the section's nominal page size), so the
        // stated section size is checked against their sum before anything is expanded.
        uint64_t total = 0;
        for (const SectionPage& sp : s.pages) {
            if (sp.expandedSize == 0 || sp.expandedSize > kMaxPagePayload ||
                sp.storedSize > sp.expandedSize || sp.expandedSize > sp.storedSize * kMaxExpansion)
                return fail("page " + std::to_string(sp.id) + " of section " + name +
                            " claims an impossible size");
            total += sp.expandedSize;
        }
        if (s.size > total) return fail("section " + name + " claims more bytes than its pages hold");
        // Room for the whole section at once, but never more than the file's own size could
        // expand to: the stated size is only a claim until the pages are read.
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(total, uint64_t(n_) * 64)));
        SectionBytes data;
        for (const SectionPage& sp : s.pages) {
            const std::string where = "page " + std::to_string(sp.id) + " of section " + name;
            PageEntry* const claimed =
                paged::claimPage(pages_, sp.id, sp.offset, bytes.size(), where, error_);
            if (!claimed) return false;
            PageEntry& entry = *claimed;
            if (entry.address > n_ || entry.size > n_ - entry.address)
                return fail(where + " lies outside the file");
            const uint8_t* stored = d_ + entry.address;
            if (s.encoding == 4) {
                const uint64_t blocks = (((sp.storedSize + 7) & ~uint64_t(7)) + 250) / 251;
                if (blocks * 255 > entry.size) return fail(where + " runs past its page");
                if (!decodeInterleaved(stored, blocks, 4, data, where)) return false;
                stored = data.data();
            } else if (s.encoding != 1) {
                return fail("section " + name + " has an unknown encoding");
            } else if (sp.storedSize > entry.size) {
                return fail(where + " runs past its page");
            }
            const size_t before = bytes.size();
            bytes.resize(before + sp.expandedSize);
            if (sp.storedSize < sp.expandedSize) {
                size_t produced = 0;
                std::string why;
                if (!decompress2007(stored, sp.storedSize, bytes.data() + before, sp.expandedSize, produced,
                                    why))
                    return fail(where + ": " + why);
                if (produced != sp.expandedSize)
                    return fail(where + " expands to another size than it states");
            } else {
                std::memcpy(bytes.data() + before, stored, sp.expandedSize);
            }
            note(where + " checksum", sp.checksum,
                 [&] { return uint64_t{pageChecksum2007(bytes.data() + before, sp.expandedSize)}; });
            note(where + " CRC", sp.crc, [&] { return pageCrc2007(stored, sp.storedSize); });
            ++pagesRead;
        }
        if (bytes.size() < s.size) return fail("section " + name + " is shorter than the section map states");
        bytes.resize(s.size);
        return true;
    }

    const uint8_t* d_;
    size_t n_;
    std::string& error_;
    std::map<int64_t, PageEntry> pages_;
    int corrected_ = 0;
    std::vector<DwgCodedRun>* runs_ = nullptr;
    std::vector<DwgStoredCheck>* checks_ = nullptr;
};

} // namespace

bool readContainerR2007(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error) {
    return paged::readPagedContainer<Container2007>(data, size, out, info, true, error);
}

bool readSectionsR2007(const uint8_t* data, size_t size, DwgSections& out, std::string& error) {
    DwgContainerInfo info;
    return paged::readPagedContainer<Container2007>(data, size, out, info, false, error);
}

} // namespace kit::dwg
