// An 80-megapixel RGB scan (10000 x 8000, generated here) as a picture element: MB/s of writing and
// reading the drawing with its picture payload (without the final flush to the disk), MB/s of the
// packed-DIB block alone, and the repaint time of a 1280 x 800 view from far out to deep zoom, the
// first repaint (which makes the display copy) and the following ones.
// Targets: payloads written and read at 300 MB/s or more; a repaint under 30 ms at any zoom.
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSeams.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "PackedDib.h"
#include "PictureSizes.h"
#include "ParameterFiles.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "Pictures.h"
#include "Renderer.h"
#include "BenchTiming.h"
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

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int32_t w = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int32_t h = argc > 2 ? std::atoi(argv[2]) : 8000;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vellumo-bench-pictures";
    fs::create_directories(dir);
    parameterFileLocations().currentDir = dir.string();
    const std::string path = (dir / "scan.vlm").string();

    theDocument().OnNewDocument();
    // The scan: smooth colour ramps with a fine grid, 24 bits per pixel.
    imaging::CDIBSectionLite scan;
    if (!scan.create(w, h, 24)) {
        std::fprintf(stderr, "cannot allocate the scan\n");
        return 1;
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
    const double payloadMB = double(scan.imageBytes() + 54) / 1e6;

    // The packed-DIB block on its own, into memory that is already there.
    std::vector<uint8_t> sink(scan.imageBytes() + 4096);
    const double blockWrite = best(3, [&] {
        size_t at = 0;
        imaging::writeDibToArchive(
            [&](const void* data, size_t size) {
                std::memcpy(sink.data() + at, data, size);
                at += size;
                return true;
            },
            scan);
    });
    const double blockRead = best(3, [&] {
        imaging::CDIBSectionLite back;
        imaging::readDibBlock(sink.data(), sink.size(), back);
    });

    interaction.currentPoint = {100, 100, 0};
    drawing.countBeforeAdd = drawing.elementCount;
    preparePictureSlot();
    // 300 dpi: 846.7 x 677.3 mm on the sheet.
    const imaging::PictureSizes sizes = imaging::rasterImportSizes(w, h, 300);
    pictures::addBitmapElement(std::move(scan), sizes.pixelWidth16(), sizes.pixelHeight16(), sizes.width, sizes.height);

    std::string error;
    const double writeTime = best(3, [&] {
        if (!writeDrawing(path, error, false)) std::fprintf(stderr, "write: %s\n", error.c_str());
    });
    const double fileMB = double(fs::file_size(path)) / 1e6;
    const double readTime = best(3, [&] {
        if (!readDrawing(path, error)) std::fprintf(stderr, "read: %s\n", error.c_str());
    });

    std::printf("picture: %d x %d, 24 bits, payload %.1f MB, drawing file %.1f MB\n", w, h, payloadMB, fileMB);
    std::printf("packed-DIB block: write %.0f MB/s, read %.0f MB/s (memory to memory)\n", payloadMB / blockWrite,
                payloadMB / blockRead);
    std::printf("drawing file: write %.0f MB/s (%.0f ms, no flush to disk), read %.0f MB/s (%.0f ms)\n",
                fileMB / writeTime, writeTime * 1000, fileMB / readTime, readTime * 1000);

    // Repaints of a 1280 x 800 view.
    QImage view(1280, 800, QImage::Format_RGB32);
    const elemento& e = drawing.elementList.element(3);
    const double fit = std::min(1280.0 / (e.x() + e.f64(off::pictureWidth)), 800.0 / (e.y() + e.f64(off::pictureHeight)));
    struct Case {
        const char* name;
        double zoom;
        int32_t ox, oy;
    } cases[] = {
        {"fit", fit, 0, 0},
        {"far out (picture 300 pixels wide)", 300.0 / 8566.0, 0, 0},
        {"half size", 0.5 * 300.0 / 254.0, 1000, 1000},
        {"quarter size", 0.24 * 300.0 / 254.0, 500, 500},
        {"1 pixel per pixel", 300.0 / 254.0, 4000, 3000},
        {"deep zoom (40 screen pixels per picture pixel)", 40 * 300.0 / 254.0, 200000, 150000},
        {"deepest (1000 screen pixels per sheet unit)", 1000.0, 400000, 300000},
    };
    for (const Case& c : cases) {
        setZoom(c.zoom, c.ox, c.oy);
        view.fill(Qt::white);
        const double first = repaint(view);
        double next = 1e30;
        for (int i = 0; i < 5; ++i) next = std::min(next, repaint(view));
        std::printf("repaint at %s: first %.1f ms, then %.1f ms\n", c.name, first, next);
        if (std::getenv("VELLUMO_BENCH_SHOTS"))
            view.save(QString::fromStdString((dir / (std::string("repaint-") + std::to_string(&c - cases) + ".png")).string()));
    }
    fs::remove(path);
    return 0;
}
