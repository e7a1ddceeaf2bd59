// Picture rotation and resampling, scaling on the sheet, and lens-distortion correction: each makes
// a new bitmap from a picture element (type 10 or 11). Rasters are 0x00RRGGBB, rows top-down; sizes
// on the sheet are sheet units unless said.
#pragma once
#include <cstdint>
#include <string>

#include "Warp.h"

// ---- Rotation ----

// Pixels of a picture `cm` centimetres long at `dpi` dots per inch, at 28 points a centimetre:
// trunc(cm x 28) x dpi / 72, truncated.
int64_t rotationPixels(double cm, int dpi);

// The rotated raster of a W x H raster by `angle` radians (positive turns clockwise, y down):
// its corners (0, 0), (-H s, H c), (W c - H s, H c + W s), (W c, W s) truncated toward zero give
// the top-left (minX, minY) and the size.
struct RotatedFrame {
    int32_t minX = 0, minY = 0;
    int64_t width = 0, height = 0;
};
RotatedFrame rotatedFrame(int32_t W, int32_t H, double angle);

// Fills `work` (the frame's size) with `source` turned by `angle`: each result pixel takes the
// source pixel under its centre turned back (nearest neighbour); outside the source it is white.
// Sampling at pixel centres with floor makes a quarter turn an exact permutation of the pixels.
// Shows the progress per row.
void rotatePixelsInverse(const WarpRaster& source, double angle, const RotatedFrame& frame, WarpRaster& work);

// The size on the sheet of an a x b picture turned by `angle`: the extent of (0, 0), (b s, b c),
// (a c + b s, b c - a s) and (a c, -a s).
void rotatedSheetSize(double a, double b, double angle, double& width, double& height);

// Rotate-Modify Image on picture element `picture` (1-based) with the parameters in attachState:
// the picture rendered at rotationResolution, turned by rotationAngle, at the colour depth of
// rotationColourDepth; replaces the picture (rotationFlag) or is added as a new bitmap at its
// corner. False, with string 180 and the drawing unchanged, when the rasters would be too large or
// cannot be made or the picture cannot be drawn.
bool rotateSelectedPicture(int32_t picture);

// ---- Scaling ----

// The two factors of Scale Selected Image: false, with a message, for a factor that is not a
// positive number (Undo divides by them).
bool scaleFactorsUsable(double fx, double fy);
// Multiplies the picture's width by fx and height by fy; records undo kind 10.
void scalePicture(int32_t picture, double fx, double fy);

// ---- Lens correction ----

// roundToInt((1 - (1 - a^2 / h^2) k / 100) b) with a^2 and h^2 as 32-bit integer products; with h 0
// (a picture one pixel wide or high) the distance stays b.
int16_t opticalDisplacement(int16_t a, int16_t b, int16_t h, const double* k);

// Fills `work` (W x H) from `source`, each pixel taken from the position the lens set k[0..3] (left,
// right, above, below the centre, percent) gives; outside the source it stays white. Shows the
// progress per row.
void correctOpticalDistortion(const WarpRaster& source, WarpRaster& work, const double k[4]);

// An empty text when the set can be used: four finite coefficients within -200..200.
std::string lensSetProblem(int set);

// Optical Correction of picture element `picture` with lens set currentLensSet at outputResolution,
// added as a new bitmap over the picture's box. False, with a message and the drawing unchanged,
// for an unusable lens set or rasters that would be too large or cannot be made.
bool runOpticalCorrection(int32_t picture);

// The lens set that the origin mesh's bulge suggests ("From mesh"), into `k`; false (k untouched)
// when the mesh has fewer than 2 nodes a side or its middle lines coincide.
bool lensFromMesh(double k[4]);
