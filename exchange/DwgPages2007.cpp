// The paged container of DWG 2007 files.
#include "DwgPages.h"

namespace kit::dwg {

bool readContainerR2007(const uint8_t*, size_t, DwgSections& out, DwgContainerInfo& info, std::string& error) {
    out = DwgSections{};
    info = DwgContainerInfo{};
    error = "DWG 2007 files are not read yet";
    return false;
}

bool readSectionsR2007(const uint8_t*, size_t, DwgSections& out, std::string& error) {
    out = DwgSections{};
    error = "DWG 2007 files are not read yet";
    return false;
}

} // namespace kit::dwg
