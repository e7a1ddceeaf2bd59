// Origin and destination attach points and the georeference: placing them by click, by typed
// coordinates or from the selection, checking them, and the scale that follows from the georeference.
// Origin points 1..3 live in reference record 1 (array index 0), point 4 in reference record 2
// (index 1), point 5 in attachPoint5; destination points in attachState. Sheet units throughout.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "Modes.h"
#include "Seam.h"

// What placing points needs from the drawing view; the view implements it. Repaints go through the
// document window (Frame.h).
class AttachPointView {
  public:
    virtual ~AttachPointView() = default;
    // Moves (x, y) onto the nearest existing point when point snapping is on.
    virtual void snapToExistingPoint(double& x, double& y) = 0;
    // Draws the marker of destination point n (1..4) into the view at once; it stays until the next
    // full repaint, which shows destination markers only with the modified drawing.
    virtual void drawDestinationMarker(int n) = 0;
};
platform::Seam<AttachPointView>& attachPointView();

point2 originAttachPoint(int16_t n); // n = 1..5
// Writes origin point n (1..5) into its record slot; does not touch fourPoints.
void storeOriginAttachPoint(int16_t n, const double* x, const double* y);

// Places origin point n (1..5) at typedPoint (pointTyped set) or at currentPoint (a click; a click
// cannot place point 5).
void setOriginAttachPoint(int16_t n);
// Places destination point n (1..5) the same way.
void setDestinationAttachPoint(int16_t n);
// The point dispatcher's attach-point mode: the commands of origin points 1..5 and of destination
// points 1..5 place their point; other commands do nothing.
void placeAttachPoint(DrawCommand command);

// Origin point n (and the following ones) from the one selected marker, segment or polygon.
// Returns 1 when the selection gave the point(s), 0 when there is no suitable single selection.
uint32_t attachPointFromSelection(int16_t n);
// The points the one selected segment (its two ends) or polygon (the header's point, then the
// following vertices, four at most) gives, and their count; 0 when there is no such selection.
// Several elements selected, or one marker, text, picture, circle or arc, beep.
int selectedElementPoints(point2 (&points)[4]);
// Transform > Transf. Selection into Origin Points.
void selectionToAttachPoints();
// Checks origin points 1..4 and shows the verdict (strings 191, 192, 193); returns the box's answer.
int verifyAttachPoints();
// The verdict string (191, 192 or 193) without showing it; the points go into attachGeometry.
int checkOriginAttachPoints();

// The georeference: reference segment on the sheet's bottom edge, world point 1 at (X, Y).
// `realCoordinates` sets georeferenced. Then the georeference transforms and the scale follow.
void applySheetOrigin(double X, double Y, bool realCoordinates);
// The two world points of the reference segment typed directly (Attach Point Coordinates).
void applyReferencePoints(double X1, double Y1, double X2, double Y2, bool realCoordinates);
// worldUnitsPerSheetUnit, designScale and worldUnitsPerPoint from the reference records.
void updateGeoreferenceScale();
// Georeference without the dialog: the sheet corner placed last (sheetCornerWorld) as world origin.
void applyStoredCorner(const point2& sheetCornerWorld);
// World (X, Y) of a typed attach point to sheet units into typedPoint; false when it lies off the sheet.
bool typedWorldPointToSheet(double X, double Y, double Z);

// An angle in angleUnit as the readout shows it: decimal degrees when angleSystem is 1
// (sexagesimal), otherwise unchanged; and back.
double convertAngleForDisplay(const double* angle);
double convertAngleFromDisplay(const double* angle);

// Modified Drawing Visible of the view's context menu: flips the engine's flag and the menu's check
// mark together, and repaints.
void toggleModifiedDrawingShown();
