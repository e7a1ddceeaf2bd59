#include "Reset.h"

#include <cstring>

#include "AttachGeometry.h"
#include "Document.h"
#include "FileTypes.h"
#include "Frame.h"
#include "Pictures.h"
#include "State.h"
#include "Undo.h"

void resetDrawing() {
    DrawingState& d = drawing;
    InteractionState& in = interaction;
    AttachState& at = attachState;

    // A new drawing has nothing to undo: a stale slot would act on records of the old drawing. Going
    // through setUndoKind releases the pictures of kept deleted records and renames Edit > Undo.
    setUndoKind(UndoKind::none);
    d.deletedElementsEnd = 0;
    d.undoElementIndex = 0;
    d.scaledImageIndex = 0;

    // 1. The parameter-file type for the current user.
    platform::registerParameterFileType();

    // 2. File and document.
    d.formatVersion = 9;
    d.joinScale = 1.0;
    d.globalReference = 1;
    d.changeLayerFlag = 0;
    d.closing = 0;
    d.fileGiven = 0;
    d.attributeSettersByValue = 0;

    // 3. Tool bars.
    frameMenus()->resetToolBars();

    // 4. Interaction.
    setInputMode(InputMode::digitize);
    in.buttonDown = 0;
    viewState.pointerDragging = 0;
    in.linePatternIndex = 16;
    in.clipboardCut = 0;
    in.clipboardFlag = 1;

    // 5. Text font.
    d.textFont = LogFont{};
    d.textFont.height = -13;
    std::strcpy(d.textFont.faceName, "Arial");
    d.textFont.outPrecision = 4;
    d.textFont.clipPrecision = 0;
    d.textFont.quality = 2;
    d.textFont.pitchAndFamily = 0x22;

    // 6.
    d.printerScale = 1.0;

    // 7. Attribute menus.
    frameMenus()->resetAttributeMenus();

    // 8. Attach state.
    for (point2& p : at.destinationPoints)
        p = {0, 0};
    at.destinationPoints[0] = {1000, 2000};
    at.destinationPoints[1] = {1000, 1000};
    at.destinationPoints[2] = {2000, 1000};
    at.destinationPoints[3] = {2000, 2000};
    at.destinationPoints[4] = {1500, 1500};
    at.originalDrawingVisible = 1;
    at.modifiedDrawingVisible = 0;
    at.attachMode = 1;
    {
        similarityTransform& s = at.attachSimilarity;
        s.tx = s.ty = s.tz = 0;
        s.a = s.b = s.c = s.d = 0;
        s.x0 = s.y0 = s.z0 = 0;
        s.x1 = s.y1 = s.z1 = 0;
        s.s = 1.0;
    }

    // 9.
    in.curveInputMethod = 0;
    setDrawCommand(DrawCommand::segment);
    d.colorCount = 7;
    setDrawState(DrawState::idle);
    in.calculatorOpen = 0;

    // 10.
    d.scaleCoefficientX = 1.0;
    d.scaleCoefficientY = 1.0;
    d.currentZ = 1.0;

    // 11. Constraints off.
    in.constraintVertical = 0;
    in.constraintHorizontal = 0;
    in.snapToPoints = 0;
    in.snapToZ = 0;

    // 12.
    d.angleUnit = 0;
    d.angleDirection = 1;
    d.elementCapacity = kElementStoreCapacity;

    // 13. Layers; selectActiveLayerOnly carries over from the previous drawing.
    d.layerSettings.activeLayer = 0;
    for (int32_t& v : d.layerSettings.layerVisible)
        v = 1;
    d.layerSettings.dimOtherLayers = 0;
    d.layerSettings.activeLayerOnly = 0;
    d.layerSettings.hatchingsVisible = 1;
    d.layerSettings.textsVisible = 1;
    d.layerSettings.tolvCodesVisible = 0;

    // 14. New elements.
    d.codeFlagValue = 1;
    for (std::string& c : d.defaultCodes)
        c.clear();
    d.currentCategory = 1;
    d.currentSet = 1;

    // 15. Calculator registers (the last holds 1.0), area sums, vertex buffer.
    for (double& r : in.calculatorRegisters)
        r = 0;
    in.calculatorRegisters[3] = 1.0;
    for (double& s : in.areaSums)
        s = 0;
    in.vertexBufferCount = 0;

    // 16. Sheet parameters.
    d.customUnitFactor = 10000.0;
    d.unitFactor = 10000.0;
    d.fitWidthBase = 3000;
    d.fitHeightBase = 3000;
    d.designScale = 100.0;
    d.sheetWidthCm = 84.0;
    d.sheetHeightCm = 60.0;
    d.fitWidthCm = d.fitWidthBase / 100;
    d.fitHeightCm = d.fitHeightBase / 100;
    d.fitHeight = 3000 * d.scaleCoefficientY;
    d.fitWidth = 3000 * d.scaleCoefficientX;
    d.worldUnitsPerSheetUnit = d.designScale / d.unitFactor;
    d.worldUnitsPerPoint = d.worldUnitsPerSheetUnit * 254 / 72;

    // 17.
    d.lastSegmentSlope.slope = 0;
    d.lastSegmentSlope.slopeSquared = 0;
    d.lastSegmentSlope.inverseOnePlusSlopeSquared = 1.0;
    in.constraintPerpendicular = 0;
    in.constraintParallel = 0;
    d.circleSegments = 40;

    // 18. Page units and the ten-digit constants every angle computation uses.
    d.sheetUnitsPerInch = 254;
    d.sheetUnitsPerPoint = 3.527777778;
    d.piValue = 3.141592654;
    d.twoPi = 6.283185308;
    d.halfPi = 1.570796327;

    // 19.
    d.headerWord2 = 1;
    in.pointTyped = 0;
    in.polygonStarted = 0;
    viewState.exportingImage = 0;
    in.lastSelectionWasSingle = 0;

    // 20. Selection.
    in.selectionActive = 0;
    in.multipleSelection = 0;
    in.selectedCount = 0;
    in.selectedIndex = 3;

    // 21. Grid.
    d.gridStep = {100.0, 100.0};
    d.snapToGrid = 0;
    d.unsnappedPoint = {0, 0};

    // 22. Picture transformation settings.
    at.outputResolution = 150.0;
    at.colourDepthChoice = 3;
    at.transparencyChoice = 2;
    at.clipMode = 1;
    at.perspectiveChoice = 1;
    at.rotationAngle = 0.0;
    at.rotationResolution = 150;
    at.rotationColourDepth = 3;
    at.rotationFlag = 0;

    // 23. Meshes: sizes only, the node arrays keep their contents.
    at.originMesh.columns = at.originMesh.rows = 0;
    at.destinationMesh.columns = at.destinationMesh.rows = 0;

    // 24.
    in.lastTypedVertex = {0, 0};
    at.imageScaleX = at.imageScaleY = 1.0;

    // 25.
    initEmptyDrawing();

    // 26. Lens sets.
    at.lensSets.resize(51);
    at.lensNames.resize(51);
    at.lensSetsEdit.resize(51);
    at.currentLensSet = 1;
    at.lensSetCount = 1;

    // 27.
    in.vertexInputRelative = 1;
    d.angleSystem = 1;

    d.countBeforeAdd = 2;

    // The attach engine takes the new drawing's points as a drawing read from a file would have
    // them taken: otherwise a new drawing saves the previous drawing's attach points, and saving it
    // again after reopening gives other bytes.
    recomputeAttachTransform();
}

void initEmptyDrawing() {
    DrawingState& d = drawing;
    InteractionState& in = interaction;

    // 1.
    in.cursorWorld = {0, 0, 0};
    viewState.zoomLocked = 0;
    d.currentFillPattern = 0;
    // 2-3. Pattern bitmap and the chosen items of the attribute menus belong to the window layer.
    frameMenus()->resetMenuChecks();
    // 4.
    d.currentColor = 0;
    attachState.meshDragIndex = 0;
    d.currentMarkerType = 0;
    // 5. Drawing extents.
    d.extentsMin = {0, 0};
    d.extentsMax = {300.0, 300.0};
    // 6.
    viewState.scrollOriginX = viewState.scrollOriginY = 0;
    viewState.referenceOriginFixed = 1;
    viewState.referenceOrigin = {0, 0};
    viewState.scrollPositionX = viewState.scrollPositionY = 0;
    // 7.
    in.currentPoint = {1000.0, 1000.0, 0};
    // 8.
    in.moveFromPoint = {-10000.0, -10000.0};
    in.moveToPoint = {-10000.0, -10000.0};
    in.moveVector = {0, 0, 0};
    // 9.
    d.currentThickness = 1;
    // 10. Two reference records and a spare zero record.
    d.elementCount = 2;
    d.elementList.clear();
    d.elementList.resize(3);
    pictureStore().clear(); // no record names a picture any more
    // 11. Reference record 1, sheet side.
    elemento& r1 = d.elementList[0];
    r1.setType(typeSheetReference);
    r1.setI32(off::recordCount, 1);
    d.joinReferenceSegment[0] = {0, 0};
    d.joinReferenceSegment[1] = {0, 0};
    // 12. Reference record 2, world side.
    elemento& r2 = d.elementList[1];
    r2.setType(typeWorldReference);
    r2.setF64(off::world2X, 1.0);
    r2.setF64(off::world2Y, 1.0);
    r2.setF64(off::attach4Y, 1.0);
    r2.setI32(off::georeferenced, 0);
    r2.setI32(off::fourPoints, 0);
    // 13.
    d.attachPoint5 = {0, 0};
    d.headerWord1 = 0;
    // 14. Empty selection box.
    in.selectionBox[0] = 1e99;
    in.selectionBox[1] = 1e99;
    in.selectionBox[2] = -1e99;
    in.selectionBox[3] = -1e99;
    // 15.
    in.polarBasePoint = {0, 0};
    d.lastSegmentAngle = 0;
    d.lastSegmentLength = 0;
    in.movingSelection = 0;
}

void emptyDrawingForShutdown() {
    DrawingState& d = drawing;
    InteractionState& in = interaction;
    CVellumo_3DDoc::releaseAllPictures();
    d.elementCount = 1;
    if (d.elementList.size() == 0) d.elementList.resize(1);
    elemento& r1 = d.elementList[0];
    r1.setType(typeSheetReference);
    r1.setF64(off::ref1X, 0);
    r1.setF64(off::ref1Y, 0);
    r1.setF64(off::ref2X, 0);
    r1.setF64(off::ref2Y, 0);
    r1.setI32(off::recordCount, 1);
    d.joinReferenceSegment[0] = {0, 0};
    d.joinReferenceSegment[1] = {0, 0};
    in.lastSelectionWasSingle = 0;
    in.selectionActive = 0;
    in.multipleSelection = 0;
    in.selectedCount = 0;
}
