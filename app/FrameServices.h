// The Qt backend of the seams that the model, the picture layer and the view have towards the
// window: everything they ask of the frame is done on the main frame here. The start-up makes one
// for its frame and connects it (Application.cpp).
#pragma once
#include <QElapsedTimer>

#include "Frame.h"
#include "PictureImport.h"
#include "Progress.h"
#include "Zoom.h"

class CMainFrame;
class RecentFileList;

class QtFrameServices final : public DocumentWindow,
                              public FrameMenus,
                              public ViewFrame,
                              public ProgressDisplay,
                              public pictures::PictureImportDialogs {
  public:
    QtFrameServices(CMainFrame& frame, RecentFileList& recent) : frame_(frame), recent_(recent) {}

    // Long work runs on the interface thread: what is waiting to be painted (a dialog or menu just
    // closed, the progress bar) is painted now, or when `now` is false at most every 50 ms. User
    // input waits until the work is done. Nothing happens off the interface thread.
    void paintPendingWork(bool now);

    // DocumentWindow
    void invalidateView() override;
    void invalidateBars() override;
    void updateFrameTitle() override;
    void setWindowText(const std::string& text) override;
    void setWaitCursor(bool on) override;
    void showWorkProgress(int percent) override;
    void emptyClipboard() override;
    void closeMainFrame() override;
    void addRecentFile(const std::string& path) override;
    void runDrawingParametersDialog() override;

    // FrameMenus
    void setUndoMenuText(const std::string& text) override;
    void resetToolBars() override;
    void resetAttributeMenus() override;
    void resetMenuChecks() override;
    void applyStoredAttributes() override;
    void rebuildColorMenu(const std::vector<std::string>& names) override;
    void setXyzMenusEnabled(bool enabled) override;

    // ViewFrame
    void relayoutAfterZoom() override;
    void relayout(int width, int height) override;
    void showCoordinateText(const std::string& text) override;
    void showContextMenu(int globalX, int globalY) override;

    // ProgressDisplay: painted at once, as long transformations do not return to the event loop.
    void showProgressText(const std::string& text) override;
    void showProgressPercent(int percent) override;

    // PictureImportDialogs
    bool chooseResolution(const std::string& path, int& resolution) override;

  private:
    CMainFrame& frame_;
    int waitDepth_ = 0;       // nested long work: the bar goes when the outermost ends
    QElapsedTimer lastPaint_; // of paintPendingWork
    RecentFileList& recent_;
};
