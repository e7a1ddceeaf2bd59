// The DXF reader on arbitrary bytes, then everything the import does with what it read:
// explosion of model-space references, dimension and proxy explosion, text fragments, the
// conversion into elements of a small element store, and writing the database back out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Document.h"
#include "DwgDxfImport.h"
#include "FuzzSeams.h"
#include "KitFiles.h"
#include "ParameterFiles.h"
#include "State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kit;
    static const bool ready = [] {
        parameterFileLocations().currentDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().userDir = "/nonexistent-vellumo-fuzz";
        parameterFileLocations().programDir = "/nonexistent-vellumo-fuzz";
        return true;
    }();
    (void)ready;
    std::unique_ptr<Database> db;
    // A drawing far smaller than the program's keeps each run quick.
    ReadOptions options;
    options.entityLimit = 20000;
    try {
        db = readDxf(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, options);
    } catch (const KitError&) {
        return 0;
    }
    // The whole import on a copy of what was read: explosion and conversion into a store small
    // enough to fill up.
    {
        theDocument().OnNewDocument();
        drawing.elementCapacity = 5000;
        try {
            auto copy =
                readDxf(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, options);
            dwgimport::importModelSpace(*copy);
        } catch (const KitError&) {
        }
    }
    try {
        dwgimport::explodeModelSpaceBlockReferences(*db);
    } catch (const KitError&) {
    }
    std::size_t fragments = 0;
    for (const auto& e : db->modelSpace().entities) {
        std::vector<EntityPtr> parts;
        (void)db->explode(*e, parts);
        if (e->isA() == ClassId::MText)
            static_cast<const MText&>(*e).explodeFragments(
                [&](const TextFragment&) { return ++fragments < 10000 ? 1 : 0; });
    }
    // The writer refuses kinds it has no form for; what is left of the drawing is still written.
    for (const auto& b : db->blocks)
        for (auto& e : b->entities)
            if (!writesEntityKind(SaveType::Dxf, e->isA())) e->erase();
    for (DxfVersion v : {DxfVersion::R12, DxfVersion::R2010}) {
        std::string out;
        try {
            out = writeDxf(*db, v);
        } catch (const KitError&) {
            continue; // a database the writer refuses is a refusal, not a fault
        }
        // What we write we must read: a refusal here is a fault of the writer or the reader,
        // reported as such rather than as an exception escaping the target.
        try {
            (void)readDxf(out);
        } catch (const KitError& e) {
            std::fprintf(stderr, "the DXF written as version %d does not read back: %s\n",
                         static_cast<int>(v), e.what());
            std::abort();
        }
    }
    return 0;
}
