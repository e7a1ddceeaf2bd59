// Meshes: making an origin or destination grid, checking a pair before a warp, and the warp of a
// picture cell by cell, each cell of the origin mesh carried onto the same cell of the destination
// mesh by a four-point attach. Sheet units; nodes are meshGrid (State.h), indexed [column][row].
#pragma once
#include <cstdint>
#include <string>

#include "Warp.h"

struct meshGrid;

// Bounding box of every node of `m` (empty box for a mesh without nodes).
warpBox meshNodeBox(const meshGrid& m);

// Corners of cell (c, r) in the order of attach points 1..4: [c][r], [c][r+1], [c+1][r+1], [c+1][r].
void meshCellCorners(const meshGrid& m, int c, int r, point2 out[4]);

// Fills mesh `m` with columns x rows nodes from the world point (startX, startY), columns
// `columnDistance` apart to the right and rows `rowDistance` apart upward (world units); each node is
// brought onto the sheet as typed points are. Counts are raised to 2 and held to 100.
void fillMesh(meshGrid& m, int columns, int rows, double columnDistance, double rowDistance, double startX,
              double startY);

// Makes the origin (which 0) or destination (which 1) mesh from `made`, keeping the one it replaces
// for Undo (kind 8 or 9), and selects nothing.
void installMesh(int which, const meshGrid& made);

// An empty text when every cell of `m` is a convex quadrilateral with area and all cells turn the
// same way; otherwise the message that names the first bad cell. `which` is "Origin" or "Destination".
std::string meshCellProblem(const meshGrid& m, const char* which);

// Whether the mesh warp may run on the selection: one picture selected (string 233 / 234 otherwise),
// both meshes made (235 / 236), of the same size (237), with cells that do not cross or collapse.
// Each failure shows its message and gives false; `picture` gets the 1-based picture number.
bool checkMeshTransformInput(int32_t& picture);

// The boxes of a mesh warp of `picture`: the source is the origin mesh's box, the result the
// destination mesh's. False when a box is flat or the rasters would be larger than kMaxWarpPixels.
bool computeMeshWarpBounds(const elemento& picture);

// Maps every sample of `source` that lies in a cell of the origin mesh through that cell's
// four-point map into `work`, cells in column order and, within a column, row order; a sample on a
// shared edge is written by each cell it lies in, the later one last. The attach points and mode are
// borrowed per cell and given back afterwards, with the map recomputed from them. Each sample is
// visited only by the cells whose clip takes it, so the cost does not grow with the cell count.
// With threads > 1 the rows of the cells are shared among threads and an order stamp per result
// pixel (8 bytes) keeps the write that comes last in that order: the same pixels as one thread.
void warpImageByMesh(const WarpRaster& source, WarpRaster& work, int threads = 1);

// The whole mesh warp of `picture` (checks aside): bounds, source raster, mapping. False (nothing
// made) when the rasters cannot be made or the picture cannot be drawn.
bool warpPictureByMesh(const elemento& picture, const WarpSourceDrawer& drawSource, WarpOutcome& out,
                       int threads = 1);
bool warpPictureByMesh(const elemento& picture, const WarpRaster& pictureRaster, WarpOutcome& out,
                       int threads = 1);
