// Reading and writing a full drawing (450,000 elements, about 86 MB) as a user does it, each run in
// a fresh process: the drawing file writer (without the final flush to the disk, which is timed
// apart) against `dd` writing the same bytes, and the reader (parse, checks and the after-load steps)
// against `cat` reading them, each pair taking turns. Medians of seven runs.
// Targets: write within 2 x dd, read within 1.2 x cat; reading at least 1,000 MB/s, writing at least
// 300 MB/s.
// Usage: bench_drawing_file [elements]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ParameterFiles.h"
#include "State.h"

namespace {

void fillDrawing(int32_t count) {
    DrawingState& d = drawing;
    d.elementList.resize(static_cast<size_t>(count) + 1);
    for (int32_t k = 3; k <= count; ++k) {
        elemento& e = d.elementList[k - 1];
        e = elemento{};
        const int kind = k % 4;
        e.setType(kind == 0 ? typeSegment : kind == 1 ? typeMarker : kind == 2 ? typeCircle : typeSegment);
        e.setU16(off::codeFlag, 1);
        e.setX(100.0 + k % 8000);
        e.setY(100.0 + (k / 8000) % 6000);
        e.setF64(off::segX2, 200.0 + k % 7000);
        e.setF64(off::segY2, 300.0 + k % 5000);
    }
    d.elementCount = count;
}

// One run: "write <count> <path>", "write-sync <count> <path>" or "read <count> <path>".
int child(int argc, char** argv) {
    BenchSeams seams;
    const std::string what = argv[2];
    std::string error;
    if (argc < 5) return 1;
    const int32_t count = std::atoi(argv[3]);
    const std::string path = argv[4];
    parameterFileLocations().currentDir = std::filesystem::path(path).parent_path().string();
    theDocument().OnNewDocument();
    if (what == "write" || what == "write-sync") {
        fillDrawing(count);
        const auto start = std::chrono::steady_clock::now();
        if (!writeDrawing(path, error, /*syncToDisk=*/what == "write-sync")) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!readDrawing(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    if (drawing.elementCount != count) {
        std::fprintf(stderr, "read back %d elements\n", drawing.elementCount);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc > 3 ? child(argc, argv) : 1;
    const std::string count = argc > 1 ? argv[1] : "450000";
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vellumo-bench-drawing-file-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "big.vlm").string();

    printLoad();
    constexpr int kRuns = 7;
    // The file to copy and to read: the writer's own bytes.
    Figures first;
    if (!freshRun({"write", count, path}, first) || !fs::exists(path)) return 1;
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    const std::string copy = (dir / "copy.vlm").string(), written = (dir / "written.vlm").string();
    // Each of ours takes turns with its peer, so a change of the machine's load falls on both.
    Figures write, writeSync, read;
    std::vector<double> dd, cat;
    for (int i = 0; i < kRuns; ++i) {
        freshRun({"write", count, written}, write);
        fs::remove(copy);
        dd.push_back(timeCommand({"dd", "if=" + path, "of=" + copy, "bs=1M"}));
        freshRun({"read", count, path}, read);
        cat.push_back(timeCommand({"cat", path}));
        freshRun({"write-sync", count, written}, writeSync);
    }
    const double writeTime = runsMedian(write, "seconds"), readTime = runsMedian(read, "seconds"),
                 syncTime = runsMedian(writeSync, "seconds"), ddTime = runsMedian(dd),
                 catTime = runsMedian(cat);
    std::printf("drawing file: %s elements, %.1f MB; medians of %d runs, each in a fresh process\n",
                count.c_str(), mb, kRuns);
    std::printf("  write (no disk flush):  %8.1f MB/s  (%.3f s)  target >= 300: %s\n", mb / writeTime,
                writeTime, verdict(mb / writeTime >= 300));
    std::printf("  dd of the same bytes:   %8.1f MB/s  (%.3f s, whole process, no disk flush)\n", mb / ddTime,
                ddTime);
    std::printf("  write / dd:             %8.2f x  target <= 2: %s\n", writeTime / ddTime,
                verdict(writeTime <= 2 * ddTime));
    std::printf("  write with the flush to the disk that a save makes: %.3f s (the flush %.3f s)\n", syncTime,
                syncTime - writeTime);
    std::printf("  read (readDrawing):     %8.1f MB/s  (%.3f s)  target >= 1000: %s\n", mb / readTime,
                readTime, verdict(mb / readTime >= 1000));
    std::printf("  cat of the same file:   %8.1f MB/s  (%.3f s, whole process, page cache)\n", mb / catTime,
                catTime);
    std::printf("  read / cat:             %8.2f x  target <= 1.2: %s\n", readTime / catTime,
                verdict(readTime <= 1.2 * catTime));
    printLoad();
    fs::remove_all(dir);
    return 0;
}
