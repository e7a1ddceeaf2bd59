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

// The releases the export offers. Each value is the kit's version code of that release, which is
// what the kit's writer is given.
enum class ExportVersion : int32_t { r11_12 = 16, r14 = 21, r15 = 23, r18 = 25, r21 = 27, r24 = 29 };

// The format as the options dialog records it.
enum class ExportFormat : int16_t { dwg = 1, dxf = 2 };

// What the options dialog chose: the format, the kit's save type that goes with it, and the file
// version. It opens on DWG and R 14.
struct ExportOptions {
    ExportFormat exportFormat = ExportFormat::dwg;
    kit::SaveType exportSaveType = kit::SaveType::Dwg;
    ExportVersion exportVersion = ExportVersion::r14;
};

// The options dialog's choices in the order of its radio buttons.
struct ExportFormatChoice {
    ExportFormat format;
    kit::SaveType saveType;
    const char* label;
};
inline constexpr std::array<ExportFormatChoice, 2> kExportFormats = {
    {{ExportFormat::dwg, kit::SaveType::Dwg, "-  DWG"}, {ExportFormat::dxf, kit::SaveType::Dxf, "-  DXF"}}};

// The options of a save type and a version, as the dialog would record them.
inline ExportOptions exportOptionsFor(kit::SaveType type, ExportVersion version) {
    return {type == kit::SaveType::Dwg ? ExportFormat::dwg : ExportFormat::dxf, type, version};
}
struct ExportVersionChoice {
    ExportVersion version;
    const char* label;
};
inline constexpr std::array<ExportVersionChoice, 6> kExportVersions = {
    {{ExportVersion::r11_12, "- R 11-12"},
     {ExportVersion::r14, "- R 14"},
     {ExportVersion::r15, "- R 15 (2000-02)"},
     {ExportVersion::r18, "- R 18 (2004-2006)"},
     {ExportVersion::r21, "- R 21 (2006-09)"},
     {ExportVersion::r24, "- R 24 (2010-12)"}}};

// The linetype of a line pattern code: 3 "DASHDOT", 4 "DASHED", 23 "HIDDEN", anything else
// "CONTINUOUS".
const char* patternToLinetypeName(int pattern);

// The database of the drawing as it stands (elements 3..elementCount on every layer).
std::unique_ptr<kit::Database> buildExportDatabase();

// Builds the database and writes it to the path in the format and version chosen. The file is
// written beside the path first and then takes its place, so a failed export leaves an existing file
// as it was. Throws kit::KitError.
void writeDwgDxf(const std::string& path, const ExportOptions& options,
                 kit::HostServices* services = nullptr);

} // namespace dwgexport
