// A uniform grid over the boxes of the drawing's elements, so that a view, a pick or a snap visits
// only the elements near it instead of every record of the store.
//
// Boxes are in sheet units and hold every point an element's geometry reaches:
// - segment: its two ends; marker: its point; circle and arc: the centre's square of the radius;
// - polygon header: the header's point and every vertex of its run (as polygonVertices finds it);
// - polygon vertex: its own point and the point of the record before it (its edge);
// - text: its anchor (what a text covers depends on zoom and text scale, so callers grow the box
//   by a margin of their own, worked out from the largest fields of the texts it is for);
// - pictures and records with coordinates that are not finite: everywhere (always a candidate).
// The two reference records and records of other types are not indexed.
//
// Boxes are kept in single precision, each rounded outwards, so that a box held covers the
// element's own.
//
// Texts are kept out of the grid of the other elements, in grids of their own by class: the texts
// of one class have |fontHeight| x (length + 2) within a factor of two of each other. A caller's text
// margin is asked for each class with that class's largest fields, so one large or long text does
// not widen the margin of every small one, and the other elements are looked up with their own
// (small) margin alone.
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
    // The largest fields of a set of texts (each the largest of any one text); texts beyond the
    // limits below are kept among the elements that are always candidates.
    struct TextLimits {
        int fontHeight = 0;         // |fontHeight|
        int extent = 0;             // |extentCx| + |extentCy|
        int length = 0;             // characters before the first NUL of the text field
        int64_t heightByLength = 0; // |fontHeight| x (length + 2)
        void add(const TextLimits& o) {
            fontHeight = std::max(fontHeight, o.fontHeight);
            extent = std::max(extent, o.extent);
            length = std::max(length, o.length);
            heightByLength = std::max(heightByLength, o.heightByLength);
        }
    };
    static constexpr int kMaxGriddedFontHeight = 1024;
    static constexpr int kMaxGriddedExtent = 8192;
    // A text margin in sheet units for texts within the given limits: it must hold for every text
    // whose fields are at most those (the same or larger for larger limits).
    using TextMargin = std::function<double(const TextLimits&)>;

    // Brings the index up to date with the first `count` records of `list` (turning on the list's
    // change tracking). A different list than last time is indexed afresh.
    // `workers` (optional) share the work of a full rebuild.
    void update(ElementList& list, int32_t count, const IndexWorkers* workers = nullptr);
    // Whether update() with the same list and count would index afresh because the list is another
    // one, changed as a whole, or grown by more than a quarter (a rebuild for many changed records
    // is not foreseen here).
    bool needsRebuild(const ElementList& list, int32_t count) const;
    // True when the index needs a rebuild (as needsRebuild) and no caller has been told so since the
    // index was last built: that caller may do without the index this once, and leave the rebuild to
    // a later moment. Every later call answers false until the next rebuild.
    bool mayDeferRebuild(const ElementList& list, int32_t count);

    // Element numbers (1-based, ascending, 3..count) that may reach [l, r] x [t, b]: other elements'
    // boxes grown by `margin`, texts' by `textMargin` of their class's limits, all in sheet units.
    void query(double l, double t, double r, double b, double margin, const TextMargin& textMargin,
               std::vector<int32_t>& out) const;
    // The same with one margin for every text.
    void query(double l, double t, double r, double b, double margin, double textMargin,
               std::vector<int32_t>& out) const;

    // Calls visit(k) for every element (3..count) whose box, grown by `margin` (texts' by
    // `textMargin` of their class's limits), may reach outside `inside`, and for no element whose
    // grown box lies wholly inside it. `inside` is read as the walk goes on: a visit may grow it (the
    // drawing's extents growing with each element), which spares more of the elements after it. An
    // element may be visited more than once.
    void visitReachingOutside(const Box& inside, double margin, const TextMargin& textMargin,
                              const std::function<void(int32_t)>& visit) const;
    void visitReachingOutside(const Box& inside, double margin, double textMargin,
                              const std::function<void(int32_t)>& visit) const;

    // The largest fields of every indexed text.
    TextLimits textLimits() const;
    // The fields of one text record as the index classes it.
    static TextLimits textFields(const elemento& e);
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
        // Gives all the room back.
        void release() {
            data_.reset();
            size_ = capacity_ = 0;
        }

      private:
        std::unique_ptr<T[]> data_;
        size_t size_ = 0, capacity_ = 0;
    };

    enum Flag : uint8_t { indexed = 1, wide = 2, moved = 4, text = 8 };
    // A box as held: its sides rounded outwards to single precision.
    struct Held {
        float l, t, r, b;
    };
    // Cells of cellW x cellH from (x0, y0), cols x rows, holding element numbers by cell (start
    // offsets into items, ascending within a cell).
    struct Grid {
        double x0 = 0, y0 = 0, cellW = 1, cellH = 1;
        int cols = 1, rows = 1;
        Fresh<uint32_t> start; // cols x rows + 1, once built
        Fresh<int32_t> items;
        // Cells of about `side` over [l, r] x [t, b], at most 1024 each way.
        void shape(double l, double t, double r, double b, double side);
        void cellRange(double l, double t, double r, double b, int& c0, int& r0, int& c1, int& r1) const;
        size_t cells() const { return static_cast<size_t>(cols) * static_cast<size_t>(rows); }
    };
    // Text classes by the bit width of |fontHeight| x (length + 2); gridded texts stay below 2^16.
    static constexpr int kTextClasses = 17;
    struct TextClass {
        bool used = false; // has held a text since the last rebuild
        TextLimits limits;
        Grid grid; // by anchor, one cell each
    };
    static int classOf(const TextLimits& fields);
    // The margin of each used class for a query.
    struct ClassMargins {
        double m[kTextClasses];
    };
    ClassMargins classMargins(const TextMargin& textMargin) const;
    void rebuild(const ElementList& list, const IndexWorkers* workers);
    // Recomputes the box of element k (1-based) from the records; false when it is not indexed.
    bool computeBox(const ElementList& list, int32_t k, Box& box, uint8_t& flags) const;
    void refresh(const ElementList& list, int32_t k);
    void buildGrid(const IndexWorkers* workers);
    void buildTextGrids(const std::vector<int32_t>& texts);
    bool hits(int32_t k, double l, double t, double r, double b, double margin,
              const ClassMargins& texts) const;
    double marginOf(size_t i, double margin, const ClassMargins& texts) const {
        return (flags_[i] & text) ? texts.m[textClass_[i]] : margin;
    }

    const ElementList* list_ = nullptr;
    int32_t count_ = 0;        // readable records indexed: min(elementCount, size)
    Fresh<Held> boxes_;        // by k - 1
    Fresh<uint8_t> flags_;     // by k - 1
    Fresh<uint8_t> textClass_; // by k - 1, for texts
    Fresh<uint32_t> cells_;    // by k - 1, the cells of the element's box; only while the grid is built
    Grid grid_;                // every gridded element but texts
    TextClass classes_[kTextClasses];
    std::vector<int32_t> wide_;  // always tested by box
    std::vector<int32_t> moved_; // changed since the grid was built, tested by box
    uint64_t rebuilds_ = 0;
    bool rebuildDeferred_ = false; // a caller was let off the rebuild that is due
    std::vector<uint32_t> changes_;
};

// The index of the open drawing's store, brought up to date with drawing.elementList and
// drawing.elementCount. Callers on several threads hold drawingIndexMutex() while they use it.
ElementIndex& drawingIndex(const IndexWorkers* workers = nullptr);
std::mutex& drawingIndexMutex();

// Whether views, picks and snaps take their elements from the index (on by default; what they find
// is the same either way, the index only spares reading records far from where they look).
bool& elementIndexUse();

// Whether the open drawing's index, were it asked for now, would first be built afresh (see
// ElementIndex::needsRebuild); under the index's lock.
bool drawingIndexNeedsRebuild();
// ElementIndex::mayDeferRebuild for the open drawing's index, under its lock: true once per rebuild
// due, for a caller that can go without the index (a first frame, sifting every record instead).
bool drawingIndexMayWait();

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
