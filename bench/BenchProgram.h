// The program itself inside a benchmark's child process: started with a file on its command line,
// in its own start-up order, run until its view has painted its first frame.
#pragma once
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>

#include "Application.h"
#include "DrawingView.h"

// The view that tells when its first frame has been painted.
class FirstPaintView : public CVellumo_3DView {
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

// Starts the program with `path`, or with no file when it is empty (the QApplication and the services
// and dialogs in `doubles` are the caller's), calls `started` once the start-up has returned, and runs
// the event loop until the first paint, a minute at most. False when the start-up failed or nothing
// was painted. The application is left running for the caller to report, go on with commands
// (`application` gets it) and end the process.
inline bool runProgramToFirstPaint(const std::string& path, ServiceOverrides doubles,
                                   const std::function<void()>& started = {},
                                   CVellumo_3DApp** application = nullptr) {
    QEventLoop loop;
    bool painted = false;
    // The views' maker and the application live until the process ends.
    struct Views : ViewFactory {
        std::function<void()> painted;
        CVellumo_3DView* makeView() override {
            auto* view = new FirstPaintView;
            view->painted = painted;
            return view;
        }
    };
    auto* views = new Views;
    views->painted = [&] {
        painted = true;
        loop.quit();
    };
    doubles.views = views;
    auto* app = new CVellumo_3DApp(doubles);
    if (application) *application = app;
    const QStringList arguments = path.empty() ? QStringList() : QStringList{QString::fromStdString(path)};
    if (!app->InitInstance(arguments)) return false;
    if (started) started();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!painted) loop.exec();
    return painted;
}
