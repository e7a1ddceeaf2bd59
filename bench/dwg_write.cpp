// Writes the export of a full drawing (450,000 elements: segments, markers, circles, arcs, texts
// and polygons) as DXF and as DWG in each version the writer writes, and prints the elements per
// second of each with the DWG/DXF ratio. Each figure is the median of several runs, each run a
// fresh process (so no run profits from another's warm allocator), with the machine load beside;
// the processor time of the write is given too, as wall time on a loaded machine says little.
// Usage: bench_dwg_write [runs, default 5]
//        bench_dwg_write --one <0 DWG | 1 DXF> <version code>   (one timed run; prints wall and processor seconds)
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

int oneRun(int type, int code) {
    BenchSeams seams;
    theDocument().OnNewDocument();
    drawing.worldUnitsPerSheetUnit = 0.01;
    drawing.worldUnitsPerPoint = 0.01 * 254 / 72;
    fillMixedDrawing();
    const auto db = dwgexport::buildExportDatabase();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vellumo_bench_write_" + std::to_string(::getpid()))).string();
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
    std::printf("%.6f %.6f %zu %zu %lld\n", t, c, static_cast<std::size_t>(drawing.elementCount) - 2,
                db->modelSpace().entities.size(), static_cast<long long>(bytes));
    return 0;
}

struct Figure {
    double seconds = 0, cpu = 0;
    long elements = 0, entities = 0, bytes = 0;
};

Figure medianOf(const char* self, int runs, int type, int code) {
    std::vector<double> times, cpus;
    Figure f;
    for (int i = 0; i < runs; ++i) {
        const std::string cmd = std::string("'") + self + "' --one " + std::to_string(type) + " " + std::to_string(code);
        FILE* p = popen(cmd.c_str(), "r");
        double t = 0, c = 0;
        if (p) {
            if (std::fscanf(p, "%lf %lf %ld %ld %ld", &t, &c, &f.elements, &f.entities, &f.bytes) != 5) t = 0;
            pclose(p);
        }
        if (t > 0) {
            times.push_back(t);
            cpus.push_back(c);
        }
    }
    if (times.empty()) return f;
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    f.seconds = times[times.size() / 2];
    f.cpu = cpus[cpus.size() / 2];
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one") return oneRun(std::atoi(argv[2]), std::atoi(argv[3]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    printLoad();
    const Figure dxf = medianOf(argv[0], runs, 1, 23);
    if (dxf.seconds <= 0) {
        std::fprintf(stderr, "the DXF runs failed\n");
        return 1;
    }
    std::printf("%ld elements (%ld entities), median of %d runs, each in a fresh process\n", dxf.elements, dxf.entities, runs);
    std::printf("DXF R2000:  %.3f s, %9.0f elements/s, %.1f MB; processor %.3f s, %9.0f elements/s\n", dxf.seconds,
                dxf.elements / dxf.seconds, dxf.bytes / 1e6, dxf.cpu, dxf.elements / dxf.cpu);
    for (const auto& [code, name] : {std::pair{21, "DWG R14:  "}, std::pair{23, "DWG R2000:"}, std::pair{25, "DWG R2004:"}}) {
        const Figure dwg = medianOf(argv[0], runs, 0, code);
        if (dwg.seconds <= 0) {
            std::printf("%s failed\n", name);
            continue;
        }
        const double rate = dwg.elements / dwg.seconds;
        std::printf("%s  %.3f s, %9.0f elements/s, %.1f MB; %.2f times the DXF time; processor %.3f s, %9.0f elements/s, "
                    "%.2f times the DXF's; targets >= 1000000 elements/s: %s, not slower than DXF: %s\n",
                    name, dwg.seconds, rate, dwg.bytes / 1e6, dwg.seconds / dxf.seconds, dwg.cpu, dwg.elements / dwg.cpu,
                    dwg.cpu / dxf.cpu, rate >= 1e6 ? "met" : "NOT met", dwg.seconds <= dxf.seconds ? "met" : "NOT met");
    }
    printLoad();
    return 0;
}
