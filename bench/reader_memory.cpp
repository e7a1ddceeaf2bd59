// Peak memory of the CXF, XYZ and DXF imports on big files: 60 MB and 240 MB of short lines (lines
// the reader must look at and keeps nothing of) and of valid records (more than the drawing holds,
// so the import stops at the store's capacity). Each import runs in a fresh process (this program
// started again) into a new drawing, as File > Import does, and reports from /proc/self/status:
// the resident memory before the import (the program with its empty drawing), the peak during it
// (VmHWM) and what is still resident after it with the allocator's free memory given back (the
// kept drawing: the element store, and for DXF the database the import keeps). Medians of the runs
// (3 by default), with the machine's load.
// Target per row: peak above the empty program at most 2 x the kept drawing's memory + 64 MB.
// Usage: bench_reader_memory [runs, default 3] [sizes in MB, default "60 240"]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "CxfFile.h"
#include "Document.h"
#include "DwgDxfImport.h"
#include "KitError.h"
#include "ParameterFiles.h"
#include "State.h"
#include "XyzFile.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes.
double statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atof(line.c_str() + n + 1) * 1024.0;
    return 0;
}

// The peak counter starts again from what is resident now.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Writes about `bytes` bytes: a head, then `unit` again and again (each made by `make(i)`), then a tail.
template <class Make>
void writeFile(const std::string& path, size_t bytes, const std::string& head, Make make,
               const std::string& tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    size_t written = head.size();
    out << head;
    for (long i = 0; written < bytes; ++i) {
        chunk += make(i);
        if (chunk.size() >= (1u << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    out << chunk << tail;
}

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

void writeSample(const std::string& format, const std::string& kind, size_t bytes, const std::string& path) {
    const bool records = kind == "records";
    if (format == "cxf") {
        // Short lines: two bytes each, none a section's keyword. Records: LINEA segments.
        if (!records)
            writeFile(
                path, bytes, "", [](long) { return std::string("x\n"); }, "");
        else
            writeFile(
                path, bytes, "MAPPA\r\n",
                [](long i) {
                    const double x = 1500000.0 + (i % 1000) * 1.25, y = 4000000.0 + (i / 1000) * 0.5;
                    return "LINEA\r\n1\r\n2\r\n" + number(x) + "\r\n" + number(y) + "\r\n" + number(x + 1) +
                           "\r\n" + number(y + 1) + "\r\n";
                },
                "");
    } else if (format == "xyz") {
        // Short lines: blank lines, which the reader skips. Records: X TAB Y TAB Z points.
        if (!records)
            writeFile(
                path, bytes, "", [](long) { return std::string("\n"); }, "1\t2\t3\n");
        else
            writeFile(
                path, bytes, "",
                [](long i) {
                    return number(1500000.0 + (i % 1000) * 1.25) + "\t" + number(4000.0 + (i / 1000) * 0.5) +
                           "\t" + number(100.0 + (i % 97) * 0.01) + "\r\n";
                },
                "");
    } else {
        // Short lines: comments (group 999) in the entities section. Records: LINE entities.
        const std::string head = "  0\nSECTION\n  2\nENTITIES\n", tail = "  0\nENDSEC\n  0\nEOF\n";
        if (!records)
            writeFile(
                path, bytes, head, [](long) { return std::string("999\nx\n"); }, tail);
        else
            writeFile(
                path, bytes, head,
                [](long i) {
                    return "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i % 1000) + ".5\n 20\n" +
                           std::to_string(i / 1000) + ".25\n 11\n1.0\n 21\n2.0\n";
                },
                tail);
    }
}

// One import into a new drawing in this fresh process.
int child(const std::string& format, const std::string& path) {
    BenchSeams seams;
    parameterFileLocations().currentDir = std::filesystem::path(path).parent_path().string();
    theDocument().OnNewDocument();
    drawing.xyzFormatMode = kXyzOneRecordPerLine;
    const uint16_t codes[4] = {xyzX, xyzY, xyzZ, xyzNull};
    std::copy(codes, codes + 4, drawing.xyzFieldCodes);
    drawing.worldUnitsPerSheetUnit = 1.0;
    malloc_trim(0);
    const double before = statusBytes("VmRSS");
    resetPeak();
    std::string error;
    bool full = false;
    if (format == "cxf") {
        CxfImport r;
        if (!readCxfFile(path, r, error)) std::fprintf(stderr, "%s\n", error.c_str());
        full = r.stoppedAtCapacity;
    } else if (format == "xyz") {
        XyzImport r;
        if (!readXyzFile(path, r, error)) std::fprintf(stderr, "%s\n", error.c_str());
        full = r.stoppedAtCapacity;
    } else {
        try {
            full = dwgimport::importDwgDxfFile(path, nullptr).storeFull;
        } catch (const kit::KitError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            error = e.what();
        }
    }
    const double peak = statusBytes("VmHWM");
    malloc_trim(0);
    const double after = statusBytes("VmRSS");
    reportFigure("base_mb", before / kMB);
    reportFigure("peak_mb", (peak - before) / kMB);
    reportFigure("kept_mb", std::max(0.0, after - before) / kMB);
    reportFigure("elements", drawing.elementCount - 2);
    reportFigure("full", full ? 1 : 0);
    reportFigure("refused", error.empty() ? 0 : 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc > 3 ? child(argv[2], argv[3]) : 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes = {60, 240};
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::atoi(argv[i]));
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-reader-memory";
    fs::create_directories(dir);
    printLoad();
    std::printf(
        "peak: resident memory above the program with an empty drawing, during the import; kept: what\n"
        "stays resident after it; medians of %d runs, each in a fresh process\n",
        runs);
    std::printf("%-4s %-8s %7s %10s %-16s %9s %9s %10s  %s\n", "file", "lines", "MB", "elements", "ended",
                "kept MB", "peak MB", "target MB", "verdict");
    int missed = 0;
    for (const char* format : {"cxf", "xyz", "dxf"})
        for (const char* kind : {"short", "records"})
            for (const int mb : sizes) {
                const std::string path = (dir / (std::string(kind) + "." + format)).string();
                writeSample(format, kind, static_cast<size_t>(mb) * 1000000, path);
                const Figures f = freshRuns(runs, {format, path});
                fs::remove(path);
                const double kept = runsMedian(f, "kept_mb"), peak = runsMedian(f, "peak_mb");
                const double target = 2 * kept + 64;
                const bool met = !f.empty() && peak <= target;
                missed += met ? 0 : 1;
                const char* ended = runsMedian(f, "refused") > 0 ? "refused"
                                    : runsMedian(f, "full") > 0  ? "store full"
                                                                 : "whole file";
                std::printf("%-4s %-8s %7d %10.0f %-16s %9.1f %9.1f %10.1f  %s\n", format, kind, mb,
                            runsMedian(f, "elements"), ended, kept, peak, target, met ? "met" : "NOT met");
                std::fflush(stdout);
            }
    std::printf("target: peak <= 2 x kept + 64 MB: %s\n", missed == 0 ? "met on every row" : "NOT met");
    printLoad();
    fs::remove_all(dir);
    return 0;
}
