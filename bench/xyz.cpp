// XYZ point files: a 1,000,000-point file (one point per line, X TAB Y TAB Z) imported into a fresh
// drawing, and the drawing exported again. Each measurement runs in a fresh process, as a user
// meets the command; medians of 5 runs (import and export taking turns), in points per second.
// Targets: import and export at least 2,000,000 points per second.
// The store's capacity is raised to hold every point (a drawing holds 450,000 elements).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "ParameterFiles.h"
#include "State.h"
#include "XyzFile.h"

namespace {

void freshDrawing(int points, const std::string& dir) {
    parameterFileLocations().currentDir = dir;
    theDocument().OnNewDocument();
    drawing.xyzFormatMode = 13;
    const uint16_t codes[4] = {0, 1, 2, 4};
    std::copy(codes, codes + 4, drawing.xyzFieldCodes);
    drawing.worldUnitsPerSheetUnit = 1.0;
    drawing.elementCapacity = points + 2;
}

// One run in this fresh process: "import" times the read of `in`; "export" reads `in` (untimed) and
// times the write of `out`.
int child(const std::string& what, const std::string& in, const std::string& out, int points) {
    BenchSeams seams;
    freshDrawing(points, std::filesystem::path(in).parent_path().string());
    XyzImport result;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!readXyzFile(in, result, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (what == "import") {
        reportFigure("imported", static_cast<double>(result.imported));
        reportFigure("import", seconds(t1 - t0));
        return 0;
    }
    size_t written = 0;
    const auto t2 = std::chrono::steady_clock::now();
    if (!writeXyzFile(out, written, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    reportFigure("written", static_cast<double>(written));
    reportFigure("export", seconds(std::chrono::steady_clock::now() - t2));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc > 5 ? child(argv[2], argv[3], argv[4], std::atoi(argv[5])) : 1;
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000000;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-xyz";
    fs::create_directories(dir);
    const std::string in = (dir / "points.xyz").string();
    const std::string out = (dir / "again.xyz").string();
    {
        FILE* f = std::fopen(in.c_str(), "wb");
        for (int i = 0; i < points; ++i)
            std::fprintf(f, "%.3f\t%.3f\t%.3f\r\n", 1500000.0 + (i % 1000) * 1.25, 4000.0 + (i / 1000) * 0.5,
                         100.0 + (i % 97) * 0.01);
        std::fclose(f);
    }
    printLoad();
    Figures runs;
    const std::string count = std::to_string(points);
    for (int i = 0; i < 5; ++i) {
        if (!freshRun({"import", in, out, count}, runs)) std::fprintf(stderr, "an import run failed\n");
        if (!freshRun({"export", in, out, count}, runs)) std::fprintf(stderr, "an export run failed\n");
    }
    const double importTime = runsMedian(runs, "import"), exportTime = runsMedian(runs, "export");
    if (runsMedian(runs, "imported") != points)
        std::fprintf(stderr, "imported %.0f points\n", runsMedian(runs, "imported"));
    std::printf("XYZ: %d points, %.1f MB; medians of 5 runs, each in a fresh process\n", points,
                static_cast<double>(fs::file_size(in)) / 1e6);
    std::printf("  import: %10.0f points/s  (%.3f s)  target >= 2,000,000\n", points / importTime,
                importTime);
    std::printf("  export: %10.0f points/s  (%.3f s)  target >= 2,000,000\n",
                runsMedian(runs, "written") / exportTime, exportTime);
    printLoad();
    fs::remove_all(dir);
    return 0;
}
