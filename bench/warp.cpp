// Warps a 48-megapixel RGB picture by a projective attach map at the Image Transformation dialog's
// defaults (150 dpi, perspective), each measurement in a fresh process, medians of seven:
// - the warp core (the mapping step alone, into a result raster that is already in use), on one
//   thread and on several, beside OpenCV's warpPerspective (nearest neighbour, same output size,
//   output array reused) on as many threads, when the system Python has OpenCV; the configurations
//   take turns, so a change of the machine's load falls on all of them;
// - Transform Image, the whole command on a picture element (source raster from the picture,
//   warp, new picture element), against the core on as many threads; the picture is imported from
//   a BMP file first in the same process, as a user imports a scan and then transforms it.
// Targets: the core within 2x of OpenCV at equal threads; the command within 1.5x of its core.
// Usage: bench_warp [runs, default 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

#include <QGuiApplication>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "DibSection.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "ImageWarp.h"
#include "PackedDib.h"
#include "PagePool.h"
#include "PictureImport.h"
#include "Pictures.h"
#include "State.h"
#include "Warp.h"

namespace {

// An 8000 x 6000 scan imported at 300 dpi: 6773 x 5080 sheet units.
constexpr int kPictureWidth = 8000, kPictureHeight = 6000;

uint32_t scanPixel(int x, int y) {
    return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
}

// Processor time of all threads so far: on a loaded machine it tells lost speed-up apart from
// threads that merely waited for a core.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

elemento pictureRecord() {
    elemento pic;
    pic.setType(typeBitmap);
    pic.setX(500);
    pic.setY(500);
    pic.setF64(off::pictureWidth, kPictureWidth / 300.0 * 254);
    pic.setF64(off::pictureHeight, kPictureHeight / 300.0 * 254);
    return pic;
}

// The attach map: origin points on the picture's corners, destinations a mild keystone of them.
void setUpAttachMap() {
    theDocument().OnNewDocument();
    const point2 o[4] = {{600, 5500}, {600, 600}, {7100, 600}, {7100, 5500}};
    const point2 d[4] = {{650, 5450}, {700, 700}, {7000, 550}, {7150, 5600}};
    CAttaccoDinamicoDlg engine;
    for (int i = 0; i < 4; ++i) {
        storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
        engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &d[i].x, &d[i].y);
    }
    attachState.attachMode = 1;
    attachState.perspectiveChoice = 1; // the dialog's defaults
    attachState.outputResolution = 150;
    attachState.perspectiveTransform = 1;
    engine.ComputeAttachTransform();
}

// The source raster the command makes for the mapping step.
bool makeSource(WarpRaster& source, WarpPlan& plan) {
    WarpRaster picture(kPictureWidth, kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            picture.at(x, y) = scanPixel(x, y);
    if (!planAttachWarp(pictureRecord(), 0, plan)) return false;
    const WarpState& w = warpState();
    source = WarpRaster(w.warpSourceSize[0], w.warpSourceSize[1]);
    drawPictureInto(picture, source, plan.drawRect);
    return true;
}

// Page faults of the process so far: each is a fresh page the kernel cleared (or found again).
double pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// The same map in raster pixels: result pixel = S_out * H * S_in * source pixel.
void rasterMatrix(double m[9]) {
    const WarpState& w = warpState();
    const double* c = attachState.projectiveCoefficients;
    const double step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
    const double scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
    const double H[9] = {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 1};
    const double Sin[9] = {step, 0, w.warpSourceBox.minX, 0, step, w.warpSourceBox.minY, 0, 0, 1};
    const double Sout[9] = {
        scale, 0, -w.warpDestinationBox.minX * scale, 0, scale, -w.warpDestinationBox.minY * scale, 0, 0, 1};
    double tmp[9];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            tmp[r * 3 + k] = 0;
            for (int j = 0; j < 3; ++j)
                tmp[r * 3 + k] += H[r * 3 + j] * Sin[j * 3 + k];
        }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            m[r * 3 + k] = 0;
            for (int j = 0; j < 3; ++j)
                m[r * 3 + k] += Sout[r * 3 + j] * tmp[j * 3 + k];
        }
}

// "core <threads>": the mapping step into a result raster already written once.
int childCore(int threads) {
    setUpAttachMap();
    WarpRaster source;
    WarpPlan plan;
    if (!makeSource(source, plan)) return 1;
    const WarpState& w = warpState();
    WarpRaster result(w.warpOutputSize[0], w.warpOutputSize[1]);
    warpImageForward(0, false, source, result, threads);
    std::fill(result.pixels.begin(), result.pixels.end(), 0xFFFFFFu);
    const double c0 = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    warpImageForward(0, false, source, result, threads);
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("cpu", cpuSeconds() - c0);
    reportFigure("samples", double(source.width) * source.height);
    reportFigure("outputPixels", double(result.width) * result.height);
    // A digest of the result, so runs on different thread counts can be compared.
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : result.pixels)
        h = (h ^ v) * 1099511628211ull;
    // In three parts of 21 bits: a figure goes through the report with nine digits.
    for (int part = 0; part < 3; ++part)
        reportFigure(("digest" + std::to_string(part)).c_str(),
                     static_cast<double>(h >> (21 * part) & 0x1FFFFF));
    return 0;
}

// "prepare <raw> <matrix>": the source raster and the map in raster pixels, for OpenCV.
int childPrepare(const std::string& raw, const std::string& matrix) {
    setUpAttachMap();
    WarpRaster source;
    WarpPlan plan;
    if (!makeSource(source, plan)) return 1;
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(source.pixels.data(), 4, source.pixels.size(), f);
    std::fclose(f);
    double m[9];
    rasterMatrix(m);
    f = std::fopen(matrix.c_str(), "w");
    if (!f) return 1;
    const WarpState& w = warpState();
    std::fprintf(f, "%d %d %d %d\n", source.width, source.height, w.warpOutputSize[0], w.warpOutputSize[1]);
    for (double v : m)
        std::fprintf(f, "%.17g\n", v);
    std::fclose(f);
    return 0;
}

// The scan as the 24-bit picture an import makes of it.
bool makeScanDib(imaging::CDIBSectionLite& dib) {
    if (!dib.create(kPictureWidth, kPictureHeight, 24)) return false;
    for (int y = 0; y < kPictureHeight; ++y) {
        uint8_t* row = dib.row(y);
        for (int x = 0; x < kPictureWidth; ++x) {
            const uint32_t c = scanPixel(x, y);
            row[3 * x] = static_cast<uint8_t>(c);
            row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    return true;
}

// "scan <bmp>": the scan as a BMP file, for the command runs to import.
int childScan(const std::string& bmp) {
    imaging::CDIBSectionLite dib;
    if (!makeScanDib(dib)) return 1;
    const std::vector<uint8_t> bytes = imaging::bmpFileBytes(dib);
    FILE* f = std::fopen(bmp.c_str(), "wb");
    if (!f) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}

// "command <threads> <bmp>": File > Import > Image of the scan at 300 dpi, then Transform Image on
// it, whole; only the transform is timed. "command <threads>" puts the scan in the store without an
// import, so that the transform meets a process that has freed no big buffer.
int childCommand(int argc, char** argv, int threads, const std::string& bmp) {
    setUpAttachMap();
    const elemento pic = pictureRecord();
    if (!bmp.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
        attachState.pictureResolution = 300;
        interaction.currentPoint = {pic.x(), pic.y(), 0};
        if (!pictures::importPictureFile(bmp)) return 1;
        const elemento& e = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
        if (e.type() != typeBitmap || e.x() != pic.x() || e.y() != pic.y() ||
            std::abs(e.f64(off::pictureWidth) - pic.f64(off::pictureWidth)) > 1e-6 ||
            std::abs(e.f64(off::pictureHeight) - pic.f64(off::pictureHeight)) > 1e-6)
            return 1;
    } else {
        imaging::CDIBSectionLite dib;
        if (!makeScanDib(dib)) return 1;
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle,
                    pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
        drawing.copyPreviousElement = 1;
        addElement(typeBitmap, 0, pic.x(), pic.y(), 0, pic.f64(off::pictureWidth),
                   pic.f64(off::pictureHeight), 0, 0, 0, 0);
        drawing.copyPreviousElement = 0;
    }
    const int32_t number = drawing.elementCount;
    reportFigure("pooledMB", platform::pooledBytes() / 1048576.0);
    const double c0 = cpuSeconds(), f0 = pageFaults();
    const auto start = std::chrono::steady_clock::now();
    const bool made = runAttachWarp(number, 0, threads);
    reportFigure("seconds", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("cpu", cpuSeconds() - c0);
    reportFigure("faults", pageFaults() - f0);
    return made && drawing.elementCount == number + 1 ? 0 : 1;
}

bool haveOpenCv() {
    return std::system("/usr/bin/python3 -c 'import cv2' >/dev/null 2>&1") == 0;
}

// One OpenCV run in a fresh Python: warmed once into its output array, then timed into it again.
bool openCvRun(const std::string& raw, const std::string& matrix, int threads, Figures& into) {
    const std::string out = raw + ".time";
    char script[2048];
    std::snprintf(
        script, sizeof script,
        "import numpy as np, cv2, time\n"
        "v = open('%s').read().split()\n"
        "sw, sh, ow, oh = (int(x) for x in v[:4])\n"
        "m = np.array([float(x) for x in v[4:13]]).reshape(3, 3)\n"
        "a = np.fromfile('%s', dtype=np.uint8).reshape(sh, sw, 4)[:, :, :3].copy()\n"
        "cv2.setNumThreads(%d)\n"
        "r = np.empty((oh, ow, 3), np.uint8)\n"
        "cv2.warpPerspective(a, m, (ow, oh), dst=r, flags=cv2.INTER_NEAREST, borderValue=(255, 255, 255))\n"
        "t = time.perf_counter()\n"
        "cv2.warpPerspective(a, m, (ow, oh), dst=r, flags=cv2.INTER_NEAREST, borderValue=(255, 255, 255))\n"
        "open('%s', 'w').write(str(time.perf_counter() - t))\n",
        matrix.c_str(), raw.c_str(), threads, out.c_str());
    const std::string py = raw + ".py";
    if (FILE* f = std::fopen(py.c_str(), "w")) {
        std::fputs(script, f);
        std::fclose(f);
    } else {
        return false;
    }
    double t = -1;
    if (std::system(("/usr/bin/python3 " + py).c_str()) == 0)
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            if (std::fscanf(f, "%lf", &t) != 1) t = -1;
            std::fclose(f);
        }
    if (t <= 0) return false;
    into["seconds"].push_back(t);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (isBenchChild(argc, argv)) {
        const std::string what = argc > 2 ? argv[2] : "";
        if (what == "core" && argc > 3) return childCore(std::atoi(argv[3]));
        if (what == "command" && argc > 3)
            return childCommand(argc, argv, std::atoi(argv[3]), argc > 4 ? argv[4] : "");
        if (what == "scan" && argc > 3) return childScan(argv[3]);
        if (what == "prepare" && argc > 4) return childPrepare(argv[3], argv[4]);
        return 1;
    }
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const int threads = static_cast<int>(std::min(8u, std::max(2u, std::thread::hardware_concurrency())));
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vellumo-bench-warp-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string raw = (dir / "source.raw").string(), matrix = (dir / "matrix.txt").string();
    const std::string bmp = (dir / "scan.bmp").string();
    printLoad();
    Figures prepared;
    if (!freshRun({"scan", bmp}, prepared)) {
        std::printf("the scan could not be written to %s\n", bmp.c_str());
        return 1;
    }
    const bool cv = haveOpenCv() && freshRun({"prepare", raw, matrix}, prepared);

    // Configurations in turn: this core and OpenCV at 1 and at `threads` threads, then the command
    // on a picture put in the store, and on one imported from a file.
    Figures core1, coreN, cv1, cvN, command, imported;
    bool cvFailed = false;
    constexpr int kConfigurations = 6;
    for (int run = 0; run < runs; ++run) {
        const int shift = run % kConfigurations;
        for (int k = 0; k < kConfigurations; ++k) {
            switch ((k + shift) % kConfigurations) {
            case 0:
                freshRun({"core", "1"}, core1);
                break;
            case 1:
                freshRun({"core", std::to_string(threads)}, coreN);
                break;
            case 2:
                if (cv) cvFailed |= !openCvRun(raw, matrix, 1, cv1);
                break;
            case 3:
                if (cv) cvFailed |= !openCvRun(raw, matrix, threads, cvN);
                break;
            case 4:
                freshRun({"command", std::to_string(threads)}, command);
                break;
            case 5:
                freshRun({"command", std::to_string(threads), bmp}, imported);
                break;
            }
        }
    }
    const double samples = runsMedian(core1, "samples"), outputMp = runsMedian(core1, "outputPixels") / 1e6;
    std::printf(
        "picture %d x %d, %.1f M source samples, %.1f M result pixels; medians of %d runs, each in a fresh "
        "process\n",
        kPictureWidth, kPictureHeight, samples / 1e6, outputMp, runs);
    const double s1 = runsMedian(core1, "seconds"), sn = runsMedian(coreN, "seconds");
    // Every run of both gave the same digest.
    bool same = !core1["digest0"].empty();
    for (const char* part : {"digest0", "digest1", "digest2"})
        for (Figures* runs : {&core1, &coreN}) {
            const std::vector<double>& digests = (*runs)[part];
            same = same && digests.size() == core1["digest0"].size() &&
                   std::all_of(digests.begin(), digests.end(),
                               [&](double d) { return d == core1[part].front(); });
        }
    std::printf("core, 1 thread:   %.3f s (cpu %.3f s), %.1f output MP/s, %.2f ns per sample\n", s1,
                runsMedian(core1, "cpu"), outputMp / s1, s1 * 1e9 / samples);
    std::printf("core, %d threads:  %.3f s (cpu %.3f s), %.1f output MP/s, speed-up %.2f, same pixels: %s\n",
                threads, sn, runsMedian(coreN, "cpu"), outputMp / sn, s1 / sn, same ? "yes" : "NO");
    if (cv && !cvFailed) {
        const double c1 = runsMedian(cv1, "seconds"), cn = runsMedian(cvN, "seconds");
        std::printf("OpenCV warpPerspective, nearest, output reused: 1 thread %.3f s, %d threads %.3f s\n",
                    c1, threads, cn);
        std::printf(
            "core / OpenCV: %.2f at 1 thread (target <= 1.2): %s; %.2f at %d threads (target <= 1.2): "
            "%s\n",
            s1 / c1, verdict(s1 / c1 <= 1.2), sn / cn, threads, verdict(sn / cn <= 1.2));
    } else {
        std::printf("OpenCV not available to /usr/bin/python3 (python3-opencv): no comparison\n");
    }
    const double cpuN = runsMedian(coreN, "cpu");
    const double whole = runsMedian(command, "seconds");
    std::printf(
        "Transform Image, whole command, %d threads, picture put in the store: %.3f s, %.2f x its core "
        "(target <= 1.5): %s; processor time %.3f s, %.2f x the core's; %.0f page faults\n",
        threads, whole, whole / sn, verdict(whole / sn <= 1.5), runsMedian(command, "cpu"),
        runsMedian(command, "cpu") / cpuN, runsMedian(command, "faults"));
    const bool importedRan = imported["seconds"].size() == static_cast<size_t>(runs);
    const double afterImport = importedRan ? runsMedian(imported, "seconds") : 0;
    if (importedRan)
        std::printf(
            "Transform Image, whole command, %d threads, after File > Import > Image of the scan: "
            "%.3f s, %.2f x "
            "its core (target <= 1.5): %s; processor time %.3f s, %.2f x the core's; %.0f page faults; "
            "%.0f MB of "
            "freed pages kept for it\n",
            threads, afterImport, afterImport / sn, verdict(afterImport / sn <= 1.5),
            runsMedian(imported, "cpu"), runsMedian(imported, "cpu") / cpuN, runsMedian(imported, "faults"),
            runsMedian(imported, "pooledMB"));
    else
        std::printf("Transform Image after an import: %zu of %d runs failed\n",
                    runs - imported["seconds"].size(), runs);
    printLoad();
    fs::remove_all(dir);
    return same && importedRan ? 0 : 1;
}
