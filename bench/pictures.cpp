// An 80-megapixel RGB scan (10000 x 8000, generated here) as a picture element: MB/s of writing and
// reading the drawing with its picture payload (without the final flush to the disk), MB/s of the
// packed-DIB block alone, and the repaint time of a 1280 x 800 view from far out to deep zoom, the
// first repaint (which makes the display copy) and the following ones. Each measurement runs in a
// fresh process, as a user meets the command; the figures are medians of 5 runs (or the count
// given), the measurements taking turns, with the machine's load.
// Targets: payloads written and read at 300 MB/s or more; a repaint under 30 ms at any zoom.
// Usage: bench_pictures [width height [runs]]
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "PackedDib.h"
#include "ParameterFiles.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "PictureSizes.h"
#include "Pictures.h"
#include "Renderer.h"
#include "State.h"
#include "Zoom.h"

namespace {

double repaint(QImage& target) {
    const auto start = std::chrono::steady_clock::now();
    {
        platform::DeviceContext dc(&target);
        redrawDrawing(dc);
    }
    return seconds(std::chrono::steady_clock::now() - start) * 1000.0;
}

void setZoom(double z, int32_t originX, int32_t originY) {
    viewState.zoomScale = z;
    viewState.scrollOriginX = originX;
    viewState.scrollOriginY = originY;
    updateZoomDependents();
}

// The scan: smooth colour ramps with a fine grid, 24 bits per pixel.
bool makeScan(imaging::CDIBSectionLite& scan, int32_t w, int32_t h) {
    if (!scan.create(w, h, 24)) {
        std::fprintf(stderr, "cannot allocate the scan\n");
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = scan.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool grid = x % 500 == 0 || y % 500 == 0;
            row[3 * x + 0] = grid ? 0 : uint8_t(x * 255 / w);
            row[3 * x + 1] = grid ? 0 : uint8_t(y * 255 / h);
            row[3 * x + 2] = grid ? 0 : uint8_t(128 + (x ^ y) % 64);
        }
    }
    return true;
}

// A fresh drawing holding the scan as its one picture, at 300 dpi.
bool drawingWithScan(int32_t w, int32_t h, const std::string& dir) {
    parameterFileLocations().currentDir = dir;
    theDocument().OnNewDocument();
    imaging::CDIBSectionLite scan;
    if (!makeScan(scan, w, h)) return false;
    interaction.currentPoint = {100, 100, 0};
    drawing.countBeforeAdd = drawing.elementCount;
    preparePictureSlot();
    // 300 dpi: 846.7 x 677.3 mm on the sheet.
    const imaging::PictureSizes sizes = imaging::rasterImportSizes(w, h, 300);
    pictures::addBitmapElement(std::move(scan), sizes.pixelWidth16(), sizes.pixelHeight16(), sizes.width,
                               sizes.height);
    return true;
}

struct Case {
    const char* name;
    double zoom; // 0: fit
    int32_t ox, oy;
};
const Case kCases[] = {
    {"fit", 0, 0, 0},
    {"far out (picture 300 pixels wide)", 300.0 / 8566.0, 0, 0},
    {"half size", 0.5 * 300.0 / 254.0, 1000, 1000},
    {"quarter size", 0.24 * 300.0 / 254.0, 500, 500},
    {"1 pixel per pixel", 300.0 / 254.0, 4000, 3000},
    {"deep zoom (40 screen pixels per picture pixel)", 40 * 300.0 / 254.0, 200000, 150000},
    {"deepest (1000 screen pixels per sheet unit)", 1000.0, 400000, 300000},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// One measurement in this fresh process: "block", "write", "read" or "repaint <case>".
int child(int argc, char** argv, const std::string& what, int32_t w, int32_t h, const std::string& dir) {
    BenchSeams seams;
    QGuiApplication app(argc, argv);
    const std::string path = (std::filesystem::path(dir) / "scan.vlm").string();
    std::string error;
    if (what == "block") {
        // The packed-DIB block on its own, into memory that is already there.
        imaging::CDIBSectionLite scan;
        if (!makeScan(scan, w, h)) return 1;
        std::vector<uint8_t> sink(scan.imageBytes() + 4096);
        std::fill(sink.begin(), sink.end(), 0);
        auto start = std::chrono::steady_clock::now();
        size_t at = 0;
        imaging::writeDibToArchive(
            [&](const void* data, size_t size) {
                std::memcpy(sink.data() + at, data, size);
                at += size;
                return true;
            },
            scan);
        reportFigure("blockWrite", seconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        imaging::CDIBSectionLite back;
        imaging::readDibBlock(sink.data(), sink.size(), back);
        reportFigure("blockRead", seconds(std::chrono::steady_clock::now() - start));
        reportFigure("payload", double(scan.imageBytes() + 54));
        return 0;
    }
    if (what == "write") {
        if (!drawingWithScan(w, h, dir)) return 1;
        const auto start = std::chrono::steady_clock::now();
        if (!writeDrawing(path, error, false)) {
            std::fprintf(stderr, "write: %s\n", error.c_str());
            return 1;
        }
        reportFigure("write", seconds(std::chrono::steady_clock::now() - start));
        reportFigure("fileBytes", double(std::filesystem::file_size(path)));
        return 0;
    }
    if (what == "read") {
        parameterFileLocations().currentDir = dir;
        theDocument().OnNewDocument();
        const auto start = std::chrono::steady_clock::now();
        if (!readDrawing(path, error)) {
            std::fprintf(stderr, "read: %s\n", error.c_str());
            return 1;
        }
        reportFigure("read", seconds(std::chrono::steady_clock::now() - start));
        return 0;
    }
    if (what.rfind("repaint", 0) == 0) {
        const int k = std::atoi(what.c_str() + 7);
        if (k < 0 || k >= kCaseCount || !drawingWithScan(w, h, dir)) return 1;
        QImage view(1280, 800, QImage::Format_RGB32);
        const elemento& e = drawing.elementList.element(3);
        const double fit = std::min(1280.0 / (e.x() + e.f64(off::pictureWidth)),
                                    800.0 / (e.y() + e.f64(off::pictureHeight)));
        const Case& c = kCases[k];
        setZoom(c.zoom > 0 ? c.zoom : fit, c.ox, c.oy);
        view.fill(Qt::white);
        reportFigure("first", repaint(view));
        std::vector<double> next;
        for (int i = 0; i < 5; ++i)
            next.push_back(repaint(view));
        reportFigure("next", runsMedian(next));
        if (std::getenv("VELLUMO_BENCH_SHOTS"))
            view.save(QString::fromStdString(
                (std::filesystem::path(dir) / ("repaint-" + std::to_string(k) + ".png")).string()));
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-pictures";
    if (isBenchChild(argc, argv))
        return argc > 4 ? child(argc, argv, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), dir.string())
                        : 1;
    const int32_t w = argc > 2 ? std::atoi(argv[1]) : 10000;
    const int32_t h = argc > 2 ? std::atoi(argv[2]) : 8000;
    const int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    fs::create_directories(dir);
    const std::string ws = std::to_string(w), hs = std::to_string(h);
    printLoad();

    // Every measurement once per round, in turn, so that a change of the machine's load falls on
    // all of them; each read reads the file the write of its round made.
    Figures block, file;
    std::vector<Figures> repaints(kCaseCount);
    for (int run = 0; run < runs; ++run) {
        if (!freshRun({"block", ws, hs}, block)) std::fprintf(stderr, "a block run failed\n");
        if (!freshRun({"write", ws, hs}, file)) std::fprintf(stderr, "a write run failed\n");
        if (!freshRun({"read", ws, hs}, file)) std::fprintf(stderr, "a read run failed\n");
        for (int k = 0; k < kCaseCount; ++k)
            if (!freshRun({"repaint" + std::to_string(k), ws, hs}, repaints[static_cast<size_t>(k)]))
                std::fprintf(stderr, "a repaint run failed\n");
    }
    const double payloadMB = runsMedian(block, "payload") / 1e6, fileMB = runsMedian(file, "fileBytes") / 1e6;
    const double blockWrite = runsMedian(block, "blockWrite"), blockRead = runsMedian(block, "blockRead");
    const double writeTime = runsMedian(file, "write"), readTime = runsMedian(file, "read");
    std::printf("picture: %d x %d, 24 bits, payload %.1f MB, drawing file %.1f MB; medians of %d runs, each "
                "in a fresh "
                "process\n",
                w, h, payloadMB, fileMB, runs);
    std::printf("packed-DIB block: write %.0f MB/s, read %.0f MB/s (memory to memory)\n",
                payloadMB / blockWrite, payloadMB / blockRead);
    std::printf("drawing file: write %.0f MB/s (%.0f ms, no flush to disk), read %.0f MB/s (%.0f ms)\n",
                fileMB / writeTime, writeTime * 1000, fileMB / readTime, readTime * 1000);
    for (int k = 0; k < kCaseCount; ++k)
        std::printf("repaint at %s: first %.1f ms, then %.1f ms\n", kCases[k].name,
                    runsMedian(repaints[static_cast<size_t>(k)], "first"),
                    runsMedian(repaints[static_cast<size_t>(k)], "next"));
    printLoad();
    fs::remove(dir / "scan.vlm");
    return 0;
}
