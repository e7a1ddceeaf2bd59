// Reading and writing a full drawing (450,000 elements, about 86 MB) as a user does it, each run in
// a fresh process: MB/s of the drawing file writer (without the final flush to the disk), of the
// reader (parse, checks and the after-load steps), and of a plain read of the same file from the page
// cache for comparison. Medians of seven runs.
// Targets: reading at least 1,000 MB/s, writing at least 300 MB/s.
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

// One run: "write <count> <path>", "read <count> <path>" or "plain <path>".
int child(int argc, char** argv) {
    BenchSeams seams;
    const std::string what = argv[2];
    std::string error;
    if (what == "plain") {
        std::vector<char> buffer(1 << 20);
        const auto start = std::chrono::steady_clock::now();
        FILE* f = std::fopen(argv[3], "rb");
        if (!f) return 1;
        while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        std::fclose(f);
        reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
        return 0;
    }
    if (argc < 5) return 1;
    const int32_t count = std::atoi(argv[3]);
    const std::string path = argv[4];
    parameterFileLocations().currentDir = std::filesystem::path(path).parent_path().string();
    theDocument().OnNewDocument();
    if (what == "write") {
        fillDrawing(count);
        const auto start = std::chrono::steady_clock::now();
        if (!writeDrawing(path, error, /*syncToDisk=*/false)) {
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
    const Figures write = freshRuns(kRuns, {"write", count, path});
    if (!fs::exists(path)) return 1;
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    // Reading and the plain read take turns, so a change of the machine's load falls on both.
    Figures read, plain;
    for (int i = 0; i < kRuns; ++i) {
        freshRun({"read", count, path}, read);
        freshRun({"plain", path}, plain);
    }
    const double writeTime = runsMedian(write, "seconds"), readTime = runsMedian(read, "seconds"),
                 plainTime = runsMedian(plain, "seconds");
    std::printf("drawing file: %s elements, %.1f MB; medians of %d runs, each in a fresh process\n",
                count.c_str(), mb, kRuns);
    std::printf("  write (no disk flush): %8.1f MB/s  (%.3f s)  target >= 300\n", mb / writeTime, writeTime);
    std::printf("  read (readDrawing):    %8.1f MB/s  (%.3f s)  target >= 1000\n", mb / readTime, readTime);
    std::printf("  plain read, page cache:%8.1f MB/s  (%.3f s)\n", mb / plainTime, plainTime);
    printLoad();
    fs::remove_all(dir);
    return 0;
}
