/*
 * Keeps one shared seam per window interface, built on first use.
 */
#include "Frame.h"

platform::Seam<DocumentWindow>& documentWindow() {
    static platform::Seam<DocumentWindow> seam;
    return seam;
}

platform::Seam<FrameMenus>& frameMenus() {
    static platform::Seam<FrameMenus> seam;
    return seam;
}
