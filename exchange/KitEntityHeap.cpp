/*
 * Serves small requests from cells in 16-byte size classes and takes them back by size, all under
 * one mutex. A request pops the free list of its class, or else carves a new cell from the current
 * block. When the live count falls to zero the lists are emptied and carving restarts in the first
 * block. The free functions at the end send sizes of zero or above the largest class to operator
 * new, and release repeats that test, so it must be given the size that was allocated.
 */
#include "KitEntityHeap.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "Sanitizers.h"

namespace kit::entityheap {

namespace {

constexpr std::size_t kStep = 16;
constexpr std::size_t kLargest = 1024; // larger entities come from the general allocator
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlock = std::size_t{8} << 20;

struct FreeCell {
    // The link lies in the released cell itself, so a free list needs no memory of its own; the
    // smallest cell, 16 bytes, has room for it.
    FreeCell* next;
};

class Heap {
  public:
    void* allocate(std::size_t bytes) {
        // Rounds up to a class: 40 bytes give (40 + 15) / 16 = 3, a 48-byte cell, and 1024 give
        // 64, the last slot of free_.
        const std::size_t cls = (bytes + kStep - 1) / kStep;
        const std::lock_guard lock(mutex_);
        void* p;
        if (FreeCell* c = free_[cls]) {
            free_[cls] = c->next;
            p = c;
        } else {
            const std::size_t size = cls * kStep;
            // At first both pointers are null and the difference is 0, so the first request maps a
            // block. What is left of a full block stays unused until the heap empties. newBlock
            // may throw, which is why the live count is raised only afterwards.
            if (size > static_cast<std::size_t>(end_ - next_)) newBlock();
            p = next_;
            next_ += size;
        }
        ++live_;
        return p;
    }

    void release(void* p, std::size_t bytes) noexcept {
        const std::size_t cls = (bytes + kStep - 1) / kStep;
        const std::lock_guard lock(mutex_);
        auto* c = static_cast<FreeCell*>(p);
        c->next = free_[cls];
        free_[cls] = c;
        if (--live_ == 0) releaseAllButOne();
    }

    std::size_t live() {
        const std::lock_guard lock(mutex_);
        return live_;
    }
    std::size_t held() {
        const std::lock_guard lock(mutex_);
        return blocks_.size() * kBlock;
    }

  private:
    // A block aligned to the huge page, so that all of it can be served by huge pages.
    void newBlock() {
        blocks_.reserve(blocks_.size() + 1); // may throw before anything is mapped
        void* raw =
            ::mmap(nullptr, kBlock + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        // One extra huge page is mapped so that an aligned start can be found inside, and the
        // surplus on both sides is returned. A mapping at 5 MiB ends at 15 MiB: the block becomes
        // 6 to 14 MiB, and 1 MiB is unmapped at each end.
        const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        const uintptr_t tail = aligned + kBlock, rawEnd = start + kBlock + kHugePage;
        if (rawEnd > tail) ::munmap(reinterpret_cast<void*>(tail), rawEnd - tail);
#ifdef MADV_HUGEPAGE
        ::madvise(reinterpret_cast<void*>(aligned), kBlock, MADV_HUGEPAGE);
#endif
        blocks_.push_back(reinterpret_cast<char*>(aligned));
        next_ = blocks_.back();
        end_ = next_ + kBlock;
    }

    // Nothing is alive: the free lists only name cells of the blocks, which all start over.
    void releaseAllButOne() noexcept {
        free_.fill(nullptr);
        for (std::size_t k = 1; k < blocks_.size(); ++k)
            ::munmap(blocks_[k], kBlock);
        // At least one block exists here, because the cell just released was carved from one.
        blocks_.resize(1);
        next_ = blocks_[0];
        end_ = next_ + kBlock;
    }

    std::mutex mutex_;
    // Slot 0 stays empty, since zero-byte requests do not reach the heap.
    std::array<FreeCell*, kLargest / kStep + 1> free_{};
    std::vector<char*> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t live_ = 0;
};

// Never destroyed: entities of static lifetime may be released after the heap's own end.
Heap& heap() {
    static Heap* h = new Heap;
    return *h;
}

} // namespace

#if VELLUMO_ADDRESS_SANITIZER
void* allocate(std::size_t bytes) {
    return ::operator new(bytes);
}
void release(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
std::size_t liveCount() {
    return 0;
}
std::size_t blockBytes() {
    return 0;
}
#else
void* allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
    return heap().allocate(bytes);
}
void release(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes == 0 || bytes > kLargest) {
        ::operator delete(p);
        return;
    }
    heap().release(p, bytes);
}
std::size_t liveCount() {
    return heap().live();
}
std::size_t blockBytes() {
    return heap().held();
}
#endif

} // namespace kit::entityheap
