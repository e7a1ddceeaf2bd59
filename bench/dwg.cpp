// Reads each DWG sample and, beside it, its DXF twin, and prints entities per second and MB/s of
// each reader: the median of five runs, each run in a fresh process (so no run finds the previous
// one's memory warm), and the machine's load before and after. Both the processor time of the
// read and its wall time are given: on a loaded machine the wall time mostly measures waiting.
//
// The last rows read a large DWG: the R2000 sample with its simple model-space entities copied
// to a million (see BenchLargeDwg.h), beside the DXF of the same drawing that our DXF writer
// makes from it (ASCII, as the writer writes), and any DWG named with --large.
// Usage: bench_dwg [folder of the samples, default the tests' data] [--large file.dwg [twin.dxf]]
//        [--entities N]; bench_dwg --write-large out.dwg sample_AC1015.dwg N writes the large drawing only.
// The instruction counts (valgrind's callgrind, one run each; see BenchInstructions.h) are given
// beside the times: they hold still on a loaded machine. Minor page faults are the median of the
// runs: on a virtual machine each first touch of a memory page is dear.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchInstructions.h"
#include "BenchLargeDwg.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "KitFiles.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One run in this fresh process: reads the file once and reports entities, wall and processor
// seconds, page faults and the file's size.
int child(const std::string& path) {
    std::size_t entities = 0;
    const long faults = minorFaults();
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<kit::Database> db;
    try {
        db = kit::readFile(nullptr, path);
    } catch (const kit::KitError& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double c = cpuSeconds() - cpu;
    const long f = minorFaults() - faults;
    for (const auto& b : db->blocks)
        entities += b->entities.size();
    reportFigure("entities", static_cast<double>(entities));
    reportFigure("wall", s);
    reportFigure("cpu", c);
    reportFigure("faults", static_cast<double>(f));
    reportFigure("bytes", static_cast<double>(std::filesystem::file_size(path)));
    return 0;
}

struct Figure {
    double perSecond = 0, perCpuSecond = 0, mbPerCpuSecond = 0, faults = 0, instructions = 0;
    std::size_t entities = 0;
    bool ok = false;
};

// The medians of five fresh processes, and the instructions of one more under callgrind.
Figure measure(const std::string& path, bool countInstructions) {
    Figures runs;
    for (int run = 0; run < 5; ++run)
        if (!freshRun({path}, runs)) return {};
    const double w = runsMedian(runs, "wall"), c = runsMedian(runs, "cpu");
    Figure f;
    f.entities = static_cast<std::size_t>(runsMedian(runs, "entities"));
    f.perSecond = static_cast<double>(f.entities) / w;
    f.perCpuSecond = static_cast<double>(f.entities) / c;
    f.mbPerCpuSecond = runsMedian(runs, "bytes") / 1e6 / c;
    f.faults = runsMedian(runs, "faults");
    if (countInstructions) f.instructions = instructionsOfChild("kit::readFile*", {path});
    f.ok = true;
    return f;
}

void printFigure(const Figure& f) {
    std::printf(" %9zu %12.0f %12.0f %8.1f %8.0f", f.entities, f.perCpuSecond, f.perSecond, f.mbPerCpuSecond,
                f.faults);
    if (f.instructions > 0)
        std::printf(" %8.2fM", f.instructions / 1e6);
    else
        std::printf(" %9s", "-");
}

void row(const std::string& name, const std::string& dwg, const std::string& dxf, const std::string& dxfName,
         bool countInstructions) {
    const Figure d = measure(dwg, countInstructions);
    const Figure x = dxf.empty() ? Figure{} : measure(dxf, countInstructions);
    if (!d.ok) {
        std::printf("%-22s could not be read\n", name.c_str());
        return;
    }
    std::printf("%-22s", name.c_str());
    printFigure(d);
    if (x.ok) {
        std::printf("   %-26s", dxfName.c_str());
        printFigure(x);
        std::printf("   %5.2fx", d.perCpuSecond / x.perCpuSecond);
        if (d.instructions > 0 && x.instructions > 0) std::printf(" %5.2fx", x.instructions / d.instructions);
        std::printf("\n");
    } else {
        std::printf("   %-26s\n", dxf.empty() ? "(no twin)" : "twin could not be read");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (isBenchChild(argc, argv)) return argc > 2 ? child(argv[2]) : 1;
    // --write-large out.dwg sample.dwg N: only writes the large drawing, for a look at it.
    if (argc >= 5 && std::string(argv[1]) == "--write-large") {
        std::ifstream in(argv[3], std::ios::binary);
        const std::string sample((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        const std::string large = bench::largeR2000Dwg(sample, std::strtoull(argv[4], nullptr, 10), error);
        if (large.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::ofstream(argv[2], std::ios::binary)
            .write(large.data(), static_cast<std::streamsize>(large.size()));
        return 0;
    }
    std::filesystem::path dir = std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "dwg";
    std::string largeDwg, largeDxf;
    std::size_t copies = 1'000'000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--large" && i + 1 < argc) {
            largeDwg = argv[++i];
            if (i + 1 < argc && argv[i + 1][0] != '-') largeDxf = argv[++i];
        } else if (a == "--entities" && i + 1 < argc) {
            copies = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
        } else {
            dir = a;
        }
    }
    std::printf("before: ");
    printLoad();
    std::printf(
        "%ld cores. entities/s (cpu) is per second of processor time, (wall) per second of wall time; MB/s "
        "of\n"
        "processor time; faults are minor page faults of the read; instr are the read's instructions (one "
        "run\n"
        "under callgrind%s). The last columns: the DWG's entities/s (cpu) over the DXF's, and the DXF's\n"
        "instructions over the DWG's. Medians of 5 runs, each in a fresh process.\n",
        sysconf(_SC_NPROCESSORS_ONLN), valgrindInstalled() ? "" : "; valgrind is not installed");
    const char* const head[] = {"entities", "ent/s (cpu)", "ent/s (wall)", "MB/s", "faults", "instr"};
    std::printf("%-22s %9s %12s %12s %8s %8s %9s   %-26s %9s %12s %12s %8s %8s %9s\n", "DWG", head[0],
                head[1], head[2], head[3], head[4], head[5], "DXF twin", head[0], head[1], head[2], head[3],
                head[4], head[5]);
    struct Row {
        const char* dwg;
        const char* dxf;
    };
    const Row rows[] = {
        {"sample_AC1014.dwg", "sample_AC1015_binary.dxf"}, {"sample_AC1015.dwg", "sample_AC1015_binary.dxf"},
        {"sample_AC1018.dwg", "sample_AC1018_binary.dxf"}, {"sample_AC1021.dwg", "sample_AC1021_binary.dxf"},
        {"sample_AC1024.dwg", "sample_AC1024_binary.dxf"}, {"sample_AC1027.dwg", "sample_AC1027_binary.dxf"},
        {"sample_AC1032.dwg", "sample_AC1032_binary.dxf"},
    };
    for (const Row& r : rows)
        row(r.dwg, (dir / r.dwg).string(), (dir / r.dxf).string(), r.dxf, true);

    // The large drawing, built in a private folder and removed afterwards.
    char folder[] = "/tmp/bench_dwg_XXXXXX";
    if (copies > 0 && mkdtemp(folder)) {
        const std::filesystem::path tmp(folder);
        std::ifstream in(dir / "sample_AC1015.dwg", std::ios::binary);
        const std::string sample((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        const std::string large = bench::largeR2000Dwg(sample, copies, error);
        if (large.empty()) {
            std::printf("large DWG: %s\n", error.c_str());
        } else {
            const std::string dwgPath = (tmp / "large_AC1015.dwg").string(),
                              dxfPath = (tmp / "large_AC1015.dxf").string();
            std::ofstream(dwgPath, std::ios::binary)
                .write(large.data(), static_cast<std::streamsize>(large.size()));
            try {
                const auto db = kit::readFile(nullptr, dwgPath);
                kit::writeFile(*db, dxfPath, kit::SaveType::Dxf, 23);
            } catch (const kit::KitError& e) {
                std::printf("large DWG: %s\n", e.what());
            }
            row("large (R2000 copies)", dwgPath, dxfPath, "its DXF (ASCII R2000)", false);
        }
        std::filesystem::remove_all(tmp);
    }
    if (!largeDwg.empty())
        row(std::filesystem::path(largeDwg).filename().string(), largeDwg, largeDxf,
            largeDxf.empty() ? "" : std::filesystem::path(largeDxf).filename().string(), false);
    std::printf("after: ");
    printLoad();
    return 0;
}
