// Reading and writing a full drawing (450,000 elements, about 86 MB): MB/s of the drawing file
// writer (without the final flush to the disk), of the reader (parse, checks and the after-load
// steps), and of a plain read of the same file from the page cache for comparison.
// Targets: reading at least 500 MB/s, writing at least 300 MB/s.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ParameterFiles.h"
#include "BenchTiming.h"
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

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    const int32_t count = argc > 1 ? std::atoi(argv[1]) : 450000;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-drawing-file";
    fs::create_directories(dir);
    parameterFileLocations().currentDir = dir.string();
    const std::string path = (dir / "big.vlm").string();

    theDocument().OnNewDocument();
    fillDrawing(count);
    std::string error;
    const double writeTime = best(3, [&] {
        if (!writeDrawing(path, error, /*syncToDisk=*/false)) std::fprintf(stderr, "%s\n", error.c_str());
    });
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;

    std::vector<char> buffer(1 << 20);
    const double plainTime = best(3, [&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        std::fclose(f);
    });
    const double readTime = best(3, [&] {
        if (!readDrawing(path, error)) std::fprintf(stderr, "%s\n", error.c_str());
    });
    if (drawing.elementCount != count) std::fprintf(stderr, "read back %d elements\n", drawing.elementCount);

    std::printf("drawing file: %d elements, %.1f MB\n", count, mb);
    std::printf("  write (no disk flush): %8.1f MB/s  (%.3f s)  target >= 300\n", mb / writeTime, writeTime);
    std::printf("  read (readDrawing):    %8.1f MB/s  (%.3f s)  target >= 500\n", mb / readTime, readTime);
    std::printf("  plain read, page cache:%8.1f MB/s  (%.3f s)\n", mb / plainTime, plainTime);
    fs::remove_all(dir);
    return 0;
}
