// Start-up to the first painted frame with a drawing of 100,000 elements named on the command line.
// Each run is a fresh process, as a user starts the program: this benchmark starts itself again as
// the program (its own start-up order, the About box answered through the dialog seam), and the run
// ends at the view's first paint. The whole process is timed from the outside, and the child reports
// the time from its main() to the frame. Medians of 5 runs, with the machine's load.
#include <QApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AboutDialog.h"
#include "Application.h"
#include "BenchProgram.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "FileDialogs.h"
#include "Services.h"
#include "State.h"

namespace {

void buildDrawing(int target) {
    theDocument().OnNewDocument();
    int i = 0;
    while (drawing.elementCount < target) {
        const double x = 50 + (i % 400) * 20.0, y = 50 + (i / 400) * 2.0;
        switch (i % 6) {
        case 0:
            addElement(typeSegment, 0, x, y, 0, x + 15, y + 6, 0, 1, 1, 191);
            break;
        case 1:
            addElement(typeMarker, 0, x, y, 0, 2, 0, 0, 1, 2, 191);
            break;
        case 2:
            addElement(typeCircle, 0, x, y, 5, 0, 0, 0, 1, 3, 191);
            break;
        case 3:
            addElement(typeArc, 0, x, y, 5, 10, 90, 0, 1, 4, 191);
            break;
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

// The program itself, in this process: started with the drawing, ended at its first painted frame.
int runProgram(int argc, char** argv, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::ScopedRecordingServices services;
    platform::ScopedFileDialogs fileDialogs;
    AnsweringAppDialogs dialogs;
    setAppDialogs(&dialogs);
    double toFrame = 0;
    const bool painted =
        runProgramToFirstPaint(path, [&] { toFrame = seconds(std::chrono::steady_clock::now() - start); });
    reportFigure("to_frame", toFrame);
    reportFigure("first_paint", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("elements", drawing.elementCount);
    reportFigure("about_boxes", dialogs.aboutCount);
    if (!services.recorder.messages.empty())
        std::fprintf(stderr, "message: %s\n", services.recorder.messages.front().text.c_str());
    std::fflush(stdout);
    // The whole process ends here: what is left is the shut-down of an ending process.
    std::_Exit(painted ? 0 : 1);
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const QString home = QDir::temp().filePath(QStringLiteral("vellumo-bench-startup"));
    if (!isBenchChild(argc, argv)) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }
    setenv("XDG_CONFIG_HOME", QDir(home).filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", QDir(home).filePath("data").toUtf8().constData(), 1);
    QDir::setCurrent(home);
    if (isBenchChild(argc, argv)) return argc == 3 ? runProgram(1, argv, argv[2]) : 1;

    const std::string path = QDir(home).filePath("startup.vlm").toStdString();
    {
        platform::ScopedRecordingServices services;
        const int target = argc > 1 ? std::atoi(argv[1]) : 100000;
        buildDrawing(target);
        std::string error;
        if (!writeDrawing(path, error, false)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        drawing.elementList.clear();
        drawing.elementList.shrinkToFit();
        drawing.elementCount = 0;
    }

    printLoad();
    constexpr int kRuns = 5;
    Figures figures;
    std::vector<double> whole;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (freshRun({path}, figures))
            whole.push_back(seconds(std::chrono::steady_clock::now() - start));
        else
            std::fprintf(stderr, "a run failed\n");
    }
    std::printf("elements in the drawing: %.0f (About boxes answered: %.0f); medians of %d runs, each a "
                "fresh process\n",
                runsMedian(figures, "elements"), runsMedian(figures, "about_boxes"), kRuns);
    std::printf("start-up to the frame shown (file read), from main(): %.3f s\n",
                runsMedian(figures, "to_frame"));
    std::printf("start-up to the first painted frame, from main(): %.3f s\n",
                runsMedian(figures, "first_paint"));
    std::printf("start-up to the first painted frame, whole process: %.3f s (target < 1 s)\n",
                runsMedian(whole));
    printLoad();
    QDir(home).removeRecursively();
    return whole.size() == kRuns ? 0 : 1;
}
