#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>
#include <set>

#include "AttributeMenus.h"
#include "DialogBars.h"

#include "AppFixture.h"

namespace {

class CommandTableTest : public AppTest {};

TEST(CommandTable, IdsAreUniqueAndEveryRowIsWellFormed) {
    std::set<int> ids;
    for (const MenuRow& row : menuTable()) {
        if (row.kind == MenuRowKind::item) {
            EXPECT_GT(row.id, 0) << row.text;
            EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id " << row.id;
            EXPECT_NE(row.text, nullptr);
        } else {
            EXPECT_EQ(row.id, 0);
        }
    }
    for (const ToolbarButton& b : toolbarTable()) {
        if (b.id) {
            EXPECT_NE(b.text, nullptr);
        }
    }
}

TEST_F(CommandTableTest, EveryEnabledCommandHasAHandlerAndEveryOtherIsDisabled) {
    start();
    const CommandHandlers handlers = app->commandHandlers();
    int enabled = 0, disabled = 0;
    auto check = [&](QAction* a) {
        if (a->isSeparator() || a->menu()) return;
        // Colour items carry a colour index, not a command.
        if (a->property("colorIndex").isValid()) return;
        const int id = a->data().toInt();
        if (id >= cmd::fileMru1 && id < cmd::fileMru1 + cmd::kRecentFileCount) return;
        const bool handled = handlers.count(id) && handlers.at(id).run;
        // A handled command whose operation cannot run now (Undo with nothing to undo, Paste with
        // nothing of ours on the clipboard) says so itself.
        const bool expected = handled && (!handlers.at(id).enabled || handlers.at(id).enabled());
        EXPECT_EQ(a->isEnabled(), expected) << a->text().toStdString() << " " << id;
        (a->isEnabled() ? enabled : disabled)++;
    };
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->menu()) walk(a->menu());
            // A pattern grid: its buttons' items are the commands.
            if (auto* grid = qobject_cast<PatternGridAction*>(a)) {
                for (QAction* item : grid->items())
                    check(item);
                continue;
            }
            check(a);
        }
    };
    for (QAction* top : frame().menuBar()->actions())
        walk(top->menu());
    walk(frame().viewContextMenu());
    for (QAction* a : frame().toolBar()->actions())
        check(a);
    EXPECT_GT(enabled, 10);
    EXPECT_GT(disabled, 0); // Undo at least: the new drawing has nothing to undo
    // The walk saw every item of the menu table and every toolbar button (and the items made at run time).
    int items = 0;
    for (const MenuRow& r : menuTable())
        items += r.kind == MenuRowKind::item;
    for (const ToolbarButton& b : toolbarTable())
        items += b.id != 0;
    for (const MenuRow& r : viewContextMenuTable())
        items += r.kind == MenuRowKind::item;
    EXPECT_GE(enabled + disabled, items);
    // Every handler belongs to a command the menus or the toolbar offer.
    for (const auto& [id, h] : handlers)
        EXPECT_TRUE(frame().action(id) || frame().toolbarAction(id)) << id;
}

TEST_F(CommandTableTest, TheMenusOfTheProgramAreThere) {
    start();
    QStringList titles;
    for (QAction* a : frame().menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Draw", "&Options", "&Transform", "&View", "&?"}));
    // Edit > Undo is the first item of the second menu.
    QMenu* edit = frame().menuBar()->actions()[1]->menu();
    EXPECT_EQ(edit->actions().first(), frame().action(cmd::editUndo));
    EXPECT_EQ(frame().action(cmd::editUndo)->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(frame().action(cmd::fileSave)->shortcut(), QKeySequence("Ctrl+S"));
    for (const char* path :
         {"&File/&Join", "&File/&Import", "&File/&Export/&Selected image", "&Draw/Co&nstrains", "&Draw/&View",
          "&Draw/C&olor", "&Options/TOLV C&ode", "&Transform/Transform &Image"})
        EXPECT_NE(frame().menu(path), nullptr) << path;
    EXPECT_TRUE(frame().action(cmd::editDelete)->isEnabled()); // Delete
    // DWG/DXF, parameters, CXF, XYZ Setup and the three joins.
    for (int id : {cmd::fileImportDwg, cmd::fileExportDwg, cmd::drawingParameters, cmd::fileImportCxf,
                   cmd::fileXyzSetup, cmd::fileJoin2, cmd::fileJoin4, cmd::fileJoinAdd})
        EXPECT_TRUE(frame().action(id)->isEnabled()) << id;
}

TEST_F(CommandTableTest, DrawCommandsSelectTheDrawingCommandAndCheckIt) {
    start();
    choose(cmd::drawPolygons);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::polygon);
    EXPECT_TRUE(frame().action(cmd::drawPolygons)->isChecked());
    EXPECT_FALSE(frame().action(cmd::drawSegments)->isChecked());
    choose(cmd::drawCircles);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::circle);
    choose(cmd::drawSegments);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::segment);
}

TEST_F(CommandTableTest, ViewCommandsSetTheZoomModeAndCheckTheScaledViews) {
    start();
    const double normal = 72.0 / drawing.sheetUnitsPerInch;
    choose(cmd::viewNormalX2); // Normal View x 2
    EXPECT_EQ(viewState.viewMode, 4);
    EXPECT_NEAR(viewState.zoomScale, normal * 2, 1e-12);
    frame().updateCommandUi();
    EXPECT_TRUE(frame().action(cmd::viewNormalX2)->isChecked());
    EXPECT_FALSE(frame().action(cmd::viewNormalX4)->isChecked());
    // Normal View x 2 leaves sheet-corner placing on; Sheet View ends it.
    viewState.placingSheetCorner = 1;
    choose(cmd::viewNormalX4);
    EXPECT_EQ(viewState.placingSheetCorner, 1);
    choose(cmd::viewSheet);
    EXPECT_EQ(viewState.viewMode, 2);
    EXPECT_EQ(viewState.placingSheetCorner, 0);
    // The scroll bars follow the new extents.
    EXPECT_EQ(frame().bottomBar()->scrollBar()->pageStep(), frame().horzScrollPage);
}

} // namespace
