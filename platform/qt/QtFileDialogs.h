// The Qt file dialogs behind the FileDialogs seam.
#pragma once
#include "FileDialogs.h"

class QFileDialog;
class QWidget;

namespace platform {

// The filters, default suffix, mode and column layout of `dialog` for `request`.
void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

class QtFileDialogs : public FileDialogs {
  public:
    std::optional<std::string> choose(const FileDialogRequest& request) override;
    QWidget* parentWidget = nullptr;
};

} // namespace platform
