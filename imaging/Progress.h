// The progress text that long picture transformations paint into the bottom bar's readout.
#pragma once
#include <cstdint>
#include <string>

#include "Seam.h"

// The text shown when showProgressText is given an empty text.
std::string& progressText();
// The percentage shown last; -1 before the first call.
int16_t& lastProgressPercent();

// The decimal text of `value`, preceded by blanks up to `width` characters.
std::string formatNumberPadded(int value, int16_t width);
// Shows `text`, or progressText when it is empty, through the installed painter.
void showProgressText(const std::string& text);
// "Transformation: %" followed by the percentage and 12 blanks; nothing when the percentage is
// the one shown last.
void showTransformProgress(int16_t percent);

// Where the progress text is shown at once (the bottom bar's readout); the window layer implements it.
class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    virtual void showProgressText(const std::string& text) = 0;
    // The progress bar beside the text, 0..100.
    virtual void showProgressPercent(int percent) = 0;
};
platform::Seam<ProgressDisplay>& progressDisplay();
