#include "Warp.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <type_traits>

#include "AttachEngine.h"
#include "Progress.h"
#include "State.h"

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

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// A size in whole pixels, truncated toward zero; false when it is not a usable raster size.
bool toSize(double v, int32_t& out) {
    if (!(v >= 1) || v >= 2147483647.0) return false;
    out = static_cast<int32_t>(v);
    return true;
}

struct SplatParams {
    double step, scale;
    double sourceMinX, sourceMinY, destinationMinX, destinationMinY;
    bool clipSource, clipResult;
};

// One source row pushed into the result rows [bandLow, bandHigh). The arithmetic is the same for
// every caller, so a band sees exactly the samples the plain row-by-row order would give it.
template <class Map>
void splatRow(const Map& map, const SplatParams& p, const WarpRaster& source, WarpRaster& work, int32_t j,
              int32_t bandLow, int32_t bandHigh) {
    const double y0 = j * p.step + p.sourceMinY;
    const uint32_t* row = source.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(source.width);
    const double w = work.width, h = work.height;
    for (int32_t i = 0; i < source.width; ++i) {
        double x = i * p.step + p.sourceMinX;
        double y = y0;
        if (p.clipSource && !pointInClipPolygon(&x, &y)) continue;
        map(x, y);
        const double fx = (x - p.destinationMinX) * p.scale;
        const double fy = (y - p.destinationMinY) * p.scale;
        // trunc(f) lies in [0, n) exactly when -1 < f < n; this also drops NaN and infinities.
        if (!(fx > -1.0 && fx < w && fy > -1.0 && fy < h)) continue;
        const int32_t py = static_cast<int32_t>(fy);
        if (py < bandLow || py >= bandHigh) continue;
        if (p.clipResult && !pointInClipPolygon(&x, &y)) continue;
        work.pixels[static_cast<size_t>(py) * static_cast<size_t>(work.width) + static_cast<size_t>(fx)] = row[i];
    }
}

// Rows of the result that source row j may reach: [low, high] as unrounded result-row values.
struct RowReach {
    double low, high;
};

template <class Map>
RowReach scanRowReach(const Map& map, const SplatParams& p, const WarpRaster& source, int32_t j) {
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

struct EngineMap {
    CAttaccoDinamicoDlg engine;
    void operator()(double& x, double& y) const { engine.TransformPoint(&x, &y); }
};

// A projective map sends a row to a straight segment as long as the row does not cross the
// horizon: its ends then bound it (with a pixel to spare for rounding).
RowReach projectiveRowReach(const double* c, const SplatParams& p, const WarpRaster& source, int32_t j) {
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

template <class Map>
void runWarp(const Map& map, int16_t part, const SplatParams& p, const WarpRaster& source, WarpRaster& work,
             int threads) {
    const int32_t rows = source.height;
    if (threads <= 1 || work.height < 2 * threads) {
        for (int32_t j = 0; j < rows; ++j) {
            splatRow(map, p, source, work, j, 0, work.height);
            reportRow(part, j, rows);
        }
        return;
    }
    // Which result rows each source row reaches, so that every band visits only its rows.
    std::vector<RowReach> reach(static_cast<size_t>(rows));
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int32_t j = t; j < rows; j += threads)
                    if constexpr (std::is_same_v<Map, ProjectiveMap>)
                        reach[static_cast<size_t>(j)] = projectiveRowReach(map.c, p, source, j);
                    else
                        reach[static_cast<size_t>(j)] = scanRowReach(map, p, source, j);
            });
        for (std::thread& th : pool) th.join();
    }
    auto band = [&](int t) {
        const int32_t low = static_cast<int32_t>(static_cast<int64_t>(work.height) * t / threads);
        const int32_t high = static_cast<int32_t>(static_cast<int64_t>(work.height) * (t + 1) / threads);
        for (int32_t j = 0; j < rows; ++j) {
            const RowReach& r = reach[static_cast<size_t>(j)];
            if (r.high > low - 1 && r.low < high) splatRow(map, p, source, work, j, low, high);
            if (t == 0) reportRow(part, j, rows);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(band, t);
    band(0);
    for (std::thread& th : pool) th.join();
}

} // namespace

uint32_t isOddCount(int16_t n) { return (n & 1) ? 1u : 0u; }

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
    const int32_t xa = std::max<int32_t>(rect[0], 0), xb = static_cast<int32_t>(std::min<int64_t>(rect[2], target.width));
    const int32_t ya = std::max<int32_t>(rect[1], 0), yb = static_cast<int32_t>(std::min<int64_t>(rect[3], target.height));
    std::vector<int32_t> columns;
    for (int32_t x = xa; x < xb; ++x) columns.push_back(static_cast<int32_t>((x - rect[0]) * int64_t(picture.width) / rw));
    for (int32_t y = ya; y < yb; ++y) {
        const int32_t sy = static_cast<int32_t>((y - rect[1]) * int64_t(picture.height) / rh);
        const uint32_t* in = picture.pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(picture.width);
        uint32_t* out = target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width);
        for (int32_t x = xa; x < xb; ++x) out[x] = in[columns[static_cast<size_t>(x - xa)]];
    }
}

void warpImageForward(int16_t part, bool clipPolygon, const WarpRaster& source, WarpRaster& work, int threads) {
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
    if (source.width <= 0 || source.height <= 0 || work.width <= 0 || work.height <= 0) return;
    if (at.attachMode == 1 && at.perspectiveTransform)
        runWarp(ProjectiveMap{at.projectiveCoefficients}, part, p, source, work, threads);
    else
        runWarp(EngineMap{}, part, p, source, work, threads);
}

bool warpPictureByAttachPoints(const elemento& picture, const WarpRaster& pictureRaster, int32_t clipHeader,
                               WarpOutcome& out, int threads) {
    WarpState& w = warpState();
    AttachState& at = attachState;
    out = WarpOutcome{};
    at.perspectiveTransform = at.perspectiveChoice == 1 ? 1 : 0;
    w.outputPixelsPerPoint = at.outputResolution / 72;
    if (!computeAttachWarpBounds(picture, clipHeader)) return false;
    const bool clip = !w.vertexBuffer.empty();
    int32_t drawRect[4], resultSize[2];
    computeWarpRasterSizes(clip, drawRect, resultSize);
    if (w.warpSourceSize[0] <= 0 || w.warpSourceSize[1] <= 0) return false;
    if (int64_t(w.warpSourceSize[0]) * w.warpSourceSize[1] > kMaxWarpPixels) return false;
    WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
    drawPictureInto(pictureRaster, source, drawRect);
    out.result = WarpRaster(w.warpOutputSize[0], w.warpOutputSize[1]);
    w.warpPartCount = 1;
    warpImageForward(0, clip, source, out.result, threads);
    out.pixelWidth = resultSize[0];
    out.pixelHeight = resultSize[1];
    out.box = w.warpDestinationBox;
    return true;
}
