#include "RecordPartition.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Layout while visiting: [first, write_) the left group in order; [write_, write_ + ringSize_) the
// ring of right records flushed so far, whose earliest record sits at offset ringStart_; then as
// many free places as the buffer holds records; then read_.

RecordPartition::RecordPartition(elemento* records, size_t first, ElementList& buffer, size_t bufferRecords)
    : a_(records), buffer_(buffer), bufferRecords_(std::max<size_t>(bufferRecords, 1)), write_(first),
      read_(first) {
    buffer_.clear();
    buffer_.reserve(bufferRecords_);
}

void RecordPartition::left() {
    const size_t i = read_++;
    if (ringSize_ == 0) {
        if (write_ != i) a_[write_] = a_[i];
        ++write_;
        return;
    }
    // The ring's first place goes to the first free place behind it, which keeps the ring's order
    // with its start one place earlier; the left record takes the freed place.
    const size_t freePlace = write_ + ringSize_;
    if (freePlace == i)
        std::swap(a_[write_], a_[i]);
    else {
        a_[freePlace] = a_[write_];
        a_[write_] = a_[i];
    }
    ++write_;
    ringStart_ = ringStart_ == 0 ? ringSize_ - 1 : ringStart_ - 1;
}

void RecordPartition::right() {
    buffer_.append(a_[read_++]);
    if (buffer_.size() == bufferRecords_) flush();
}

// The buffer goes in at the ring's end, just before its earliest record: the records from there
// to the ring's last place move back by the buffer's length into the free places.
void RecordPartition::flush() {
    const size_t b = buffer_.size();
    if (b == 0) return;
    const elemento* from = std::as_const(buffer_).data();
    elemento* ring = a_ + write_;
    if (ringStart_ == 0) {
        std::memcpy(static_cast<void*>(ring + ringSize_), from, b * sizeof(elemento));
    } else {
        std::memmove(static_cast<void*>(ring + ringStart_ + b), ring + ringStart_,
                     (ringSize_ - ringStart_) * sizeof(elemento));
        std::memcpy(static_cast<void*>(ring + ringStart_), from, b * sizeof(elemento));
        ringStart_ += b;
    }
    ringSize_ += b;
    buffer_.clear();
}

size_t RecordPartition::finish() {
    flush();
    if (ringStart_ != 0) std::rotate(a_ + write_, a_ + write_ + ringStart_, a_ + write_ + ringSize_);
    ringStart_ = 0;
    return write_;
}
