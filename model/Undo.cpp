#include "Undo.h"

#include <utility>

#include "Editing.h"
#include "Frame.h"
#include "Pictures.h"
#include "State.h"
#include "StringTable.h"

platform::Seam<UndoFeedback>& undoFeedback() {
    static platform::Seam<UndoFeedback> seam;
    return seam;
}

namespace {

void releaseKeptRecords() {
    DrawingState& d = drawing;
    if (d.deletedElementsEnd <= d.elementCount) return;
    if (d.elementList.size() < static_cast<size_t>(d.deletedElementsEnd))
        d.elementList.resize(static_cast<size_t>(d.deletedElementsEnd));
    for (int32_t n = d.elementCount + 1; n <= d.deletedElementsEnd; ++n)
        releaseElementPicture(std::as_const(d.elementList)[static_cast<size_t>(n - 1)]);
}

void showMenuText(const char* text) {
    if (text) frameMenus()->setUndoMenuText(text);
}

void swapMesh(meshGrid& a, meshGrid& b) {
    // One exchange through a scratch grid, as two copies would leave both the same.
    meshGrid scratch = std::move(a);
    a = std::move(b);
    b = std::move(scratch);
}

} // namespace

void releaseElementPicture(const elemento& e) {
    if (e.type() != typeMetafile && e.type() != typeBitmap) return;
    pictureStore().release(e.u32(e.type() == typeMetafile ? off::metafileHandle : off::bitmapHandle));
}

const char* undoMenuText(UndoKind kind) {
    switch (kind) {
    case UndoKind::none:
        return stringText(179);
    case UndoKind::deleted:
        return stringText(173);
    case UndoKind::paste:
        return stringText(174);
    case UndoKind::cut:
        return stringText(175);
    case UndoKind::modify:
        return stringText(176);
    case UndoKind::move:
        return stringText(177);
    case UndoKind::add:
        return stringText(178);
    case UndoKind::modifyElement:
        return stringText(176);
    case UndoKind::originMesh:
        return stringText(197);
    case UndoKind::destinationMesh:
        return stringText(241);
    case UndoKind::scaleImage:
        return stringText(242);
    }
    return nullptr; // a kind no operation records
}

void setUndoKind(UndoKind kind, bool quietly) {
    if (quietly) {
        drawing.undoKind = kind;
        return;
    }
    if (drawing.undoKind == UndoKind::deleted) releaseKeptRecords();
    drawing.undoKind = kind;
    if (kind == UndoKind::move) {
        point3& v = interaction.moveVector;
        v = {-v.x, -v.y, -v.z};
    }
    showMenuText(undoMenuText(kind));
}

void clearSelectionForUndo() {
    InteractionState& in = interaction;
    in.lastSelectionWasSingle = 0;
    in.selectionActive = 0;
    in.multipleSelection = 0;
    in.selectedCount = 0;
    const size_t n =
        std::min(drawing.elementList.size(), static_cast<size_t>(std::max(drawing.elementCount, 0)));
    // Only the flags that are set are written: a write marks the record for the spatial index.
    for (size_t i = 0; i < n; ++i)
        if (std::as_const(drawing.elementList)[i].selected()) drawing.elementList[i].setSelected(0);
    in.selectionBox[0] = in.selectionBox[1] = 1e99;
    in.selectionBox[2] = in.selectionBox[3] = -1e99;
}

bool undoAvailable() {
    switch (drawing.undoKind) {
    case UndoKind::deleted:
    case UndoKind::move:
    case UndoKind::add:
    case UndoKind::modifyElement:
    case UndoKind::originMesh:
    case UndoKind::destinationMesh:
    case UndoKind::scaleImage:
        return true;
    case UndoKind::none:
    case UndoKind::paste:
    case UndoKind::cut:
    case UndoKind::modify:
        break;
    }
    // With nothing in the slot, Undo still takes back the last piece of a chain being drawn and the
    // last point of the measuring chain.
    return interaction.drawState == DrawState::firstPointPlaced || interaction.vertexBufferCount > 1;
}

void performUndo() {
    DrawingState& d = drawing;
    InteractionState& in = interaction;
    UndoFeedback& view = *undoFeedback();

    view.drawCursorFeedback();

    // The measuring chain loses its last point; the chain goes on from the point before.
    if (in.vertexBufferCount > 1) {
        setDrawState(DrawState::measuringChain);
        --in.vertexBufferCount;
        view.measuringChainChanged();
    }

    switch (d.undoKind) {
    case UndoKind::deleted:
        // The kept records come back behind every other record. A slot that does not describe
        // records in the array (never recorded so) is left alone rather than trusted.
        if (d.deletedElementsEnd > d.elementCount &&
            static_cast<size_t>(d.deletedElementsEnd) <= d.elementList.size()) {
            d.countBeforeAdd = d.elementCount;
            d.elementCount = d.deletedElementsEnd;
            setUndoKind(UndoKind::add, true);
            showMenuText(stringText(167));
            clearSelectionForUndo();
        }
        break;
    case UndoKind::move:
        // Moves what is selected now by the inverse of the last move, and records kind 5 again.
        moveSelection();
        break;
    case UndoKind::add:
        if (d.countBeforeAdd >= 2 && d.countBeforeAdd <= d.elementCount) {
            d.deletedElementsEnd = d.elementCount;
            d.elementCount = d.countBeforeAdd;
            setUndoKind(UndoKind::deleted);
        }
        break;
    case UndoKind::modifyElement:
        if (d.undoElementIndex >= 1 && static_cast<size_t>(d.undoElementIndex) <= d.elementList.size())
            std::swap(d.elementList[static_cast<size_t>(d.undoElementIndex - 1)], d.undoElement);
        break;
    case UndoKind::originMesh:
        swapMesh(attachState.originMesh, attachState.originMeshBackup);
        break;
    case UndoKind::destinationMesh:
        swapMesh(attachState.destinationMesh, attachState.destinationMeshBackup);
        break;
    case UndoKind::scaleImage:
        if (d.scaledImageIndex >= 3 && d.scaledImageIndex <= d.elementCount &&
            static_cast<size_t>(d.scaledImageIndex) <= d.elementList.size()) {
            elemento& e = d.elementList[static_cast<size_t>(d.scaledImageIndex - 1)];
            if (attachState.imageScaleX != 0)
                e.setF64(off::pictureWidth, e.f64(off::pictureWidth) / attachState.imageScaleX);
            if (attachState.imageScaleY != 0)
                e.setF64(off::pictureHeight, e.f64(off::pictureHeight) / attachState.imageScaleY);
        }
        setUndoKind(UndoKind::none);
        break;
    case UndoKind::none:
    case UndoKind::paste:
    case UndoKind::cut:
    case UndoKind::modify:
        break; // nothing records these: nothing to take back
    }

    // While a chain is being drawn, its last segment goes too and drawing goes on from its start.
    if (in.drawState == DrawState::firstPointPlaced && d.elementCount >= 3 &&
        static_cast<size_t>(d.elementCount) <= d.elementList.size()) {
        const elemento& last = std::as_const(d.elementList)[static_cast<size_t>(d.elementCount - 1)];
        if (last.type() == typeSegment) {
            in.firstPoint = {last.x(), last.y(), last.z()};
            --d.elementCount;
        }
    }

    view.drawCursorFeedback();
    documentWindow()->invalidateView();
}
