// Small fixture drawings for the render tests: records written straight into the store, a white
// image rendered at a known zoom, and pixel helpers.
#pragma once
#include <QImage>
#include <cstring>
#include <filesystem>
#include <string>

#include "Feedback.h"
#include "Renderer.h"
#include "State.h"
#include "TestSupport.h"
#include "Zoom.h"

class RenderTest : public FreshDrawing {
  protected:
    // The renderer's settings of this test, as many render threads as the machine gives unless the
    // test sets a limit.
    RenderSettings settings;
    platform::ScopedSeam<RenderSettings> settingsSeam{renderSettings(), &settings};
    void SetUp() override {
        FreshDrawing::SetUp();
        drawing.sheetWidth = 0; // the frame collapses to the origin, away from the fixtures
        drawing.sheetHeight = 0;
        drawing.colorTable[0].rgb = platform::rgb(0, 0, 0);
        drawing.colorTable[1].rgb = platform::rgb(255, 0, 0);
        drawing.colorTable[2].rgb = platform::rgb(0, 0, 255);
        setZoomScale(1.0);
    }
    static void setZoomScale(double z) {
        viewState.zoomScale = z;
        viewState.scrollOriginX = viewState.scrollOriginY = 0;
        viewState.scrollPositionX = viewState.scrollPositionY = 0;
        updateZoomDependents();
    }
    static elemento& append(int32_t type, int16_t layer = 0) {
        drawing.elementList.resize(drawing.elementCount + 1);
        elemento& e = drawing.elementList[drawing.elementCount];
        e = elemento{};
        e.setType(type);
        e.setLayer(layer);
        ++drawing.elementCount;
        return e;
    }
    static elemento& segment(double x1, double y1, double x2, double y2, int thickness = 1, int pattern = 191,
                             int color = 0, int16_t layer = 0) {
        elemento& e = append(typeSegment, layer);
        e.setX(x1);
        e.setY(y1);
        e.setF64(off::segX2, x2);
        e.setF64(off::segY2, y2);
        e.setU16(off::segThickness, thickness);
        e.setU16(off::segLinePattern, pattern);
        e.setU16(off::segColor, color);
        return e;
    }
    static elemento& marker(double x, double y, int markerType, int pattern = 191) {
        elemento& e = append(typeMarker);
        e.setX(x);
        e.setY(y);
        e.setI16(off::markerType, markerType);
        e.setU16(off::markerThickness, 1);
        e.setU16(off::markerLinePattern, pattern);
        return e;
    }
    // A polygon header and its vertices; returns the header's element number.
    static int32_t polygon(std::initializer_list<std::pair<double, double>> points, int fillPattern = 0,
                           int color = 0, int thickness = 1) {
        auto it = points.begin();
        elemento& h = append(typePolygonHeader);
        const int32_t number = drawing.elementCount;
        h.setX(it->first);
        h.setY(it->second);
        h.setVertexCount(static_cast<int16_t>(points.size() - 1));
        h.setU16(off::polyThickness, thickness);
        h.setU16(off::polyLinePattern, 191);
        h.setU16(off::polyColor, color);
        h.setU16(off::polyFillPattern, fillPattern);
        int n = 1;
        for (++it; it != points.end(); ++it, ++n) {
            elemento& v = append(typePolygonVertex);
            v.setX(it->first);
            v.setY(it->second);
            v.setI32(off::vertexNumber, n);
        }
        return number;
    }
    static elemento& text(double x, double y, const char* s, int16_t angle, int16_t fontHeight = -12,
                          int color = 0) {
        elemento& e = append(typeText);
        e.setF64(off::anchorX, x);
        e.setF64(off::anchorY, y);
        std::strncpy(reinterpret_cast<char*>(e.bytes.data() + off::text), s, off::textSize - 1);
        e.setI16(off::fontHeight, fontHeight);
        LogFont f;
        f.height = fontHeight;
        f.weight = 400;
        std::strcpy(f.faceName, "DejaVu Sans");
        e.setFont(f);
        e.setI16(off::textColor, color);
        e.setI16(off::textAngle, angle);
        return e;
    }
    static QImage render(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        platform::DeviceContext dc(&img);
        redrawDrawing(dc);
        return img;
    }
};

inline bool isWhite(const QImage& img, int x, int y) {
    return (img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
}
inline bool isBlack(const QImage& img, int x, int y) {
    return (img.pixel(x, y) & 0xFFFFFF) == 0;
}

// The box of the pixels that are not white (empty when there are none).
inline QRect inkBox(const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!isWhite(img, x, y)) box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Compares two images pixel by pixel; on a difference writes the actual image and a difference image
// (differing pixels red) to the test run's folder and returns false.
inline bool sameImage(const QImage& actual, const QImage& expected, const std::string& name) {
    bool same = actual.size() == expected.size();
    QImage diff(actual.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    if (same) {
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
                    same = false;
                    diff.setPixel(x, y, 0xFFFF0000);
                }
    }
    if (!same) {
        // Outside the test run's own folder, which is removed when the run ends.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "vellumo-render-failures" / name;
        std::filesystem::create_directories(path);
        const std::string dir = path.string();
        actual.save(QString::fromStdString(dir + "/actual.png"));
        expected.save(QString::fromStdString(dir + "/expected.png"));
        diff.save(QString::fromStdString(dir + "/diff.png"));
        ADD_FAILURE() << "image " << name << " differs; see " << dir;
    }
    return same;
}

// Compares where two images have ink (any pixel that is not white), allowing `tolerance` of the ink
// pixels to have no ink within a pixel of them in the other image: for glyphs, whose rasterisation
// moves by a pixel here and there. On failure writes
// both images and a difference image like sameImage.
inline bool similarInk(const QImage& actual, const QImage& expected, double tolerance,
                       const std::string& name) {
    int ink = 0, differ = 0;
    QImage diff(actual.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    // An ink pixel matches when the other image has ink within one pixel of it.
    auto inkNear = [](const QImage& img, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (img.rect().contains(x + dx, y + dy) && !isWhite(img, x + dx, y + dy)) return true;
        return false;
    };
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const bool a = !isWhite(actual, x, y), e = !isWhite(expected, x, y);
            ink += a || e;
            if ((a && !inkNear(expected, x, y)) || (e && !inkNear(actual, x, y))) {
                ++differ;
                diff.setPixel(x, y, 0xFFFF0000);
            }
        }
    const bool ok = actual.size() == expected.size() && ink > 0 && differ <= tolerance * ink;
    if (!ok) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "vellumo-render-failures" / name;
        std::filesystem::create_directories(path);
        actual.save(QString::fromStdString((path / "actual.png").string()));
        expected.save(QString::fromStdString((path / "expected.png").string()));
        diff.save(QString::fromStdString((path / "diff.png").string()));
        ADD_FAILURE() << "image " << name << ": " << differ << " of " << ink << " ink pixels differ; see "
                      << path;
    }
    return ok;
}
