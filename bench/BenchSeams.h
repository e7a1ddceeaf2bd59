// The seams of a benchmark that runs without the main window: the engines connected as the start-up
// connects them (EngineServices), and a frame that has nothing to show. Make one at the top of main.
#pragma once
#include "Application.h"
#include "Document.h"
#include "Frame.h"
#include "PictureImport.h"
#include "Progress.h"
#include "Zoom.h"

class HeadlessFrame final : public DocumentWindow,
                            public FrameMenus,
                            public ViewFrame,
                            public ProgressDisplay,
                            public pictures::PictureImportDialogs,
                            public FileImporter {
  public:
    // Without a window there is nothing to repaint, title, lay out or show.
    void invalidateView() override {}
    void invalidateBars() override {}
    void updateFrameTitle() override {}
    void setWindowText(const std::string&) override {}
    void setWaitCursor(bool) override {}
    void emptyClipboard() override {}
    void closeMainFrame() override {}
    void addRecentFile(const std::string&) override {}
    void runDrawingParametersDialog() override {}
    void setUndoMenuText(const std::string&) override {}
    void resetToolBars() override {}
    void resetAttributeMenus() override {}
    void resetMenuChecks() override {}
    void applyStoredAttributes() override {}
    void rebuildColorMenu(const std::vector<std::string>&) override {}
    void setXyzMenusEnabled(bool) override {}
    void relayoutAfterZoom() override {}
    void relayout(int, int) override {}
    void showCoordinateText(const std::string&) override {}
    void showContextMenu(int, int) override {}
    void showProgressText(const std::string&) override {}
    void showProgressPercent(int) override {}
    void showWorkProgress(int) override {}
    // The benchmarks import at the resolution they set beforehand.
    bool chooseResolution(const std::string&, int&) override { return true; }
    bool importByPath(const std::string&, const std::string&) override { return true; }
    bool prepareImportByPath(const std::string&, const std::string&) override { return true; }
    void cancelImportByPath() override {}
};

class BenchSeams {
  public:
    BenchSeams() = default;
    BenchSeams(const BenchSeams&) = delete;
    BenchSeams& operator=(const BenchSeams&) = delete;

  private:
    EngineServices engines_;
    HeadlessFrame frame_;
    platform::ScopedSeam<DocumentWindow> window_{documentWindow(), &frame_};
    platform::ScopedSeam<FrameMenus> menus_{frameMenus(), &frame_};
    platform::ScopedSeam<ViewFrame> viewFrame_{viewFrame(), &frame_};
    platform::ScopedSeam<ProgressDisplay> progress_{progressDisplay(), &frame_};
    platform::ScopedSeam<pictures::PictureImportDialogs> pictureDialogs_{pictures::pictureImportDialogs(), &frame_};
    platform::ScopedSeam<FileImporter> importer_{fileImporter(), &frame_};
};
