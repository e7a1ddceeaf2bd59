#include "AppFixture.h"

#include <QApplication>
#include <QSettings>

#include "ElementBuilder.h"
#include "Undo.h"
#include "TestSupport.h"

void AppTest::SetUp() {
    QCoreApplication::setOrganizationName(QStringLiteral("Vellumo"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellumo_3D"));
    QSettings().clear();
    setAppDialogs(&appDialogsAnswers);
    // The drawing is program-wide: a new start has no file, whatever an earlier test left.
    drawing.currentFileName.clear();
    drawing.currentFilePath.clear();
    theDocument().documentPath.clear();
    theDocument().OnNewDocument();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = makeTempDir(std::string(info->test_suite_name()) + "_" + info->name());
}

void AppTest::TearDown() {
    app.reset();
    setAppDialogs(nullptr);
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void AppTest::start(const QStringList& arguments) {
    app = std::make_unique<CVellumo_3DApp>();
    ASSERT_TRUE(app->InitInstance(arguments));
}

void AppTest::choose(int id) {
    QAction* a = frame().action(id);
    if (!a) a = frame().toolbarAction(id);
    ASSERT_NE(a, nullptr) << id;
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
}

void AppTest::drawSegment(double x) {
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeSegment, 0, x, 100, 0, x + 50, 200, 0, 1, 0, 191);
    setUndoKind(UndoKind::add);
}

std::string AppTest::tempPath(const std::string& name) { return dir + "/" + name; }
