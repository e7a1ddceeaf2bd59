#include "PictureExport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "AboutDialog.h"
#include "AtomicFile.h"
#include "CommandIds.h"
#include "DialogFields.h"
#include "DibSection.h"
#include "Document.h"
#include "ElementBuilder.h"
#include "EmfPaintDevice.h"
#include "FileDialogs.h"
#include "Frame.h"
#include "Geometry.h"
#include "MainFrame.h"
#include "Metafile.h"
#include "PackedDib.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "Pictures.h"
#include "Renderer.h"
#include "ResolutionDialog.h"
#include "Services.h"
#include "State.h"
#include "StretchDib.h"
#include "qt/DeviceContext.h"

namespace {

using imaging::CDIBSectionLite;

const char* const kEmfFilter = "(*.emf)|*.emf|All files (*.*)|*.*||";
const char* const kBmpFilter = "(*.bmp)|*.bmp|All files (*.*)|*.*||";
constexpr const char* kDescription = "Vellumo_3D";
constexpr double kPointsPerSheetUnit = 3.527777778; // sheet units per point (1/72 inch)

std::optional<std::string> chooseExportFile(bool emf) {
    platform::FileDialogRequest request;
    request.save = true;
    request.filter = emf ? kEmfFilter : kBmpFilter;
    request.defaultExtension = emf ? ".emf" : ".bmp";
    std::optional<std::string> path = platform::fileDialogs()->choose(request);
    if (path) theDocument().picturePath = *path;
    return path;
}

// The export scale and scroll for the life of the object; the view's own afterwards.
class ExportState {
  public:
    ExportState() : saved_(viewState), printerScale_(drawing.printerScale) {
        viewState.exportingImage = 1;
        viewState.scrollOriginX = viewState.scrollOriginY = 0;
        // Pictures and strokes scale their sheet points by printerScale: an export has no printer.
        drawing.printerScale = 1.0;
        setZoom(72.0 / 254.0);
    }
    ~ExportState() {
        viewState = saved_;
        viewState.exportingImage = 0;
        viewState.scrollOriginX = viewState.scrollPositionX;
        viewState.scrollOriginY = viewState.scrollPositionY;
        drawing.printerScale = printerScale_;
    }
    ExportState(const ExportState&) = delete;
    ExportState& operator=(const ExportState&) = delete;
    static void setZoom(double z) {
        viewState.zoomScale = z;
        viewState.textScale = kPointsPerSheetUnit * z;
    }

  private:
    ViewState saved_;
    double printerScale_;
};

// The largest BMP file an export writes: many programs read a BMP's sizes as signed 32-bit numbers.
constexpr uint64_t kMaxBmpFileBytes = (uint64_t{1} << 31) - 1;
// File and info headers of a 32-bit BMP (no colour table).
constexpr uint64_t kBmpHeaderBytes = 14 + 40;
// The widest 32-bit row Qt's images (the bands) can hold.
constexpr int64_t kMaxQtImageWidth = (INT32_MAX - 31) / 32;

// Whether a 32-bit picture of w x h pixels can be written as a BMP file and made in memory.
bool pictureFits(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > imaging::kMaxDibSide || h > imaging::kMaxDibSide || w > kMaxQtImageWidth)
        return false;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    return bytes + kBmpHeaderBytes <= kMaxBmpFileBytes && bytes <= pictureMemoryBudget();
}

// Checks the picture that resolution r gives (`size(r)`, which grows with r) before anything is made.
// When it does not fit, says so with the largest resolution that fits and returns false.
bool checkPictureSize(int r, const std::function<std::pair<int64_t, int64_t>(int)>& size) {
    const auto [w, h] = size(r);
    if (pictureFits(w, h)) return true;
    int low = 0, high = r; // fits at low (0: none yet), not at high
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        const auto [mw, mh] = size(middle);
        (pictureFits(mw, mh) ? low : high) = middle;
    }
    const QString picture =
        QStringLiteral("A picture of %1 x %2 pixels at %3 pixels per inch is too large to "
                       "be made or written as a BMP file.")
            .arg(w)
            .arg(h)
            .arg(r);
    const QString largest =
        low > 0 ? QStringLiteral(" The largest resolution that fits is %1 pixels per inch.").arg(low)
                : QStringLiteral(" No resolution fits.");
    platform::messageBox((picture + largest).toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

// The picture of the sheet at r pixels per inch: its size less the two pixels the export leaves out.
std::pair<int64_t, int64_t> sheetPictureSize(int r) {
    const double z = r / 254.0;
    return {int64_t(roundToInt(drawing.sheetWidth * z)) - 2,
            int64_t(roundToInt(drawing.sheetHeight * z)) - 2};
}

// A 32-bit picture of w x h pixels drawn by `draw` on a white ground (with a one-pixel black outline
// when `outline`), band by band; a picture of more than one band shows its progress in the bottom bar
// with the wait cursor. Null when the size is out of bounds or the memory cannot be had.
std::unique_ptr<CDIBSectionLite> renderPicture(int64_t w, int64_t h, int32_t pixelsPerMeter, bool outline,
                                               const std::function<void(platform::DeviceContext&)>& draw) {
    if (w <= 0 || h <= 0 || w > imaging::kMaxDibSide || h > imaging::kMaxDibSide || w > kMaxQtImageWidth)
        return nullptr;
    if (uint64_t(w) * uint64_t(h) * 4 > pictureMemoryBudget()) return nullptr;
    auto dib = std::make_unique<CDIBSectionLite>();
    if (!dib->create(int32_t(w), int32_t(h), 32, {}, pixelsPerMeter, pixelsPerMeter)) return nullptr;
    const int64_t bandRows = std::clamp<int64_t>(pictureBandBytes() / (w * 4), 1, h);
    const bool showProgress = bandRows < h;
    WorkProgress progress(showProgress);
    for (int64_t top = 0; top < h; top += bandRows) {
        progress.show(int(top * 100 / h));
        const int64_t rows = std::min(bandRows, h - top);
        QImage band(int(w), int(rows), QImage::Format_RGB32);
        if (band.isNull()) return nullptr;
        band.fill(Qt::white);
        if (outline) {
            // GDI's Rectangle over the whole picture with the default black pen and white brush.
            for (int64_t y = 0; y < rows; ++y) {
                auto* line = reinterpret_cast<QRgb*>(band.scanLine(int(y)));
                if (top + y == 0 || top + y == h - 1) std::fill(line, line + w, 0xFF000000u);
                line[0] = line[w - 1] = 0xFF000000u;
            }
        }
        {
            platform::DeviceContext dc(&band, QPoint(0, int(top)));
            draw(dc);
        }
        for (int64_t y = 0; y < rows; ++y)
            std::memcpy(dib->row(int32_t(top + y)), band.constScanLine(int(y)), size_t(w) * 4);
    }
    progress.show(100);
    dib->touch();
    return dib;
}

// The one selected element when exactly one is selected, else 0.
int32_t singleSelection() {
    const InteractionState& s = interaction;
    if (!s.selectionActive || s.multipleSelection) return 0;
    int32_t found = 0;
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    for (int32_t k = 3; k <= count; ++k)
        if (drawing.elementList[size_t(k - 1)].selected()) {
            if (found) return 0;
            found = k;
        }
    return found;
}

int32_t singleSelectedPicture() {
    const int32_t k = singleSelection();
    if (!k) return 0;
    const int32_t t = drawing.elementList[size_t(k - 1)].type();
    return t == typeMetafile || t == typeBitmap ? k : 0;
}

const Picture* pictureOf(const elemento& e, PictureKind kind) {
    const Picture* p =
        pictureStore().find(e.u32(e.type() == typeMetafile ? off::metafileHandle : off::bitmapHandle));
    return p && p->kind == kind ? p : nullptr;
}

void insufficientMemory() {
    platform::messageBox(243, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::string problem;
    return writeFileAtomically(
        path, [&](ByteFile& f) { f.write(bytes.data(), bytes.size()); }, problem);
}

// Saves a picture as a BMP file through the picture loader, which reports its own errors.
void saveBitmap(CDIBSectionLite&& dib, const std::string& path) {
    pictures::createBitmapPicture(std::move(dib));
    pictures::pictureLoader().SaveAsBitmap(path);
}

// What `draw` paints on a w x h device, recorded as an enhanced metafile of drawing records.
std::vector<uint8_t> recordMetafile(int64_t w, int64_t h, const char* description,
                                    const std::function<void(platform::DeviceContext&)>& draw) {
    if (w <= 0 || h <= 0 || w > imaging::kMaxDibSide || h > imaging::kMaxDibSide) return {};
    EmfPaintDevice device(int(w), int(h), description);
    {
        platform::DeviceContext dc(&device, true);
        draw(dc);
    }
    return device.finish();
}

// A metafile element drawn into (0, 0, w, h) of a 32-bit picture with the white, outlined ground.
std::unique_ptr<CDIBSectionLite> metafilePicture(const elemento& e, const Picture& p, int64_t w, int64_t h,
                                                 int32_t pixelsPerMeter) {
    const uint32_t handle = e.u32(off::metafileHandle);
    return renderPicture(w, h, pixelsPerMeter, true, [&](platform::DeviceContext& dc) {
        pictures::paintMetafile(handle, p.bytes, dc.painter(), QRectF(0, 0, double(w), double(h)));
    });
}

QImage toImage(const CDIBSectionLite& dib) {
    const imaging::Rgb32Image pixels = imaging::stretchWhole(dib, dib.GetWidth(), dib.GetHeight());
    if (pixels.pixels.empty()) return {};
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int32_t y = 0; y < pixels.height; ++y)
        std::memcpy(image.scanLine(y), pixels.pixels.data() + size_t(y) * size_t(pixels.width),
                    size_t(pixels.width) * 4);
    return image;
}

// Takes element k out of the drawing as Edit > Cut does: the records after it move down one place
// and it is kept just past the last one.
void cutElement(int32_t k) {
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    if (k < 3 || k > count) return;
    elemento removed = drawing.elementList[size_t(k - 1)];
    for (int32_t i = k; i < count; ++i)
        drawing.elementList[size_t(i - 1)] = drawing.elementList[size_t(i)];
    drawing.elementList[size_t(count - 1)] = removed;
    drawing.elementCount = count - 1;
    interaction.selectionActive = interaction.multipleSelection = interaction.selectedCount = 0;
}

} // namespace

int64_t& pictureBandBytes() {
    static int64_t bytes = int64_t{16} << 20;
    return bytes;
}

void exportBmp() {
    if (viewState.viewMode == PictureExportMode::imageBmp) {
        const std::optional<std::string> path = chooseExportFile(false);
        if (!path) return;
        int r = attachState.pictureResolution;
        if (!pictures::pictureImportDialogs()->chooseResolution(*path, r) || r <= 0) return;
        attachState.pictureResolution = r;
        if (!checkPictureSize(r, sheetPictureSize)) return;
        std::unique_ptr<CDIBSectionLite> dib;
        {
            ExportState state;
            ExportState::setZoom(r / 254.0);
            const auto [w, h] = sheetPictureSize(r);
            dib = renderPicture(w, h, imaging::pixelsPerMeterFromDpi(r), true,
                                [](platform::DeviceContext& dc) { redrawDrawing(dc); });
        }
        documentWindow()->invalidateView();
        if (!dib) return insufficientMemory();
        saveBitmap(std::move(*dib), *path);
        return;
    }
    if (viewState.viewMode != PictureExportMode::selectedImageBmp) return;
    const int32_t k = singleSelectedPicture();
    if (!k) return;
    const elemento& e = drawing.elementList[size_t(k - 1)];
    const std::optional<std::string> path = chooseExportFile(false);
    if (!path) return;
    if (e.type() == typeBitmap) {
        const Picture* p = pictureOf(e, PictureKind::packedDib);
        CDIBSectionLite dib;
        if (!p || imaging::readPackedDib(p->bytes.data(), p->bytes.size(), dib) != imaging::DibError::none)
            return insufficientMemory();
        saveBitmap(std::move(dib), *path);
        return;
    }
    const Picture* p = pictureOf(e, PictureKind::metafile);
    if (!p) return;
    int r = attachState.pictureResolution;
    if (!pictures::pictureImportDialogs()->chooseResolution(*path, r) || r <= 0) return;
    attachState.pictureResolution = r;
    // Whole sheet units times the resolution, as the box is sized.
    auto size = [&e](int dpi) {
        auto side = [dpi](double units) {
            const double whole = std::trunc(units);
            return int64_t(std::isfinite(whole) ? std::clamp(whole, -1e12, 1e12) : 0.0) * dpi / 254 + 10;
        };
        return std::pair{side(e.f64(off::pictureWidth)), side(e.f64(off::pictureHeight))};
    };
    if (!checkPictureSize(r, size)) return;
    const auto [w, h] = size(r);
    std::unique_ptr<CDIBSectionLite> dib = metafilePicture(e, *p, w, h, 0);
    if (!dib) return insufficientMemory();
    saveBitmap(std::move(*dib), *path);
}

namespace {

// Selected image > EMF with several elements selected: no file; a metafile element of the selection
// box drawn at 72 pixels per inch.
void selectionToMetafile() {
    const double* b = interaction.selectionBox;
    if (!(b[0] <= b[2] && b[1] <= b[3])) return;
    std::vector<uint8_t> emf;
    int64_t w = 0, h = 0;
    {
        ExportState state;
        const double z = viewState.zoomScale;
        w = roundToInt((b[2] - b[0]) * z);
        h = roundToInt((b[3] - b[1]) * z);
        viewState.scrollOriginX = roundToInt(b[0] * z);
        viewState.scrollOriginY = roundToInt(b[1] * z);
        emf = recordMetafile(std::max<int64_t>(w, 1), std::max<int64_t>(h, 1), kDescription,
                             [](platform::DeviceContext& dc) { renderElements(dc); });
    }
    drawing.printerScale = 1.0;
    if (emf.empty()) return insufficientMemory();
    if (drawing.elementCount >= drawing.elementCapacity) return;
    drawing.countBeforeAdd = drawing.elementCount;
    elemento& slot = preparePictureSlot();
    Picture picture;
    picture.kind = PictureKind::metafile;
    picture.bytes = std::move(emf);
    const uint32_t handle = pictureStore().add(std::move(picture));
    slot.setU32(off::metafileHandle, handle);
    slot.setU32(off::bitmapHandle, 0);
    slot.setU32(off::drawMode, 0);
    slot.setI16(off::pixelWidth, int16_t(std::min<int64_t>(w, INT16_MAX)));
    slot.setI16(off::pixelHeight, int16_t(std::min<int64_t>(h, INT16_MAX)));
    const int32_t before = drawing.elementCount;
    drawing.copyPreviousElement = 1;
    addElement(typeMetafile, 0, b[0], b[1], interaction.currentPoint.z, b[2] - b[0], b[3] - b[1], 0.0, 1,
               drawing.currentColor, drawing.currentLinePattern, "");
    drawing.copyPreviousElement = 0;
    if (drawing.elementCount == before) pictureStore().release(handle);
}

bool saveMetafile(const std::string& path, std::span<const uint8_t> emf) {
    if (emf.empty()) {
        insufficientMemory();
        return false;
    }
    if (writeBytes(path, emf)) return true;
    platform::messageBox(203, platform::MB_OK | platform::MB_ICONEXCLAMATION); // Overwrite Impossible!
    return false;
}

} // namespace

void exportEmf() {
    if (viewState.viewMode == PictureExportMode::imageEmf) {
        const std::optional<std::string> path = chooseExportFile(true);
        if (!path) return;
        std::vector<uint8_t> emf;
        {
            ExportState state;
            const double z = viewState.zoomScale;
            // The sheet and its frame, which reaches a little past the sheet's edge.
            const int64_t w = int64_t(roundToInt(drawing.sheetWidth * z)) + 3;
            const int64_t h = int64_t(roundToInt(drawing.sheetHeight * z)) + 3;
            emf = recordMetafile(w, h, kDescription, [](platform::DeviceContext& dc) { redrawDrawing(dc); });
        }
        documentWindow()->invalidateView();
        saveMetafile(*path, emf);
        return;
    }
    if (viewState.viewMode != PictureExportMode::selectedImageEmf) return;
    if (const int32_t k = singleSelectedPicture()) {
        const elemento& e = drawing.elementList[size_t(k - 1)];
        const std::optional<std::string> path = chooseExportFile(true);
        if (!path) return;
        if (e.type() == typeMetafile) {
            // The element's payload is a whole enhanced metafile already.
            if (const Picture* p = pictureOf(e, PictureKind::metafile)) saveMetafile(*path, p->bytes);
            return;
        }
        const Picture* p = pictureOf(e, PictureKind::packedDib);
        if (!p) return;
        const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
        // Its pixel size, or the bitmap's own where the record holds none.
        int32_t w = e.i16(off::pixelWidth), h = e.i16(off::pixelHeight);
        if (w <= 0 || h <= 0) w = view.width, h = view.height;
        saveMetafile(*path, imaging::enhMetaFileOfDib(p->bytes.data(), p->bytes.size(),
                                                      imaging::PixelBox{0, 0, w, h}, ""));
        return;
    }
    if (interaction.selectionActive && interaction.multipleSelection) {
        selectionToMetafile();
        documentWindow()->invalidateView();
    }
}

QImage copySelectionAsImage() {
    documentWindow()->setWaitCursor(true);
    QImage image;
    bool refused = false;
    if (const int32_t k = singleSelectedPicture()) {
        const elemento& e = drawing.elementList[size_t(k - 1)];
        interaction.clipboardDrawMode = e.u32(off::drawMode);
        if (e.type() == typeBitmap) {
            const Picture* p = pictureOf(e, PictureKind::packedDib);
            const imaging::DibView view =
                p ? imaging::viewPackedDib(p->bytes.data(), p->bytes.size()) : imaging::DibView{};
            CDIBSectionLite dib;
            // The picture is copied twice on its way to the clipboard.
            if (p && uint64_t(std::max(view.width, 0)) * uint64_t(std::max(view.height, 0)) * 8 >
                         pictureMemoryBudget())
                refused = true;
            else if (p &&
                     imaging::readPackedDib(p->bytes.data(), p->bytes.size(), dib) == imaging::DibError::none)
                image = toImage(dib);
            refused = refused || (p && image.isNull());
        } else if (const Picture* p = pictureOf(e, PictureKind::metafile)) {
            // One pixel per sheet unit.
            std::unique_ptr<CDIBSectionLite> dib =
                metafilePicture(e, *p, int64_t(std::trunc(e.f64(off::pictureWidth))),
                                int64_t(std::trunc(e.f64(off::pictureHeight))), 0);
            if (dib) image = toImage(*dib);
            refused = image.isNull();
        }
        if (interaction.clipboardCut && !refused) cutElement(k);
    } else {
        const double* b = interaction.selectionBox;
        const bool several =
            interaction.selectionActive && interaction.multipleSelection && b[0] <= b[2] && b[1] <= b[3];
        std::unique_ptr<CDIBSectionLite> dib;
        {
            ExportState state;
            const double z = viewState.zoomScale;
            if (several) {
                viewState.scrollOriginX = roundToInt(b[0] * z);
                viewState.scrollOriginY = roundToInt(b[1] * z);
                dib = renderPicture(roundToInt((b[2] - b[0]) * z), roundToInt((b[3] - b[1]) * z),
                                    imaging::pixelsPerMeterFromDpi(72), false,
                                    [](platform::DeviceContext& dc) { renderElements(dc); });
            } else {
                dib = renderPicture(roundToInt(drawing.sheetWidth * z), roundToInt(drawing.sheetHeight * z),
                                    imaging::pixelsPerMeterFromDpi(72), true,
                                    [](platform::DeviceContext& dc) { redrawDrawing(dc); });
            }
        }
        if (dib) image = toImage(*dib);
        refused = image.isNull();
    }
    documentWindow()->setWaitCursor(false);
    if (refused) insufficientMemory();
    return image;
}

namespace {
void copyToClipboard(bool cut) {
    interaction.clipboardCut = cut ? 1 : 0;
    const QImage image = copySelectionAsImage();
    if (!image.isNull())
        if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setImage(image);
    if (cut) documentWindow()->invalidateView();
}
} // namespace

void onEditCut() {
    copyToClipboard(true);
}
void onEditCopy() {
    copyToClipboard(false);
}

bool canPaste() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    return mime && mime->hasImage();
}

bool onEditPaste() {
    if (!canPaste()) return false;
    const QImage pasted = QApplication::clipboard()->image();
    if (pasted.isNull()) return false;
    const int64_t w = pasted.width(), h = pasted.height();
    // The picture, its 32-bit form and the element's copy.
    if (w > imaging::kMaxDibSide || h > imaging::kMaxDibSide ||
        uint64_t(w) * uint64_t(h) * 12 > pictureMemoryBudget()) {
        insufficientMemory();
        return false;
    }
    documentWindow()->setWaitCursor(true);
    // Transparent parts of a foreign picture show the white sheet, as they would pasted on paper.
    QImage image(int(w), int(h), QImage::Format_RGB32);
    CDIBSectionLite dib;
    bool made = !image.isNull() && dib.create(int32_t(w), int32_t(h), 32);
    if (made) {
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, pasted);
        }
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(dib.row(int32_t(y)), image.constScanLine(int(y)), size_t(w) * 4);
        dib.touch();
    }
    image = QImage();
    bool added = false;
    if (made) {
        drawing.countBeforeAdd = drawing.elementCount;
        elemento& slot = preparePictureSlot();
        slot.setU32(off::drawMode, interaction.clipboardDrawMode);
        // One pixel per point.
        added = pictures::addBitmapElement(std::move(dib), int16_t(std::min<int64_t>(w, INT16_MAX)),
                                           int16_t(std::min<int64_t>(h, INT16_MAX)),
                                           double(w) * kPointsPerSheetUnit, double(h) * kPointsPerSheetUnit);
    }
    documentWindow()->setWaitCursor(false);
    if (!made) insufficientMemory();
    documentWindow()->invalidateView();
    return added;
}

bool imageFromSelection(QWidget* parent) {
    const double* b = interaction.selectionBox;
    // Only a selection has a box to picture; a locked zoom leaves the scale alone.
    if (viewState.zoomLocked || !interaction.selectionActive || !(b[0] <= b[2] && b[1] <= b[3])) {
        platform::beep(400, 30);
        return false;
    }
    CSoloResDlg dialog(parent);
    int r = 0;
    dialog.checkInput = [&dialog, &r] {
        long long value = 0;
        if (!readIntegerField(dialog.combo()->lineEdit(), QStringLiteral("Pixel/inch resolution"), 1, 10000,
                              value))
            return false;
        r = int(value);
        return true;
    };
    if (appDialogs()->runModal(dialog) != QDialog::Accepted) return false;
    attachState.pictureResolution = r;
    documentWindow()->setWaitCursor(true);
    drawing.countBeforeAdd = drawing.elementCount;
    std::unique_ptr<CDIBSectionLite> dib;
    {
        ExportState state;
        ExportState::setZoom(r / 254.0);
        viewState.selectionHighlightSuppressed = 1;
        const double z = viewState.zoomScale;
        viewState.scrollOriginX = roundToInt(b[0] * z);
        viewState.scrollOriginY = roundToInt(b[1] * z);
        dib = renderPicture(std::max(roundToInt((b[2] - b[0]) * z), 1),
                            std::max(roundToInt((b[3] - b[1]) * z), 1), imaging::pixelsPerMeterFromDpi(r),
                            false, [](platform::DeviceContext& dc) { renderElements(dc); });
    }
    viewState.selectionHighlightSuppressed = 0;
    documentWindow()->setWaitCursor(false);
    if (!dib) {
        insufficientMemory();
        return false;
    }
    bool added = false;
    if (drawing.elementCount < drawing.elementCapacity) {
        // The picture lies over the selection box; its pixel size fields stay 0.
        const point3 at = interaction.currentPoint;
        interaction.currentPoint = {b[0], b[1], at.z};
        elemento& slot = preparePictureSlot();
        slot.setU32(off::drawMode, 0);
        added = pictures::addBitmapElement(std::move(*dib), 0, 0, b[2] - b[0], b[3] - b[1]);
        interaction.currentPoint = at;
    }
    documentWindow()->invalidateView();
    return added;
}

void addPictureExportCommands(CommandHandlers& h, CMainFrame* frame) {
    auto exportAs = [](int16_t mode, void (*run)()) {
        return [mode, run] {
            viewState.viewMode = mode;
            run();
        };
    };
    h[cmd::fileExportBmp].run = exportAs(PictureExportMode::imageBmp, exportBmp);
    h[cmd::fileExportSelectedBmp].run = exportAs(PictureExportMode::selectedImageBmp, exportBmp);
    h[cmd::fileExportEmf].run = exportAs(PictureExportMode::imageEmf, exportEmf);
    h[cmd::fileExportSelectedEmf].run = exportAs(PictureExportMode::selectedImageEmf, exportEmf);
    h[cmd::editImageFromSelection].run = [frame] { imageFromSelection(frame); };
    if (QClipboard* clipboard = QApplication::clipboard())
        QObject::connect(clipboard, &QClipboard::dataChanged, frame, [frame] { frame->updateCommandUi(); });
}

namespace {
// Runs the element clipboard's Cut or Copy (when something is selected) and puts the picture of the
// selection beside the records it left on the clipboard.
void withPicture(const std::function<void()>& elements) {
    interaction.clipboardCut = 0; // the elements' Cut takes the selection out, with its undo
    const QImage image = copySelectionAsImage();
    if (elements && interaction.selectionActive) elements();
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard || image.isNull()) return;
    auto* data = new QMimeData;
    if (const QMimeData* records = clipboard->mimeData())
        for (const QString& format : records->formats())
            if (!format.startsWith(QLatin1String("image/"))) data->setData(format, records->data(format));
    data->setImageData(image);
    clipboard->setMimeData(data);
}
} // namespace

void addPictureClipboardCommands(CommandHandlers& h) {
    const CommandHandler copy = h[cmd::editCopy], cut = h[cmd::editCut], paste = h[cmd::editPaste];
    if (!copy.run)
        h[cmd::editCopy].run = [] { onEditCopy(); };
    else
        h[cmd::editCopy].run = [copy] { withPicture(copy.run); };
    if (!cut.run)
        h[cmd::editCut].run = [] { onEditCut(); };
    else
        h[cmd::editCut].run = [cut] {
            withPicture(cut.run);
            documentWindow()->invalidateView();
        };
    auto elementsHere = [paste] { return paste.run && (!paste.enabled || paste.enabled()); };
    h[cmd::editPaste] = {[paste, elementsHere] {
                             // Elements of this program first; else a picture from anywhere.
                             if (elementsHere())
                                 paste.run();
                             else
                                 onEditPaste();
                         },
                         {},
                         [elementsHere] { return elementsHere() || canPaste(); }};
}
