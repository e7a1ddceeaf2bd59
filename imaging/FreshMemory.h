// Fresh memory for big rasters, paid for on several threads: the first write to each page of a new
// allocation is a page fault, in which the kernel clears the page. On one thread that runs at a
// fraction of the speed of writing memory already in use; asked for ahead on several threads (the
// kernel then clears the pages in parallel) the write that follows runs at memory speed.
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "LargeMemory.h"
#include "SharedWork.h"

namespace imaging {

// Runs `write()`, which writes [p, p + bytes) from front to back on the calling thread, while
// threads - 1 others make its pages present ahead of it, huge page by huge page from the front: the
// kernel's clearing of the fresh pages then runs beside the write instead of before it. The
// contents are what `write` leaves.
template <class Write> void writeWithPagesAhead(void* p, size_t bytes, int threads, Write&& write) {
    platform::adviseHugePages(p, bytes);
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kPage = platform::kHugePage;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    const size_t pages = p && end > begin ? (end - begin) / kPage : 0;
    const size_t helpers = std::min<size_t>(pages / 2, static_cast<size_t>(std::max(threads, 1) - 1));
    if (helpers == 0) {
        write();
        return;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> written{false};
    auto populate = [&] {
        for (size_t k; !written.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < pages;)
            ::madvise(reinterpret_cast<void*>(begin + k * kPage), kPage, MADV_POPULATE_WRITE);
    };
    platform::runOnWorkers(static_cast<int>(helpers) + 1, [&](int t) {
        if (t > 0) return populate();
        write();
        written.store(true, std::memory_order_relaxed);
    });
#else
    (void)bytes;
    (void)threads;
    write();
#endif
}

} // namespace imaging
