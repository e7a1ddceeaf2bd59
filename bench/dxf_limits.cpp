// Peak memory and time of DXF files that hold more than the drawing can store: many LINE
// entities, and nested block references that explode into many. Each reading runs in a fresh
// process (this program started again) whose peak resident memory it reports; the figures are
// medians of at least 5 runs, with the reading allowed what the import allows (a few times the
// element store's capacity) and, for comparison, the kit's default of 5,000,000.
// Usage: bench_dxf_limits [lines, default 2000000] [runs, default 5] [compare: also the kit's default]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "DwgDxfImport.h"
#include "KitError.h"
#include "KitFiles.h"
#include "NestedBlocksDxf.h"

using namespace kit;

namespace {

void writeLines(const std::string& path, long count) {
    std::ofstream out(path, std::ios::binary);
    out << "  0\nSECTION\n  2\nENTITIES\n";
    for (long i = 0; i < count; ++i)
        out << "  0\nLINE\n  8\n0\n 10\n"
            << i % 1000 << ".5\n 20\n"
            << i / 1000 << ".25\n 11\n1.0\n 21\n2.0\n";
    out << "  0\nENDSEC\n  0\nEOF\n";
}

// One reading in this fresh process: reads the file and explodes its model-space references as
// the import does, and reports its time, its peak memory and how it ended (the kit's error code,
// 0 when the file was read, with the entities made).
int child(const std::string& path, std::size_t limit) {
    const auto start = std::chrono::steady_clock::now();
    double code = 0, entities = 0;
    try {
        ReadOptions options;
        options.entityLimit = limit;
        auto db = readFile(nullptr, path, options);
        dwgimport::explodeModelSpaceBlockReferences(*db);
        entities = static_cast<double>(db->modelSpace().entities.size());
    } catch (const KitError& e) {
        code = static_cast<double>(static_cast<int>(e.code()));
    }
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    reportFigure("peak_mb", static_cast<double>(usage.ru_maxrss) / 1024.0);
    reportFigure("code", code);
    reportFigure("entities", entities);
    return 0;
}

void report(const char* what, const std::string& path, std::size_t limit, int runs) {
    const Figures f = freshRuns(runs, {path, std::to_string(limit)});
    const int code = static_cast<int>(runsMedian(f, "code"));
    const std::string result =
        code == 0 ? "read, " + std::to_string(static_cast<long>(runsMedian(f, "entities"))) + " entities"
                  : std::string(errorDescription(static_cast<ErrorCode>(code)));
    std::printf("%-34s limit %9zu: %7.2f s, peak %8.1f MB  (%s)\n", what, limit, runsMedian(f, "seconds"),
                runsMedian(f, "peak_mb"), result.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv))
        return argc > 3 ? child(argv[2], static_cast<std::size_t>(std::atoll(argv[3]))) : 1;
    const long lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2000000;
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 5;
    const auto dir = std::filesystem::temp_directory_path();
    const std::string linesPath = (dir / "vellumo_bench_lines.dxf").string();
    const std::string nestedPath = (dir / "vellumo_bench_nested.dxf").string();
    writeLines(linesPath, lines);
    writeNestedBlocksDxf(nestedPath);
    printLoad();
    std::printf(
        "medians of %d runs, each in a fresh process (peak: resident memory of the reading process)\n", runs);
    const std::string linesName = std::to_string(lines) + " lines (" +
                                  std::to_string(std::filesystem::file_size(linesPath) / 1000000) + " MB)";
    const std::string nestedName =
        "8 levels of 10 blocks (" + std::to_string(std::filesystem::file_size(nestedPath)) + " bytes)";
    const std::size_t importLimit = dwgimport::importReadOptions().entityLimit;
    report(linesName.c_str(), linesPath, importLimit, runs);
    report(nestedName.c_str(), nestedPath, importLimit, runs);
    if (argc > 3 && std::string(argv[3]) == "compare") {
        report(linesName.c_str(), linesPath, 5'000'000, runs);
        report(nestedName.c_str(), nestedPath, 5'000'000, runs);
    }
    printLoad();
    std::filesystem::remove(linesPath);
    std::filesystem::remove(nestedPath);
    return 0;
}
