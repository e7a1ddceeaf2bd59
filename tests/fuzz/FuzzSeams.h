// The seams a fuzz target reaches, connected before the first input: the real attach engine (as the
// start-up connects it) and a window, view and progress readout that show nothing.
#pragma once
#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Document.h"
#include "Frame.h"
#include "ImageWarp.h"
#include "Progress.h"
#include "Undo.h"

namespace fuzzing {

class NothingShown final : public DocumentWindow,
                           public FrameMenus,
                           public FileImporter,
                           public UndoFeedback,
                           public AttachPointView,
                           public MetafileRasterizer,
                           public ProgressDisplay {
  public:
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
    bool importByPath(const std::string&, const std::string&) override { return true; }
    bool prepareImportByPath(const std::string&, const std::string&) override { return true; }
    void cancelImportByPath() override {}
    void drawCursorFeedback() override {}
    void measuringChainChanged() override {}
    void snapToExistingPoint(double&, double&) override {}
    void drawDestinationMarker(int) override {}
    bool rasterize(uint32_t, WarpRaster&, const int32_t[4]) override { return false; }
    void showProgressText(const std::string&) override {}
    void showProgressPercent(int) override {}
    void showWorkProgress(int) override {}
};

} // namespace fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static AttachEngineService engine;
    static fuzzing::NothingShown nothing;
    attachTransformEngine().connect(&engine);
    documentWindow().connect(&nothing);
    frameMenus().connect(&nothing);
    fileImporter().connect(&nothing);
    undoFeedback().connect(&nothing);
    attachPointView().connect(&nothing);
    metafileRasterizer().connect(&nothing);
    progressDisplay().connect(&nothing);
    return 0;
}
