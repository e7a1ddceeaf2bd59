// A uniform grid over the boxes of the drawing's elements, so that a view, a pick or a snap visits
// only the elements near it instead of every record of the store.
//
// Boxes are in sheet units and hold every point an element's geometry reaches:
// - segment: its two ends; marker: its point; circle and arc: the centre's square of the radius;
// - polygon header: the header's point and every vertex of its run (as polygonVertices finds it);
// - polygon vertex: its own point and the point of the record before it (its edge);
// - text: its anchor (what a text covers depends on zoom and text scale, so callers grow the box
//   by a margin of their own, for which textLimits() gives the largest fields of the indexed texts);
// - pictures and records with coordinates that are not finite: everywhere (always a candidate).
// The two reference records and records of other types are not indexed.
//
// Boxes are kept in single precision, each rounded outwards, so that a box held covers the
// element's own.
//
// A query gives candidates: a superset of the elements whose box, grown by the margins, meets the
// rectangle. Callers apply their own exact test to each, so the index never changes what they find,
// only how many records they read.
//
// The index follows the store through the store's own change tracking (ElementList::takeChanges)
// and elementCount: update() recomputes the changed records, the records that depend on them (a
// polygon's header, the vertex after), and those that came into or left the count.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ElementList.h"

// Threads that a rebuild of a large store may spread its work over: run(parts, task) calls task(0)
// .. task(parts - 1), each once, on one thread or on several at the same time, and returns when all
// are done.
struct IndexWorkers {
    int parts = 1;
    std::function<void(int, const std::function<void(int)>&)> run;
};

class ElementIndex {
  public:
    struct Box {
        double l = 0, t = 0, r = 0, b = 0;
    };
    // The largest fields of the texts the grid holds; texts beyond the limits below are kept
    // among the elements that are always candidates.
    struct TextLimits {
        int fontHeight = 0; // |fontHeight|
        int extent = 0;     // |extentCx| + |extentCy|
    };
    static constexpr int kMaxGriddedFontHeight = 1024;
    static constexpr int kMaxGriddedExtent = 8192;

    // Brings the index up to date with the first `count` records of `list` (turning on the list's
    // change tracking). A different list than last time is indexed afresh.
    // `workers` (optional) share the work of a full rebuild.
    void update(ElementList& list, int32_t count, const IndexWorkers* workers = nullptr);

    // Element numbers (1-based, ascending, 3..count) that may reach [l, r] x [t, b]: other elements'
    // boxes grown by `margin`, texts' by `textMargin`, all in sheet units.
    void query(double l, double t, double r, double b, double margin, double textMargin,
               std::vector<int32_t>& out);

    // Calls visit(k) for every element (3..count) whose box, grown by `margin` (texts' by
    // `textMargin`), may reach outside `inside`, and for no element whose grown box lies wholly
    // inside it. `inside` is read as the walk goes on: a visit may grow it (the drawing's extents
    // growing with each element), which spares more of the elements after it. An element may be
    // visited more than once.
    void visitReachingOutside(const Box& inside, double margin, double textMargin,
                              const std::function<void(int32_t)>& visit) const;

    TextLimits textLimits() const { return textLimits_; }
    // The box of element k as indexed (k indexed, 3..count); for tests.
    bool boxOf(int32_t k, Box& box) const;
    // Full rebuilds so far; for tests that check edits are followed without one.
    uint64_t rebuilds() const { return rebuilds_; }

  private:
    // An array of plain values whose new room is not written until it is used: a rebuild fills its
    // arrays on several threads, so their fresh pages are first touched there, in parallel.
    template <class T> class Fresh {
      public:
        T& operator[](size_t i) { return data_[i]; }
        const T& operator[](size_t i) const { return data_[i]; }
        T* data() { return data_.get(); }
        // Values written so far: [0, size()).
        size_t size() const { return size_; }
        // Room for n values. When new room has to be made, only the first min(keep, size()) values
        // move to it (and stay the written ones); the rest of it is unwritten.
        void reserve(size_t n, size_t keep);
        // Values [0, n) are written now (by the caller).
        void written(size_t n) { size_ = std::max(size_, n); }
        // size() becomes at least n, the values in between set to `fill`.
        void grow(size_t n, const T& fill);

      private:
        std::unique_ptr<T[]> data_;
        size_t size_ = 0, capacity_ = 0;
    };

    enum Flag : uint8_t { indexed = 1, wide = 2, moved = 4, text = 8 };
    // A box as held: its sides rounded outwards to single precision.
    struct Held {
        float l, t, r, b;
    };
    void rebuild(const ElementList& list, const IndexWorkers* workers);
    // Recomputes the box of element k (1-based) from the records; false when it is not indexed.
    bool computeBox(const ElementList& list, int32_t k, Box& box, uint8_t& flags) const;
    void refresh(const ElementList& list, int32_t k);
    void buildGrid(const IndexWorkers* workers);
    bool hits(int32_t k, double l, double t, double r, double b, double margin, double textMargin) const;
    void cellRange(double l, double t, double r, double b, int& c0, int& r0, int& c1, int& r1) const;

    const ElementList* list_ = nullptr;
    int32_t count_ = 0;     // readable records indexed: min(elementCount, size)
    Fresh<Held> boxes_;     // by k - 1
    Fresh<uint8_t> flags_;  // by k - 1
    Fresh<uint32_t> cells_; // by k - 1, while the grid is built: the cells of the element's box
    // The grid: cells of cellW x cellH from (x0, y0), cols x rows, holding element numbers by cell
    // (cellStart_ offsets into cellItems_, ascending within a cell).
    double x0_ = 0, y0_ = 0, cellW_ = 1, cellH_ = 1;
    int cols_ = 1, rows_ = 1;
    Fresh<uint32_t> cellStart_;
    Fresh<int32_t> cellItems_;
    std::vector<int32_t> wide_;  // always tested by box
    std::vector<int32_t> moved_; // changed since the grid was built, tested by box
    TextLimits textLimits_;
    uint64_t rebuilds_ = 0;
    std::vector<uint32_t> changes_;
};

// The index of the open drawing's store, brought up to date with drawing.elementList and
// drawing.elementCount. Callers on several threads hold drawingIndexMutex() while they use it.
ElementIndex& drawingIndex(const IndexWorkers* workers = nullptr);
std::mutex& drawingIndexMutex();

// Whether views, picks and snaps take their elements from the index (on by default; what they find
// is the same either way, the index only spares reading records far from where they look).
bool& elementIndexUse();

// The open drawing's candidates for [l, r] x [t, b] (see ElementIndex::query), under the index's
// lock; `textMargin` gives the texts' margin from the limits of the indexed texts. False, with
// nothing found, when the index is not in use: the caller then tries every record.
bool drawingCandidates(double l, double t, double r, double b, double margin,
                       const std::function<double(const ElementIndex::TextLimits&)>& textMargin,
                       std::vector<int32_t>& out, const IndexWorkers* workers = nullptr);

// The open drawing's elements that may reach outside `inside` (see
// ElementIndex::visitReachingOutside), under the index's lock. False, with nothing visited, when
// the index is not in use: the caller then takes every record.
bool drawingElementsReachingOutside(const ElementIndex::Box& inside, double margin,
                                    const std::function<double(const ElementIndex::TextLimits&)>& textMargin,
                                    const std::function<void(int32_t)>& visit,
                                    const IndexWorkers* workers = nullptr);
