// An 80-megapixel scan (10000 x 8000, 24 bits, generated here) shown whole in a 1280 x 800 view, as
// Zoom all shows it: the repaint of the view's own surface, where the scan is averaged from its
// reduced copies. Each run is a fresh process (no warm caches from an earlier run); the figures are
// the medians of the runs: the first repaint (nearest samples, the reduced copies only started), the
// time until the reduced copies are ready, and the repaints after that.
// Target: a repaint under 30 ms.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "PictureSizes.h"
#include "Renderer.h"
#include "State.h"
#include "Zoom.h"
#include "qt/DeviceContext.h"

namespace {

double repaintMs(QImage& target) {
    target.fill(Qt::white);
    const auto start = std::chrono::steady_clock::now();
    {
        platform::DeviceContext dc(&target);
        dc.setViewSurface(true);
        redrawDrawing(dc);
    }
    return seconds(std::chrono::steady_clock::now() - start) * 1000.0;
}

// One run in this fresh process: reports the first repaint, the time until the reduced copies are
// ready and the repaints after that, in milliseconds.
int runOnce(int argc, char** argv, int32_t w, int32_t h) {
    BenchSeams seams;
    QGuiApplication app(argc, argv);
    theDocument().OnNewDocument();
    imaging::CDIBSectionLite scan;
    if (!scan.create(w, h, 24)) {
        std::fprintf(stderr, "cannot allocate the scan\n");
        return 1;
    }
    // Colour ramps ruled with one-pixel lines every 50 pixels.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = scan.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool line = x % 50 == 0 || y % 50 == 0;
            row[3 * x + 0] = line ? 0 : uint8_t(x * 255 / w);
            row[3 * x + 1] = line ? 0 : uint8_t(y * 255 / h);
            row[3 * x + 2] = line ? 0 : uint8_t(128 + (x ^ y) % 64);
        }
    }
    interaction.currentPoint = {0, 0, 0};
    drawing.countBeforeAdd = drawing.elementCount;
    preparePictureSlot();
    const imaging::PictureSizes sizes = imaging::rasterImportSizes(w, h, 300);
    pictures::addBitmapElement(std::move(scan), sizes.pixelWidth16(), sizes.pixelHeight16(), sizes.width,
                               sizes.height);
    QImage view(1280, 800, QImage::Format_RGB32);
    // Zoom all: the scan fills the view.
    viewState.zoomScale = std::min((1280.0 - 15) / sizes.width, (800.0 - 15) / sizes.height);
    viewState.scrollOriginX = viewState.scrollOriginY = -7;
    updateZoomDependents();

    const double first = repaintMs(view);
    const auto start = std::chrono::steady_clock::now();
    pictures::finishReducedCopies();
    const double ready = seconds(std::chrono::steady_clock::now() - start) * 1000.0 + first;
    std::vector<double> repaints;
    for (int i = 0; i < 5; ++i)
        repaints.push_back(repaintMs(view));
    reportFigure("first", first);
    reportFigure("ready", ready);
    reportFigure("repaint", runsMedian(repaints));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int32_t w = 10000, h = 8000;
    if (isBenchChild(argc, argv)) return runOnce(argc, argv, w, h);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    printLoad();
    const Figures f = freshRuns(runs, {});
    if (f.count("repaint") == 0 || f.at("repaint").size() != static_cast<size_t>(runs)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const auto median = [&](const char* name) { return runsMedian(f, name); };
    std::printf("scan %d x %d, 24 bits, shown whole in a 1280 x 800 view; medians of %d fresh processes\n", w,
                h, runs);
    std::printf("first repaint (nearest samples, reduced copies started): %.1f ms\n", median("first"));
    std::printf("reduced copies ready after: %.0f ms\n", median("ready"));
    std::printf("repaint at zoom all, averaged: %.1f ms (target under 30 ms)\n", median("repaint"));
    printLoad();
    return 0;
}
