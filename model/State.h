// Program-wide state, grouped by owner. The drawing is program-wide data: one drawing is open at a
// time and every layer reads and writes these objects. A test starts from a fresh drawing with
// OnNewDocument() or resetDrawing() (Reset.h).
//
// Units: element coordinates are sheet units (tenths of a millimetre, origin at the sheet's top-left
// corner, y downward); screen values are view pixels; world values are the user's coordinates, y up.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "AttachGeometry.h"
#include "Element.h"
#include "ElementList.h"
#include "Geometry.h"
#include "LogFont.h"
#include "Modes.h"

// 107 i32 stored raw in the drawing file (428 bytes).
struct layerSettingsBlock {
    int32_t activeLayer = 0;
    int32_t dimOtherLayers = 0;
    int32_t activeLayerOnly = 0;
    int32_t hatchingsVisible = 1;
    int32_t textsVisible = 1;
    int32_t tolvCodesVisible = 0;
    int32_t selectActiveLayerOnly = 0;
    int32_t layerVisible[100] = {};
};
static_assert(sizeof(layerSettingsBlock) == 107 * 4);

struct colorEntry {
    std::string name; // code page 1252
    uint32_t rgb = 0; // red in the low byte, then green, then blue
    uint16_t number = 0;
};

inline constexpr int kMaxColors = 300;
inline constexpr int kMaxMeshSize = 100;
inline constexpr int kMaxLensSets = 50;

// An origin or destination grid of up to 100 x 100 nodes; node (column c, row r) is x[c][r], y[c][r].
struct meshGrid {
    int16_t rows = 0;
    int16_t columns = 0;
    std::vector<double> x = std::vector<double>(kMaxMeshSize * kMaxMeshSize);
    std::vector<double> y = std::vector<double>(kMaxMeshSize * kMaxMeshSize);
    double& nodeX(int column, int row) { return x[static_cast<size_t>(column) * kMaxMeshSize + row]; }
    double& nodeY(int column, int row) { return y[static_cast<size_t>(column) * kMaxMeshSize + row]; }
    double nodeX(int column, int row) const { return x[static_cast<size_t>(column) * kMaxMeshSize + row]; }
    double nodeY(int column, int row) const { return y[static_cast<size_t>(column) * kMaxMeshSize + row]; }
};

// One lens parameter set.
struct parametriOttica {
    double k[4] = {};      // correction coefficients
    double values[2] = {}; // the two further values
    std::string name;
};

// The slope of the last segment or polygon edge made.
struct segmentSlope {
    double slope = 0;
    double slopeSquared = 0;
    double inverseOnePlusSlopeSquared = 1.0;
    int32_t vertical = 0;
};

// The kind of the drawing's undo slot (Undo.h). Kinds 2, 3 and 4 have menu texts but nothing
// records them.
enum class UndoKind : int32_t {
    none = 0,
    deleted = 1, // records deleted and kept past elementCount
    paste = 2,
    cut = 3,
    modify = 4,
    move = 5,
    add = 6,
    modifyElement = 7, // one element, kept in undoElement
    originMesh = 8,
    destinationMesh = 9,
    scaleImage = 10,
};

// Drawing content: the element store, layers, colours, current attributes, sheet and units.
struct DrawingState {
    // Element store.
    ElementList elementList;
    int32_t elementCount = 0;
    int32_t elementCapacity = 0;
    int32_t polygonHeaderIndex = 0;
    uint8_t copyPreviousElement = 0;
    segmentSlope lastSegmentSlope;
    double lastSegmentLength = 0;
    double lastSegmentAngle = 0;

    // Layers, colours.
    layerSettingsBlock layerSettings;
    std::array<colorEntry, kMaxColors> colorTable;
    int16_t colorCount = 0;
    int16_t activeColorIndex = 0;
    // The colour dialog's working copy, shared with the colour menus; colorTable changes only when
    // it is committed.
    std::array<std::string, kMaxColors> menuColorNames;
    std::array<uint32_t, kMaxColors> menuColorValues{};
    std::array<uint16_t, kMaxColors> menuColorNumbers{};
    int16_t menuColorCount = 0;
    // Entries deleted from the working copy, in order; the elements' indexes follow at the commit.
    std::vector<int16_t> pendingColorDeletes;

    // Current attributes of new elements.
    uint16_t currentCategory = 0;
    uint16_t currentSet = 0;
    std::array<std::string, 5> defaultCodes; // marker, polygon, segment, circle, arc
    uint16_t codeFlagValue = 0;
    LogFont textFont;
    uint16_t currentThickness = 0;
    uint16_t currentColor = 0;
    uint16_t currentLinePattern = 0;
    uint16_t currentFillPattern = 0;
    uint16_t currentMarkerType = 0;
    double currentZ = 0;

    // File and document.
    std::string currentFileName; // file name (without folder) of the drawing on disk; empty when new
    std::string currentFilePath; // full path of that file
    std::string programFolder;   // folder of the program's executable, no trailing separator
    int32_t formatVersion = 0;
    double joinScale = 0;
    int32_t globalReference = 0;
    int32_t changeLayerFlag = 0;
    int32_t closing = 0;
    int32_t fileGiven = 0;
    int32_t attributeSettersByValue = 0;
    int32_t headerWord1 = 0;
    uint16_t headerWord2 = 0;
    point2 attachPoint5;
    point2 joinReferenceSegment[2];
    int32_t pictureRebuildStatus = 0;
    int32_t initialisingDocument = 0;
    int32_t loadingDocument = 0;

    // Undo slot (Undo.h).
    UndoKind undoKind = UndoKind::none; // changed by setUndoKind
    int32_t countBeforeAdd = 0;
    int32_t deletedElementsEnd = 0; // 1-based number of the last deleted record kept past elementCount
    elemento undoElement;           // one element as it was before a change (kind 7)
    int32_t undoElementIndex = 0;   // 1-based number that undoElement belongs to
    int32_t scaledImageIndex = 0;   // 1-based number of the picture Scale Image changed last

    // Sheet parameters and units.
    double customUnitFactor = 0;
    double unitFactor = 0;
    uint32_t unitCode = 0;
    uint16_t unitIndex = 0;           // the unit chosen in the drawing-parameters dialog and its file
    double drawingParameterSpare = 0; // carried only by the drawing-parameters file
    double fitWidthBase = 0;
    double fitHeightBase = 0;
    double designScale = 0;
    double sheetWidthCm = 0;
    double sheetHeightCm = 0;
    int32_t sheetWidth = 0;  // sheet units
    int32_t sheetHeight = 0; // sheet units
    double fitWidthCm = 0;
    double fitHeightCm = 0;
    double fitWidth = 0;
    double fitHeight = 0;
    double scaleCoefficientX = 0;
    double scaleCoefficientY = 0;
    double worldUnitsPerSheetUnit = 0;
    double worldUnitsPerPoint = 0;
    double printerScale = 0;
    int16_t sheetUnitsPerInch = 0;
    double sheetUnitsPerPoint = 0;

    // Angles.
    int32_t angleUnit = 0;
    int32_t angleDirection = 0;
    int32_t angleSystem = 0;
    double piValue = 0;
    double halfPi = 0;
    double twoPi = 0;
    int32_t circleSegments = 0;

    // Georeference.
    similarityTransform sheetToWorld;
    similarityTransform worldToSheet;

    // Grid.
    point2 gridStep;
    int32_t snapToGrid = 0;
    point2 unsnappedPoint;
    int32_t endOfInput = 0;

    // Drawing extents of the XYZ shift.
    point2 extentsMin;
    point2 extentsMax;

    // XYZ format table: mode 11 one value per line, 13 one record per line; column codes 0 X, 1 Y,
    // 2 Z, 3 reference code, 4 unused.
    uint16_t xyzFormatMode = 0;
    uint16_t xyzFieldCodes[4] = {};
};

// The codes `viewMode` holds: the view command last applied, 1..11 (setZoom takes the zoom modes
// 2..11). The picture exports and the joins keep their own codes there while they run
// (PictureExportMode, JoinKind in JoinDrawing.h).
struct ViewMode {
    static constexpr int16_t sheetCorner = 1;
    static constexpr int16_t sheet = 2;
    static constexpr int16_t normal = 3;
    static constexpr int16_t normalTimes2 = 4;
    static constexpr int16_t normalTimes4 = 5;
    static constexpr int16_t normalHalf = 6;
    static constexpr int16_t normalQuarter = 7;
    static constexpr int16_t zoomIn = 8;
    static constexpr int16_t zoomOut = 9;
    static constexpr int16_t zoomWindow = 10;
    static constexpr int16_t zoomAll = 11;
};
// The File > Export > Image and Selected image command running, as `viewMode` holds it.
struct PictureExportMode {
    static constexpr int16_t imageBmp = 41;
    static constexpr int16_t selectedImageBmp = 42;
    static constexpr int16_t imageEmf = 43;
    static constexpr int16_t selectedImageEmf = 44;
};

// View state: zoom, scroll and the view-wide flags.
struct ViewState {
    double zoomScale = 1.0; // device pixels per sheet unit
    // Scroll values are kept in 32 bits: 16 bits overflow at deep zoom.
    int32_t scrollOriginX = 0, scrollOriginY = 0;
    int32_t scrollPositionX = 0, scrollPositionY = 0;
    int32_t viewClientLeft = 0, viewClientTop = 0, viewClientRight = 0, viewClientBottom = 0;
    int16_t viewMode = 0;
    double pickTolerance = 0;
    double gripTolerance = 0;
    double textScale = 0;
    int32_t scrollExtentX = 0, scrollExtentY = 0;
    int32_t exportingImage = 0;
    int32_t printRectRight = 0, printRectBottom = 0;
    int32_t zoomWindowActive = 0;
    int32_t placingSheetCorner = 0;
    uint8_t pointerDragging = 0;
    int32_t zoomLocked = 0;
    // A zoom to the extents asked for before the view had its size (an import named on the command
    // line): carried out when the view gets its size.
    uint8_t extentsZoomPending = 0;
    uint8_t selectionHighlightSuppressed = 0;
    int32_t referenceOriginFixed = 0;
    point2 referenceOrigin;
};

// Interaction state: input mode, drawing command and state, constraints, selection, calculator.
// The codes of `selectionKind`: what the single (or last) selected thing is.
struct SelectionKind {
    static constexpr int32_t marker = 0;
    static constexpr int32_t segment = 1;
    static constexpr int32_t text = 2;
    static constexpr int32_t polygon = 3;
    static constexpr int32_t picture = 4;
    static constexpr int32_t circle = 5;
    static constexpr int32_t arc = 6;
    static constexpr int32_t originMesh = 7;
    static constexpr int32_t destinationMesh = 8;
};
inline bool isMeshSelectionKind(int32_t kind) {
    return kind == SelectionKind::originMesh || kind == SelectionKind::destinationMesh;
}

// The view's cursor images by resource id, as `cursorResource` and the view's rules choose them.
struct CursorId {
    static constexpr int arrow = 0;
    static constexpr int cross = -1;
    static constexpr int windowSelection = 175;
    static constexpr int movingSelection = 176;
    static constexpr int sheetCorner = 177;
    static constexpr int digitize = 178;
    static constexpr int snappedWithZ = 179;
    static constexpr int snapped = 180;
    static constexpr int originPoint1 = 420;
    // Origin points 2..5, then destination points 1..5, in order from here.
    static constexpr int attachPointsAfterFirst = 430;
    static constexpr int destinationPoint1 = 434;
};

struct InteractionState {
    // Changed only by setInputMode, setDrawCommand and setDrawState (Modes.h).
    InputMode inputMode = InputMode::pointer;
    DrawCommand drawCommand = DrawCommand::segment;
    DrawState drawState = DrawState::idle;
    int32_t buttonDown = 0;
    int32_t linePatternIndex = 0; // pattern position 0..39 of new elements' line pattern (16: solid)
    int32_t fillPatternIndex = 0; // pattern position 0..39 of new elements' fill pattern (0 and 8: none)
    int32_t clipboardCut = 0;
    int32_t clipboardFlag = 0;
    uint32_t clipboardDrawMode = 0; // drawMode of the picture copied or cut last; a pasted picture takes it
    int32_t curveInputMethod = 0;   // 0 centre and radius, 1 three points
    int32_t calculatorOpen = 0;
    int32_t constraintVertical = 0;
    int32_t constraintHorizontal = 0;
    int32_t snapToPoints = 0;
    int32_t snapToZ = 0;
    int32_t constraintPerpendicular = 0;
    int32_t constraintParallel = 0;
    int32_t constraintChanged = 0; // raised by every constraint command; tracking and grip drags read it
    int32_t pointTyped = 0;
    point3 typedPoint;
    point3 firstPoint; // start of the piece being drawn; the rubber band runs from it
    int32_t polygonStarted = 0;
    int32_t lastSelectionWasSingle = 0;
    int32_t selectionActive = 0;
    int32_t multipleSelection = 0;
    int32_t selectedCount = 0;
    int32_t selectedIndex = 0;
    // min x, min y, max x, max y; empty when min is above max.
    double selectionBox[4] = {1e99, 1e99, -1e99, -1e99};
    point2 lastTypedVertex;
    point3 cursorWorld;
    point3 currentPoint;
    point2 moveFromPoint;
    point2 moveToPoint;
    point3 moveVector;
    point2 polarBasePoint;
    int32_t movingSelection = 0;
    int32_t vertexInputRelative = 0;
    // Calculator registers (the last one holds 1.0 after a reset) and the measuring chain's sums.
    double calculatorRegisters[4] = {};
    double areaSums[4] = {};
    int32_t vertexBufferCount = 0;

    // Point input, tracking and selection (sheet units unless said).
    int16_t clickKind = 0; // 0 double click (and a text click), 1 single click, 2 finish, 3 marker
    point2 secondPoint;    // end of the piece being drawn (the rubber band's end)
    point2 curveCentre;
    double curveRadius = 0;
    double curveStartDirection = 0; // radians, clockwise from straight up
    int16_t arcStartAngle = 0;      // whole degrees
    int16_t arcSweepAngle = 0;      // whole degrees
    point3 curvePoint1, curvePoint2, curvePoint3;
    int32_t lastClickPixelX = 0, lastClickPixelY = 0;
    int32_t dragAnchorPixelX = 0, dragAnchorPixelY = 0;
    point2 sheetCornerWorld;
    int32_t selectionKind = SelectionKind::marker;
    int32_t cursorResource = 0; // the view's cursor image id chosen by tracking and snapping
    // Measuring chain: world points in entries 1..vertexBufferCount (at most 100); entry 0 is scratch.
    std::array<double, 101> vertexBufferX{}, vertexBufferY{}, vertexBufferZ{};
    double measuredArea = 0, measuredPerimeter = 0, measuredChainLength = 0;
    point3 measuredStart, measuredEnd, measuredDelta;
    double measuredChordLength = 0, measuredChordAzimuth = 0;
    double measuredFirstMoment[2] = {}; // about the x axis, about the y axis (relative to point 1)
    point2 measuredCentroidOffset;      // relative to point 1
};

// Attach points, picture transformations, meshes and lens sets.
struct AttachState {
    point2 destinationPoints[5]; // destinationPointX/Y of points 1..5
    int32_t originalDrawingVisible = 0;
    int32_t modifiedDrawingVisible = 0;
    int32_t attachMode = 0; // 0 two points, 1 four points, 2 four points on the stored tables
    similarityTransform attachSimilarity;
    double attachRotation = 0; // radians
    double projectiveCoefficients[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    attachGeometryBlock attachGeometry;
    int32_t perspectiveTransform = 0; // kept across drawings: the reset leaves it alone
    int32_t modifiedDrawingShown = 0; // the check of Modified Drawing Visible in the view's popup menu
    int16_t outputBitCount = 32;
    int32_t pictureResolution = 72; // points per inch chosen last for a picture import or export
    int32_t transformAccepted = 0;
    double outputResolution = 0;
    int32_t colourDepthChoice = 0;
    int32_t transparencyChoice = 0;
    int32_t clipMode = 0;
    int32_t perspectiveChoice = 0;
    // Picture rotation parameters.
    double rotationAngle = 0;
    uint16_t rotationResolution = 0;
    uint16_t rotationColourDepth = 0;
    int32_t rotationFlag = 0; // 1: the rotated bitmap replaces the picture
    uint32_t rotationDrawMode =
        0; // given to an added rotated bitmap: 0 opaque, 1 transparent, 2 transparent white
    meshGrid originMesh;
    meshGrid destinationMesh;
    // The other copy of each mesh for Undo (kinds 8 and 9).
    meshGrid originMeshBackup;
    meshGrid destinationMeshBackup;
    int32_t meshDragIndex = 0;
    double imageScaleX = 0, imageScaleY = 0;
    std::vector<parametriOttica> lensSets;
    std::vector<std::string> lensNames;
    std::vector<parametriOttica> lensSetsEdit;
    int32_t currentLensSet = 0;
    int32_t lensSetCount = 0;
};

extern DrawingState drawing;
extern ViewState viewState;
extern InteractionState interaction;
extern AttachState attachState;
