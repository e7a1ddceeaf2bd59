// The mesh warp of a 48-megapixel picture with 2 x 2, 9 x 9 and 50 x 50 cells beside one warp of the
// same picture by four attach points (the mesh's corners onto the destination mesh's corners), at
// the Image Transformation dialog's defaults (150 dpi, perspective). Each run is a fresh process
// that allocates its result afresh (first-touch page faults included, as a user's command meets
// them); the figure is the median of the runs (VELLUMO_BENCH_RUNS, at least and by default 5), on
// one thread and on several, with the machine's load. The target is on processor time (the wall
// time of a loaded machine says more about the other work on it): every mesh warp within 1.5 x the
// attach warp's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "MeshWarp.h"
#include "State.h"
#include "Warp.h"

namespace {

// A mild keystone of the sheet: the destination of every node.
point2 keystone(point2 p) {
    const double u = (p.x - 600) / 6500, v = (p.y - 600) / 4900;
    return {p.x + 50 - 100 * u * v + 60 * v, p.y - 50 + 80 * u * (1 - v) + 30 * u};
}

meshGrid mesh(int cells, bool destination) {
    meshGrid m;
    m.columns = m.rows = static_cast<int16_t>(cells + 1);
    for (int c = 0; c <= cells; ++c)
        for (int r = 0; r <= cells; ++r) {
            point2 p{600 + 6500.0 * c / cells, 5500 - 4900.0 * r / cells};
            if (destination) p = keystone(p);
            m.nodeX(c, r) = p.x;
            m.nodeY(c, r) = p.y;
        }
    return m;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// An 8000 x 6000 scan imported at 300 dpi, over which the meshes lie.
constexpr int kPictureWidth = 8000, kPictureHeight = 6000;

WarpRaster scan() {
    WarpRaster picture(kPictureWidth, kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            picture.at(x, y) = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    return picture;
}

elemento pictureRecord() {
    elemento pic;
    pic.setType(typeBitmap);
    pic.setX(600);
    pic.setY(600);
    pic.setF64(off::pictureWidth, 6500);
    pic.setF64(off::pictureHeight, 4900);
    return pic;
}

void setUp() {
    theDocument().OnNewDocument();
    attachState.attachMode = 1;
    attachState.perspectiveChoice = 1;
    attachState.outputResolution = 150;
}

// Reports the wall and processor seconds (all threads) of `work`: on a loaded machine the processor
// time tells the work apart from waiting for a core.
template <class F> void timeWork(F work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    work();
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("cpu", cpuSeconds() - cpu0);
}

// "attach <threads>": one warp by attach points, the picture's corners onto the destination mesh's
// corners; the result is allocated afresh, as the command meets it.
int childAttach(int threads) {
    setUp();
    const point2 o[4] = {{600, 5500}, {600, 600}, {7100, 600}, {7100, 5500}};
    CAttaccoDinamicoDlg engine;
    for (int i = 0; i < 4; ++i) {
        const point2 d = keystone(o[i]);
        storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
        engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &d.x, &d.y);
    }
    WarpPlan plan;
    if (!planAttachWarp(pictureRecord(), 0, plan)) return 1;
    const WarpState& w = warpState();
    WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
    drawPictureInto(scan(), source, plan.drawRect);
    reportFigure("samples", double(source.width) * source.height);
    timeWork([&] {
        WarpRaster result(w.warpOutputSize[0], w.warpOutputSize[1]);
        warpImageForward(0, false, source, result, threads);
    });
    return 0;
}

// "mesh <cells> <threads>": the mesh warp of the same picture with cells x cells cells.
int childMesh(int cells, int threads) {
    setUp();
    attachState.originMesh = mesh(cells, false);
    attachState.destinationMesh = mesh(cells, true);
    warpState().outputPixelsPerPoint = attachState.outputResolution / 72;
    attachState.perspectiveTransform = 1;
    if (!computeMeshWarpBounds(pictureRecord())) return 1;
    const WarpState& w = warpState();
    WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
    int32_t rect[4];
    for (int k = 0; k < 4; ++k)
        rect[k] =
            static_cast<int32_t>(w.warpImageOffsets[k] / drawing.sheetUnitsPerPoint * w.warpSamplingFactor);
    drawPictureInto(scan(), source, rect);
    reportFigure("samples", double(source.width) * source.height);
    timeWork([&] {
        WarpRaster result(w.warpOutputSize[0], w.warpOutputSize[1]);
        warpImageByMesh(source, result, threads);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (isBenchChild(argc, argv)) {
        const std::string what = argc > 2 ? argv[2] : "";
        if (what == "attach" && argc > 3) return childAttach(std::atoi(argv[3]));
        if (what == "mesh" && argc > 4) return childMesh(std::atoi(argv[3]), std::atoi(argv[4]));
        return 1;
    }
    const char* env = std::getenv("VELLUMO_BENCH_RUNS");
    const int runs = env ? std::max(5, std::atoi(env)) : 5;
    const int threads = static_cast<int>(std::min(8u, std::max(2u, std::thread::hardware_concurrency())));
    std::printf("picture %d x %d (%.0f megapixels), result at 150 dpi, perspective cells; medians of %d "
                "runs, each in "
                "a fresh process, the configurations in turn\n",
                kPictureWidth, kPictureHeight, kPictureWidth * kPictureHeight / 1e6, runs);
    printLoad();

    // Every configuration once per round, the order shifted each round, so that a change of the
    // machine's load falls on all of them.
    const int meshCells[] = {2, 9, 50};
    struct Config {
        std::vector<std::string> args;
        Figures figures;
    };
    std::vector<Config> configs;
    for (int t : {1, threads}) {
        configs.push_back({{"attach", std::to_string(t)}, {}});
        for (int cells : meshCells)
            configs.push_back({{"mesh", std::to_string(cells), std::to_string(t)}, {}});
    }
    const size_t n = configs.size();
    for (int run = 0; run < runs; ++run)
        for (size_t k = 0; k < n; ++k) {
            Config& c = configs[(k + static_cast<size_t>(run)) % n];
            if (!freshRun(c.args, c.figures)) std::fprintf(stderr, "a benchmark run failed\n");
        }

    bool within = true;
    for (size_t k = 0; k < n; k += 4) {
        const int t = k == 0 ? 1 : threads;
        const double aw = runsMedian(configs[k].figures, "seconds"),
                     ac = runsMedian(configs[k].figures, "cpu");
        std::printf("attach points, %d thread%s: %.3f s (processor %.3f s)\n", t, t == 1 ? "" : "s", aw, ac);
        for (size_t m = 1; m < 4; ++m) {
            const Figures& f = configs[k + m].figures;
            const double mw = runsMedian(f, "seconds"), mc = runsMedian(f, "cpu");
            within = within && mc <= 1.5 * ac;
            std::printf("  mesh %d x %d cells, %d thread%s: %.3f s (processor %.3f s): %.2f x the attach "
                        "warp's time, "
                        "%.2f x its processor time\n",
                        meshCells[m - 1], meshCells[m - 1], t, t == 1 ? "" : "s", mw, mc, mw / aw, mc / ac);
        }
    }
    printLoad();
    std::printf("every mesh warp within 1.5 x the attach warp's processor time: %s\n", within ? "yes" : "NO");
    return 0;
}
