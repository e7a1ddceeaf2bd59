// The seam for the common file dialogs (open and save). The start-up connects the Qt dialogs; tests
// connect a double that answers from a queue and records what was asked.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Seam.h"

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

// The dialogs in force.
Seam<FileDialogs>& fileDialogs();

// "(*.vlm)|*.vlm|All files (*.*)|*.*||" as (label, pattern) pairs.
std::vector<std::pair<std::string, std::string>> splitFilter(const std::string& filter);

} // namespace platform
