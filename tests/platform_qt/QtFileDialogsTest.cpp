// The Qt file dialog as the program sets it up: named filters, and columns that show what they hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "qt/QtFileDialogs.h"

namespace {

TEST(QtFileDialogs, FiltersKeepTheirNamesOrGetTheirPatternsShown) {
    QFileDialog dialog;
    platform::FileDialogRequest request;
    // Names and patterns alternate between bars, and a double bar ends the list. A name that
    // already shows its pattern stays as it is, while "Pictures" gets its patterns in parentheses,
    // with the semicolon turned into the space that Qt expects.
    request.filter = "Vellumo_3D drawings (*.vlm)|*.vlm|Pictures|*.png;*.jpg|All files (*.*)|*.*||";
    request.defaultExtension = ".vlm";
    request.save = true;
    platform::prepareFileDialog(dialog, request);
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{"Vellumo_3D drawings (*.vlm)", "Pictures (*.png *.jpg)", "All files (*.*)"}));
    EXPECT_EQ(dialog.defaultSuffix(), "vlm");
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
}

TEST(QtFileDialogs, TheColumnsAreAsWideAsTheNamesAndDatesTheyShow) {
    // The fresh folder holds a single file, so row 0 of the view is the long name written below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longName =
        QStringLiteral("survey_of_the_northern_parcels_scanned_at_600_dpi_second_sheet.png");
    {
        QFile f(dir.filePath(longName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFileDialog dialog;
    platform::FileDialogRequest request;
    request.filter = "Pictures|*.png|All files (*.*)|*.*||";
    platform::prepareFileDialog(dialog, request);
    dialog.setDirectory(dir.path());
    dialog.show();
    // A tree view is found here when Qt draws the dialog itself in detail mode. A native dialog
    // has no such child widgets.
    QTreeView* view = nullptr;
    for (QTreeView* v : dialog.findChildren<QTreeView*>())
        if (v->isVisible()) view = v;
    ASSERT_NE(view, nullptr) << "the detail view of the program's own dialog";
    // The file shows once the dialog's file system model has read the folder.
    for (int i = 0; i < 200 && view->model()->rowCount(view->rootIndex()) == 0; ++i)
        QTest::qWait(10);
    // The wait above gives up after 200 rounds of 10 ms, about two seconds, so a folder that does
    // not load fails here instead of hanging.
    ASSERT_GT(view->model()->rowCount(view->rootIndex()), 0);
    // Lets the event loop run a little longer, so that column widths can settle after the rows
    // have arrived.
    QTest::qWait(20);
    const QFontMetrics metrics(view->font());
    EXPECT_GE(view->header()->sectionSize(0), metrics.horizontalAdvance(longName));
    // The date column holds its whole text.
    const QModelIndex date = view->model()->index(0, 3, view->rootIndex());
    const QString dateText = view->model()->data(date).toString();
    // An empty text has no width and would let the next check pass without showing anything.
    ASSERT_FALSE(dateText.isEmpty());
    EXPECT_GE(view->header()->sectionSize(3), metrics.horizontalAdvance(dateText));
    dialog.hide();
}

} // namespace
