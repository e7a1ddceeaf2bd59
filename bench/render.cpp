// Renders a full 450,000-element mixed drawing (segments, hatched polygons, circles, arcs, texts,
// markers) into a 1920 x 1080 image. By default each run is a fresh process (medians of five, on 8
// threads and on one in turn): the first and the next frame at fit to sheet, and the first and next
// frame at a deep zoom at nine places. Targets: fit under 300 ms on 8 threads and under 1 s on one;
// deep zoom under 10 ms everywhere; against a plain QPainter renderer of the same records (the peer,
// taking turns with ours), at most 0.5 x its time at fit and 0.1 x at deep zoom, on both thread
// counts. The same runs without the spatial index (every frame sifting every record) take turns too,
// and their deep frames must be ours byte for byte. With --detail, milliseconds per frame and per 100,000
// elements of each phase, in one process.
#include <QBitmap>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "ElementIndex.h"
#include "Geometry.h"
#include "Renderer.h"
#include "State.h"
#include "Zoom.h"
#include "qt/DeviceContext.h"

namespace {

elemento& append(int32_t type, int16_t layer) {
    elemento& e = drawing.elementList[drawing.elementCount];
    e = elemento{};
    e.setType(type);
    e.setLayer(layer);
    ++drawing.elementCount;
    return e;
}

void buildDrawing(int32_t total) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> X(0, 8400), Y(0, 6000), len(-150, 150), rad(10, 120), ang(0, 360);
    std::uniform_int_distribution<int> kind(0, 99), color(0, 6), thick(1, 3), layer(0, 9);
    drawing.elementList.resize(total);
    const int patterns[] = {191, 191, 191, 192, 197, 198, 201};
    while (drawing.elementCount < total - 6) {
        const int k = kind(rng);
        const double x = X(rng), y = Y(rng);
        if (k < 34) {
            elemento& e = append(typeSegment, layer(rng));
            e.setX(x);
            e.setY(y);
            e.setF64(off::segX2, x + len(rng));
            e.setF64(off::segY2, y + len(rng));
            e.setU16(off::segThickness, thick(rng));
            e.setU16(off::segLinePattern, patterns[color(rng)]);
            e.setU16(off::segColor, color(rng));
        } else if (k < 41) {
            // A polygon of five points: the header and four vertices.
            elemento& h = append(typePolygonHeader, layer(rng));
            const int32_t header = drawing.elementCount;
            h.setX(x);
            h.setY(y);
            h.setVertexCount(4);
            h.setU16(off::polyThickness, 1);
            h.setU16(off::polyLinePattern, 191);
            h.setU16(off::polyColor, color(rng));
            h.setU16(off::polyFillPattern, k < 37 ? 0 : patterns[color(rng)]);
            if (k % 2) {
                h.setF64(off::hatchSpacing, 0.25);
                h.setF64(off::hatchAngle, 0.7);
                h.setU32(off::hatched, 1);
            }
            const double w = 50 + std::abs(len(rng)), hh = 50 + std::abs(len(rng));
            const double pts[4][2] = {{x + w, y}, {x + w, y + hh}, {x + w / 2, y + hh * 1.3}, {x, y + hh}};
            for (int v = 0; v < 4; ++v) {
                elemento& ve = append(typePolygonVertex, h.layer());
                ve.setX(pts[v][0]);
                ve.setY(pts[v][1]);
                ve.setI32(off::vertexNumber, v + 1);
            }
            (void)header;
        } else if (k < 60) {
            elemento& e = append(typeCircle, layer(rng));
            e.setX(x);
            e.setY(y);
            e.setRadius(rad(rng));
            e.setU16(off::circleThickness, thick(rng));
            e.setU16(off::circleLinePattern, 191);
            e.setU16(off::circleColor, color(rng));
            e.setU16(off::circleFillPattern, k < 52 ? 0 : 198);
        } else if (k < 78) {
            elemento& e = append(typeArc, layer(rng));
            e.setX(x);
            e.setY(y);
            e.setRadius(rad(rng));
            e.setF64(off::startAngle, ang(rng));
            e.setF64(off::sweepAngle, ang(rng) / 2);
            e.setU16(off::arcThickness, thick(rng));
            e.setU16(off::arcLinePattern, 191);
            e.setU16(off::arcColor, color(rng));
        } else if (k < 89) {
            elemento& e = append(typeText, layer(rng));
            e.setF64(off::anchorX, x);
            e.setF64(off::anchorY, y);
            std::strcpy(reinterpret_cast<char*>(e.bytes.data() + off::text), "Parcel 1234");
            e.setI16(off::fontHeight, -8);
            LogFont f;
            f.height = -8;
            f.weight = 400;
            std::strcpy(f.faceName, "Arial");
            e.setFont(f);
            e.setI16(off::textColor, color(rng));
            e.setI16(off::textAngle, k % 3 ? 100 : 50);
            e.setI16(off::extentCx, 40);
            e.setI16(off::extentCy, 9);
        } else {
            elemento& e = append(typeMarker, layer(rng));
            e.setX(x);
            e.setY(y);
            e.setI16(off::markerType, k % 5);
            e.setU16(off::markerThickness, 1);
            e.setU16(off::markerLinePattern, 191);
        }
    }
}

// Fills drawing.elementList with the two leading records of `all` and its elements of one type
// (polygons with their vertices).
void keepOnly(const ElementList& all, int32_t count, int32_t type) {
    drawing.elementList.clear();
    drawing.elementList.resize(count);
    int32_t n = 0;
    for (int32_t k = 1; k <= count; ++k) {
        const elemento& e = all[k - 1];
        const int32_t t = e.type();
        if (k <= 2 || t == type || (type == typePolygonHeader && t == typePolygonVertex))
            drawing.elementList[n++] = e;
    }
    drawing.elementCount = n;
}

// The elements whose box reaches the view (a few pixels to spare), counted once per zoom.
struct InView {
    int total = 0, filledCircles = 0;
};
// The sheet box of element k (a polygon header's takes in its vertices; a text's is its anchor with
// room for its letters); false for records that draw nothing by themselves.
bool elementBox(int32_t k, double& el, double& et, double& er, double& eb) {
    const elemento& e = drawing.elementList[k - 1];
    el = er = e.x(), et = eb = e.y();
    switch (e.type()) {
    case typeSegment:
        el = std::min(e.x(), e.x2()), er = std::max(e.x(), e.x2());
        et = std::min(e.y(), e.y2()), eb = std::max(e.y(), e.y2());
        return true;
    case typeCircle:
    case typeArc:
        el -= e.radius(), er += e.radius(), et -= e.radius(), eb += e.radius();
        return true;
    case typePolygonHeader:
        for (int32_t v = k + 1;
             v <= drawing.elementCount && drawing.elementList[v - 1].type() == typePolygonVertex; ++v) {
            const elemento& ve = drawing.elementList[v - 1];
            el = std::min(el, ve.x()), er = std::max(er, ve.x()), et = std::min(et, ve.y()),
            eb = std::max(eb, ve.y());
        }
        return true;
    case typeText: {
        const double reach = 2.0 * std::max(e.i16(off::extentCx), e.i16(off::extentCy));
        el = e.anchorX() - reach, er = e.anchorX() + reach, et = e.anchorY() - reach,
        eb = e.anchorY() + reach;
        return true;
    }
    case typeMarker:
        return true;
    default:
        return false;
    }
}

// The box on the sheet of the view's rows `top` to `bottom` (all of them by default), a few pixels to
// spare.
struct SheetBox {
    double l, t, r, b;
};
SheetBox viewBox(int top = 0, int bottom = -1) {
    const double z = viewState.zoomScale;
    if (bottom < 0) bottom = viewState.viewClientBottom;
    return {(double(viewState.scrollOriginX) - 4) / z, (double(viewState.scrollOriginY) + top - 4) / z,
            (double(viewState.scrollOriginX) + viewState.viewClientRight + 4) / z,
            (double(viewState.scrollOriginY) + bottom + 4) / z};
}

InView inView() {
    const SheetBox view = viewBox();
    InView v;
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        double el, et, er, eb;
        if (!elementBox(k, el, et, er, eb) || er < view.l || el > view.r || eb < view.t || et > view.b)
            continue;
        const elemento& e = drawing.elementList[k - 1];
        ++v.total;
        v.filledCircles += e.type() == typeCircle && e.u16(off::circleFillPattern) >= 1;
    }
    return v;
}

// The peer: the same records drawn by a plain QPainter renderer, as a Qt program without a renderer
// of its own would draw them: pens with Qt's dash styles, 8 x 8 pattern brushes, hatching as a
// pattern brush, texts by drawText in the element's face, size and angle (a font made once for each
// face and size), elements whose box misses the view left out and QPainter's own clipping for the
// rest. On several threads the image is cut into bands of rows, each band painted whole by a painter
// of its own.
Qt::PenStyle peerPenStyle(uint16_t pattern) {
    switch (pattern) {
    case 192:
        return Qt::DashLine;
    case 197:
        return Qt::DotLine;
    case 198:
        return Qt::DashDotLine;
    case 201:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

QBrush peerFill(uint16_t pattern, QColor colour) {
    if (pattern == 0) return Qt::NoBrush;
    static const uchar bits[][8] = {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
                                    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},
                                    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},
                                    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    return QBrush(colour, QBitmap::fromData(QSize(8, 8), bits[pattern % 4], QImage::Format_Mono));
}

QColor peerColour(int index) {
    const uint32_t rgb = drawing.colorTable[static_cast<size_t>(std::clamp(index, 0, 299))].rgb;
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

void peerPaint(QPainter& p, const SheetBox& view) {
    const double z = viewState.zoomScale, ox = double(viewState.scrollOriginX),
                 oy = double(viewState.scrollOriginY);
    auto at = [&](double x, double y) { return QPointF(x * z - ox, y * z - oy); };
    auto pen = [&](int colour, int thickness, uint16_t pattern) {
        QPen pen(peerColour(colour), std::max(1, thickness), peerPenStyle(pattern), Qt::FlatCap,
                 Qt::MiterJoin);
        p.setPen(pen);
    };
    std::map<std::pair<std::string, int>, QFont> fonts;
    QPolygonF polygon;
    for (int32_t k = 3; k <= drawing.elementCount; ++k) {
        double el, et, er, eb;
        if (!elementBox(k, el, et, er, eb) || er < view.l || el > view.r || eb < view.t || et > view.b)
            continue;
        const elemento& e = drawing.elementList[k - 1];
        switch (e.type()) {
        case typeSegment:
            pen(e.u16(off::segColor), e.u16(off::segThickness), e.u16(off::segLinePattern));
            p.drawLine(at(e.x(), e.y()), at(e.x2(), e.y2()));
            break;
        case typePolygonHeader: {
            polygon.clear();
            polygon << at(e.x(), e.y());
            int32_t v = k + 1;
            for (; v <= drawing.elementCount && drawing.elementList[v - 1].type() == typePolygonVertex; ++v)
                polygon << at(drawing.elementList[v - 1].x(), drawing.elementList[v - 1].y());
            const QColor colour = peerColour(e.u16(off::polyColor));
            pen(e.u16(off::polyColor), e.u16(off::polyThickness), e.u16(off::polyLinePattern));
            p.setBrush(peerFill(e.u16(off::polyFillPattern), colour));
            p.drawPolygon(polygon);
            if (e.u32(off::hatched)) {
                p.setBrush(QBrush(colour, Qt::BDiagPattern));
                p.setPen(Qt::NoPen);
                p.drawPolygon(polygon);
            }
            p.setBrush(Qt::NoBrush);
            k = v - 1;
            break;
        }
        case typeCircle: {
            pen(e.u16(off::circleColor), e.u16(off::circleThickness), e.u16(off::circleLinePattern));
            p.setBrush(peerFill(e.u16(off::circleFillPattern), peerColour(e.u16(off::circleColor))));
            const double r = e.radius() * z;
            p.drawEllipse(at(e.x(), e.y()), r, r);
            p.setBrush(Qt::NoBrush);
            break;
        }
        case typeArc: {
            pen(e.u16(off::arcColor), e.u16(off::arcThickness), e.u16(off::arcLinePattern));
            const double r = e.radius() * z;
            const QPointF c = at(e.x(), e.y());
            p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r),
                      int(convertAngleToDegrees(e.f64(off::startAngle), drawing.angleUnit) * 16),
                      int(convertAngleToDegrees(e.f64(off::sweepAngle), drawing.angleUnit) * 16));
            break;
        }
        case typeText: {
            const char* text = reinterpret_cast<const char*>(e.bytes.data() + off::text);
            const int size =
                std::max(1, int(std::lround(std::abs(e.i16(off::fontHeight) * viewState.textScale))));
            const std::string face(e.font().faceName, strnlen(e.font().faceName, sizeof e.font().faceName));
            auto [font, made] = fonts.try_emplace({face, size});
            if (made) {
                font->second = QFont(QString::fromStdString(face));
                font->second.setPixelSize(size);
            }
            p.setFont(font->second);
            p.setPen(peerColour(e.textColor()));
            p.save();
            p.translate(at(e.anchorX(), e.anchorY()));
            p.rotate(90 - convertAngleToDegrees(e.textAngle(), drawing.angleUnit));
            p.drawText(QPointF(0, 0), QString::fromLatin1(text, int(strnlen(text, 40))));
            p.restore();
            break;
        }
        case typeMarker: {
            pen(0, e.u16(off::markerThickness), e.u16(off::markerLinePattern));
            const QPointF c = at(e.x(), e.y());
            p.drawLine(c + QPointF(-4, 0), c + QPointF(4, 0));
            p.drawLine(c + QPointF(0, -4), c + QPointF(0, 4));
            break;
        }
        default:
            break;
        }
    }
}

// The peer's frame on `threads` threads: bands of rows, each a painter of its own on its rows.
void peerFrame(QImage& img, int threads) {
    auto band = [&](int part) {
        const int y0 = img.height() * part / threads, y1 = img.height() * (part + 1) / threads;
        QImage rows(img.scanLine(y0), img.width(), y1 - y0, img.bytesPerLine(), img.format());
        QPainter p(&rows);
        p.translate(0, -y0);
        peerPaint(p, viewBox(y0, y1));
    };
    if (threads <= 1) return band(0);
    std::vector<std::thread> workers;
    for (int part = 0; part < threads; ++part)
        workers.emplace_back(band, part);
    for (std::thread& t : workers)
        t.join();
}

bool& usePeer() {
    static bool peer = false;
    return peer;
}

// Best wall-clock time of `frames` frames; `cpuMs` gets the processor time of that frame summed over
// all threads (on a busy machine the wall time says little, the processor time stays put).
double renderMs(QImage& img, int frames, double* cpuMs = nullptr, double* firstMs = nullptr) {
    double best = 1e99, bestCpu = 0;
    for (int i = 0; i < frames; ++i) {
        img.fill(Qt::white);
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        if (usePeer()) {
            peerFrame(img, renderThreadCount());
        } else {
            platform::DeviceContext dc(&img);
            redrawDrawing(dc);
        }
        const std::clock_t c1 = std::clock();
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (i == 0 && firstMs) *firstMs = ms;
        if (ms < best) {
            best = ms;
            bestCpu = 1000.0 * double(c1 - c0) / CLOCKS_PER_SEC;
        }
    }
    if (cpuMs) *cpuMs = bestCpu;
    return best;
}

// A digest of the image's pixels, below 10^9 so that a figure carries it exactly.
double pixelDigest(const QImage& img) {
    uint64_t h = 1469598103934665603ull; // FNV-1a over every row's pixels
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (qsizetype i = 0; i < qsizetype(img.width()) * 4; ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return double(h % 1000000000ull);
}

// One fresh process: builds the drawing, then times its first frame at fit to sheet, a second one,
// and the first frame at the deep zoom at each of nine places over the sheet (the centre is not a
// lucky spot). Figures in milliseconds.
int child(int argc, char** argv, int threads, const std::string& mode) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    seams.renderSettings().threadLimit = threads;
    elementIndexUse() = mode != "scan";
    usePeer() = mode == "painter";
    theDocument().OnNewDocument();
    drawing.sheetWidth = 8400;
    drawing.sheetHeight = 6000;
    const uint32_t colors[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x008080, 0x800080, 0x808000};
    for (int i = 0; i < 7; ++i)
        drawing.colorTable[i].rgb = colors[i];
    buildDrawing(450000);
    reportFigure("elements", drawing.elementCount - 2);
    reportFigure("threads", renderThreadCount());
    QImage img(1920, 1080, QImage::Format_RGB32);
    viewState.viewClientLeft = viewState.viewClientTop = 0;
    viewState.viewClientRight = 1920;
    viewState.viewClientBottom = 1080;
    setZoom(2);
    double cpu = 0;
    reportFigure("fitFirst", renderMs(img, 1, &cpu));
    reportFigure("fitFirstCpu", cpu);
    reportFigure("fitNext", renderMs(img, 1, &cpu));
    reportFigure("fitNextCpu", cpu);
    for (int i = 0; i < 6; ++i)
        setZoom(8); // 64 times the sheet view
    int place = 0;
    for (double fy : {0.2, 0.5, 0.8})
        for (double fx : {0.2, 0.5, 0.8}) {
            viewState.scrollOriginX = std::llround(fx * drawing.sheetWidth * viewState.zoomScale) - 960;
            viewState.scrollOriginY = std::llround(fy * drawing.sheetHeight * viewState.zoomScale) - 540;
            const std::string name = "deep" + std::to_string(place++);
            double cpu = 0;
            reportFigure(name.c_str(), renderMs(img, 1, &cpu));
            reportFigure((name + "Cpu").c_str(), cpu);
            reportFigure((name + "Pixels").c_str(), pixelDigest(img));
            reportFigure((name + "Next").c_str(), renderMs(img, 1, &cpu));
            reportFigure((name + "NextCpu").c_str(), cpu);
            reportFigure((name + "NextPixels").c_str(), pixelDigest(img));
        }
    return 0;
}

// Medians over fresh processes on 8 threads and on one: ours, the plain QPainter peer, and ours
// sifting every record (the index left out), all taking turns.
int freshSummary(int runs) {
    printLoad();
    Figures many, one, manyPeer, onePeer, manyPlain, onePlain;
    for (int i = 0; i < runs; ++i) {
        freshRun({"8", "index"}, many);
        freshRun({"8", "painter"}, manyPeer);
        freshRun({"1", "index"}, one);
        freshRun({"1", "painter"}, onePeer);
        freshRun({"8", "scan"}, manyPlain);
        freshRun({"1", "scan"}, onePlain);
    }
    std::printf("elements: %.0f; 1920 x 1080; medians of %d runs, each in a fresh process\n",
                runsMedian(many, "elements"), runs);
    auto deepSum = [](const Figures& f, const char* frame) {
        double sum = 0;
        for (int p = 0; p < 9; ++p)
            sum += runsMedian(f, "deep" + std::to_string(p) + frame);
        return sum;
    };
    const struct {
        const Figures* f;
        int threads;
        const char* how;
    } kinds[] = {{&many, 8, "ours"},
                 {&manyPeer, 8, "plain QPainter (peer)"},
                 {&manyPlain, 8, "ours sifting every record"},
                 {&one, 1, "ours"},
                 {&onePeer, 1, "plain QPainter (peer)"},
                 {&onePlain, 1, "ours sifting every record"}};
    for (const auto& [f, threads, how] : kinds) {
        std::printf("%d thread%s, %s:\n", threads, threads > 1 ? "s" : "", how);
        std::printf("  fit to sheet, first frame: %7.1f ms (processor %.1f ms); next frame %.1f ms "
                    "(processor %.1f ms)\n",
                    runsMedian(*f, "fitFirst"), runsMedian(*f, "fitFirstCpu"), runsMedian(*f, "fitNext"),
                    runsMedian(*f, "fitNextCpu"));
        double worstFirst = 0, worstNext = 0, bestFirst = 1e99, worstFirstCpu = 0, worstNextCpu = 0,
               bestFirstCpu = 1e99;
        for (int p = 0; p < 9; ++p) {
            const std::string name = "deep" + std::to_string(p);
            worstFirst = std::max(worstFirst, runsMedian(*f, name));
            bestFirst = std::min(bestFirst, runsMedian(*f, name));
            worstNext = std::max(worstNext, runsMedian(*f, name + "Next"));
            worstFirstCpu = std::max(worstFirstCpu, runsMedian(*f, name + "Cpu"));
            bestFirstCpu = std::min(bestFirstCpu, runsMedian(*f, name + "Cpu"));
            worstNextCpu = std::max(worstNextCpu, runsMedian(*f, name + "NextCpu"));
        }
        std::printf("  deep zoom at nine places: first frame %.1f to %.1f ms, next frame at most %.1f ms\n",
                    bestFirst, worstFirst, worstNext);
        // Summed over the threads: on a busy machine the wall time says little, this stays put.
        std::printf("    processor time: first frame %.1f to %.1f ms, next frame at most %.1f ms\n",
                    bestFirstCpu, worstFirstCpu, worstNextCpu);
    }
    std::printf("targets:\n");
    bool allMet = true;
    auto target = [&](const std::string& what, double value, double limit, const char* unit) {
        const bool met = value <= limit;
        allMet = allMet && met;
        std::printf("  %-60s %8.3f%s (target <= %g%s): %s\n", what.c_str(), value, unit, limit, unit,
                    verdict(met));
    };
    const struct {
        const char* name;
        const char* fit;
        const char* deep;
    } frames[] = {{"first", "fitFirst", ""}, {"next", "fitNext", "Next"}};
    for (const auto& [ours, peer, threads] :
         {std::tuple{&many, &manyPeer, 8}, std::tuple{&one, &onePeer, 1}}) {
        const std::string on = threads > 1 ? ", 8 threads" : ", 1 thread";
        for (const auto& frame : frames) {
            const double peerFit = runsMedian(*peer, frame.fit), peerDeep = deepSum(*peer, frame.deep);
            target(std::string("fit, ") + frame.name + " frame, ours / peer" + on,
                   peerFit > 0 ? runsMedian(*ours, frame.fit) / peerFit : 1e9, 0.5, " x");
            target(std::string("deep zoom, nine ") + frame.name + " frames, ours / peer" + on,
                   peerDeep > 0 ? deepSum(*ours, frame.deep) / peerDeep : 1e9, 0.1, " x");
        }
        target("fit, first frame" + on, runsMedian(*ours, "fitFirst"), threads > 1 ? 300 : 1000, " ms");
        double worstDeep = 0;
        for (int p = 0; p < 9; ++p)
            worstDeep = std::max(worstDeep, runsMedian(*ours, "deep" + std::to_string(p)));
        target("deep zoom, slowest of nine first frames" + on, worstDeep, 10, " ms");
    }
    // Threads share the frame's work and repeat none of it: the processor time of a frame on 8 threads
    // stays near that on one, and the frame itself comes at least 3 x sooner on a machine at rest.
    for (const auto& frame : frames) {
        const std::string cpu = std::string(frame.fit) + "Cpu";
        const double cpuOne = runsMedian(one, cpu), wallMany = runsMedian(many, frame.fit);
        target(std::string("fit, ") + frame.name + " frame, processor time on 8 threads / on 1",
               cpuOne > 0 ? runsMedian(many, cpu) / cpuOne : 1e9, 1.2, " x");
        target(std::string("fit, ") + frame.name + " frame, time on 8 threads / on 1 (machine at rest)",
               runsMedian(one, frame.fit) > 0 ? wallMany / runsMedian(one, frame.fit) : 1e9, 1.0 / 3, " x");
    }
    // The index only spares reading records: every deep frame must be the one drawn sifting every
    // record, byte for byte.
    int differing = 0;
    for (const auto& [withIndex, plain, threads] :
         {std::tuple{&many, &manyPlain, 8}, std::tuple{&one, &onePlain, 1}})
        for (int p = 0; p < 9; ++p)
            for (const char* frame : {"Pixels", "NextPixels"}) {
                const std::string name = "deep" + std::to_string(p) + frame;
                const auto a = withIndex->find(name), b = plain->find(name);
                if (a == withIndex->end() || b == plain->end() || a->second.empty() ||
                    a->second != b->second ||
                    std::adjacent_find(a->second.begin(), a->second.end(), std::not_equal_to<>()) !=
                        a->second.end()) {
                    std::printf("DEEP FRAME DIFFERS: place %d, %s, %d thread%s\n", p, frame, threads,
                                threads > 1 ? "s" : "");
                    ++differing;
                }
            }
    if (!differing)
        std::printf("deep frames: byte-identical with the index and without, at all nine places, on 8 "
                    "threads and on one\n");
    std::printf("all targets: %s\n", verdict(allMet));
    printLoad();
    return differing ? 1 : 0;
}

// The drawing of each kind of element alone, at the current view (one thread, processor time).
void kindsAlone(QImage& img) {
    const struct {
        const char* name;
        int32_t type;
    } kinds[] = {{"  segments only:", typeSegment}, {"  polygons only:", typePolygonHeader},
                 {"  circles only:", typeCircle},   {"  arcs only:", typeArc},
                 {"  texts only:", typeText},       {"  markers only:", typeMarker}};
    const double n = drawing.elementCount - 2;
    for (const auto& kind : kinds) {
        ElementList all;
        all.swap(drawing.elementList);
        const int32_t count = drawing.elementCount;
        keepOnly(all, count, kind.type);
        double cpu = 0;
        const double ms = renderMs(img, 5, &cpu);
        std::printf("%-28s %8.1f ms per frame, %7.1f ms per 100,000 elements (processor time %.1f ms)\n",
                    kind.name, ms, ms * 100000.0 / n, cpu);
        if (kind.type == typeText) { // the peer: every text shaped and placed by the painter again
            platform::textMasksUse() = false;
            const double painted = renderMs(img, 5, &cpu);
            platform::textMasksUse() = true;
            std::printf("%-28s %8.1f ms per frame, %7.1f ms per 100,000 elements (processor time %.1f ms)\n",
                        "    through the painter:", painted, painted * 100000.0 / n, cpu);
        }
        drawing.elementList.swap(all);
        drawing.elementCount = count;
    }
}

} // namespace

int detail(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // VELLUMO_RENDER_THREADS=1 measures the walk on one thread.
    if (const char* t = std::getenv("VELLUMO_RENDER_THREADS"))
        seams.renderSettings().threadLimit = std::atoi(t);
    theDocument().OnNewDocument();
    drawing.sheetWidth = 8400;
    drawing.sheetHeight = 6000;
    const uint32_t colors[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x008080, 0x800080, 0x808000};
    for (int i = 0; i < 7; ++i)
        drawing.colorTable[i].rgb = colors[i];
    const int32_t total = 450000;
    buildDrawing(total);
    const double n = drawing.elementCount - 2;
    std::printf("elements: %.0f, threads: %d\n", n, renderThreadCount());

    QImage img(1920, 1080, QImage::Format_RGB32);
    viewState.viewClientLeft = viewState.viewClientTop = 0;
    viewState.viewClientRight = 1920;
    viewState.viewClientBottom = 1080;
    auto report = [n](const char* what, double ms, double cpu) {
        std::printf("%-28s %8.1f ms per frame, %7.1f ms per 100,000 elements (processor time %.1f ms)\n",
                    what, ms, ms * 100000.0 / n, cpu);
    };
    double cpu = 0;
    // VELLUMO_BENCH_DEEP_ONLY renders the deep frame alone (for profiling it).
    const bool deepOnly = std::getenv("VELLUMO_BENCH_DEEP_ONLY") != nullptr;
    setZoom(2);
    if (!deepOnly) {
        const double ms = renderMs(img, 3, &cpu);
        if (argc > 1) img.save(QString::fromUtf8(argv[1]) + "-fit.png");
        report("fit to sheet:", ms, cpu);
        // VELLUMO_BENCH_FIT_ONLY renders the fit frame alone (for profiling it).
        if (const char* n = std::getenv("VELLUMO_BENCH_FIT_ONLY")) {
            report("fit to sheet, more frames:", renderMs(img, std::max(1, std::atoi(n)), &cpu), cpu);
            seams.renderSettings().threadLimit = 1;
            kindsAlone(img);
            return 0;
        }
    }

    for (int i = 0; i < 6; ++i)
        setZoom(8); // 64 times the sheet view
    // VELLUMO_BENCH_AT=fx,fy centres the deep view on that fraction of the sheet (for profiling one place).
    if (const char* at = std::getenv("VELLUMO_BENCH_AT")) {
        double fx = 0.5, fy = 0.5;
        if (std::sscanf(at, "%lf,%lf", &fx, &fy) == 2) {
            viewState.scrollOriginX = std::llround(fx * drawing.sheetWidth * viewState.zoomScale) - 960;
            viewState.scrollOriginY = std::llround(fy * drawing.sheetHeight * viewState.zoomScale) - 540;
        }
    }
    double first = 0;
    double ms = renderMs(img, deepOnly ? 60 : 15, &cpu, &first);
    if (argc > 1) img.save(QString::fromUtf8(argv[1]) + "-deep.png");
    report("deep zoom:", ms, cpu);
    std::printf("  first frame at this zoom (fonts of the new size not yet cached): %.1f ms\n", first);
    if (deepOnly) return 0;
    {
        // The same zoom at nine places over the sheet: the centre is not a lucky spot.
        const int64_t x0 = viewState.scrollOriginX, y0 = viewState.scrollOriginY;
        std::vector<double> times;
        for (double fy : {0.2, 0.5, 0.8})
            for (double fx : {0.2, 0.5, 0.8}) {
                viewState.scrollOriginX = std::llround(fx * drawing.sheetWidth * viewState.zoomScale) - 960;
                viewState.scrollOriginY = std::llround(fy * drawing.sheetHeight * viewState.zoomScale) - 540;
                times.push_back(renderMs(img, 10));
            }
        std::sort(times.begin(), times.end());
        std::printf("  at nine places over the sheet: %.1f to %.1f ms per frame (median %.1f)\n",
                    times.front(), times.back(), times[times.size() / 2]);
        viewState.scrollOriginX = x0;
        viewState.scrollOriginY = y0;
    }
    seams.renderSettings().skipHiddenElements = false;
    ms = renderMs(img, 15, &cpu);
    report("  without skipping hidden:", ms, cpu);
    seams.renderSettings().skipHiddenElements = true;
    const InView seen = inView();
    std::printf("  elements reaching the view: %d (%d of them filled circles)\n", seen.total,
                seen.filledCircles);

    // The phases of the deep frame, each on one thread (processor time, which a busy machine does
    // not inflate as it does the wall time of several threads): the whole frame, the same without
    // leaving out what a covering fill hides, the sifting of the records alone (nothing in view), and
    // the drawing of each kind of element alone.
    RenderSettings& settings = seams.renderSettings();
    const int threads = settings.threadLimit;
    settings.threadLimit = 1;
    ms = renderMs(img, 15, &cpu);
    report("deep zoom, one thread:", ms, cpu);
    seams.renderSettings().skipHiddenElements = false;
    ms = renderMs(img, 15, &cpu);
    report("  without skipping hidden:", ms, cpu);
    seams.renderSettings().skipHiddenElements = true;
    {
        const int64_t x = viewState.scrollOriginX, y = viewState.scrollOriginY;
        viewState.scrollOriginX = viewState.scrollOriginY = -100000000;
        ms = renderMs(img, 15, &cpu);
        report("  sifting only:", ms, cpu);
        viewState.scrollOriginX = x;
        viewState.scrollOriginY = y;
    }
    kindsAlone(img);
    settings.threadLimit = threads;

    viewState.scrollOriginX = viewState.scrollOriginY = -100000000; // nothing of the drawing in view
    ms = renderMs(img, 15, &cpu);
    report("deep zoom, nothing in view:", ms, cpu);
    return 0;
}

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return argc > 3 ? child(argc, argv, std::atoi(argv[2]), argv[3]) : 1;
    // --detail [image prefix]: the phases of the frames in this process, for profiling.
    if (argc > 1 && std::string(argv[1]) == "--detail") return detail(argc - 1, argv + 1);
    return freshSummary(argc > 1 ? std::max(5, std::atoi(argv[1])) : 5);
}
