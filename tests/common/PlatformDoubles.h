// Doubles of the platform services and file dialogs for tests and benchmarks: they record what was
// asked and answer from a queue.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileDialogs.h"
#include "Services.h"

namespace platform {

// Records every message box and beep, answers from a queue (default: the first button of the
// style), and measures text as a fixed cell of |height| * 0.5 by |height| pixels.
class RecordingServices : public Services {
  public:
    struct Message {
        std::string text;
        std::string caption;
        unsigned style;
    };
    struct Beep {
        int frequency;
        int duration;
    };
    std::vector<Message> messages;
    std::vector<Beep> beeps;
    std::deque<int> answers;
    std::vector<std::string> fileTypeNotices;

    int messageBox(const std::string& text, const std::string& caption, unsigned style) override {
        messages.push_back({text, caption, style});
        if (answers.empty()) return defaultAnswer(style);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void beep(int frequencyHz, int durationMs) override { beeps.push_back({frequencyHz, durationMs}); }
    TextExtent measureText(const LogFont& font, std::string_view text) override {
        const int h = font.height < 0 ? -font.height : font.height;
        return {static_cast<int>(text.size()) * h / 2, h};
    }
    void fileTypesChanged(const std::string& mimeDir) override { fileTypeNotices.push_back(mimeDir); }

    bool beeped(int frequency, int duration) const {
        for (const Beep& b : beeps)
            if (b.frequency == frequency && b.duration == duration) return true;
        return false;
    }
    void clear() {
        messages.clear();
        beeps.clear();
        answers.clear();
        fileTypeNotices.clear();
    }
};

// Connects a RecordingServices for the lifetime of the guard.
class ScopedRecordingServices {
  public:
    RecordingServices recorder;
    RecordingServices* operator->() { return &recorder; }

  private:
    ScopedSeam<Services> seam_{services(), &recorder};
};

// Answers from `answers` (an empty optional is Cancel; an empty queue answers Cancel).
class QueuedFileDialogs : public FileDialogs {
  public:
    std::deque<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> requests;
    std::optional<std::string> choose(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Connects a QueuedFileDialogs for the lifetime of the guard.
class ScopedFileDialogs {
  public:
    QueuedFileDialogs dialogs;

  private:
    ScopedSeam<FileDialogs> seam_{fileDialogs(), &dialogs};
};

} // namespace platform
