// Reads each DWG sample and, beside it, its DXF twin, and prints entities per second and MB/s of
// each reader: the median of five runs, each run in a fresh process (so no run finds the previous
// one's memory warm), and the machine's load before and after. The last row reads the largest
// sample twenty times in one process, a large DWG of the same content.
// Usage: bench_dwg [folder of the samples, default the tests' data]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "KitFiles.h"

namespace {

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// One run in this process: reads the file `repeats` times; prints entities, seconds, bytes.
int child(const std::string& path, int repeats) {
    std::size_t entities = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        std::unique_ptr<kit::Database> db;
        try {
            db = kit::readFile(nullptr, path);
        } catch (const kit::KitError& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            return 1;
        }
        for (const auto& b : db->blocks) entities += b->entities.size();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %.9f %llu\n", entities, s,
                static_cast<unsigned long long>(std::filesystem::file_size(path)) * static_cast<unsigned long long>(repeats));
    return 0;
}

struct Figure {
    double entitiesPerSecond = 0, mbPerSecond = 0;
    std::size_t entities = 0;
    bool ok = false;
};

// The median of five fresh processes.
Figure measure(const std::string& self, const std::string& path, int repeats) {
    std::vector<double> times;
    std::size_t entities = 0;
    unsigned long long bytes = 0;
    for (int run = 0; run < 5; ++run) {
        const std::string cmd = "'" + self + "' --child '" + path + "' " + std::to_string(repeats);
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return {};
        double s = 0;
        const int n = std::fscanf(p, "%zu %lf %llu", &entities, &s, &bytes);
        if (pclose(p) != 0 || n != 3) return {};
        times.push_back(s);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    Figure f;
    f.entities = entities;
    f.entitiesPerSecond = static_cast<double>(entities) / median;
    f.mbPerSecond = static_cast<double>(bytes) / 1e6 / median;
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (argc >= 4 && std::string(argv[1]) == "--child") return child(argv[2], std::atoi(argv[3]));
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests" / "data" / "dwg";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("load before: %s (%ld cores)\n", load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-20s %9s %14s %9s   %-26s %14s %9s\n", "DWG", "entities", "entities/s", "MB/s", "DXF twin", "entities/s",
                "MB/s");
    struct Row {
        const char* dwg;
        const char* dxf;
        int repeats;
    };
    const Row rows[] = {
        {"sample_AC1014.dwg", "sample_AC1015_binary.dxf", 1}, {"sample_AC1015.dwg", "sample_AC1015_binary.dxf", 1},
        {"sample_AC1018.dwg", "sample_AC1018_binary.dxf", 1}, {"sample_AC1021.dwg", "sample_AC1021_binary.dxf", 1},
        {"sample_AC1024.dwg", "sample_AC1024_binary.dxf", 1}, {"sample_AC1027.dwg", "sample_AC1027_binary.dxf", 1},
        {"sample_AC1032.dwg", "sample_AC1032_binary.dxf", 1}, {"sample_AC1014.dwg", "sample_AC1015_binary.dxf", 20},
    };
    for (const Row& r : rows) {
        const Figure d = measure(self, (dir / r.dwg).string(), r.repeats);
        const Figure x = measure(self, (dir / r.dxf).string(), r.repeats);
        std::string name = r.dwg;
        if (r.repeats > 1) name += " x" + std::to_string(r.repeats);
        if (!d.ok || !x.ok) {
            std::printf("%-20s could not be read\n", name.c_str());
            continue;
        }
        std::printf("%-20s %9zu %14.0f %9.1f   %-26s %14.0f %9.1f\n", name.c_str(), d.entities, d.entitiesPerSecond,
                    d.mbPerSecond, r.dxf, x.entitiesPerSecond, x.mbPerSecond);
    }
    std::printf("load after: %s\n", load().c_str());
    return 0;
}
