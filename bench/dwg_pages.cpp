// Reads the sample drawings' paged containers (2004 to 2018) and prints, per file, the median
// of 5 runs of the whole container read (checksums, Reed-Solomon, decompression) and, for the
// 2004 family, of the 2004 decompressor alone over every data page, in MB/s of expanded bytes.
// Each run is a fresh process (this program started again), so none finds the previous one's
// memory warm; the machine's load is printed before and after. A second read in the same process
// shows what the first pays for touching its new memory (costly on virtual machines). The
// instructions of each measured part come from one more run under callgrind (BenchInstructions.h).
// Usage: bench_dwg_pages [folder with the sample .dwg files, default the tests' data]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchInstructions.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "DwgCompression.h"
#include "DwgSections.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Processor time of this thread: on a loaded machine the wall time mostly measures waiting.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The stored payloads of a 2004-family file's data pages, found by their scrambled headers.
std::vector<std::pair<const uint8_t*, size_t>> dataPages2004(const Bytes& f) {
    std::vector<std::pair<const uint8_t*, size_t>> pages;
    for (size_t at = 0x100; at + 32 <= f.size(); at += 32) {
        const uint32_t mask = 0x4164536B ^ uint32_t(at);
        if ((u32(&f[at]) ^ mask) != 0x4163043B) continue;
        const size_t stored = u32(&f[at + 8]) ^ mask;
        if (stored <= f.size() - at - 32) pages.push_back({&f[at + 32], stored});
    }
    return pages;
}

// One run of the whole container read of `path`, twice unless `once`: reports the first read's
// processor and wall seconds, the expanded bytes, and the second read's processor seconds.
int childContainer(const std::filesystem::path& path, bool once) {
    const Bytes file = readAll(path);
    kit::dwg::DwgSections out;
    std::string error;
    const bool is2007 = file.size() >= 6 && std::memcmp(file.data(), "AC1021", 6) == 0;
    double wall = 0;
    auto readOnce = [&] {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds();
        const bool ok = is2007 ? kit::dwg::readSectionsR2007(file.data(), file.size(), out, error)
                               : kit::dwg::readSectionsR2004(file.data(), file.size(), out, error);
        const double s = cpuSeconds() - cpu;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok ? s : -1.0;
    };
    const double first = readOnce();
    if (first < 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    reportFigure("seconds", first);
    reportFigure("wall", wall);
    reportFigure("bytes", static_cast<double>(out.header.size() + out.classes.size() + out.handles.size() +
                                              out.objects.size() + out.summaryInfo.size()));
    if (!once) reportFigure("again", readOnce());
    return 0;
}

// One run of the 2004 decompressor alone over every data page of `path`.
int childInflate(const std::filesystem::path& path) {
    const Bytes file = readAll(path);
    const auto pages = dataPages2004(file);
    Bytes page(0x8000);
    std::string error;
    double bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpuSeconds();
    for (const auto& [data, size] : pages) {
        size_t produced = 0;
        if (kit::dwg::decompress2004(data, size, page.data(), page.size(), produced, error))
            bytes += static_cast<double>(produced);
    }
    reportFigure("seconds", cpuSeconds() - cpu);
    reportFigure("wall", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    reportFigure("bytes", bytes);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (isBenchChild(argc, argv)) {
        if (argc < 4) return 1;
        const std::string what = argv[2];
        if (what == "container" || what == "container-once")
            return childContainer(argv[3], what == "container-once");
        return what == "inflate" ? childInflate(argv[3]) : 1;
    }
    const std::filesystem::path folder = argc > 1
                                             ? std::filesystem::path(argv[1])
                                             : std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/dwg";
    std::printf("before: ");
    printLoad();
    std::printf("Medians of 5 runs, each in a fresh process; instructions from one run under callgrind%s.\n",
                valgrindInstalled() ? "" : " (valgrind is not installed: none)");
    for (const char* name : {"sample_AC1018.dwg", "sample_AC1021.dwg", "sample_AC1024.dwg",
                             "sample_AC1027.dwg", "sample_AC1032.dwg"}) {
        const std::filesystem::path path = folder / name;
        if (!std::filesystem::exists(path)) {
            std::printf("%s: not found in %s\n", name, folder.c_str());
            continue;
        }
        const Figures whole = freshRuns(5, {"container", path.string()});
        const double seconds = runsMedian(whole, "seconds"), again = runsMedian(whole, "again");
        const double bytes = runsMedian(whole, "bytes");
        if (seconds <= 0) {
            std::printf("%s: the container could not be read\n", name);
            continue;
        }
        const double instructions =
            instructionsOfChild("kit::dwg::readSections*", {"container-once", path.string()});
        std::printf(
            "%s: container read %.2f ms processor time (%.2f ms wall), %.0f MB/s expanded (%.0f bytes), "
            "%.2fM instructions; read again in the same process %.2f ms, %.0f MB/s\n",
            name, seconds * 1e3, runsMedian(whole, "wall") * 1e3, bytes / seconds / 1e6, bytes,
            instructions / 1e6, again * 1e3, bytes / again / 1e6);
        if (std::string(name) == "sample_AC1021.dwg") continue;
        const Figures inflate = freshRuns(5, {"inflate", path.string()});
        const double inflateSeconds = runsMedian(inflate, "seconds"), inflated = runsMedian(inflate, "bytes");
        const double inflateInstructions =
            instructionsOfChild("kit::dwg::decompress2004*", {"inflate", path.string()});
        std::printf("%s: 2004 decompression alone %.2f ms processor time (%.2f ms wall), %.0f MB/s expanded "
                    "(%.0f bytes), %.2fM instructions\n",
                    name, inflateSeconds * 1e3, runsMedian(inflate, "wall") * 1e3,
                    inflated / inflateSeconds / 1e6, inflated, inflateInstructions / 1e6);
    }
    std::printf("after: ");
    printLoad();
    return 0;
}
