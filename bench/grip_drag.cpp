// A grip drag over a full drawing of 450,000 elements, through the drawing view's own mouse events:
// the time from a mouse move to the repainted view (rubber lines in the back buffer, the changed
// part shown), and the repaint of the whole drawing after the release for reference. Each
// measurement in a fresh process; medians printed beside the machine's load. Target: a drag step
// under 16 ms (one frame at 60 Hz).
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchDrawing.h"
#include "BenchSeams.h"
#include "BenchTiming.h"
#include "Conversions.h"
#include "Document.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "PointInput.h"
#include "State.h"
#include "Zoom.h"
#include "qt/QtServices.h"

namespace {
using clock_type = std::chrono::steady_clock;

void send(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(view.mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
}

// What a click in the view leads to outside the interaction code: here only the repaint.
class ViewRepaint final : public PointInputServices {
  public:
    explicit ViewRepaint(CVellumo_3DView& view) : view_(view) {}
    void setOriginAttachPoint(int) override {}
    void setDestinationAttachPoint(int) override {}
    void invalidateView() override { view_.invalidate(); }

  private:
    CVellumo_3DView& view_;
};

int child(int argc, char** argv) {
    BenchSeams seams;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::QtServices services;
    const platform::ScopedSeam<platform::Services> servicesSeam(platform::services(), &services);
    theDocument().OnNewDocument();
    fillMixedDrawing(drawing.elementCapacity - 4);
    // The polygon whose corner is dragged, over the filled part of the sheet.
    addElement(typePolygonHeader, 0, 500, 300, 0, 0, 0, 0, 1, 6, 0);
    const int32_t header = drawing.elementCount;
    addElement(typePolygonVertex, 0, 900, 300, 0, 0, 0, 0, 0, 0, 0);
    addElement(typePolygonVertex, 0, 900, 700, 0, 0, 0, 0, 0, 0, 0);
    addElement(typePolygonVertex, 0, 500, 700, 0, 0, 0, 0, 0, 0, 0);

    CVellumo_3DView view;
    const platform::ScopedSeam<CVellumo_3DView> viewSeam(drawingView(), &view);
    view.resize(1935, 1095);
    view.show();
    QCoreApplication::processEvents();
    viewState.zoomScale = 1.0;
    viewState.scrollOriginX = viewState.scrollOriginY = 0;
    updateZoomDependents();
    ViewRepaint repaint(view);
    platform::ScopedSeam<PointInputServices> pointInput(pointInputServices(), &repaint);
    view.redrawNow();
    view.repaint();

    setInputMode(InputMode::pointer);
    drawing.elementList[static_cast<size_t>(header - 1)].setSelected(1);
    interaction.selectionActive = 1;
    interaction.multipleSelection = 0;
    interaction.selectedCount = 1;
    interaction.selectedIndex = header;
    interaction.selectionKind = SelectionKind::polygon;
    view.invalidate();
    view.repaint();

    // The corner at sheet (900, 700) is view pixel (900, 700) at one pixel per sheet unit.
    const QPoint grip(sheetToScreenX(900), sheetToScreenY(700));
    send(view, QEvent::MouseMove, grip, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    std::vector<double> steps;
    for (int i = 1; i <= 200; ++i) {
        const QPoint at = grip + QPoint((i * 7) % 300, (i * 5) % 200);
        const auto start = clock_type::now();
        send(view, QEvent::MouseMove, at, Qt::LeftButton);
        view.repaint();
        steps.push_back(seconds(clock_type::now() - start));
    }
    std::sort(steps.begin(), steps.end());
    reportFigure("step", steps[steps.size() / 2]);
    reportFigure("worst", steps.back());
    const QPoint end = grip + QPoint(40, 30);
    send(view, QEvent::MouseMove, end, Qt::LeftButton);
    const auto start = clock_type::now();
    send(view, QEvent::MouseButtonRelease, end, Qt::NoButton);
    view.repaint();
    reportFigure("release", seconds(clock_type::now() - start));
    const elemento& moved = drawing.elementList[static_cast<size_t>(header + 1)];
    reportFigure("moved", moved.x() != 900 ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isBenchChild(argc, argv)) return child(argc, argv);
    printLoad();
    constexpr int kRuns = 5;
    const Figures f = freshRuns(kRuns, {});
    std::printf(
        "grip drag over %d elements: %.2f ms per mouse move with its repaint (median of 200 moves; worst "
        "%.2f ms), target < 16 ms; the whole drawing repainted after the release %.1f ms; medians of %d "
        "fresh processes%s\n",
        kElementStoreCapacity, runsMedian(f, "step") * 1e3, runsMedian(f, "worst") * 1e3,
        runsMedian(f, "release") * 1e3, kRuns,
        runsMedian(f, "moved") == 1 ? "" : " (THE POINT DID NOT MOVE)");
    printLoad();
    return 0;
}
