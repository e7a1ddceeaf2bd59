// Warps a 48-megapixel RGB picture by a projective attach map at the Image Transformation dialog's
// defaults (150 dpi, perspective) and prints the speed: output megapixels per second and
// nanoseconds per source sample, on one thread and on several. When the system Python has OpenCV,
// the same warp by cv2.warpPerspective (nearest neighbour, same output size) is timed for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <time.h>

#include "BenchSeams.h"
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "DibSection.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "ImageWarp.h"
#include "Pictures.h"
#include "State.h"
#include "Warp.h"

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Processor time of all threads so far: on a loaded machine it tells lost speed-up apart from
// threads that merely waited for a core.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Times OpenCV's warpPerspective on the same raster; negative when OpenCV is not available.
double openCvSeconds(const WarpRaster& source, const double m[9], int outW, int outH) {
    if (std::system("/usr/bin/python3 -c 'import cv2' >/dev/null 2>&1") != 0) return -1;
    const std::string raw = "/tmp/vellumo_bench_warp.raw", out = "/tmp/vellumo_bench_warp.txt";
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(source.pixels.data(), 4, source.pixels.size(), f);
        std::fclose(f);
    } else {
        return -1;
    }
    char script[2048];
    std::snprintf(script, sizeof script,
                  "import numpy as np, cv2, time\n"
                  "a = np.fromfile('%s', dtype=np.uint8).reshape(%d, %d, 4)[:, :, :3].copy()\n"
                  "m = np.array([%.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g]).reshape(3, 3)\n"
                  "cv2.setNumThreads(1)\n"
                  "t = time.perf_counter()\n"
                  "r = cv2.warpPerspective(a, m, (%d, %d), flags=cv2.INTER_NEAREST, borderValue=(255, 255, 255))\n"
                  "open('%s', 'w').write(str(time.perf_counter() - t))\n",
                  raw.c_str(), source.height, source.width, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                  outW, outH, out.c_str());
    const std::string py = "/tmp/vellumo_bench_warp.py";
    if (FILE* f = std::fopen(py.c_str(), "w")) {
        std::fputs(script, f);
        std::fclose(f);
    }
    double t = -1;
    if (std::system(("/usr/bin/python3 " + py).c_str()) == 0)
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            if (std::fscanf(f, "%lf", &t) != 1) t = -1;
            std::fclose(f);
        }
    std::remove(raw.c_str());
    return t;
}

} // namespace

int main() {
    BenchSeams seams;
    theDocument().OnNewDocument();
    // An 8000 x 6000 scan imported at 300 dpi: 6773 x 5080 sheet units.
    const int pw = 8000, ph = 6000;
    WarpRaster picture(pw, ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) picture.at(x, y) = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    elemento pic;
    pic.setType(typeBitmap);
    pic.setX(500);
    pic.setY(500);
    pic.setF64(off::pictureWidth, pw / 300.0 * 254);
    pic.setF64(off::pictureHeight, ph / 300.0 * 254);

    // Origin points on the picture's corners, destinations a mild keystone of them.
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

    // The command's own plan (map, bounds, sizes); the mapping step alone is timed below.
    WarpState& w = warpState();
    WarpPlan plan;
    if (!planAttachWarp(pic, 0, plan)) {
        std::printf("warp plan failed\n");
        return 1;
    }
    WarpRaster source(w.warpSourceSize[0], w.warpSourceSize[1]);
    drawPictureInto(picture, source, plan.drawRect);
    const double samples = double(source.width) * source.height;
    const double outputMp = double(w.warpOutputSize[0]) * w.warpOutputSize[1] / 1e6;
    std::printf("picture %d x %d, source raster %d x %d (%.1f M samples), result %d x %d\n", pw, ph, source.width,
                source.height, samples / 1e6, w.warpOutputSize[0], w.warpOutputSize[1]);

    WarpRaster single(w.warpOutputSize[0], w.warpOutputSize[1]);
    double c0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    warpImageForward(0, false, source, single, 1);
    auto t1 = std::chrono::steady_clock::now();
    const double s1 = seconds(t0, t1);
    std::printf("1 thread:  %.3f s (cpu %.3f s), %.1f output MP/s, %.2f ns per sample\n", s1, cpuSeconds() - c0,
                outputMp / s1, s1 * 1e9 / samples);

    const int threads = static_cast<int>(std::min(8u, std::max(2u, std::thread::hardware_concurrency())));
    WarpRaster banded(w.warpOutputSize[0], w.warpOutputSize[1]);
    bool same = true;
    for (int t = 2; t <= threads; t *= 2) {
        std::fill(banded.pixels.begin(), banded.pixels.end(), 0xFFFFFFu);
        c0 = cpuSeconds();
        t0 = std::chrono::steady_clock::now();
        warpImageForward(0, false, source, banded, t);
        t1 = std::chrono::steady_clock::now();
        const double sn = seconds(t0, t1), cn = cpuSeconds() - c0;
        same = same && single.pixels == banded.pixels;
        std::printf("%d threads: %.3f s (cpu %.3f s), %.1f output MP/s, %.2f ns per sample, speed-up %.2f, same "
                    "pixels: %s\n",
                    t, sn, cn, outputMp / sn, sn * 1e9 / samples, s1 / sn, single.pixels == banded.pixels ? "yes" : "NO");
    }

    // The same map in raster pixels: result pixel = S_out * H * S_in * source pixel.
    const double* c = attachState.projectiveCoefficients;
    const double step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
    const double scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
    const double H[9] = {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 1};
    const double Sin[9] = {step, 0, w.warpSourceBox.minX, 0, step, w.warpSourceBox.minY, 0, 0, 1};
    const double Sout[9] = {scale, 0, -w.warpDestinationBox.minX * scale, 0, scale, -w.warpDestinationBox.minY * scale,
                            0, 0, 1};
    double tmp[9], m[9];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            tmp[r * 3 + k] = 0;
            for (int j = 0; j < 3; ++j) tmp[r * 3 + k] += H[r * 3 + j] * Sin[j * 3 + k];
        }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            m[r * 3 + k] = 0;
            for (int j = 0; j < 3; ++j) m[r * 3 + k] += Sout[r * 3 + j] * tmp[j * 3 + k];
        }
    const double cv = openCvSeconds(source, m, w.warpOutputSize[0], w.warpOutputSize[1]);
    if (cv > 0)
        std::printf("OpenCV warpPerspective (nearest, 1 thread): %.3f s; this warp / OpenCV = %.2f\n", cv, s1 / cv);
    else
        std::printf("OpenCV not available to /usr/bin/python3 (python3-opencv): no comparison\n");

    // The whole command on a picture element: source raster from the picture, warp, new element.
    {
        imaging::CDIBSectionLite dib;
        if (!dib.create(pw, ph, 24)) return 1;
        for (int y = 0; y < ph; ++y) {
            uint8_t* row = dib.row(y);
            for (int x = 0; x < pw; ++x) {
                const uint32_t c = picture.at(x, y);
                row[3 * x] = static_cast<uint8_t>(c);
                row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
            }
        }
        elemento& slot = preparePictureSlot();
        slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
        drawing.copyPreviousElement = 1;
        addElement(typeBitmap, 0, pic.x(), pic.y(), 0, pic.f64(off::pictureWidth), pic.f64(off::pictureHeight), 0, 0, 0, 0);
        drawing.copyPreviousElement = 0;
        const int32_t number = drawing.elementCount;
        t0 = std::chrono::steady_clock::now();
        const bool made = runAttachWarp(number, 0, threads);
        t1 = std::chrono::steady_clock::now();
        std::printf("Transform Image on the picture element (%d threads): %.3f s%s\n", threads, seconds(t0, t1),
                    made ? "" : " (no element made)");
    }
    return same ? 0 : 1;
}
