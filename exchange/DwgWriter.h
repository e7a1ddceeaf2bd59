// DWG writer: a kit database as a DWG file. R14 (AC1014) and R2000 (AC1015) are written in their
// uncompressed layout (file header with section locators, header variables, classes, the objects
// and the object map), R2004 (AC1018) and R2010 (AC1024) in the paged container with the same
// sections, R2007 (AC1021) in its own Reed-Solomon coded container. The objects are the tables, dictionaries,
// layouts, block records and the entities of every block. The other versions are refused with the reason.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KitDatabase.h"
#include "KitServices.h"

namespace kit {

// True when writeDwg writes this version.
bool canWriteDwg(DxfVersion version);
// Why a version cannot be written as DWG (empty for the versions it writes).
std::string whyDwgCannotBeWritten(DxfVersion version);

// The whole file in memory. Throws KitError: UnsupportedVersion for the versions it does not
// write (the detail says why), InvalidInput for a database it cannot express (an entity kind
// the writer does not know).
std::vector<uint8_t> writeDwg(const Database& db, DxfVersion version, HostServices* services = nullptr);

namespace dwg {

// The header variables that say where a drawing's objects are (handles), and a few of its own.
struct HeaderVars {
    uint64_t handseed = 0;
    uint64_t clayer = 0, textStyle = 0, celtype = 0, dimstyle = 0, cmlstyle = 0;
    uint64_t controls[10] =
        {}; // block, layer, style, linetype, view, ucs, vport, appid, dimstyle, vx (to R2000)
    uint64_t dictGroup = 0, dictMline = 0, dictNamed = 0, dictLayout = 0, dictPlotSettings = 0,
             dictPlotStyle = 0;
    uint64_t paperBlock = 0, modelBlock = 0, ltByLayer = 0, ltByBlock = 0, ltContinuous = 0;
    double createDate = 0, updateDate = 0; // Julian
    Vec3 extMin{1e20, 1e20, 1e20}, extMax{-1e20, -1e20, -1e20};
    int32_t flags = 0;
    int16_t pointMode = 0, insUnits = 0;
    std::string fingerprintGuid, versionGuid;
    // From R2007, what the handle stream holds after the list's last handle (the R2010 sample
    // has 48 bits there that no public description names).
    uint64_t unreadHandleBits = 0;
};

// Reads the header variables of an R14, R2000, R2004, R2007 or R2010 file with the list the writer
// writes them by; `unreadBits` is what the section holds after the list (less than 8 when the
// list is the file's; from R2007 what the data and text streams hold after it). False with
// `error` when the file is not one of those versions or the list runs past the section.
bool readHeaderVariables(const std::vector<uint8_t>& file, HeaderVars& out, uint64_t& unreadBits,
                         std::string& error);

} // namespace dwg

} // namespace kit
