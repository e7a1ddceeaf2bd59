// Writes the export of a full drawing (450,000 elements: segments, markers, circles, arcs, texts
// and polygons) as DXF and as DWG in each version the writer writes, and prints the elements per
// second of each with the DWG/DXF ratio. Each figure is the median of several runs, each run a
// fresh process (so no run profits from another's warm allocator), the formats taking turns
// within each round so that the machine's load weighs on all alike; the load is printed before
// and after. The processor time of the write is given too, as wall time on a loaded machine says
// little.
// Usage: bench_dwg_write [runs, default 5]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DwgDxfExport.h"
#include "KitFiles.h"

using namespace kit;

namespace {

// One timed write in this fresh process: `type` 0 DWG or 1 DXF, `code` the version.
int child(int type, int code) {
    BenchSeams seams;
    theDocument().OnNewDocument();
    drawing.worldUnitsPerSheetUnit = 0.01;
    drawing.worldUnitsPerPoint = 0.01 * 254 / 72;
    fillMixedDrawing();
    const auto db = dwgexport::buildExportDatabase();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vellumo_bench_write_" + std::to_string(::getpid())))
            .string();
    const auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    const double cpuStart = cpu();
    const auto start = std::chrono::steady_clock::now();
    writeFile(*db, path, static_cast<SaveType>(type), code, 16);
    const double t = seconds(std::chrono::steady_clock::now() - start);
    const double c = cpu() - cpuStart;
    const auto bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    const std::string tag = std::to_string(type) + "_" + std::to_string(code);
    reportFigure(("wall_" + tag).c_str(), t);
    reportFigure(("cpu_" + tag).c_str(), c);
    reportFigure("elements", static_cast<double>(drawing.elementCount - 2));
    reportFigure("entities", static_cast<double>(db->modelSpace().entities.size()));
    reportFigure(("bytes_" + tag).c_str(), static_cast<double>(bytes));
    return 0;
}

struct Figure {
    double seconds = 0, cpu = 0, bytes = 0;
};

Figure figureOf(const Figures& runs, int type, int code) {
    const std::string tag = std::to_string(type) + "_" + std::to_string(code);
    return {runsMedian(runs, "wall_" + tag), runsMedian(runs, "cpu_" + tag),
            runsMedian(runs, "bytes_" + tag)};
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc == 4 ? child(std::atoi(argv[2]), std::atoi(argv[3])) : 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    printLoad();
    const std::pair<int, const char*> versions[] = {
        {21, "DWG R14:  "}, {23, "DWG R2000:"}, {25, "DWG R2004:"}, {27, "DWG R2007:"}, {29, "DWG R2010:"}};
    Figures all;
    for (int i = 0; i < runs; ++i) {
        if (!freshRun({"1", "23"}, all)) std::fprintf(stderr, "a DXF run failed\n");
        for (const auto& [code, name] : versions)
            if (!freshRun({"0", std::to_string(code)}, all)) std::fprintf(stderr, "a %s run failed\n", name);
    }
    const Figure dxf = figureOf(all, 1, 23);
    if (dxf.seconds <= 0) {
        std::fprintf(stderr, "the DXF runs failed\n");
        return 1;
    }
    const double elements = runsMedian(all, "elements");
    std::printf("%.0f elements (%.0f entities), median of %d runs, each in a fresh process\n", elements,
                runsMedian(all, "entities"), runs);
    std::printf("DXF R2000:  %.3f s, %9.0f elements/s, %.1f MB; processor %.3f s, %9.0f elements/s\n",
                dxf.seconds, elements / dxf.seconds, dxf.bytes / 1e6, dxf.cpu, elements / dxf.cpu);
    for (const auto& [code, name] : versions) {
        const Figure dwg = figureOf(all, 0, code);
        if (dwg.seconds <= 0) {
            std::printf("%s failed\n", name);
            continue;
        }
        const double rate = elements / dwg.seconds;
        std::printf("%s  %.3f s, %9.0f elements/s, %.1f MB; %.2f times the DXF time; processor %.3f s, %9.0f "
                    "elements/s, "
                    "%.2f times the DXF's; targets >= 1000000 elements/s: %s, not slower than DXF: %s\n",
                    name, dwg.seconds, rate, dwg.bytes / 1e6, dwg.seconds / dxf.seconds, dwg.cpu,
                    elements / dwg.cpu, dwg.cpu / dxf.cpu, rate >= 1e6 ? "met" : "NOT met",
                    dwg.seconds <= dxf.seconds ? "met" : "NOT met");
    }
    printLoad();
    return 0;
}
