// The Qt implementation of the platform services, installed by the program and the widget tests.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <memory>

#include "Services.h"

class QWidget;

namespace platform {

// QFont for a LOGFONT: a negative height is the em height in pixels, a positive one the cell height.
QFont fontFromLogFont(const LogFont& font);

class QtServices : public Services {
  public:
    int messageBox(const std::string& text, const std::string& caption, unsigned style) override;
    void beep(int frequencyHz, int durationMs) override;
    TextExtent measureText(const LogFont& font, std::string_view text) override;
    void fileTypesChanged(const std::string& mimeDir) override;
    // Parent of message boxes (the main window); may be null.
    QWidget* parentWidget = nullptr;

  private:
    // Texts are measured one after another in the same font (imports, drawing): keep its metrics.
    LogFont cachedFont_{};
    std::unique_ptr<QFontMetrics> cachedMetrics_;
};

} // namespace platform
