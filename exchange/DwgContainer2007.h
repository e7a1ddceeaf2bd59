// The writing side of the DWG 2007 (AC1021) container: logical sections laid into Reed-Solomon
// coded pages, with the page map, the section map and the coded file header that locate them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit::dwg {

struct SectionToWrite2007 {
    const char* name; // "AcDb:Header" ...
    const uint8_t* data;
    size_t size;
};

struct Prologue2007 {
    uint8_t release = 27; // the release that wrote the file (27: R2007)
    uint8_t maintenance = 0;
    uint16_t codePage = 30; // ANSI_1252
};

// The whole file. Sections are cut in pages of their usual largest size, each page stored as it
// is: not compressed (its stored size equals its expanded size) and not coded (the section map's
// encoding 1, as the sample's own preview and summary pages are), since readers take a page
// whose sizes are equal for one stored as it is. The maps and the file header are Reed-Solomon
// coded, and every checksum and CRC is filled in (DwgChecks2007.h).
//
// `file` holds kLead2007 bytes of room, then the bytes of the first section, `firstName`: its
// pages are laid end to end from there, where they already are, so the largest section is not
// copied. The other sections follow them; the maps, the file header and its copy are added.
inline constexpr size_t kLead2007 = 0x480;
std::vector<uint8_t> writeContainerR2007(std::vector<uint8_t>&& file, const char* firstName,
                                         const std::vector<SectionToWrite2007>& others,
                                         const Prologue2007& prologue);

} // namespace kit::dwg
