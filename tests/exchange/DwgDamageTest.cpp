// Damaged and hostile paged DWG files: each must be refused with a message, never read past its
// buffers. A small 2004 file is built here from parts so that every field can be bent before the
// bytes are laid out; the 2007 cases damage the real sample.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DwgCompression.h"
#include "DwgPages.h"
#include "LittleEndian.h"
#include "TestSupport.h"

using namespace kit::dwg;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value low byte first, so 0x6C becomes 6C 00 00 00. le::put32, used further down,
// writes over four bytes that must already exist; this one grows the buffer.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A 2004 stream that stores `data` as one literal run (at least 4 bytes).
Bytes literalStream(const Bytes& data) {
    // The opcode byte carries a run of 4 to 18 bytes as n - 3, so 18 bytes give 0x0F. Longer runs
    // start with 0x00 and spell out n - 18 in the bytes that follow. A run of 3 would also give
    // 0x00 and be taken for the long form, hence the minimum of 4.
    Bytes s;
    const size_t n = data.size();
    if (n <= 18) {
        s.push_back(uint8_t(n - 3));
    } else {
        s.push_back(0x00);
        size_t rest = n - 18;
        // The comparison is strict so that the closing byte is never zero, since a zero would be
        // read as another 0xFF to add. For 256 bytes the rest is 238 and the stream opens 00 EE;
        // for 612 it is 594, written as two zeros and 0x54 (84).
        while (rest > 0xFF) {
            s.push_back(0x00);
            rest -= 0xFF;
        }
        s.push_back(uint8_t(rest));
    }
    s.insert(s.end(), data.begin(), data.end());
    // 0x11 is the end mark. Without it the decompressor refuses the stream even though every
    // literal has arrived.
    s.push_back(0x11);
    return s;
}

// A length that is already a multiple of 32 gets nothing added. As the first page starts at 0x100,
// padding every record keeps all page starts on multiples of 32, and the damage cases rely on that
// when they search for a page in steps of 32.
void padTo32(Bytes& b) {
    while (b.size() % 32)
        b.push_back(0);
}

// A small R2004 file: one data page per `pageSize` bytes of each section, then the section map,
// then the page map. The hooks bend the parts before checksums and addresses are worked out.
struct Build2004 {
    // Describes one section as build() will write it. Fields that disagree with the bytes are
    // written as they stand, which is how a case makes the section map state something its pages
    // do not bear out.
    struct Section {
        std::string name;
        Bytes bytes;
        uint32_t pageSize = 0x100;
        // When set, this many bytes go into each page while the map and the page header still
        // state pageSize. A chunk larger than pageSize therefore gives a page that expands past
        // its stated size.
        uint32_t chunk = 0;          // bytes per page when not pageSize
        uint64_t statedSize = ~0ull; // the size the section map states, when not bytes.size()
        // With 2 the pages hold literal streams. Any other value stores the bytes as they are, and
        // the value itself goes into the section map.
        uint32_t compressed = 2;
        uint32_t encrypted = 0;
    };
    std::vector<Section> sections;
    std::function<void(std::vector<std::pair<int32_t, uint32_t>>&)> editPageMap;
    // Receives the expanded section map before it is compressed and summed, so a bent entry still
    // arrives under a valid checksum and has to be caught by the checks on the map's contents.
    std::function<void(Bytes&)> editSectionMap;
    std::function<void(Bytes&)> editHeaderBlock; // the 0x6C plain bytes, before the CRC
    // Runs last, on the finished bytes. Nothing is worked out again after it, so a byte flipped
    // here contradicts the checksum, CRC or size that covers it.
    std::function<void(Bytes&)> editFile;
    // A negative value means that the header names the section map's real page; 0 or more is
    // written in its place.
    int32_t sectionMapIdOverride = -1;
    uint32_t pageMapIdOverride = 0;

    // The sections take 56, 48, 8, 700 and 20 bytes, so at 0x100 bytes a page only the objects
    // need several: 256, 256 and 188. Pages are numbered in file order: 1 header, 2 classes, 3
    // handles, 4 to 6 objects, 7 summary, then 8 for the section map and 9 for the page map. The
    // damage cases use these numbers as constants, so adding or resizing a section here means
    // changing them too.
    Build2004() {
        Bytes header = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                        0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
        for (int i = 0; i < 40; ++i)
            header.push_back(uint8_t(i * 7));
        Bytes classes = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                         0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
        classes.resize(48, 0x42);
        Bytes objects(700);
        for (size_t i = 0; i < objects.size(); ++i)
            objects[i] = uint8_t(i * 13 + 1);
        sections = {{"AcDb:Header", header},
                    {"AcDb:Classes", classes},
                    {"AcDb:Handles", Bytes{0x00, 0x06, 0x01, 0x00, 0x12, 0x34, 0x00, 0x02}},
                    {"AcDb:AcDbObjects", objects},
                    {"AcDb:SummaryInfo", Bytes(20, 0x55)}};
    }

    // Writes the file front to back: data pages from 0x100, then the section map, then the page
    // map, and last the header block, which needs the addresses and numbers of both maps. The
    // first 0x100 bytes are reserved as zeros and filled at the end. Being const, it leaves the
    // description untouched and can be called again.
    Bytes build() const {
        Bytes file(0x100, 0);
        std::vector<std::pair<int32_t, uint32_t>> pageMap;
        int32_t page = 1;
        Bytes map;
        put32(map, uint32_t(sections.size()));
        put32(map, 2);
        put32(map, 0x7400);
        put32(map, 0);
        put32(map, uint32_t(sections.size()));
        uint32_t sectionId = 1;
        // Each round writes a section's pages into the file and collects their 16-byte entries
        // apart, because the section's description states the page count and must stand before the
        // entries in the map.
        for (const Section& s : sections) {
            const uint32_t chunk = s.chunk ? s.chunk : s.pageSize;
            Bytes pages;
            uint32_t count = 0;
            for (size_t at = 0; at < s.bytes.size(); at += chunk) {
                const Bytes part(s.bytes.begin() + at,
                                 s.bytes.begin() + std::min(s.bytes.size(), at + chunk));
                const Bytes payload = s.compressed == 2 ? literalStream(part) : part;
                // The address has to be taken before the record is appended, as it is part of the
                // mask laid over this page's header.
                const uint32_t address = uint32_t(file.size());
                Bytes header;
                put32(header, 0x4163043B);
                put32(header, sectionId);
                put32(header, uint32_t(payload.size()));
                put32(header, s.pageSize);
                put32(header, uint32_t(at));
                put32(header, 0);
                put32(header, 0);
                const uint32_t dataSum = pageChecksum(0, payload.data(), payload.size());
                put32(header, dataSum);
                // The header is summed with its own checksum field (offset 24) still zero, seeded
                // with the sum of the payload. A changed payload thus upsets its own sum at offset
                // 28, and a changed header field the sum at 24. Both must be in place before the
                // header is masked.
                le::put32(header.data() + 24, pageChecksum(dataSum, header.data(), 32));
                for (size_t k = 0; k < 32; k += 4)
                    le::put32(header.data() + k, le::u32(header.data() + k) ^ (0x4164536B ^ address));
                // The mask is an XOR, so a bit flipped in the stored header flips the same bit in
                // the plain one. The cases that damage bytes 0x100 + 4 or 0x100 + 8 count on this
                // to hit the section number and the payload size.
                Bytes record = header;
                record.insert(record.end(), payload.begin(), payload.end());
                padTo32(record);
                file.insert(file.end(), record.begin(), record.end());
                // The page map gets the padded size, because addresses come from adding up these
                // sizes from 0x100. The section map entry below gets the size of the payload
                // without header or padding.
                pageMap.push_back({page, uint32_t(record.size())});
                put32(pages, uint32_t(page));
                put32(pages, uint32_t(payload.size()));
                put64(pages, at);
                ++page;
                ++count;
            }
            // The description takes 32 bytes of numbers and 64 of name, 96 in all, followed by 16
            // bytes for each page. descriptionAt() and the offsets in the damage cases repeat this
            // layout and must change with it.
            put64(map, s.statedSize == ~0ull ? s.bytes.size() : s.statedSize);
            put32(map, count);
            put32(map, s.pageSize);
            put32(map, 1);
            put32(map, s.compressed);
            put32(map, sectionId++);
            put32(map, s.encrypted);
            Bytes name(64, 0);
            // At most 63 characters are copied, so the 64-byte field keeps a closing zero whatever
            // the name's length.
            std::memcpy(name.data(), s.name.data(), std::min<size_t>(63, s.name.size()));
            map.insert(map.end(), name.begin(), name.end());
            map.insert(map.end(), pages.begin(), pages.end());
        }
        if (editSectionMap) editSectionMap(map);
        const int32_t sectionMapId = page++;
        const uint32_t sectionMapPage = uint32_t(file.size());
        Bytes record = systemPage(0x4163003B, map);
        file.insert(file.end(), record.begin(), record.end());
        pageMap.push_back({sectionMapId, uint32_t(record.size())});
        (void)sectionMapPage;

        const int32_t pageMapId = page++;
        // Taken before the page map is appended. The header stores it less 0x100, the address
        // where the pages begin.
        const uint64_t pageMapAddress = file.size();
        // The page map lists itself too; its size depends only on its length.
        pageMap.push_back({pageMapId, 0});
        // The hook runs before the page map's own size is known, so it sees that entry as {9, 0}.
        // It may add entries behind it or remove it, which is why the loop below looks the entry
        // up by number and patches it only if its size is still 0.
        if (editPageMap) editPageMap(pageMap);
        Bytes entries;
        for (auto& [number, size] : pageMap) {
            put32(entries, uint32_t(number));
            put32(entries, size);
        }
        // Building the page once just to measure it works because a literal stream's length
        // depends on the number of bytes and not on their values. Nine entries make 72 bytes, a
        // stream of 75 and, with the 20-byte header, 95 padded to 96.
        const size_t selfSize = systemPage(0x41630E3B, entries).size();
        for (size_t k = 0; k < pageMap.size(); ++k)
            if (pageMap[k].first == pageMapId && pageMap[k].second == 0)
                le::put32(entries.data() + 8 * k + 4, uint32_t(selfSize));
        record = systemPage(0x41630E3B, entries);
        file.insert(file.end(), record.begin(), record.end());

        // The block is filled strictly in order, so a field's offset is the sum of what precedes
        // it: the name with its closing zero ends at 0x0C, the page map address falls at 0x54, the
        // section map's number at 0x5C and the CRC at 0x68. A field inserted above would move all
        // of them away from the offsets used by the hooks.
        Bytes block(12);
        std::memcpy(block.data(), "AcFssFcAJMB", 12);
        for (uint32_t v : {0u, 0x6Cu, 4u, 0u, 0u, 0u, 1u, uint32_t(pageMapId)})
            put32(block, v);
        put64(block, file.size());
        put64(block, file.size());
        put32(block, 0);
        put32(block, uint32_t(pageMapId));
        for (uint32_t v : {0x20u, 0x80u, 0x40u, pageMapIdOverride ? pageMapIdOverride : uint32_t(pageMapId)})
            put32(block, v);
        put64(block, pageMapAddress - 0x100);
        put32(block, uint32_t(sectionMapIdOverride >= 0 ? sectionMapIdOverride : sectionMapId));
        put32(block, uint32_t(pageMapId));
        put32(block, 0);
        put32(block, 0);
        if (editHeaderBlock) editHeaderBlock(block);
        // The CRC covers all 0x6C bytes including its own field, which therefore has to be zero
        // while it is computed.
        le::put32(block.data() + 0x68, 0);
        le::put32(block.data() + 0x68, crc32(block.data(), 0x6C));
        // A generator that wraps modulo 2^32 gives one mask byte per step, from bits 16 to 23. The
        // first step turns 1 into 0x29E2C0, so the mask is 0x29 and the leading 'A' (0x41) is
        // stored as 0x68. This must follow the CRC, which is taken over the plain bytes.
        uint32_t seed = 1;
        for (uint8_t& b : block) {
            seed = seed * 0x343FD + 0x269EC3;
            b ^= uint8_t(seed >> 16);
        }
        std::memcpy(file.data(), "AC1018", 6);
        // TheBuiltFileReads expects this byte back as the maintenance version.
        file[0x0B] = 104;
        le::put16(file.data() + 0x13, 30);
        std::memcpy(file.data() + 0x80, block.data(), 0x6C);
        if (editFile) editFile(file);
        return file;
    }

    // Builds the page of either map: a 20-byte header, left unmasked so that the damage cases can
    // find the page by its type, and the data as a literal stream. `data` needs at least 4 bytes,
    // like any literalStream().
    static Bytes systemPage(uint32_t type, const Bytes& data) {
        const Bytes stored = literalStream(data);
        Bytes page;
        put32(page, type);
        put32(page, uint32_t(data.size()));
        put32(page, uint32_t(stored.size()));
        put32(page, 2);
        put32(page, 0);
        // Here the header is summed first, with its checksum field at offset 16 zero, and the
        // result seeds the sum over the stored bytes. Data pages go the other way round, payload
        // before header.
        const uint32_t sum = pageChecksum(pageChecksum(0, page.data(), 20), stored.data(), stored.size());
        le::put32(page.data() + 16, sum);
        page.insert(page.end(), stored.begin(), stored.end());
        padTo32(page);
        return page;
    }
};

// Offset in the decompressed section map of section `index`'s description (pages of
// `pagesBefore` earlier pages in all).
size_t descriptionAt(int index, int pagesBefore) {
    // The 20 bytes are the five numbers at the head of the map. Section 3, the objects, has three
    // single-page sections before it and so starts at 20 + 288 + 48 = 356, with its first page
    // entry 96 bytes further on at 452.
    return 20 + size_t(index) * 96 + size_t(pagesBefore) * 16;
}

// Keeps the sections even after a failure, so that a test can also check what a refused file left
// behind.
struct Outcome {
    bool ok = false;
    std::string error;
    DwgSections sections;
};

Outcome read2004(const Bytes& file) {
    Outcome r;
    DwgContainerInfo info;
    r.ok = readContainerR2004(file.data(), file.size(), r.sections, info, r.error);
    return r;
}

} // namespace

// The control for the damage cases: only if the unbent file reads can a refusal be put down to the
// damage. The objects also show that a section spread over three pages is joined in order.
TEST(DwgDamage2004, TheBuiltFileReads) {
    const Build2004 build;
    const Outcome r = read2004(build.build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sections.versionCode, "AC1018");
    EXPECT_EQ(r.sections.maintenanceVersion, 104);
    EXPECT_EQ(Bytes(r.sections.header.begin(), r.sections.header.end()), build.sections[0].bytes);
    EXPECT_EQ(Bytes(r.sections.objects.begin(), r.sections.objects.end()), build.sections[3].bytes);
    EXPECT_EQ(Bytes(r.sections.summaryInfo.begin(), r.sections.summaryInfo.end()), build.sections[4].bytes);
}

// Each case bends one thing in a fresh build and names a fragment of the message it expects.
// Matching the fragment matters: a file refused by an earlier, unrelated check would otherwise
// pass for a success.
TEST(DwgDamage2004, EveryDamageIsRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(Build2004&)> damage;
        const char* error;
    };
    // Header, classes and handles have one page each; the objects have three.
    const Case cases[] = {
        {"cut inside the file header", [](Build2004& b) { b.editFile = [](Bytes& f) { f.resize(0xC0); }; },
         "shorter than its header"},
        {"cut inside the page map",
         [](Build2004& b) { b.editFile = [](Bytes& f) { f.erase(f.end() - 40, f.end()); }; }, "page map"},
        {"cut after the first pages", [](Build2004& b) { b.editFile = [](Bytes& f) { f.resize(0x200); }; },
         "outside the file"},
        {"another version", [](Build2004& b) { b.editFile = [](Bytes& f) { f[5] = '9'; }; }, "2004 family"},
        {"scrambled file header", [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x82] ^= 0x10; }; },
         "AcFssFcAJMB"},
        {"file header CRC", [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x80 + 0x30] ^= 0x01; }; },
         "CRC"},
        {"page map address outside the file",
         [](Build2004& b) { b.editHeaderBlock = [](Bytes& h) { le::put32(h.data() + 0x54, 0x7FFFFFF0); }; },
         "page map lies outside"},
        {"page map address on a data page",
         [](Build2004& b) { b.editHeaderBlock = [](Bytes& h) { le::put32(h.data() + 0x54, 0); }; },
         "wrong page type"},
        {"page map stating an impossible size",
         [](Build2004& b) {
             b.editFile = [](Bytes& f) {
                 // The page map is the last page; its header is its first 20 bytes.
                 size_t at = f.size();
                 // Pages start on multiples of 32, so stepping by 32 from 0x100 meets the page
                 // map's type word. Offset 4 in its header is the expanded size.
                 for (size_t k = 0x100; k + 4 <= f.size(); k += 32)
                     if (le::u32(f.data() + k) == 0x41630E3B) at = k;
                 le::put32(f.data() + at + 4, 0xFFFFFFF0);
             };
         },
         "impossible size"},
        {"page map checksum",
         [](Build2004& b) {
             b.editFile = [](Bytes& f) {
                 for (size_t k = 0x100; k + 4 <= f.size(); k += 32)
                     if (le::u32(f.data() + k) == 0x41630E3B) f[k + 24] ^= 0x01;
             };
         },
         "page map fails its checksum"},
        {"section map checksum",
         [](Build2004& b) {
             b.editFile = [](Bytes& f) {
                 for (size_t k = 0x100; k + 4 <= f.size(); k += 32)
                     if (le::u32(f.data() + k) == 0x4163003B) f[k + 30] ^= 0x01;
             };
         },
         "section map fails its checksum"},
        {"page map not where the file header puts it",
         [](Build2004& b) { b.editPageMap = [](auto& m) { m[0].second += 32; }; }, "does not list itself"},
        {"page sizes that push the section map past the end",
         [](Build2004& b) {
             b.editPageMap = [](auto& m) {
                 // Dropping the page map's own entry first leaves entry 6, page 7, as the last one
                 // before the section map. Its huge size then pushes the address worked out for
                 // page 8 past the end.
                 m.pop_back();
                 m[6].second = 0x7FFFFFF0;
             };
         },
         "section map lies outside the file"},
        {"a data page past the end of the file",
         [](Build2004& b) {
             // Page 50 is listed behind the page map's own entry, which ends at the end of the
             // file, so its address begins there. The section map edit then makes the header
             // section use it as its first page.
             b.editPageMap = [](auto& m) { m.push_back({50, 0x100}); };
             b.editSectionMap = [](Bytes& m) { le::put32(m.data() + descriptionAt(0, 0) + 96, 50); };
         },
         "lies outside the file"},
        {"a page listed twice",
         [](Build2004& b) { b.editPageMap = [](auto& m) { m[1].first = m[0].first; }; }, "twice"},
        {"section map missing from the page map", [](Build2004& b) { b.sectionMapIdOverride = 999; },
         "not in the page map"},
        {"section map on the page map's own page", [](Build2004& b) { b.sectionMapIdOverride = 9; },
         "same page"},
        {"a data page claimed by two sections",
         [](Build2004& b) {
             // 96 bytes past the description of section 1 is the page number of its first entry.
             // It becomes 1, which the header section has already taken.
             b.editSectionMap = [](Bytes& m) { le::put32(m.data() + descriptionAt(1, 1) + 96, 1); };
         },
         "claimed twice"},
        {"a section whose page is the section map",
         [](Build2004& b) {
             b.editSectionMap = [](Bytes& m) { le::put32(m.data() + descriptionAt(1, 1) + 96, 8); };
         },
         "claimed twice"},
        {"a page missing from the page map",
         [](Build2004& b) {
             b.editSectionMap = [](Bytes& m) { le::put32(m.data() + descriptionAt(0, 0) + 96, 77); };
         },
         "not in the page map"},
        {"absurd section size", [](Build2004& b) { b.sections[3].statedSize = uint64_t(1) << 40; },
         "more bytes than its pages"},
        {"section longer than its pages give", [](Build2004& b) { b.sections[3].statedSize = 701; },
         "shorter than the section map states"},
        {"absurd page count",
         [](Build2004& b) {
             // Offset 8 in the description, behind the 64-bit size, is the page count.
             b.editSectionMap = [](Bytes& m) { le::put32(m.data() + descriptionAt(0, 0) + 8, 0x7FFFFFFF); };
         },
         "more pages than"},
        {"absurd section count",
         [](Build2004& b) { b.editSectionMap = [](Bytes& m) { le::put32(m.data(), 0x0FFFFFFF); }; },
         "more sections than"},
        {"absurd page size", [](Build2004& b) { b.sections[3].pageSize = 0x7FFFFFFF; },
         "impossible page size"},
        {"a page expanding past its page size",
         [](Build2004& b) {
             // The 700 bytes now fill two pages, the first expanding to 512 bytes against a stated
             // 256. Two pages of 256 can hold 512, so the stated size is lowered to 300; with 700
             // the section would be refused for claiming more than its pages can hold.
             b.sections[3].chunk = 512;
             b.sections[3].statedSize = 300;
         },
         "exceed its page"},
        {"pages out of order",
         [](Build2004& b) {
             b.editSectionMap = [](Bytes& m) {
                 // Swaps the whole 16-byte entries of the first two object pages, offsets
                 // included. Each entry still fits its own page, but the section now starts at 256
                 // instead of 0.
                 const size_t first = descriptionAt(3, 3) + 96;
                 for (int k = 0; k < 16; ++k)
                     std::swap(m[first + k], m[first + 16 + k]);
             };
         },
         "does not continue"},
        {"encrypted section", [](Build2004& b) { b.sections[1].encrypted = 1; }, "encrypted"},
        {"unknown compression", [](Build2004& b) { b.sections[1].compressed = 3; }, "unknown compression"},
        {"a section without its name", [](Build2004& b) { b.sections[2].name = "AcDb:Other"; }, "lacks"},
        {"a section listed twice", [](Build2004& b) { b.sections[4].name = "AcDb:Header"; }, "twice"},
        {"data page of another section",
         [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x100 + 4] ^= 0x02; }; }, "another section"},
        {"data page size unlike the map's",
         [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x100 + 8] ^= 0x01; }; }, "disagrees"},
        {"data page header checksum",
         [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x100 + 24] ^= 0x01; }; }, "header checksum"},
        {"data page payload", [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x100 + 40] ^= 0x01; }; },
         "data checksum"},
        {"data page type", [](Build2004& b) { b.editFile = [](Bytes& f) { f[0x100] ^= 0x01; }; },
         "damaged page header"},
    };
    // A new builder for every case keeps the damage of one from reaching the next. After a refusal
    // the header and objects must be empty, so a caller never gets half a drawing.
    for (const Case& c : cases) {
        Build2004 build;
        c.damage(build);
        const Outcome r = read2004(build.build());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
        EXPECT_TRUE(r.sections.header.empty() && r.sections.objects.empty()) << c.what;
    }
}

TEST(DwgDamage2004, CutAnywhereTheFileIsRefusedOrReadWhole) {
    const Bytes file = Build2004().build();
    const Outcome whole = read2004(file);
    ASSERT_TRUE(whole.ok);
    for (size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + size);
        const Outcome r = read2004(cut);
        // Only the zero padding after the last page may go without loss.
        if (r.ok) {
            // Padding is at most 31 bytes, so a shorter file that still reads can have lost
            // nothing but zeros. With the sections above the page map ends in a single padding
            // byte.
            EXPECT_GE(size, file.size() - 31);
            EXPECT_EQ(r.sections.objects, whole.sections.objects);
        } else {
            EXPECT_FALSE(r.error.empty()) << size;
        }
    }
    DwgSections none;
    std::string error;
    // Covers the empty input with no buffer at all, through the entry point that returns no
    // container information.
    EXPECT_FALSE(readSectionsR2004(nullptr, 0, none, error));
    EXPECT_FALSE(error.empty());
}

namespace {

Bytes sample2007() {
    return readFileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/sample_AC1021.dwg");
}

// Hands back the number of mended bytes as well, whether or not the file was read.
Outcome read2007(const Bytes& file, int* corrected = nullptr) {
    Outcome r;
    DwgContainerInfo info;
    r.ok = readContainerR2007(file.data(), file.size(), r.sections, info, r.error);
    if (corrected) *corrected = info.correctedBytes;
    return r;
}

} // namespace

TEST(DwgDamage2007, ReedSolomonMendsWhatItCanAndRefusesTheRest) {
    const Bytes clean = sample2007();
    ASSERT_FALSE(clean.empty());
    int corrected = -1;
    const Outcome good = read2007(clean, &corrected);
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(corrected, 0);

    // Eight wrong bytes in one file-header codeword (every third byte from 0x80) are put right.
    Bytes file = clean;
    // The file header is three interleaved codewords, so a step of 3 stays within the first. The
    // wrong bytes land at its positions 10, 35 and so on to 185; sixteen parity bytes mend half
    // their number, which is exactly these eight.
    for (int k = 0; k < 8; ++k)
        file[0x80 + 3 * (10 + 25 * k)] ^= 0xA5;
    Outcome r = read2007(file, &corrected);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(corrected, 8);
    EXPECT_EQ(r.sections.header, good.sections.header);
    // Nine are too many.
    file[0x80 + 3 * 240] ^= 0x11;
    r = read2007(file);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("file header"), std::string::npos) << r.error;

    // The header section's data page (one codeword of 251 data and 4 parity bytes at 1046272).
    file = clean;
    file[1046272 + 10] ^= 0x01;
    file[1046272 + 500] ^= 0x80;
    r = read2007(file, &corrected);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(corrected, 2);
    EXPECT_EQ(r.sections.header, good.sections.header);
    // These come on top of the two flips above, at offsets 0, 7 and so on to 273, none of which
    // undoes either flip. Any message will do here, as long as there is one.
    for (int k = 0; k < 40; ++k)
        file[1046272 + 7 * k] ^= uint8_t(0x31 + k);
    r = read2007(file);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST(DwgDamage2007, CutOrForeignFilesAreRefused) {
    const Bytes clean = sample2007();
    // The cuts fall before anything, right before the file header's codewords, one byte before
    // 0x480 where the pages begin, early in the pages, halfway, and inside the header section's
    // data page.
    for (size_t size :
         {size_t(0), size_t(0x80), size_t(0x47F), size_t(0x1000), clean.size() / 2, size_t(1046272 + 500)}) {
        const Bytes cut(clean.begin(), clean.begin() + std::min(size, clean.size()));
        const Outcome r = read2007(cut);
        EXPECT_FALSE(r.ok) << size;
        EXPECT_FALSE(r.error.empty()) << size;
    }
    Bytes other = clean;
    other[5] = '8';
    EXPECT_FALSE(read2007(other).ok);
}

namespace {

// GF(256) arithmetic and a systematic Reed-Solomon encoder laid out as the 2007 file has it:
// data in bytes 0..238 (coefficients of x^0..x^238), parity in 239..254.
struct Gf {
    // exp is twice as long as the field needs because the sum of two logarithms reaches 508; the
    // repeated half spares a reduction modulo 255. log[0] is never set, as zero has no logarithm,
    // so mul() must test for zero first.
    uint8_t exp[512], log[256];
    explicit Gf(unsigned poly) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(x);
            log[x] = uint8_t(i);
            x <<= 1;
            // Doubling may carry into bit 8, and the XOR with the polynomial has to clear it again
            // to keep x within a byte.
            if (x & 0x100) x ^= poly;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
    }
    uint8_t mul(uint8_t a, uint8_t b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
};

// Parity of a 239-byte block under the 16-root code of the 2007 header and system pages. The
// usual systematic codeword (data times x^16 plus the remainder by the generator) turned by
// 239 places is again a codeword, with the data first.
Bytes encodeBlock(const Bytes& data) {
    static const Gf gf(kSystemField);
    // Builds the generator as the product of (x + a^r) for r from 1 to 16, with a the field's
    // element 2. Each round multiplies by x (the shift to i + 1) and adds the multiple by the
    // root. The result has 17 coefficients, the highest being 1.
    std::vector<uint8_t> g = {1}; // g[i] = coefficient of x^i
    for (int r = 1; r <= 16; ++r) {
        std::vector<uint8_t> next(g.size() + 1, 0);
        for (size_t i = 0; i < g.size(); ++i) {
            next[i + 1] ^= g[i];
            next[i] ^= gf.mul(g[i], gf.exp[r]);
        }
        g = next;
    }
    // Remainder of m(x) x^16 by g(x), m_i at x^(16+i).
    std::vector<uint8_t> rem(255, 0);
    for (int i = 0; i < 239; ++i)
        rem[16 + i] = data[i];
    // Long division from the top. As g[16] is 1, the step with k = 16 cancels the leading term,
    // and adding and subtracting are the same XOR in this field. Once degree 16 is done only the
    // 16 remainder bytes at degrees 0 to 15 are left.
    for (int deg = 254; deg >= 16; --deg) {
        const uint8_t lead = rem[deg];
        if (!lead) continue;
        for (int k = 0; k <= 16; ++k)
            rem[deg - 16 + k] ^= gf.mul(lead, g[k]);
    }
    Bytes cw(data.begin(), data.begin() + 239);
    for (int p = 0; p < 16; ++p)
        cw.push_back(rem[p]);
    return cw;
}

// `data` as interleaved codewords of 239 data bytes; `blocks` codewords at least.
Bytes encodeInterleaved(Bytes data, size_t blocks) {
    // The count is raised when the data needs more: 304 bytes take two codewords, yet a caller
    // asking for 3 gets three, the rest of their data zeros. The output is rounded up to a
    // multiple of 8, so three codewords give 768 bytes, the last 3 of them filler.
    blocks = std::max(blocks, (data.size() + 238) / 239);
    data.resize(blocks * 239, 0);
    Bytes out((blocks * 255 + 7) & ~size_t(7), 0);
    for (size_t b = 0; b < blocks; ++b) {
        const Bytes cw = encodeBlock(Bytes(data.begin() + b * 239, data.begin() + (b + 1) * 239));
        for (size_t j = 0; j < 255; ++j)
            out[j * blocks + b] = cw[j];
    }
    return out;
}

// Only picks the data bytes out of the interleaving; parity is neither checked nor used, so the
// input must be undamaged. `blocks` has to be the exact number of codewords, as it is also the
// distance between neighbouring bytes of one. Reading past the end throws from at().
Bytes decodeInterleaved(const Bytes& file, size_t at, size_t blocks, size_t dataBytes) {
    Bytes data;
    for (size_t b = 0; b < blocks; ++b)
        for (size_t j = 0; j < dataBytes; ++j)
            data.push_back(file.at(at + j * blocks + b));
    return data;
}

// The 2007 sample opened up: its header fields, page map and section map decoded, to be bent
// and written back (stored uncompressed, re-encoded, appended at the end of the file).
struct Edit2007 {
    Bytes file;
    uint64_t field[34] = {};
    Bytes pageMap, sectionMap;

    Edit2007() {
        file = sample2007();
        const Bytes head = decodeInterleaved(file, 0x80, 3, 239);
        // The length of the compressed fields stands at offset 24 and the fields themselves start
        // at 32. It is positive in the sample; build() writes it negative to mark fields stored as
        // they are.
        const int32_t stored = int32_t(le::u32(head.data() + 24));
        uint8_t fields[34 * 8];
        size_t produced = 0;
        std::string error;
        decompress2007(head.data() + 32, size_t(stored), fields, sizeof fields, produced, error);
        for (int i = 0; i < 34; ++i)
            field[i] = le::load<uint64_t>(fields + 8 * i);
        // The order matters: the page map is found through the header fields, and the section map
        // only by walking the page map.
        pageMap = systemPage(0x480 + field[7], field[10], field[11], field[3]);
        uint64_t address = 0x480;
        // Entries are pairs of size and page number without an address, so a page's address is
        // 0x480 plus the sizes of all entries before it.
        for (size_t k = 0; k + 16 <= pageMap.size(); k += 16) {
            if (le::load<int64_t>(pageMap.data() + k + 8) == int64_t(field[24])) break;
            address += le::load<uint64_t>(pageMap.data() + k);
        }
        sectionMap = systemPage(address, field[22], field[25], field[27]);
    }

    Bytes systemPage(uint64_t at, uint64_t stored, uint64_t expanded, uint64_t repeat) const {
        // The stored size is rounded up to 8, multiplied by the repeat count and divided into
        // codewords of 239 bytes, rounding up. 100 bytes repeated 4 times make 104 * 4 = 416 and
        // so 2 codewords. Only the first `stored` bytes of the result are then expanded.
        const size_t blocks = ((((stored + 7) & ~uint64_t(7)) * repeat) + 238) / 239;
        const Bytes data = decodeInterleaved(file, at, blocks, 239);
        Bytes out(expanded);
        size_t produced = 0;
        std::string error;
        decompress2007(data.data(), stored, out.data(), out.size(), produced, error);
        return out;
    }

    // Offset in the section map of the named section's record, and of its pages.
    size_t sectionAt(const std::string& name) const {
        // Records vary in length: 64 fixed bytes, the name in two-byte characters and 56 bytes for
        // each page. Finding one means walking all before it. An unknown name gives 0, which is
        // also the offset of the first record, so callers must ask for a section that exists.
        size_t at = 0;
        while (at + 64 <= sectionMap.size()) {
            const uint64_t nameBytes = le::load<uint64_t>(sectionMap.data() + at + 32);
            const uint64_t pages = le::load<uint64_t>(sectionMap.data() + at + 56);
            std::string n;
            for (size_t k = 0; k + 1 < nameBytes; k += 2)
                if (sectionMap[at + 64 + k]) n += char(sectionMap[at + 64 + k]);
            if (n == name) return at;
            at += 64 + nameBytes + 56 * pages;
        }
        return 0;
    }
    size_t pageAt(const std::string& name, int k) const {
        const size_t at = sectionAt(name);
        return at + 64 + le::load<uint64_t>(sectionMap.data() + at + 32) + 56 * size_t(k);
    }

    // Leaves the sample's pages where they are and appends the new section map and then the new
    // page map, each encoded with valid parity. Bent values therefore pass the error correction
    // and reach the checks on the maps themselves.
    Bytes build() const {
        Bytes out = file;
        uint64_t f[34];
        std::copy(std::begin(field), std::end(field), f);
        // New section map at the end; the page map reaches it over a gap.
        uint64_t listed = 0x480;
        for (size_t k = 0; k + 16 <= pageMap.size(); k += 16)
            listed += le::load<uint64_t>(pageMap.data() + k);
        Bytes map = pageMap;
        // (A page map bent to list more than the file holds gets no padding: it fails anyway.)
        while (listed <= out.size() + 4096 && (out.size() < listed || (out.size() - listed) % 32))
            out.push_back(0);
        const Bytes sectionPage = encodeInterleaved(sectionMap, 1);
        const int64_t newSectionMapId = 900;
        // The first pair accounts for the stretch between the end of the listed pages and the new
        // section map, so that adding up sizes arrives at the right address. The second pair is
        // the section map itself, under number 900.
        put64(map, out.size() - listed);
        put64(map, uint64_t(-77));
        put64(map, sectionPage.size());
        put64(map, uint64_t(newSectionMapId));
        out.insert(out.end(), sectionPage.begin(), sectionPage.end());
        // Equal stored and expanded sizes go with a map written uncompressed, and a repeat count
        // of 1 with a single copy. The page map below is treated the same way.
        f[22] = f[25] = sectionMap.size();
        f[24] = uint64_t(newSectionMapId);
        f[27] = 1;
        if (overrideSectionMapId) f[24] = overrideSectionMapId;
        const Bytes pagePage = encodeInterleaved(map, 1);
        // Must be taken before the page map is appended, since the field holds its start counted
        // from 0x480.
        f[7] = out.size() - 0x480;
        f[10] = f[11] = map.size();
        f[3] = 1;
        out.insert(out.end(), pagePage.begin(), pagePage.end());
        // Comes after all computed fields, so that what a case sets is not overwritten, and before
        // the header is encoded, so that it is covered by parity.
        if (editFields) editFields(f);
        // Header: the fields stored as they are (negative length), three codewords at 0x80.
        Bytes head(32, 0);
        // 34 fields of 8 bytes give -272 here. With the 32 bytes in front the header has 304
        // bytes, well within the 717 that three codewords hold.
        le::put32(head.data() + 24, uint32_t(-int32_t(sizeof f)));
        for (uint64_t v : f)
            put64(head, v);
        const Bytes encoded = encodeInterleaved(head, 3);
        std::copy(encoded.begin(), encoded.begin() + 3 * 255, out.begin() + 0x80);
        return out;
    }

    uint64_t overrideSectionMapId = 0;
    std::function<void(uint64_t*)> editFields;
};

// Overwrites 8 bytes in place, unlike put64(), so records keep their length and the offsets found
// by sectionAt() stay valid.
void set64(Bytes& b, size_t at, uint64_t v) {
    le::store<uint64_t>(b.data() + at, v);
}

} // namespace

// The control for the cases below: the rebuilt file must read like the sample before a refusal can
// be blamed on an edit.
TEST(DwgDamage2007, TheReencodedFileReads) {
    const Edit2007 edit;
    const Outcome clean = read2007(edit.file);
    ASSERT_TRUE(clean.ok);
    const Outcome r = read2007(edit.build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sections.objects, clean.sections.objects);
    EXPECT_EQ(r.sections.handles, clean.sections.handles);
}

TEST(DwgDamage2007, HostileMapsAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(Edit2007&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"page map outside the file",
         [](Edit2007& e) { e.editFields = [](uint64_t* f) { f[7] = 1ull << 40; }; }, "page map lies outside"},
        {"page map cut by the file end",
         [](Edit2007& e) { e.editFields = [](uint64_t* f) { f[10] = f[11] = 1u << 20; }; }, "past the end"},
        {"page map of absurd size",
         [](Edit2007& e) { e.editFields = [](uint64_t* f) { f[11] = 1ull << 40; }; }, "impossible size"},
        {"page map repeated absurdly",
         [](Edit2007& e) { e.editFields = [](uint64_t* f) { f[3] = 1ull << 33; }; }, "repeat count"},
        {"page larger than the file", [](Edit2007& e) { set64(e.pageMap, 0, 1ull << 40); },
         "larger than the file"},
        {"page listed twice",
         [](Edit2007& e) { set64(e.pageMap, 24, le::load<uint64_t>(e.pageMap.data() + 8)); }, "twice"},
        {"section map not in the page map", [](Edit2007& e) { e.overrideSectionMapId = 5000; },
         "not in the page map"},
        {"page missing from the page map",
         [](Edit2007& e) { set64(e.sectionMap, e.pageAt("AcDb:Header", 0) + 16, 4242); },
         "not in the page map"},
        {"page claimed by two sections",
         [](Edit2007& e) {
             // The page number stands at offset 16 of a page record. The header's first page takes
             // the number of the classes' first page.
             set64(e.sectionMap, e.pageAt("AcDb:Header", 0) + 16,
                   le::load<uint64_t>(e.sectionMap.data() + e.pageAt("AcDb:Classes", 0) + 16));
         },
         "claimed twice"},
        {"a section whose page is the section map",
         [](Edit2007& e) { set64(e.sectionMap, e.pageAt("AcDb:Header", 0) + 16, 900); }, "claimed twice"},
        {"page expanding past its stated size",
         [](Edit2007& e) {
             // Page and section are both set to 800 so that the two sizes agree with each other,
             // and the contradiction shows only when the page is expanded.
             set64(e.sectionMap, e.pageAt("AcDb:Header", 0) + 24, 800);
             set64(e.sectionMap, e.sectionAt("AcDb:Header"), 800);
         },
         "exceed its page"},
        {"page of absurd expanded size",
         [](Edit2007& e) { set64(e.sectionMap, e.pageAt("AcDb:Header", 0) + 24, 1ull << 40); },
         "impossible size"},
        {"page stored larger than its page",
         [](Edit2007& e) {
             const size_t p = e.pageAt("AcDb:AppInfo", 0);
             set64(e.sectionMap, p + 24, 100000);
             set64(e.sectionMap, p + 32, 100000);
         },
         "runs past its page"},
        {"section larger than its pages",
         [](Edit2007& e) { set64(e.sectionMap, e.sectionAt("AcDb:Header"), 1ull << 40); }, "more bytes than"},
        {"absurd page count",
         [](Edit2007& e) { set64(e.sectionMap, e.sectionAt("AcDb:Header") + 56, 1ull << 50); },
         "more pages than"},
        {"absurd name length",
         [](Edit2007& e) { set64(e.sectionMap, e.sectionAt("AcDb:Header") + 32, 1ull << 50); },
         "section name"},
        {"unknown encoding", [](Edit2007& e) { set64(e.sectionMap, e.sectionAt("AcDb:Header") + 48, 7); },
         "unknown encoding"},
        {"encrypted section", [](Edit2007& e) { set64(e.sectionMap, e.sectionAt("AcDb:Header") + 16, 1); },
         "encrypted"},
        {"pages out of order",
         [](Edit2007& e) {
             // Swaps the complete 56-byte records of the first two object pages, so that each
             // still describes its own page and only the order is wrong.
             const size_t p = e.pageAt("AcDb:AcDbObjects", 0);
             for (size_t k = 0; k < 56; ++k)
                 std::swap(e.sectionMap[p + k], e.sectionMap[p + 56 + k]);
         },
         "does not continue"},
    };
    for (const Case& c : cases) {
        Edit2007 edit;
        c.damage(edit);
        const Outcome r = read2007(edit.build());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}
