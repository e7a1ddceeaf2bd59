// The element dialogs of a program without the main window: every dialog is counted and cancelled,
// so a click that opens one changes nothing.
#pragma once
#include <cstdint>

#include "EditDialogs.h"

class CancellingElementDialogs final : public ElementDialogs {
  public:
    int textDialogs = 0, pointDialogs = 0, curveDialogs = 0;
    void showTextDialog(int) override { ++textDialogs; }
    bool editPointCoordinates(double&, double&, double&) override {
        ++pointDialogs;
        return false;
    }
    bool editCurveByDialog(int32_t, bool) override {
        ++curveDialogs;
        return false;
    }
};
