// Mouse feedback and queries over a full drawing of 450,000 elements: the time per mouse move while
// a segment, a polygon and a circle are drawn (cross and rubber band in the view's back buffer),
// and the time of a pick, a snap and a window selection. Each run is a fresh process, as a user
// starts the program; the figures are medians of 5 runs.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Document.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Feedback.h"
#include "PointInput.h"
#include "Selection.h"
#include "Snapping.h"
#include "State.h"
#include "ViewInput.h"
#include "Zoom.h"
#include "qt/QtServices.h"

namespace {
using clock_type = std::chrono::steady_clock;

double msSince(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

void fill() {
    fillMixedDrawing();
}

// A plain move leaves the button at the event's default; only an event with a press names the left
// button.
PointerEvent pointerAt(double x, double y, Press press) {
    PointerEvent e;
    e.x = x;
    e.y = y;
    e.press = press;
    if (press != Press::none) e.button = PointerButton::left;
    return e;
}

// Moves the mouse along a zigzag through the view; reports the mean and worst time per move.
void moves(const char* name, int count) {
    double total = 0, worst = 0;
    for (int i = 0; i < count; ++i) {
        // The two strides wrap separately, so x runs over 50 to 1549 and y over 50 to 849, inside
        // the 1935 x 1095 view. Move 61 is at (477, 843); move 62 wraps y and lands at (484, 56).
        // The pair repeats only after 12000 moves, so no position comes twice in a phase.
        const double x = 50 + (i * 7) % 1500, y = 50 + (i * 13) % 800;
        const auto start = clock_type::now();
        viewTrackMouse(pointerAt(x, y, Press::none));
        const double ms = msSince(start);
        total += ms;
        worst = std::max(worst, ms);
    }
    reportFigure((std::string(name) + "Mean").c_str(), total / count);
    reportFigure((std::string(name) + "Worst").c_str(), worst);
}

// Runs `f` `repeats` times and reports the mean and the best under `name` with "Mean" and "Best"
// appended, the keys main looks up. `repeats` must be at least 1, since the total is divided by
// it.
template <class F> void timed(const char* name, F&& f, int repeats = 5) {
    double best = 1e99, total = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = clock_type::now();
        f();
        const double ms = msSince(start);
        best = std::min(best, ms);
        total += ms;
    }
    reportFigure((std::string(name) + "Mean").c_str(), total / repeats);
    reportFigure((std::string(name) + "Best").c_str(), best);
}

int child(int argc, char** argv) {
    BenchSeams seams;
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // A platform already set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::QtServices services;
    // Declared after the services it points to, so it is destroyed before them; the view and its
    // seam below follow the same order.
    const platform::ScopedSeam<platform::Services> servicesSeam(platform::services(), &services);
    theDocument().OnNewDocument();
    fill();
    reportFigure("elements", drawing.elementCount);

    CVellumo_3DView view;
    const platform::ScopedSeam<CVellumo_3DView> viewSeam(drawingView(), &view);
    view.resize(1935, 1095);
    view.show();
    // Handles the events that show() and resize() queued, so that their work does not fall into
    // the first timing.
    QCoreApplication::processEvents();
    // A fixed zoom and scroll origin make the same pixel mean the same place in the drawing in
    // every run. The dependents are updated after all three values are set.
    viewState.zoomScale = 1.0;
    viewState.scrollOriginX = viewState.scrollOriginY = 0;
    updateZoomDependents();
    const auto renderStart = clock_type::now();
    view.redrawNow();
    reportFigure("render", msSince(renderStart));

    setInputMode(InputMode::digitize);
    drawing.currentThickness = 2;
    setDrawCommand(DrawCommand::segment);
    // The click at (400, 400) gives the segment its first point, so each of the following moves
    // has a rubber band to redraw.
    const PointerEvent first = pointerAt(400, 400, Press::single);
    viewTrackMouse(first);
    viewLeftClick(first);
    moves("segment", 5000);

    drawing.currentThickness = 1;
    // Drops the unfinished segment and its feedback before the command changes, so that the
    // circle's moves do not start with the segment's rubber band.
    setDrawState(DrawState::idle);
    view.interactionSession().feedback = {};
    setDrawCommand(DrawCommand::circle);
    interaction.curveInputMethod = 0;
    const PointerEvent centre = pointerAt(800, 500, Press::single);
    viewTrackMouse(centre);
    viewLeftClick(centre);
    moves("circle", 2000);

    // Here no click follows the reset, so there is no first point and the moves show the cross
    // alone.
    setDrawState(DrawState::idle);
    view.interactionSession().feedback = {};
    setDrawCommand(DrawCommand::segment);
    moves("cross", 5000);

    NullCanvas none;
    InteractionSession& session = view.interactionSession();
    setInputMode(InputMode::pointer);
    KeyModifiers alt;
    alt.alt = true; // no window drag after a miss: the pure scan
    timed("pickEmpty", [&] {
        point3 p{20000, 20000, 0};
        clickSelection(session, p, alt, none);
    });
    timed("pickFirst", [&] {
        point3 p{4, 1.5, 0};
        clickSelection(session, p, alt, none);
    });
    interaction.snapToPoints = 1;
    // The coordinates are set inside the lambda, so every repeat asks from the same position,
    // whatever the query leaves in them.
    timed("snapNone", [] {
        double x = 20000, y = 20000, z = 0;
        snapToExistingPoint(x, y, z);
    });
    timed("snapLast", [] {
        // The count itself, not count - 1, is the index of the last element here.
        const elemento& e = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
        double x = e.x(), y = e.y(), z = 0;
        snapToExistingPoint(x, y, z);
    });
    // The time covers the start, the move and the end of the drag together; "windowScan" below
    // times the selection alone on the same 100 to 300 rectangle, for comparison.
    timed("window", [&] {
        beginWindowDrag(session, 100, 100, none);
        moveWindowDrag(session, 300, 300, none);
        endWindowDrag(session, none);
    });
    timed("windowScan", [&] { selectInWindow(PixelRect{100, 100, 300, 300}); });
    timed("windowEmpty", [&] {
        beginWindowDrag(session, 100, 1090, none);
        moveWindowDrag(session, 102, 1092, none);
        endWindowDrag(session, none);
    });
    // Two repeats instead of the default five, so this mean rests on two calls in each process.
    timed(
        "selectAll", [&] { selectAll(session, false, none); }, 2);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A child process measures and leaves here; the parent only starts the children and prints,
    // and needs no QApplication.
    if (isBenchChild(argc, argv)) return child(argc, argv);
    printLoad();
    const int runs = 5;
    // Each figure is gathered once per process, and the median is taken over the five processes. A
    // printed "worst" is therefore the median of five worst moves, not the slowest move of all.
    const Figures f = freshRuns(runs, {});
    std::printf("elements: %.0f; medians of %d runs, each in a fresh process\n", runsMedian(f, "elements"),
                runs);
    std::printf("one full render for reference: %.1f ms\n", runsMedian(f, "render"));
    // The names must match those given to moves() in the child, since the keys are built from
    // them: "segment" is looked up as "segmentMean" and "segmentWorst".
    const struct {
        const char* name;
        const char* what;
    } moveKinds[] = {
        {"segment", "segment rubber band"}, {"circle", "circle rubber band"}, {"cross", "cross only"}};
    for (const auto& m : moveKinds)
        std::printf("mouse move, %s: %.4f ms mean, %.3f ms worst (target < 2 ms)\n", m.what,
                    runsMedian(f, std::string(m.name) + "Mean"),
                    runsMedian(f, std::string(m.name) + "Worst"));
    // These names pair in the same way with the timed() calls, with "Mean" and "Best" as endings.
    // The targets are only printed; nothing compares the figures with them.
    const struct {
        const char* name;
        const char* what;
        const char* target;
    } queries[] = {
        {"pickEmpty", "pick, click on empty space", "target < 10 ms"},
        {"pickFirst", "pick, hit on the first element", "target < 10 ms"},
        {"snapNone", "snap query, no point near", "target < 10 ms"},
        {"snapLast", "snap query, last element's point", "target < 10 ms"},
        {"window", "window selection at the release", "target < 10 ms"},
        {"windowScan", "window selection, the scan alone", "for information"},
        {"windowEmpty", "window selection, a window with nothing inside", "target < 10 ms"},
        {"selectAll", "select all (flags, box, highlight figures)", "for information"},
    };
    for (const auto& q : queries)
        std::printf("%s: %.3f ms mean, %.3f ms best (%s)\n", q.what,
                    runsMedian(f, std::string(q.name) + "Mean"), runsMedian(f, std::string(q.name) + "Best"),
                    q.target);
    // Printed again at the end, so that a change of load during the runs can be seen beside the
    // figures.
    printLoad();
    return 0;
}
