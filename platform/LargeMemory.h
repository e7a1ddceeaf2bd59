// Large buffers on Linux: the first touch of fresh memory, one page fault per 4 KiB page, costs far
// more than copying into memory already in use. Buffers of many megabytes are advised for
// transparent huge pages (one fault per 2 MiB) where the system offers them on request.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr size_t kHugePage = size_t{2} << 20;

// Advises the whole 2 MiB pages inside [p, p + bytes) for huge pages; best done before the memory is
// first written. Small buffers and systems without huge pages are left as they are.
inline void adviseHugePages(const void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!p || bytes < 2 * kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Gives `v`, which is about to be filled anew (its contents are dropped), room for n elements in
// memory advised as above, so that the fill that follows pays few page faults.
template <class T> void reserveFresh(std::vector<T>& v, size_t n) {
    if (n <= v.capacity()) return;
    std::vector<T> fresh;
    fresh.reserve(n);
    adviseHugePages(fresh.data(), n * sizeof(T));
    v.swap(fresh);
}

} // namespace platform
