// The program started with a DXF file of 100,000 entities (release 2000) on its command line, to
// its first painted frame: each run is a fresh process (this program started again as the
// program, with its dialogs answered, ending at the view's first paint), timed whole from the
// start of the process to its end, and from its main() to the first frame. Where LibreCAD is
// installed, `librecad dxf2pdf` renders the same file in turn with ours in the same run and the
// ratio is printed. Medians of 5 runs, with the machine's load.
// Usage: bench_dxf_import [entities]
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AboutDialog.h"
#include "Application.h"
#include "BenchProgram.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "DwgDxfCommands.h"
#include "FileDialogs.h"
#include "KitFiles.h"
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
// first painted frame. Prints the elements made.
int runProgram(int argc, char** argv, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    platform::ScopedRecordingServices services;
    platform::ScopedFileDialogs fileDialogs;
    // The About box is skipped and the import's dialogs are accepted as a user would with Enter.
    struct AcceptingDialogs : AnsweringAppDialogs {
        int runModal(QDialog&) override { return QDialog::Accepted; }
    } dialogs;
    setAppDialogs(&dialogs);
    const bool painted = runProgramToFirstPaint(path);
    reportFigure("first_frame", seconds(std::chrono::steady_clock::now() - start));
    reportFigure("elements", drawing.elementCount - 2);
    if (!services.recorder.messages.empty())
        std::fprintf(stderr, "message: %s\n", services.recorder.messages.front().text.c_str());
    std::fflush(stdout);
    // The whole process ends here: what is left is the shut-down of an ending process.
    std::_Exit(painted ? 0 : 1);
}

// The wall time of one run of a command line, in seconds; negative when it failed.
double timeCommand(const std::vector<std::string>& args, std::string* output = nullptr) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        // The other program's chatter stays out of the figures.
        if (!output) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = seconds(std::chrono::steady_clock::now() - start);
    if (output) *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double medianOf(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (isBenchChild(argc, argv)) return argc == 3 ? runProgram(1, argv, argv[2]) : 1;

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
    Figures figures;
    std::vector<double> ours, theirs;
    bool theirsFailed = !librecad;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!freshRun({path}, figures)) {
            std::printf("the program failed\n");
            return 1;
        }
        ours.push_back(seconds(std::chrono::steady_clock::now() - start));
        if (!theirsFailed) {
            const double t = timeCommand({"librecad", "dxf2pdf", "-a", path});
            if (t < 0)
                theirsFailed = true;
            else
                theirs.push_back(t);
        }
    }
    const double program = medianOf(ours);
    std::printf("elements made: %.0f\n", runsMedian(figures, "elements"));
    std::printf(
        "program started with the file to its first painted frame (whole process): %.3f s (median of 5)\n",
        program);
    std::printf("  of which from main() to the first frame: %.3f s\n", runsMedian(figures, "first_frame"));
    if (!librecad) {
        std::printf("librecad not installed: no comparison\n");
    } else if (theirsFailed) {
        std::printf("librecad dxf2pdf failed\n");
    } else {
        const double lc = medianOf(theirs);
        std::printf("librecad dxf2pdf of the same file: %.3f s (median of 5)\n", lc);
        std::printf("LibreCAD / program: %.1f x (target: at least 10 x)\n", lc / program);
    }
    printLoad();
    if (!std::getenv("VELLUMO_BENCH_KEEP")) QDir(home).removeRecursively();
    return 0;
}
