#include "MeshWarp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <tuple>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Element.h"
#include "Progress.h"
#include "ProjectiveSpan.h"
#include "Services.h"
#include "SharedWork.h"
#include "State.h"
#include "Undo.h"

namespace {

int meshColumns(const meshGrid& m) {
    return std::clamp<int>(m.columns, 0, kMaxMeshSize);
}
int meshRows(const meshGrid& m) {
    return std::clamp<int>(m.rows, 0, kMaxMeshSize);
}

// z of the cross product of (b - a) and (c - b).
double turn(const point2& a, const point2& b, const point2& c) {
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

} // namespace

warpBox meshNodeBox(const meshGrid& m) {
    warpBox box;
    for (int c = 0; c < meshColumns(m); ++c)
        for (int r = 0; r < meshRows(m); ++r)
            box.widen(m.nodeX(c, r), m.nodeY(c, r));
    return box;
}

void meshCellCorners(const meshGrid& m, int c, int r, point2 out[4]) {
    out[0] = {m.nodeX(c, r), m.nodeY(c, r)};
    out[1] = {m.nodeX(c, r + 1), m.nodeY(c, r + 1)};
    out[2] = {m.nodeX(c + 1, r + 1), m.nodeY(c + 1, r + 1)};
    out[3] = {m.nodeX(c + 1, r), m.nodeY(c + 1, r)};
}

void fillMesh(meshGrid& m, int columns, int rows, double columnDistance, double rowDistance, double startX,
              double startY) {
    m.columns = static_cast<int16_t>(std::clamp(columns, 2, kMaxMeshSize));
    m.rows = static_cast<int16_t>(std::clamp(rows, 2, kMaxMeshSize));
    for (int c = 0; c < m.columns; ++c)
        for (int r = 0; r < m.rows; ++r) {
            const double X = c * columnDistance + startX, Y = r * rowDistance + startY;
            worldPointToSheet(X, Y, m.nodeX(c, r), m.nodeY(c, r));
        }
}

void installMesh(int which, const meshGrid& made) {
    AttachState& at = attachState;
    meshGrid& target = which == 0 ? at.originMesh : at.destinationMesh;
    meshGrid& backup = which == 0 ? at.originMeshBackup : at.destinationMeshBackup;
    setUndoKind(which == 0 ? UndoKind::originMesh : UndoKind::destinationMesh);
    backup = target;
    target = made;
    interaction.selectionKind = which == 0 ? SelectionKind::originMesh : SelectionKind::destinationMesh;
}

std::string meshCellProblem(const meshGrid& m, const char* which) {
    int sign = 0;
    for (int c = 0; c + 1 < meshColumns(m); ++c)
        for (int r = 0; r + 1 < meshRows(m); ++r) {
            point2 v[4];
            meshCellCorners(m, c, r, v);
            bool bad = false;
            for (int k = 0; k < 4 && !bad; ++k) {
                if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y)) bad = true;
                const double t = turn(v[k], v[(k + 1) % 4], v[(k + 2) % 4]);
                const int s = t > 0 ? 1 : t < 0 ? -1 : 0;
                if (s == 0 || (sign != 0 && s != sign))
                    bad = true;
                else
                    sign = s;
            }
            if (bad)
                return std::string("Error: ") + which + " mesh cell at column " + std::to_string(c + 1) +
                       ", row " + std::to_string(r + 1) +
                       " is crossed, folded or flat. Move its nodes apart.";
        }
    return {};
}

bool checkMeshTransformInput(int32_t& picture) {
    const InteractionState& in = interaction;
    const AttachState& at = attachState;
    picture = 0;
    if (in.selectionActive && in.multipleSelection) {
        platform::messageBox(233);
        return false;
    }
    const int32_t k = in.selectedIndex;
    if (in.selectionActive && !isMeshSelectionKind(in.selectionKind) && k >= 3 && k <= drawing.elementCount &&
        static_cast<size_t>(k) <= drawing.elementList.size()) {
        const int32_t type = drawing.elementList.element(static_cast<size_t>(k)).type();
        if (type == typeMetafile || type == typeBitmap) picture = k;
    }
    if (!picture) {
        platform::messageBox(234);
        return false;
    }
    if (at.originMesh.columns <= 0 || at.originMesh.rows <= 0) {
        platform::messageBox(235);
        return false;
    }
    if (at.destinationMesh.columns <= 0 || at.destinationMesh.rows <= 0) {
        platform::messageBox(236);
        return false;
    }
    if (at.originMesh.columns != at.destinationMesh.columns ||
        at.originMesh.rows != at.destinationMesh.rows) {
        platform::messageBox(237);
        return false;
    }
    for (const auto& [mesh, name] :
         {std::pair{&at.originMesh, "Origin"}, std::pair{&at.destinationMesh, "Destination"}}) {
        const std::string problem = meshCellProblem(*mesh, name);
        if (!problem.empty()) {
            platform::messageBox(problem);
            return false;
        }
    }
    return true;
}

bool computeMeshWarpBounds(const elemento& picture) {
    WarpState& w = warpState();
    const warpBox origin = meshNodeBox(attachState.originMesh);
    const warpBox destination = meshNodeBox(attachState.destinationMesh);
    // The selection box serves as the scratch box of the two mesh boxes: it is left on the
    // destination mesh's box.
    double* box = interaction.selectionBox;
    box[0] = destination.minX;
    box[1] = destination.minY;
    box[2] = destination.maxX;
    box[3] = destination.maxY;
    const double x0 = picture.x(), y0 = picture.y();
    const double x1 = x0 + picture.f64(off::pictureWidth), y1 = y0 + picture.f64(off::pictureHeight);
    w.warpImageBox = {x0, y0, x1, y1};
    w.vertexBuffer.clear();
    w.warpSourceBox = origin;
    w.warpDestinationBox = destination;
    w.warpImageOffsets[0] = x0 - origin.minX;
    w.warpImageOffsets[1] = y0 - origin.minY;
    w.warpImageOffsets[2] = x1 - origin.minX;
    w.warpImageOffsets[3] = y1 - origin.minY;
    const double rx = destination.width() / origin.width(), ry = destination.height() / origin.height();
    const double sup = drawing.sheetUnitsPerPoint;
    if (!finitePositive(rx) || !finitePositive(ry) || !finitePositive(sup)) return false;
    if (!toSize(destination.width() / sup * w.outputPixelsPerPoint, w.warpOutputSize[0]) ||
        !toSize(destination.height() / sup * w.outputPixelsPerPoint, w.warpOutputSize[1]))
        return false;
    if (int64_t(w.warpOutputSize[0]) * w.warpOutputSize[1] > kMaxWarpPixels) return false;
    w.warpSamplingFactor = w.outputPixelsPerPoint * std::max(rx, ry) * 1.8;
    if (!finitePositive(w.warpSamplingFactor)) return false;
    const double f = w.warpSamplingFactor;
    if (!toSize(std::trunc(origin.width()) / sup * f, w.warpSourceSize[0]) ||
        !toSize(std::trunc(origin.height()) / sup * f, w.warpSourceSize[1]))
        return false;
    return int64_t(w.warpSourceSize[0]) * w.warpSourceSize[1] <= kMaxWarpPixels;
}

namespace {

// What the clip of one cell needs: its four corners, as the clip polygon holds them.
struct CellClip {
    point2 v[4];
};

// One cell's four-point map, taken from the engine after the cell's points were set.
struct CellMap {
    CellClip clip;
    bool projective = true;
    double c[8] = {};
    attachGeometryBlock g;
    int32_t firstRow = 0, endRow = 0; // source rows that can hold samples of the cell
};

struct SampleGrid {
    double step, scale;
    double sourceMinX, sourceMinY, destinationMinX, destinationMinY;
    int32_t width, height;             // source samples
    int32_t resultWidth, resultHeight; // result pixels
    double x(int32_t i) const { return i * step + sourceMinX; }
    double y(int32_t j) const { return j * step + sourceMinY; }
};

// The first sample index in [0, n] where `holds` is false, for a `holds` that is true up to some
// index and false from there on (samples lie in increasing x). `guess` is where to start looking.
template <class Holds> int32_t prefixEnd(const SampleGrid& s, double guess, Holds holds) {
    const int32_t n = s.width;
    int32_t i;
    if (std::isfinite(guess) && guess > -1.0 && guess < n + 1.0) {
        i = static_cast<int32_t>(guess);
        int steps = 0;
        while (i > 0 && !holds(s.x(i - 1)) && ++steps < 8)
            --i;
        while (i < n && holds(s.x(i)) && ++steps < 16)
            ++i;
        if ((i == 0 || holds(s.x(i - 1))) && (i == n || !holds(s.x(i)))) return i;
    }
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (holds(s.x(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

struct Span {
    int32_t first, end;
};

// Sorts a handful of values in place (std::sort on these tiny arrays draws false bounds warnings).
template <class T, class Less> void sortFew(T* a, int n, Less less) {
    for (int k = 1; k < n; ++k)
        for (int m = k; m > 0 && less(a[m], a[m - 1]); --m)
            std::swap(a[m], a[m - 1]);
}

// The samples of row j that the clip polygon of the cell takes, as ordered, disjoint spans: the
// same samples for which pointInClipPolygon holds with the cell's four corners in the vertex
// buffer. Along a row each edge's crossing test holds for a prefix of the samples (the samples
// left of a threshold), so the crossing count is a step function of the sample index and its odd
// stretches are spans; the points near a corner add a span each.
int cellRowSpans(const CellClip& cell, const SampleGrid& s, int32_t j, Span out[8]) {
    const double y = s.y(j);
    int32_t ends[4];
    int edges = 0;
    for (int k = 0; k < 4; ++k) {
        const point2& a = cell.v[k];
        const point2& b = cell.v[(k + 1) % 4];
        if (y > a.y && y > b.y) continue;
        if (y < a.y && y < b.y) continue;
        const float xe = static_cast<float>((b.x - a.x) / (b.y - a.y) * (y - a.y) + a.x);
        const auto holds = [&](double x) { return !(x > a.x && x > b.x) && xe > x; };
        const double limit = std::min<double>(std::max(a.x, b.x), xe);
        ends[edges++] = prefixEnd(s, (limit - s.sourceMinX) / s.step, holds);
    }
    sortFew(ends, edges, [](int32_t a, int32_t b) { return a < b; });
    Span spans[8];
    int n = 0;
    // Before ends[0] every counted edge holds; past each end one fewer.
    int32_t from = 0;
    for (int k = 0; k < edges; ++k) {
        if ((edges - k) % 2 == 1 && ends[k] > from) spans[n++] = {from, ends[k]};
        from = ends[k];
    }
    for (const point2& v : cell.v) {
        if (!(std::fabs(y - v.y) < 0.0001)) continue;
        const double guess = (v.x - s.sourceMinX) / s.step;
        const int32_t first = prefixEnd(s, guess, [&](double x) { return !(x - v.x > -0.0001); });
        const int32_t end = prefixEnd(s, guess, [&](double x) { return x - v.x < 0.0001; });
        if (end > first) spans[n++] = {first, end};
    }
    sortFew(spans, n, [](const Span& a, const Span& b) { return a.first < b.first; });
    int m = 0;
    for (int k = 0; k < n; ++k) {
        if (m > 0 && spans[k].first <= out[m - 1].end)
            out[m - 1].end = std::max(out[m - 1].end, spans[k].end);
        else
            out[m++] = spans[k];
    }
    return m;
}

struct ProjectiveCellMap {
    const double* c;
    void operator()(double& x, double& y) const { projectiveMapPoint(c, x, y); }
};

struct QuadCellMap {
    const attachGeometryBlock* g;
    void operator()(double& x, double& y) const { quadMapPoint(*g, false, &x, &y); }
};

// Writes straight into the result: one thread, in order.
struct DirectSink {
    uint32_t* pixels;
    size_t width;
    void put(int32_t px, int32_t py, uint32_t value) {
        pixels[static_cast<size_t>(py) * width + static_cast<size_t>(px)] = value;
    }
    void flush() {}
};

// Keeps per result pixel the word (unit << 32 | value) of the latest work unit that wrote it; a
// unit is taken by one thread, which writes its samples in order, so within a unit the last write
// wins and across units the later unit does: the order of one thread. Runs of samples on one pixel
// store only their last.
struct StampSink {
    uint64_t* stamps;
    size_t width;
    uint64_t unit; // 1-based, in the high word
    size_t pending = SIZE_MAX;
    uint64_t pendingWord = 0;
    void put(int32_t px, int32_t py, uint32_t value) {
        const size_t at = static_cast<size_t>(py) * width + static_cast<size_t>(px);
        if (at != pending) {
            flush();
            pending = at;
        }
        pendingWord = unit << 32 | value;
    }
    void flush() {
        if (pending == SIZE_MAX) return;
        std::atomic_ref<uint64_t> slot(stamps[pending]);
        uint64_t seen = slot.load(std::memory_order_relaxed);
        while ((seen >> 32) <= unit &&
               !slot.compare_exchange_weak(seen, pendingWord, std::memory_order_relaxed)) {
        }
        pending = SIZE_MAX;
    }
};

template <class Map, class Sink>
void splatCellRows(const Map& map, const CellMap& cell, const SampleGrid& s, const WarpRaster& source,
                   int32_t firstRow, int32_t endRow, Sink& sink) {
    const double w = s.resultWidth, h = s.resultHeight;
    Span spans[8];
    for (int32_t j = firstRow; j < endRow; ++j) {
        const int n = cellRowSpans(cell.clip, s, j, spans);
        if (!n) continue;
        const double y0 = s.y(j);
        const uint32_t* row =
            source.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(source.width);
        for (int k = 0; k < n; ++k)
            for (int32_t i = spans[k].first; i < spans[k].end; ++i) {
                double x = s.x(i), y = y0;
                map(x, y);
                const double fx = (x - s.destinationMinX) * s.scale;
                const double fy = (y - s.destinationMinY) * s.scale;
                // trunc(f) lies in [0, n) exactly when -1 < f < n; this also drops NaN and infinities.
                if (!(fx > -1.0 && fx < w && fy > -1.0 && fy < h)) continue;
                sink.put(static_cast<int32_t>(fx), static_cast<int32_t>(fy), row[i]);
            }
    }
    sink.flush();
}

template <class Sink>
void splatCell(const CellMap& cell, const SampleGrid& s, const WarpRaster& source, int32_t firstRow,
               int32_t endRow, Sink& sink) {
    if (cell.projective)
        splatCellRows(ProjectiveCellMap{cell.c}, cell, s, source, firstRow, endRow, sink);
    else
        splatCellRows(QuadCellMap{&cell.g}, cell, s, source, firstRow, endRow, sink);
}

// The engine's state that the warp borrows per cell.
struct SavedAttach {
    point2 origin[4];
    point2 destination[4];
    int32_t fourPoints;
    int32_t attachMode;
};

SavedAttach saveMeshAttachState() {
    SavedAttach s{};
    for (int n = 0; n < 4; ++n) {
        s.origin[n] = originAttachPoint(static_cast<int16_t>(n + 1));
        s.destination[n] = attachState.destinationPoints[n];
    }
    s.fourPoints = drawing.elementList.size() >= 2 ? drawing.elementList[1].i32(off::fourPoints) : 0;
    s.attachMode = attachState.attachMode;
    return s;
}

void restoreMeshAttachState(const SavedAttach& s) {
    CAttaccoDinamicoDlg engine;
    for (int n = 0; n < 4; ++n) {
        storeOriginAttachPoint(static_cast<int16_t>(n + 1), &s.origin[n].x, &s.origin[n].y);
        engine.SetDestinationPoint(static_cast<int16_t>(n + 1), &s.destination[n].x, &s.destination[n].y);
    }
    if (drawing.elementList.size() >= 2) drawing.elementList[1].setI32(off::fourPoints, s.fourPoints);
    attachState.attachMode = s.attachMode;
    // The view and the vectors go on with the map of the points in force, not the last cell's.
    engine.ComputeAttachTransform();
}

// Every cell's map and clip, in the warp's order: columns, and rows within a column. The cells are
// mapped four-point (the two-point map would give every cell the same similarity).
std::vector<CellMap> cellMaps(const SampleGrid& s) {
    AttachState& at = attachState;
    const meshGrid &o = at.originMesh, &d = at.destinationMesh;
    const int columns = std::min(meshColumns(o), meshColumns(d)), rows = std::min(meshRows(o), meshRows(d));
    std::vector<CellMap> cells;
    if (columns < 2 || rows < 2) return cells;
    cells.reserve(static_cast<size_t>(columns - 1) * static_cast<size_t>(rows - 1));
    const SavedAttach saved = saveMeshAttachState();
    at.attachMode = 1;
    CAttaccoDinamicoDlg engine;
    for (int c = 0; c + 1 < columns; ++c)
        for (int r = 0; r + 1 < rows; ++r) {
            CellMap cell;
            point2 to[4];
            meshCellCorners(o, c, r, cell.clip.v);
            meshCellCorners(d, c, r, to);
            for (int n = 0; n < 4; ++n) {
                storeOriginAttachPoint(static_cast<int16_t>(n + 1), &cell.clip.v[n].x, &cell.clip.v[n].y);
                engine.SetDestinationPoint(static_cast<int16_t>(n + 1), &to[n].x, &to[n].y);
            }
            engine.ComputeAttachTransform();
            cell.projective = at.perspectiveTransform != 0;
            std::copy(at.projectiveCoefficients, at.projectiveCoefficients + 8, cell.c);
            cell.g = at.attachGeometry;
            double low = 1e300, high = -1e300;
            for (const point2& v : cell.clip.v) {
                low = std::min(low, v.y);
                high = std::max(high, v.y);
            }
            // Rows a little beyond the corners cost nothing: their spans come out empty.
            const double first = std::floor((low - 0.001 - s.sourceMinY) / s.step) - 1;
            const double last = std::ceil((high + 0.001 - s.sourceMinY) / s.step) + 2;
            cell.firstRow = static_cast<int32_t>(std::clamp(first, 0.0, double(s.height)));
            cell.endRow = static_cast<int32_t>(std::clamp(last, 0.0, double(s.height)));
            cells.push_back(cell);
        }
    restoreMeshAttachState(saved);
    return cells;
}

void reportShare(int64_t done, int64_t total) {
    showTransformProgress(static_cast<int16_t>(total > 0 ? roundToInt(done * 100.0 / total) : 100));
}

} // namespace

namespace {

// The result rows a cell's samples can reach (unrounded, with a row to spare). A projective map
// sends the convex cell onto the convex quadrilateral of its corners' images unless the cell
// crosses the horizon; the clip's corner rule (within 0.0001) moves no sample by a result row. Only
// on a source row that passes exactly through a corner can the clip's crossing rule take samples
// beyond the cell: those rows are listed, and their spans looked at one by one.
struct CellReach {
    double low = -1e300, high = 1e300;
    bool anywhere = true;
    int32_t tieRows[4] = {};
    int ties = 0;
    double left = 0, right = 0; // the sheet x that the cell's samples lie within (but on tie rows)
};

CellReach cellReach(const CellMap& cell, const SampleGrid& s) {
    CellReach r;
    if (!cell.projective) return r;
    const double* c = cell.c;
    double low = 1e300, high = -1e300;
    int sign = 0;
    for (const point2& v : cell.clip.v) {
        const double den = c[6] * v.x + c[7] * v.y + 1;
        const int d = den > 0 ? 1 : den < 0 ? -1 : 0;
        if (d == 0 || (sign != 0 && d != sign)) return r;
        sign = d;
        double x = v.x, y = v.y;
        projectiveMapPoint(c, x, y);
        const double fy = (y - s.destinationMinY) * s.scale;
        if (!std::isfinite(fy)) return r;
        low = std::min(low, fy);
        high = std::max(high, fy);
    }
    r.low = low - 1;
    r.high = high + 1;
    r.anywhere = false;
    // The clip's crossings are rounded to float: a margin far wider than that rounding.
    double left = 1e300, right = -1e300;
    for (const point2& v : cell.clip.v) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
    }
    const double margin = 0.001 + 1e-5 * std::max(std::fabs(left), std::fabs(right));
    r.left = left - margin;
    r.right = right + margin;
    // Rows through a corner, where the clip's crossing rule can take samples beyond the cell.
    for (const point2& v : cell.clip.v) {
        const double at = std::floor((v.y - s.sourceMinY) / s.step);
        if (!(at > -2 && at < s.height + 1.0)) continue;
        for (int32_t j = static_cast<int32_t>(at) - 1; j <= static_cast<int32_t>(at) + 2; ++j)
            if (j >= cell.firstRow && j < cell.endRow && s.y(j) == v.y && r.ties < 4 &&
                std::find(r.tieRows, r.tieRows + r.ties, j) == r.tieRows + r.ties)
                r.tieRows[r.ties++] = j;
    }
    return r;
}

// Result rows [low, high) written straight, in the warp's order.
struct Band {
    uint32_t* pixels;
    size_t width;
    int32_t low, high;
};

template <class Map>
void sweepSpan(const Map& map, const SampleGrid& s, const uint32_t* row, double y0, int32_t first,
               int32_t end, const Band& band) {
    const double w = s.resultWidth, h = s.resultHeight;
    for (int32_t i = first; i < end; ++i) {
        double x = s.x(i), y = y0;
        map(x, y);
        const double fx = (x - s.destinationMinX) * s.scale;
        const double fy = (y - s.destinationMinY) * s.scale;
        // trunc(f) lies in [0, n) exactly when -1 < f < n; this also drops NaN and infinities.
        if (!(fx > -1.0 && fx < w && fy > -1.0 && fy < h)) continue;
        const int32_t py = static_cast<int32_t>(fy);
        if (py < band.low || py >= band.high) continue;
        band.pixels[static_cast<size_t>(py) * band.width + static_cast<size_t>(static_cast<int32_t>(fx))] =
            row[i];
    }
}

ProjectiveRowMap cellRowMap(const CellMap& cell, const SampleGrid& s) {
    ProjectiveRowMap m;
    m.c = cell.c;
    m.step = s.step;
    m.sourceMinX = s.sourceMinX;
    m.scale = s.scale;
    m.destinationMinX = s.destinationMinX;
    m.destinationMinY = s.destinationMinY;
    m.resultWidth = s.resultWidth;
    m.resultHeight = s.resultHeight;
    return m;
}

// The whole warp restricted to one band of result rows: cells in order, rows in order within a
// cell, skipping what cannot reach the band. The spans of a cell's rows are worked out as they come
// (no plan is kept: fresh memory costs more than working them out again).
void sweepBand(const std::vector<CellMap>& cells, const std::vector<CellReach>& reach, const SampleGrid& s,
               const WarpRaster& source, const Band& band,
               const std::function<void(size_t, double)>& progress) {
    const bool whole = band.low == 0 && band.high == s.resultHeight;
    Span spans[8];
    for (size_t k = 0; k < cells.size(); ++k) {
        const CellReach& r = reach[k];
        const bool meets = whole || r.anywhere || !(r.high < band.low || r.low > band.high);
        if (!meets && r.ties == 0) continue;
        const CellMap& cell = cells[k];
        const ProjectiveRowMap map = cellRowMap(cell, s);
        // Rows wholly inside the band need no look at where they land.
        const bool inside = whole || (!r.anywhere && r.low >= band.low && r.high <= band.high);
        for (int32_t j = cell.firstRow; j < cell.endRow; ++j) {
            if (progress && ((j - cell.firstRow) & 63) == 63)
                progress(k, double(j - cell.firstRow) / (cell.endRow - cell.firstRow));
            const bool tie = r.ties > 0 && std::find(r.tieRows, r.tieRows + r.ties, j) != r.tieRows + r.ties;
            if (!meets && !tie) continue;
            const double y0 = s.y(j);
            if (!inside && !r.anywhere && !tie) {
                // The row's samples in the cell lie between its left and right: if that stretch
                // lands wholly beyond the band, the row is passed over before its spans are found.
                const double* c = cell.c;
                const double da = c[6] * r.left + c[7] * y0 + 1, db = c[6] * r.right + c[7] * y0 + 1;
                if ((da > 0 && db > 0) || (da < 0 && db < 0)) {
                    double ax = r.left, ay = y0, bx = r.right, by = y0;
                    projectiveMapPoint(c, ax, ay);
                    projectiveMapPoint(c, bx, by);
                    const double fa = (ay - s.destinationMinY) * s.scale,
                                 fb = (by - s.destinationMinY) * s.scale;
                    if (std::isfinite(fa) && std::isfinite(fb) &&
                        (std::max(fa, fb) + 1 < band.low || std::min(fa, fb) - 1 > band.high))
                        continue;
                }
            }
            const int n = cellRowSpans(cell.clip, s, j, spans);
            const uint32_t* row =
                source.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(source.width);
            // A cell reads a narrow strip of each source row, too short for the processor to see the
            // stream coming: the same strip two rows on is asked for ahead.
            if (n > 0 && j + 2 < cell.endRow) {
                const uint32_t* ahead = row + 2 * static_cast<size_t>(source.width);
                for (int32_t i = spans[0].first; i < spans[n - 1].end; i += 16)
                    __builtin_prefetch(ahead + i);
            }
            for (int m = 0; m < n; ++m) {
                const Span span = spans[m];
                if (!cell.projective) {
                    sweepSpan(QuadCellMap{&cell.g}, s, row, y0, span.first, span.end, band);
                    continue;
                }
                int32_t first = span.first, end = span.end;
                if (!(inside && !tie) && !r.anywhere) {
                    // A span that does not cross the horizon lands on a straight segment: its ends
                    // bound the rows it reaches. One that crosses the band's edge is cut to its part
                    // in the band; one that crosses the horizon is looked at whole.
                    const double* c = cell.c;
                    const double xa = s.x(first), xb = s.x(end - 1);
                    const double da = c[6] * xa + c[7] * y0 + 1, db = c[6] * xb + c[7] * y0 + 1;
                    if (!(da > 0 && db > 0) && !(da < 0 && db < 0)) {
                        splatProjectiveSpan(map, y0, row, first, end, band.low, band.high, band.pixels);
                        continue;
                    }
                    double ax = xa, ay = y0, bx = xb, by = y0;
                    projectiveMapPoint(cell.c, ax, ay);
                    projectiveMapPoint(cell.c, bx, by);
                    const double fa = (ay - s.destinationMinY) * s.scale,
                                 fb = (by - s.destinationMinY) * s.scale;
                    const double low = std::min(fa, fb) - 1, high = std::max(fa, fb) + 1;
                    if (!std::isfinite(fa) || !std::isfinite(fb)) {
                        splatProjectiveSpan(map, y0, row, first, end, band.low, band.high, band.pixels);
                        continue;
                    }
                    if (high < band.low || low > band.high) continue;
                    if (low < band.low || high > band.high)
                        std::tie(first, end) =
                            projectiveSubSpan(map, y0, span.first, span.end, band.low, band.high);
                }
                splatProjectiveSpan(map, y0, row, first, end, band.low, band.high, band.pixels);
            }
        }
        if (progress) progress(k, 1.0);
    }
}

} // namespace

void warpImageByMesh(const WarpRaster& source, WarpRaster& work, int threads) {
    WarpState& w = warpState();
    attachState.clipMode = 1;
    SampleGrid s;
    s.step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
    s.scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
    s.sourceMinX = w.warpSourceBox.minX;
    s.sourceMinY = w.warpSourceBox.minY;
    s.destinationMinX = w.warpDestinationBox.minX;
    s.destinationMinY = w.warpDestinationBox.minY;
    s.width = source.width;
    s.height = source.height;
    s.resultWidth = work.width;
    s.resultHeight = work.height;
    if (source.width <= 0 || source.height <= 0 || work.width <= 0 || work.height <= 0) return;
    if (!std::isfinite(s.step) || !(s.step > 0)) return;
    const std::vector<CellMap> cells = cellMaps(s);
    if (cells.empty()) return;
    w.warpPartCount = static_cast<int16_t>(std::clamp<size_t>(cells.size(), 1, 32767));
    const bool projective = cells.front().projective;

    // Projective cells, or one thread: the result cut into bands of rows that the threads take as
    // they come free; each band runs the whole warp in order, visiting only the rows of the cells
    // that reach it, and writes its own rows only.
    if (projective || threads <= 1) {
        std::vector<CellReach> reach;
        reach.reserve(cells.size());
        for (const CellMap& cell : cells)
            reach.push_back(cellReach(cell, s));
        threads = std::max(1, std::min(threads, work.height / 2));
        const int32_t bands = threads > 1 ? threads * 8 : 1;
        std::atomic<int32_t> nextBand{0}, bandsDone{0};
        const int64_t total = int64_t(bands) * static_cast<int64_t>(cells.size());
        auto takeBands = [&](bool caller) {
            for (;;) {
                const int32_t b = nextBand.fetch_add(1, std::memory_order_relaxed);
                if (b >= bands) break;
                const Band band{work.pixels.data(), static_cast<size_t>(work.width),
                                static_cast<int32_t>(int64_t(work.height) * b / bands),
                                static_cast<int32_t>(int64_t(work.height) * (b + 1) / bands)};
                std::function<void(size_t, double)> progress;
                if (caller)
                    progress = [&](size_t k, double fraction) {
                        const double done =
                            double(bandsDone.load(std::memory_order_relaxed)) * double(cells.size()) +
                            double(k) + fraction;
                        showTransformProgress(static_cast<int16_t>(roundToInt(done * 100.0 / double(total))));
                    };
                sweepBand(cells, reach, s, source, band, progress);
                bandsDone.fetch_add(1, std::memory_order_relaxed);
            }
        };
        // While the other threads finish their bands the caller tells how many are done, so that
        // the bar keeps moving when the caller's own bands were the first to end.
        runSharedWork(threads, takeBands, [&] {
            const double done = double(bandsDone.load(std::memory_order_relaxed)) * double(cells.size());
            showTransformProgress(static_cast<int16_t>(roundToInt(done * 100.0 / double(total))));
        });
        reportShare(1, 1);
        return;
    }

    int64_t totalRows = 0;
    for (const CellMap& c : cells)
        totalRows += c.endRow - c.firstRow;

    // Work units: runs of rows of one cell, in the warp's order.
    struct Unit {
        int32_t cell, firstRow, endRow;
    };
    std::vector<Unit> units;
    const int32_t unitRows =
        threads > 1 ? static_cast<int32_t>(std::max<int64_t>(4, totalRows / (int64_t(threads) * 64)))
                    : INT32_MAX;
    for (size_t k = 0; k < cells.size(); ++k)
        for (int32_t j = cells[k].firstRow; j < cells[k].endRow;
             j = j + std::min(unitRows, cells[k].endRow - j))
            units.push_back({static_cast<int32_t>(k), j, j + std::min(unitRows, cells[k].endRow - j)});

    std::unique_ptr<uint64_t[]> stamps;
    const size_t pixels = work.pixels.size();
    if (threads > 1 && units.size() > 1 && units.size() < (size_t(1) << 31) &&
        static_cast<double>(pixels) * sizeof(uint64_t) <= static_cast<double>(warpWorkMemory().stampBytes))
        stamps.reset(new (std::nothrow) uint64_t[pixels]());
    if (!stamps) {
        DirectSink sink{work.pixels.data(), static_cast<size_t>(work.width)};
        int64_t done = 0;
        for (const Unit& u : units) {
            splatCell(cells[static_cast<size_t>(u.cell)], s, source, u.firstRow, u.endRow, sink);
            done += u.endRow - u.firstRow;
            reportShare(done, totalRows);
        }
        reportShare(totalRows, totalRows);
        return;
    }

    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), units.size()));
    std::atomic<size_t> next{0};
    std::atomic<int64_t> rowsDone{0};
    auto take = [&](bool caller) {
        for (;;) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= units.size()) break;
            const Unit& u = units[k];
            StampSink sink{stamps.get(), static_cast<size_t>(work.width), static_cast<uint64_t>(k) + 1};
            splatCell(cells[static_cast<size_t>(u.cell)], s, source, u.firstRow, u.endRow, sink);
            const int64_t done = rowsDone.fetch_add(u.endRow - u.firstRow, std::memory_order_relaxed) +
                                 (u.endRow - u.firstRow);
            if (caller) reportShare(done, totalRows);
        }
    };
    // Units are taken from a shared count: where no worker is free, the caller takes them all.
    platform::runOnWorkers(threads, [&](int t) { take(t == 0); });
    // Pixels no sample reached keep what the result held.
    keepStampedPixels(stamps.get(), work.pixels.data(), pixels, threads);
    reportShare(totalRows, totalRows);
}

bool warpPictureByMesh(const elemento& picture, const WarpSourceDrawer& drawSource, WarpOutcome& out,
                       int threads) {
    WarpState& w = warpState();
    AttachState& at = attachState;
    out = WarpOutcome{};
    at.perspectiveTransform = at.perspectiveChoice == 1 ? 1 : 0;
    w.outputPixelsPerPoint = at.outputResolution / 72;
    if (!computeMeshWarpBounds(picture)) return false;
    const double sup = drawing.sheetUnitsPerPoint, f = w.warpSamplingFactor;
    int32_t rect[4];
    for (int k = 0; k < 4; ++k) {
        const double v = w.warpImageOffsets[k] / sup * f;
        rect[k] = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(v) : 0;
    }
    WarpRaster result;
    {
        WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
        if (!drawSource(source, rect)) return false;
        result = WarpRaster(w.warpOutputSize[0], w.warpOutputSize[1]);
        warpImageByMesh(source, result, threads);
    }
    out.result = std::move(result);
    out.pixelWidth = static_cast<int32_t>(w.warpOutputSize[0] / w.outputPixelsPerPoint);
    out.pixelHeight = static_cast<int32_t>(w.warpOutputSize[1] / w.outputPixelsPerPoint);
    out.box = w.warpDestinationBox;
    return true;
}

bool warpPictureByMesh(const elemento& picture, const WarpRaster& pictureRaster, WarpOutcome& out,
                       int threads) {
    const auto draw = [&pictureRaster](WarpRaster& source, const int32_t rect[4]) {
        drawPictureInto(pictureRaster, source, rect);
        return true;
    };
    return warpPictureByMesh(picture, draw, out, threads);
}
