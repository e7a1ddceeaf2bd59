#include "PictureImport.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "AtomicFile.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "Metafile.h"
#include "PackedDib.h"
#include "PagePool.h"
#include "PictureRender.h"
#include "PictureSizes.h"
#include "Pictures.h"
#include "Services.h"
#include "State.h"
#include "StretchDib.h"
#include "Undo.h"
#include "WorkerPool.h"
#include "Zoom.h"

namespace pictures {

using imaging::CDIBSectionLite;
using imaging::RgbQuad;

platform::Seam<PictureImportDialogs>& pictureImportDialogs() {
    static platform::Seam<PictureImportDialogs> seam;
    return seam;
}

namespace {

void loaderMessage(const std::string& text) {
    platform::services()->messageBox(text, kLoaderCaption, platform::MB_OK | platform::MB_ICONHAND);
}

// Pictures from this many pixels on are converted on several threads.
constexpr int64_t kPixelsForThreads = int64_t{1} << 20;

// A decoded picture in our DIB form: two-colour pictures keep 1 bit, palette pictures 8 bits, all
// others 24 bits. Pictures with transparency are laid on white, as a picture element has no alpha.
bool toDib(const QImage& decoded, CDIBSectionLite& out) {
    QImage image = decoded;
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return false;
    try {
        if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
            image = image.convertToFormat(QImage::Format_Mono);
            std::vector<RgbQuad> table;
            for (QRgb c : image.colorTable())
                table.push_back(RgbQuad{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0});
            if (!out.create(w, h, 1, table)) return false;
            const size_t bytes = (size_t(w) + 7) / 8;
            for (int y = 0; y < h; ++y)
                std::memcpy(out.row(y), image.constScanLine(y), bytes);
            return true;
        }
        if (image.format() == QImage::Format_Indexed8) {
            // A palette entry with transparency (GIF) becomes its colour laid on white.
            auto onWhite = [](int c, int a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
            std::vector<RgbQuad> table;
            for (QRgb c : image.colorTable())
                table.push_back(RgbQuad{onWhite(qBlue(c), qAlpha(c)), onWhite(qGreen(c), qAlpha(c)),
                                        onWhite(qRed(c), qAlpha(c)), 0});
            if (!out.create(w, h, 8, table)) return false;
            for (int y = 0; y < h; ++y)
                std::memcpy(out.row(y), image.constScanLine(y), size_t(w));
            return true;
        }
        if (image.hasAlphaChannel()) {
            QImage flat(w, h, QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, image);
            p.end();
            image = flat;
        } else if (image.format() != QImage::Format_RGB32) {
            image = image.convertToFormat(QImage::Format_RGB32);
        }
        // Every byte of every row is written below, padding included.
        if (image.isNull() || !out.createUnfilled(w, h, 24)) return false;
        const size_t padding = out.stride() - 3 * size_t(w);
        // A big scan's rows go to the worker threads, which share the page faults of its fresh memory
        // and leave the workers running for the transform that usually follows.
        const int parts = int64_t(w) * h >= kPixelsForThreads ? platform::stepThreads() : 1;
        platform::onRowParts(h, parts, [&](int32_t low, int32_t high) {
            for (int y = low; y < high; ++y) {
                const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                uint8_t* dst = out.row(y);
                for (int x = 0; x < w; ++x) {
                    const QRgb c = src[x];
                    dst[0] = uint8_t(c);
                    dst[1] = uint8_t(c >> 8);
                    dst[2] = uint8_t(c >> 16);
                    dst += 3;
                }
                std::memset(dst, 0, padding);
            }
        });
        return true;
    } catch (const std::bad_alloc&) {
        out.Empty();
        return false;
    }
}

// What the image plugins report while they decode. A decoder that meets the end of a cut file
// (libjpeg's "Premature end of JPEG file", "Corrupt JPEG data") still hands back a whole picture,
// padded with grey, and tells only through a warning; the warnings are caught here for the one
// read and handed on to the previous handler otherwise.
class DecoderWarnings {
  public:
    DecoderWarnings() : previous_(qInstallMessageHandler(&DecoderWarnings::handle)) { active() = this; }
    ~DecoderWarnings() {
        active() = nullptr;
        qInstallMessageHandler(previous_);
    }
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;
    QString first() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return texts_.isEmpty() ? QString() : texts_.first();
    }

  private:
    static DecoderWarnings*& active() {
        static DecoderWarnings* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        DecoderWarnings* self = active();
        const bool fromDecoder =
            context.category && std::strncmp(context.category, "qt.gui.imageio", 14) == 0;
        if (self && fromDecoder && type == QtWarningMsg) {
            const std::lock_guard<std::mutex> lock(self->mutex_);
            self->texts_ << text.trimmed();
            return;
        }
        if (self && self->previous_) self->previous_(type, context, text);
    }
    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    QStringList texts_;
};

QString fileNameOf(const std::string& path) {
    const QString p = QString::fromStdString(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Reads from `inner` for a decoder on another thread and counts how far it has read, so that the
// interface thread can show it.
class CountingDevice final : public QIODevice {
  public:
    explicit CountingDevice(QIODevice& inner) : inner_(inner) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return inner_.isSequential(); }
    qint64 size() const override { return inner_.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && inner_.seek(position); }
    // Percent of the bytes read so far.
    int percentRead() const {
        const qint64 total = inner_.size();
        return total > 0 ? static_cast<int>(std::min<qint64>(reached_.load(), total) * 100 / total) : 0;
    }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = inner_.read(data, maxSize);
        if (n > 0 && inner_.pos() > reached_.load()) reached_.store(inner_.pos());
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QIODevice& inner_;
    std::atomic<qint64> reached_{0};
};

// Decodes on a worker thread while the interface thread shows how far the file has been read and
// keeps the window painted; a big scan takes many seconds. The wait cursor is on for that time only,
// not over the messages that follow.
bool readOffTheInterfaceThread(QImageReader& reader, const CountingDevice& device, QImage& image) {
    documentWindow()->setWaitCursor(true);
    bool read = false;
    const auto decode = [&] { read = reader.read(&image) && !image.isNull(); };
    // Task 1 decodes on a worker; task 0, the calling thread's, has nothing to do but tell.
    const bool onWorker = platform::runOnWorkersTelling(
        2,
        [&](int t) {
            if (t == 1) decode();
        },
        [&] { documentWindow()->showWorkProgress(device.percentRead()); });
    if (!onWorker) decode();
    documentWindow()->setWaitCursor(false);
    return read;
}

void keepDecodePages(void* info) {
    auto* block = static_cast<platform::PageBlock*>(info);
    platform::keepPageBlock(*block);
    delete block;
}

// An image for the decoder to fill, on pages of the page pool when the picture is big: the decode
// buffer lives only until the picture is in our own form, and its pages then serve the next big
// picture (a transformed copy of this one, say) without fresh page faults. A null image (the decoder
// then makes its own) for small pictures and formats the decoders may not fill in place.
QImage imageOnPooledPages(const QSize& size, QImage::Format format) {
    if (!size.isValid() || size.isEmpty()) return {};
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_Grayscale8)
        return {};
    const uint64_t depth = QImage::toPixelFormat(format).bitsPerPixel();
    const uint64_t bytesPerLine = (uint64_t(size.width()) * depth + 31) / 32 * 4;
    const uint64_t bytes = bytesPerLine * uint64_t(size.height());
    if (bytes < platform::pagePoolLimits().smallest || bytes > imaging::kMaxDibBytes * 2) return {};
    const platform::PageBlock block = platform::takePageBlock(static_cast<size_t>(bytes));
    if (!block.data) return {};
    auto* info = new platform::PageBlock(block);
    QImage image(block.data, size.width(), size.height(), static_cast<qsizetype>(bytesPerLine), format,
                 keepDecodePages, info);
    if (image.isNull()) keepDecodePages(info); // a refused image never calls its clean-up
    return image;
}

// `name` names the picture in messages (its file name).
bool decode(QIODevice& file, CDIBSectionLite& out, const QString& name) {
    // Scans are larger than Qt's default reading limit; our own size limits hold instead.
    QImageReader::setAllocationLimit(0);
    CountingDevice device(file);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > imaging::kMaxDibSide || size.height() > imaging::kMaxDibSide)) {
        loaderMessage("Can not allocate enough memory\t");
        return false;
    }
    const QString picture =
        name.isEmpty() ? QStringLiteral("The picture") : QStringLiteral("The picture ") + name;
    QImage image = imageOnPooledPages(size, reader.imageFormat());
    QString warning;
    bool read = false;
    {
        const DecoderWarnings warnings;
        read = readOffTheInterfaceThread(reader, device, image);
        warning = warnings.first();
    }
    if (!read) {
        if (reader.error() == QImageReader::InvalidDataError && size.isValid() &&
            uint64_t(size.width()) * uint64_t(size.height()) * 4 > (uint64_t{1} << 31)) {
            loaderMessage("Can not allocate enough memory\t");
            return false;
        }
        const QString why = reader.error() == QImageReader::UnsupportedFormatError
                                ? QStringLiteral("it is not a picture in a format the program reads")
                                : QStringLiteral("it is damaged or cut short");
        platform::messageBox(QStringLiteral("%1 cannot be read: %2.").arg(picture, why).toStdString(),
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    if (!toDib(image, out)) {
        loaderMessage("Can not allocate enough memory\t");
        return false;
    }
    if (!warning.isEmpty())
        platform::messageBox(
            QStringLiteral("%1 was read only in part (%2); what could not be read shows grey.")
                .arg(picture, warning)
                .toStdString(),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return true;
}

bool endsWith(const std::string& path, const char* ending) {
    const size_t n = std::strlen(ending);
    return path.size() >= n && path.compare(path.size() - n, n, ending) == 0;
}

std::vector<uint8_t> readWholeFile(const std::string& path, bool& ok) {
    ok = false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(file.size()));
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!bytes.empty() &&
        file.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        return {};
    ok = true;
    return bytes;
}

// Adds the element of the prepared slot with `copyPreviousElement` set for the call only.
void addFromSlot(int32_t type, double width, double height) {
    DrawingState& d = drawing;
    const elemento& slot = d.elementList[static_cast<size_t>(d.elementCount)];
    const uint32_t drawMode = slot.u32(off::drawMode);
    const point3 at = interaction.currentPoint;
    d.copyPreviousElement = 1;
    addElement(type, static_cast<int32_t>(drawMode), at.x, at.y, at.z, width, height, 0.0,
               static_cast<uint16_t>(drawMode & 0xFFFF), d.currentColor, d.currentLinePattern, "");
    d.copyPreviousElement = 0;
}

// The slot after the last element, grown when a caller did not prepare it.
elemento& slotAt(int slot) {
    DrawingState& d = drawing;
    if (slot != d.elementCount || drawing.elementList.size() <= static_cast<size_t>(slot))
        return preparePictureSlot();
    return d.elementList[static_cast<size_t>(slot)];
}

bool addMetafileElement(std::vector<uint8_t>&& emf, int slot) {
    imaging::EnhMetaHeader header;
    if (!imaging::parseEnhMetaFile(emf.data(), emf.size(), header)) {
        platform::messageBox(199);
        return false;
    }
    emf.resize(header.bytes);
    const imaging::PictureSizes sizes = imaging::metafileImportSizes(header.bounds);
    const int32_t before = drawing.elementCount;
    elemento& s = slotAt(slot);
    Picture picture;
    picture.kind = PictureKind::metafile;
    picture.bytes = std::move(emf);
    const uint32_t handle = pictureStore().add(std::move(picture));
    s.setU32(off::metafileHandle, handle);
    s.setU32(off::bitmapHandle, 0);
    s.setI16(off::pixelWidth, sizes.pixelWidth16());
    s.setI16(off::pixelHeight, sizes.pixelHeight16());
    addFromSlot(typeMetafile, sizes.width, sizes.height);
    if (drawing.elementCount == before) {
        // The store was full: the picture belongs to no element.
        pictureStore().release(handle);
        return false;
    }
    return true;
}

} // namespace

bool loadPictureFile(const std::string& path, CDIBSectionLite& out) {
    out.Empty();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        loaderMessage(file.errorString().left(255).toStdString());
        return false;
    }
    return decode(file, out, fileNameOf(path));
}

bool loadPictureData(const std::vector<uint8_t>& bytes, CDIBSectionLite& out) {
    out.Empty();
    if (bytes.empty()) return false;
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer, out, QString());
}

CDIBSectionLite& currentPicture() {
    static CDIBSectionLite picture;
    return picture;
}

bool createBitmapPicture(CDIBSectionLite&& bitmap) {
    if (bitmap.isEmpty()) return false;
    currentPicture() = std::move(bitmap);
    return true;
}

CImportazioneImmagini& pictureLoader() {
    static CImportazioneImmagini loader;
    return loader;
}

void CImportazioneImmagini::ReleasePicture() {
    height = width = 0;
    dataSize = 0;
}

bool CImportazioneImmagini::LoadFromFile(const std::string& path) {
    ReleasePicture();
    CDIBSectionLite picture;
    const bool loaded = loadPictureFile(path, picture);
    // The byte count of the file read, whether or not it held a picture (0 when it did not open).
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly)) dataSize = static_cast<uint32_t>(file.size());
    if (!loaded) return false;
    width = picture.GetWidth();
    height = picture.GetHeight();
    currentPicture() = std::move(picture);
    return true;
}

bool CImportazioneImmagini::LoadPictureData(const void* data, size_t size) {
    ReleasePicture();
    const auto* p = static_cast<const uint8_t*>(data);
    CDIBSectionLite picture;
    if (!p || !loadPictureData(std::vector<uint8_t>(p, p + size), picture)) return false;
    dataSize = static_cast<uint32_t>(size);
    width = picture.GetWidth();
    height = picture.GetHeight();
    currentPicture() = std::move(picture);
    return true;
}

bool CImportazioneImmagini::SaveAsBitmap(const std::string& path) {
    const std::vector<uint8_t> bytes = imaging::bmpFileBytes(currentPicture());
    if (bytes.empty()) return false;
    // Through a temporary file, as every save: a failed write leaves the old picture file whole.
    std::string problem;
    if (!writeFileAtomically(
            path, [&](ByteFile& f) { f.write(bytes.data(), bytes.size()); }, problem)) {
        loaderMessage(problem.substr(0, 255));
        return false;
    }
    return true;
}

bool CImportazioneImmagini::DrawBitmap(QPainter* dc, const imaging::DibView& bitmap, const QRect& destination,
                                       uint32_t rasterOperation, bool rasterDevice) {
    if (!dc) return false;
    if (!bitmap.valid() || destination.isEmpty()) return true;
    QRect visible = dc->hasClipping() ? dc->clipBoundingRect().toAlignedRect() : destination;
    if (const QPaintDevice* d = dc->device())
        visible =
            visible.intersected(dc->transform().inverted().mapRect(QRect(0, 0, d->width(), d->height())));
    const QRect part = destination.intersected(visible);
    if (part.isEmpty()) return true;
    QImage image(part.size(), QImage::Format_RGB32);
    imaging::DisplayCopy copy(bitmap);
    const imaging::PixelBox box{destination.left(), destination.top(),
                                destination.left() + destination.width(),
                                destination.top() + destination.height()};
    copy.stretchVisible(box, imaging::PixelBox{part.left(), part.top(), part.right() + 1, part.bottom() + 1},
                        reinterpret_cast<uint32_t*>(image.bits()), size_t(image.bytesPerLine() / 4));
    dc->save();
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    switch (rasterOperation) {
    case 0x8800C6:
        mode = rasterDevice ? QPainter::RasterOp_SourceAndDestination : QPainter::CompositionMode_Multiply;
        break;
    case 0xEE0086:
        mode = rasterDevice ? QPainter::RasterOp_SourceOrDestination : QPainter::CompositionMode_Screen;
        break;
    case 0x660046:
        mode = rasterDevice ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_Difference;
        break;
    default:
        break;
    }
    dc->setCompositionMode(mode);
    dc->drawImage(part.topLeft(), image);
    dc->restore();
    return true;
}

bool CImportazioneImmagini::DrawEnhMetaFile(QPainter* dc, uint32_t handle,
                                            const std::vector<uint8_t>& metafile, const QRect& destination) {
    if (!dc) return false;
    paintMetafile(handle, metafile, *dc, QRectF(destination));
    return true;
}

bool addBitmapElement(CDIBSectionLite&& dib, int16_t pixelWidth, int16_t pixelHeight, double width,
                      double height) {
    if (dib.isEmpty()) return false;
    const int32_t before = drawing.elementCount;
    elemento& s = slotAt(drawing.elementCount);
    Picture picture;
    picture.kind = PictureKind::packedDib;
    picture.bytes = dib.releasePacked();
    const uint32_t handle = pictureStore().add(std::move(picture));
    s.setU32(off::bitmapHandle, handle);
    s.setU32(off::metafileHandle, 0);
    s.setI16(off::pixelWidth, pixelWidth);
    s.setI16(off::pixelHeight, pixelHeight);
    addFromSlot(typeBitmap, width, height);
    if (drawing.elementCount == before) {
        pictureStore().release(handle);
        return false;
    }
    return true;
}

bool importEmf(const std::string& path, int slot) {
    bool ok = false;
    std::vector<uint8_t> bytes = readWholeFile(path, ok);
    if (!ok) {
        platform::messageBox(199);
        return false;
    }
    return addMetafileElement(std::move(bytes), slot);
}

namespace {

// The enhanced metafile the program keeps of a Windows metafile; empty when the file cannot be read
// or gives no picture.
std::vector<uint8_t> emfOfWmf(const std::string& path) {
    imaging::CMetaFile wmf;
    if (!wmf.LoadFile(path)) return {};
    imaging::PixelBox box = imaging::placeablePlayBox(wmf.metafile().placeableHeader);
    if (box.width() <= 0 || box.height() <= 0) {
        // No placeable box: take the metafile's window extent in twips, the unit most such files use.
        const std::vector<uint8_t>& bits = wmf.metafile().bits;
        const uint8_t* m = bits.data();
        for (size_t at = size_t{wmf.metafile().header.headerSize} * 2; at + 10 <= bits.size();) {
            uint32_t words;
            uint16_t function;
            std::memcpy(&words, m + at, 4);
            std::memcpy(&function, m + at + 4, 2);
            if (function == 0 || words < 3) break;
            if (function == 0x020C) {
                int16_t ey, ex;
                std::memcpy(&ey, m + at + 6, 2);
                std::memcpy(&ex, m + at + 8, 2);
                box = imaging::PixelBox{0, 0, std::abs(int32_t{ex}) * 254 / 1440,
                                        std::abs(int32_t{ey}) * 254 / 1440};
                break;
            }
            at += size_t{words} * 2;
        }
    }
    std::vector<uint8_t> emf;
    if (box.width() > 0 && box.height() > 0) emf = wmf.Draw(kWmfDescription, &box);
    return emf;
}

} // namespace

bool importWmf(const std::string& path, int slot) {
    std::vector<uint8_t> emf = emfOfWmf(path);
    if (emf.empty()) {
        platform::messageBox(199);
        return false;
    }
    return addMetafileElement(std::move(emf), slot);
}

namespace {

bool importByEnding(const std::string& path, const char* emfUpper, const char* emfLower, const char* wmfUpper,
                    const char* wmfLower) {
    DrawingState& d = drawing;
    theDocument().picturePath = path;
    d.countBeforeAdd = d.elementCount;
    preparePictureSlot();
    bool added = false;
    if (endsWith(path, emfUpper) || endsWith(path, emfLower)) {
        added = importEmf(path, d.elementCount);
    } else if (endsWith(path, wmfUpper) || endsWith(path, wmfLower)) {
        added = importWmf(path, d.elementCount);
    } else {
        const bool loaded = pictureLoader().LoadFromFile(path);
        CDIBSectionLite dib = std::move(currentPicture());
        currentPicture().Empty();
        setUndoKind(UndoKind::none);
        if (!loaded) {
            d.copyPreviousElement = 0;
            return false;
        }
        int resolution = attachState.pictureResolution;
        const bool chosen = pictureImportDialogs()->chooseResolution(path, resolution);
        // Cancel adds nothing and says nothing; a resolution that is no positive number (the dialog
        // itself refuses one) gives no size. Either way the frame still lays out and repaints below,
        // as after an import.
        if (chosen && resolution <= 0) {
            platform::messageBox("Points/Inch Resolution: the resolution must be a positive number.",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else if (chosen) {
            attachState.pictureResolution = resolution;
            const imaging::PictureSizes sizes =
                imaging::rasterImportSizes(dib.GetWidth(), dib.GetHeight(), resolution);
            ViewState& v = viewState;
            const int64_t clientWidth = int64_t{v.viewClientRight} - v.viewClientLeft;
            const int64_t clientHeight = int64_t{v.viewClientBottom} - v.viewClientTop;
            if (clientWidth < sizes.pixelWidth)
                v.scrollExtentX = static_cast<int32_t>(std::min<int64_t>(sizes.pixelWidth, INT32_MAX));
            if (clientHeight < sizes.pixelHeight)
                v.scrollExtentY = static_cast<int32_t>(std::min<int64_t>(sizes.pixelHeight, INT32_MAX));
            added = addBitmapElement(std::move(dib), sizes.pixelWidth16(), sizes.pixelHeight16(), sizes.width,
                                     sizes.height);
        }
    }
    d.copyPreviousElement = 0;
    const ViewState& v = viewState;
    viewFrame()->relayout(v.viewClientRight - v.viewClientLeft + 40, v.viewClientBottom - v.viewClientTop);
    documentWindow()->invalidateView();
    return added;
}

} // namespace

bool importPictureFile(const std::string& path) {
    return importByEnding(path, ".EMF", ".emf", ".WMF", ".wmf");
}

bool importDroppedPicture(const std::string& path) {
    return importByEnding(path, "EMF", "emf", "WMF", "wmf");
}

namespace {

bool isMetafilePath(const std::string& path) {
    return endsWith(path, "EMF") || endsWith(path, "emf") || endsWith(path, "WMF") || endsWith(path, "wmf");
}

} // namespace

bool preparePictureByPath(const std::string& path, std::optional<PreparedPicture>& prepared) {
    prepared.reset();
    PreparedPicture p;
    p.path = path;
    if (isMetafilePath(path)) {
        if (endsWith(path, "EMF") || endsWith(path, "emf")) {
            bool ok = false;
            p.metafile = readWholeFile(path, ok);
            imaging::EnhMetaHeader header;
            if (!ok || !imaging::parseEnhMetaFile(p.metafile.data(), p.metafile.size(), header))
                p.metafile.clear();
        } else {
            p.metafile = emfOfWmf(path);
        }
        if (p.metafile.empty()) {
            platform::messageBox("The picture " + fileNameOf(path).toStdString() +
                                     " cannot be read: it is not a metafile the program reads.",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return false;
        }
    } else {
        // The loader names the file when it cannot decode it.
        if (!pictureLoader().LoadFromFile(path)) return false;
        p.dib = std::move(currentPicture());
        currentPicture().Empty();
    }
    prepared = std::move(p);
    return true;
}

bool openPictureByPath(const std::string& path, std::optional<PreparedPicture> prepared) {
    DrawingState& d = drawing;
    theDocument().picturePath = path;
    if (prepared && prepared->path != path) prepared.reset();
    if (prepared && !prepared->metafile.empty()) {
        preparePictureSlot();
        addMetafileElement(std::move(prepared->metafile), d.elementCount);
        return true;
    }
    if (!prepared && (endsWith(path, "EMF") || endsWith(path, "emf"))) {
        preparePictureSlot();
        importEmf(path, d.elementCount);
        return true;
    }
    if (!prepared && (endsWith(path, "WMF") || endsWith(path, "wmf"))) {
        preparePictureSlot();
        importWmf(path, d.elementCount);
        return true;
    }
    CDIBSectionLite dib;
    bool loaded = true;
    if (prepared) {
        dib = std::move(prepared->dib);
    } else {
        loaded = pictureLoader().LoadFromFile(path);
        dib = std::move(currentPicture());
        currentPicture().Empty();
    }
    setUndoKind(UndoKind::none);
    preparePictureSlot();
    if (!loaded) return false;
    // The picture's own pixels at 100 per inch.
    const int16_t pw = imaging::PictureSizes::saturate16(dib.GetWidth());
    const int16_t ph = imaging::PictureSizes::saturate16(dib.GetHeight());
    const double width = dib.GetWidth() * 2.54, height = dib.GetHeight() * 2.54;
    addBitmapElement(std::move(dib), pw, ph, width, height);
    documentWindow()->invalidateView();
    return true;
}

void importPicture() {
    platform::FileDialogRequest request;
    request.filter = kImportFilter;
    request.title = "Open a picture file";
    const std::optional<std::string> path = platform::fileDialogs()->choose(request);
    if (!path || path->empty()) return;
    importPictureFile(*path);
}

void onFileImportImage() {
    importPicture();
    if (drawing.elementCount > drawing.countBeforeAdd) setUndoKind(UndoKind::add);
}

} // namespace pictures
