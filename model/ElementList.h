// The growable array that holds the drawing (elementList). Element number k (1-based) is index k-1.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Element.h"

// Records a drawing can hold at most (the two reference records included); every new drawing has
// this capacity.
inline constexpr int kElementStoreCapacity = 450000;

// The records live in memory of their own mapping (not the heap), for three reasons that matter to
// a full store of 86 MB:
// - growth moves the mapping's pages (mremap) instead of copying the records, so appending one
//   record at a time costs no relocation while the spare capacity stays a quarter at most;
// - fresh pages come zeroed from the system, so a resize into memory never written needs no
//   zero-fill and a file read goes straight into untouched pages: each page is touched once;
// - large mappings are advised for transparent huge pages, which makes the first touch of a big
//   store several times cheaper.
//
// Once trackChanges() is called, the list remembers which records may have changed since the last
// takeChanges(): every way to reach a record for writing (non-const access, data(), resize, append,
// assignment, swap) marks it here, in this one place, so the spatial index over the drawing never
// misses an edit. Marks are atomic bit sets, so readers on several threads that reach records
// through a non-const path stay safe (they only cost the index some needless work).
class ElementList {
  public:
    ElementList() = default;
    ElementList(const ElementList& other);
    ElementList(ElementList&& other) noexcept {
        swapRecords(other);
        other.changedAll();
    }
    ElementList& operator=(const ElementList& other);
    ElementList& operator=(ElementList&& other) noexcept {
        ElementList gone(std::move(other));
        swapRecords(gone);
        changedAll();
        return *this;
    }
    ~ElementList();

    size_t size() const { return size_; }
    // New records are all zero; records past n are dropped.
    void resize(size_t n);
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // One record more at the end (bulk readers reserve first, so nothing is zeroed only to be overwritten).
    void append(const elemento& e) {
        if (size_ == capacity_) grow(size_ + 1);
        changed(size_);
        data_[size_++] = e;
        if (zeroFrom_ < size_) zeroFrom_ = size_;
    }
    void clear() {
        size_ = 0;
        changedAll();
    }
    // Range-checked access by 0-based index; an index outside the array throws std::out_of_range.
    elemento& at(size_t i) {
        if (i >= size_) outOfRange();
        changed(i);
        return data_[i];
    }
    const elemento& at(size_t i) const {
        if (i >= size_) outOfRange();
        return data_[i];
    }
    elemento& operator[](size_t i) {
        changed(i);
        return data_[i];
    }
    const elemento& operator[](size_t i) const { return data_[i]; }
    // Element by 1-based number (range-checked).
    elemento& element(size_t number) { return at(number - 1); }
    const elemento& element(size_t number) const { return at(number - 1); }
    // Writing through the pointer may change any record: the whole list counts as changed.
    elemento* data() {
        changedAll();
        return data_;
    }
    const elemento* data() const { return data_; }
    // For writing records [first, end) through the pointer (end <= size()): only they count as changed.
    elemento* writable(size_t first, size_t end) {
        if (end > size_) outOfRange();
        if (first < end) changedRange(first, end);
        return data_;
    }
    size_t capacityBytes() const { return capacity_ * sizeof(elemento); }
    // Releases capacity beyond the size.
    void shrinkToFit();
    // The records change hands; each list keeps its own change tracking, and both count as wholly changed.
    void swap(ElementList& other) noexcept {
        swapRecords(other);
        changedAll();
        other.changedAll();
    }

    // From now on, remember which records change (until the list is destroyed). The first
    // takeChanges() reports the whole list.
    void trackChanges();
    bool tracksChanges() const { return tracking_; }
    // The whole list counts as changed since the last takeChanges().
    bool wholeListChanged() const {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(allChanged_)).load(std::memory_order_relaxed) !=
               0;
    }
    // Hands over what changed since the last call and forgets it: true when the whole list must be
    // taken as changed (then `changedIndexes` is left empty), else the 0-based indexes of the records
    // that may have changed, ascending. Indexes may lie past size() (records since dropped).
    bool takeChanges(std::vector<uint32_t>& changedIndexes);

  private:
    void swapRecords(ElementList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(zeroFrom_, other.zeroFrom_);
    }
    // The change hooks: every path that can write records goes through one of these.
    void changed(size_t i) {
        if (!tracking_) return;
        if (i >= changedBits_.size() * 64) {
            changedAll();
            return;
        }
        std::atomic_ref<uint64_t> word(changedBits_[i >> 6]);
        const uint64_t bit = uint64_t(1) << (i & 63);
        if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit, std::memory_order_relaxed);
    }
    void changedRange(size_t first, size_t end) {
        if (!tracking_) return;
        if (end - first > 65536)
            changedAll();
        else
            for (size_t i = first; i < end; ++i)
                changed(i);
    }
    void changedAll() {
        if (tracking_) std::atomic_ref<uint8_t>(allChanged_).store(1, std::memory_order_relaxed);
    }

    // Makes room for at least n records: the larger of n and a quarter more than now.
    void grow(size_t n);
    // Gives the mapping exactly `records` records of room (0: none); throws std::bad_alloc.
    void remap(size_t records);
    [[noreturn]] static void outOfRange();

    elemento* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    // Every record from here to the capacity is all zero bytes (never written since its pages were
    // mapped, or zeroed); size_ <= zeroFrom_ <= capacity_.
    size_t zeroFrom_ = 0;
    // Change tracking: one bit per record of the capacity, and a flag for the whole list.
    bool tracking_ = false;
    uint8_t allChanged_ = 0;
    std::vector<uint64_t> changedBits_;
};
