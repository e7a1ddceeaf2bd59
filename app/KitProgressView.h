// The exchange kit's progress bar, laid over the bottom bar's coordinate readout.
#pragma once
#include "KitHost.h"

class CMainFrame;
class QtFrameServices;

// The bar is painted through the frame's services, as the other long work's progress is.
class ReadoutProgressView : public ProgressBarView {
  public:
    ReadoutProgressView(CMainFrame& frame, QtFrameServices& painter) : frame_(frame), painter_(painter) {}
    void create() override;
    void setPosition(int percent) override;
    void destroy() override;
    bool exists() const override { return exists_; }
    void show() override;

  private:
    // The kit reads and writes on the interface thread: the bar is painted at once, not when the
    // event loop next runs.
    void paintNow();

    CMainFrame& frame_;
    QtFrameServices& painter_;
    bool exists_ = false;
    int position_ = 0;
};
