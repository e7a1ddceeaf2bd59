// Recording doubles of the picture layer's seams towards the view and the window.
#pragma once
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "AttachPoints.h"
#include "ImageWarp.h"
#include "Progress.h"

// Snapping leaves points where they are unless `rounding` (then the nearest whole unit stands for
// an existing point); snaps and markers are recorded.
class RecordingAttachPointView final : public AttachPointView {
  public:
    std::vector<int> markers;
    std::vector<std::pair<double, double>> snapped;
    bool rounding = false;
    void snapToExistingPoint(double& x, double& y) override {
        snapped.emplace_back(x, y);
        if (rounding) x = std::round(x), y = std::round(y);
    }
    void drawDestinationMarker(int n) override { markers.push_back(n); }
    void clear() { *this = RecordingAttachPointView{}; }
};

class RecordingProgress final : public ProgressDisplay {
  public:
    std::vector<std::string> shown;
    std::vector<int> percents;
    void showProgressText(const std::string& text) override { shown.push_back(text); }
    void showProgressPercent(int percent) override { percents.push_back(percent); }
};

// A program without a metafile player: metafiles cannot be rasterised.
class NoMetafilePlayer final : public MetafileRasterizer {
  public:
    int asked = 0;
    bool rasterize(uint32_t, WarpRaster&, const int32_t[4]) override {
        ++asked;
        return false;
    }
};

// The doubles connected by ConnectImagingSeams.cpp (test programs of the picture layer).
RecordingAttachPointView& testAttachPointView();
// The progress double (picture-layer and view test programs).
RecordingProgress& testProgress();
