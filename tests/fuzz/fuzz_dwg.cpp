// The DWG reader on arbitrary bytes, then what the import does with what it read: explosion of
// model-space references, dimension and proxy explosion, and text fragments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DwgDxfImport.h"
#include "FuzzSeams.h"
#include "KitFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kit;
    std::unique_ptr<Database> db;
    try {
        db = readDwg(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const KitError&) {
        return 0;
    }
    db->explosionBudget = 20000;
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
    return 0;
}
