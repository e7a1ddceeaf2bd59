// Files dragged from the desktop onto the main frame, and the help page.
//
// Only the first dropped file is taken, by the end of its name as every way a file arrives takes it
// (FileKinds.h): a drawing replaces the open one without a save prompt, a picture or metafile
// becomes a picture element at the current point, a DWG/DXF, CXF or XYZ file is imported into the
// drawing. A file that cannot be read is reported by name and leaves the drawing as it was; a
// folder, or a file of any other ending, reads nothing.
#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QUrl;

class QWidget;

// Handles a drop of these paths (as the shell lists them) on the frame.
void openDroppedFiles(const QStringList& paths, QWidget* frame);

// Accepts drags of local files on `frame` and opens what is dropped. Installed by the start-up.
class FileDropFilter : public QObject {
    Q_OBJECT
  public:
    explicit FileDropFilter(QWidget* frame);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* frame_;
};

// Help > Help: the guide beside the program (programFolder/English_Help/Vellumo_3D_Guide.html) in the
// desktop's browser, or "File not found:" with the path.
void openHelpGuide();
// Where the guide is looked for.
QString helpGuidePath();
// How a page is shown: the desktop's browser (QDesktopServices) unless a test puts its own here.
std::function<void(const QUrl&)>& helpPageOpener();
