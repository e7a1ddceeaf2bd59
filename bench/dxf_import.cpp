// The program started with a DXF file of 100,000 entities (release 2000) on its command line: to its
// first painted frame, and printing the drawing to a PDF file through File > Print. Each run is a
// fresh process (this program started again as the program, with its dialogs answered), timed whole
// from the start of the process to its end. Where LibreCAD is installed, `librecad dxf2pdf` prints
// the same file to PDF in turn with ours in the same run: the same job, and its ratio is printed.
// Medians of 5 runs, with the machine's load.
// Usage: bench_dxf_import [entities]
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AboutDialog.h"
#include "AppDialogsDouble.h"
#include "Application.h"
#include "BenchProgram.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "CommandIds.h"
#include "DwgDxfCommands.h"
#include "FileDialogs.h"
#include "KitFiles.h"
#include "MainFrame.h"
#include "PlatformDoubles.h"
#include "PrintCommands.h"
#include "Services.h"
#include "State.h"

namespace {

// Lines, circles, arcs, lightweight polylines and texts spread over a few layers, in metres.
void writeSample(const std::string& path, int count) {
    auto db = kit::Database::createDatabase();
    for (int i = 0; i < 10; ++i) {
        kit::LayerRecord l;
        l.name = "L" + std::to_string(i);
        l.colorIndex = static_cast<int16_t>(1 + i);
        db->addLayer(l);
    }
    for (int i = 0; i < count; ++i) {
        const double x = (i % 300) * 2.0, y = (i / 300) * 1.0;
        kit::EntityPtr e;
        switch (i % 5) {
        case 0: {
            auto l = std::make_unique<kit::Line>();
            l->start = {x, y, 0};
            l->end = {x + 1.5, y + 0.6, 0};
            e = std::move(l);
            break;
        }
        case 1: {
            auto c = std::make_unique<kit::Circle>();
            c->center = {x, y, 0};
            c->radius = 0.4;
            e = std::move(c);
            break;
        }
        case 2: {
            auto a = std::make_unique<kit::Arc>();
            a->center = {x, y, 0};
            a->radius = 0.5;
            a->startAngle = 0.3;
            a->endAngle = 2.0;
            e = std::move(a);
            break;
        }
        case 3: {
            auto p = std::make_unique<kit::Polyline>();
            p->vertices = {{{x, y, 0}}, {{x + 1, y, 0}}, {{x + 1, y + 0.8, 0}}, {{x, y + 0.8, 0}}};
            p->closed = true;
            e = std::move(p);
            break;
        }
        default: {
            auto t = std::make_unique<kit::Text>();
            t->position = {x, y, 0};
            t->height = 0.3;
            t->textString = "P" + std::to_string(i);
            e = std::move(t);
            break;
        }
        }
        e->layerIndex = 1 + i % 10;
        e->color = i % 7 == 0 ? kit::Color::byAci(static_cast<int16_t>(1 + i % 250)) : kit::Color::byLayer();
        db->append(std::move(e));
    }
    kit::writeFile(*db, path, kit::SaveType::Dxf, 23);
}

// The program itself, in this process: started with the file, its dialogs accepted, ended at the
// first painted frame or, given `pdf`, once File > Print has printed the drawing to that PDF file as a
// user would (the Print dialog answered with its PDF entry, the file dialog with the name).
int runProgram(int argc, char** argv, const std::string& path, const std::string& pdf) {
    const auto start = std::chrono::steady_clock::now();
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::ScopedRecordingServices services;
    platform::ScopedFileDialogs fileDialogs;
    fileDialogs.dialogs.answers = {pdf};
    // The About box is skipped and the import's dialogs are accepted as a user would with Enter.
    struct AcceptingDialogs : AnsweringAppDialogs {
        int runModal(QDialog& d) override {
            if (auto* print = dynamic_cast<PrintDestinationDialog*>(&d))
                print->destinations->setCurrentIndex(
                    print->destinations->findText(PrintDestinationDialog::pdfEntry()));
            return QDialog::Accepted;
        }
    } dialogs;
    ServiceOverrides doubles;
    doubles.services = &services.recorder;
    doubles.fileDialogs = &fileDialogs.dialogs;
    doubles.appDialogs = &dialogs;
    CVellumo_3DApp* app = nullptr;
    bool done = runProgramToFirstPaint(path, doubles, {}, &app);
    reportFigure("first_frame", seconds(std::chrono::steady_clock::now() - start));
    if (done && !pdf.empty()) {
        done =
            app->mainFrame()->runCommand(cmd::filePrint) && QFileInfo(QString::fromStdString(pdf)).size() > 0;
        reportFigure("printed", seconds(std::chrono::steady_clock::now() - start));
    }
    reportFigure("elements", drawing.elementCount - 2);
    if (!services.recorder.messages.empty())
        std::fprintf(stderr, "message: %s\n", services.recorder.messages.front().text.c_str());
    std::fflush(stdout);
    // The whole process ends here: what is left is the shut-down of an ending process.
    std::_Exit(done ? 0 : 1);
}

constexpr int kRuns = 5;

double medianOf(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (isBenchChild(argc, argv)) return argc == 4 ? runProgram(1, argv, argv[2], argv[3]) : 1;

    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString home = QDir::temp().filePath(QStringLiteral("vellumo-bench-dxf-import"));
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    setenv("XDG_CONFIG_HOME", QDir(home).filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", QDir(home).filePath("data").toUtf8().constData(), 1);
    QDir::setCurrent(home);
    const std::string path = QDir(home).filePath("sample.dxf").toStdString();
    writeSample(path, count);
    std::printf("file: %d entities, release 2000\n", count);
    printLoad();

    const bool librecad = std::system("command -v librecad >/dev/null 2>&1") == 0;
    const std::string ourPdf = QDir(home).filePath("ours.pdf").toStdString(),
                      // dxf2pdf names its PDF after the DXF file.
        theirPdf = QDir(home).filePath("sample.pdf").toStdString();
    Figures opened, printed;
    std::vector<double> ourFrame, ourPrint, theirs;
    bool theirsFailed = !librecad;
    // Ours opening to the first frame, ours printing to PDF and LibreCAD printing to PDF take turns.
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!freshRun({path, ""}, opened)) {
            std::printf("the program failed to open the file\n");
            return 1;
        }
        ourFrame.push_back(seconds(std::chrono::steady_clock::now() - start));
        QFile::remove(QString::fromStdString(ourPdf));
        start = std::chrono::steady_clock::now();
        if (!freshRun({path, ourPdf}, printed)) {
            std::printf("the program failed to print the file to PDF\n");
            return 1;
        }
        ourPrint.push_back(seconds(std::chrono::steady_clock::now() - start));
        if (!theirsFailed) {
            QFile::remove(QString::fromStdString(theirPdf));
            const double t = timeCommand({"librecad", "dxf2pdf", "-a", path});
            if (t < 0 || QFileInfo(QString::fromStdString(theirPdf)).size() == 0)
                theirsFailed = true;
            else
                theirs.push_back(t);
        }
    }
    const double frame = medianOf(ourFrame), print = medianOf(ourPrint);
    std::printf("elements made: %.0f; medians of %d runs, each a fresh process\n",
                runsMedian(opened, "elements"), kRuns);
    std::printf("program started with the file, to its first painted frame (whole process): %.3f s\n", frame);
    std::printf("  of which from main() to the first frame: %.3f s\n", runsMedian(opened, "first_frame"));
    std::printf(
        "program started with the file, printed to a PDF file by File > Print (whole process): %.3f s "
        "(PDF %lld bytes)\n",
        print, static_cast<long long>(QFileInfo(QString::fromStdString(ourPdf)).size()));
    if (!librecad) {
        std::printf("librecad not installed: no comparison\n");
    } else if (theirsFailed) {
        std::printf("librecad dxf2pdf failed\n");
    } else {
        const double lc = medianOf(theirs);
        std::printf("librecad dxf2pdf of the same file (whole process): %.3f s (PDF %lld bytes)\n", lc,
                    static_cast<long long>(QFileInfo(QString::fromStdString(theirPdf)).size()));
        // The same job on both sides: a DXF file in, a PDF file of it out.
        std::printf("DXF to PDF, LibreCAD / program: %.2f x\n", lc / print);
        // LibreCAD has no command that opens a file to a frame and stops; its DXF to PDF, which reads
        // and draws the file and writes the page, is the nearest whole job.
        std::printf("opening to the first frame against LibreCAD's DXF to PDF, LibreCAD / program: %.1f x\n",
                    lc / frame);
    }
    printLoad();
    if (!std::getenv("VELLUMO_BENCH_KEEP")) QDir(home).removeRecursively();
    return 0;
}
