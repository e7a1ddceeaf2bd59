// The seam for the few operating-system services that code below the window layer needs:
// message boxes, beeps, text measurement and file-type change notices. The start-up connects the
// Qt implementation; tests connect a double that records what was asked and answers message boxes
// from a queue.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "LogFont.h"
#include "Seam.h"

namespace platform {

// Message box styles and answers, numbered as Windows numbers them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

inline constexpr const char* kAppCaption = "Vellumo_3D";

struct TextExtent {
    int cx = 0;
    int cy = 0;
};

class Services {
  public:
    virtual ~Services() = default;
    // Shows a modal message box; returns one of the ID answers.
    virtual int messageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    virtual void beep(int frequencyHz, int durationMs) = 0;
    // Extent in view pixels of code page 1252 text drawn with `font` (as GetTextExtentPoint32).
    virtual TextExtent measureText(const LogFont& font, std::string_view text) = 0;
    // Tells the desktop that file-type registrations under `mimeDir` changed.
    virtual void fileTypesChanged(const std::string& mimeDir) { (void)mimeDir; }
};

// The services in force.
Seam<Services>& services();

// AfxMessageBox(id): the string-table text under the program's caption.
int messageBox(int stringId, unsigned style = MB_OK);
int messageBox(const std::string& text, unsigned style = MB_OK);
void beep(int frequencyHz, int durationMs);

// The first button of a message box style: what Enter answers.
int defaultAnswer(unsigned style);

} // namespace platform
