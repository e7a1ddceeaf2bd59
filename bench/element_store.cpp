// Fills a drawing to 450,000 mixed elements through addElement and prints the rate and the memory.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "Document.h"
#include "ElementBuilder.h"
#include "QtServices.h"
#include "State.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    platform::QtServices services;
    platform::setServices(&services);
    theDocument().OnNewDocument();

    const int target = drawing.elementCapacity;
    const auto start = std::chrono::steady_clock::now();
    int i = 0;
    while (drawing.elementCount < target) {
        const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
        switch (i % 8) {
        case 0: addElement(typeSegment, 0, x, y, 0, x + 8, y + 3, 0, 1, 1, 0); break;
        case 1: addElement(typeMarker, 0, x, y, 0, 2, 0, 0, 1, 2, 0); break;
        case 2: addElement(typeCircle, 0, x, y, 4, 0, 0, 0, 1, 3, 0); break;
        case 3: addElement(typeArc, 0, x, y, 4, 10, 90, 0, 1, 4, 0); break;
        case 4: addElement(typeText, 0, x, y, 0, 0, 0, 0, 0, 5, 0, "P" + std::to_string(i)); break;
        default:
            if (drawing.elementCount + 3 > target) {
                addElement(typeSegment, 0, x, y, 0, x + 1, y, 0, 1, 1, 0);
                break;
            }
            addElement(typePolygonHeader, 0, x, y, 0, 0, 0, 0, 1, 6, 0);
            addElement(typePolygonVertex, 0, x + 5, y, 0, 0, 0, 0, 0, 0, 0);
            addElement(typePolygonVertex, 0, x + 5, y + 5, 0, 0, 0, 0, 0, 0, 0);
            break;
        }
        ++i;
    }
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
