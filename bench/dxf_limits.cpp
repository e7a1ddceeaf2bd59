// Peak memory and time of DXF files that hold more than the drawing can store: many LINE
// entities, and nested block references that explode into many. Each reading runs in a child
// process whose peak resident memory is taken from the system; the figures are medians of
// several runs, with the reading allowed what the import allows (a few times the element store's
// capacity) and, for comparison, the kit's default of 5,000,000.
// Usage: bench_dxf_limits [lines, default 2000000] [runs, default 5] [compare: also the kit's default]
#include <sys/resource.h>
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

#include "DwgDxfImport.h"
#include "KitError.h"
#include "KitFiles.h"

using namespace kit;

namespace {

void writeLines(const std::string& path, long count) {
    std::ofstream out(path, std::ios::binary);
    out << "  0\nSECTION\n  2\nENTITIES\n";
    for (long i = 0; i < count; ++i)
        out << "  0\nLINE\n  8\n0\n 10\n" << i % 1000 << ".5\n 20\n" << i / 1000 << ".25\n 11\n1.0\n 21\n2.0\n";
    out << "  0\nENDSEC\n  0\nEOF\n";
}

// Blocks L1..L8, each holding ten references to the next, the last ten lines: 10^8 lines when
// all is exploded, from a few kilobytes.
void writeNested(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "  0\nSECTION\n  2\nBLOCKS\n";
    for (int level = 1; level <= 8; ++level) {
        out << "  0\nBLOCK\n  2\nL" << level << "\n 70\n0\n 10\n0\n 20\n0\n";
        for (int k = 0; k < 10; ++k) {
            if (level == 8) out << "  0\nLINE\n 10\n" << k << "\n 20\n0\n 11\n" << k << "\n 21\n1\n";
            else out << "  0\nINSERT\n  2\nL" << level + 1 << "\n 10\n" << k << "\n 20\n0\n";
        }
        out << "  0\nENDBLK\n";
    }
    out << "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nL1\n 10\n0\n 20\n0\n  0\nENDSEC\n  0\nEOF\n";
}

struct Outcome {
    double seconds = 0;
    double peakMb = 0;
    std::string result;
};

// Reads the file and explodes its model-space references as the import does, in a child.
Outcome measure(const std::string& path, std::size_t limit) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        std::string result;
        try {
            ReadOptions options;
            options.entityLimit = limit;
            auto db = readFile(nullptr, path, options);
            auto& list = db->modelSpace().entities;
            for (std::size_t i = 0; i < list.size(); ++i) {
                Entity& e = *list[i];
                if (e.erased || !e.isKindOf(ClassId::BlockReference)) continue;
                const auto copy = e.clone();
                e.erase();
                db->explodeToBlock(static_cast<const BlockReference&>(*copy), db->getModelSpaceId());
            }
            result = "read, " + std::to_string(list.size()) + " entities";
        } catch (const KitError& e) {
            result = e.what();
        }
        (void)!::write(pipeFd[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    Outcome o;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0) o.result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status)) o.result = "killed";
    return o;
}

std::string machineLoad() {
    char text[64] = "unknown";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) std::snprintf(text, sizeof text, "unknown");
        std::fclose(f);
    }
    std::string s(text);
    // The first three fields: averages over 1, 5 and 15 minutes.
    std::size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i) end = s.find(' ', end + (i > 0));
    return end == std::string::npos ? s : s.substr(0, end);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::string& path, std::size_t limit, int runs) {
    std::vector<double> times, peaks;
    std::string result;
    for (int i = 0; i < runs; ++i) {
        const Outcome o = measure(path, limit);
        times.push_back(o.seconds);
        peaks.push_back(o.peakMb);
        result = o.result;
    }
    std::printf("%-34s limit %9zu: %7.2f s, peak %8.1f MB  (%s)\n", what, limit, median(times), median(peaks),
                result.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2000000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto dir = std::filesystem::temp_directory_path();
    const std::string linesPath = (dir / "vellumo_bench_lines.dxf").string();
    const std::string nestedPath = (dir / "vellumo_bench_nested.dxf").string();
    writeLines(linesPath, lines);
    writeNested(nestedPath);
    std::printf("machine load %s; medians of %d runs (peak: resident memory of the reading process)\n",
                machineLoad().c_str(), runs);
    const std::string linesName = std::to_string(lines) + " lines (" +
                                  std::to_string(std::filesystem::file_size(linesPath) / 1000000) + " MB)";
    const std::string nestedName = "8 levels of 10 blocks (" + std::to_string(std::filesystem::file_size(nestedPath)) + " bytes)";
    const std::size_t importLimit = dwgimport::importReadOptions().entityLimit;
    report(linesName.c_str(), linesPath, importLimit, runs);
    report(nestedName.c_str(), nestedPath, importLimit, runs);
    if (argc > 3 && std::string(argv[3]) == "compare") {
        report(linesName.c_str(), linesPath, 5'000'000, runs);
        report(nestedName.c_str(), nestedPath, 5'000'000, runs);
    }
    std::printf("machine load after: %s\n", machineLoad().c_str());
    std::filesystem::remove(linesPath);
    std::filesystem::remove(nestedPath);
    return 0;
}
