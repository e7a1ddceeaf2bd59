// Start-up to the first painted frame with a drawing of 100,000 elements named on the command line,
// against an empty start (no file). Each run is a fresh process, as a user starts the program: this
// benchmark starts itself again as the program (its own start-up order, the About box answered
// through the dialog seam), and the run ends at the view's first paint. The whole process is timed
// from the outside, and the child reports the time from its main() to the frame. The drawing has real
// proportions (one text in eight, of a few dozen strings in three faces, three heights and four
// angles). Medians of 7 runs of each, taking turns, with the machine's load.
#include <QApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "AboutDialog.h"
#include "AppDialogsDouble.h"
#include "Application.h"
#include "BenchDrawing.h"
#include "BenchProgram.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "FileDialogs.h"
#include "PlatformDoubles.h"
#include "Services.h"
#include "State.h"

namespace {

// A few dozen distinct texts in three faces, three heights and four angles: on a first frame every
// distinct face, size, angle and string is shaped once.
const char* const kTexts[] = {
    "Parcel 1204", "Parcel 1205", "Parcel 1206",  "Via Roma",    "Via Verdi",   "Strada Vecchia",
    "Fosso Nero",  "Canale",      "Cabina ENEL",  "Pozzo",       "Recinzione",  "Muro di cinta",
    "Confine",     "Sub 3",       "Sub 4",        "Sub 5",       "Foglio 12",   "Mappale 88",
    "Mappale 89",  "Mappale 90",  "Quota 112.45", "Quota 113.1", "Quota 114.8", "Vigneto",
    "Seminativo",  "Bosco",       "Fabbricato",   "Tettoia",     "Corte",       "Area urbana",
    "Strada vic.", "Ponte",       "Scolina",      "Capezzagna",  "Pilone 7",    "Caposaldo 3"};
const char* const kFaces[] = {"Arial", "Times New Roman", "Courier New"};

// A drawing of real proportions over the sheet: segments, polygons, circles, arcs, markers and one
// text in eight (12.5 %).
void buildDrawing(int target) {
    theDocument().OnNewDocument();
    DrawingMix mix;
    // Seven steps make eight elements, one of them a text.
    mix.round = {MixStep::segment,  MixStep::marker, MixStep::circle, MixStep::arc,
                 MixStep::triangle, MixStep::text,   MixStep::segment};
    mix.originX = mix.originY = 50;
    mix.stepX = 20;
    mix.stepY = 8;
    mix.columns = 400;
    mix.segmentDx = 15;
    mix.segmentDy = 6;
    mix.radius = 5;
    mix.triangleSide = 8;
    mix.pattern = 191;
    mix.triangleColor = 5;
    mix.text = [](int i, double x, double y) {
        const int t = i / 7;
        LogFont& font = drawing.textFont;
        std::memset(font.faceName, 0, sizeof font.faceName);
        std::strcpy(font.faceName, kFaces[t % 3]);
        font.height = -(25 + 10 * (t / 3 % 3));
        font.weight = 400;
        addElement(typeText, 0, x, y, 0, 0, 0, 0, 0, static_cast<uint16_t>(t % 5),
                   static_cast<uint16_t>(100 * (t / 9 % 4)), kTexts[t % std::size(kTexts)]);
    };
    fillDrawing(mix, target);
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
    ServiceOverrides doubles;
    doubles.services = &services.recorder;
    doubles.fileDialogs = &fileDialogs.dialogs;
    doubles.appDialogs = &dialogs;
    double toFrame = 0;
    const bool painted = runProgramToFirstPaint(
        path, doubles, [&] { toFrame = seconds(std::chrono::steady_clock::now() - start); });
    reportFigure("to_frame", toFrame);
    reportFigure("first_paint", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("elements", drawing.elementCount);
    reportFigure("resident", residentBytes());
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
    int texts = 0;
    {
        platform::ScopedRecordingServices services;
        const int target = argc > 1 ? std::atoi(argv[1]) : 100000;
        buildDrawing(target);
        for (int32_t k = 3; k <= drawing.elementCount; ++k)
            texts += drawing.elementList[k - 1].type() == typeText;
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
    // The drawing and an empty start take turns, so that both meet the same moments of the machine.
    constexpr int kRuns = 7;
    Figures figures, emptyFigures;
    std::vector<double> whole, empty;
    for (int i = 0; i < kRuns; ++i) {
        for (const bool withDrawing : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            if (freshRun({withDrawing ? path : std::string()}, withDrawing ? figures : emptyFigures))
                (withDrawing ? whole : empty).push_back(seconds(std::chrono::steady_clock::now() - start));
            else
                std::fprintf(stderr, "a run failed\n");
        }
    }
    std::printf(
        "elements in the drawing: %.0f, of them texts: %d (About boxes answered: %.0f); medians of %d "
        "runs each, every run a fresh process\n",
        runsMedian(figures, "elements"), texts, runsMedian(figures, "about_boxes"), kRuns);
    std::printf("start-up to the frame shown (file read), from main(): %.3f s\n",
                runsMedian(figures, "to_frame"));
    std::printf("start-up to the first painted frame, from main(): %.3f s (empty start %.3f s)\n",
                runsMedian(figures, "first_paint"), runsMedian(emptyFigures, "first_paint"));
    const double withDrawing = runsMedian(whole), emptyStart = runsMedian(empty);
    std::printf("start-up to the first painted frame, whole process: %.3f s (target < 1 s): %s\n",
                withDrawing, verdict(withDrawing < 1.0));
    std::printf("empty start to the first painted frame, whole process: %.3f s\n", emptyStart);
    const double ratio = emptyStart > 0 ? withDrawing / emptyStart : 0;
    std::printf("with the drawing / empty start: %.2f x (target <= 1.5 x): %s\n", ratio,
                verdict(ratio > 0 && ratio <= 1.5));
    // What the open drawing costs in memory beyond an empty start, against its records alone.
    const double records = runsMedian(figures, "elements") * sizeof(elemento);
    const double extra = runsMedian(figures, "resident") - runsMedian(emptyFigures, "resident");
    std::printf("memory at the first frame: %.1f MB more than an empty start, for %.1f MB of records: %.2f x "
                "(target <= 1.3 x): %s\n",
                extra / 1048576, records / 1048576, extra / records, verdict(extra <= 1.3 * records));
    printLoad();
    QDir(home).removeRecursively();
    return whole.size() == kRuns && empty.size() == kRuns ? 0 : 1;
}
