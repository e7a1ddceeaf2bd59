// The paged containers of DWG 2004 and later, seen whole: every section their section map lists,
// not only the ones the drawing reader takes. Used by the checks and by diagnostics.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DwgSections.h"

namespace kit::dwg {

struct DwgContainerSection {
    std::string name;          // "AcDb:Header" ...
    uint64_t statedSize = 0;   // the size the section map gives
    int pageCount = 0;
    SectionBytes bytes;         // statedSize bytes once read
};

// Facts about the container itself, for checks and reports.
struct DwgContainerInfo {
    int dataPages = 0;          // data pages read (and, in 2004 files, checksum-verified)
    int correctedBytes = 0;     // bytes the Reed-Solomon code put right (2007 files)
    std::vector<DwgContainerSection> sections;
};

bool readContainerR2004(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error);
bool readContainerR2007(const uint8_t* data, size_t size, DwgSections& out, DwgContainerInfo& info,
                        std::string& error);

} // namespace kit::dwg
