#include "qt/QtFileDialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace platform {

void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    QStringList filters;
    for (const auto& [label, pattern] : splitFilter(request.filter)) {
        QString patterns = QString::fromStdString(pattern);
        patterns.replace(';', ' ');
        const QString text = QString::fromStdString(label);
        // A label that already shows its patterns, as "(*.vlm)" does, is taken as it is.
        filters << (text.contains('(') ? text : text + QStringLiteral(" (") + patterns + QStringLiteral(")"));
    }
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    QString suffix = QString::fromStdString(request.defaultExtension);
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The program's own dialog, the same on every desktop; its columns take the width of what they
    // show, so that long names, sizes and dates can be read without dragging the header.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(900, 560);
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setStretchLastSection(false);
    }
}

std::optional<std::string> QtFileDialogs::choose(const FileDialogRequest& request) {
    QFileDialog dialog(parentWidget);
    prepareFileDialog(dialog, request);
    // Hide-read-only has no meaning here; the overwrite prompt is the dialog's own default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

} // namespace platform
