#include "ImageWarp.h"

#include <algorithm>
#include <new>
#include <thread>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "DibSection.h"
#include "ElementBuilder.h"
#include "Frame.h"
#include "Pictures.h"
#include "Services.h"
#include "State.h"
#include "Undo.h"

platform::Seam<MetafileRasterizer>& metafileRasterizer() {
    static platform::Seam<MetafileRasterizer> seam;
    return seam;
}

namespace {

bool isPicture(int32_t type) { return type == typeMetafile || type == typeBitmap; }

// A bitmap picture stretched into rect of the source raster (nearest sample, as SRCCOPY stretching).
bool drawBitmapInto(uint32_t handle, WarpRaster& target, const int32_t rect[4]) {
    const Picture* p = pictureStore().find(handle);
    if (!p || p->kind != PictureKind::packedDib) return false;
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    if (!view.valid()) return false;
    WarpRaster picture(view.width, view.height);
    for (int32_t y = 0; y < view.height; ++y)
        for (int32_t x = 0; x < view.width; ++x) picture.at(x, y) = view.pixel(x, y) & 0xFFFFFF;
    drawPictureInto(picture, target, rect);
    return true;
}

} // namespace

bool findWarpSelection(int32_t& picture, int32_t& clipHeader) {
    const InteractionState& in = interaction;
    picture = clipHeader = 0;
    if (in.selectionActive) {
        if (in.multipleSelection) {
            for (int32_t k = 3; k <= drawing.elementCount && static_cast<size_t>(k) <= drawing.elementList.size(); ++k) {
                const elemento& e = drawing.elementList.element(static_cast<size_t>(k));
                if (!e.selected()) continue;
                if (isPicture(e.type())) picture = k;
                if (e.type() == typePolygonHeader) clipHeader = k;
            }
        } else {
            const int32_t k = in.selectedIndex;
            if (k >= 3 && k <= drawing.elementCount && isPicture(drawing.elementList.element(static_cast<size_t>(k)).type()))
                picture = k;
        }
    }
    if (!picture) {
        clipHeader = 0;
        platform::beep(400, 200);
        return false;
    }
    return true;
}

namespace {
bool runAttachWarpUnguarded(int32_t pictureNumber, int32_t clipHeader, int threads);
} // namespace

bool runAttachWarp(int32_t pictureNumber, int32_t clipHeader, int threads) {
    try {
        return runAttachWarpUnguarded(pictureNumber, clipHeader, threads);
    } catch (const std::bad_alloc&) {
        // The rasters are allocated whole; a machine short of memory refuses them here.
        platform::messageBox(180);
        return false;
    }
}

namespace {
bool runAttachWarpUnguarded(int32_t pictureNumber, int32_t clipHeader, int threads) {
    AttachState& at = attachState;
    if (pictureNumber < 3 || pictureNumber > drawing.elementCount) return false;
    const elemento picture = drawing.elementList.element(static_cast<size_t>(pictureNumber));

    const auto drawSource = [&picture](WarpRaster& source, const int32_t rect[4]) {
        return picture.type() == typeBitmap
                   ? drawBitmapInto(picture.u32(off::bitmapHandle), source, rect)
                   : metafileRasterizer()->rasterize(picture.u32(off::metafileHandle), source, rect);
    };
    WarpOutcome outcome;
    if (!warpPictureByAttachPoints(picture, drawSource, clipHeader, outcome, threads)) {
        platform::messageBox(180);
        return false;
    }
    const WarpRaster& work = outcome.result;

    // The result at the chosen depth and resolution.
    const int bits = at.outputBitCount == 8 || at.outputBitCount == 16 ? at.outputBitCount : 32;
    std::unique_ptr<imaging::CDIBSectionLite> dib = imaging::createDibForImage(
        nullptr, nullptr, imaging::PixelBox{0, 0, work.width, work.height}, bits,
        imaging::pixelsPerMeterFromDpi(at.outputResolution), bits);
    setUndoKind(UndoKind::none);
    if (!dib || dib->isEmpty()) {
        platform::messageBox(180);
        return false;
    }
    for (int32_t y = 0; y < work.height; ++y)
        for (int32_t x = 0; x < work.width; ++x) dib->setPixel(x, y, work.at(x, y));
    if (drawing.elementCount >= drawing.elementCapacity) return false;

    const int32_t drawMode = at.transparencyChoice == 2 ? 1 : at.transparencyChoice == 1 ? 0 : 2;
    elemento& slot = preparePictureSlot();
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib->releasePacked()}));
    slot.setU32(off::metafileHandle, 0);
    slot.setU32(off::drawMode, static_cast<uint32_t>(drawMode));
    slot.setI16(off::pixelWidth, static_cast<int16_t>(std::clamp(outcome.pixelWidth, 0, 32767)));
    slot.setI16(off::pixelHeight, static_cast<int16_t>(std::clamp(outcome.pixelHeight, 0, 32767)));
    const warpBox box = outcome.box;
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, drawMode, box.minX, box.minY, interaction.currentPoint.z, box.width(), box.height(), 0, 0, 0, 0);
    drawing.copyPreviousElement = 0;
    documentWindow()->invalidateView();
    return true;
}
} // namespace
