#include "KitProgressView.h"

#include "MainFrame.h"

void ReadoutProgressView::create() {
    exists_ = true;
    position_ = 0;
    frame_.showProgress(0);
}

void ReadoutProgressView::setPosition(int percent) {
    if (!exists_) return;
    position_ = percent;
    frame_.showProgress(percent < 0 ? 0 : percent);
}

void ReadoutProgressView::destroy() {
    if (!exists_) return;
    exists_ = false;
    frame_.showProgress(-1);
}

void ReadoutProgressView::show() {
    if (exists_) frame_.showProgress(position_ < 0 ? 0 : position_);
}
