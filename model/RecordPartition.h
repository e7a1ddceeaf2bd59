// A stable partition of a run of records in place: each record, visited in order, goes to the left
// group or to the right one, and both groups keep their order. Delete and reorder use it on the
// store, where the records that leave must stay behind the others, in order, for Undo.
//
// It needs no room for the right group: the records of the right group met so far ride in the gap
// that the left group leaves behind it, as a ring (its first record anywhere in the gap), and reach
// the ring's end through a small buffer of `bufferRecords`. Each left record costs two copies, each
// right record three, and a full buffer shifts part of the ring once; memory already in use is all
// it touches, which matters on a machine where fresh memory costs more than copying.
//
// Records must be visited from `first` on, one after the other, each before anything is written at
// or past it (reading a record ahead of the one visited, to decide, is safe: nothing past the
// visited record has moved).
#pragma once
#include <cstddef>

#include "ElementList.h"

class RecordPartition {
  public:
    // Partitions records[first, ...) (0-based), the buffer's records reused from call to call.
    RecordPartition(elemento* records, size_t first, ElementList& buffer, size_t bufferRecords);

    // The next record (number next()) goes to the left group, or to the right one.
    void left();
    void right();
    size_t next() const { return read_; }

    // Puts the right group in order behind the left one; returns where it starts (the left group
    // spans first..start-1, the right one start..next()-1).
    size_t finish();

  private:
    void flush();

    elemento* a_;
    ElementList& buffer_;
    size_t bufferRecords_;
    size_t write_;         // where the next left record goes
    size_t ringSize_ = 0;  // right records in the ring at write_..write_+ringSize_-1
    size_t ringStart_ = 0; // offset in the ring of the earliest right record
    size_t read_;          // the next record to visit
};
