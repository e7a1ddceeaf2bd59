// The progress text that long picture transformations paint into the bottom bar's readout.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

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

// The bottom bar installs the painter of its readout; without one the text is only kept.
std::function<void(const std::string&)>& progressPainter();
