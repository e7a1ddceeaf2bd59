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
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchLargeDwg.h"
#include "BenchSeams.h"
#include "KitFiles.h"

namespace {

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One run in this process: reads the file once; prints entities, wall and processor seconds, bytes.
int child(const std::string& path) {
    std::size_t entities = 0;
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
    for (const auto& b : db->blocks) entities += b->entities.size();
    std::printf("%zu %.9f %.9f %llu\n", entities, s, c, static_cast<unsigned long long>(std::filesystem::file_size(path)));
    return 0;
}

struct Figure {
    double perSecond = 0, perCpuSecond = 0, mbPerCpuSecond = 0;
    std::size_t entities = 0;
    bool ok = false;
};

// The medians of five fresh processes.
Figure measure(const std::string& self, const std::string& path) {
    std::vector<double> wall, cpu;
    std::size_t entities = 0;
    unsigned long long bytes = 0;
    for (int run = 0; run < 5; ++run) {
        const std::string cmd = "'" + self + "' --child '" + path + "'";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return {};
        double s = 0, c = 0;
        const int n = std::fscanf(p, "%zu %lf %lf %llu", &entities, &s, &c, &bytes);
        if (pclose(p) != 0 || n != 4) return {};
        wall.push_back(s);
        cpu.push_back(c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double w = wall[wall.size() / 2], c = cpu[cpu.size() / 2];
    Figure f;
    f.entities = entities;
    f.perSecond = static_cast<double>(entities) / w;
    f.perCpuSecond = static_cast<double>(entities) / c;
    f.mbPerCpuSecond = static_cast<double>(bytes) / 1e6 / c;
    f.ok = true;
    return f;
}

void row(const std::string& self, const std::string& name, const std::string& dwg, const std::string& dxf,
         const std::string& dxfName) {
    const Figure d = measure(self, dwg);
    const Figure x = dxf.empty() ? Figure{} : measure(self, dxf);
    if (!d.ok) {
        std::printf("%-22s could not be read\n", name.c_str());
        return;
    }
    std::printf("%-22s %9zu %12.0f %12.0f %8.1f", name.c_str(), d.entities, d.perCpuSecond, d.perSecond, d.mbPerCpuSecond);
    if (x.ok)
        std::printf("   %-26s %9zu %12.0f %12.0f %8.1f   %5.2fx\n", dxfName.c_str(), x.entities, x.perCpuSecond, x.perSecond,
                    x.mbPerCpuSecond, d.perCpuSecond / x.perCpuSecond);
    else
        std::printf("   %-26s\n", dxf.empty() ? "(no twin)" : "twin could not be read");
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (argc >= 3 && std::string(argv[1]) == "--child") return child(argv[2]);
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
        std::ofstream(argv[2], std::ios::binary).write(large.data(), static_cast<std::streamsize>(large.size()));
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
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("load before: %s (%ld cores)\n", load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("entities/s (cpu) is per second of processor time, (wall) per second of wall time; MB/s of processor time;\n"
                "the last column is the DWG's entities/s (cpu) over the DXF's. Medians of 5 fresh processes.\n");
    std::printf("%-22s %9s %12s %12s %8s   %-26s %9s %12s %12s %8s\n", "DWG", "entities", "ent/s (cpu)", "ent/s (wall)",
                "MB/s", "DXF twin", "entities", "ent/s (cpu)", "ent/s (wall)", "MB/s");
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
    for (const Row& r : rows) row(self, r.dwg, (dir / r.dwg).string(), (dir / r.dxf).string(), r.dxf);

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
            const std::string dwgPath = (tmp / "large_AC1015.dwg").string(), dxfPath = (tmp / "large_AC1015.dxf").string();
            std::ofstream(dwgPath, std::ios::binary).write(large.data(), static_cast<std::streamsize>(large.size()));
            try {
                const auto db = kit::readFile(nullptr, dwgPath);
                kit::writeFile(*db, dxfPath, kit::SaveType::Dxf, 23);
            } catch (const kit::KitError& e) {
                std::printf("large DWG: %s\n", e.what());
            }
            row(self, "large (R2000 copies)", dwgPath, dxfPath, "its DXF (ASCII R2000)");
        }
        std::filesystem::remove_all(tmp);
    }
    if (!largeDwg.empty()) row(self, std::filesystem::path(largeDwg).filename().string(), largeDwg, largeDxf,
                               largeDxf.empty() ? "" : std::filesystem::path(largeDxf).filename().string());
    std::printf("load after: %s\n", load().c_str());
    return 0;
}
