// The prepared picture slot: records kept past the count are dropped, and so are their pictures.
#include <gtest/gtest.h>

#include "ElementBuilder.h"
#include "Pictures.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

namespace {

class PictureSlotTest : public FreshDrawing {};

uint32_t addBitmapRecord(size_t index, uint32_t handle = 0) {
    if (drawing.elementList.size() <= index) drawing.elementList.resize(index + 1);
    elemento& e = drawing.elementList[index];
    e = elemento{};
    e.setType(typeBitmap);
    if (!handle) {
        Picture p;
        p.bytes = {1, 2, 3};
        handle = pictureStore().add(std::move(p));
    }
    e.setU32(off::bitmapHandle, handle);
    return handle;
}

TEST_F(PictureSlotTest, PicturesOfDroppedRecordsAreReleasedUnlessStillInUse) {
    const uint32_t live = addBitmapRecord(2);
    drawing.elementCount = 3;
    const uint32_t kept = addBitmapRecord(3); // deleted, kept for Undo
    addBitmapRecord(4, live);                 // a stale copy naming a live picture
    elemento& slot = preparePictureSlot();
    EXPECT_EQ(slot.type(), 0);
    EXPECT_EQ(drawing.elementList.size(), 4u);
    EXPECT_EQ(pictureStore().find(kept), nullptr);
    EXPECT_NE(pictureStore().find(live), nullptr);
}

// The slot takes the place of the records Undo would bring back, so a creator that gives up after
// preparing it (an unreadable picture) must leave nothing for Undo to restore.
TEST_F(PictureSlotTest, PreparingTheSlotEmptiesTheUndoSlot) {
    addElement(typeSegment, 0, 0, 0, 0, 10, 10, 0, 1, 0, 0);
    drawing.countBeforeAdd = 2;
    setUndoKind(UndoKind::add);
    performUndo(); // the segment is now kept past the count for a further Undo
    ASSERT_EQ(drawing.undoKind, UndoKind::deleted);
    ASSERT_EQ(drawing.elementCount, 2);
    preparePictureSlot();
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 2);
}

} // namespace
