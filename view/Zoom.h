// Zoom modes, extents, scrolling and the cursor readout of the drawing view. The zoom and scroll
// state is program-wide (viewState); the client size is viewState's viewClient rectangle.
#pragma once
#include <cstdint>
#include <string>

#include "Seam.h"

// The deepest zoom in pixels per sheet unit. Repeated Zoom + would otherwise grow the scale without
// bound until the scroll values and pixel coordinates no longer fit in 32 bits.
inline constexpr double kMaxZoomScale = 64.0;
// Zoom window and zoom to extents never go past this.
inline constexpr double kFitZoomCap = 3.0;

// What the view asks of the main frame around it; the frame implements it.
class ViewFrame {
  public:
    virtual ~ViewFrame() = default;
    // The scroll bars follow the new zoom and extents.
    virtual void relayoutAfterZoom() = 0;
    // The frame lays out again as for this client size (the scroll bars take the scroll extents).
    virtual void relayout(int width, int height) = 0;
    // One line of text in the bottom bar's readout.
    virtual void showCoordinateText(const std::string& text) = 0;
    // The view's context menu at a screen position (its commands are the frame's).
    virtual void showContextMenu(int globalX, int globalY) = 0;
};
platform::Seam<ViewFrame>& viewFrame();

int32_t viewClientWidth();
int32_t viewClientHeight();

// The first fit of a new view: zoomScale from the client size and fitWidth / fitHeight.
void initialZoom();
// Applies view mode 2..11; mode 0 and everything while zoomLocked is set do nothing.
void setZoom(int mode);
// Mode 10 with the dragged window (client pixels, left/top inclusive).
void zoomToWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
void zoomToExtents();
// Box of everything visible, the sheet rectangle always included.
void computeExtents(double& maxX, double& maxY, double& minX, double& minY, double& width, double& height);
// Extends interaction.selectionBox (min x, min y, max x, max y) by one point.
void extendBoundingBox(double x, double y);
// pickTolerance, gripTolerance, textScale and the scroll extents from zoomScale.
void updateZoomDependents();

void applyHorizontalScroll(int32_t position);
void applyVerticalScroll(int32_t position);

// "X:...  Y:...  Z:...  D:...  A:..." for the world point (X, Y, Z), the distance and the angle.
std::string formatReadout(double X, double Y, double Z, double D, double A);
// The readout of the current point (interaction.currentPoint) as the mouse handler shows it; also sets
// interaction.cursorWorld.
std::string cursorReadout();
