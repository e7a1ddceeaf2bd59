// The growable array that holds the drawing (elementList). Element number k (1-based) is index k-1.
#pragma once
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Element.h"

// Records a drawing can hold at most (the two reference records included); every new drawing has
// this capacity.
inline constexpr int kElementStoreCapacity = 450000;

class ElementList {
  public:
    size_t size() const { return records_.size(); }
    // New records are all zero; records past n are dropped. Growth is geometric by a quarter, so
    // appending one record at a time is amortised O(1) while a full store (86 MB of records) never
    // holds more than a quarter of spare capacity.
    void resize(size_t n) {
        if (n > records_.capacity()) records_.reserve(std::max(n, records_.capacity() + records_.capacity() / 4 + 64));
        records_.resize(n);
    }
    void reserve(size_t n) { records_.reserve(n); }
    // One record more at the end (bulk readers reserve first, so nothing is zeroed only to be overwritten).
    void append(const elemento& e) { records_.push_back(e); }
    void clear() { records_.clear(); }
    // Range-checked access by 0-based index; an index outside the array throws std::out_of_range.
    elemento& at(size_t i) { return records_.at(i); }
    const elemento& at(size_t i) const { return records_.at(i); }
    elemento& operator[](size_t i) { return records_[i]; }
    const elemento& operator[](size_t i) const { return records_[i]; }
    // Element by 1-based number (range-checked).
    elemento& element(size_t number) { return records_.at(number - 1); }
    const elemento& element(size_t number) const { return records_.at(number - 1); }
    elemento* data() { return records_.data(); }
    const elemento* data() const { return records_.data(); }
    size_t capacityBytes() const { return records_.capacity() * sizeof(elemento); }
    // Releases capacity beyond the size.
    void shrinkToFit() { records_.shrink_to_fit(); }
    void swap(ElementList& other) noexcept { records_.swap(other.records_); }

  private:
    std::vector<elemento> records_;
};
