// Recording doubles of the view's seams towards the main frame, and a renderer service that shows
// an attached copy moved by a fixed shift (or counts the pictures the walk reaches).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "PictureImport.h"
#include "Renderer.h"
#include "Zoom.h"

class RecordingViewFrame final : public ViewFrame {
  public:
    int zoomRelayouts = 0;
    std::vector<std::pair<int, int>> relayouts;
    std::vector<std::string> coordinateTexts;
    std::vector<std::pair<int, int>> contextMenus;
    void relayoutAfterZoom() override { ++zoomRelayouts; }
    void relayout(int width, int height) override { relayouts.emplace_back(width, height); }
    void showCoordinateText(const std::string& text) override { coordinateTexts.push_back(text); }
    void showContextMenu(int globalX, int globalY) override { contextMenus.emplace_back(globalX, globalY); }
    void clear() { *this = RecordingViewFrame{}; }
};

// Answers the Resolution dialog: `resolution` and `accept`, recording the paths asked about.
class AnsweringResolutionDialog final : public pictures::PictureImportDialogs {
  public:
    std::vector<std::string> asked;
    int resolution = 100;
    bool accept = true;
    bool chooseResolution(const std::string& path, int& chosen) override {
        asked.push_back(path);
        chosen = resolution;
        return accept;
    }
};

// The attached copy shown while `shown`, scaled by `scale` and moved by (dx, dy); pictures counted
// and, unless `countOnly`, drawn as the program draws them.
class ShiftedCopyRender final : public RenderServices {
  public:
    bool shown = false;
    double scale = 1, dx = 0, dy = 0;
    bool countOnly = false;
    int pictures = 0;
    bool attachedCopyShown() override { return shown; }
    void setAttachedCopyShown(bool s) override { shown = s; }
    void transformPoint(double x, double y, double& outX, double& outY) override {
        outX = scale * x + dx;
        outY = scale * y + dy;
    }
    double attachRotation() override { return 0.0; }
    void drawDestinationPoints(platform::DeviceContext&) override {}
    void drawPicture(int32_t element, platform::DeviceContext& dc) override;
    // Counting is done on one thread: a walk with pictures is not split.
    bool picturesOnAnyThread() override { return false; }
};

// The doubles connected by ConnectViewSeams.cpp (test programs of the view and the application).
RecordingViewFrame& testViewFrame();
AnsweringResolutionDialog& testResolutionDialog();
