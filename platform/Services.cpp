/*
 * Forwards message boxes and beeps to whichever Services object is connected; a call made before
 * one is connected aborts in Seam's operator->.
 */
#include "Services.h"

#include "StringTable.h"

namespace platform {

int defaultAnswer(unsigned style) {
    // The low four bits select the buttons, so icon bits drop out: MB_YESNO | MB_ICONQUESTION is
    // 0x24, masked to 4, giving IDYES.
    switch (style & 0xF) {
    case MB_OKCANCEL:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

Seam<Services>& services() {
    static Seam<Services> seam;
    return seam;
}

int messageBox(int stringId, unsigned style) {
    const char* text = stringText(stringId);
    return services()->messageBox(text ? text : "", kAppCaption, style);
}

int messageBox(const std::string& text, unsigned style) {
    return services()->messageBox(text, kAppCaption, style);
}

void beep(int frequencyHz, int durationMs) {
    services()->beep(frequencyHz, durationMs);
}

} // namespace platform
