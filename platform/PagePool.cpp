#include "PagePool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "LargeMemory.h"

namespace platform {

namespace {

size_t pageSize() {
    static const size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<size_t>(s) : size_t{4096};
    }();
    return size;
}

uintptr_t roundUp(uintptr_t v, size_t unit) {
    return (v + unit - 1) / unit * unit;
}
uintptr_t roundDown(uintptr_t v, size_t unit) {
    return v / unit * unit;
}

void unmap(PageBlock block) {
    if (block.data && block.bytes) ::munmap(block.data, block.bytes);
}

struct Pool {
    std::mutex mutex;
    std::deque<PageBlock> kept; // oldest first
    size_t bytes = 0;
    PagePoolLimits limits = defaultPagePoolLimits();

    // Drops the oldest blocks until `room` more bytes fit; the dropped blocks are returned to be
    // unmapped outside the lock.
    std::deque<PageBlock> makeRoom(size_t room) {
        std::deque<PageBlock> dropped;
        while (!kept.empty() && bytes + room > limits.keep) {
            bytes -= kept.front().bytes;
            dropped.push_back(kept.front());
            kept.pop_front();
        }
        return dropped;
    }
};

// Never destroyed: a picture buffer may be given back while the program exits.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// The pages a move leaves outside whole huge pages: those at either end of a moved piece whose
// 2 MiB page it shares with memory that did not move, split into pages of their own.
struct SplitPages {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    size_t pages = 0;
    void addEndsOf(uintptr_t from, uintptr_t to) {
        const uintptr_t head = std::min(roundUp(from, kHugePage), to);
        const uintptr_t tail = std::max(roundDown(to, kHugePage), head);
        for (const auto& r : {std::make_pair(from, head), std::make_pair(tail, to)})
            if (r.second > r.first) {
                ranges.push_back(r);
                pages += (r.second - r.first) / pageSize();
            }
    }
};

// Writes a byte of every split page, on several threads. A moved page is mapped at its new place
// only on its first access, which on a virtual machine is a trap to the hypervisor; a huge page that
// moved whole takes one trap, but each page of a split one takes its own, a few milliseconds a
// megabyte on one thread. Taken here in parallel, they are not taken later by whichever thread
// writes that part of the buffer first, often while others wait for it.
void touchSplitPages(const SplitPages& split) {
    if (split.pages == 0) return;
    auto touch = [&split](size_t first, size_t last) {
        size_t k = 0;
        for (const auto& [from, to] : split.ranges)
            for (uintptr_t a = from; a < to; a += pageSize(), ++k)
                if (k >= first && k < last) *reinterpret_cast<volatile uint8_t*>(a) = 0;
    };
    const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min({size_t{8}, hardware, split.pages / 64 + 1});
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(touch, split.pages * t / threads, split.pages * (t + 1) / threads);
    touch(0, split.pages / threads);
    for (std::thread& th : pool)
        th.join();
}

} // namespace

PagePoolLimits defaultPagePoolLimits() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const size_t physical = pages > 0 ? static_cast<size_t>(pages) * pageSize() : size_t{0};
    return {std::min(physical / 8, size_t{1} << 30), size_t{32} << 20};
}

PagePoolLimits pagePoolLimits() {
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return p.limits;
}

void setPagePoolLimits(PagePoolLimits limits) {
    Pool& p = pool();
    std::deque<PageBlock> dropped;
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        p.limits = limits;
        dropped = p.makeRoom(0);
    }
    for (const PageBlock& b : dropped)
        unmap(b);
}

size_t pooledBytes() {
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return p.bytes;
}

void releasePooledPages() {
    Pool& p = pool();
    std::deque<PageBlock> dropped;
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        dropped.swap(p.kept);
        p.bytes = 0;
    }
    for (const PageBlock& b : dropped)
        unmap(b);
}

size_t recyclePagesInto(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MREMAP_FIXED)
    Pool& p = pool();
    const uintptr_t begin = roundUp(reinterpret_cast<uintptr_t>(buffer), pageSize());
    const uintptr_t end = roundDown(reinterpret_cast<uintptr_t>(buffer) + bytes, pageSize());
    std::unique_lock<std::mutex> lock(p.mutex);
    if (!buffer || bytes < p.limits.smallest || end <= begin) return 0;
    size_t covered = 0;
    SplitPages split;
    while (begin + covered < end && !p.kept.empty()) {
        // The newest block first: its pages are the likeliest to be still present.
        PageBlock& from = p.kept.back();
        const uintptr_t to = begin + covered;
        // Pages keep their huge-page mappings only where they land at the same place within a
        // 2 MiB page; elsewhere each 4 KiB page would be mapped anew on its first write, which on
        // a virtual machine costs about as much as a fresh page. The block's pages before that
        // place go back to the system.
        const size_t skip =
            (to % kHugePage + kHugePage - reinterpret_cast<uintptr_t>(from.data) % kHugePage) % kHugePage;
        if (skip >= from.bytes) {
            p.bytes -= from.bytes;
            unmap(from);
            p.kept.pop_back();
            continue;
        }
        if (skip) {
            unmap({from.data, skip});
            from.data += skip;
            from.bytes -= skip;
            p.bytes -= skip;
        }
        const size_t n = std::min(from.bytes, end - to);
        if (::mremap(from.data, n, n, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(to)) ==
            MAP_FAILED) {
            // The kernel may have unmapped the target before it failed: the buffer gets fresh pages
            // there again, and the block that would not move goes back to the system.
            if (::mmap(reinterpret_cast<void*>(to), n, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                std::abort(); // a hole in a buffer in use; nothing sound can follow
            p.bytes -= from.bytes;
            unmap(from);
            p.kept.pop_back();
            break;
        }
        split.addEndsOf(to, to + n);
        covered += n;
        from.data += n;
        from.bytes -= n;
        p.bytes -= n;
        if (from.bytes == 0) p.kept.pop_back();
    }
    lock.unlock();
    touchSplitPages(split);
    return covered;
#else
    (void)buffer;
    (void)bytes;
    return 0;
#endif
}

size_t presentBytes(const void* p, size_t bytes) {
    const uintptr_t begin = roundUp(reinterpret_cast<uintptr_t>(p), pageSize());
    const uintptr_t end = roundDown(reinterpret_cast<uintptr_t>(p) + bytes, pageSize());
    if (!p || end <= begin) return 0;
    std::vector<unsigned char> resident((end - begin) / pageSize());
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return 0;
    size_t pages = 0;
    for (unsigned char r : resident)
        pages += r & 1;
    return pages * pageSize();
}

namespace {

// A fresh mapping of at least `bytes`, aligned to 2 MiB and advised for huge pages; every byte 0.
// A block of two huge pages or more is whole huge pages: a tail of 4 KiB pages would cost a page
// fault each (hundreds for a big picture) where one huge page costs one; the unused part of the
// last huge page is under 2 MiB.
PageBlock mapFreshBlock(size_t bytes) {
    if (bytes == 0) return {};
    const size_t size = roundUp(bytes, bytes >= 2 * kHugePage ? kHugePage : pageSize());
    if (size < bytes) return {};
    // Room for a 2 MiB-aligned start; the unaligned ends are given back at once.
    const size_t span = size + kHugePage;
    if (span < size) return {};
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (start + span > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), start + span - aligned - size);
    PageBlock block{reinterpret_cast<uint8_t*>(aligned), size};
#ifdef MADV_HUGEPAGE
    ::madvise(block.data, block.bytes, MADV_HUGEPAGE);
#endif
    return block;
}

// A piece of at least `size` bytes (whole pages) of one kept block, where it lies; empty when no
// kept block is that large. The piece is cut from the block's front in whole 2 MiB pages where
// the block has them, so that what stays in the pool keeps its huge pages whole.
PageBlock takeKeptPiece(size_t size) {
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    if (size < p.limits.smallest) return {};
    // The newest block first: its pages are the likeliest to be still present.
    for (auto it = p.kept.rbegin(); it != p.kept.rend(); ++it) {
        if (it->bytes < size) continue;
        const size_t piece = std::min(it->bytes, static_cast<size_t>(roundUp(size, kHugePage)));
        const PageBlock taken{it->data, piece};
        p.bytes -= piece;
        if (piece == it->bytes) {
            p.kept.erase(std::next(it).base());
        } else {
            it->data += piece;
            it->bytes -= piece;
        }
        return taken;
    }
    return {};
}

} // namespace

PageBlock takePageBlock(size_t bytes) {
    const PageBlock block = mapFreshBlock(bytes);
    // Moved pages come first in the block and hold what their last user left.
    if (block.data) std::memset(block.data, 0, recyclePagesInto(block.data, block.bytes));
    return block;
}

PageBlock takePages(size_t bytes, bool& zero) {
    zero = false;
    if (bytes == 0) return {};
    const size_t size = roundUp(bytes, pageSize());
    if (size < bytes) return {};
    if (const PageBlock piece = takeKeptPiece(size); piece.data) return piece;
    const PageBlock block = mapFreshBlock(size);
    zero = block.data && recyclePagesInto(block.data, block.bytes) == 0;
    return block;
}

void releasePageBlock(PageBlock block) {
    unmap(block);
}

void keepPageBlock(PageBlock block) {
    if (!block.data || block.bytes == 0) return;
    Pool& p = pool();
    std::deque<PageBlock> dropped;
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        if (block.bytes < p.limits.smallest || block.bytes > p.limits.keep) {
            dropped.push_back(block);
        } else {
            dropped = p.makeRoom(block.bytes);
#ifdef MADV_FREE
            // The kernel may take the pages back under memory pressure; until then they stay.
            ::madvise(block.data, block.bytes, MADV_FREE);
#endif
            p.kept.push_back(block);
            p.bytes += block.bytes;
        }
    }
    for (const PageBlock& b : dropped)
        unmap(b);
}

} // namespace platform
