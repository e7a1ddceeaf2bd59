// What a file given to the program is, by the end of its name: the one rule by which the command
// line, the recent-file list, File > Open and a drop on the window decide what to do with a file.
//
// The program has always gone by the last three characters of the name, compared exactly, so only
// the spellings listed count ("vlm", "VLM", "Vlm"; "bmp", "BMP"; "dxf", "DXF" ...; never "Jpg").
// Pictures also go by the longer names their formats are known by today (".png", ".tif", ".tiff",
// ".jpeg", each in lower or upper case), matched with the dot, so that a name that merely ends
// in "peg" or "iff" is none.
#pragma once
#include <string>

enum class FileKind {
    drawing, // the program's own drawing file
    picture, // a raster picture or a metafile (EMF, WMF)
    dwgDxf,
    cxf,
    xyz,
    other, // nothing the program reads
};

FileKind fileKindOf(const std::string& path);
