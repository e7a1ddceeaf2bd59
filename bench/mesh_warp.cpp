// The mesh warp of a 48-megapixel picture with 2 x 2, 9 x 9 and 50 x 50 cells beside one warp of the
// same picture by four attach points (the mesh's corners onto the destination mesh's corners), at
// the Image Transformation dialog's defaults (150 dpi, perspective). Each run is a child process
// that allocates its result afresh (first-touch page faults included, as a user's command meets
// them); the figure is the median of the runs (VELLUMO_BENCH_RUNS, default 5), on one thread and on
// several, with the machine's load.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Wall and processor seconds (all threads) of one run: on a loaded machine the processor time tells
// the work apart from waiting for a core.
struct Timing {
    double wall = -1, cpu = -1;
};

// The medians of `runs` children, each running `work` once.
template <class F> Timing medianOfFresh(int runs, F work) {
    std::vector<double> t, c;
    for (int i = 0; i < runs; ++i) {
        int fd[2];
        if (pipe(fd) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            const auto start = std::chrono::steady_clock::now();
            const double cpu0 = cpuSeconds();
            work();
            const double s[2] = {seconds(std::chrono::steady_clock::now() - start), cpuSeconds() - cpu0};
            const bool sent = write(fd[1], s, sizeof s) == static_cast<ssize_t>(sizeof s);
            _exit(sent ? 0 : 1);
        }
        close(fd[1]);
        double s[2] = {};
        const bool got = read(fd[0], s, sizeof s) == static_cast<ssize_t>(sizeof s);
        close(fd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got) {
            t.push_back(s[0]);
            c.push_back(s[1]);
        }
    }
    if (t.empty()) return {};
    std::sort(t.begin(), t.end());
    std::sort(c.begin(), c.end());
    return {t[t.size() / 2], c[c.size() / 2]};
}

} // namespace

int main() {
    BenchSeams seams;
    theDocument().OnNewDocument();
    const char* env = std::getenv("VELLUMO_BENCH_RUNS");
    const int runs = env ? std::max(1, std::atoi(env)) : 5;
    const int threads = static_cast<int>(std::min(8u, std::max(2u, std::thread::hardware_concurrency())));

    // An 8000 x 6000 scan imported at 300 dpi, over which the meshes lie.
    const int pw = 8000, ph = 6000;
    WarpRaster picture(pw, ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) picture.at(x, y) = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    elemento pic;
    pic.setType(typeBitmap);
    pic.setX(600);
    pic.setY(600);
    pic.setF64(off::pictureWidth, 6500);
    pic.setF64(off::pictureHeight, 4900);
    attachState.attachMode = 1;
    attachState.perspectiveChoice = 1;
    attachState.outputResolution = 150;
    std::printf("picture %d x %d (%.0f megapixels), result at 150 dpi, perspective cells\n", pw, ph, pw * ph / 1e6);
    printLoad();

    // One warp by attach points: the picture's corners onto the destination mesh's corners.
    {
        const point2 o[4] = {{600, 5500}, {600, 600}, {7100, 600}, {7100, 5500}};
        CAttaccoDinamicoDlg engine;
        for (int i = 0; i < 4; ++i) {
            const point2 d = keystone(o[i]);
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
            engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &d.x, &d.y);
        }
    }
    WarpPlan plan;
    if (!planAttachWarp(pic, 0, plan)) {
        std::printf("attach warp plan failed\n");
        return 1;
    }
    Timing attach[2];
    {
        const WarpState& w = warpState();
        WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
        drawPictureInto(picture, source, plan.drawRect);
        std::printf("attach warp: source %d x %d samples, result %d x %d\n", source.width, source.height,
                    w.warpOutputSize[0], w.warpOutputSize[1]);
        for (int k = 0; k < 2; ++k) {
            const int t = k == 0 ? 1 : threads;
            attach[k] = medianOfFresh(runs, [&] {
                WarpRaster result(warpState().warpOutputSize[0], warpState().warpOutputSize[1]);
                warpImageForward(0, false, source, result, t);
            });
            std::printf("  attach points, %d thread%s: %.3f s (processor %.3f s)\n", t, t == 1 ? "" : "s", attach[k].wall,
                        attach[k].cpu);
        }
    }

    bool within = true;
    for (int cells : {2, 9, 50}) {
        attachState.originMesh = mesh(cells, false);
        attachState.destinationMesh = mesh(cells, true);
        warpState().outputPixelsPerPoint = attachState.outputResolution / 72;
        attachState.perspectiveTransform = 1;
        if (!computeMeshWarpBounds(pic)) {
            std::printf("mesh warp bounds failed\n");
            return 1;
        }
        const WarpState& w = warpState();
        WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
        int32_t rect[4];
        for (int k = 0; k < 4; ++k)
            rect[k] = static_cast<int32_t>(w.warpImageOffsets[k] / drawing.sheetUnitsPerPoint * w.warpSamplingFactor);
        drawPictureInto(picture, source, rect);
        std::printf("mesh %d x %d cells: source %d x %d samples, result %d x %d\n", cells, cells, source.width,
                    source.height, w.warpOutputSize[0], w.warpOutputSize[1]);
        for (int k = 0; k < 2; ++k) {
            const int t = k == 0 ? 1 : threads;
            const Timing s = medianOfFresh(runs, [&] {
                WarpRaster result(warpState().warpOutputSize[0], warpState().warpOutputSize[1]);
                warpImageByMesh(source, result, t);
            });
            const double ratio = s.wall / attach[k].wall, cpuRatio = s.cpu / attach[k].cpu;
            within = within && ratio <= 1.5;
            std::printf("  mesh, %d thread%s: %.3f s (processor %.3f s): %.2f x the attach warp's time, %.2f x its "
                        "processor time\n",
                        t, t == 1 ? "" : "s", s.wall, s.cpu, ratio, cpuRatio);
        }
    }
    printLoad();
    std::printf("every mesh warp within 1.5 x the attach warp: %s\n", within ? "yes" : "NO");
    return 0;
}
