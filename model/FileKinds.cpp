/*
 * Sorts a path by its ending alone, without opening the file: the first table entry that matches
 * decides, and a path that matches none, the empty one included, is FileKind::other.
 */
#include "FileKinds.h"

#include <string_view>

namespace {

struct Ending {
    std::string_view text;
    FileKind kind;
};

// Entries without a dot match any name with those last letters; those with a dot need it.
// "plan.tiff" ends in "iff", so "tif" misses it and ".tiff" is needed. A new spelling needs its
// own entry, since case counts.
constexpr Ending kEndings[] = {
    {"vlm", FileKind::drawing},   {"VLM", FileKind::drawing},   {"Vlm", FileKind::drawing},
    {"bmp", FileKind::picture},   {"BMP", FileKind::picture},   {"emf", FileKind::picture},
    {"EMF", FileKind::picture},   {"wmf", FileKind::picture},   {"WMF", FileKind::picture},
    {"jpg", FileKind::picture},   {"JPG", FileKind::picture},   {"gif", FileKind::picture},
    {"GIF", FileKind::picture},   {"ico", FileKind::picture},   {"ICO", FileKind::picture},
    {"dib", FileKind::picture},   {"DIB", FileKind::picture},   {"png", FileKind::picture},
    {"PNG", FileKind::picture},   {"tif", FileKind::picture},   {"TIF", FileKind::picture},
    {".tiff", FileKind::picture}, {".TIFF", FileKind::picture}, {".jpeg", FileKind::picture},
    {".JPEG", FileKind::picture}, {"dwg", FileKind::dwgDxf},    {"DWG", FileKind::dwgDxf},
    {"dxf", FileKind::dwgDxf},    {"DXF", FileKind::dwgDxf},    {"cxf", FileKind::cxf},
    {"CXF", FileKind::cxf},       {"xyz", FileKind::xyz},       {"XYZ", FileKind::xyz},
};

} // namespace

FileKind fileKindOf(const std::string& path) {
    const std::string_view p(path);
    for (const Ending& e : kEndings)
        if (p.ends_with(e.text)) return e.kind;
    return FileKind::other;
}
