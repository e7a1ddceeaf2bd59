// Transform > Transform Image > Use Attach Points on the element store: the chosen picture is warped
// through the attach map and the result is added as a new bitmap element; the source stays.
#pragma once
#include <cstdint>
#include <memory>

#include "Seam.h"
#include "Warp.h"

// The picture (type 10 or 11) and the clip polygon header of the selection, 1-based (0: none).
// With several elements selected the last selected picture and polygon count. False, with
// Beep(400, 200), when nothing suitable is selected.
bool findWarpSelection(int32_t& picture, int32_t& clipHeader);

// Plays metafile pictures into a raster; the view implements it with its metafile player.
class MetafileRasterizer {
  public:
    virtual ~MetafileRasterizer() = default;
    // Draws the metafile picture `handle` stretched into rect (left, top, right, bottom) of `target`;
    // false when there is no such metafile or it cannot be played.
    virtual bool rasterize(uint32_t handle, WarpRaster& target, const int32_t rect[4]) = 0;
};
platform::Seam<MetafileRasterizer>& metafileRasterizer();

namespace imaging {
class CDIBSectionLite;
}
// A bitmap of `bits` per pixel (1, 8, 16 or 32) holding `raster`, its resolution fields at `dpi`;
// null when it cannot be made.
std::unique_ptr<imaging::CDIBSectionLite> rasterToDib(const WarpRaster& raster, int bits, double dpi,
                                                      int threads = 1);

// Draws picture element `picture` (bitmap or metafile) stretched into a rectangle of a raster.
WarpSourceDrawer pictureSourceDrawer(const elemento& picture, int threads = 1);

// The warp of picture element `picture` after the dialog accepted (transformImage steps 5 and 6 for
// attach points). Adds the new element and records undo kind 0; returns true when it was added.
// Reports string 180 "Insufficient Memory" when the rasters cannot be made.
bool runAttachWarp(int32_t picture, int32_t clipHeader, int threads = 1);

// Transform Image > Use Mesh after the dialog accepted and checkMeshTransformInput passed: the
// picture warped cell by cell from the origin mesh onto the destination mesh, added as a new
// bitmap element over the destination mesh's box (undo kind 0). String 180 when the rasters cannot
// be made.
bool runMeshWarp(int32_t picture, int threads = 1);
