#include "Services.h"

#include <cstdio>
#include <cstdlib>

#include "StringTable.h"

namespace platform {

namespace {
class FallbackServices : public Services {
  public:
    int messageBox(const std::string& text, const std::string& caption, unsigned style) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return defaultAnswer(style);
    }
    void beep(int, int) override {}
    TextExtent measureText(const LogFont& font, std::string_view text) override {
        const int h = font.height < 0 ? -font.height : (font.height == 0 ? 16 : font.height);
        return {static_cast<int>(text.size()) * h / 2, h};
    }
};

FallbackServices fallback;
Services* current = &fallback;
} // namespace

int defaultAnswer(unsigned style) {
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

Services& services() {
    return *current;
}

Services* setServices(Services* s) {
    Services* previous = current == &fallback ? nullptr : current;
    current = s ? s : &fallback;
    return previous;
}

int messageBox(int stringId, unsigned style) {
    const char* text = stringText(stringId);
    return services().messageBox(text ? text : "", kAppCaption, style);
}

int messageBox(const std::string& text, unsigned style) {
    return services().messageBox(text, kAppCaption, style);
}

void beep(int frequencyHz, int durationMs) {
    services().beep(frequencyHz, durationMs);
}

int RecordingServices::messageBox(const std::string& text, const std::string& caption, unsigned style) {
    messages.push_back({text, caption, style});
    if (answers.empty()) return defaultAnswer(style);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingServices::beep(int frequencyHz, int durationMs) {
    beeps.push_back({frequencyHz, durationMs});
}

TextExtent RecordingServices::measureText(const LogFont& font, std::string_view text) {
    const int h = font.height < 0 ? -font.height : font.height;
    return {static_cast<int>(text.size()) * h / 2, h};
}

bool RecordingServices::beeped(int frequency, int duration) const {
    for (const Beep& b : beeps)
        if (b.frequency == frequency && b.duration == duration) return true;
    return false;
}

void RecordingServices::clear() {
    messages.clear();
    beeps.clear();
    answers.clear();
    fileTypeNotices.clear();
}

} // namespace platform
