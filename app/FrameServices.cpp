/*
 * Forwards most requests straight to the main frame, turning std::string into QString on the way.
 * The part with state is long work: setWaitCursor counts nested calls, showWorkProgress moves the
 * bar, and paintPendingWork lets waiting paints through before the work returns to the event loop.
 * Each setWaitCursor(true) needs its setWaitCursor(false), or the bar and the override cursor
 * stay.
 */
#include "FrameServices.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <QComboBox>
#include <QLineEdit>

#include "AboutDialog.h"
#include "DialogBars.h"
#include "DialogFields.h"
#include "DrawingView.h"
#include "DwgDxfCommands.h"
#include "Frame.h"
#include "MainFrame.h"
#include "RecentFiles.h"
#include "ResolutionDialog.h"

// Every repaint of the drawing comes here (documentWindow()->invalidateView()).
void QtFrameServices::invalidateView() {
    if (CVellumo_3DView* view = shownView())
        view->invalidate();
    else if (frame_.view())
        frame_.view()->update();
}

void QtFrameServices::invalidateBars() {
    frame_.syncScrollBars();
    frame_.leftBar()->update();
    frame_.bottomDock()->update();
    frame_.rightDock()->update();
}

void QtFrameServices::updateFrameTitle() {
    frame_.OnUpdateFrameTitle(true);
}

void QtFrameServices::setWindowText(const std::string& text) {
    frame_.setWindowTitle(QString::fromStdString(text));
}

void QtFrameServices::paintPendingWork(bool now) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // With now false, a call 20 ms after the last paint returns at once and one after 60 ms
    // paints. Before the first paint the timer is not valid, so that call paints too.
    if (!now && lastPaint_.isValid() && lastPaint_.elapsed() < 50) return;
    // Only user input is held back; timers and queued calls still run inside this line, so callers
    // must have their data in a consistent state.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lastPaint_.start();
}

void QtFrameServices::setWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Two nested pairs take the depth through 1, 2, 1, 0: the first call paints, the last
        // removes the bar. Qt stacks override cursors, so the inner calls must still push and pop
        // theirs.
        if (waitDepth_++ == 0) paintPendingWork(true);
        return;
    }
    if (waitDepth_ > 0 && --waitDepth_ == 0) {
        frame_.showProgress(-1);
        // The progress text ("Transformation: %100") gives way: the readout shows coordinates again.
        if (!progressText().empty()) {
            progressText().clear();
            lastProgressPercent() = -1;
            frame_.ShowCoordinateText(QString());
        }
    }
    QApplication::restoreOverrideCursor();
}

void QtFrameServices::showWorkProgress(int percent) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // The bar shows at once when it first appears, then as often as painting allows.
    const bool appearing = !frame_.bottomBar()->readout()->progressShown();
    // Clamped, so -5 shows as 0 and 120 as 100. A negative value must not get through, as -1 is
    // what setWaitCursor passes to remove the bar.
    frame_.showProgress(std::clamp(percent, 0, 100));
    paintPendingWork(appearing);
}

void QtFrameServices::emptyClipboard() {
    if (QClipboard* c = QApplication::clipboard()) c->clear();
}

void QtFrameServices::closeMainFrame() {
    CMainFrame* frame = &frame_;
    // Closing waits for a later pass of the event loop, so this call returns first. The frame is
    // the timer's context: if it is destroyed before then, the close is dropped.
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
}

void QtFrameServices::addRecentFile(const std::string& path) {
    recent_.add(QString::fromStdString(path));
    frame_.setRecentFiles(recent_.files());
}

void QtFrameServices::runDrawingParametersDialog() {
    runDrawingParametersSetup(&frame_);
}

void QtFrameServices::setUndoMenuText(const std::string& text) {
    frame_.setUndoMenuText(QString::fromStdString(text));
}
void QtFrameServices::resetToolBars() {
    frame_.resetToolBars();
}
void QtFrameServices::resetAttributeMenus() {
    frame_.resetAttributeMenus();
}
void QtFrameServices::resetMenuChecks() {
    frame_.resetMenuChecks();
}
void QtFrameServices::applyStoredAttributes() {
    frame_.applyStoredAttributes();
}
void QtFrameServices::rebuildColorMenu(const std::vector<std::string>& names) {
    frame_.rebuildColorMenu(names);
}
void QtFrameServices::setXyzMenusEnabled(bool enabled) {
    frame_.setXyzMenusEnabled(enabled);
}

void QtFrameServices::relayoutAfterZoom() {
    frame_.syncScrollBars();
}
void QtFrameServices::relayout(int width, int height) {
    frame_.relayout(width, height);
}
void QtFrameServices::showCoordinateText(const std::string& text) {
    frame_.ShowCoordinateText(QString::fromStdString(text));
}

void QtFrameServices::showContextMenu(int globalX, int globalY) {
    frame_.showViewContextMenu(QPoint(globalX, globalY));
}

void QtFrameServices::showProgressText(const std::string& text) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    frame_.ShowCoordinateText(QString::fromStdString(text));
    // Draws this one widget at once without handling other events, unlike paintPendingWork.
    frame_.bottomBar()->readout()->repaint();
}

void QtFrameServices::showProgressPercent(int percent) {
    showWorkProgress(percent);
}

bool QtFrameServices::chooseResolution(const std::string& path, int& resolution) {
    CRisoluzioneUtenteDlg dialog(&frame_, path);
    int typed = 0;
    // Reads the edit line, so a typed number counts as well as a listed one. The value waits in
    // typed, which leaves resolution untouched on cancel; the range 1 to 10000 makes the cast to
    // int lossless.
    dialog.checkInput = [&dialog, &typed] {
        long long value = 0;
        if (!readIntegerField(dialog.combo()->lineEdit(), QStringLiteral("Points/Inch Resolution"), 1, 10000,
                              value))
            return false;
        typed = static_cast<int>(value);
        return true;
    };
    if (appDialogs()->runModal(dialog) != QDialog::Accepted) return false;
    resolution = typed;
    return true;
}
