/*
 * Builds the progress text of a long transformation and hands it, with the percentage, to the
 * installed display. The text and the last percentage live in function-local statics shared by
 * every caller, so a repeated percentage costs no repaint.
 */
#include "Progress.h"

#include <algorithm>

#include "Numbers.h"
#include "StringTable.h"

std::string& progressText() {
    static std::string text;
    return text;
}

int16_t& lastProgressPercent() {
    static int16_t percent = -1;
    return percent;
}

platform::Seam<ProgressDisplay>& progressDisplay() {
    static platform::Seam<ProgressDisplay> seam;
    return seam;
}

std::string formatNumberPadded(int value, int16_t width) {
    std::string digits = cnum::integer(value);
    // The padding comes from a run of 28 blanks.
    const int pad = std::min<int>(std::max<int>(width - static_cast<int>(digits.size()), 0), 28);
    return std::string(static_cast<size_t>(pad), ' ') + digits;
}

void showProgressText(const std::string& text) {
    progressDisplay()->showProgressText(text.empty() ? progressText() : text);
}

void showTransformProgress(int16_t percent) {
    if (percent == lastProgressPercent()) return;
    const char* label = stringText(202);
    // A null label becomes an empty text, since std::string cannot be built from a null pointer.
    progressText() = std::string(label ? label : "") + formatNumberPadded(percent, 1) + std::string(12, ' ');
    showProgressText({});
    progressDisplay()->showProgressPercent(percent);
    lastProgressPercent() = percent;
}
