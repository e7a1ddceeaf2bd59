// The Qt file dialogs behind the FileDialogs seam.
#pragma once
#include "FileDialogs.h"

class QWidget;

namespace platform {

class QtFileDialogs : public FileDialogs {
  public:
    std::optional<std::string> choose(const FileDialogRequest& request) override;
    QWidget* parentWidget = nullptr;
};

} // namespace platform
