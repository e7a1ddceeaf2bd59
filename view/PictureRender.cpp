#include "PictureRender.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Conversions.h"
#include "Renderer.h"
#include "qt/DeviceContext.h"
#include "Metafile.h"
#include "Pictures.h"
#include "State.h"
#include "StretchDib.h"
#include "StringTable.h"

extern "C" {
#include <emf2svg.h>
}

namespace pictures {

namespace {

// A display copy stays valid while its picture's bytes are the same block of the same size.
struct BitmapCache {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::unique_ptr<imaging::DisplayCopy> copy;
};
struct MetafileCache {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool tried = false;
    std::unique_ptr<QSvgRenderer> svg; // null when the metafile cannot be shown
};

// The renderer may paint horizontal bands of one view on several threads at once: the caches are
// shared under this lock. A display copy is only read while it is drawn; an SVG renderer is not safe
// to share, so metafiles are played one at a time.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<uint32_t, BitmapCache>& bitmapCaches() {
    static std::unordered_map<uint32_t, BitmapCache> caches;
    return caches;
}
std::unordered_map<uint32_t, MetafileCache>& metafileCaches() {
    static std::unordered_map<uint32_t, MetafileCache> caches;
    return caches;
}

// Display copies of pictures that left the store go when a new one is made.
template <class Map> void dropReleased(Map& map) {
    for (auto it = map.begin(); it != map.end();) {
        if (!pictureStore().find(it->first)) it = map.erase(it);
        else ++it;
    }
}

imaging::DisplayCopy* displayCopy(uint32_t handle, const std::vector<uint8_t>& packed) {
    if (!bitmapCaches().count(handle)) dropReleased(bitmapCaches());
    BitmapCache& c = bitmapCaches()[handle];
    if (!c.copy || c.data != packed.data() || c.size != packed.size()) {
        c.copy = std::make_unique<imaging::DisplayCopy>(packed.data(), packed.size());
        c.data = packed.data();
        c.size = packed.size();
    }
    return c.copy->valid() ? c.copy.get() : nullptr;
}

QSvgRenderer* metafileRenderer(uint32_t handle, const std::vector<uint8_t>& emf) {
    if (!metafileCaches().count(handle)) dropReleased(metafileCaches());
    MetafileCache& c = metafileCaches()[handle];
    if (c.tried && c.data == emf.data() && c.size == emf.size()) return c.svg.get();
    c.tried = true;
    c.data = emf.data();
    c.size = emf.size();
    c.svg.reset();
    imaging::EnhMetaHeader header;
    // Only checked records reach the converter, and none of the header's references it would trust.
    if (!imaging::parseEnhMetaFile(emf.data(), emf.size(), header)) return nullptr;
    const std::vector<uint8_t> playable = imaging::enhMetaFileForPlayer(emf.data(), emf.size());
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = std::max<int64_t>(1, header.bounds.width() + 1);
    options.imgHeight = std::max<int64_t>(1, header.bounds.height() + 1);
    char* svg = nullptr;
    size_t svgLength = 0;
    std::vector<char> copy(playable.begin(), playable.end());
    const int ok = emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options);
    if (ok && svg && svgLength) {
        auto renderer = std::make_unique<QSvgRenderer>(QByteArray(svg, qsizetype(svgLength)));
        if (renderer->isValid()) c.svg = std::move(renderer);
    }
    std::free(svg);
    return c.svg.get();
}

int32_t scaled(int32_t v) {
    const double s = drawing.printerScale;
    const double r = std::trunc(static_cast<double>(v) * (s == 0 ? 1.0 : s));
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

bool isDimmed(const elemento& e) {
    const layerSettingsBlock& l = drawing.layerSettings;
    return l.dimOtherLayers && clampLayer(e.layer()) != l.activeLayer; // as the renderer draws the layer
}

} // namespace

void blitTransparent(QPainter& dc, QImage image, int left, int top, QRgb transparent) {
    // A mask of the transparent colour instead of GDI's three blits: the same pixels on every device.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc.drawImage(left, top, image);
    dc.restore();
}

bool canShowBitmap(uint32_t handle, const std::vector<uint8_t>& packedDib) {
    std::lock_guard lock(cacheMutex());
    return displayCopy(handle, packedDib) != nullptr;
}

static void paintUnshownPicture(QPainter& painter, const QRect& box, const QRect& seen, const char* why) {
    // The picture's box crossed out, with the reason, so that a missing picture is not mistaken
    // for an empty part of the sheet.
    painter.save();
    painter.setClipRect(seen, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.setBrush(Qt::NoBrush);
    const QRect r = box.normalized();
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(why));
    painter.restore();
}

QRect pictureRect(int32_t element) {
    const elemento& e = drawing.elementList.element(static_cast<size_t>(element));
    const double x = e.x(), y = e.y();
    const double w = e.f64(off::pictureWidth), h = e.f64(off::pictureHeight);
    const int32_t left = scaled(sheetToScreenX(x)), top = scaled(sheetToScreenY(y));
    const int32_t right = scaled(sheetToScreenX(x + w)), bottom = scaled(sheetToScreenY(y + h));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

bool paintMetafile(uint32_t handle, const std::vector<uint8_t>& emf, QPainter& painter, const QRectF& target) {
    std::lock_guard lock(cacheMutex());
    QSvgRenderer* svg = metafileRenderer(handle, emf);
    if (!svg) return false;
    svg->render(&painter, target);
    return true;
}

QImage stretchedPart(uint32_t handle, const std::vector<uint8_t>& packedDib, const QRect& dest, const QRect& visible) {
    imaging::DisplayCopy* copy = nullptr;
    {
        std::lock_guard lock(cacheMutex());
        copy = displayCopy(handle, packedDib);
    }
    if (!copy) return {};
    const QRect normal = dest.normalized();
    const QRect part = normal.intersected(visible);
    if (part.isEmpty()) return {};
    QImage image(part.size(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    const imaging::PixelBox box{dest.left(), dest.top(), dest.left() + dest.width(), dest.top() + dest.height()};
    const imaging::PixelBox seen{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
    copy->stretchVisible(box, seen, reinterpret_cast<uint32_t*>(image.bits()), size_t(image.bytesPerLine() / 4));
    return image;
}

void paintPictureElement(int32_t element, QPainter& painter, const QRect& visible, bool rasterDevice) {
    if (element < 1 || static_cast<size_t>(element) > drawing.elementList.size()) return;
    const elemento& e = drawing.elementList.element(static_cast<size_t>(element));
    const QRect rect = pictureRect(element);
    // A box of negative width or height (a picture scaled by a negative factor) shows it mirrored.
    if (rect.width() == 0 || rect.height() == 0) return;
    const QRect seen = rect.normalized().intersected(visible);
    if (seen.isEmpty()) return;
    painter.save();
    if (e.type() == typeMetafile) {
        const Picture* p = pictureStore().find(e.u32(off::metafileHandle));
        if (p && p->kind == PictureKind::metafile) {
            painter.setClipRect(seen, Qt::IntersectClip);
            const QRectF box = QRectF(rect).normalized();
            if (rect.width() < 0 || rect.height() < 0) {
                painter.translate(box.center());
                painter.scale(rect.width() < 0 ? -1 : 1, rect.height() < 0 ? -1 : 1);
                painter.translate(-box.center());
            }
            if (!paintMetafile(e.u32(off::metafileHandle), p->bytes, painter, box))
                paintUnshownPicture(painter, rect, seen, "Picture cannot be shown");
        }
    } else if (e.type() == typeBitmap) {
        const uint32_t handle = e.u32(off::bitmapHandle);
        const Picture* p = pictureStore().find(handle);
        if (p && p->kind == PictureKind::packedDib) {
            QImage part = stretchedPart(handle, p->bytes, rect, seen);
            // A picture whose pixels cannot be had (more than the memory allows) says so.
            if (part.isNull() && !canShowBitmap(handle, p->bytes))
                paintUnshownPicture(painter, rect, seen, stringText(243));
            if (!part.isNull()) {
                const uint32_t drawMode = e.u32(off::drawMode);
                if (drawMode == 0) {
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                } else if (drawMode == 1) {
                    // SRCAND. Printers and PDF have no raster operations; on their white paper a
                    // multiply gives the same colours.
                    painter.setCompositionMode(rasterDevice ? QPainter::RasterOp_SourceAndDestination
                                                            : QPainter::CompositionMode_Multiply);
                } else {
                    blitTransparent(painter, std::move(part), seen.left(), seen.top());
                    part = QImage();
                }
                if (!part.isNull()) painter.drawImage(seen.topLeft(), part);
            }
        }
    }
    if (isDimmed(e)) {
        // Pictures of other layers are washed towards white.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(seen, QColor(255, 255, 255, 128));
    }
    painter.restore();
}

void drawPictureElement(int32_t element, platform::DeviceContext& dc) {
    QPainter& painter = dc.painter();
    QRect visible = dc.clipBox();
    if (painter.hasClipping()) visible = visible.intersected(painter.clipBoundingRect().toAlignedRect());
    const QPaintDevice* device = painter.device();
    const bool raster = !dc.isPrinting() && device &&
                        (device->devType() == QInternal::Image || device->devType() == QInternal::Widget ||
                         device->devType() == QInternal::Pixmap);
    paintPictureElement(element, painter, visible, raster);
}

void pruneDisplayCopies(bool all) {
    std::lock_guard lock(cacheMutex());
    if (all) {
        bitmapCaches().clear();
        metafileCaches().clear();
        return;
    }
    dropReleased(bitmapCaches());
    dropReleased(metafileCaches());
}

void forgetDisplayCopy(uint32_t handle) {
    std::lock_guard lock(cacheMutex());
    bitmapCaches().erase(handle);
    metafileCaches().erase(handle);
}

size_t displayCopyCount() {
    std::lock_guard lock(cacheMutex());
    return bitmapCaches().size() + metafileCaches().size();
}

} // namespace pictures
