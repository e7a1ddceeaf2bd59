// The defaults of a new drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Document.h"
#include "ElementBuilder.h"
#include "FileTypes.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

namespace {

class ResetTest : public FreshDrawing {};

// The store holds one record more than elementCount: the two references, and a blank one past the
// count.
TEST_F(ResetTest, EmptyStoreAndReferenceRecords) {
    EXPECT_EQ(drawing.elementCount, 2);
    ASSERT_EQ(drawing.elementList.size(), 3u);
    const elemento& r1 = drawing.elementList[0];
    const elemento& r2 = drawing.elementList[1];
    EXPECT_EQ(r1.type(), typeSheetReference);
    EXPECT_EQ(r1.i32(off::recordCount), 1);
    // All three points of the sheet reference start at the origin.
    for (size_t o : {off::ref1X, off::ref1Y, off::attach3X, off::ref2X, off::ref2Y, off::attach3Y})
        EXPECT_EQ(r1.f64(o), 0.0);
    // The world reference starts with different points, unlike the sheet reference, but is not
    // marked as georeferenced.
    EXPECT_EQ(r2.type(), typeWorldReference);
    EXPECT_EQ(r2.f64(off::world1X), 0.0);
    EXPECT_EQ(r2.f64(off::world2X), 1.0);
    EXPECT_EQ(r2.f64(off::world2Y), 1.0);
    EXPECT_EQ(r2.f64(off::attach4Y), 1.0);
    EXPECT_EQ(r2.i32(off::georeferenced), 0);
    EXPECT_EQ(r2.i32(off::fourPoints), 0);
    // The record past the count must equal a value-initialised one, so nothing of an earlier
    // drawing is left in it.
    EXPECT_EQ(drawing.elementList[2], elemento{});
    // The box starts inside out, its first two values far above its last two, so it encloses no
    // point.
    EXPECT_EQ(interaction.selectionBox[0], 1e99);
    EXPECT_EQ(interaction.selectionBox[1], 1e99);
    EXPECT_EQ(interaction.selectionBox[2], -1e99);
    EXPECT_EQ(interaction.selectionBox[3], -1e99);
}

TEST_F(ResetTest, Defaults) {
    EXPECT_EQ(drawing.formatVersion, 9);
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.colorCount, 7);
    EXPECT_EQ(drawing.angleUnit, 0);
    EXPECT_EQ(drawing.angleDirection, 1);
    EXPECT_EQ(drawing.elementCapacity, 450000);
    EXPECT_EQ(drawing.textFont.height, -13);
    EXPECT_STREQ(drawing.textFont.faceName, "Arial");
    EXPECT_EQ(drawing.textFont.outPrecision, 4);
    EXPECT_EQ(drawing.textFont.quality, 2);
    EXPECT_EQ(drawing.textFont.pitchAndFamily, 0x22);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 0.01);
    // This is the world size of a sheet unit times 254 / 72, at full precision. Multiplying by the
    // rounded sheetUnitsPerPoint checked below would give a value outside the tolerance of
    // EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerPoint, 0.01 * 254 / 72);
    EXPECT_EQ(drawing.fitWidth, 3000);
    EXPECT_EQ(drawing.fitHeight, 3000);
    EXPECT_EQ(drawing.sheetWidthCm, 84.0);
    EXPECT_EQ(drawing.sheetHeightCm, 60.0);
    // The constants are pi, its double and its half rounded to nine decimals, and they are
    // compared exactly: a full-precision pi would fail here.
    EXPECT_EQ(drawing.piValue, 3.141592654);
    EXPECT_EQ(drawing.twoPi, 6.283185308);
    EXPECT_EQ(drawing.halfPi, 1.570796327);
    // This is 254 / 72 rounded to nine decimals, again compared exactly.
    EXPECT_EQ(drawing.sheetUnitsPerPoint, 3.527777778);
    EXPECT_EQ(drawing.sheetUnitsPerInch, 254);
    EXPECT_EQ(drawing.circleSegments, 40);
    EXPECT_EQ(drawing.gridStep, (point2{100, 100}));
    // Elements 1 and 2 are the references, so 3 is the number the first drawn element will get,
    // although no such element is counted yet.
    EXPECT_EQ(interaction.selectedIndex, 3);
    EXPECT_EQ(drawing.headerWord2, 1);
    EXPECT_EQ(drawing.currentCategory, 1);
    EXPECT_EQ(drawing.currentSet, 1);
    EXPECT_EQ(drawing.currentThickness, 1);
    EXPECT_EQ(drawing.currentZ, 1.0);
    EXPECT_EQ(interaction.currentPoint, (point3{1000, 1000, 0}));
    EXPECT_EQ(attachState.outputResolution, 150.0);
    EXPECT_EQ(attachState.lensSets.size(), 51u);
    EXPECT_EQ(attachState.currentLensSet, 1);
    EXPECT_EQ(attachState.attachSimilarity.s, 1.0);
    EXPECT_EQ(interaction.vertexInputRelative, 1);
    for (int v : drawing.layerSettings.layerVisible)
        EXPECT_EQ(v, 1);
    EXPECT_EQ(drawing.layerSettings.hatchingsVisible, 1);
    EXPECT_EQ(drawing.layerSettings.tolvCodesVisible, 0);
    const point2 destinations[5] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1500, 1500}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attachState.destinationPoints[i], destinations[i]);
}

// Both values are changed first, so the test tells apart the setting that survives a new document
// and the active layer that goes back to 0.
TEST_F(ResetTest, SelectActiveLayerOnlyCarriesOver) {
    drawing.layerSettings.selectActiveLayerOnly = 1;
    drawing.layerSettings.activeLayer = 5;
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.layerSettings.selectActiveLayerOnly, 1);
    EXPECT_EQ(drawing.layerSettings.activeLayer, 0);
    // The flag outlives a new document, so the test clears it itself; otherwise a later test could
    // start with it set.
    drawing.layerSettings.selectActiveLayerOnly = 0;
}

// The count of 3 belongs to the old drawing. Had it survived with kind add, Undo would work with a
// count that no longer fits the new store, which holds only the two references.
TEST_F(ResetTest, NewDrawingForgetsTheOldOnesUndo) {
    addElement(typeSegment, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0);
    setUndoKind(UndoKind::add, true);
    drawing.countBeforeAdd = 3;
    theDocument().OnNewDocument();
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    EXPECT_EQ(drawing.countBeforeAdd, 2);
}

TEST_F(ResetTest, RegistersTheParameterFileTypeOnce) {
    namespace fs = std::filesystem;
    const fs::path xml = fs::path(platform::userDataDir()) / "mime/packages/vellumo3d-parameters.xml";
    // The file may be there from an earlier run, and then its content would be unchanged and no
    // notice would be given. Removing it makes the next new document write it.
    fs::remove(xml);
    // Notices recorded before this point must not count towards the one expected below.
    recorder().clear();
    theDocument().OnNewDocument();
    ASSERT_TRUE(fs::exists(xml));
    std::ifstream in(xml);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The content is searched for the file pattern only, so the rest of the XML can change without
    // breaking the test.
    EXPECT_NE(content.find("<glob pattern=\"*.vlq\"/>"), std::string::npos);
    EXPECT_EQ(recorder().fileTypeNotices.size(), 1u);
    theDocument().OnNewDocument(); // unchanged content: no second notice
    EXPECT_EQ(recorder().fileTypeNotices.size(), 1u);
}

} // namespace
