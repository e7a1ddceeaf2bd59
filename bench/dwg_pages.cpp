// Reads the sample drawings' paged containers (2004 to 2018) and prints, per file, the median
// of 5 runs of the whole container read (checksums, Reed-Solomon, decompression) and, for the
// 2004 family, of the 2004 decompressor alone over every data page, in MB/s of expanded bytes.
// Each run is a fresh process, so none finds the previous one's memory warm; the machine's load
// is printed before and after. A second read in the same process shows what the first pays for
// touching its new memory (costly on virtual machines).
// Usage: bench_dwg_pages [folder with the sample .dwg files, default the tests' data]
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "DwgCompression.h"
#include "DwgSections.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Run {
    double seconds = 0; // processor time of the measured work
    size_t bytes = 0;
    double again = 0;   // the same for a second read in the same process, its memory already touched
    double wall = 0;    // wall time of the first read
};

// Processor time of this thread: on a loaded machine the wall time mostly measures waiting.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The median of five runs of `measure`, each in a child process that reports through a pipe.
template <class F> Run medianOfFresh(F measure) {
    std::vector<Run> runs;
    for (int i = 0; i < 5; ++i) {
        int fd[2];
        if (pipe(fd) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            const Run r = measure();
            const bool sent = write(fd[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
            _exit(sent ? 0 : 1);
        }
        close(fd[1]);
        Run r;
        const bool got = read(fd[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        close(fd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got)
            runs.push_back(r);
    }
    if (runs.empty())
        return {};
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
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
        if ((u32(&f[at]) ^ mask) != 0x4163043B)
            continue;
        const size_t stored = u32(&f[at + 8]) ^ mask;
        if (stored <= f.size() - at - 32)
            pages.push_back({&f[at + 32], stored});
    }
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/dwg";
    std::printf("machine load before: %s\n", load().c_str());
    for (const char* name : {"sample_AC1018.dwg", "sample_AC1021.dwg", "sample_AC1024.dwg", "sample_AC1027.dwg",
                             "sample_AC1032.dwg"}) {
        const std::filesystem::path path = folder / name;
        if (!std::filesystem::exists(path)) {
            std::printf("%s: not found in %s\n", name, folder.c_str());
            continue;
        }
        const Run whole = medianOfFresh([&] {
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
            Run r;
            r.seconds = readOnce();
            r.wall = wall;
            r.bytes = out.header.size() + out.classes.size() + out.handles.size() + out.objects.size() +
                      out.summaryInfo.size();
            r.again = readOnce();
            return r;
        });
        std::printf("%s: container read %.2f ms processor time (%.2f ms wall), %.0f MB/s expanded (%zu bytes); "
                    "read again in the same process %.2f ms, %.0f MB/s\n",
                    name, whole.seconds * 1e3, whole.wall * 1e3, whole.bytes / whole.seconds / 1e6, whole.bytes,
                    whole.again * 1e3, whole.bytes / whole.again / 1e6);
        if (std::string(name) == "sample_AC1021.dwg")
            continue;
        const Run inflate = medianOfFresh([&] {
            const Bytes file = readAll(path);
            const auto pages = dataPages2004(file);
            Bytes page(0x8000);
            std::string error;
            Run r;
            const auto start = std::chrono::steady_clock::now();
            const double cpu = cpuSeconds();
            for (const auto& [data, size] : pages) {
                size_t produced = 0;
                if (kit::dwg::decompress2004(data, size, page.data(), page.size(), produced, error))
                    r.bytes += produced;
            }
            r.seconds = cpuSeconds() - cpu;
            r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return r;
        });
        std::printf("%s: 2004 decompression alone %.2f ms processor time (%.2f ms wall), %.0f MB/s expanded "
                    "(%zu bytes)\n",
                    name, inflate.seconds * 1e3, inflate.wall * 1e3, inflate.bytes / inflate.seconds / 1e6,
                    inflate.bytes);
    }
    std::printf("machine load after: %s\n", load().c_str());
    return 0;
}
