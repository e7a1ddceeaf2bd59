// The pictures held by picture elements (types 10 and 11).
//
// A picture record carries a run-time handle at 0x40 (metafile) or 0x44 (bitmap); the handle names
// an entry of this store, never memory, so records can be copied and moved freely (undo copies,
// reordering). Handles are never reused while the program runs, so a stale copy of a record can
// only name a picture that is gone, never another one. Files hold 0 in the handle bytes.
//
// A payload is kept as the bytes the drawing file carries: the enhanced-metafile bytes for a
// metafile, the packed DIB (header, colour table, pixel rows; no file header) for a bitmap. Keeping
// the bytes lets a drawing re-save byte-identical. Decoded forms can be added to Picture later
// without changing the handles.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PictureBytes.h"

enum class PictureKind : uint8_t { metafile, packedDib };

// Largest width or height of a bitmap picture (an A0 sheet scanned at 2000 dpi fits); a larger one
// read from a file is damage.
inline constexpr int32_t kMaxPictureSide = 100000;
// Largest pixel memory of a bitmap picture, decoded; a larger one read from a file is damage.
inline constexpr uint64_t kMaxPictureBytes = uint64_t{3} << 30;

// Run-length pixels decode to at most this many times their bytes in an ordinary picture (a run
// of 255 pixels takes two bytes); beyond it, end-of-line and skip codes describe a mostly empty
// picture far larger than its data, which no scanner writes and a crafted file uses as a bomb.
inline constexpr uint64_t kMaxRunLengthRatio = 1024;
// A picture up to this size decodes whatever its data, in proportion or not.
inline constexpr uint64_t kPictureBytesAlwaysDecoded = uint64_t{64} << 20;

// The memory one decoded picture may take now: half the physical memory, and half of what the
// process's address-space and data limits leave it.
uint64_t pictureMemoryBudget();

// True when `decodedBytes` of pixels may be made from `storedBytes` of run-length data: in
// proportion to them (or small) and within the memory budget.
bool runLengthPictureFits(uint64_t decodedBytes, uint64_t storedBytes);

struct Picture {
    PictureKind kind = PictureKind::packedDib;
    PictureBytes bytes;

    Picture() = default;
    Picture(PictureKind k, PictureBytes b) : kind(k), bytes(std::move(b)) {}
    // A copy of bytes held elsewhere.
    Picture(PictureKind k, const std::vector<uint8_t>& b) : kind(k), bytes(b) {}
    Picture(PictureKind k, std::initializer_list<uint8_t> b) : kind(k), bytes(b) {}
};

class PictureStore {
  public:
    // Takes the picture and returns its new handle (never 0).
    uint32_t add(Picture picture);
    // The picture of a handle, or nullptr for 0 or a handle that was released.
    const Picture* find(uint32_t handle) const;
    Picture* find(uint32_t handle);
    // A share of the picture that keeps its bytes alive after it is released (null as find gives
    // null): for work that reads a picture beside the drawing, on another thread.
    std::shared_ptr<const Picture> share(uint32_t handle) const;
    // Deletes the picture for good (its element was deleted for good or the drawing closed).
    void release(uint32_t handle);
    void clear();
    size_t size() const { return pictures_.size(); }
    // The bytes of every picture held.
    uint64_t totalBytes() const;

  private:
    std::unordered_map<uint32_t, std::shared_ptr<Picture>> pictures_;
};

// The store of the open drawing.
PictureStore& pictureStore();
