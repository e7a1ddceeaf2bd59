/*
 * Shows progress in the bottom bar's readout: create starts at 0, later positions are stored,
 * handed to the frame and painted at once, and after destroy they are ignored until the next
 * create.
 */
#include "KitProgressView.h"

#include "DialogBars.h"
#include "FrameServices.h"
#include "MainFrame.h"

void ReadoutProgressView::paintNow() {
    if (frame_.bottomBar() && frame_.bottomBar()->readout()) frame_.bottomBar()->readout()->repaint();
    painter_.paintPendingWork(false);
}

void ReadoutProgressView::create() {
    exists_ = true;
    position_ = 0;
    frame_.showProgress(0);
    paintNow();
}

void ReadoutProgressView::setPosition(int percent) {
    if (!exists_) return;
    position_ = percent;
    // A negative number would take the progress off the readout, so it goes out as 0 while
    // position_ keeps the number as given.
    frame_.showProgress(percent < 0 ? 0 : percent);
    paintNow();
}

void ReadoutProgressView::destroy() {
    if (!exists_) return;
    exists_ = false;
    frame_.showProgress(-1);
}

void ReadoutProgressView::show() {
    if (exists_) frame_.showProgress(position_ < 0 ? 0 : position_);
}
