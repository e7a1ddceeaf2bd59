// The three interaction codes that say what the next click in the drawing view does: the input
// mode, the drawing command and the drawing state. Their values are the ones the program has always
// used for them (a value outside the named ones, say from an old drawing, is kept as it is and does
// nothing). Each is changed only through its setter below, so every change of mode passes one place.
#pragma once
#include <cstdint>

// What a click means.
enum class InputMode : int32_t {
    pointer = 0,         // pick and select
    digitize = 1,        // draw by clicking
    windowSelection = 2, // the selection window, and moving the selection
    sheetCorner = 5,     // place the left-bottom sheet corner
    attachPoint = 6,     // place the attach point of the drawing command
};

// What digitize mode draws, or which attach point attach-point mode places.
enum class DrawCommand : int32_t {
    segment = 0,
    polygon = 1,
    text = 2,
    marker = 3,
    measuring = 4, // the calculator's measuring chain
    circle = 5,
    arc = 6,
    originPoint1 = 7,
    originPoint2 = 8,
    originPoint3 = 9,
    originPoint4 = 10,
    originPoint5 = 11,
    destinationPoint1 = 12,
    destinationPoint2 = 13,
    destinationPoint3 = 14,
    destinationPoint4 = 15,
    destinationPoint5 = 16,
};

// How far the element being drawn has come.
enum class DrawState : int32_t {
    idle = 0,
    firstPointPlaced = 1, // also while a polygon is being drawn
    measuringChain = 5,   // the calculator's measuring chain is running
    curveSecondStage = 8, // a circle or arc waits for its third point
};

// Whether a stored code is one of the named values (files hold the codes as integers).
bool isKnownInputMode(int32_t code);
bool isKnownDrawCommand(int32_t code);
bool isKnownDrawState(int32_t code);

void setInputMode(InputMode mode);
void setDrawCommand(DrawCommand command);
void setDrawState(DrawState state);

// Segments and polygons: drawn as a chain of straight pieces.
bool isLineCommand(DrawCommand command);
// Circles and arcs.
bool isCurveCommand(DrawCommand command);
// The command that places origin (or destination) attach point n, 1..5.
DrawCommand originPointCommand(int n);
DrawCommand destinationPointCommand(int n);
// n (1..5) of a command that places origin (or destination) attach point n; 0 for any other.
int originPointNumber(DrawCommand command);
int destinationPointNumber(DrawCommand command);
