// The exchange kit's progress bar, laid over the bottom bar's coordinate readout.
#pragma once
#include "KitHost.h"

class CMainFrame;

class ReadoutProgressView : public ProgressBarView {
  public:
    explicit ReadoutProgressView(CMainFrame& frame) : frame_(frame) {}
    void create() override;
    void setPosition(int percent) override;
    void destroy() override;
    bool exists() const override { return exists_; }
    void show() override;

  private:
    CMainFrame& frame_;
    bool exists_ = false;
    int position_ = 0;
};
