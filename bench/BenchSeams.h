// The seams of a benchmark that runs without the main window: the engines connected as the start-up
// connects them (EngineServices), and a frame that has nothing to show. Make one at the top of main.
#pragma once
#include "Application.h"
#include "ElementDialogsDouble.h"
#include "HeadlessFrame.h"
#include "PictureImport.h"
#include "Zoom.h"

// The view's and the picture import's seams come on top of the frame the fuzz targets share.
class BenchFrame final : public HeadlessFrame, public ViewFrame, public pictures::PictureImportDialogs {
  public:
    void relayoutAfterZoom() override {}
    void relayout(int, int) override {}
    void showCoordinateText(const std::string&) override {}
    void showContextMenu(int, int) override {}
    // The benchmarks import at the resolution they set beforehand.
    bool chooseResolution(const std::string&, int&) override { return true; }
};

class BenchSeams {
  public:
    BenchSeams() = default;
    BenchSeams(const BenchSeams&) = delete;
    BenchSeams& operator=(const BenchSeams&) = delete;

  private:
    EngineServices engines_;
    BenchFrame frame_;
    platform::ScopedSeam<DocumentWindow> window_{documentWindow(), &frame_};
    platform::ScopedSeam<FrameMenus> menus_{frameMenus(), &frame_};
    platform::ScopedSeam<ViewFrame> viewFrame_{viewFrame(), &frame_};
    platform::ScopedSeam<ProgressDisplay> progress_{progressDisplay(), &frame_};
    platform::ScopedSeam<pictures::PictureImportDialogs> pictureDialogs_{pictures::pictureImportDialogs(),
                                                                         &frame_};
    platform::ScopedSeam<FileImporter> importer_{fileImporter(), &frame_};
    CancellingElementDialogs elementDialogs_;
    platform::ScopedSeam<ElementDialogs> elementDialogsSeam_{elementDialogs(), &elementDialogs_};
};
