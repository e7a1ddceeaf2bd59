// A frame with nothing to show, for programs that run the engines without the main window (the
// benchmarks and the fuzz targets): every window, menu, view and progress call does nothing, an
// import by path is taken as done, a message box is answered with its first button, a file dialog
// is cancelled and a text is measured as a cell half as wide as it is high.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ImagingSeamList.h"

class HeadlessFrame : public platform::Services,
                      public platform::FileDialogs,
                      public DocumentWindow,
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
    int messageBox(const std::string&, const std::string&, unsigned style) override {
        return platform::defaultAnswer(style);
    }
    void beep(int, int) override {}
    platform::TextExtent measureText(const LogFont& font, std::string_view text) override {
        const int h = font.height < 0 ? -font.height : (font.height == 0 ? 16 : font.height);
        return {static_cast<int>(text.size()) * h / 2, h};
    }
    std::optional<std::string> choose(const platform::FileDialogRequest&) override { return std::nullopt; }

    // This frame for every seam of the picture layer and below but the attach engine, which the
    // program gives.
    ImagingSeamTargets targets() {
        ImagingSeamTargets t;
        t.services = this;
        t.fileDialogs = this;
        t.documentWindow = this;
        t.frameMenus = this;
        t.fileImporter = this;
        t.undoFeedback = this;
        t.attachPointView = this;
        t.metafileRasterizer = this;
        t.progressDisplay = this;
        return t;
    }
};
