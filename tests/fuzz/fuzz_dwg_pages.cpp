// The paged DWG containers (2004 family and 2007) and their decompressors on arbitrary bytes.
// A refusal must carry a message; an acceptance must hold the four sections a drawing needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DwgCompression.h"
#include "DwgSections.h"
#include "FuzzSeams.h"

namespace {

void check(bool ok, const kit::dwg::DwgSections& out, const std::string& error) {
    if (!ok && error.empty()) __builtin_trap();
    if (ok && (out.header.empty() || out.classes.empty() || out.handles.empty() || out.objects.empty()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kit::dwg;
    DwgSections out;
    std::string error;
    check(readSectionsR2004(data, size, out, error), out, error);
    error.clear();
    check(readSectionsR2007(data, size, out, error), out, error);

    // The raw input as a compressed stream of either kind, into a page of a size it chooses.
    if (size > 2) {
        const size_t capacity = size_t(data[0]) << 8 | data[1];
        std::vector<uint8_t> page(capacity);
        size_t produced = 0;
        if (decompress2004(data + 2, size - 2, page.data(), capacity, produced, error) && produced > capacity)
            __builtin_trap();
        if (decompress2007(data + 2, size - 2, page.data(), capacity, produced, error) && produced > capacity)
            __builtin_trap();
    }
    return 0;
}
