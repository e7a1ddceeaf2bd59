/*
 * Keeps the recent file list in memory and writes it to the settings after each add or remove;
 * load must run first, or the first save replaces the stored list.
 */
#include "RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace {
const QString kSection = QStringLiteral("Recent File List");

QString normalised(const QString& path) {
    const QFileInfo info(path);
    return info.isRelative() ? info.absoluteFilePath() : path;
}
} // namespace

void RecentFileList::load() {
    files_.clear();
    QSettings settings;
    for (int i = 1; i <= size_; ++i) {
        const QString path =
            settings.value(kSection + QStringLiteral("/File") + QString::number(i)).toString();
        // Empty and repeated entries are skipped, so later ones move up.
        if (!path.isEmpty() && !files_.contains(path)) files_ << path;
    }
}

void RecentFileList::save() const {
    QSettings settings;
    for (int i = 1; i <= size_; ++i) {
        // Keys beyond the list are removed: with two files left, File3 and File4 go, so old
        // entries cannot return at the next load.
        const QString key = kSection + QStringLiteral("/File") + QString::number(i);
        if (i <= files_.size())
            settings.setValue(key, files_[i - 1]);
        else
            settings.remove(key);
    }
    settings.sync();
}

void RecentFileList::add(const QString& path) {
    const QString p = normalised(path);
    files_.removeAll(p);
    files_.prepend(p);
    while (files_.size() > size_)
        files_.removeLast();
    save();
}

void RecentFileList::remove(const QString& path) {
    files_.removeAll(normalised(path));
    save();
}
