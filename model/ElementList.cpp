#include "ElementList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <new>

#include "LargeMemory.h"

namespace {

size_t pageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Bytes of mapping that `records` records take, rounded up to whole pages.
size_t mappedBytes(size_t records) {
    const size_t page = pageBytes();
    return (records * sizeof(elemento) + page - 1) / page * page;
}

} // namespace

ElementList::ElementList(const ElementList& other) {
    if (other.size_ == 0) return;
    remap(other.size_);
    std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(elemento));
    size_ = zeroFrom_ = other.size_;
}

ElementList& ElementList::operator=(const ElementList& other) {
    if (this != &other) {
        ElementList copy(other);
        swapRecords(copy);
        changedAll();
    }
    return *this;
}

void ElementList::trackChanges() {
    if (tracking_) return;
    tracking_ = true;
    changedBits_.assign((capacity_ + 63) / 64, 0);
    allChanged_ = 1;
}

bool ElementList::takeChanges(std::vector<uint32_t>& changedIndexes) {
    changedIndexes.clear();
    const bool all = allChanged_ != 0;
    allChanged_ = 0;
    for (size_t w = 0; w < changedBits_.size(); ++w) {
        uint64_t bits = changedBits_[w];
        if (!bits) continue;
        changedBits_[w] = 0;
        if (all) continue;
        while (bits) {
            changedIndexes.push_back(
                static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
            bits &= bits - 1;
        }
    }
    if (all) changedIndexes.clear();
    return all;
}

ElementList::~ElementList() {
    if (data_) ::munmap(data_, mappedBytes(capacity_));
}

void ElementList::outOfRange() {
    throw std::out_of_range("element index outside the store");
}

void ElementList::resize(size_t n) {
    if (n > capacity_) grow(n);
    if (n > size_) changedRange(size_, n);
    if (n > size_ && size_ < zeroFrom_) {
        const size_t dirtyEnd = n < zeroFrom_ ? n : zeroFrom_;
        std::memset(static_cast<void*>(data_ + size_), 0, (dirtyEnd - size_) * sizeof(elemento));
    }
    size_ = n;
    if (zeroFrom_ < n) zeroFrom_ = n;
}

void ElementList::grow(size_t n) {
    // A quarter more each time keeps appending amortised O(1); moving pages, not records, keeps it cheap.
    const size_t geometric = capacity_ + capacity_ / 4 + 64;
    remap(n > geometric ? n : geometric);
}

void ElementList::shrinkToFit() {
    if (size_ < capacity_) remap(size_);
}

void ElementList::remap(size_t records) {
    if (records > SIZE_MAX / sizeof(elemento) / 2) throw std::bad_alloc();
    const size_t oldBytes = data_ ? mappedBytes(capacity_) : 0;
    const size_t newBytes = mappedBytes(records);
    void* p = nullptr;
    if (newBytes == 0) {
        if (data_) ::munmap(data_, oldBytes);
    } else if (!data_) {
        p = ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
    } else if (newBytes != oldBytes) {
        p = ::mremap(data_, oldBytes, newBytes, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) throw std::bad_alloc();
    } else {
        p = data_;
    }
    const bool shrinking = newBytes < oldBytes;
    data_ = static_cast<elemento*>(p);
    if (tracking_) changedBits_.resize((newBytes / sizeof(elemento) + 63) / 64, 0);
    // Pages added by the growth are fresh zero pages; the page-rounding slack beyond the old capacity
    // was never written either, so the zero records run on to the new capacity.
    capacity_ = newBytes / sizeof(elemento);
    if (size_ > capacity_) size_ = capacity_;
    if (zeroFrom_ > capacity_) zeroFrom_ = capacity_;
    // A shrink can leave part of a written record in the last page, past the capacity: zeroed here,
    // so that a later growth finds only zero bytes beyond zeroFrom_.
    if (shrinking && data_)
        std::memset(reinterpret_cast<char*>(data_) + capacity_ * sizeof(elemento), 0,
                    newBytes - capacity_ * sizeof(elemento));
        // The whole mapping, not its aligned middle: advice on part of it would split it into several
        // areas, which mremap refuses to move as one.
#ifdef MADV_HUGEPAGE
    if (data_ && newBytes >= 2 * platform::kHugePage) ::madvise(data_, newBytes, MADV_HUGEPAGE);
#endif
}
