/*
 * Runs the application inside a test and drives it as a user would, with commands, mouse events
 * and drops. SetUp resets the program-wide state, start builds the application on the fixture's
 * doubles, and TearDown destroys it and clears leftover pointer and cursor state. Helpers that
 * reach the frame need start to have succeeded first. ProgressWatch listens to the progress bar
 * during long work, and its findings are checked afterwards.
 */
#include "AppFixture.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <algorithm>

#include "DialogBars.h"

#include "ElementBuilder.h"
#include "Feedback.h"
#include "TestSupport.h"
#include "Undo.h"

ProgressWatch::ProgressWatch(CMainFrame& frame) {
    bar_ = frame.bottomBar()->readout()->findChild<QProgressBar*>();
    EXPECT_NE(bar_, nullptr);
    // A constructor can't use ASSERT, so the failure is recorded and the setup skipped;
    // expectMovedAndTakenDown then stops at its own null test.
    if (!bar_) return;
    bar_->installEventFilter(this);
    // With `this` as context the connection ends together with the watch.
    connect(bar_, &QProgressBar::valueChanged, this, [this](int value) {
        values.push_back(value);
        const QCursor* cursor = QApplication::overrideCursor();
        if (!cursor || cursor->shape() != Qt::WaitCursor) ++stepsWithoutWaitCursor;
    });
}

ProgressWatch::~ProgressWatch() {
    // The bar must still exist here, so a watch has to end before the application is reset.
    if (bar_) bar_->removeEventFilter(this);
}

bool ProgressWatch::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the bar still paints itself.
    return false;
}

void ProgressWatch::expectMovedAndTakenDown(size_t steps) const {
    ASSERT_NE(bar_, nullptr);
    EXPECT_GE(values.size(), steps) << "the bar moved in steps: " << ::testing::PrintToString(values);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "the bar never goes back";
    // The last step need not be the maximum: 90 is enough.
    if (!values.empty()) EXPECT_GE(values.back(), 90);
    EXPECT_GT(paints, 0) << "the bar was painted while the work ran";
    EXPECT_EQ(stepsWithoutWaitCursor, 0);
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

void AppTest::SetUp() {
    // QSettings finds its store by these two names, so they are set before the clear; otherwise
    // another store would be emptied.
    QCoreApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    QSettings().clear();
    // The drawing is program-wide: a new start has no file, whatever an earlier test left.
    drawing.currentFileName.clear();
    drawing.currentFilePath.clear();
    theDocument().documentPath.clear();
    // Tests that set a selection by hand leave the kind alone; a mesh selected by an earlier test
    // must not make it look like a mesh selection, which attribute changes pass over.
    interaction.selectionKind = 0;
    theDocument().OnNewDocument();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = makeTempDir(std::string(info->test_suite_name()) + "_" + info->name());
}

void AppTest::TearDown() {
    // The modifiers of the last click stay "held" for the window system until an event says
    // otherwise, and a move to where the pointer already is delivers none: two moves to different
    // places, so the next test starts with no key held wherever this one left the pointer.
    if (app && app->mainFrame() && app->mainFrame()->windowHandle()) {
        QTest::mouseMove(app->mainFrame()->windowHandle(), QPoint(1, 1));
        QTest::mouseMove(app->mainFrame()->windowHandle(), QPoint(2, 2));
    }
    // The application goes first, while the doubles it was given still exist.
    app.reset();
    // Override cursors form a stack and each restore removes one, so a single call might leave
    // some for the next test.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void AppTest::start(const QStringList& arguments) {
    ServiceOverrides doubles;
    doubles.services = &services.recorder;
    doubles.fileDialogs = &dialogs.dialogs;
    doubles.appDialogs = &appDialogsAnswers;
    app = std::make_unique<CVellumo_3DApp>(doubles);
    // A failed ASSERT leaves only this helper; the test body goes on unless it checks for the
    // failure.
    ASSERT_TRUE(app->InitInstance(arguments));
}

void AppTest::choose(int id) {
    QAction* a = frame().action(id);
    if (!a) a = frame().toolbarAction(id);
    ASSERT_NE(a, nullptr) << id;
    // Triggering a disabled action does nothing, so without this test a command that is greyed out
    // would go unnoticed.
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
}

void AppTest::drawSegment(double x) {
    // The count is taken before the element is added, so it marks where the addition began. Both
    // ends shift with x: 100 gives 100,100 and 150,200.
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeSegment, 0, x, 100, 0, x + 50, 200, 0, 1, 0, 191);
    setUndoKind(UndoKind::add);
}

std::string AppTest::tempPath(const std::string& name) {
    return dir + "/" + name;
}

QPoint AppTest::inWindow(QPoint p) {
    return frame().view()->mapTo(&frame(), p);
}

void AppTest::click(QPoint p) {
    // Events go to the top-level window rather than to the view, so the point must be in the
    // frame's coordinates.
    QTest::mouseMove(frame().windowHandle(), inWindow(p));
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, inWindow(p));
}

void AppTest::drop(const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPointF at(frame().width() / 2.0, frame().height() / 2.0);
    // A drop is preceded by an enter event that the target has to accept. Both events point to the
    // same `mime`, which must outlive them.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&frame(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&frame(), &event);
    EXPECT_TRUE(event.isAccepted());
}

void AppTest::drop(const std::string& path) {
    drop(QStringList{QString::fromStdString(path)});
}

std::string AppTest::lastMessage() {
    return messages().messages.empty() ? "" : messages().messages.back().text;
}

void AcceptingDialogsTest::SetUp() {
    AppTest::SetUp();
    // The dialog is never run: its title is noted and it counts as accepted with the values it was
    // opened with.
    appDialogsAnswers.modal = [this](QDialog& d) {
        shown.push_back(d.windowTitle().toStdString());
        return int(QDialog::Accepted);
    };
}

void AcceptingDialogsTest::TearDown() {
    // Cleared before the base tears down, so a dialog raised while the application closes is
    // rejected and not recorded.
    appDialogsAnswers.modal = nullptr;
    AppTest::TearDown();
}

void AppTest::doubleClick(QPoint p) {
    QTest::mouseMove(frame().windowHandle(), inWindow(p));
    QTest::mouseDClick(frame().windowHandle(), Qt::LeftButton, {}, inWindow(p));
}
