// The paged containers of DWG 2004 and later, seen whole: every section their section map lists,
// not only the ones the drawing reader takes. Used by the checks and by diagnostics.
#pragma once
#include <cstddef>
#include <cstdint>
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

} // namespace kit::dwg
