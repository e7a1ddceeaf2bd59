// The attach engine as the drawing view sees it: the attached copy of the drawing, the destination
// point markers, attach points placed by clicks, and invalidation after they change.
#pragma once
#include "AttachPoints.h"
#include "ImageWarp.h"
#include "Renderer.h"

namespace platform {
class DeviceContext;
}

// Blue markers of the destination points: 1 and 2 always, 3 and 4 in the four-point modes.
void drawDestinationPoints(platform::DeviceContext& dc);

// The renderer's attached copy from the attach engine; pictures through the picture painter.
class EngineRenderServices final : public RenderServices {
  public:
    bool attachedCopyShown() override;
    void setAttachedCopyShown(bool shown) override;
    void transformPoint(double x, double y, double& outX, double& outY) override;
    double attachRotation() override;
    void drawDestinationPoints(platform::DeviceContext& dc) override;
    void drawPicture(int32_t element, platform::DeviceContext& dc) override;
    bool picturesOnAnyThread() override { return true; }
};

// Attach points placed in the drawing view: snapping to existing points, markers drawn at once.
class ViewAttachPoints final : public AttachPointView {
  public:
    void snapToExistingPoint(double& x, double& y) override;
    void drawDestinationMarker(int n) override;
};

// Metafiles played straight into a warp's source raster.
class ViewMetafileRasterizer final : public MetafileRasterizer {
  public:
    bool rasterize(uint32_t handle, WarpRaster& target, const int32_t rect[4]) override;
};
