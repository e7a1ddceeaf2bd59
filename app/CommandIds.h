// Every command id of the program by name. The numbers are the ones the command table, the menus,
// the toolbar, the handlers and the tests share; nowhere else is an id written as a number.
#pragma once

namespace cmd {
enum Id : int {
    none = 0,
    // Toolbar buttons of the tool palette's attributes and coordinate systems.
    toolColor = 1001, toolThickness = 1010, toolLinePattern = 1011, toolFillPattern = 1012, toolCartesian = 1083,
    toolPolar = 1370,
    // Draw > Color items: colorFirst + colour index (only the first kColorCommandCount are commands).
    colorFirst = 32762,
    // Draw > Thickness items: thicknessBase + width 1..9; Draw > Line pattern items: linePatternBase +
    // pattern index.
    thicknessBase = 32861, linePatternBase = 32985,
    // Draw > Thickness items: thicknessFirst + width - 1 (widths 1..9).
    thicknessFirst = 32862,
    // Draw > Line pattern and Fill pattern items: first + pattern position 0..39.
    linePatternFirst = 32985, fillPatternFirst = 33026,
    // File
    fileNew = 33076, fileNewButton = 57600, fileOpen = 33070, fileOpenButton = 57601, fileSave = 57603,
    fileSaveAs = 57604, fileJoin2 = 32912, fileJoin4 = 32913, fileJoinAdd = 32915, fileImportDwg = 32917,
    fileImportXyz = 32918, fileImportCxf = 32919, fileImportImage = 33195, fileExportDwg = 32924,
    fileExportXyz = 32925, fileExportBmp = 33071, fileExportEmf = 33072, fileExportSelectedBmp = 33073,
    fileExportSelectedEmf = 33074, fileXyzSetup = 32909, filePageSetup = 57606, filePrint = 57607,
    filePrintPreview = 57609, fileMru1 = 57616, appExit = 57665,
    // Edit
    editUndo = 57643, editCut = 57635, editCopy = 57634, editPaste = 57637, editDelete = 32900,
    editSelectAll = 32901, editBringToFront = 32902, editSendToBack = 32903, editMove = 32904,
    editToPolygon = 32906, editToSegments = 32908, editChangeLayer = 32853, editScaleImage = 33143,
    editImageFromSelection = 33146,
    // Draw
    drawSegments = 33117, drawPolygons = 33118, drawCircles = 33119, drawArcs = 33120, drawText = 33121,
    drawMarker = 33122, drawMarkerType = 33123, drawZCoordinate = 33124, drawFont = 33125, drawHatching = 32852,
    drawInsertVertex = 32856, drawInsertMarker = 33127,
    snapToPoints = 32827, snapToZ = 32828, constraintParallel = 32829, constraintPerpendicular = 32830,
    constraintHorizontal = 32831, constraintVertical = 32832, snapToGrid = 32833,
    snapToPointsButton = 33166, snapToZButton = 33167, parallelButton = 33169, perpendicularButton = 33171,
    horizontalButton = 33172, verticalButton = 33173, gridButton = 33174,
    viewSheet = 32835, viewNormal = 32836, viewNormalX2 = 32837, viewNormalX4 = 32838, viewNormalHalf = 32839,
    viewNormalQuarter = 32840, zoomIn = 33069, zoomOut = 32841, zoomWindow = 32843, zoomAll = 32844,
    refresh = 33164, sheetCorner = 33163, selectionToImageButton = 33165,
    // Options
    calculator = 32845, drawingParameters = 32846, layersParameters = 32847, colorSetup = 32848, gridSetup = 32849,
    category = 32850, set = 32851, tolvSegments = 32883, tolvPolygons = 32884, tolvCircles = 32885,
    tolvArcs = 32886, tolvMarkers = 32887, curvesCentreRadius = 32860, curvesThreePoints = 32861,
    globalReference = 33139, windowReference = 33140, attachParameters = 33137, georeference = 33138,
    // Transform
    originPoint1 = 32873, originPoint2 = 32874, originPoint3 = 32875, originPoint4 = 32876, originPoint5 = 32877,
    verifyOriginPoints = 33128, destinationPoint1 = 32878, destinationPoint2 = 32879, destinationPoint3 = 32880,
    destinationPoint4 = 32881, destinationPoint5 = 32882, verifyDestinationPoints = 33131,
    originCoordinates1 = 32888, originCoordinates2 = 32889, originCoordinates3 = 32890, originCoordinates4 = 32891,
    originCoordinates5 = 32892, destinationCoordinates = 33130, selectionToOriginPoints = 33113,
    selectionToDestinationPoints = 33132, addSelectionToDestination = 33133, createOriginMesh = 33134,
    createDestinationMesh = 33135, transformByAttachPoints = 33141, transformByMesh = 33142,
    rotateImage = 33144, opticalCorrection = 33145,
    // The view's context menu: attach point n at the current point (origin 1..5, destination 1..5;
    // the menu offers 1..4 of each) and the shown copy of the drawing as the attach points move it.
    contextOriginAttach1 = 33100, contextDestinationAttach1 = 33105, contextModifiedDrawing = 33110,
    // View, ?
    viewToolsBar = 33116, viewStandardBar = 59392, helpGuide = 33196, appAbout = 57664,
};
inline constexpr int kRecentFileCount = 4;
inline constexpr int kColorCommandCount = 30;
inline constexpr int kThicknessCount = 9;
inline constexpr int kPatternPositions = 40;
} // namespace cmd
