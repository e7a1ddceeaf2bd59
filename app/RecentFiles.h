// The most-recently-used list of four drawing files, kept in the settings under
// "Recent File List/File1".."File4" (newest first).
#pragma once
#include <QString>
#include <QStringList>

class RecentFileList {
  public:
    explicit RecentFileList(int size = 4) : size_(size) {}
    void load();
    void save() const;
    // Puts `path` first; an entry already in the list moves up instead of appearing twice.
    void add(const QString& path);
    void remove(const QString& path);
    const QStringList& files() const { return files_; }
    int size() const { return size_; }

  private:
    int size_;
    QStringList files_;
};
