// Fresh memory for big rasters, paid for on several threads: the first write to each page of a new
// allocation is a page fault, in which the kernel clears the page. On one thread that runs at a
// fraction of the speed of writing memory already in use; asked for ahead on several threads (the
// kernel then clears the pages in parallel) the write that follows runs at memory speed.
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "LargeMemory.h"

namespace imaging {

// Advises [p, p + bytes) for huge pages and has its pages made present and writable, split among
// `threads`. Memory that is present already, small ranges and systems without the request are left
// as they are; the contents do not change either way.
inline void prefaultOnThreads(void* p, size_t bytes, int threads) {
    platform::adviseHugePages(p, bytes);
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kPage = platform::kHugePage;
    if (!p || bytes < 2 * kPage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    const size_t pages = (end - begin) / kPage;
    const size_t parts = std::clamp<size_t>(pages / 4, 1, static_cast<size_t>(std::max(threads, 1)));
    auto populate = [&](size_t t) {
        const uintptr_t a = begin + pages * t / parts * kPage, b = begin + pages * (t + 1) / parts * kPage;
        if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < parts; ++t) pool.emplace_back(populate, t);
    populate(0);
    for (std::thread& th : pool) th.join();
#else
    (void)threads;
#endif
}

} // namespace imaging
