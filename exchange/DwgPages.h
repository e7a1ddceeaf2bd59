// The paged containers of DWG 2004 and later, seen whole: every section their section map lists,
// not only the ones the drawing reader takes. Used by the checks and by diagnostics.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DwgSections.h"
#include "LittleEndian.h"

namespace kit::dwg {

// What the readers of both paged containers share.
namespace paged {

// The sections a drawing is read from; the others are read only when every section is asked for.
inline constexpr const char* kWanted[] = {"AcDb:Header", "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects",
                                          "AcDb:SummaryInfo"};

inline uint64_t u64(const uint8_t* p) {
    return le::load<uint64_t>(p);
}

// A name read from the file as it can be shown in a message: bytes outside printable ASCII as '?'.
inline std::string printable(const std::string& s) {
    std::string r;
    for (char c : s)
        r += (c >= 0x20 && c < 0x7F) ? c : '?';
    return r;
}

// One page as the page map gives it: where it starts in the file and how many bytes it takes.
// `used` marks a page some section (or map) has claimed, so a page claimed twice is refused.
struct PageEntry {
    uint64_t address = 0;
    uint64_t size = 0;
    bool used = false;
};

// Where a section of the given name goes in `out`; null for the sections a drawing does not keep.
inline SectionBytes* sectionOf(DwgSections& out, const std::string& name) {
    if (name == "AcDb:Header") return &out.header;
    if (name == "AcDb:Classes") return &out.classes;
    if (name == "AcDb:Handles") return &out.handles;
    if (name == "AcDb:AcDbObjects") return &out.objects;
    if (name == "AcDb:SummaryInfo") return &out.summaryInfo;
    return nullptr;
}

} // namespace paged

struct DwgContainerSection {
    std::string name;        // "AcDb:Header" ...
    uint64_t statedSize = 0; // the size the section map gives
    int pageCount = 0;
    SectionBytes bytes; // statedSize bytes once read
};

// A run of interleaved Reed-Solomon codewords in a 2007 file: the file header, a system page or
// a data page.
struct DwgCodedRun {
    uint64_t address = 0; // in the file
    uint64_t blocks = 0;  // codewords, 255 * blocks bytes from address
    int parity = 0;       // 16 (file header and system pages) or 4 (data pages)
};

// An integrity value a 2007 file stores beside the one computed from the bytes it guards.
struct DwgStoredCheck {
    std::string what; // "page 12 checksum", "page map CRC (stored)", ...
    uint64_t stored = 0;
    uint64_t computed = 0;
};

// Facts about the container itself, for checks and reports.
struct DwgContainerInfo {
    int dataPages = 0;      // data pages read (and, in 2004 files, checksum-verified)
    int correctedBytes = 0; // bytes the Reed-Solomon code put right (2007 files)
    std::vector<DwgContainerSection> sections;
    std::vector<DwgCodedRun> codedRuns; // 2007 files: every run decoded, in the order read
    // 2007 files read whole: every checksum and CRC of the file header, the check data, the two
    // maps and the data pages, in the order read. The reader itself does not refuse a file for
    // them; the Reed-Solomon code is what guards the bytes.
    std::vector<DwgStoredCheck> checks;
};

bool readContainerR2004(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error);
bool readContainerR2007(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error);

namespace paged {

// The page map's entry of one page of a section, claimed for it: null, with `error` saying why,
// when the map lacks the page, another section claimed it already, or it does not start where the
// section's bytes read so far end.
template <class Id>
PageEntry* claimPage(std::map<Id, PageEntry>& pages, Id id, uint64_t startOffset, size_t bytesSoFar,
                     const std::string& where, std::string& error) {
    const auto found = pages.find(id);
    if (found == pages.end()) {
        error = where + " is not in the page map";
        return nullptr;
    }
    PageEntry& entry = found->second;
    if (entry.used) {
        error = where + " is claimed twice";
        return nullptr;
    }
    entry.used = true;
    if (startOffset != bytesSoFar) {
        error = where + " does not continue where the previous page ended";
        return nullptr;
    }
    return &entry;
}

// Reads the sections of a section map that a drawing is read from (every one when
// `everySection`), files those a drawing keeps in `out` and lists every one in `info`.
// readSection(description, bytes, pagesRead) reads one section. False, with `error` set, when a
// section cannot be read or is listed twice.
template <class Description, class ReadSection>
bool takeSections(const std::vector<Description>& sections, DwgSections& out, DwgContainerInfo& info,
                  bool everySection, ReadSection&& readSection, std::string& error) {
    for (const Description& s : sections) {
        const bool wanted = std::find(std::begin(kWanted), std::end(kWanted), s.name) != std::end(kWanted);
        DwgContainerSection entry;
        entry.name = s.name;
        entry.statedSize = s.size;
        entry.pageCount = static_cast<int>(s.pages.size());
        if (wanted || everySection) {
            if (!readSection(s, entry.bytes, info.dataPages)) return false;
        }
        SectionBytes* const target = sectionOf(out, s.name);
        if (target) {
            if (!target->empty()) {
                error = "the section map lists " + s.name + " twice";
                return false;
            }
            if (everySection)
                *target = entry.bytes;
            else
                *target = std::move(entry.bytes);
        }
        info.sections.push_back(std::move(entry));
    }
    return true;
}

// False, with `error` set, when a section every drawing needs is missing.
inline bool hasNeededSections(const DwgSections& out, std::string& error) {
    if (!out.header.empty() && !out.classes.empty() && !out.handles.empty() && !out.objects.empty())
        return true;
    error = "the file lacks one of the header, classes, object map and objects sections";
    return false;
}

// A container read by `Container` (its read(out, info, everySection)): `out` and `info` are made
// anew, and `out` is left empty when the file is refused.
template <class Container>
bool readPagedContainer(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        bool everySection, std::string& error) {
    out = DwgSections{};
    info = DwgContainerInfo{};
    if (!data) size = 0;
    Container container(data, size, error);
    if (!container.read(out, info, everySection)) {
        out = DwgSections{};
        return false;
    }
    return true;
}

} // namespace paged

} // namespace kit::dwg
