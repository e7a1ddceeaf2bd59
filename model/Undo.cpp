#include "Undo.h"

#include <utility>

#include "Pictures.h"
#include "State.h"
#include "StringTable.h"

UndoHooks& undoHooks() {
    static UndoHooks hooks;
    return hooks;
}

namespace {

void releaseKeptRecords() {
    DrawingState& d = drawing;
    if (d.deletedElementsEnd <= d.elementCount) return;
    if (d.elementList.size() < static_cast<size_t>(d.deletedElementsEnd))
        d.elementList.resize(static_cast<size_t>(d.deletedElementsEnd));
    for (int32_t n = d.elementCount + 1; n <= d.deletedElementsEnd; ++n)
        releaseElementPicture(d.elementList[static_cast<size_t>(n - 1)]);
}

void showMenuText(const char* text) {
    if (text && undoHooks().setMenuText) undoHooks().setMenuText(text);
}

void swapMesh(meshGrid& a, meshGrid& b) {
    // One exchange through a scratch grid, as two copies would leave both the same.
    meshGrid scratch = std::move(a);
    a = std::move(b);
    b = std::move(scratch);
}

} // namespace

void releaseElementPicture(elemento& e) {
    if (e.type() != typeMetafile && e.type() != typeBitmap) return;
    if (undoHooks().releasePicture) {
        undoHooks().releasePicture(e);
        return;
    }
    pictureStore().release(e.u32(e.type() == typeMetafile ? off::metafileHandle : off::bitmapHandle));
}

const char* undoMenuText(int32_t kind) {
    static const int kIds[] = {179, 173, 174, 175, 176, 177, 178, 176, 197, 241, 242};
    if (kind < 0 || kind > 10) return nullptr;
    return stringText(kIds[kind]);
}

void setUndoKind(int32_t kind) {
    if (drawing.undoKind == undoDelete) releaseKeptRecords();
    drawing.undoKind = kind;
    if (kind == undoMove) {
        point3& v = interaction.moveVector;
        v = {-v.x, -v.y, -v.z};
    }
    showMenuText(undoMenuText(kind));
}

void clearSelectionForUndo() {
    if (undoHooks().clearSelection) {
        undoHooks().clearSelection();
        return;
    }
    InteractionState& in = interaction;
    in.lastSelectionWasSingle = 0;
    in.selectionActive = 0;
    in.multipleSelection = 0;
    in.selectedCount = 0;
    const size_t n = std::min(drawing.elementList.size(), static_cast<size_t>(std::max(drawing.elementCount, 0)));
    for (size_t i = 0; i < n; ++i) drawing.elementList[i].setSelected(0);
}

void performUndo() {
    DrawingState& d = drawing;
    InteractionState& in = interaction;
    UndoHooks& hooks = undoHooks();

    if (hooks.drawCursorFeedback) hooks.drawCursorFeedback();

    // The measuring chain loses its last point; the chain goes on from the point before.
    if (in.drawCommand == 4 && in.vertexBufferCount > 1) {
        in.drawState = 5;
        --in.vertexBufferCount;
        if (hooks.measuringChainChanged) hooks.measuringChainChanged();
    }

    switch (d.undoKind) {
    case undoDelete:
        // The kept records come back behind every other record. A slot that does not describe
        // records in the array (never recorded so) is left alone rather than trusted.
        if (d.deletedElementsEnd > d.elementCount &&
            static_cast<size_t>(d.deletedElementsEnd) <= d.elementList.size()) {
            d.countBeforeAdd = d.elementCount;
            d.elementCount = d.deletedElementsEnd;
            d.undoKind = undoAdd;
            showMenuText(stringText(167));
            clearSelectionForUndo();
        }
        break;
    case undoMove:
        if (hooks.moveSelection) hooks.moveSelection();
        if (hooks.invalidateView) hooks.invalidateView();
        break;
    case undoAdd:
        if (d.countBeforeAdd >= 2 && d.countBeforeAdd <= d.elementCount) {
            d.deletedElementsEnd = d.elementCount;
            d.elementCount = d.countBeforeAdd;
            setUndoKind(undoDelete);
        }
        break;
    case undoModify:
        if (d.undoElementIndex >= 1 && static_cast<size_t>(d.undoElementIndex) <= d.elementList.size())
            std::swap(d.elementList[static_cast<size_t>(d.undoElementIndex - 1)], d.undoElement);
        break;
    case undoOriginMesh: swapMesh(attachState.originMesh, attachState.originMeshBackup); break;
    case undoDestinationMesh: swapMesh(attachState.destinationMesh, attachState.destinationMeshBackup); break;
    case undoScalePicture:
        if (d.scaledImageIndex >= 3 && d.scaledImageIndex <= d.elementCount &&
            static_cast<size_t>(d.scaledImageIndex) <= d.elementList.size()) {
            elemento& e = d.elementList[static_cast<size_t>(d.scaledImageIndex - 1)];
            if (attachState.imageScaleX != 0) e.setF64(off::pictureWidth, e.f64(off::pictureWidth) / attachState.imageScaleX);
            if (attachState.imageScaleY != 0)
                e.setF64(off::pictureHeight, e.f64(off::pictureHeight) / attachState.imageScaleY);
        }
        setUndoKind(undoNone);
        break;
    default: break;
    }

    // While a chain is being drawn, its last segment goes too and drawing goes on from its start.
    if (in.drawState == 1 && d.elementCount >= 3 && static_cast<size_t>(d.elementCount) <= d.elementList.size()) {
        const elemento& last = d.elementList[static_cast<size_t>(d.elementCount - 1)];
        if (last.type() == typeSegment) {
            in.firstPoint = {last.x(), last.y(), last.z()};
            --d.elementCount;
        }
    }

    if (hooks.drawCursorFeedback) hooks.drawCursorFeedback();
    if (hooks.invalidateView) hooks.invalidateView();
}
