// exchange/DwgSections.h
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
namespace kit::dwg {
// The logical sections of a DWG file as plain bytes, whatever container held them.
struct DwgSections {
    std::string versionCode;            // "AC1018" ...
    int maintenanceVersion = 0;
    int codePage = 0;                   // from the file header where the container has it
    std::vector<uint8_t> header;        // AcDb:Header
    std::vector<uint8_t> classes;       // AcDb:Classes
    std::vector<uint8_t> handles;       // AcDb:Handles (the object map)
    std::vector<uint8_t> objects;       // AcDb:AcDbObjects; object-map offsets are relative to its start
    std::vector<uint8_t> summaryInfo;   // AcDb:SummaryInfo (may be empty)
};
// R2004 (AC1018), R2010 (AC1024), R2013 (AC1027), R2018 (AC1032): section pages, their checksums and decompression.
// false with `error` set for any damaged or hostile input; nothing is sized by an unchecked count.
bool readSectionsR2004(const uint8_t* data, size_t size, DwgSections& out, std::string& error);
// R2007 (AC1021): its page layout, Reed-Solomon encoding and its compression.
bool readSectionsR2007(const uint8_t* data, size_t size, DwgSections& out, std::string& error);
}
