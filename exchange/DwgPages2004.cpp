// The paged container of DWG 2004, 2010, 2013 and 2018 files. After the 0x80 plain bytes of the
// file header come 0x6C bytes scrambled with a fixed pseudo-random sequence, which locate two
// system pages: the page map (page number -> place in the file) and the section map (logical
// section -> its pages). Each data page has a 32-byte header scrambled with its own address,
// two checksums, and a payload in the 2004 LZ77 variant that expands to at most the section's
// page size; a section is its pages' payloads in order.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "DwgCompression.h"
#include "DwgPages.h"
#include "LittleEndian.h"

namespace kit::dwg {

namespace {

using paged::PageEntry;
using paged::printable;
using paged::u64;

constexpr uint32_t kPageMapType = 0x41630E3B;
constexpr uint32_t kSectionMapType = 0x4163003B;
constexpr uint32_t kDataPageType = 0x4163043B;
constexpr uint32_t kDataPageMask = 0x4164536B;
constexpr size_t kFileHeaderSize = 0x100;
constexpr size_t kSystemPageHeader = 20;
constexpr size_t kDataPageHeader = 32;
// The 2004 stream cannot expand one input byte into more than about 255 output bytes (a run of
// zero bytes in a length adds 0xFF each); a page claiming more is damaged.
constexpr uint64_t kMaxExpansion = 256;
// No system page or data page of a real file comes near these; they stop a hostile size early.
constexpr uint32_t kMaxSystemPage = 64u << 20;
constexpr uint32_t kMaxPagePayload = 4u << 20;

// Asks the system for the pages of a new buffer at once: one call instead of a fault per page
// as the expansion first writes each, which on a virtual machine costs more than the expansion.
// Only whole pages inside the buffer are asked for; a system without the call ignores it.
void populate(uint8_t* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (end > begin + 16 * page) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

struct SectionPage {
    int32_t number = 0;
    uint32_t dataSize = 0;
    uint64_t startOffset = 0;
};

struct SectionDescription {
    std::string name;
    uint64_t size = 0;
    uint32_t maxPageSize = 0;
    uint32_t compressed = 0;
    uint32_t id = 0;
    uint32_t encrypted = 0;
    std::vector<SectionPage> pages;
};

class Container2004 {
  public:
    Container2004(const uint8_t* data, size_t size, std::string& error) : d_(data), n_(size), error_(error) {}

    bool read(DwgSections& out, DwgContainerInfo& info, bool everySection) {
        if (n_ < kFileHeaderSize) return fail("the file is shorter than its header");
        out.versionCode.assign(reinterpret_cast<const char*>(d_), 6);
        const std::string& v = out.versionCode;
        if (v != "AC1018" && v != "AC1024" && v != "AC1027" && v != "AC1032")
            return fail("not a DWG file of the 2004 family (" + printable(v) + ")");
        out.maintenanceVersion = d_[0x0B];
        out.codePage = le::u16(d_ + 0x13);

        uint8_t header[0x6C];
        std::memcpy(header, d_ + 0x80, sizeof header);
        uint32_t seed = 1;
        for (uint8_t& b : header) {
            seed = seed * 0x343FD + 0x269EC3;
            b ^= static_cast<uint8_t>(seed >> 16);
        }
        if (std::memcmp(header, "AcFssFcAJMB", 12) != 0)
            return fail("the file header does not decode (no AcFssFcAJMB mark)");
        const uint32_t storedCrc = le::u32(header + 0x68);
        le::put32(header + 0x68, 0);
        if (crc32(header, sizeof header) != storedCrc) return fail("the file header fails its CRC");
        const uint32_t pageMapId = le::u32(header + 0x50);
        const uint64_t pageMapAddress = u64(header + 0x54) + kFileHeaderSize;
        const uint32_t sectionMapId = le::u32(header + 0x5C);

        std::vector<uint8_t> pageMap;
        if (!readSystemPage(pageMapAddress, kPageMapType, "the page map", pageMap)) return false;
        if (!parsePageMap(pageMap)) return false;
        const auto self = pages_.find(static_cast<int32_t>(pageMapId));
        if (self != pages_.end()) {
            if (self->second.address != pageMapAddress)
                return fail("the page map does not list itself where the file header puts it");
            self->second.used = true;
        }
        if (sectionMapId == pageMapId) return fail("the section map and the page map claim the same page");
        const auto sectionMapPage = pages_.find(static_cast<int32_t>(sectionMapId));
        if (sectionMapPage == pages_.end()) return fail("the section map's page is not in the page map");
        sectionMapPage->second.used = true;
        std::vector<uint8_t> sectionMap;
        if (!readSystemPage(sectionMapPage->second.address, kSectionMapType, "the section map", sectionMap))
            return false;
        std::vector<SectionDescription> sections;
        if (!parseSectionMap(sectionMap, sections)) return false;

        const auto readOne = [this](const SectionDescription& s, SectionBytes& bytes, int& pagesRead) {
            return readSection(s, bytes, pagesRead);
        };
        if (!paged::takeSections(sections, out, info, everySection, readOne, error_)) return false;
        return paged::hasNeededSections(out, error_);
    }

  private:
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    // A system page: 20-byte header (type, expanded size, stored size, compression, checksum)
    // and its stored bytes. The checksum covers the header (checksum field as zero) and then
    // the stored bytes, the first sum seeding the second.
    bool readSystemPage(uint64_t address, uint32_t type, const std::string& what, std::vector<uint8_t>& out) {
        if (address > n_ || n_ - address < kSystemPageHeader) return fail(what + " lies outside the file");
        const uint8_t* p = d_ + address;
        if (le::u32(p) != type) return fail(what + " has the wrong page type");
        const uint32_t expanded = le::u32(p + 4), stored = le::u32(p + 8), compression = le::u32(p + 12);
        if (stored > n_ - address - kSystemPageHeader) return fail(what + " runs past the end of the file");
        if (compression != 2 && !(compression == 1 && stored == expanded))
            return fail(what + " has an unknown compression");
        if (expanded > kMaxSystemPage || expanded > uint64_t(stored) * kMaxExpansion + 64)
            return fail(what + " claims an impossible size");
        uint8_t header[kSystemPageHeader];
        std::memcpy(header, p, sizeof header);
        le::put32(header + 16, 0);
        const uint32_t sum =
            pageChecksum(pageChecksum(0, header, sizeof header), p + kSystemPageHeader, stored);
        if (sum != le::u32(p + 16)) return fail(what + " fails its checksum");
        out.assign(expanded, 0);
        if (compression == 1) {
            std::memcpy(out.data(), p + kSystemPageHeader, stored);
            return true;
        }
        size_t produced = 0;
        std::string why;
        if (!decompress2004(p + kSystemPageHeader, stored, out.data(), out.size(), produced, why))
            return fail(what + ": " + why);
        if (produced != expanded) return fail(what + " expands to another size than it states");
        return true;
    }

    // Pairs of (page number, page size); pages follow one another from the end of the file
    // header. A negative number marks a gap and carries four more words of a free-space tree.
    bool parsePageMap(const std::vector<uint8_t>& map) {
        uint64_t address = kFileHeaderSize;
        size_t at = 0;
        while (map.size() - at >= 8) {
            const int32_t number = le::i32(map.data() + at);
            const uint32_t size = le::u32(map.data() + at + 4);
            at += 8;
            if (number < 0) {
                if (map.size() - at < 16) return fail("the page map ends inside a gap entry");
                at += 16;
            } else {
                if (pages_.count(number))
                    return fail("the page map lists page " + std::to_string(number) + " twice");
                pages_[number] = PageEntry{address, size, false};
            }
            address += size;
        }
        return true;
    }

    bool parseSectionMap(const std::vector<uint8_t>& map, std::vector<SectionDescription>& sections) {
        constexpr size_t kDescription = 8 + 6 * 4 + 64;
        if (map.size() < 20) return fail("the section map is too short");
        const uint32_t count = le::u32(map.data());
        size_t at = 20;
        if (count > (map.size() - at) / kDescription)
            return fail("the section map lists more sections than it holds");
        for (uint32_t i = 0; i < count; ++i) {
            if (map.size() - at < kDescription)
                return fail("the section map ends inside a section description");
            const uint8_t* p = map.data() + at;
            SectionDescription s;
            s.size = u64(p);
            const uint32_t pageCount = le::u32(p + 8);
            s.maxPageSize = le::u32(p + 12);
            s.compressed = le::u32(p + 20);
            s.id = le::u32(p + 24);
            s.encrypted = le::u32(p + 28);
            const char* name = reinterpret_cast<const char*>(p + 32);
            s.name.assign(name, strnlen(name, 64));
            at += kDescription;
            if (pageCount > (map.size() - at) / 16)
                return fail("section " + printable(s.name) + " lists more pages than the section map holds");
            s.pages.resize(pageCount);
            for (SectionPage& page : s.pages) {
                page.number = le::i32(map.data() + at);
                page.dataSize = le::u32(map.data() + at + 4);
                page.startOffset = u64(map.data() + at + 8);
                at += 16;
            }
            sections.push_back(std::move(s));
        }
        return true;
    }

    // The pages of one section, each checked against the page map, its own header and its two
    // checksums, expanded and laid end to end; the last page's padding is cut at the stated size.
    bool readSection(const SectionDescription& s, SectionBytes& bytes, int& pagesRead) {
        const std::string name = printable(s.name);
        // Some writers list a section (AcDb:Template in 2004 files) with a size but no pages;
        // there is nothing to read then, and the drawing does not need it.
        if (s.pages.empty()) return true;
        if (s.encrypted == 1) return fail("section " + name + " is encrypted");
        if (s.compressed != 1 && s.compressed != 2)
            return fail("section " + name + " has an unknown compression");
        if (s.maxPageSize == 0 || s.maxPageSize > kMaxPagePayload)
            return fail("section " + name + " has an impossible page size");
        if (s.size > uint64_t(s.maxPageSize) * s.pages.size())
            return fail("section " + name + " claims more bytes than its pages can hold");
        bytes.clear();
        // Room for the whole section at once and the padding of its last page, so that each page
        // expands in place and nothing is moved; but never more than the file's own size could
        // expand to: the stated size is only a claim until the pages are read.
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(s.size, uint64_t(n_) * 64) + s.maxPageSize));
        populate(bytes.data(), bytes.capacity());
        for (const SectionPage& sp : s.pages) {
            const std::string where = "page " + std::to_string(sp.number) + " of section " + name;
            PageEntry* const claimed =
                paged::claimPage(pages_, sp.number, sp.startOffset, bytes.size(), where, error_);
            if (!claimed) return false;
            PageEntry& entry = *claimed;
            if (entry.address > n_ || n_ - entry.address < kDataPageHeader || entry.size < kDataPageHeader)
                return fail(where + " lies outside the file");
            const uint8_t* p = d_ + entry.address;
            uint8_t header[kDataPageHeader];
            const uint32_t mask = kDataPageMask ^ static_cast<uint32_t>(entry.address);
            for (size_t k = 0; k < kDataPageHeader; k += 4)
                le::put32(header + k, le::u32(p + k) ^ mask);
            if (le::u32(header) != kDataPageType) return fail(where + " has a damaged page header");
            if (le::u32(header + 4) != s.id) return fail(where + " belongs to another section");
            const uint32_t stored = le::u32(header + 8);
            if (stored != sp.dataSize) return fail(where + " disagrees with the section map about its size");
            if (le::u32(header + 16) != sp.startOffset)
                return fail(where + " disagrees with the section map about its place");
            if (stored > entry.size - kDataPageHeader || stored > n_ - entry.address - kDataPageHeader)
                return fail(where + " runs past its page");
            const uint8_t* payload = p + kDataPageHeader;
            const uint32_t dataSum = pageChecksum(0, payload, stored);
            if (dataSum != le::u32(header + 28)) return fail(where + " fails its data checksum");
            const uint32_t headerSum = le::u32(header + 24);
            le::put32(header + 24, 0);
            if (pageChecksum(dataSum, header, kDataPageHeader) != headerSum)
                return fail(where + " fails its header checksum");

            size_t produced = 0;
            const size_t before = bytes.size();
            bytes.resize(before + s.maxPageSize);
            if (s.compressed == 2) {
                std::string why;
                if (!decompress2004(payload, stored, bytes.data() + before, s.maxPageSize, produced, why))
                    return fail(where + ": " + why);
            } else {
                if (stored > s.maxPageSize) return fail(where + " holds more than a page");
                std::memcpy(bytes.data() + before, payload, stored);
                produced = stored;
            }
            bytes.resize(before + produced);
            ++pagesRead;
        }
        if (bytes.size() < s.size) return fail("section " + name + " is shorter than the section map states");
        bytes.resize(s.size);
        return true;
    }

    const uint8_t* d_;
    size_t n_;
    std::string& error_;
    std::map<int32_t, PageEntry> pages_;
};

} // namespace

bool readContainerR2004(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error) {
    return paged::readPagedContainer<Container2004>(data, size, out, info, true, error);
}

bool readSectionsR2004(const uint8_t* data, size_t size, DwgSections& out, std::string& error) {
    DwgContainerInfo info;
    return paged::readPagedContainer<Container2004>(data, size, out, info, false, error);
}

} // namespace kit::dwg
