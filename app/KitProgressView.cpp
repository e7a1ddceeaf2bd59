#include "KitProgressView.h"

#include "DialogBars.h"
#include "FrameServices.h"
#include "MainFrame.h"

namespace {
// The kit reads and writes on the interface thread: the bar is painted at once, not when the
// event loop next runs.
void paintNow(CMainFrame& frame) {
    if (frame.bottomBar() && frame.bottomBar()->readout()) frame.bottomBar()->readout()->repaint();
    paintPendingWork(false);
}
} // namespace

void ReadoutProgressView::create() {
    exists_ = true;
    position_ = 0;
    frame_.showProgress(0);
    paintNow(frame_);
}

void ReadoutProgressView::setPosition(int percent) {
    if (!exists_) return;
    position_ = percent;
    frame_.showProgress(percent < 0 ? 0 : percent);
    paintNow(frame_);
}

void ReadoutProgressView::destroy() {
    if (!exists_) return;
    exists_ = false;
    frame_.showProgress(-1);
}

void ReadoutProgressView::show() {
    if (exists_) frame_.showProgress(position_ < 0 ? 0 : position_);
}
