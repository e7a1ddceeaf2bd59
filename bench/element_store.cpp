// Fills a drawing to 450,000 mixed elements through addElement, each run in a fresh process, and
// prints the median time and rate, the store's memory and the process's peak resident memory.
// Targets: the fill in under 0.5 s; store heap bytes under 1.3 times the record bytes.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "State.h"
#include "qt/QtServices.h"

namespace {

int child(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    platform::QtServices services;
    const platform::ScopedSeam<platform::Services> servicesSeam(platform::services(), &services);
    theDocument().OnNewDocument();

    const int target = drawing.elementCapacity;
    const auto start = std::chrono::steady_clock::now();
    fillMixedDrawing(target);
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("elements", drawing.elementCount);
    reportFigure("recordBytes", static_cast<double>(drawing.elementCount) * sizeof(elemento));
    reportFigure("heapBytes", static_cast<double>(drawing.elementList.capacityBytes()));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    reportFigure("peakResidentBytes", usage.ru_maxrss * 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return child(argc, argv);
    printLoad();
    constexpr int kRuns = 7;
    const Figures f = freshRuns(kRuns, {});
    const double s = runsMedian(f, "seconds"), elements = runsMedian(f, "elements");
    const double records = runsMedian(f, "recordBytes"), heap = runsMedian(f, "heapBytes");
    std::printf("elements: %.0f; medians of %d runs, each in a fresh process\n", elements, kRuns);
    std::printf("fill time: %.3f s (target < 0.5 s)\n", s);
    std::printf("elements per second: %.0f\n", elements / s);
    std::printf("record bytes: %.1f MB, store heap bytes: %.1f MB, ratio %.2f (target < 1.3)\n",
                records / 1e6, heap / 1e6, heap / records);
    std::printf("peak resident memory of the process: %.1f MB\n", runsMedian(f, "peakResidentBytes") / 1e6);
    printLoad();
    return 0;
}
