#include "ElementIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "LargeMemory.h"
#include "Polygons.h"
#include "State.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// An element wider or taller than this many cells is kept among the always-tested ones, so that no
// element fills a large part of the grid's lists.
constexpr double kMaxCellsAcross = 16;
// Vertex runs are at most this long (vertexCount is 16 bits), so the header of a vertex lies no
// farther back.
constexpr int32_t kLongestRun = 32768;

// A coordinate that is no finite number may put the element anywhere: the box becomes everything.
void grow(ElementIndex::Box& b, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        b = {-kInf, -kInf, kInf, kInf};
        return;
    }
    b.l = std::min(b.l, x);
    b.r = std::max(b.r, x);
    b.t = std::min(b.t, y);
    b.b = std::max(b.b, y);
}

ElementIndex::Box pointBox(double x, double y) {
    return {x, y, x, y};
}

bool finiteBox(const ElementIndex::Box& b) {
    return std::isfinite(b.l) && std::isfinite(b.t) && std::isfinite(b.r) && std::isfinite(b.b);
}

// The nearest single-precision values at or below and at or above v (v not NaN).
float floatDown(double v) {
    constexpr double top = std::numeric_limits<float>::max();
    if (v > top) return std::numeric_limits<float>::max();
    if (v < -top) return -std::numeric_limits<float>::infinity();
    const float f = static_cast<float>(v);
    if (!(f > v)) return f;
    // The next value down from a finite f.
    if (f == 0) return -std::numeric_limits<float>::denorm_min();
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0 ? bits - 1 : bits + 1);
}
float floatUp(double v) {
    return -floatDown(-v);
}

// Stores with fewer records than this are indexed on the calling thread alone.
constexpr int32_t kSharedRebuildFrom = 20000;

// Packed cells of a gridded box: first column and row (10 bits each, the grid has at most 1024 of
// each) and the columns and rows more (4 bits each: boxes across more cells are not gridded).
constexpr uint32_t kNotGridded = 0xFFFFFFFF;
uint32_t packCells(int c0, int r0, int c1, int r1) {
    return uint32_t(c0) | uint32_t(r0) << 10 | uint32_t(c1 - c0) << 20 | uint32_t(r1 - r0) << 24;
}

} // namespace

template <class T> void ElementIndex::Fresh<T>::reserve(size_t n, size_t keep) {
    if (n <= capacity_) return;
    // New values are left unwritten (T is a plain type), so each page is first touched by whoever
    // fills it.
    std::unique_ptr<T[]> room(new T[n]);
    platform::adviseHugePages(room.get(), n * sizeof(T));
    keep = std::min(keep, size_);
    if (keep) std::copy(data_.get(), data_.get() + keep, room.get());
    data_ = std::move(room);
    capacity_ = n;
    size_ = keep;
}

template <class T> void ElementIndex::Fresh<T>::grow(size_t n, const T& fill) {
    if (n <= size_) return;
    reserve(std::max(n, capacity_ + capacity_ / 2), size_);
    std::fill(data_.get() + size_, data_.get() + n, fill);
    size_ = n;
}

ElementIndex::TextLimits ElementIndex::textFields(const elemento& e) {
    TextLimits f;
    f.fontHeight = std::abs(int(e.i16(off::fontHeight)));
    f.extent = std::abs(int(e.i16(off::extentCx))) + std::abs(int(e.i16(off::extentCy)));
    f.length =
        static_cast<int>(strnlen(reinterpret_cast<const char*>(e.bytes.data() + off::text), off::textSize));
    f.heightByLength = int64_t(f.fontHeight) * (f.length + 2);
    return f;
}

int ElementIndex::classOf(const TextLimits& fields) {
    return std::min(kTextClasses - 1,
                    static_cast<int>(std::bit_width(static_cast<uint64_t>(fields.heightByLength))));
}

ElementIndex::TextLimits ElementIndex::textLimits() const {
    TextLimits all;
    for (const TextClass& c : classes_)
        if (c.used) all.add(c.limits);
    return all;
}

ElementIndex::ClassMargins ElementIndex::classMargins(const TextMargin& textMargin) const {
    ClassMargins margins;
    for (int c = 0; c < kTextClasses; ++c)
        margins.m[c] = classes_[c].used ? textMargin(classes_[c].limits) : 0;
    return margins;
}

bool ElementIndex::computeBox(const ElementList& list, int32_t k, Box& box, uint8_t& flags) const {
    const elemento& e = list[static_cast<size_t>(k - 1)];
    flags = indexed;
    switch (e.type()) {
    case typeSegment:
        box = pointBox(e.x(), e.y());
        grow(box, e.x2(), e.y2());
        break;
    case typeMarker:
        box = pointBox(e.x(), e.y());
        break;
    case typePolygonHeader: {
        box = pointBox(e.x(), e.y());
        const VertexRun run = polygonVertices(list, count_, k);
        for (int32_t v = run.first; v <= run.last; ++v) {
            const elemento& ve = list[static_cast<size_t>(v - 1)];
            grow(box, ve.x(), ve.y());
        }
        break;
    }
    case typePolygonVertex:
        box = pointBox(e.x(), e.y());
        if (k > 3) {
            const elemento& prev = list[static_cast<size_t>(k - 2)];
            grow(box, prev.x(), prev.y());
        }
        break;
    case typeText: {
        box = pointBox(e.anchorX(), e.anchorY());
        flags |= text;
        const TextLimits fields = textFields(e);
        if (fields.fontHeight > kMaxGriddedFontHeight || fields.extent > kMaxGriddedExtent) {
            box = {-kInf, -kInf, kInf, kInf};
            flags |= wide;
        }
        break;
    }
    case typeCircle:
    case typeArc: {
        const double r = std::abs(e.radius());
        box = {e.x() - r, e.y() - r, e.x() + r, e.y() + r};
        break;
    }
    case typeMetafile:
    case typeBitmap:
        box = {-kInf, -kInf, kInf, kInf};
        flags |= wide;
        break;
    default:
        flags = 0;
        return false;
    }
    if (!finiteBox(box)) {
        box = {-kInf, -kInf, kInf, kInf};
        flags |= wide;
    }
    return true;
}

bool ElementIndex::boxOf(int32_t k, Box& box) const {
    if (k < 3 || k > count_ || !(flags_[static_cast<size_t>(k - 1)] & indexed)) return false;
    const Held& h = boxes_[static_cast<size_t>(k - 1)];
    box = {h.l, h.t, h.r, h.b};
    return true;
}

void ElementIndex::update(ElementList& list, int32_t count, const IndexWorkers* workers) {
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(list.size())));
    bool all = false;
    if (list_ != &list || !list.tracksChanges()) {
        list.trackChanges();
        list_ = &list;
        all = true;
    }
    all = list.takeChanges(changes_) || all;
    const int32_t before = count_;
    count_ = n;

    // Records that came into the count are new to the index, whatever the change marks say.
    if (!all && n > before) {
        if (n - before > n / 4)
            all = true;
        else {
            for (int32_t k = std::max(before, 0) + 1; k <= n; ++k)
                changes_.push_back(static_cast<uint32_t>(k - 1));
            std::sort(changes_.begin(), changes_.end());
            changes_.erase(std::unique(changes_.begin(), changes_.end()), changes_.end());
        }
    }
    if (all || changes_.size() > static_cast<size_t>(n) / 4) {
        rebuild(std::as_const(list), workers);
        return;
    }
    boxes_.grow(static_cast<size_t>(n), Held{0, 0, 0, 0});
    flags_.grow(static_cast<size_t>(n), 0);
    textClass_.grow(static_cast<size_t>(n), 0);
    // Reads go through const access: reading the neighbours of a changed record must not mark them.
    const ElementList& records = list;
    int32_t previous = 0; // the last changed record handled: its own walk back covers what lies before it
    for (const uint32_t i : changes_) {
        const int32_t k = static_cast<int32_t>(i) + 1;
        if (k > n) break;
        if (k >= 3) refresh(records, k);
        // The next vertex's edge starts at this record's point.
        if (k + 1 <= n && k + 1 >= 3 && records[static_cast<size_t>(k)].type() == typePolygonVertex)
            refresh(records, k + 1);
        // A vertex belongs to the header at the start of the run of vertices it lies in.
        if (k >= 3 && records[static_cast<size_t>(k - 1)].type() == typePolygonVertex) {
            int32_t j = k - 1;
            while (j > previous && j >= 3 && k - j <= kLongestRun &&
                   records[static_cast<size_t>(j - 1)].type() == typePolygonVertex)
                --j;
            if (j > previous && j >= 3 && records[static_cast<size_t>(j - 1)].type() == typePolygonHeader)
                refresh(records, j);
        }
        previous = k;
    }
    if (moved_.size() > std::max<size_t>(4096, static_cast<size_t>(n) / 32)) rebuild(records, workers);
}

bool ElementIndex::needsRebuild(const ElementList& list, int32_t count) const {
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(list.size())));
    if (list_ != &list || !list.tracksChanges() || list.wholeListChanged()) return true;
    return n > count_ && n - count_ > n / 4;
}

bool ElementIndex::mayDeferRebuild(const ElementList& list, int32_t count) {
    if (rebuildDeferred_ || !needsRebuild(list, count)) return false;
    rebuildDeferred_ = true;
    return true;
}

void ElementIndex::refresh(const ElementList& list, int32_t k) {
    Box box;
    uint8_t flags = 0;
    const size_t i = static_cast<size_t>(k - 1);
    if (!computeBox(list, k, box, flags)) {
        flags_[i] = flags_[i] & moved;
        return;
    }
    // A text's class keeps limits that hold it from now on (limits only grow until the next
    // rebuild), so the margin asked for its class holds it wherever it is listed.
    uint8_t textClass = 0;
    if ((flags & (text | wide)) == text) {
        const TextLimits fields = textFields(list[i]);
        textClass = static_cast<uint8_t>(classOf(fields));
        classes_[textClass].used = true;
        classes_[textClass].limits.add(fields);
    }
    // A record written without a change of what the index keeps (a selection flag, an attribute)
    // stays where the grid lists it.
    const Held held{floatDown(box.l), floatDown(box.t), floatUp(box.r), floatUp(box.b)};
    const Held& was = boxes_[i];
    if (flags_[i] == flags && textClass_[i] == textClass && was.l == held.l && was.t == held.t &&
        was.r == held.r && was.b == held.b)
        return;
    boxes_[i] = held;
    textClass_[i] = textClass;
    if (!(flags_[i] & moved)) moved_.push_back(k);
    flags_[i] = flags | moved;
}

void ElementIndex::rebuild(const ElementList& list, const IndexWorkers* workers) {
    ++rebuilds_;
    rebuildDeferred_ = false;
    moved_.clear();
    wide_.clear();
    for (TextClass& c : classes_) {
        c.used = false;
        c.limits = {};
    }
    const size_t n = static_cast<size_t>(count_);
    // Room for the whole store, so that appends need no new room; pages past the count are never
    // touched until records come there.
    const size_t room = std::max(n, list.size());
    boxes_.reserve(room, 0);
    flags_.reserve(room, 0);
    textClass_.reserve(room, 0);
    for (size_t i = 0; i < std::min<size_t>(2, n); ++i) {
        boxes_[i] = {0, 0, 0, 0};
        flags_[i] = 0;
        textClass_[i] = 0;
    }
    // What each part of the records adds up to; merged in order, so the result does not depend on
    // how the work was split.
    struct Part {
        double l = kInf, t = kInf, r = -kInf, b = -kInf, extentSum = 0;
        int32_t gridded = 0;
        TextLimits classLimits[kTextClasses];
        bool classUsed[kTextClasses] = {};
        std::vector<int32_t> wide, texts;
    };
    const int parts =
        workers && workers->run && count_ >= kSharedRebuildFrom ? std::clamp(workers->parts, 1, 64) : 1;
    std::vector<Part> sums(static_cast<size_t>(parts));
    const std::function<void(int)> boxesOfPart = [&](int p) {
        Part& sum = sums[static_cast<size_t>(p)];
        const int64_t records = std::max(0, count_ - 2);
        const int32_t first = static_cast<int32_t>(3 + records * p / parts),
                      end = static_cast<int32_t>(3 + records * (p + 1) / parts);
        for (int32_t k = first; k < end; ++k) {
            const size_t i = static_cast<size_t>(k - 1);
            Box box;
            uint8_t flags = 0;
            textClass_[i] = 0;
            if (!computeBox(list, k, box, flags)) {
                boxes_[i] = {0, 0, 0, 0};
                flags_[i] = 0;
                continue;
            }
            const Held held{floatDown(box.l), floatDown(box.t), floatUp(box.r), floatUp(box.b)};
            boxes_[i] = held;
            flags_[i] = flags;
            if (flags & wide) {
                sum.wide.push_back(k);
                continue;
            }
            if (flags & text) {
                const TextLimits fields = textFields(list[i]);
                const int c = classOf(fields);
                textClass_[i] = static_cast<uint8_t>(c);
                sum.classUsed[c] = true;
                sum.classLimits[c].add(fields);
                sum.texts.push_back(k);
                continue;
            }
            sum.l = std::min<double>(sum.l, held.l);
            sum.t = std::min<double>(sum.t, held.t);
            sum.r = std::max<double>(sum.r, held.r);
            sum.b = std::max<double>(sum.b, held.b);
            sum.extentSum += std::max<double>(double(held.r) - held.l, double(held.b) - held.t);
            ++sum.gridded;
        }
    };
    if (parts > 1)
        workers->run(parts, boxesOfPart);
    else
        boxesOfPart(0);
    boxes_.written(n);
    flags_.written(n);
    textClass_.written(n);
    // Records past the count keep their boxes (they may come back unchanged) but are not indexed.
    for (size_t i = n; i < flags_.size(); ++i)
        flags_[i] = 0;

    double l = kInf, t = kInf, r = -kInf, b = -kInf, extentSum = 0;
    int32_t gridded = 0;
    std::vector<int32_t> texts;
    for (const Part& sum : sums) {
        l = std::min(l, sum.l);
        t = std::min(t, sum.t);
        r = std::max(r, sum.r);
        b = std::max(b, sum.b);
        extentSum += sum.extentSum;
        gridded += sum.gridded;
        for (int c = 0; c < kTextClasses; ++c)
            if (sum.classUsed[c]) {
                classes_[c].used = true;
                classes_[c].limits.add(sum.classLimits[c]);
            }
        wide_.insert(wide_.end(), sum.wide.begin(), sum.wide.end());
        texts.insert(texts.end(), sum.texts.begin(), sum.texts.end());
    }
    // Square cells of about the mean element size, and no more cells than about two per element.
    if (gridded == 0 || !std::isfinite(r - l) || !std::isfinite(b - t))
        grid_.shape(0, 0, 0, 0, 1);
    else {
        const double mean = extentSum / gridded;
        grid_.shape(l, t, r, b, std::max(std::sqrt((r - l) * (b - t) / std::max(1.0, gridded / 2.0)), mean));
    }
    buildGrid(parts > 1 ? workers : nullptr);
    buildTextGrids(texts);
}

void ElementIndex::Grid::shape(double l, double t, double r, double b, double side) {
    const double w = r - l, h = b - t;
    if (!(side > 0) || !std::isfinite(side)) side = std::max({w, h, 1.0});
    cols = static_cast<int>(std::clamp(std::ceil(w / side), 1.0, 1024.0));
    rows = static_cast<int>(std::clamp(std::ceil(h / side), 1.0, 1024.0));
    x0 = l;
    y0 = t;
    cellW = w > 0 ? w / cols : 1;
    cellH = h > 0 ? h / rows : 1;
    if (!std::isfinite(cellW) || !(cellW > 0)) cellW = 1;
    if (!std::isfinite(cellH) || !(cellH > 0)) cellH = 1;
}

void ElementIndex::Grid::cellRange(double l, double t, double r, double b, int& c0, int& r0, int& c1,
                                   int& r1) const {
    auto cell = [](double v, double origin, double size, int cells) {
        const double c = std::floor((v - origin) / size);
        if (!(c >= 0)) return 0; // NaN too
        return c >= cells - 1 ? cells - 1 : static_cast<int>(c);
    };
    c0 = cell(l, x0, cellW, cols);
    c1 = cell(r, x0, cellW, cols);
    r0 = cell(t, y0, cellH, rows);
    r1 = cell(b, y0, cellH, rows);
}

void ElementIndex::buildTextGrids(const std::vector<int32_t>& texts) {
    // Each class's grid spans its own anchors, about two texts a cell.
    struct Extent {
        double l = kInf, t = kInf, r = -kInf, b = -kInf;
        int32_t count = 0;
    };
    Extent extents[kTextClasses];
    for (const int32_t k : texts) {
        const size_t i = static_cast<size_t>(k - 1);
        Extent& e = extents[textClass_[i]];
        const Held& box = boxes_[i];
        e.l = std::min<double>(e.l, box.l);
        e.t = std::min<double>(e.t, box.t);
        e.r = std::max<double>(e.r, box.r);
        e.b = std::max<double>(e.b, box.b);
        ++e.count;
    }
    for (int c = 0; c < kTextClasses; ++c) {
        Grid& grid = classes_[c].grid;
        const Extent& e = extents[c];
        if (e.count == 0)
            grid.shape(0, 0, 0, 0, 1);
        else
            grid.shape(e.l, e.t, e.r, e.b,
                       std::sqrt((e.r - e.l) * (e.b - e.t) / std::max(1.0, e.count / 2.0)));
        const size_t cells = grid.cells();
        grid.start.reserve(cells + 1, 0);
        std::fill(grid.start.data(), grid.start.data() + cells + 1, 0u);
        grid.items.reserve(static_cast<size_t>(e.count), 0);
    }
    // Counts, then starts, then the texts placed in ascending order.
    auto cellOf = [&](int32_t k) {
        const size_t i = static_cast<size_t>(k - 1);
        const Grid& grid = classes_[textClass_[i]].grid;
        int c0, r0, c1, r1;
        grid.cellRange(boxes_[i].l, boxes_[i].t, boxes_[i].l, boxes_[i].t, c0, r0, c1, r1);
        return static_cast<size_t>(r0) * grid.cols + c0;
    };
    for (const int32_t k : texts)
        ++classes_[textClass_[k - 1]].grid.start[cellOf(k) + 1];
    for (TextClass& c : classes_)
        for (size_t cell = 1; cell <= c.grid.cells(); ++cell)
            c.grid.start[cell] += c.grid.start[cell - 1];
    for (const int32_t k : texts) {
        Grid& grid = classes_[textClass_[k - 1]].grid;
        grid.items[grid.start[cellOf(k)]++] = k;
    }
    // The placing moved every start to the next cell's; shift them back.
    for (TextClass& c : classes_) {
        for (size_t cell = c.grid.cells(); cell > 0; --cell)
            c.grid.start[cell] = c.grid.start[cell - 1];
        c.grid.start[0] = 0;
    }
}

void ElementIndex::buildGrid(const IndexWorkers* workers) {
    const size_t cells = static_cast<size_t>(grid_.cols) * static_cast<size_t>(grid_.rows);
    const int parts = workers ? std::clamp(std::min(workers->parts, grid_.rows), 1, 64) : 1;
    auto forParts = [&](const std::function<void(int)>& task) {
        if (parts > 1)
            workers->run(parts, task);
        else
            task(0);
    };
    // The grid's rows are split among the parts in bands; the band of each row.
    std::vector<uint8_t> bandOfRow(static_cast<size_t>(grid_.rows));
    for (int p = 0; p < parts; ++p)
        for (int row = static_cast<int>(int64_t(grid_.rows) * p / parts);
             row < int64_t(grid_.rows) * (p + 1) / parts; ++row)
            bandOfRow[static_cast<size_t>(row)] = static_cast<uint8_t>(p);
    // First the cells of every element but the texts, each part over its own records; an element
    // across too many cells joins those always tested by box. Each part sorts its elements by the bands they
    // reach.
    const size_t n = static_cast<size_t>(count_);
    cells_.reserve(n, 0);
    std::vector<std::vector<int32_t>> tooWide(static_cast<size_t>(parts));
    // byBand[part][band]: the element numbers of that part reaching that band, ascending.
    std::vector<std::vector<std::vector<int32_t>>> byBand(
        static_cast<size_t>(parts), std::vector<std::vector<int32_t>>(static_cast<size_t>(parts)));
    forParts([&](int p) {
        const size_t first = n * static_cast<size_t>(p) / parts, end = n * static_cast<size_t>(p + 1) / parts;
        auto& bands = byBand[static_cast<size_t>(p)];
        if (parts > 1)
            for (auto& band : bands)
                band.reserve((end - first) / parts + (end - first) / (4 * parts) + 16);
        for (size_t i = first; i < end; ++i) {
            cells_[i] = kNotGridded;
            if (i < 2 || (flags_[i] & (indexed | wide | text)) != indexed) continue;
            const Held& box = boxes_[i];
            int c0, r0, c1, r1;
            grid_.cellRange(box.l, box.t, box.r, box.b, c0, r0, c1, r1);
            if (c1 - c0 >= kMaxCellsAcross || r1 - r0 >= kMaxCellsAcross) {
                flags_[i] |= wide;
                tooWide[static_cast<size_t>(p)].push_back(static_cast<int32_t>(i + 1));
                continue;
            }
            cells_[i] = packCells(c0, r0, c1, r1);
            for (int band = bandOfRow[static_cast<size_t>(r0)]; band <= bandOfRow[static_cast<size_t>(r1)];
                 ++band)
                bands[static_cast<size_t>(band)].push_back(static_cast<int32_t>(i + 1));
        }
    });
    for (const auto& part : tooWide)
        wide_.insert(wide_.end(), part.begin(), part.end());

    // Then the lists, each part over its own band of rows: it counts the elements of each of its
    // cells, and, once every cell's start is known, places them in ascending order.
    grid_.start.reserve(cells + 1, 0);
    grid_.start[cells] = 0;
    auto overBand = [&](int band, bool place) {
        const int rowFirst = static_cast<int>(int64_t(grid_.rows) * band / parts),
                  rowEnd = static_cast<int>(int64_t(grid_.rows) * (band + 1) / parts);
        uint32_t* const start = grid_.start.data();
        if (!place) std::fill(start + size_t(rowFirst) * grid_.cols, start + size_t(rowEnd) * grid_.cols, 0u);
        for (int p = 0; p < parts; ++p)
            for (const int32_t k : byBand[static_cast<size_t>(p)][static_cast<size_t>(band)]) {
                const uint32_t packed = cells_[static_cast<size_t>(k - 1)];
                const int r0 = int(packed >> 10 & 1023), r1 = r0 + int(packed >> 24 & 15);
                const int c0 = int(packed & 1023), c1 = c0 + int(packed >> 20 & 15);
                for (int row = std::max(r0, rowFirst); row <= std::min(r1, rowEnd - 1); ++row)
                    for (int col = c0; col <= c1; ++col) {
                        const size_t c = static_cast<size_t>(row) * grid_.cols + col;
                        if (place)
                            grid_.items[start[c]++] = k;
                        else
                            ++start[c];
                    }
            }
    };
    forParts([&](int band) { overBand(band, false); });
    uint32_t sum = 0;
    for (size_t c = 0; c <= cells; ++c) {
        const uint32_t count = grid_.start[c];
        grid_.start[c] = sum;
        sum += count;
    }
    grid_.items.reserve(sum, 0);
    forParts([&](int band) { overBand(band, true); });
    // The cells are known from the boxes whenever a grid is built again: 4 bytes an element less.
    cells_.release();
    // The placing moved every start to the next cell's; shift them back.
    for (size_t c = cells; c > 0; --c)
        grid_.start[c] = grid_.start[c - 1];
    grid_.start[0] = 0;
}

bool ElementIndex::hits(int32_t k, double l, double t, double r, double b, double margin,
                        const ClassMargins& texts) const {
    const size_t i = static_cast<size_t>(k - 1);
    const Held& box = boxes_[i];
    const double m = marginOf(i, margin, texts);
    return !(box.r < l - m || box.l > r + m || box.b < t - m || box.t > b + m);
}

void ElementIndex::query(double l, double t, double r, double b, double margin, double textMargin,
                         std::vector<int32_t>& out) const {
    query(
        l, t, r, b, margin, [textMargin](const TextLimits&) { return textMargin; }, out);
}

void ElementIndex::query(double l, double t, double r, double b, double margin, const TextMargin& textMargin,
                         std::vector<int32_t>& out) const {
    out.clear();
    if (count_ < 3) return;
    const ClassMargins texts = classMargins(textMargin);
    const bool finite = std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b);
    // The cells of `grid` that [l, r] x [t, b] grown by m meets, and whether they are most of them.
    auto range = [&](const Grid& grid, double m, int& c0, int& r0, int& c1, int& r1) {
        c0 = r0 = 0, c1 = grid.cols - 1, r1 = grid.rows - 1;
        if (finite && std::isfinite(m)) grid.cellRange(l - m, t - m, r + m, b + m, c0, r0, c1, r1);
        return int64_t(c1 - c0 + 1) * (r1 - r0 + 1) * 2 >= int64_t(grid.cols) * grid.rows;
    };
    int c0, r0, c1, r1;
    // A query over most of the grid reads the boxes in order: no sorting, nothing read twice.
    if (range(grid_, margin, c0, r0, c1, r1) && grid_.cols * grid_.rows > 1) {
        for (int32_t k = 3; k <= count_; ++k)
            if ((flags_[static_cast<size_t>(k - 1)] & indexed) && hits(k, l, t, r, b, margin, texts))
                out.push_back(k);
        return;
    }
    // An element in several cells is taken once from each; the repeats go after sorting.
    auto take = [&](int32_t k, uint8_t mask, uint8_t want) {
        if (k > count_) return;
        const size_t i = static_cast<size_t>(k - 1);
        if ((flags_[i] & mask) != want) return;
        if (hits(k, l, t, r, b, margin, texts)) out.push_back(k);
    };
    // The boxes and flags of a cell's items lie all over the store's arrays, and a query soon after a
    // frame's painting finds them out of the cache: each item's are asked for some items ahead, so
    // that the reads overlap instead of waiting one after another.
    constexpr uint32_t kAhead = 12;
    auto takeCells = [&](const Grid& grid, uint8_t want, int c0, int r0, int c1, int r1) {
        for (int row = r0; row <= r1; ++row) {
            const size_t first = static_cast<size_t>(row) * grid.cols + c0,
                         last = static_cast<size_t>(row) * grid.cols + c1;
            // A row's cells are consecutive, so are their items.
            const uint32_t begin = grid.start[first], end = grid.start[last + 1];
            for (uint32_t j = begin; j < end; ++j) {
                if (j + kAhead < end) {
                    const size_t ahead = static_cast<size_t>(grid.items[j + kAhead] - 1);
                    if (ahead < boxes_.size()) {
                        __builtin_prefetch(&boxes_[ahead]);
                        __builtin_prefetch(&flags_[ahead]);
                    }
                }
                take(grid.items[j], indexed | wide | moved | text, want);
            }
        }
    };
    takeCells(grid_, indexed, c0, r0, c1, r1);
    for (int c = 0; c < kTextClasses; ++c) {
        if (!classes_[c].used) continue;
        range(classes_[c].grid, texts.m[c], c0, r0, c1, r1);
        takeCells(classes_[c].grid, indexed | text, c0, r0, c1, r1);
    }
    for (const int32_t k : wide_)
        take(k, indexed | wide | moved, indexed | wide);
    for (const int32_t k : moved_)
        take(k, indexed | moved, indexed | moved);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void ElementIndex::visitReachingOutside(const Box& inside, double margin, double textMargin,
                                        const std::function<void(int32_t)>& visit) const {
    visitReachingOutside(
        inside, margin, [textMargin](const TextLimits&) { return textMargin; }, visit);
}

void ElementIndex::visitReachingOutside(const Box& inside, double margin, const TextMargin& textMargin,
                                        const std::function<void(int32_t)>& visit) const {
    if (count_ < 3) return;
    const ClassMargins texts = classMargins(textMargin);
    auto within = [&](int32_t k) {
        const size_t i = static_cast<size_t>(k - 1);
        const Held& box = boxes_[i];
        // A little more than the margins, for the rounding of the caller's own sums.
        const double m =
            marginOf(i, margin, texts) + 1e-9 * (std::fabs(double(box.l)) + std::fabs(double(box.r)) +
                                                 std::fabs(double(box.t)) + std::fabs(double(box.b)));
        return box.l - m >= inside.l && box.r + m <= inside.r && box.t - m >= inside.t &&
               box.b + m <= inside.b;
    };
    for (const int32_t k : wide_)
        if (k <= count_ && (flags_[static_cast<size_t>(k - 1)] & indexed)) visit(k);
    for (const int32_t k : moved_)
        if (k <= count_ && (flags_[static_cast<size_t>(k - 1)] & indexed)) visit(k);
    // An element in a grid is listed in every cell its box meets, so one whose cells all lie inside
    // lies inside too: only the cells near the edges of `inside` are read. The cells are taken as a
    // little larger than they are, for the rounding of the cell of a box's edge.
    auto overGrid = [&](const Grid& grid, double reach, uint8_t want) {
        const double slack = 1e-9 * (std::fabs(grid.x0) + std::fabs(grid.y0) + grid.cellW * grid.cols +
                                     grid.cellH * grid.rows + 1) +
                             reach;
        const bool usable = std::isfinite(slack);
        std::vector<uint8_t> innerColumn(static_cast<size_t>(grid.cols)),
            innerRow(static_cast<size_t>(grid.rows));
        for (int c = 0; c < grid.cols; ++c)
            innerColumn[static_cast<size_t>(c)] = usable && grid.x0 + c * grid.cellW - slack >= inside.l &&
                                                  grid.x0 + (c + 1) * grid.cellW + slack <= inside.r;
        for (int r = 0; r < grid.rows; ++r)
            innerRow[static_cast<size_t>(r)] = usable && grid.y0 + r * grid.cellH - slack >= inside.t &&
                                               grid.y0 + (r + 1) * grid.cellH + slack <= inside.b;
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col) {
                if (innerRow[static_cast<size_t>(row)] && innerColumn[static_cast<size_t>(col)]) continue;
                const size_t c = static_cast<size_t>(row) * grid.cols + col;
                for (uint32_t j = grid.start[c]; j < grid.start[c + 1]; ++j) {
                    const int32_t k = grid.items[j];
                    if (k > count_ ||
                        (flags_[static_cast<size_t>(k - 1)] & (indexed | wide | moved | text)) != want)
                        continue;
                    if (!within(k)) visit(k);
                }
            }
    };
    overGrid(grid_, margin, indexed);
    for (int c = 0; c < kTextClasses; ++c)
        if (classes_[c].used) overGrid(classes_[c].grid, texts.m[c], indexed | text);
}

namespace {
ElementIndex& theDrawingIndex() {
    static ElementIndex index;
    return index;
}
} // namespace

ElementIndex& drawingIndex(const IndexWorkers* workers) {
    ElementIndex& index = theDrawingIndex();
    index.update(drawing.elementList, drawing.elementCount, workers);
    return index;
}

bool drawingIndexNeedsRebuild() {
    std::lock_guard<std::mutex> lock(drawingIndexMutex());
    return theDrawingIndex().needsRebuild(drawing.elementList, drawing.elementCount);
}

bool drawingIndexMayWait() {
    std::lock_guard<std::mutex> lock(drawingIndexMutex());
    return theDrawingIndex().mayDeferRebuild(drawing.elementList, drawing.elementCount);
}

std::mutex& drawingIndexMutex() {
    static std::mutex m;
    return m;
}

bool& elementIndexUse() {
    static bool use = true;
    return use;
}

bool drawingCandidates(double l, double t, double r, double b, double margin,
                       const std::function<double(const ElementIndex::TextLimits&)>& textMargin,
                       std::vector<int32_t>& out, const IndexWorkers* workers) {
    out.clear();
    if (!elementIndexUse()) return false;
    std::lock_guard<std::mutex> lock(drawingIndexMutex());
    ElementIndex& index = drawingIndex(workers);
    index.query(l, t, r, b, margin, textMargin, out);
    return true;
}

bool drawingElementsReachingOutside(const ElementIndex::Box& inside, double margin,
                                    const std::function<double(const ElementIndex::TextLimits&)>& textMargin,
                                    const std::function<void(int32_t)>& visit, const IndexWorkers* workers) {
    if (!elementIndexUse()) return false;
    std::lock_guard<std::mutex> lock(drawingIndexMutex());
    const ElementIndex& index = drawingIndex(workers);
    index.visitReachingOutside(inside, margin, textMargin, visit);
    return true;
}
