// A drawing of 450,000 elements in the oldest layout with a count word (-1) read into a fresh
// drawing, against the same drawing saved in the current layout. Each read runs in a fresh process,
// as a user opens a file; medians of 5 runs, the two layouts taking turns.
// Target: the old layout reads at the speed of the current one (elements per second).
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingFile.h"
#include "LegacyDrawing.h"
#include "ParameterFiles.h"
#include "State.h"

namespace {

// The old layout of the drawing in memory, written as the old program wrote it.
void writeOldLayout(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    auto put = [&](const void* p, size_t n) { std::fwrite(p, 1, n, f); };
    const int32_t minusOne = -1, n = drawing.elementCount;
    put(&minusOne, 4);
    put(&n, 4);
    std::vector<uint8_t> record;
    for (int32_t i = 0; i <= n; ++i) {
        const elemento& e = drawing.elementList[static_cast<size_t>(i == n ? 2 : i)];
        record.clear();
        for (const auto& [offset, size] : oldRecordFields())
            record.insert(record.end(), e.bytes.begin() + offset, e.bytes.begin() + offset + size);
        put(record.data(), record.size());
    }
    const std::vector<LegacyRow>& rows = legacyBlockRows(true);
    for (size_t i = 0; i < rows.size(); ++i) {
        const LegacyRow& r = rows[i];
        const size_t row = i + 2; // block B's rows after the count
        if (r.kind == LegacyRow::code || r.kind == LegacyRow::skipString) {
            const uint8_t empty = 0;
            put(&empty, 1);
            continue;
        }
        std::vector<uint8_t> v(r.size, 0);
        auto set = [&](auto value) { std::memcpy(v.data(), &value, sizeof value); };
        if (row == 60) set(int32_t{450000}); // elementCapacity
        if (row == 107) set(uint16_t{40});   // circleSegments
        if (row == 44) set(uint16_t{7});     // colorCount
        if (row == 108) set(10000.0);        // unitFactor
        if (row == 118) set(0.01);           // worldUnitsPerSheetUnit
        if (row == 225) set(int32_t{8400});  // sheetWidth
        if (row == 226) set(int32_t{6000});  // sheetHeight
        put(v.data(), v.size());
    }
    std::fclose(f);
}

// One read of `path` into a fresh drawing, in this fresh process.
int child(const std::string& path) {
    BenchSeams seams;
    parameterFileLocations().currentDir = std::filesystem::path(path).parent_path().string();
    theDocument().OnNewDocument();
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!readDrawing(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    reportFigure("read", seconds(std::chrono::steady_clock::now() - t0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc > 2 ? child(argv[2]) : 1;
    BenchSeams seams;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-legacy";
    fs::create_directories(dir);
    parameterFileLocations().currentDir = dir.string();
    const std::string oldPath = (dir / "old.vlm").string(), newPath = (dir / "new.vlm").string();

    theDocument().OnNewDocument();
    fillMixedDrawing(450000);
    const int32_t count = drawing.elementCount;
    writeOldLayout(oldPath);
    std::string error;
    if (!readDrawing(oldPath, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!writeDrawing(newPath, error, false)) std::fprintf(stderr, "%s\n", error.c_str());

    printLoad();
    Figures oldRuns, newRuns;
    for (int i = 0; i < 5; ++i) {
        if (!freshRun({oldPath}, oldRuns)) std::fprintf(stderr, "a read of the old layout failed\n");
        if (!freshRun({newPath}, newRuns)) std::fprintf(stderr, "a read of the current layout failed\n");
    }
    const double oldTime = runsMedian(oldRuns, "read");
    const double newTime = runsMedian(newRuns, "read");
    const double oldMb = static_cast<double>(fs::file_size(oldPath)) / 1e6;
    const double newMb = static_cast<double>(fs::file_size(newPath)) / 1e6;
    std::printf("legacy drawing: %d elements; medians of 5 runs, each in a fresh process\n", count);
    std::printf("  old layout -1:    %10.0f elements/s  %7.1f MB/s  (%.3f s, %.1f MB)\n", count / oldTime,
                oldMb / oldTime, oldTime, oldMb);
    std::printf("  current layout 9: %10.0f elements/s  %7.1f MB/s  (%.3f s, %.1f MB)\n", count / newTime,
                newMb / newTime, newTime, newMb);
    std::printf("  old / current time: %.2f  target <= about 1\n", oldTime / newTime);
    std::printf("  the old layout's records are read on %d threads\n",
                oldRecordThreads(static_cast<size_t>(count) + 1));
    printLoad();
    fs::remove_all(dir);
    return 0;
}
