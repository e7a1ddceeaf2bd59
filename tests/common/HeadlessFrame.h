// A frame with nothing to show, for programs that run the engines without the main window (the
// benchmarks and the fuzz targets): every window, menu, view and progress call does nothing, and
// an import by path is taken as done.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "AttachPoints.h"
#include "Document.h"
#include "Frame.h"
#include "ImageWarp.h"
#include "Progress.h"
#include "Undo.h"

class HeadlessFrame : public DocumentWindow,
                      public FrameMenus,
                      public FileImporter,
                      public UndoFeedback,
                      public AttachPointView,
                      public MetafileRasterizer,
                      public ProgressDisplay {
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
    bool importByPath(const std::string&, FileKind) override { return true; }
    bool prepareImportByPath(const std::string&, FileKind) override { return true; }
    void cancelImportByPath() override {}
    void drawCursorFeedback() override {}
    void measuringChainChanged() override {}
    void snapToExistingPoint(double&, double&) override {}
    void drawDestinationMarker(int) override {}
    // No metafile is drawn: a picture that needs one is left out.
    bool rasterize(uint32_t, WarpRaster&, const int32_t[4]) override { return false; }
    void showProgressText(const std::string&) override {}
    void showProgressPercent(int) override {}
    void showWorkProgress(int) override {}
};
