// XYZ point files: a 1,000,000-point file (one point per line, X TAB Y TAB Z) imported into a fresh
// drawing, and the drawing exported again. Medians of 5 fresh runs, in points per second.
// Targets: import and export at least 2,000,000 points per second.
// The store's capacity is raised to hold every point (a drawing holds 450,000 elements).
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "ParameterFiles.h"
#include "State.h"
#include "XyzFile.h"

int main(int argc, char** argv) {
    BenchSeams seams;
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000000;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-xyz";
    fs::create_directories(dir);
    parameterFileLocations().currentDir = dir.string();
    const std::string in = (dir / "points.xyz").string();
    const std::string out = (dir / "again.xyz").string();
    {
        FILE* f = std::fopen(in.c_str(), "wb");
        for (int i = 0; i < points; ++i)
            std::fprintf(f, "%.3f\t%.3f\t%.3f\r\n", 1500000.0 + (i % 1000) * 1.25, 4000.0 + (i / 1000) * 0.5,
                         100.0 + (i % 97) * 0.01);
        std::fclose(f);
    }
    auto fresh = [&] {
        theDocument().OnNewDocument();
        drawing.xyzFormatMode = 13;
        const uint16_t codes[4] = {0, 1, 2, 4};
        std::copy(codes, codes + 4, drawing.xyzFieldCodes);
        drawing.worldUnitsPerSheetUnit = 1.0;
        drawing.elementCapacity = points + 2;
    };
    XyzImport result;
    std::string error;
    const double importTime = median(5, fresh, [&] {
        if (!readXyzFile(in, result, error)) std::fprintf(stderr, "%s\n", error.c_str());
    });
    if (result.imported != static_cast<size_t>(points)) std::fprintf(stderr, "imported %zu points\n", result.imported);
    size_t written = 0;
    const double exportTime = median(5, [] {}, [&] {
        if (!writeXyzFile(out, written, error)) std::fprintf(stderr, "%s\n", error.c_str());
    });
    std::printf("XYZ: %d points, %.1f MB\n", points, static_cast<double>(fs::file_size(in)) / 1e6);
    std::printf("  import: %10.0f points/s  (%.3f s)  target >= 2,000,000\n", points / importTime, importTime);
    std::printf("  export: %10.0f points/s  (%.3f s)  target >= 2,000,000\n", written / exportTime, exportTime);
    printLoad();
    fs::remove_all(dir);
    return 0;
}
