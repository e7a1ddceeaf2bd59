// Start-up to the first painted frame with a drawing of 100,000 elements named on the command line:
// the application runs in-process in its own start-up order; the About box is answered through the
// dialog seam; the run stops after the view's first paint.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSeams.h"
#include "AboutDialog.h"
#include "Application.h"
#include "Document.h"
#include "DrawingFile.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "FileDialogs.h"
#include "Services.h"
#include "State.h"

namespace {

// The view that tells when its first frame has been painted.
class TimedView : public CVellumo_3DView {
  public:
    std::function<void()> painted;

  protected:
    void paintEvent(QPaintEvent* event) override {
        CVellumo_3DView::paintEvent(event);
        if (painted) {
            auto f = std::move(painted);
            painted = nullptr;
            f();
        }
    }
};

void buildDrawing(int target) {
    theDocument().OnNewDocument();
    int i = 0;
    while (drawing.elementCount < target) {
        const double x = 50 + (i % 400) * 20.0, y = 50 + (i / 400) * 2.0;
        switch (i % 6) {
        case 0: addElement(typeSegment, 0, x, y, 0, x + 15, y + 6, 0, 1, 1, 191); break;
        case 1: addElement(typeMarker, 0, x, y, 0, 2, 0, 0, 1, 2, 191); break;
        case 2: addElement(typeCircle, 0, x, y, 5, 0, 0, 0, 1, 3, 191); break;
        case 3: addElement(typeArc, 0, x, y, 5, 10, 90, 0, 1, 4, 191); break;
        default:
            if (drawing.elementCount + 3 > target) {
                addElement(typeSegment, 0, x, y, 0, x + 1, y, 0, 1, 1, 191);
                break;
            }
            addElement(typePolygonHeader, 0, x, y, 0, 0, 0, 0, 1, 5, 191);
            addElement(typePolygonVertex, 0, x + 8, y, 0, 0, 0, 0, 0, 0, 0);
            addElement(typePolygonVertex, 0, x + 8, y + 8, 0, 0, 0, 0, 0, 0, 0);
            break;
        }
        ++i;
    }
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QString home = QDir::temp().filePath(QStringLiteral("vellumo-bench-startup"));
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    setenv("XDG_CONFIG_HOME", QDir(home).filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", QDir(home).filePath("data").toUtf8().constData(), 1);
    QDir::setCurrent(home);

    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::ScopedRecordingServices services;
    platform::ScopedFileDialogs fileDialogs;
    AnsweringAppDialogs dialogs;
    setAppDialogs(&dialogs);

    const int target = 100000;
    buildDrawing(target);
    const std::string path = QDir(home).filePath("startup.vlm").toStdString();
    std::string error;
    if (!writeDrawing(path, error, false)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The program starts with nothing in memory.
    drawing.elementList.clear();
    drawing.elementList.shrinkToFit();
    drawing.elementCount = 0;

    QElapsedTimer clock;
    double toFrame = 0, toFirstPaint = 0;
    QEventLoop loop;
    {
        clock.start();
        struct TimedViews : ViewFactory {
            std::function<void()> painted;
            QWidget* makeView() override {
                auto* view = new TimedView;
                view->painted = painted;
                return view;
            }
        } views;
        views.painted = [&] {
            toFirstPaint = clock.nsecsElapsed() / 1e9;
            loop.quit();
        };
        CVellumo_3DApp app(&views);
        if (!app.InitInstance({QString::fromStdString(path)})) return 1;
        toFrame = clock.nsecsElapsed() / 1e9;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("elements in the drawing: %d (About boxes answered: %d)\n", drawing.elementCount,
                    dialogs.aboutCount);
        std::printf("start-up to the frame shown (file read): %.3f s\n", toFrame);
        std::printf("start-up to the first painted frame: %.3f s (target < 1 s)\n", toFirstPaint);
        if (!services.recorder.messages.empty())
            std::printf("message: %s\n", services.recorder.messages.front().text.c_str());
    }
    setAppDialogs(nullptr);
    QDir(home).removeRecursively();
    return toFirstPaint > 0 ? 0 : 1;
}
