/*
 * Exercises the single Undo slot: a kind, set by setUndoKind, and the values that kind works with,
 * such as countBeforeAdd for add and deletedElementsEnd for delete. The tests fill these values by
 * hand, as an edit would, and then call performUndo, which may leave another kind behind so that
 * the next call reverses it. Records past elementCount stay in elementList, and those are what
 * Undo brings back. Menu texts, repaints and feedback are read from the recording doubles in
 * modelSeams(). Element numbers count from 1, so element 3, the first after the references, is
 * elementList[2].
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ElementBuilder.h"
#include "ModelSeams.h"
#include "Pictures.h"
#include "Reset.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

namespace {

class UndoTest : public FreshDrawing {
  protected:
    // The window is cleared after the base setup, so that texts and repaints recorded during it
    // are not taken for the test's own.
    void SetUp() override {
        FreshDrawing::SetUp();
        window().clear();
    }
    // The x value marks each segment, so a test can tell which record stands where after an Undo.
    // The start point is (x, 10, 0).
    void addSegment(double x) { addElement(typeSegment, 0, x, 10, 0, x + 5, 20, 0, 1, 0, 191); }
    static RecordingWindow& window() { return modelSeams().window; }
    static const std::vector<std::string>& menuTexts() { return window().undoMenuTexts; }
    // Gives the text set last, or an empty string when none was set since the window was cleared.
    std::string menu() const { return menuTexts().empty() ? std::string() : menuTexts().back(); }
};

// Kinds 4 and 7 share one text, so the stored kind is checked as well as the menu.
TEST_F(UndoTest, MenuTextFollowsEveryKind) {
    struct Case {
        int kind;
        const char* text;
    };
    const Case cases[] = {{0, "Undo"},
                          {1, "Undo Delete"},
                          {2, "Undo Paste"},
                          {3, "Undo Cut"},
                          {4, "Undo Modify"},
                          {5, "Undo Move"},
                          {6, "Undo Add"},
                          {7, "Undo Modify"},
                          {8, "Undo Origin Mesh"},
                          {9, "Undo Destination Mesh"},
                          {10, "Undo Scale Image"}};
    for (const Case& c : cases) {
        setUndoKind(static_cast<UndoKind>(c.kind));
        EXPECT_EQ(static_cast<int>(drawing.undoKind), c.kind);
        EXPECT_EQ(menu(), c.text) << c.kind;
    }
    // A kind above 10 is stored but leaves the text as it was.
    setUndoKind(static_cast<UndoKind>(11));
    EXPECT_EQ(static_cast<int>(drawing.undoKind), 11);
    EXPECT_EQ(menu(), "Undo Scale Image");
}

TEST_F(UndoTest, KindZeroChangesNothingButRepaints) {
    addSegment(100);
    setUndoKind(UndoKind::none);
    // Adding the segment and setting the kind may repaint too; the counter starts again so that
    // only performUndo is measured.
    window().repaints = 0;
    // This is a copy, not a reference; otherwise the comparison below would compare the record
    // with itself.
    const auto before = drawing.elementList[2];
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.elementList[2], before);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_GE(window().repaints, 1);
}

TEST_F(UndoTest, AddThenUndoTogglesBetweenDropAndRestore) {
    addSegment(100);
    // The count is taken between the adds, so the slot covers the last two segments only: 3
    // elements stay and 2 can be dropped.
    drawing.countBeforeAdd = drawing.elementCount;
    addSegment(200);
    addSegment(300);
    setUndoKind(UndoKind::add);
    EXPECT_EQ(menu(), "Undo Add");

    // Undo of an add only lowers elementCount from 5 to 3. The records stay in the store, and
    // deletedElementsEnd keeps the old count of 5, so that the range 4 to 5 can be brought back.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(drawing.undoKind, UndoKind::deleted);
    EXPECT_EQ(drawing.deletedElementsEnd, 5);
    EXPECT_EQ(menu(), "Undo Delete");

    performUndo(); // Undo of the Undo restores the dropped records
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    // The kind is add again, but the text differs from the one a plain add gives: restoring sets
    // its own menu text.
    EXPECT_EQ(menu(), "Restore Delete");
    // The last dropped record returns with its data intact.
    EXPECT_DOUBLE_EQ(drawing.elementList[4].x(), 300);

    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(menu(), "Undo Delete");
}

TEST_F(UndoTest, RestoredDeleteComesBackBehindOthersWithEmptySelection) {
    addSegment(100);
    addSegment(200);
    addSegment(300);
    addSegment(400);
    // As Delete leaves the store: records 3 and 6 remain, 4 and 5 are kept past the count.
    std::swap(drawing.elementList[3], drawing.elementList[5]); // 3, 6, 5, 4
    // The store now reads x = 100, 400, 300, 200. A count of 4 keeps the first two segments live,
    // and an end of 6 makes elements 5 and 6 the ones to restore.
    drawing.elementCount = 4;
    drawing.deletedElementsEnd = 6;
    // The record's mark, the active flag and the count are all set, so that the test sees each of
    // them cleared by the restore.
    drawing.elementList[2].setSelected(1);
    interaction.selectionActive = 1;
    interaction.selectedCount = 1;
    setUndoKind(UndoKind::deleted);

    performUndo();
    EXPECT_EQ(drawing.elementCount, 6);
    // The count before the restore becomes countBeforeAdd, so the next Undo, now of kind add,
    // drops exactly the restored records.
    EXPECT_EQ(drawing.countBeforeAdd, 4);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    EXPECT_EQ(menu(), "Restore Delete");
    EXPECT_EQ(interaction.selectionActive, 0);
    EXPECT_EQ(interaction.selectedCount, 0);
    EXPECT_EQ(drawing.elementList[2].selected(), 0u);
    // The restored records keep the order they had past the count, 300 before 200, and do not
    // return to their old places.
    EXPECT_DOUBLE_EQ(drawing.elementList[4].x(), 300);
    EXPECT_DOUBLE_EQ(drawing.elementList[5].x(), 200);

    performUndo();
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(menu(), "Undo Delete");
}

TEST_F(UndoTest, LeavingDeleteReleasesEveryKeptPictureTheLastIncluded) {
    addSegment(100);
    // Kept records 4..6 (past elementCount 3): a bitmap, a segment and a metafile, each picture
    // owning a picture of the store.
    auto keep = [] {
        // Resizing to 6 also shrinks the array after it has grown to 7, so each call starts again
        // with the last kept record past the array.
        drawing.elementList.resize(6);
        // The segment between the two pictures has none of its own; the release must pass over it
        // and still reach the metafile.
        drawing.elementList[3].setType(typeBitmap);
        drawing.elementList[4].setType(typeSegment);
        drawing.elementList[5].setType(typeMetafile);
        const uint32_t bitmap = pictureStore().add(Picture{PictureKind::packedDib, {1, 2, 3}});
        const uint32_t metafile = pictureStore().add(Picture{PictureKind::metafile, {4, 5, 6}});
        drawing.elementList[3].setU32(off::bitmapHandle, bitmap);
        drawing.elementList[5].setU32(off::metafileHandle, metafile);
        return std::pair{bitmap, metafile};
    };
    // The last kept record lies past the array: the array grows to hold it first.
    drawing.deletedElementsEnd = 7;
    // The pictures must be in place before the slot is left, because leaving kind delete is what
    // releases them. The kept range runs from element 4 to 7, one more than the array holds.
    auto [bitmap, metafile] = keep();
    setUndoKind(UndoKind::deleted, true);
    setUndoKind(UndoKind::deleted); // also when the new kind is delete again
    EXPECT_EQ(pictureStore().find(bitmap), nullptr);
    EXPECT_EQ(pictureStore().find(metafile), nullptr);
    EXPECT_GE(drawing.elementList.size(), 7u);

    // The slot still has kind delete, so this round shows that a change to another kind releases
    // the pictures as well.
    std::tie(bitmap, metafile) = keep();
    setUndoKind(UndoKind::move);
    EXPECT_EQ(pictureStore().find(bitmap), nullptr);
    EXPECT_EQ(pictureStore().find(metafile), nullptr);
    std::tie(bitmap, metafile) = keep();
    setUndoKind(UndoKind::add); // the slot is no longer kind 1: nothing is released
    EXPECT_NE(pictureStore().find(bitmap), nullptr);
    EXPECT_NE(pictureStore().find(metafile), nullptr);
}

TEST_F(UndoTest, MoveKeepsTheVectorThatTakesItBackAndUndoNeedsASelection) {
    addSegment(100);
    // The vector must be set before the kind: setUndoKind turns it round at once, from (10, -4, 2)
    // to (-10, 4, -2), and Undo then has the vector that leads back.
    interaction.moveVector = {10, -4, 2};
    setUndoKind(UndoKind::move);
    EXPECT_EQ(interaction.moveVector, (point3{-10, 4, -2}));
    EXPECT_EQ(menu(), "Undo Move");
    EXPECT_TRUE(undoAvailable());
    // Undo of a move acts on what is selected now: with nothing selected nothing moves and the
    // vector keeps its sign.
    const elemento before = drawing.elementList[2];
    performUndo();
    EXPECT_EQ(drawing.elementList[2], before);
    EXPECT_EQ(interaction.moveVector, (point3{-10, 4, -2}));
    EXPECT_EQ(drawing.undoKind, UndoKind::move);
    // These kinds make Undo available by themselves, with nothing being drawn.
    for (const UndoKind kind :
         {UndoKind::deleted, UndoKind::add, UndoKind::modifyElement, UndoKind::scaleImage}) {
        setUndoKind(kind);
        EXPECT_TRUE(undoAvailable()) << static_cast<int>(kind);
    }
    // Nothing in the slot and nothing being drawn: Edit > Undo has nothing to do.
    for (const UndoKind kind : {UndoKind::none, UndoKind::paste, UndoKind::cut, UndoKind::modify}) {
        setUndoKind(kind);
        EXPECT_FALSE(undoAvailable()) << static_cast<int>(kind);
    }
    // The slot still has kind modify, which offers nothing, so it is the drawing in progress alone
    // that makes Undo available here.
    setDrawState(DrawState::firstPointPlaced);
    EXPECT_TRUE(undoAvailable());
    setDrawState(DrawState::idle);
}

TEST_F(UndoTest, ModifyExchangesTheWholeRecordEachTime) {
    addSegment(100);
    const elemento changed = drawing.elementList[2];
    elemento before = changed;
    before.setX(55);
    before.setLayer(7);
    drawing.undoElement = before;
    // The index is an element number: 3 names elementList[2].
    drawing.undoElementIndex = 3;
    setUndoKind(UndoKind::modifyElement);
    EXPECT_EQ(menu(), "Undo Modify");
    // The record and undoElement change places. The slot then holds the changed record, so the
    // second Undo brings the change back, and the kind stays the same throughout.
    performUndo();
    EXPECT_EQ(drawing.elementList[2], before);
    EXPECT_EQ(drawing.undoElement, changed);
    performUndo();
    EXPECT_EQ(drawing.elementList[2], changed);
    EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
}

TEST_F(UndoTest, MeshKindsExchangeMeshAndBackup) {
    for (UndoKind kind : {UndoKind::originMesh, UndoKind::destinationMesh}) {
        // References are used so that one body serves both kinds and works on the real meshes, not
        // on copies.
        meshGrid& mesh = kind == UndoKind::originMesh ? attachState.originMesh : attachState.destinationMesh;
        meshGrid& backup =
            kind == UndoKind::originMesh ? attachState.originMeshBackup : attachState.destinationMeshBackup;
        mesh.rows = 3;
        mesh.columns = 2;
        mesh.nodeX(1, 2) = 42;
        // An empty backup makes the exchange visible: the rows go from 3 and 0 to 0 and 3, and
        // back with the second Undo.
        backup.rows = 0;
        backup.columns = 0;
        setUndoKind(kind);
        performUndo();
        EXPECT_EQ(mesh.rows, 0);
        EXPECT_EQ(backup.rows, 3);
        EXPECT_DOUBLE_EQ(backup.nodeX(1, 2), 42);
        performUndo();
        EXPECT_EQ(mesh.columns, 2);
        EXPECT_DOUBLE_EQ(mesh.nodeX(1, 2), 42);
        EXPECT_EQ(drawing.undoKind, kind);
    }
}

TEST_F(UndoTest, ScalePictureIsTakenBackOnceAndTheSlotEmpties) {
    // The slot is the blank record just past the count; it is filled first and becomes element 3
    // when addElement runs with copyPreviousElement set.
    elemento& slot = preparePictureSlot();
    slot.setF64(off::pictureWidth, 300);
    slot.setF64(off::pictureHeight, 100);
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, 10, 10, 0, 0, 0, 0, 1, 0, 191);
    // The flag is put back at once, so that it acts on this one addElement only.
    drawing.copyPreviousElement = 0;
    ASSERT_EQ(drawing.elementCount, 3);
    elemento& pic = drawing.elementList[2];
    pic.setF64(off::pictureWidth, 600);
    pic.setF64(off::pictureHeight, 50);
    drawing.scaledImageIndex = 3;
    // The factors match the sizes set above: 300 times 2 is 600, and 100 times 0.5 is 50. Undo has
    // to divide by them to return to 300 and 100.
    attachState.imageScaleX = 2;
    attachState.imageScaleY = 0.5;
    setUndoKind(UndoKind::scaleImage);
    EXPECT_EQ(menu(), "Undo Scale Image");
    performUndo();
    EXPECT_DOUBLE_EQ(pic.f64(off::pictureWidth), 300);
    EXPECT_DOUBLE_EQ(pic.f64(off::pictureHeight), 100);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_EQ(menu(), "Undo");
    // With the slot empty a second Undo must not divide again, which would halve the width to 150.
    performUndo();
    EXPECT_DOUBLE_EQ(pic.f64(off::pictureWidth), 300);
}

TEST_F(UndoTest, WhileDrawingTheLastSegmentGoesAndDrawingGoesOnFromItsStart) {
    addSegment(100);
    addSegment(200);
    setUndoKind(UndoKind::none);
    setDrawState(DrawState::firstPointPlaced);
    // With kind none only the drawing step acts: it removes the segment from x = 200 and makes its
    // start the first point, so the next click draws on from there.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(interaction.firstPoint, (point3{200, 10, 0}));
    // The kind's own step runs first: Undo Add drops both segments, then no segment is left.
    drawing.countBeforeAdd = 2;
    setUndoKind(UndoKind::add);
    performUndo();
    // The two references remain: the drawing step takes back a segment only, not whatever record
    // happens to be last.
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(UndoTest, MeasuringChainLosesItsLastPoint) {
    setDrawCommand(DrawCommand::measuring);
    // Each Undo takes one point, from 3 to 2, and the state becomes measuringChain so that
    // measuring can go on.
    interaction.vertexBufferCount = 3;
    performUndo();
    EXPECT_EQ(interaction.vertexBufferCount, 2);
    EXPECT_EQ(interaction.drawState, DrawState::measuringChain);
    EXPECT_EQ(modelSeams().undoFeedback.measuringChanges, 1);
    // A chain with a single point is left alone; the count does not reach 0 this way.
    interaction.vertexBufferCount = 1;
    performUndo();
    EXPECT_EQ(interaction.vertexBufferCount, 1);
    // The chain loses its point whatever the drawing command is now.
    setDrawCommand(DrawCommand::segment);
    interaction.vertexBufferCount = 3;
    performUndo();
    EXPECT_EQ(interaction.vertexBufferCount, 2);
}

TEST_F(UndoTest, CursorFeedbackIsErasedAndDrawnAgain) {
    performUndo();
    // One Undo gives exactly two calls, one before and one after its work, even with nothing in
    // the slot.
    EXPECT_EQ(modelSeams().undoFeedback.cursorFeedbacks, 2);
}

TEST_F(UndoTest, ResetClearsTheSlotSoNoStaleAddSurvives) {
    addSegment(100);
    addSegment(200);
    drawing.countBeforeAdd = 0; // a stale value that would drop the reference records
    setUndoKind(UndoKind::add);
    resetDrawing();
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_EQ(drawing.countBeforeAdd, 2);
    EXPECT_EQ(menu(), "Undo");
    // Had the add with its count of 0 survived the reset, this Undo would have dropped both
    // references.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(drawing.elementList[0].type(), typeSheetReference);
}

TEST_F(UndoTest, SlotValuesThatDescribeNoRecordsAreIgnored) {
    addSegment(100);
    setUndoKind(UndoKind::deleted, true);
    drawing.deletedElementsEnd = 1000; // past the array
    // Believing this end would raise elementCount to 1000, far past the records in the store, so
    // the count has to stay at 3.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
    setUndoKind(UndoKind::modifyElement, true);
    // No element 99 exists, so there is no record to exchange, and performUndo must return without
    // touching the array there.
    drawing.undoElementIndex = 99;
    performUndo();
    setUndoKind(UndoKind::add, true);
    drawing.countBeforeAdd = 1; // would drop a reference record
    // The lowest count an add can be taken back to is 2, the references; with 1 nothing is
    // dropped.
    performUndo();
    EXPECT_EQ(drawing.elementCount, 3);
}

} // namespace
