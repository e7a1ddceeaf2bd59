#include "PictureRender.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Conversions.h"
#include "DrawingView.h"
#include "Frame.h"
#include "Metafile.h"
#include "Pictures.h"
#include "RenderWorkers.h"
#include "Renderer.h"
#include "State.h"
#include "StretchDib.h"
#include "StringTable.h"
#include "WorkerPool.h"
#include "qt/DeviceContext.h"

extern "C" {
#include <emf2svg.h>
#include <utility>
}

namespace pictures {

namespace {

// Pictures up to this many pixels get their reduced copies at once, when first shown small (a few
// milliseconds); larger ones on the workers' background thread, shown with nearest samples until
// they are ready.
constexpr uint64_t kReduceAtOnce = 4'000'000;

// The reduced copies of one bitmap. The task that makes them holds a share of this, of the picture
// and of its display copy, so none of them goes while it works.
struct ReducedBuild {
    imaging::ReducedCopies copies;
    std::atomic<bool> cancel{false}, done{false};
    bool ok = false;
};

// The cache's share of a build: a build the cache lets go of stops at its next step.
class ReducedShare {
  public:
    ReducedShare() = default;
    ReducedShare(const ReducedShare&) = delete;
    ReducedShare& operator=(const ReducedShare&) = delete;
    ~ReducedShare() { reset(); }
    void reset(std::shared_ptr<ReducedBuild> build = nullptr) {
        if (build_) build_->cancel = true;
        build_ = std::move(build);
    }
    const std::shared_ptr<ReducedBuild>& get() const { return build_; }

  private:
    std::shared_ptr<ReducedBuild> build_;
};

// A display copy stays valid while its picture's bytes are the same block of the same size.
struct BitmapCache {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<imaging::DisplayCopy> copy;
    ReducedShare reduced;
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
        if (!pictureStore().find(it->first))
            it = map.erase(it);
        else
            ++it;
    }
}

BitmapCache* bitmapCache(uint32_t handle, std::span<const uint8_t> packed) {
    if (!bitmapCaches().count(handle)) dropReleased(bitmapCaches());
    BitmapCache& c = bitmapCaches()[handle];
    if (!c.copy || c.data != packed.data() || c.size != packed.size()) {
        c.reduced.reset();
        c.copy = std::make_shared<imaging::DisplayCopy>(packed.data(), packed.size());
        c.data = packed.data();
        c.size = packed.size();
    }
    return c.copy->valid() ? &c : nullptr;
}

imaging::DisplayCopy* displayCopy(uint32_t handle, std::span<const uint8_t> packed) {
    BitmapCache* c = bitmapCache(handle, packed);
    return c ? c->copy.get() : nullptr;
}

// The reduced copies of a cached bitmap when they are ready; otherwise starts making them (small
// pictures at once) and gives null.
std::shared_ptr<ReducedBuild> reducedCopies(uint32_t handle, BitmapCache& c) {
    if (const std::shared_ptr<ReducedBuild>& r = c.reduced.get()) {
        if (r->done.load(std::memory_order_acquire)) return r->ok ? r : nullptr;
        return nullptr;
    }
    auto build = std::make_shared<ReducedBuild>();
    c.reduced.reset(build);
    const uint64_t pixels = uint64_t(c.copy->width()) * uint64_t(c.copy->height());
    if (pixels <= kReduceAtOnce) {
        build->ok = build->copies.build(c.copy->view());
        build->done = true;
        return build->ok ? build : nullptr;
    }
    std::shared_ptr<const Picture> picture = pictureStore().share(handle);
    std::shared_ptr<const imaging::DisplayCopy> copy = c.copy;
    try {
        platform::workers().post([build, picture, copy] {
            try {
                build->ok = build->copies.build(copy->view(), &build->cancel);
            } catch (const std::bad_alloc&) {
                build->ok = false; // the picture stays shown with nearest samples
            }
            build->done.store(true, std::memory_order_release);
            if (!build->ok) return;
            // The view shows the averaged picture from its next repaint.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [] { documentWindow()->invalidateView(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        build->done = true; // no thread to be had: the picture stays shown with nearest samples
    }
    return nullptr;
}

QSvgRenderer* metafileRenderer(uint32_t handle, std::span<const uint8_t> emf) {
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

bool canShowBitmap(uint32_t handle, std::span<const uint8_t> packedDib) {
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
    const elemento& e = std::as_const(drawing.elementList).element(static_cast<size_t>(element));
    const double x = e.x(), y = e.y();
    const double w = e.f64(off::pictureWidth), h = e.f64(off::pictureHeight);
    const int32_t left = scaled(sheetToScreenX(x)), top = scaled(sheetToScreenY(y));
    const int32_t right = scaled(sheetToScreenX(x + w)), bottom = scaled(sheetToScreenY(y + h));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

bool paintMetafile(uint32_t handle, std::span<const uint8_t> emf, QPainter& painter, const QRectF& target) {
    std::lock_guard lock(cacheMutex());
    QSvgRenderer* svg = metafileRenderer(handle, emf);
    if (!svg) return false;
    svg->render(&painter, target);
    return true;
}

QImage stretchedPart(uint32_t handle, std::span<const uint8_t> packedDib, const QRect& dest,
                     const QRect& visible, bool averaged) {
    std::shared_ptr<imaging::DisplayCopy> copy;
    std::shared_ptr<ReducedBuild> reduced;
    {
        std::lock_guard lock(cacheMutex());
        BitmapCache* c = bitmapCache(handle, packedDib);
        if (!c) return {};
        copy = c->copy;
        const bool smaller = std::abs(int64_t{dest.width()}) < copy->width() ||
                             std::abs(int64_t{dest.height()}) < copy->height();
        if (averaged && smaller) reduced = reducedCopies(handle, *c);
    }
    const QRect normal = dest.normalized();
    const QRect part = normal.intersected(visible);
    if (part.isEmpty()) return {};
    QImage image(part.size(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    const imaging::PixelBox box{dest.left(), dest.top(), dest.left() + dest.width(),
                                dest.top() + dest.height()};
    uint32_t* bits = reinterpret_cast<uint32_t*>(image.bits());
    const size_t stride = size_t(image.bytesPerLine() / 4);
    const bool bothSmaller =
        std::abs(int64_t{dest.width()}) < copy->width() && std::abs(int64_t{dest.height()}) < copy->height();
    if (!averaged || (bothSmaller && !reduced)) {
        // Exact pixels (or, while the reduced copies are being made, nearest samples for now).
        const imaging::PixelBox seen{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
        copy->stretchVisible(box, seen, bits, stride);
        return image;
    }
    // Averaging costs a few samples per pixel: the rows are shared out among the render threads.
    const imaging::ReducedCopies* levels = reduced ? &reduced->copies : nullptr;
    const int bands = std::clamp(part.height() / 64, 1, renderThreadCount());
    const int bandHeight = (part.height() + bands - 1) / bands;
    runOnRenderWorkers(bands, [&](int i) {
        const int top = part.top() + i * bandHeight, bottom = std::min(part.bottom() + 1, top + bandHeight);
        if (top >= bottom) return;
        const imaging::PixelBox seen{part.left(), top, part.right() + 1, bottom};
        copy->averageVisible(box, seen, bits + size_t(top - part.top()) * stride, stride, levels);
    });
    return image;
}

void paintPictureElement(int32_t element, QPainter& painter, const QRect& visible, bool rasterDevice,
                         bool averaged) {
    if (element < 1 || static_cast<size_t>(element) > drawing.elementList.size()) return;
    const elemento& e = std::as_const(drawing.elementList).element(static_cast<size_t>(element));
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
            QImage part = stretchedPart(handle, p->bytes, rect, seen, averaged);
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
    // Only the view's own surface shows reduced pictures averaged; printed and exported pictures
    // keep their exact pixels.
    const bool averaged = dc.isViewSurface() && !dc.isPrinting() && !viewState.exportingImage;
    paintPictureElement(element, painter, visible, raster, averaged);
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

void finishReducedCopies() {
    std::vector<std::shared_ptr<ReducedBuild>> running;
    {
        std::lock_guard lock(cacheMutex());
        for (auto& [handle, c] : bitmapCaches())
            if (c.reduced.get()) running.push_back(c.reduced.get());
    }
    for (auto& r : running)
        while (!r->done.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

size_t displayCopyCount() {
    std::lock_guard lock(cacheMutex());
    return bitmapCaches().size() + metafileCaches().size();
}

} // namespace pictures
