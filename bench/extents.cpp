// The drawing's extents (View > Zoom extents) of a drawing of 450,000 elements, each measurement in a
// fresh process: by the walk over every record, and through the spatial index, once with the index
// already built by an earlier repaint and once with the index built inside the measurement (the
// first extents after a drawing is read). Medians of 7 runs, the modes in turn.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "ElementIndex.h"
#include "State.h"
#include "Zoom.h"
#include "qt/QtServices.h"

namespace {

int child(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    platform::QtServices services;
    const platform::ScopedSeam<platform::Services> servicesSeam(platform::services(), &services);
    theDocument().OnNewDocument();
    fillMixedDrawing(drawing.elementCapacity);
    viewState.zoomScale = 1;
    viewState.textScale = 1;
    const std::string mode = argc > 2 ? argv[2] : "walk";
    elementIndexUse() = mode != "walk";
    if (mode == "index") {
        std::lock_guard<std::mutex> lock(drawingIndexMutex());
        drawingIndex();
    }
    double v[6];
    const auto start = std::chrono::steady_clock::now();
    computeExtents(v[0], v[1], v[2], v[3], v[4], v[5]);
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("width", v[4]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return child(argc, argv);
    printLoad();
    constexpr int kRuns = 7;
    const char* modes[] = {"walk", "index", "indexFirst"};
    Figures f[3];
    for (int i = 0; i < kRuns; ++i)
        for (int m = 0; m < 3; ++m)
            freshRun({modes[m]}, f[m]);
    std::printf("extents of %d elements, medians of %d fresh processes:\n", kElementStoreCapacity, kRuns);
    std::printf("  walk over every record:            %7.2f ms\n", runsMedian(f[0], "seconds") * 1e3);
    std::printf("  through the index (already built): %7.2f ms\n", runsMedian(f[1], "seconds") * 1e3);
    std::printf("  through the index, built first:    %7.2f ms\n", runsMedian(f[2], "seconds") * 1e3);
    if (runsMedian(f[0], "width") != runsMedian(f[1], "width")) std::printf("  the widths differ!\n");
    printLoad();
    return 0;
}
