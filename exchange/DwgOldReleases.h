// DWG files of the releases before R13 (AutoCAD 2.10 to R11/R12): a fixed file header that
// addresses the entity sections and the tables, entities as byte records with a type, a size and
// flags that say which fields follow. Read here from R2.10 (AC2.10) to R11/R12 (AC1009); written
// as R11/R12.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KitDatabase.h"
#include "KitServices.h"

namespace kit::dwg {

// The release of a file laid out as before R13, by its first bytes: 0 when it is not one. The
// numbers order the releases: 210 (AC2.10), 1001, 1002 (R2.5), 1003 (R2.6), 1004 (R9), 1006 (R10),
// 1009 (R11/R12); older files (AC1.2 to AC2.0x) give -1.
int oldRelease(std::string_view bytes);

// The release's name as users know it ("R10 (AC1006)").
std::string oldReleaseName(std::string_view bytes);

// Reads a file of a release oldRelease() gives a positive number for. Throws KitError for a
// damaged file (nothing half-read is returned), for one of more entities than entityLimit
// (TooManyObjects) and for the releases it does not read (UnsupportedVersion, naming the release).
std::unique_ptr<Database> readDwgPreR13(std::string_view bytes, HostServices* services,
                                        std::size_t entityLimit);

// The database as an R11/R12 (AC1009) file. Throws KitError InvalidInput naming the first entity
// kind the release has no form for, or a name or count the format cannot hold.
std::vector<uint8_t> writeDwgR12(const Database& db, HostServices* services = nullptr);

} // namespace kit::dwg
