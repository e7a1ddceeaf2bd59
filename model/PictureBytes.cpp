/*
 * Holds a picture's bytes in one buffer that comes either from the C heap or as whole pages;
 * reallocate moves the bytes between the two as the capacity crosses the pool's smallest size.
 * Growth first makes room, by reserve to the exact size or by growFor with slack, then
 * resizeUnfilled sets the size, and the bytes are written last. zeroFrom_ follows along, so that
 * resize clears only what may have been written before.
 */
#include "PictureBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "PagePool.h"

PictureBytes& PictureBytes::operator=(const PictureBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
}

PictureBytes& PictureBytes::operator=(PictureBytes&& other) noexcept {
    if (this != &other) {
        // Takes the old buffer and frees it at the end of this block; the swap then leaves other
        // empty.
        PictureBytes gone(std::move(*this));
        swap(other);
    }
    return *this;
}

PictureBytes& PictureBytes::operator=(const std::vector<uint8_t>& bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
}

PictureBytes& PictureBytes::operator=(std::initializer_list<uint8_t> bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
}

bool PictureBytes::equal(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
    // Empty arrays may have null data, which memcmp must not get.
    return an == bn && (an == 0 || std::memcmp(a, b, an) == 0);
}

// All five fields go together: pages_ and capacity_ decide how data_ is freed.
void PictureBytes::swap(PictureBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(zeroFrom_, other.zeroFrom_);
    std::swap(pages_, other.pages_);
}

void PictureBytes::release() noexcept {
    // A picture's pages go back to the system: pictures live long (in the drawing, in undo), and the
    // pool keeps the pages of short-lived buffers, decode buffers above all, for the next picture.
    if (pages_)
        platform::releasePageBlock({data_, capacity_});
    else
        std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = zeroFrom_ = 0;
    pages_ = false;
}

void PictureBytes::reallocate(size_t capacity) {
    if (capacity < size_) capacity = size_;
    if (capacity == capacity_) return;
    if (capacity == 0) {
        release();
        return;
    }
    if (capacity >= platform::pagePoolLimits().smallest) {
        bool zero = false;
        const platform::PageBlock block = platform::takePages(capacity, zero);
        if (!block.data) throw std::bad_alloc();
        if (size_) std::memcpy(block.data, data_, size_);
        // release() sets size_ to 0, so it is saved first. The old buffer goes only after the
        // copy, so a failed allocation leaves the array as it was.
        const size_t size = size_;
        release();
        data_ = block.data;
        size_ = size;
        capacity_ = block.bytes;
        // The block may be larger than asked, so the capacity is the block's own size. Pages not
        // known to be 0 count as written up to their end.
        zeroFrom_ = zero ? size : capacity_;
        pages_ = true;
        return;
    }
    if (pages_) {
        auto* heap = static_cast<uint8_t*>(std::malloc(capacity));
        if (!heap) throw std::bad_alloc();
        if (size_) std::memcpy(heap, data_, size_);
        const size_t size = size_;
        release();
        data_ = heap;
        size_ = size;
    } else {
        auto* heap = static_cast<uint8_t*>(std::realloc(data_, capacity));
        if (!heap) throw std::bad_alloc();
        data_ = heap;
    }
    capacity_ = capacity;
    zeroFrom_ = capacity;
}

void PictureBytes::reserve(size_t n) {
    if (n > capacity_) reallocate(n);
}

void PictureBytes::growFor(size_t n) {
    if (n <= capacity_) return;
    if (n < size_) throw std::bad_alloc(); // wrapped around
    reallocate(std::max({n, capacity_ + capacity_ / 2, size_t{64}}));
}

void PictureBytes::resizeUnfilled(size_t n) {
    if (n > capacity_) reserve(n);
    // With size_ 300 and zeroFrom_ 100, shrinking to 50 sets zeroFrom_ to 300; a later resize to
    // 1000 then clears only bytes 50 to 299.
    if (n < size_) zeroFrom_ = std::max(zeroFrom_, size_); // the bytes dropped were written
    size_ = n;
}

void PictureBytes::resize(size_t n) {
    const size_t old = size_;
    resizeUnfilled(n);
    // Only the bytes not known to be 0 are cleared.
    if (n > old && zeroFrom_ > old) std::memset(data_ + old, 0, std::min(n, zeroFrom_) - old);
}

void PictureBytes::resize(size_t n, uint8_t value) {
    if (value == 0) return resize(n);
    const size_t old = size_;
    resizeUnfilled(n);
    if (n > old) std::memset(data_ + old, value, n - old);
}

void PictureBytes::clear() noexcept {
    zeroFrom_ = std::max(zeroFrom_, size_);
    size_ = 0;
}

void PictureBytes::shrink_to_fit() {
    if (size_ < capacity_) reallocate(size_);
}

void PictureBytes::push_back(uint8_t value) {
    // Without this, resizeUnfilled would grow to the exact size and each append to a full buffer
    // would reallocate.
    growFor(size_ + 1);
    resizeUnfilled(size_ + 1);
    data_[size_ - 1] = value;
}

void PictureBytes::assign(size_t n, uint8_t value) {
    // Emptied first, so a reallocation copies no old bytes and the fill starts at 0.
    clear();
    resize(n, value);
}

uint8_t* PictureBytes::openGap(size_t at, size_t n) {
    const size_t old = size_;
    if (old + n < old) throw std::bad_alloc();
    growFor(old + n);
    resizeUnfilled(old + n);
    if (at < old) std::memmove(data_ + at + n, data_ + at, old - at);
    return data_ + at;
}

PictureBytes::iterator PictureBytes::insert(const_iterator at, size_t n, uint8_t value) {
    // Kept as an offset, since openGap may move the buffer and leave `at` dangling.
    const size_t offset = static_cast<size_t>(at - data_);
    if (n) std::memset(openGap(offset, n), value, n);
    return data_ + offset;
}

PictureBytes::iterator PictureBytes::erase(const_iterator first, const_iterator last) {
    const size_t a = static_cast<size_t>(first - data_), b = static_cast<size_t>(last - data_);
    if (b > a) {
        std::memmove(data_ + a, data_ + b, size_ - b);
        resizeUnfilled(size_ - (b - a));
    }
    return data_ + a;
}
