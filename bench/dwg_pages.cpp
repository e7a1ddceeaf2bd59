// Reads the sample drawings' paged containers (2004 to 2018) and prints, per file, the median
// of 5 runs of the whole container read (checksums, Reed-Solomon, decompression) and, for the
// 2004 family, of the 2004 decompressor alone over every data page, in MB/s of expanded bytes.
// Usage: bench_dwg_pages [folder with the sample .dwg files, default tests/data/dwg]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DwgCompression.h"
#include "DwgSections.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <class F> double medianSeconds(F f) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[2];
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
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(VELLUMO_SOURCE_DIR) / "tests/data/dwg";
    double load[3] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = -1;
        std::fclose(f);
    }
    std::printf("machine load (1/5/15 min): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (const char* name : {"sample_AC1018.dwg", "sample_AC1021.dwg", "sample_AC1024.dwg", "sample_AC1027.dwg",
                             "sample_AC1032.dwg"}) {
        const Bytes file = readAll(folder / name);
        if (file.empty()) {
            std::printf("%s: not found in %s\n", name, folder.c_str());
            continue;
        }
        const bool is2007 = std::memcmp(file.data(), "AC1021", 6) == 0;
        size_t expanded = 0;
        bool ok = true;
        std::string error;
        const double whole = medianSeconds([&] {
            kit::dwg::DwgSections out;
            ok = is2007 ? kit::dwg::readSectionsR2007(file.data(), file.size(), out, error)
                        : kit::dwg::readSectionsR2004(file.data(), file.size(), out, error);
            expanded = out.header.size() + out.classes.size() + out.handles.size() + out.objects.size() +
                       out.summaryInfo.size();
        });
        std::printf("%s: container read %.1f ms, %.0f MB/s expanded (%zu bytes)%s\n", name, whole * 1e3,
                    expanded / whole / 1e6, expanded, ok ? "" : (" FAILED: " + error).c_str());
        if (is2007)
            continue;
        const auto pages = dataPages2004(file);
        Bytes page(0x8000);
        size_t total = 0;
        const double inflate = medianSeconds([&] {
            total = 0;
            for (const auto& [data, size] : pages) {
                size_t produced = 0;
                if (kit::dwg::decompress2004(data, size, page.data(), page.size(), produced, error))
                    total += produced;
            }
        });
        std::printf("%s: 2004 decompression of %zu pages %.1f ms, %.0f MB/s expanded (%zu bytes)\n", name,
                    pages.size(), inflate * 1e3, total / inflate / 1e6, total);
    }
    return 0;
}
