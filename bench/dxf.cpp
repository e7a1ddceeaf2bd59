// Writes and reads a DXF file of 450,000 entities (the element store's capacity) and prints the
// entities per second of each. Every measurement runs in a fresh process, as a user meets the
// command: the write builds the drawing (untimed) and times writeFile, the read times readFile of
// the file written once beforehand; medians of 5 runs, write and read taking turns, with the
// machine's load. The same drawing is also read as binary DXF (made from the written file,
// untimed), with the minor page faults of each read: on a virtual machine every first touch of a
// memory page is dear, and a file read twice pays for it twice. Where Debian's python3-ezdxf is
// installed, ezdxf reads the same file as many times in the same run and the ratio of the medians
// is printed.
// Targets: read at least 1,000,000 entities per second; write at least as fast as read.
// Usage: bench_dxf [entities] [version code, default 23 = R2000] [runs, default 5]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchBinaryDxf.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "KitFiles.h"

using namespace kit;

namespace {

// A drawing like an export of digitized elements: mostly segments, with polygons, circles,
// arcs and texts, spread over the hundred layers, with true colours and the export's lineweight.
std::unique_ptr<Database> makeDrawing(int count) {
    auto db = Database::createDatabase();
    db->newRegApp("ODA");
    for (int i = 0; i < 100; ++i) {
        LayerRecord l;
        l.name = "Layer " + std::to_string(i);
        db->addLayer(l);
    }
    for (int i = 0; i < count; ++i) {
        const double x = 1000.0 + (i % 1000) * 1.25, y = 2000.0 + (i / 1000) * 0.75;
        EntityPtr e;
        switch (i % 20) {
        case 0: {
            auto p = std::make_unique<Polyline3d>();
            p->vertices = {{{x, y, 0}}, {{x + 1, y, 0}}, {{x + 1, y + 1, 0}}, {{x, y + 1, 0}}};
            e = std::move(p);
            break;
        }
        case 1: {
            auto c = std::make_unique<Circle>();
            c->center = {x, y, 0};
            c->radius = 0.5;
            e = std::move(c);
            break;
        }
        case 2: {
            auto a = std::make_unique<Arc>();
            a->center = {x, y, 0};
            a->radius = 0.5;
            a->startAngle = 0.25;
            a->endAngle = 2.5;
            e = std::move(a);
            break;
        }
        case 3: {
            auto t = std::make_unique<Text>();
            t->position = {x, y, 0};
            t->height = 1.2;
            t->textString = "Quota " + std::to_string(i);
            e = std::move(t);
            break;
        }
        default: {
            auto l = std::make_unique<Line>();
            l->start = {x, y, 0.125};
            l->end = {x + 0.987654321, y + 0.123456789, 0.25};
            e = std::move(l);
            break;
        }
        }
        e->layerIndex = 1 + i % 100;
        e->color = (i % 3 == 0) ? Color::byAci(7) : Color::byRgb(static_cast<uint8_t>(i), 128, 200);
        if (e->isA() != ClassId::Text) e->lineWeight = 20;
        db->append(std::move(e));
    }
    return db;
}

// Processor time of this process (all its threads), in seconds: what the reading costs whatever
// else the machine runs.
double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One measurement in this fresh process: "write" times the export of a new drawing to `path`,
// "read" (or "binread", for the binary file) the reading of `path`.
int child(const std::string& what, const std::string& path, int count, int code) {
    BenchSeams seams;
    if (what == "write") {
        auto db = makeDrawing(count);
        const double c0 = processorSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        writeFile(*db, path, SaveType::Dxf, code, 16);
        reportFigure("write", seconds(std::chrono::steady_clock::now() - t0));
        reportFigure("write_cpu", processorSeconds() - c0);
        return 0;
    }
    const long f0 = minorFaults();
    const double c0 = processorSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto back = readFile(nullptr, path);
    reportFigure(what.c_str(), seconds(std::chrono::steady_clock::now() - t0));
    reportFigure((what + "_cpu").c_str(), processorSeconds() - c0);
    reportFigure((what + "_faults").c_str(), static_cast<double>(minorFaults() - f0));
    reportFigure((what + "_entities").c_str(), static_cast<double>(back->modelSpace().entities.size()));
    return 0;
}

// The seconds ezdxf takes to read `path` in a new Python process, 0 when it fails.
double ezdxfRead(const std::string& path, long& entities) {
    const std::string cmd =
        "/usr/bin/python3 -c \"import time, ezdxf; t=time.perf_counter(); d=ezdxf.readfile('" + path +
        "'); print(time.perf_counter()-t, len(d.modelspace()))\"";
    FILE* p = popen(cmd.c_str(), "r");
    double t = 0;
    if (!p) return 0;
    if (std::fscanf(p, "%lf %ld", &t, &entities) != 2) t = 0;
    pclose(p);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv))
        return argc > 5 ? child(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5])) : 1;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 450000;
    const int code = argc > 2 ? std::atoi(argv[2]) : 23;
    const int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    DxfVersion version;
    if (!versionFromCode(code, version)) {
        std::fprintf(stderr, "unknown version code %d\n", code);
        return 2;
    }
    const std::string path = (std::filesystem::temp_directory_path() / "vellumo_bench.dxf").string();
    const std::vector<std::string> writeArgs{"write", path, std::to_string(count), std::to_string(code)};
    const std::vector<std::string> readArgs{"read", path, std::to_string(count), std::to_string(code)};
    const std::string binaryPath =
        (std::filesystem::temp_directory_path() / "vellumo_bench_binary.dxf").string();
    const std::vector<std::string> binaryArgs{"binread", binaryPath, std::to_string(count),
                                              std::to_string(code)};
    printLoad();
    Figures figures;
    // The file every read takes; its write is not counted.
    if (!freshRun(writeArgs, figures)) {
        std::fprintf(stderr, "the first write failed\n");
        return 1;
    }
    figures.clear();
    {
        std::ifstream in(path, std::ios::binary);
        const std::string ascii((std::istreambuf_iterator<char>(in)), {});
        const std::string binary = bench::binaryDxfOf(ascii);
        std::ofstream(binaryPath, std::ios::binary)
            .write(binary.data(), static_cast<std::streamsize>(binary.size()));
    }
    // ezdxf takes its turn in each round, so that both readers meet the same load.
    const bool ezdxf = std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0;
    std::vector<double> ez;
    long ezCount = 0;
    bool ezFailed = false;
    for (int i = 0; i < runs; ++i) {
        if (!freshRun(writeArgs, figures)) std::fprintf(stderr, "a write run failed\n");
        if (!freshRun(readArgs, figures)) std::fprintf(stderr, "a read run failed\n");
        if (!freshRun(binaryArgs, figures)) std::fprintf(stderr, "a binary read run failed\n");
        if (ezdxf && !ezFailed) {
            const double t = ezdxfRead(path, ezCount);
            if (t > 0)
                ez.push_back(t);
            else
                ezFailed = true;
        }
    }
    const double writeSeconds = runsMedian(figures, "write"), readSeconds = runsMedian(figures, "read");
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf("DXF %s, %d entities, %.1f MB; medians of %d runs, each in a fresh process\n",
                acadVersionName(version), count, mb, runs);
    const double writeCpu = runsMedian(figures, "write_cpu"), readCpu = runsMedian(figures, "read_cpu");
    std::printf("write: %.3f s, %.0f entities/s (%.0f MB/s); processor %.3f s, %.0f entities/s\n",
                writeSeconds, count / writeSeconds, mb / writeSeconds, writeCpu, count / writeCpu);
    std::printf(
        "read:  %.3f s, %.0f entities/s (%.0f MB/s); processor %.3f s, %.0f entities/s; %.0f entities read; "
        "%.0f page faults\n",
        readSeconds, count / readSeconds, mb / readSeconds, readCpu, count / readCpu,
        runsMedian(figures, "read_entities"), runsMedian(figures, "read_faults"));
    const double binSeconds = runsMedian(figures, "binread"), binCpu = runsMedian(figures, "binread_cpu");
    const double binMb = static_cast<double>(std::filesystem::file_size(binaryPath)) / 1e6;
    std::printf(
        "binary read (%.1f MB): %.3f s, %.0f entities/s (%.0f MB/s); processor %.3f s, %.0f entities/s; "
        "%.0f entities read; %.0f page faults\n",
        binMb, binSeconds, count / binSeconds, binMb / binSeconds, binCpu, count / binCpu,
        runsMedian(figures, "binread_entities"), runsMedian(figures, "binread_faults"));
    std::printf("targets: read >= 1000000 entities/s: %s; write at least as fast: %s\n",
                count / readSeconds >= 1e6 ? "met" : "NOT met",
                writeSeconds <= readSeconds ? "met" : "NOT met");

    if (ezdxf) {
        if (!ezFailed) {
            const double ezSeconds = runsMedian(ez);
            std::printf("ezdxf read: %.3f s (%ld entities), %.0f entities/s; ours is %.1f times as fast\n",
                        ezSeconds, ezCount, static_cast<double>(ezCount) / ezSeconds,
                        ezSeconds / readSeconds);
        } else {
            std::printf("ezdxf read: failed\n");
        }
    } else {
        std::printf("ezdxf: not installed, no comparison\n");
    }
    printLoad();
    std::filesystem::remove(path);
    std::filesystem::remove(binaryPath);
    return 0;
}
