// Moves and deletes 100,000 selected elements of a drawing of 450,000, and takes each back with
// Undo; each measurement in a fresh process, medians printed. Targets: each step under 100 ms.
// Beside the wall time the process's processor time is printed: on a machine shared with other
// work the wall time also holds the time spent waiting for a processor.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "Editing.h"
#include "State.h"
#include "Undo.h"
#include "qt/QtServices.h"

namespace {

constexpr int kSelected = 100000;

// Every fourth or fifth unit of the drawing selected, about kSelected in all, polygons whole.
void selectSpread() {
    int32_t units = 0;
    for (int32_t k = 3; k <= drawing.elementCount; ++k)
        if (drawing.elementList[static_cast<size_t>(k - 1)].type() != typePolygonVertex) ++units;
    const double step = static_cast<double>(units) / kSelected;
    double next = 0;
    int32_t unit = 0, selected = 0;
    for (int32_t k = 3; k <= drawing.elementCount && selected < kSelected; ++k) {
        elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
        if (e.type() == typePolygonVertex) continue;
        if (unit++ >= next) {
            e.setSelected(1);
            ++selected;
            next += step;
        }
    }
    interaction.selectionActive = 1;
    interaction.multipleSelection = 1;
    interaction.selectedCount = selected;
    interaction.selectionKind = SelectionKind::segment;
}

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs f and reports its wall time as `name` and its processor time as `name`Cpu.
template <class F> void timed(const std::string& name, F f) {
    const double cpu = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    reportFigure(name.c_str(), seconds(std::chrono::steady_clock::now() - start));
    reportFigure((name + "Cpu").c_str(), processorSeconds() - cpu);
}

int child(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    platform::QtServices services;
    const platform::ScopedSeam<platform::Services> servicesSeam(platform::services(), &services);
    theDocument().OnNewDocument();
    fillMixedDrawing(drawing.elementCapacity);
    selectSpread();
    reportFigure("elements", drawing.elementCount);
    reportFigure("selected", interaction.selectedCount);
    const std::string what = argc > 2 ? argv[2] : "move";
    if (what == "move") {
        interaction.moveVector = {12.5, -7.25, 0};
        timed("step", [] { moveSelection(); });
        timed("undo", [] { performUndo(); });
    } else {
        const int32_t before = drawing.elementCount;
        timed("step", [] { deleteSelection(); });
        reportFigure("removed", before - drawing.elementCount);
        timed("undo", [] { performUndo(); });
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return child(argc, argv);
    printLoad();
    constexpr int kRuns = 5;
    for (const char* what : {"move", "delete"}) {
        const Figures f = freshRuns(kRuns, {what});
        std::printf("%s of %.0f selected among %.0f elements: %.1f ms (processor %.1f ms), its undo %.1f ms "
                    "(processor %.1f ms); target < 100 ms each; medians of %d fresh processes\n",
                    what, runsMedian(f, "selected"), runsMedian(f, "elements"), runsMedian(f, "step") * 1e3,
                    runsMedian(f, "stepCpu") * 1e3, runsMedian(f, "undo") * 1e3,
                    runsMedian(f, "undoCpu") * 1e3, kRuns);
    }
    printLoad();
    return 0;
}
