// The seam for the common file dialogs (open and save). The program installs the Qt dialogs; tests
// install a QueuedFileDialogs that answers from a queue and records what was asked.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileDialogRequest {
    bool save = false;
    std::string filter; // label|patterns pairs, ended by "||": "Drawings (*.vlm)|*.vlm|All files (*.*)|*.*||"
    std::string defaultExtension; // with its dot: ".vlm"
    std::string title;            // empty: the dialog's own title
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the user cancelled. A save dialog asks before it lets an
    // existing file be chosen and adds the default extension to a name without one.
    virtual std::optional<std::string> choose(const FileDialogRequest& request) = 0;
};

// The dialogs in force; before any are installed every dialog answers Cancel.
FileDialogs& fileDialogs();
// Installs `d` (not owned); nullptr restores the fallback. Returns the previous dialogs.
FileDialogs* setFileDialogs(FileDialogs* d);

// Test double: answers from `answers` (an empty optional is Cancel; an empty queue answers Cancel).
class QueuedFileDialogs : public FileDialogs {
  public:
    std::deque<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> requests;
    std::optional<std::string> choose(const FileDialogRequest& request) override;
};

class ScopedFileDialogs {
  public:
    ScopedFileDialogs() : previous_(setFileDialogs(&dialogs)) {}
    ~ScopedFileDialogs() { setFileDialogs(previous_); }
    ScopedFileDialogs(const ScopedFileDialogs&) = delete;
    ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;
    QueuedFileDialogs dialogs;

  private:
    FileDialogs* previous_;
};

// "(*.vlm)|*.vlm|All files (*.*)|*.*||" as (label, pattern) pairs.
std::vector<std::pair<std::string, std::string>> splitFilter(const std::string& filter);

} // namespace platform
