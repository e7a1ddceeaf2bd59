// The seams of a benchmark that runs without the main window: the engines connected as the start-up
// connects them (EngineServices), and a frame that has nothing to show. Make one at the top of main.
#pragma once
#include "Application.h"
#include "ElementDialogsDouble.h"
#include "HeadlessFrame.h"
#include "ViewSeamList.h"

// The view's and the picture import's seams come on top of the frame the fuzz targets share.
class BenchFrame final : public HeadlessFrame,
                         public ViewFrame,
                         public pictures::PictureImportDialogs,
                         public PointInputServices,
                         public ViewCommands {
  public:
    void relayoutAfterZoom() override {}
    void relayout(int, int) override {}
    void showCoordinateText(const std::string&) override {}
    void showContextMenu(int, int) override {}
    // The benchmarks import at the resolution they set beforehand.
    bool chooseResolution(const std::string&, int&) override { return true; }
    void invalidateView() override {}
    void setOriginAttachPoint(int) override {}
    void setDestinationAttachPoint(int) override {}
    void run(ViewCommand, int) override {}
    void inputModeChanged() override {}
    void scrollLine(bool, bool) override {}
    void zoomAbout(bool, double, double) override {}
};

class BenchSeams {
  public:
    BenchSeams() = default;
    BenchSeams(const BenchSeams&) = delete;
    BenchSeams& operator=(const BenchSeams&) = delete;
    // The renderer's settings of this benchmark.
    RenderSettings& renderSettings() { return engines_.renderSettings(); }

  private:
    ViewSeamTargets targets() {
        ViewSeamTargets t;
        static_cast<ImagingSeamTargets&>(t) = frame_.targets();
        engines_.serve(t);
        t.viewFrame = &frame_;
        t.pictureImportDialogs = &frame_;
        t.pointInputServices = &frame_;
        t.viewCommands = &frame_;
        t.elementDialogs = &elementDialogs_;
        return t;
    }

    EngineServices engines_;
    BenchFrame frame_;
    CancellingElementDialogs elementDialogs_;
    platform::ScopedSeams<ViewSeamTargets> seams_{targets()};
};
