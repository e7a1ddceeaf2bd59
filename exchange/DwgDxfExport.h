// DWG/DXF export: the drawing becomes a fresh kit database (100 layers "Layer 0".."Layer 99",
// seven linetypes, five text styles, one entity or a small group of lines per element, in world
// coordinates) that the kit writes in the chosen format and version. Pictures are not exported.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "KitDatabase.h"
#include "KitFiles.h"
#include "KitServices.h"

namespace dwgexport {

// What the options dialog chose last: the format (1 DWG, 2 DXF), the kit's save type (0 DWG,
// 1 DXF) and the kit's version code.
struct ExportSettings {
    int16_t exportFormat = 1;
    int32_t exportSaveType = 0;
    int32_t exportVersion = 21;
};
ExportSettings& exportSettings();

// The options dialog's choices in the order of its radio buttons.
inline constexpr std::array<const char*, 2> kFormatLabels = {"-  DWG", "-  DXF"};
inline constexpr std::array<const char*, 6> kVersionLabels = {
    "- R 11-12", "- R 14", "- R 15 (2000-02)", "- R 18 (2004-2006)", "- R 21 (2006-09)", "- R 24 (2010-12)"};
inline constexpr std::array<int32_t, 6> kVersionCodes = {16, 21, 23, 25, 27, 29};
// The dialog always opens on DWG and R 14.
inline constexpr int kInitialFormatIndex = 0, kInitialVersionIndex = 1;
// OK of the options dialog: the two radio indexes into the settings (indexes outside the groups
// keep what was there).
void applyExportOptions(int formatIndex, int versionIndex);

// The linetype of a line pattern code: 3 "DASHDOT", 4 "DASHED", 23 "HIDDEN", anything else
// "CONTINUOUS".
const char* patternToLinetypeName(int pattern);

// The database of the drawing as it stands (elements 3..elementCount on every layer).
std::unique_ptr<kit::Database> buildExportDatabase();

// Builds the database and writes it to the path in the format and version given (a kit version
// code). The file is written beside the path first and then takes its place, so a failed export
// leaves an existing file as it was. Throws kit::KitError.
void writeDwgDxf(const std::string& path, kit::SaveType type, int32_t versionCode,
                 kit::HostServices* services = nullptr);

} // namespace dwgexport
