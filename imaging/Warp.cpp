#include "Warp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "AttachEngine.h"
#include "Progress.h"
#include "ProjectiveSpan.h"
#include "SharedWork.h"
#include "State.h"
#include "WorkerPool.h"

WarpWorkMemory& warpWorkMemory() {
    static WarpWorkMemory memory;
    return memory;
}

WarpState& warpState() {
    static WarpState state;
    return state;
}

void warpBox::widen(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
}

namespace {

// A row of samples for a source that works its rows out, one per thread, kept between rows.
uint32_t* rowScratch(int32_t width) {
    thread_local std::vector<uint32_t, UnfilledAllocator<uint32_t>> scratch;
    if (scratch.size() < static_cast<size_t>(width)) scratch.resize(static_cast<size_t>(width));
    return scratch.data();
}

// Writes `value` into rows [low, high) of `target`.
void fillRows(const WarpTarget& target, int32_t low, int32_t high, uint32_t value) {
    for (int32_t y = low; y < high; ++y)
        std::fill_n(target.row(y), target.width, value);
}

// The white rows of an unfilled target, grown as one run: rows [low, high) so far.
struct WhiteRows {
    const WarpTarget* target;
    int32_t low = 0, high = 0;
    // Makes rows [a, b) white, and any between them and those white so far.
    void cover(int32_t a, int32_t b) {
        if (a >= b) return;
        if (low == high) low = high = a;
        if (a < low) fillRows(*target, a, low, 0xFFFFFF), low = a;
        if (b > high) fillRows(*target, high, b, 0xFFFFFF), high = b;
    }
};

using platform::onRowParts;

struct SplatParams {
    double step, scale;
    double sourceMinX, sourceMinY, destinationMinX, destinationMinY;
    bool clipSource, clipResult;
};

// One source row pushed through the map. `sink` picks the result rows it takes and stores each
// sample with its place in the row-major source order (1-based), so every caller sees exactly the
// samples, and the order, of the plain row-by-row warp.
template <class Map, class Sink>
void splatRow(const Map& map, const SplatParams& p, const WarpSource& source, const WarpTarget& work,
              int32_t j, Sink& sink, int32_t first = 0, int32_t end = INT32_MAX) {
    const double y0 = j * p.step + p.sourceMinY;
    const uint32_t rowOrder = static_cast<uint32_t>(j) * static_cast<uint32_t>(source.width) + 1;
    const double w = work.width, h = work.height;
    end = std::min(end, source.width);
    first = std::max(first, 0);
    if (first >= end) return;
    const uint32_t* row = source.row(j, first, end, rowScratch(source.width));
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        double x = i * p.step + p.sourceMinX;
        double y = y0;
        if (p.clipSource && !pointInClipPolygon(&x, &y)) continue;
        map(x, y);
        const double fx = (x - p.destinationMinX) * p.scale;
        const double fy = (y - p.destinationMinY) * p.scale;
        // trunc(f) lies in [0, n) exactly when -1 < f < n; this also drops NaN and infinities.
        if (!(fx > -1.0 && fx < w && fy > -1.0 && fy < h)) continue;
        const int32_t py = static_cast<int32_t>(fy);
        if (!sink.takes(py)) continue;
        if (p.clipResult && !pointInClipPolygon(&x, &y)) continue;
        sink.put(py, static_cast<int32_t>(fx), rowOrder + static_cast<uint32_t>(i), row[i]);
    }
}

// Writes samples straight into the result rows [low, high): later samples overwrite earlier ones.
struct BandSink {
    const WarpTarget* target;
    int32_t low, high;
    bool takes(int32_t py) const { return py >= low && py < high; }
    void put(int32_t py, int32_t px, uint32_t, uint32_t value) { target->row(py)[px] = value; }
};

// splatRow for a projective map without clipping, through the shared projective kernel: the same
// samples in the same order as splatRow with projectiveMapPoint, so the same pixels.
ProjectiveRowMap rowMap(const double* c, const SplatParams& p, const WarpTarget& work) {
    ProjectiveRowMap m;
    m.c = c;
    m.step = p.step;
    m.sourceMinX = p.sourceMinX;
    m.scale = p.scale;
    m.destinationMinX = p.destinationMinX;
    m.destinationMinY = p.destinationMinY;
    m.resultWidth = work.width;
    m.resultHeight = work.height;
    return m;
}

template <class Sink>
void splatProjectiveRow(const double* c, const SplatParams& p, const WarpSource& source,
                        const WarpTarget& work, int32_t j, Sink& sink, int32_t first = 0,
                        int32_t end = INT32_MAX) {
    const double y = j * p.step + p.sourceMinY;
    const ProjectiveRowMap m = rowMap(c, p, work);
    end = std::min(end, source.width);
    first = std::max(first, 0);
    if (first >= end) return;
    const uint32_t* row = source.row(j, first, end, rowScratch(source.width));
    if constexpr (std::is_same_v<Sink, BandSink>) {
        ProjectiveRowMap into = m;
        into.rowStep = static_cast<int32_t>(work.rowStep);
        splatProjectiveSpan(into, y, row, first, end, sink.low, sink.high, work.top);
    } else {
        const uint32_t rowOrder = static_cast<uint32_t>(j) * static_cast<uint32_t>(source.width) + 1;
        alignas(64) int32_t offsets[kProjectiveBlock];
        for (int32_t i0 = first; i0 < end; i0 += kProjectiveBlock) {
            const int32_t n = std::min(kProjectiveBlock, end - i0);
            projectiveBlockOffsets(m, y, i0, n, 0, work.height, offsets);
            for (int32_t k = 0; k < n; ++k) {
                if (offsets[k] < 0) continue;
                const int32_t py = offsets[k] / work.width, px = offsets[k] % work.width;
                sink.put(py, px, rowOrder + static_cast<uint32_t>(i0 + k), row[i0 + k]);
            }
        }
    }
}

// Keeps, per result pixel, the word (order << 32 | value) of the sample latest in source order, so
// that threads taking the source rows in any order leave what the row-by-row warp leaves. Runs of
// samples on one pixel (the source is sampled more densely than the result) store their last
// sample only, which saves most of the atomic updates.
struct StampSink {
    uint64_t* stamps;
    size_t width;
    size_t pending = SIZE_MAX;
    uint64_t pendingWord = 0;
    bool takes(int32_t) const { return true; }
    void put(int32_t py, int32_t px, uint32_t order, uint32_t value) {
        const size_t at = static_cast<size_t>(py) * width + static_cast<size_t>(px);
        if (at != pending) {
            flush();
            pending = at;
        }
        pendingWord = static_cast<uint64_t>(order) << 32 | value;
    }
    void flush() {
        if (pending == SIZE_MAX) return;
        std::atomic_ref<uint64_t> slot(stamps[pending]);
        uint64_t seen = slot.load(std::memory_order_relaxed);
        while (seen < pendingWord &&
               !slot.compare_exchange_weak(seen, pendingWord, std::memory_order_relaxed)) {
        }
        pending = SIZE_MAX;
    }
};

struct FreeDeleter {
    void operator()(void* q) const { std::free(q); }
};

// One chunk of source rows splatted into its own layer over the result: blocks of kLayerBlock
// pixels of a row, allocated as they are first reached, so a tilted or turned chunk holds little
// more than the pixels it covers. A word is the value with kLayerHit in its unused top byte for a
// hit, 0 for none; a value that uses the top byte is noted and the layers are given up. Within a
// chunk plain stores keep the latest sample; across chunks the merge takes the layers in order.
constexpr int32_t kLayerBlockShift = 10, kLayerBlock = 1 << kLayerBlockShift;
constexpr uint32_t kLayerHit = 0xFF000000u;

struct WarpLayer {
    std::vector<uint32_t*> blocks; // row-major, blocksPerRow a row; null where nothing landed
    WarpLayer() = default;
    WarpLayer(const WarpLayer&) = delete;
    WarpLayer& operator=(const WarpLayer&) = delete;
    ~WarpLayer() {
        for (uint32_t* b : blocks)
            std::free(b);
    }
};

struct LayerSink {
    WarpLayer* layer;
    size_t width, blocksPerRow;
    std::atomic<int64_t>* used; // bytes of all layers so far
    int64_t budget;
    std::atomic<bool>* over;
    uint32_t* block = nullptr;
    uint32_t topBytes = 0; // of every value stored
    size_t blockKey = SIZE_MAX;
    bool takes(int32_t) const { return true; }
    void put(int32_t py, int32_t px, uint32_t, uint32_t value) {
        const size_t key =
            static_cast<size_t>(py) * blocksPerRow + static_cast<size_t>(px >> kLayerBlockShift);
        if (key != blockKey) {
            uint32_t*& slot = layer->blocks[key];
            if (!slot) {
                // The last block of a row holds only the pixels left.
                const size_t start = static_cast<size_t>(px & -kLayerBlock);
                const size_t length = std::min<size_t>(kLayerBlock, width - start);
                const int64_t bytes = static_cast<int64_t>(length * sizeof(uint32_t));
                if (used->fetch_add(bytes, std::memory_order_relaxed) + bytes <= budget)
                    slot = static_cast<uint32_t*>(std::calloc(length, sizeof(uint32_t)));
                if (!slot) {
                    over->store(true, std::memory_order_relaxed);
                    return;
                }
            }
            block = slot;
            blockKey = key;
        }
        topBytes |= value;
        block[px & (kLayerBlock - 1)] = value | kLayerHit;
    }
};

// Rows of the result that source row j may reach: [low, high] as unrounded result-row values.
struct RowReach {
    double low, high;
};

template <class Map>
RowReach scanRowReach(const Map& map, const SplatParams& p, const WarpSource& source, int32_t j) {
    RowReach r{1e300, -1e300};
    const double y0 = j * p.step + p.sourceMinY;
    for (int32_t i = 0; i < source.width; ++i) {
        double x = i * p.step + p.sourceMinX, y = y0;
        map(x, y);
        const double fy = (y - p.destinationMinY) * p.scale;
        if (!std::isfinite(fy)) return {-1e300, 1e300};
        r.low = std::min(r.low, fy);
        r.high = std::max(r.high, fy);
    }
    return r;
}

struct ProjectiveMap {
    const double* c;
    void operator()(double& x, double& y) const { projectiveMapPoint(c, x, y); }
};

// One source row by the fastest form that gives the plain row's samples.
template <class Map, class Sink>
void splatMapped(const Map& map, const SplatParams& p, const WarpSource& source, const WarpTarget& work,
                 int32_t j, Sink& sink, int32_t first = 0, int32_t end = INT32_MAX) {
    if constexpr (std::is_same_v<Map, ProjectiveMap>)
        if (!p.clipSource && !p.clipResult)
            return splatProjectiveRow(map.c, p, source, work, j, sink, first, end);
    splatRow(map, p, source, work, j, sink, first, end);
}

struct EngineMap {
    CAttaccoDinamicoDlg engine;
    void operator()(double& x, double& y) const { engine.TransformPoint(&x, &y); }
};

// A projective map sends a row to a straight segment as long as the row does not cross the
// horizon: its ends then bound it (with a pixel to spare for rounding).
RowReach projectiveRowReach(const double* c, const SplatParams& p, const WarpSource& source, int32_t j) {
    const double y = j * p.step + p.sourceMinY;
    const double xa = p.sourceMinX, xb = (source.width - 1) * p.step + p.sourceMinX;
    const double da = c[6] * xa + c[7] * y + 1, db = c[6] * xb + c[7] * y + 1;
    if (!(da > 0 && db > 0) && !(da < 0 && db < 0)) return {-1e300, 1e300};
    double ax = xa, ay = y, bx = xb, by = y;
    projectiveMapPoint(c, ax, ay);
    projectiveMapPoint(c, bx, by);
    const double fa = (ay - p.destinationMinY) * p.scale, fb = (by - p.destinationMinY) * p.scale;
    if (!std::isfinite(fa) || !std::isfinite(fb)) return {-1e300, 1e300};
    return {std::min(fa, fb) - 1, std::max(fa, fb) + 1};
}

void reportRow(int16_t part, int32_t j, int32_t height) {
    const WarpState& w = warpState();
    const double parts = w.warpPartCount > 0 ? w.warpPartCount : 1;
    showTransformProgress(static_cast<int16_t>(roundToInt(part * 100 / parts + j * 100 / parts / height)));
}

// The row-band scheme: the result is cut into `bands` bands of rows that the threads take as they
// come free; a band splats, in source order, the samples of every source row that reach it. It needs
// no memory beyond the result. A projective map visits only the span of each row that reaches the
// band, so every sample is transformed about once; other maps transform the rows that cross from
// band to band once per band.
template <class Map>
void runWarpInBands(const Map& map, int16_t part, const SplatParams& p, const WarpSource& source,
                    const WarpTarget& work, int threads, int32_t bands) {
    const int32_t rows = source.height;
    bands = std::max(1, std::min(bands, work.height));
    // Which result rows each source row reaches, so that every band visits only its rows.
    // Left unwritten here: each thread writes a run of its own, so the threads share the first touch
    // of the memory.
    const std::unique_ptr<RowReach[]> reach(new RowReach[static_cast<size_t>(rows)]);
    onRowParts(rows, threads, [&](int32_t low, int32_t high) {
        for (int32_t j = low; j < high; ++j)
            if constexpr (std::is_same_v<Map, ProjectiveMap>)
                reach[static_cast<size_t>(j)] = projectiveRowReach(map.c, p, source, j);
            else
                reach[static_cast<size_t>(j)] = scanRowReach(map, p, source, j);
    });
    std::atomic<int32_t> nextBand{0}, bandsDone{0};
    auto takeBands = [&](bool caller) {
        for (;;) {
            const int32_t b = nextBand.fetch_add(1, std::memory_order_relaxed);
            if (b >= bands) break;
            BandSink sink{&work, static_cast<int32_t>(static_cast<int64_t>(work.height) * b / bands),
                          static_cast<int32_t>(static_cast<int64_t>(work.height) * (b + 1) / bands)};
            // Unfilled rows are made white as the source rows come to them, just before their first
            // sample, so that they are still in the cache when it comes.
            WhiteRows white{&work};
            for (int32_t j = 0; j < rows; ++j) {
                const RowReach& r = reach[static_cast<size_t>(j)];
                if (r.high > sink.low - 1 && r.low < sink.high) {
                    if (work.unfilled) {
                        // Rows the reach allows, with a row to spare on each side.
                        const int32_t a = r.low > sink.low
                                              ? static_cast<int32_t>(std::min<double>(r.low, sink.high)) - 1
                                              : sink.low;
                        const int32_t b = r.high < sink.high
                                              ? static_cast<int32_t>(std::max<double>(r.high, sink.low)) + 2
                                              : sink.high;
                        white.cover(std::max(a, sink.low), std::min(b, sink.high));
                    }
                    int32_t first = 0, end = source.width;
                    // A row reaching beyond the band on a side crosses its edge: find the span.
                    if constexpr (std::is_same_v<Map, ProjectiveMap>)
                        if (r.low < sink.low - 1 || r.high > sink.high + 1)
                            if (r.low > -1e299 && r.high < 1e299)
                                std::tie(first, end) =
                                    projectiveSubSpan(rowMap(map.c, p, work), j * p.step + p.sourceMinY, 0,
                                                      source.width, sink.low, sink.high);
                    splatMapped(map, p, source, work, j, sink, first, end);
                }
                // Progress in rows: the finished bands' share and this band's part of its own.
                if (caller)
                    reportRow(part,
                              static_cast<int32_t>(
                                  (int64_t(bandsDone.load(std::memory_order_relaxed)) * rows + j) / bands),
                              rows);
            }
            if (work.unfilled) white.cover(sink.low, sink.high); // rows no sample reached
            bandsDone.fetch_add(1, std::memory_order_relaxed);
        }
    };
    runSharedWork(threads, takeBands, [&] {
        const int64_t done = bandsDone.load(std::memory_order_relaxed);
        reportRow(part, static_cast<int32_t>(done * rows / bands) - 1, rows);
    });
}

// The stamp scheme: threads take chunks of source rows as they come free, so every sample is
// transformed once; the per-pixel stamps decide which sample stays, and a last pass copies the
// winners into the result. False (nothing done) when the stamp array cannot be had.
template <class Map>
bool runWarpByStamps(const Map& map, int16_t part, const SplatParams& p, const WarpSource& source,
                     const WarpTarget& work, int threads) {
    const int32_t rows = source.height;
    const size_t pixels = static_cast<size_t>(work.width) * static_cast<size_t>(work.height);
    // The order stamp is 32 bits and 0 means "no sample".
    if (int64_t(source.width) * rows >= int64_t(UINT32_MAX)) return false;
    if (static_cast<double>(pixels) * sizeof(uint64_t) > static_cast<double>(warpWorkMemory().stampBytes))
        return false;
    // calloc hands large blocks over as fresh zero pages, so the threads fault them in as they go
    // instead of one thread clearing them first.
    std::unique_ptr<uint64_t, FreeDeleter> stamps(
        static_cast<uint64_t*>(std::calloc(pixels, sizeof(uint64_t))));
    if (!stamps) return false;

    // Small chunks keep the threads busy to the end on a loaded machine.
    const int32_t chunk = std::max<int32_t>(1, rows / (threads * 16));
    std::atomic<int32_t> nextRow{0}, rowsDone{0};
    auto takeRows = [&](bool caller) {
        StampSink sink{stamps.get(), static_cast<size_t>(work.width)};
        for (;;) {
            const int32_t first = nextRow.fetch_add(chunk, std::memory_order_relaxed);
            if (first >= rows) break;
            const int32_t last = std::min(rows, first + chunk);
            for (int32_t j = first; j < last; ++j) {
                splatMapped(map, p, source, work, j, sink);
                const int32_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
                if (caller) reportRow(part, done - 1, rows);
            }
        }
        sink.flush();
    };
    runSharedWork(threads, takeRows,
                  [&] { reportRow(part, rowsDone.load(std::memory_order_relaxed) - 1, rows); });

    // Pixels no sample reached keep what the result held.
    if (work.rowStep == work.width) {
        keepStampedPixels(stamps.get(), work.top, pixels, threads);
    } else {
        onRowParts(work.height, threads, [&](int32_t low, int32_t high) {
            for (int32_t y = low; y < high; ++y)
                keepStampedPixels(stamps.get() + static_cast<size_t>(y) * static_cast<size_t>(work.width),
                                  work.row(y), static_cast<size_t>(work.width), 1);
        });
    }
    return true;
}

// The layered scheme: threads take chunks of source rows as they come free, so every sample is
// transformed once, each chunk into its own layer; then the layers are laid over the result in
// source order, row by row on all threads. A map that sends every chunk over most of the result
// (folds, squeezes) makes the layers outgrow `budget` (bytes); then, and for values that use the
// top byte, the result is left as it was and false returned.
template <class Map>
bool runWarpByLayers(const Map& map, int16_t part, const SplatParams& p, const WarpSource& source,
                     const WarpTarget& work, int threads, int64_t budget) {
    const int32_t rows = source.height;
    const int32_t chunks = std::min(rows, threads * 4);
    const size_t blocksPerRow = (static_cast<size_t>(work.width) + kLayerBlock - 1) / kLayerBlock;
    std::vector<WarpLayer> layers(static_cast<size_t>(chunks));
    std::atomic<int64_t> used{0};
    std::atomic<bool> over{false};
    std::atomic<int32_t> nextChunk{0}, rowsDone{0};
    auto takeChunks = [&](bool caller) {
        for (;;) {
            const int32_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) break;
            WarpLayer& layer = layers[static_cast<size_t>(c)];
            layer.blocks.assign(blocksPerRow * static_cast<size_t>(work.height), nullptr);
            LayerSink sink{&layer, static_cast<size_t>(work.width), blocksPerRow, &used, budget, &over};
            const int32_t first = static_cast<int32_t>(int64_t(rows) * c / chunks);
            const int32_t last = static_cast<int32_t>(int64_t(rows) * (c + 1) / chunks);
            for (int32_t j = first; j < last; ++j) {
                if (over.load(std::memory_order_relaxed)) return;
                splatMapped(map, p, source, work, j, sink);
                if (sink.topBytes & kLayerHit) over.store(true, std::memory_order_relaxed);
                const int32_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
                if (caller) reportRow(part, done - 1, rows);
            }
        }
    };
    runSharedWork(threads, takeChunks,
                  [&] { reportRow(part, rowsDone.load(std::memory_order_relaxed) - 1, rows); });
    if (over.load()) return false;

    // Pixels no sample reached keep what the result held.
    auto merge = [&](int t) {
        const int32_t low = static_cast<int32_t>(int64_t(work.height) * t / threads);
        const int32_t high = static_cast<int32_t>(int64_t(work.height) * (t + 1) / threads);
        const size_t width = static_cast<size_t>(work.width);
        for (int32_t y = low; y < high; ++y) {
            uint32_t* out = work.row(y);
            for (WarpLayer& layer : layers) {
                if (layer.blocks.empty()) continue;
                uint32_t** row = layer.blocks.data() + static_cast<size_t>(y) * blocksPerRow;
                for (size_t b = 0; b < blocksPerRow; ++b) {
                    const uint32_t* in = row[b];
                    if (!in) continue;
                    const size_t x0 = b * kLayerBlock, n = std::min<size_t>(kLayerBlock, width - x0);
                    for (size_t x = 0; x < n; ++x)
                        if (in[x] != 0) out[x0 + x] = in[x] & ~kLayerHit;
                    std::free(row[b]);
                    row[b] = nullptr;
                }
            }
        }
    };
    platform::runOnWorkers(threads, merge);
    return true;
}

template <class Map>
void runWarp(const Map& map, int16_t part, const SplatParams& p, const WarpSource& source,
             const WarpTarget& work, int threads) {
    const int32_t rows = source.height;
    threads = std::min(threads, rows);
    if (threads <= 1) {
        if (work.unfilled) fillRows(work, 0, work.height, 0xFFFFFF);
        BandSink sink{&work, 0, work.height};
        for (int32_t j = 0; j < rows; ++j) {
            splatMapped(map, p, source, work, j, sink);
            reportRow(part, j, rows);
        }
        return;
    }
    // A projective map (the dialog's default) splits by result rows at no cost in memory or work;
    // small bands let the threads share the work evenly.
    if constexpr (std::is_same_v<Map, ProjectiveMap>) {
        if (work.height >= 2 * threads) {
            runWarpInBands(map, part, p, source, work, threads, threads * 8);
            reportRow(part, rows - 1, rows);
            return;
        }
    }
    if (work.unfilled) {
        // The other schemes lay their samples over the result at the end: it is made white first.
        onRowParts(work.height, threads,
                   [&](int32_t low, int32_t high) { fillRows(work, low, high, 0xFFFFFF); });
        WarpTarget filled = work;
        filled.unfilled = false;
        return runWarp(map, part, p, source, filled, threads);
    }
    const double layerBytes =
        warpWorkMemory().layers * (static_cast<double>(work.width) * work.height * sizeof(uint32_t));
    const int64_t layerBudget = layerBytes < 9e18 ? static_cast<int64_t>(layerBytes) : INT64_MAX;
    if (runWarpByLayers(map, part, p, source, work, threads, layerBudget)) {
        reportRow(part, rows - 1, rows);
        return;
    }
    if (runWarpByStamps(map, part, p, source, work, threads)) {
        reportRow(part, rows - 1, rows);
        return;
    }
    if (work.height >= 2 * threads) {
        runWarpInBands(map, part, p, source, work, threads, threads);
        reportRow(part, rows - 1, rows);
        return;
    }
    runWarp(map, part, p, source, work, 1);
}

} // namespace

uint32_t isOddCount(int16_t n) {
    return (n & 1) ? 1u : 0u;
}

uint32_t pointInClipPolygon(const double* px, const double* py) {
    const std::vector<point2>& v = warpState().vertexBuffer;
    const double x = *px, y = *py;
    for (const point2& p : v)
        if (std::fabs(y - p.y) < 0.0001 && std::fabs(x - p.x) < 0.0001) return 1;
    int16_t count = 0;
    const size_t n = v.size();
    for (size_t k = 0; k < n; ++k) {
        const point2& a = v[k];
        const point2& b = v[(k + 1) % n];
        if (y > a.y && y > b.y) continue;
        if (y < a.y && y < b.y) continue;
        if (x > a.x && x > b.x) continue;
        const float xe = static_cast<float>((b.x - a.x) / (b.y - a.y) * (y - a.y) + a.x);
        if (xe > x) ++count;
    }
    return isOddCount(count);
}

bool computeAttachWarpBounds(const elemento& picture, int32_t clipHeader) {
    WarpState& w = warpState();
    const AttachState& at = attachState;
    const CAttaccoDinamicoDlg engine;
    const double x0 = picture.x(), y0 = picture.y();
    const double x1 = x0 + picture.f64(off::pictureWidth), y1 = y0 + picture.f64(off::pictureHeight);
    w.warpImageBox = {x0, y0, x1, y1};
    w.vertexBuffer.clear();

    std::vector<point2> polygon;
    if (clipHeader >= 3 && clipHeader <= drawing.elementCount) {
        const elemento& header = drawing.elementList.element(static_cast<size_t>(clipHeader));
        int32_t vertices = std::max<int32_t>(header.vertexCount(), 0);
        vertices = std::min(vertices, drawing.elementCount - clipHeader);
        for (int32_t k = 0; k <= vertices; ++k) {
            const elemento& e = drawing.elementList.element(static_cast<size_t>(clipHeader + k));
            polygon.push_back({e.x(), e.y()});
        }
    }
    const bool clip = !polygon.empty();

    double rx, ry;
    if (clip && at.clipMode != 2) {
        w.warpSourceBox = {};
        w.warpDestinationBox = {};
        for (const point2& p : polygon) {
            w.warpSourceBox.widen(p.x, p.y);
            w.vertexBuffer.push_back(p);
            double mx = p.x, my = p.y;
            engine.TransformPoint(&mx, &my);
            w.warpDestinationBox.widen(mx, my);
        }
        rx = w.warpDestinationBox.width() / w.warpSourceBox.width();
        ry = w.warpDestinationBox.height() / w.warpSourceBox.height();
    } else {
        w.warpSourceBox = w.warpImageBox;
        w.warpDestinationBox = {};
        const point2 corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (point2 c : corners) {
            engine.TransformPoint(&c.x, &c.y);
            w.warpDestinationBox.widen(c.x, c.y);
        }
        rx = w.warpDestinationBox.width() / w.warpSourceBox.width();
        ry = w.warpDestinationBox.height() / w.warpSourceBox.height();
        if (clip) {
            warpBox cut;
            for (const point2& p : polygon) {
                w.vertexBuffer.push_back(p);
                cut.widen(p.x, p.y);
            }
            warpBox& d = w.warpDestinationBox;
            d.minX = std::max(d.minX, cut.minX);
            d.minY = std::max(d.minY, cut.minY);
            d.maxX = std::min(d.maxX, cut.maxX);
            d.maxY = std::min(d.maxY, cut.maxY);
        }
    }
    const double sourceMinX = w.warpSourceBox.minX, sourceMinY = w.warpSourceBox.minY;
    w.warpImageOffsets[0] = x0 - sourceMinX;
    w.warpImageOffsets[1] = y0 - sourceMinY;
    w.warpImageOffsets[2] = x1 - sourceMinX;
    w.warpImageOffsets[3] = y1 - sourceMinY;

    const double sup = drawing.sheetUnitsPerPoint;
    // A flat source or result box, or a map that sent the corners nowhere, leaves nothing to warp.
    if (!finitePositive(rx) || !finitePositive(ry) || !finitePositive(sup)) return false;
    const double outW = w.warpDestinationBox.width() / sup * w.outputPixelsPerPoint;
    const double outH = w.warpDestinationBox.height() / sup * w.outputPixelsPerPoint;
    if (!toSize(outW, w.warpOutputSize[0]) || !toSize(outH, w.warpOutputSize[1])) return false;
    if (int64_t(w.warpOutputSize[0]) * w.warpOutputSize[1] > kMaxWarpPixels) return false;
    w.warpSamplingFactor = w.outputPixelsPerPoint * std::max(rx, ry) * 1.8;
    return finitePositive(w.warpSamplingFactor);
}

void computeWarpRasterSizes(bool clipPolygon, int32_t drawRect[4], int32_t resultSize[2]) {
    WarpState& w = warpState();
    const double sup = drawing.sheetUnitsPerPoint, f = w.warpSamplingFactor;
    const double width = std::trunc(w.warpImageBox.width()) / sup * f;
    const double height = std::trunc(w.warpImageBox.height()) / sup * f;
    if (!toSize(width, w.warpSourceSize[0])) w.warpSourceSize[0] = 0;
    if (!toSize(height, w.warpSourceSize[1])) w.warpSourceSize[1] = 0;
    if (clipPolygon && attachState.clipMode == 1) {
        for (int k = 0; k < 4; ++k) {
            const double v = w.warpImageOffsets[k] / sup * f;
            drawRect[k] = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(v) : 0;
        }
    } else {
        drawRect[0] = drawRect[1] = 0;
        drawRect[2] = w.warpSourceSize[0];
        drawRect[3] = w.warpSourceSize[1];
    }
    resultSize[0] = static_cast<int32_t>(w.warpOutputSize[0] / w.outputPixelsPerPoint);
    resultSize[1] = static_cast<int32_t>(w.warpOutputSize[1] / w.outputPixelsPerPoint);
}

void drawPictureInto(const WarpRaster& picture, WarpRaster& target, const int32_t rect[4]) {
    const int64_t rw = int64_t(rect[2]) - rect[0], rh = int64_t(rect[3]) - rect[1];
    if (rw <= 0 || rh <= 0 || picture.width <= 0 || picture.height <= 0) return;
    const int32_t xa = std::max<int32_t>(rect[0], 0),
                  xb = static_cast<int32_t>(std::min<int64_t>(rect[2], target.width));
    const int32_t ya = std::max<int32_t>(rect[1], 0),
                  yb = static_cast<int32_t>(std::min<int64_t>(rect[3], target.height));
    std::vector<int32_t> columns;
    for (int32_t x = xa; x < xb; ++x)
        columns.push_back(static_cast<int32_t>((x - rect[0]) * int64_t(picture.width) / rw));
    for (int32_t y = ya; y < yb; ++y) {
        const int32_t sy = static_cast<int32_t>((y - rect[1]) * int64_t(picture.height) / rh);
        const uint32_t* in =
            picture.pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(picture.width);
        uint32_t* out = target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width);
        for (int32_t x = xa; x < xb; ++x)
            out[x] = in[columns[static_cast<size_t>(x - xa)]];
    }
}

void warpImageForward(int16_t part, bool clipPolygon, const WarpRaster& source, WarpRaster& work,
                      int threads) {
    warpImageForward(part, clipPolygon, RasterSource(source), work, threads);
}

void warpImageForward(int16_t part, bool clipPolygon, const WarpSource& source, WarpRaster& work,
                      int threads) {
    warpImageForward(part, clipPolygon, source, WarpTarget::of(work), threads);
}

void warpImageForward(int16_t part, bool clipPolygon, const WarpSource& source, const WarpTarget& work,
                      int threads) {
    const WarpState& w = warpState();
    const AttachState& at = attachState;
    SplatParams p;
    p.step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
    p.scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
    p.sourceMinX = w.warpSourceBox.minX;
    p.sourceMinY = w.warpSourceBox.minY;
    p.destinationMinX = w.warpDestinationBox.minX;
    p.destinationMinY = w.warpDestinationBox.minY;
    p.clipSource = clipPolygon && at.clipMode == 1;
    p.clipResult = clipPolygon && at.clipMode == 2;
    if (work.width <= 0 || work.height <= 0) return;
    if (source.width <= 0 || source.height <= 0) {
        if (work.unfilled)
            onRowParts(work.height, threads,
                       [&](int32_t low, int32_t high) { fillRows(work, low, high, 0xFFFFFF); });
        return;
    }
    if (at.attachMode == 1 && at.perspectiveTransform)
        runWarp(ProjectiveMap{at.projectiveCoefficients}, part, p, source, work, threads);
    else
        runWarp(EngineMap{}, part, p, source, work, threads);
}

bool planAttachWarp(const elemento& picture, int32_t clipHeader, WarpPlan& plan) {
    WarpState& w = warpState();
    AttachState& at = attachState;
    plan = WarpPlan{};
    at.perspectiveTransform = at.perspectiveChoice == 1 ? 1 : 0;
    w.outputPixelsPerPoint = at.outputResolution / 72;
    CAttaccoDinamicoDlg().ComputeAttachTransform();
    if (!computeAttachWarpBounds(picture, clipHeader)) return false;
    plan.clip = !w.vertexBuffer.empty();
    computeWarpRasterSizes(plan.clip, plan.drawRect, plan.resultSize);
    if (w.warpSourceSize[0] <= 0 || w.warpSourceSize[1] <= 0) return false;
    return int64_t(w.warpSourceSize[0]) * w.warpSourceSize[1] <= kMaxWarpPixels;
}

void fillRaster(WarpRaster& raster, uint32_t value, int threads) {
    const size_t n = raster.pixels.size();
    threads = static_cast<int>(std::clamp<size_t>(n >> 18, 1, static_cast<size_t>(std::max(threads, 1))));
    auto fill = [&](int t) {
        std::fill(raster.pixels.begin() +
                      static_cast<ptrdiff_t>(n * static_cast<size_t>(t) / static_cast<size_t>(threads)),
                  raster.pixels.begin() +
                      static_cast<ptrdiff_t>(n * static_cast<size_t>(t + 1) / static_cast<size_t>(threads)),
                  value);
    };
    platform::runOnWorkers(threads, fill);
}

bool warpPictureIntoTarget(const elemento& picture, const WarpSourceMaker& makeSource,
                           const WarpTargetMaker& makeTarget, int32_t clipHeader, WarpOutcome& out,
                           int threads) {
    WarpState& w = warpState();
    out = WarpOutcome{};
    WarpPlan plan;
    if (!planAttachWarp(picture, clipHeader, plan)) return false;
    {
        // The source goes before the caller makes anything more of the result.
        const std::unique_ptr<WarpSource> source =
            makeSource(w.warpSourceSize[0], w.warpSourceSize[1], plan.drawRect);
        if (!source) return false;
        const WarpTarget target = makeTarget(w.warpOutputSize[0], w.warpOutputSize[1]);
        if (!target.top || target.width != w.warpOutputSize[0] || target.height != w.warpOutputSize[1])
            return false;
        w.warpPartCount = 1;
        warpImageForward(0, plan.clip, *source, target, threads);
    }
    out.pixelWidth = plan.resultSize[0];
    out.pixelHeight = plan.resultSize[1];
    out.box = w.warpDestinationBox;
    return true;
}

bool warpPictureFromSource(const elemento& picture, const WarpSourceMaker& makeSource, int32_t clipHeader,
                           WarpOutcome& out, int threads) {
    WarpRaster result;
    const auto makeTarget = [&result](int32_t width, int32_t height) {
        result = WarpRaster(width, height, WarpRaster::Unfilled{});
        WarpTarget target = WarpTarget::of(result);
        target.unfilled = true;
        return target;
    };
    if (!warpPictureIntoTarget(picture, makeSource, makeTarget, clipHeader, out, threads)) return false;
    out.result = std::move(result);
    return true;
}

namespace {
// A source raster of its own, white where the drawer leaves it.
class DrawnSource final : public WarpSource {
  public:
    DrawnSource(int32_t w, int32_t h, int threads) : WarpSource(w, h), raster(w, h, WarpRaster::Unfilled{}) {
        fillRaster(raster, 0xFFFFFF, threads);
    }
    const uint32_t* row(int32_t j, int32_t, int32_t, uint32_t*) const override {
        return raster.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(width);
    }
    WarpRaster raster;
};
} // namespace

WarpSourceMaker drawnSourceMaker(const WarpSourceDrawer& drawSource, int threads) {
    return [drawSource, threads](int32_t width, int32_t height,
                                 const int32_t rect[4]) -> std::unique_ptr<WarpSource> {
        auto source = std::make_unique<DrawnSource>(width, height, threads);
        if (!drawSource(source->raster, rect)) return nullptr;
        return source;
    };
}

bool warpPictureByAttachPoints(const elemento& picture, const WarpSourceDrawer& drawSource,
                               int32_t clipHeader, WarpOutcome& out, int threads) {
    return warpPictureFromSource(picture, drawnSourceMaker(drawSource, threads), clipHeader, out, threads);
}

bool warpPictureByAttachPoints(const elemento& picture, const WarpRaster& pictureRaster, int32_t clipHeader,
                               WarpOutcome& out, int threads) {
    const auto draw = [&pictureRaster](WarpRaster& source, const int32_t rect[4]) {
        drawPictureInto(pictureRaster, source, rect);
        return true;
    };
    return warpPictureByAttachPoints(picture, draw, clipHeader, out, threads);
}
