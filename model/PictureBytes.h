// The bytes of a picture: a growable byte array with the interface of std::vector<uint8_t>, whose
// big buffers are whole pages of their own.
//
// A picture of tens of megabytes is dear to place on fresh memory (every first write to a page is a
// page fault) and dear to clear on one thread. A big buffer here (from the page pool's smallest size
// on) is whole pages of its own mapping, advised for huge pages: pages that a short-lived big buffer
// (a decode buffer) freed, used where they lie when the page pool (platform/PagePool.h) keeps a
// block large enough, else fresh ones. Growing keeps std::vector's meaning (new bytes are 0),
// paying for the clearing only where the bytes are not known to be 0 already (fresh pages are);
// resizeUnfilled() grows without writing at all, for a maker that writes every new byte itself,
// on as many threads as it likes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

class PictureBytes {
  public:
    using value_type = uint8_t;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = uint8_t&;
    using const_reference = const uint8_t&;
    using pointer = uint8_t*;
    using const_pointer = const uint8_t*;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    PictureBytes() noexcept = default;
    explicit PictureBytes(size_t n) { resize(n); }
    PictureBytes(size_t n, uint8_t value) { resize(n, value); }
    template <std::input_iterator It> PictureBytes(It first, It last) { assign(first, last); }
    PictureBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    // Copies: byte arrays of other origins (a metafile written in memory) come in so.
    explicit PictureBytes(const std::vector<uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }
    PictureBytes(const PictureBytes& other) { assign(other.begin(), other.end()); }
    PictureBytes(PictureBytes&& other) noexcept { swap(other); }
    PictureBytes& operator=(const PictureBytes& other);
    PictureBytes& operator=(PictureBytes&& other) noexcept;
    PictureBytes& operator=(const std::vector<uint8_t>& bytes);
    PictureBytes& operator=(std::initializer_list<uint8_t> bytes);
    ~PictureBytes() { release(); }

    // A copy as a std::vector, asked for by name: a picture is tens of megabytes.
    explicit operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_t capacity() const noexcept { return capacity_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    uint8_t& operator[](size_t i) noexcept { return data_[i]; }
    const uint8_t& operator[](size_t i) const noexcept { return data_[i]; }
    uint8_t& front() noexcept { return data_[0]; }
    const uint8_t& front() const noexcept { return data_[0]; }
    uint8_t& back() noexcept { return data_[size_ - 1]; }
    const uint8_t& back() const noexcept { return data_[size_ - 1]; }

    // Room for n bytes: a buffer of exactly n when it must grow (a caller that knows the final size
    // pays for one buffer). Throws std::bad_alloc.
    void reserve(size_t n);
    // New bytes 0, as std::vector.
    void resize(size_t n);
    void resize(size_t n, uint8_t value);
    // New bytes left as the memory holds them (0 on fresh pages, anything on pages of the pool):
    // for a maker that writes each of them before anything reads it.
    void resizeUnfilled(size_t n);
    void clear() noexcept;
    void shrink_to_fit();
    void push_back(uint8_t value);
    template <std::input_iterator It> void assign(It first, It last);
    void assign(size_t n, uint8_t value);
    // Inserts [first, last) before `at`; returns where the first inserted byte is.
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last);
    iterator insert(const_iterator at, size_t n, uint8_t value);
    iterator insert(const_iterator at, uint8_t value) { return insert(at, 1, value); }
    iterator erase(const_iterator first, const_iterator last);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    void swap(PictureBytes& other) noexcept;

    friend bool operator==(const PictureBytes& a, const PictureBytes& b) {
        return equal(a.data_, a.size_, b.data_, b.size_);
    }
    friend bool operator==(const PictureBytes& a, const std::vector<uint8_t>& b) {
        return equal(a.data_, a.size_, b.data(), b.size());
    }

  private:
    static bool equal(const uint8_t* a, size_t an, const uint8_t* b, size_t bn);
    // Moves the bytes into a buffer of `capacity` bytes (at least size_).
    void reallocate(size_t capacity);
    // Capacity for at least n bytes when growing by appends: geometric, so appends cost amortised O(1).
    void growFor(size_t n);
    // Opens a gap of n bytes at offset `at` (n bytes appended, the tail moved up); returns it.
    uint8_t* openGap(size_t at, size_t n);
    void release() noexcept;

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    // Bytes [max(size_, zeroFrom_), capacity_) are 0: fresh pages no one has written yet.
    size_t zeroFrom_ = 0;
    bool pages_ = false; // the buffer is whole pages of the pool's (else the C heap's)
};

template <std::input_iterator It> void PictureBytes::assign(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        clear();
        if (n > capacity_) reserve(n);
        resizeUnfilled(n);
        std::copy(first, last, data_);
    } else {
        clear();
        for (; first != last; ++first)
            push_back(static_cast<uint8_t>(*first));
    }
}

template <std::input_iterator It>
PictureBytes::iterator PictureBytes::insert(const_iterator at, It first, It last) {
    const size_t offset = static_cast<size_t>(at - data_);
    if constexpr (std::contiguous_iterator<It> && sizeof(std::iter_value_t<It>) == 1) {
        const uint8_t* from = reinterpret_cast<const uint8_t*>(std::to_address(first));
        const size_t n = static_cast<size_t>(last - first);
        if (n && from >= data_ && from < data_ + size_) {
            // Bytes of this array: copied out before it moves.
            const std::vector<uint8_t> copy(from, from + n);
            std::copy(copy.begin(), copy.end(), openGap(offset, n));
        } else if (n) {
            std::copy(from, from + n, openGap(offset, n));
        }
    } else {
        const std::vector<uint8_t> copy(first, last);
        if (!copy.empty()) std::copy(copy.begin(), copy.end(), openGap(offset, copy.size()));
    }
    return data_ + offset;
}

inline void swap(PictureBytes& a, PictureBytes& b) noexcept {
    a.swap(b);
}
