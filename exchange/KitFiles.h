// Reading and writing drawing files with the exchange kit.
//
// Import: db = readFile(&myServices(), path, options) (KitHost.h), the options' entity limit
// being what the drawing can store; then walk db->modelSpace().entities by
// index, exploding each block reference with db->explodeToBlock(ref, db->getModelSpaceId())
// and erasing it (the walk reaches what the explosion appended, so nested references explode
// in turn; cycles, runaway nesting and huge arrays throw a KitError); then hand every entity
// that is not erased to the converter found with ClassDispatch::queryX(entity.isA()).
// Export: db = Database::createDatabase(), fill the tables and model space, writeFile(...).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "KitDatabase.h"
#include "KitServices.h"

namespace kit {

enum class SaveType : int { Dwg = 0, Dxf = 1 };

// What a reading may make. An import passes what its drawing can store, so that a file it could
// not take is refused while its memory is still small, not after it has filled the machine.
struct ReadOptions {
    // The most entities (attributes included) the file may hold; also the database's explosion
    // budget, the most entities the explosion of its block references may make.
    std::size_t entityLimit = 5'000'000;
};

// Reads a drawing file: DWG (R13 to R2018) or DXF (ASCII or binary, R12 to R2018), told apart
// by the file's first bytes. Anything else throws a KitError; so does a damaged file, one of
// more entities than the options allow (TooManyObjects) and one the memory cannot hold
// (OutOfMemory): nothing half-read is returned.
// Progress is reported through the services' meter (may be null).
std::unique_ptr<Database> readFile(HostServices* services, const std::string& path,
                                   const ReadOptions& options = {});
// DXF only: DWG bytes throw DwgNotSupported.
std::unique_ptr<Database> readDxf(std::string_view bytes, HostServices* services = nullptr,
                                  const ReadOptions& options = {});
// DWG only, R13 (AC1012) to R2018 (AC1032); older DWG versions throw UnsupportedVersion.
std::unique_ptr<Database> readDwg(std::string_view bytes, HostServices* services = nullptr,
                                  const ReadOptions& options = {});
// True when the bytes start as a DWG file of any version ("AC1015", "AC2.10" ...).
bool looksLikeDwg(std::string_view bytes);

// True when the writer of the given type has a form for entities of this class (for DWG, the
// writer of R14 and later; that of R11-12 takes more kinds and names the first it cannot take). A
// database that holds any other kind (erased entities aside, in any block) is refused with
// InvalidInput naming every such kind; nothing is left out of a file without a word.
bool writesEntityKind(SaveType type, ClassId cls);
// Throws that refusal when the database holds a kind the writer of the given type cannot write.
void refuseKindsNotWritten(const Database& db, SaveType type);

// Writes the database as DWG or DXF in the version of the given code (16, 21, 23, 25, 27, 29).
// DWG is written in R14, R2000 and R2004; the other DWG versions throw UnsupportedVersion, with the
// reason as the detail. The file is made whole in memory, then written beside the path and given
// its name only when complete and flushed to the disk: a failure (CantWriteFile, with the system's
// reason) leaves what was there before.
// precision: significant digits of real numbers; 16 and more write the shortest text that reads
// back as the same double (up to 17 digits), fewer round to that many where the result stays finite.
void writeFile(const Database& db, const std::string& path, SaveType type, int versionCode,
               int precision = 16, HostServices* services = nullptr);
std::string writeDxf(const Database& db, DxfVersion version, int precision = 16,
                     HostServices* services = nullptr);

} // namespace kit
