// Fills a drawing to 450,000 mixed elements through addElement and prints the rate and the memory.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "BenchSeams.h"
#include "Document.h"
#include "BenchDrawing.h"
#include "QtServices.h"
#include "State.h"

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    platform::QtServices services;
    platform::setServices(&services);
    theDocument().OnNewDocument();

    const int target = drawing.elementCapacity;
    const auto start = std::chrono::steady_clock::now();
    fillMixedDrawing(target);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double records = static_cast<double>(drawing.elementCount) * sizeof(elemento);
    const double heap = static_cast<double>(drawing.elementList.capacityBytes());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("elements: %d\n", drawing.elementCount);
    std::printf("fill time: %.3f s (target < 0.5 s)\n", seconds);
    std::printf("elements per second: %.0f\n", drawing.elementCount / seconds);
    std::printf("record bytes: %.1f MB, store heap bytes: %.1f MB, ratio %.2f (target < 1.3)\n", records / 1e6,
                heap / 1e6, heap / records);
    std::printf("peak resident memory of the process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    platform::setServices(nullptr);
    return 0;
}
