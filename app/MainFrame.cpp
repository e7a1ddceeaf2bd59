/*
 * Builds the main window's menus, toolbar and docked bars and keeps them in step with the program
 * state. The items made from the command table start disabled; setCommandHandlers connects them
 * later, and a command, whether clicked or started through runCommand, ends in updateCommandUi,
 * which reads check marks and enabled states back from the handlers. Scrolling works both ways:
 * OnSize writes the kept scroll state into the two scroll bars, while a move by the user goes
 * through applyHorizontalScroll or applyVerticalScroll and redraws the view. Closing the window
 * passes through OnClose, which can refuse.
 */
#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>

#include "AttributeMenus.h"
#include "ButtonFaces.h"
#include "CalculatorDialog.h"
#include "DialogBars.h"
#include "Document.h"
#include "DrawingView.h"
#include "Frame.h"
#include "Modes.h"
#include "Reset.h"
#include "Services.h"
#include "State.h"
#include "StringTable.h"
#include "Undo.h"
#include "Zoom.h"

namespace {
CMainFrame* mainFrameInstance = nullptr;

// The dock takes content over as its child, which is why buildBars can create the bars without a
// parent. The empty title widget replaces the title bar Qt would otherwise draw.
QDockWidget* makeDock(const QString& name, QWidget* content, QMainWindow* frame) {
    auto* dock = new QDockWidget(frame);
    dock->setObjectName(name);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto* noTitle = new QWidget(dock); // a bar, not a floating panel: no title
    noTitle->setFixedSize(0, 0);
    dock->setTitleBarWidget(noTitle);
    dock->setWidget(content);
    return dock;
}
} // namespace

CMainFrame* theMainFrame() {
    return mainFrameInstance;
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    // Set before OnCreate, so that code called while the window is being built can already reach
    // the frame through theMainFrame().
    mainFrameInstance = this;
    setObjectName(QStringLiteral("mainFrame"));
    // The line pattern new elements start with: the solid one.
    interaction.linePatternIndex = 16;
    drawing.currentLinePattern = 191;
    OnCreate();
    OnUpdateFrameTitle(true);
}

CMainFrame::~CMainFrame() {
    // The pointer is cleared only if it still names this frame; a frame constructed later has
    // taken it over and keeps it.
    if (mainFrameInstance == this) mainFrameInstance = nullptr;
}

// The order matters: buildToolbar looks up the actions made by the menu steps, and the attribute
// buttons are refreshed only after the toolbar and the attribute menus have been built.
void CMainFrame::OnCreate() {
    buildMenus();
    buildViewContextMenu();
    buildToolbar();
    buildAttributeMenus();
    buildBars();
    for (int id : {cmd::toolColor, cmd::toolThickness, cmd::toolLinePattern, cmd::toolFillPattern})
        RefreshToolbarButton(id);
    setCentralWidget(new QWidget(this)); // until the drawing view is set
}

void CMainFrame::buildMenus() {
    for (const char* title : topLevelMenus()) {
        QMenu* m = menuBar()->addMenu(QString::fromUtf8(title));
        menus_.insert(QString::fromUtf8(title), m);
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUi);
    }
    // Finds a menu by its path and makes the missing levels on the way. For "&File/&Join" it finds
    // "&File" among the top-level menus, then adds "&Join" below it and stores it under the full
    // path for the next row. The first part must be one of topLevelMenus(), since there is no
    // parent to add it to.
    auto menuFor = [this](const QString& path) -> QMenu* {
        if (QMenu* m = menus_.value(path)) return m;
        QString parentPath;
        QMenu* parent = nullptr;
        QMenu* m = nullptr;
        for (const QString& part : path.split('/')) {
            parentPath = parentPath.isEmpty() ? part : parentPath + '/' + part;
            m = menus_.value(parentPath);
            if (!m) {
                m = parent->addMenu(part);
                menus_.insert(parentPath, m);
            }
            parent = m;
        }
        return m;
    };
    for (const MenuRow& row : menuTable()) {
        QMenu* m = menuFor(QString::fromUtf8(row.menu));
        switch (row.kind) {
        case MenuRowKind::separator:
            m->addSeparator();
            break;
        case MenuRowKind::submenu: {
            QMenu* sub = m->addMenu(QString::fromUtf8(row.text));
            // Stored under its full path so that later rows naming this submenu land in it instead
            // of making a second one.
            menus_.insert(QString::fromUtf8(row.menu) + '/' + QString::fromUtf8(row.text), sub);
            sub->setEnabled(false);
            break;
        }
        case MenuRowKind::recentFiles:
            for (int i = 0; i < cmd::kRecentFileCount; ++i) {
                QAction* a = m->addAction(QString());
                a->setData(cmd::fileMru1 + i);
                a->setVisible(false);
                // The path is read from the action when it is chosen, so setRecentFiles can give
                // the item another file without connecting it again. An empty path does nothing.
                connect(a, &QAction::triggered, this, [this, a] {
                    const QString path = a->property("path").toString();
                    if (!path.isEmpty()) owner->openRecentFile(path);
                });
                actions_.insert(cmd::fileMru1 + i, a);
                recentActions_ << a;
            }
            break;
        case MenuRowKind::item: {
            QAction* a = m->addAction(QString::fromUtf8(row.text));
            a->setData(row.id);
            if (row.shortcut) a->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
            a->setEnabled(false);
            actions_.insert(row.id, a);
            break;
        }
        }
    }
}

void CMainFrame::buildViewContextMenu() {
    viewContextMenu_ = new QMenu(this);
    viewContextMenu_->setObjectName(QStringLiteral("viewContextMenu"));
    for (const MenuRow& row : viewContextMenuTable()) {
        if (row.kind == MenuRowKind::separator) {
            viewContextMenu_->addSeparator();
            continue;
        }
        QAction* a = viewContextMenu_->addAction(QString::fromUtf8(row.text));
        a->setData(row.id);
        a->setEnabled(false);
        actions_.insert(row.id, a);
    }
}

void CMainFrame::showViewContextMenu(const QPoint& globalPosition) {
    // buildMenus ties this refresh to the top-level menus only, so the context menu has to ask for
    // it before it opens.
    updateCommandUi();
    viewContextMenu_->exec(globalPosition);
}

void CMainFrame::buildToolbar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, toolBar_);
    for (const ToolbarButton& b : toolbarTable()) {
        if (b.id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        // A command that already has a menu item shares its QAction with the button, so the
        // enabled state, check mark and handler are the same in both places. Only a command
        // without an item gets an action of its own.
        QAction* a = actions_.value(b.id);
        if (!a) {
            a = new QAction(QString::fromUtf8(b.text), this);
            a->setData(b.id);
            a->setEnabled(false);
        }
        const QString tip = toolTipText(b.id);
        a->setToolTip(tip.isEmpty() ? QString::fromUtf8(b.text) : tip);
        a->setStatusTip(a->toolTip());
        // The attribute buttons get their faces from the current values (RefreshToolbarButton).
        const QIcon face = faces::svgIcon(faces::toolbarFaceName(b.id));
        if (!face.isNull()) a->setIcon(face);
        toolBar_->addAction(a);
        if (QWidget* w = toolBar_->widgetForAction(a))
            w->setObjectName(QStringLiteral("toolButton%1").arg(b.id));
        toolbarActions_.insert(b.id, a);
    }
}

void CMainFrame::buildBars() {
    leftBar_ = new CLeftDialogBar;
    bottomBar_ = new CBottomDialogBar;
    rightBar_ = new CRightDialogBar;
    leftDock_ = makeDock(QStringLiteral("leftDock"), leftBar_, this);
    bottomDock_ = makeDock(QStringLiteral("bottomDock"), bottomBar_, this);
    rightDock_ = makeDock(QStringLiteral("rightDock"), rightBar_, this);
    // The right bar runs the full height; the bottom bar stops at it and starts at the left edge.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, rightDock_);
    addDockWidget(Qt::BottomDockWidgetArea, bottomDock_);
    addDockWidget(Qt::LeftDockWidgetArea, leftDock_);

    connect(bottomBar_->scrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // While syncScrollBars or relayout moves the bars, the new value already comes from the
        // scroll state and must not be applied to it again.
        if (settingScrollBars_) return;
        applyHorizontalScroll(v);
        documentWindow()->invalidateView();
    });
    connect(rightBar_->scrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (settingScrollBars_) return;
        applyVerticalScroll(v);
        documentWindow()->invalidateView();
    });
}

// Can be called repeatedly, and setXyzMenusEnabled does so to have the enabled states worked out
// afresh. Menu and toolbar actions are gathered first, with a shared action taken once.
void CMainFrame::setCommandHandlers(const CommandHandlers& handlers) {
    handlers_ = handlers;
    QList<QAction*> all = actions_.values();
    for (QAction* a : toolbarActions_)
        if (!all.contains(a)) all << a;
    for (QAction* a : all) {
        const int id = a->data().toInt();
        // The recent-file items keep the connection made in buildMenus; the disconnect below would
        // cut it.
        if (id >= cmd::fileMru1 && id < cmd::fileMru1 + cmd::kRecentFileCount) continue;
        // Drops the connection of an earlier call; without this one click would run the handler
        // once for each call made so far.
        a->disconnect(this);
        const auto it = handlers_.find(id);
        const bool handled = it != handlers_.end() && it->second.run;
        a->setEnabled(commandEnabled(id));
        a->setCheckable(handled && static_cast<bool>(it->second.checked));
        if (!handled) continue;
        connect(a, &QAction::triggered, this, [this, id] {
            // The handler is looked up at the click, not captured, so the click runs what
            // handlers_ holds at that moment.
            const auto h = handlers_.find(id);
            if (h != handlers_.end() && h->second.run) h->second.run();
            updateCommandUi();
        });
    }
    updateCommandUi();
}

// A command without a run function is disabled whatever else holds. The two XYZ commands then
// follow xyzMenusEnabled_, Undo follows undoAvailable(), and the rest are enabled.
bool CMainFrame::commandEnabled(int id) const {
    const auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second.run) return false;
    if (id == cmd::fileImportXyz || id == cmd::fileExportXyz) return xyzMenusEnabled_;
    if (id == cmd::editUndo) return undoAvailable();
    return true;
}

bool CMainFrame::runCommand(int id) {
    const auto h = handlers_.find(id);
    if (h == handlers_.end() || !h->second.run) return false;
    h->second.run();
    updateCommandUi();
    return true;
}

void CMainFrame::updateCommandUi() {
    auto update = [this](QAction* a) {
        const auto it = handlers_.find(a->data().toInt());
        // setChecked does not emit triggered, so bringing a check mark up to date never runs the
        // command itself.
        if (it != handlers_.end() && it->second.checked) a->setChecked(it->second.checked());
        // Handlers without an enabled function are left alone here and keep the state that
        // commandEnabled gave them.
        if (it != handlers_.end() && it->second.run && it->second.enabled)
            a->setEnabled(it->second.enabled());
    };
    for (QAction* a : actions_)
        update(a);
    for (QAction* a : toolbarActions_)
        update(a);
    // The palette shows the same state (drawing command, input mode, curve method): after a
    // command it follows at once rather than at its next look.
    if (leftBar_) leftBar_->refresh();
}

void CMainFrame::setView(QWidget* view) {
    view_ = view;
    // QMainWindow takes ownership of the view and deletes the central widget it replaces, which on
    // the first call is the placeholder from OnCreate.
    setCentralWidget(view);
}

QAction* CMainFrame::action(int id) const {
    if (QAction* a = actions_.value(id)) return a;
    // The first colours are commands too (their items are made with the colour table).
    if (id >= cmd::colorFirst && id < cmd::colorFirst + cmd::kColorCommandCount)
        return colorAction(id - cmd::colorFirst);
    return nullptr;
}
QAction* CMainFrame::toolbarAction(int id) const {
    return toolbarActions_.value(id);
}
QMenu* CMainFrame::menu(const QString& path) const {
    return menus_.value(path);
}

void CMainFrame::setUndoMenuText(const QString& text) {
    if (QAction* a = action(cmd::editUndo)) {
        a->setText(text);
        a->setEnabled(commandEnabled(cmd::editUndo));
    }
}

// Files beyond the number of items are ignored. The second file gets the text "&2" followed by its
// path, so the digit works as its access key; items left over are hidden and lose their path.
void CMainFrame::setRecentFiles(const QStringList& files) {
    for (int i = 0; i < recentActions_.size(); ++i) {
        QAction* a = recentActions_[i];
        if (i < files.size()) {
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
            a->setProperty("path", files[i]);
            a->setVisible(true);
            a->setEnabled(true);
        } else {
            a->setProperty("path", QString());
            a->setVisible(false);
        }
    }
}

// Only a visible menu bar is taken off; the toolbar and the docked bars stay counted in. A window
// of 800 by 600 with a menu bar 20 high gives 800 by 580.
QSize CMainFrame::clientSize() const {
    const int menuHeight = menuBar()->isVisible() ? menuBar()->height() : 0;
    return {width(), height() - menuHeight};
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QSize c = clientSize();
    OnSize(0, c.width(), c.height());
}

void CMainFrame::OnSize(int, int cx, int cy) {
    // The view keeps its own client rectangle up to date.
    if (drawing.closing) return;
    // The bar lengths follow the client size, and max keeps them from going negative in a small
    // window: a height of 600 gives a vertical bar of 544, a width of 800 a horizontal bar of 238.
    rightBar_->scrollBar()->setGeometry(5, 2, 16, std::max(0, cy - 56));
    bottomBar_->scrollBar()->setGeometry(498, 5, std::max(0, cx - 562), 16);

    // Changing the range or value would emit valueChanged and scroll the view in the middle of a
    // layout. The blockers end with the function, also when it is called from resizeEvent, where
    // settingScrollBars_ is not set.
    const QSignalBlocker blockH(bottomBar_->scrollBar());
    const QSignalBlocker blockV(rightBar_->scrollBar());
    auto setBar = [](QScrollBar* bar, int32_t kept, int page, int32_t extent, int32_t& pos,
                     int32_t& pageOut) {
        pos = kept;
        pageOut = page;
        // Holds the position to extent - page - 1, then to 0. With an extent of 1000 and a page of
        // 300, a kept 750 becomes 699; with an extent of 200 the limit is -101, so the position is
        // 0 and the range is 0 to 0. The kept position in viewState is not changed.
        if (pos >= extent - page - 1) pos = extent - page - 1;
        if (pos < 0) pos = 0;
        bar->setRange(0, std::max(0, extent - page));
        bar->setPageStep(std::max(1, page));
        bar->setSingleStep(8);
        bar->setValue(pos);
    };
    setBar(bottomBar_->scrollBar(), viewState.scrollPositionX, cx, viewState.scrollExtentX, horzScrollPos,
           horzScrollPage);
    setBar(rightBar_->scrollBar(), viewState.scrollPositionY, cy, viewState.scrollExtentY, vertScrollPos,
           vertScrollPage);
    leftBar_->update();
}

void CMainFrame::syncScrollBars() {
    const QSize c = clientSize();
    settingScrollBars_ = true;
    OnSize(0, c.width(), c.height());
    settingScrollBars_ = false;
}

void CMainFrame::relayout(int width, int height) {
    settingScrollBars_ = true;
    OnSize(0, width, height);
    settingScrollBars_ = false;
}

void CMainFrame::resetToolBars() {
    // The calculator goes with the drawing whose chain it measured.
    if (calculatorWindow() || interaction.drawCommand == DrawCommand::measuring) endCalculator();
    // The palette's buttons come with the tool palette; the toolbar's check marks (constraints,
    // snaps, grid) follow the reset state now.
    updateCommandUi();
    leftBar_->refresh();
}

void CMainFrame::resetAttributeMenus() {
    // Draw > Color is emptied here; the colour loader of the new document fills it again.
    interaction.linePatternIndex = 16;
    linePatternMenuIndex = 16;
    fillPatternMenuIndex = 8;
    thicknessMenuIndex = 0;
    rebuildColorMenu({});
}

void CMainFrame::resetMenuChecks() {
    // The empty drawing's attributes: colour 0, the thinnest line, no fill; the line pattern stays.
    checkedColorIndex = 0;
    // With no colours in the table the reference falls back to 0 instead of reading an entry that
    // the drawing does not have.
    currentColorRef = drawing.colorCount > 0 ? drawing.colorTable[0].rgb : 0;
    thicknessMenuIndex = 0;
    fillPatternMenuIndex = 8;
    // first() is reached only inside the loop, so an empty colour menu does no harm.
    for (QAction* a : colorActions_)
        a->setChecked(a == colorActions_.first());
    // The faces are drawn from the current values, so this has to follow the assignments above.
    for (int id : {cmd::toolColor, cmd::toolThickness, cmd::toolLinePattern, cmd::toolFillPattern})
        RefreshToolbarButton(id);
    updateCommandUi();
}

void CMainFrame::applyStoredAttributes() {
    // Run while drawing.attributeSettersByValue is set: the setters take the drawing's values.
    OnDrawLinePattern(interaction.linePatternIndex);
    OnDrawFillPattern(interaction.fillPatternIndex);
    OnDrawColor(drawing.currentColor);
    OnDrawThickness(drawing.currentThickness);
    updateCommandUi();
    leftBar_->update();
}

void CMainFrame::setXyzMenusEnabled(bool enabled) {
    xyzMenusEnabled_ = enabled;
    // Passing the current handlers back in makes commandEnabled run again for each command, which
    // is what carries the new flag to the two XYZ items.
    setCommandHandlers(handlers_);
}

void CMainFrame::OnViewToolsBar() {
    const QSize c = clientSize();
    toolsBarShown = !toolsBarShown;
    leftDock_->setVisible(toolsBarShown);
    OnSize(0, toolsBarShown ? c.width() : c.width() + CLeftDialogBar::kWidth, c.height());
}

void CMainFrame::OnViewToolbar() {
    const QSize c = clientSize();
    standardBarShown = !standardBarShown;
    toolBar_->setVisible(standardBarShown);
    // clientSize leaves out only the menu bar, so the strip a hidden toolbar frees is added by
    // hand: a height of 580 is laid out as 604, and the vertical scroll bar becomes 548 long
    // instead of 524.
    OnSize(0, c.width(), standardBarShown ? c.height() : c.height() + 24);
}

void CMainFrame::OnUpdateFrameTitle(bool addToTitle) {
    if (!addToTitle) return;
    if (!drawing.currentFileName.empty())
        setWindowTitle(QString::fromUtf8(stringText(172)) + QString::fromStdString(drawing.currentFileName));
    else
        setWindowTitle(QString::fromUtf8(stringText(128)));
}

void CMainFrame::ShowCoordinateText(const QString& text) {
    bottomBar_->readout()->setText(text);
}

void CMainFrame::showProgress(int percent) {
    bottomBar_->readout()->setProgress(percent);
}

// With nothing unsaved only the kit is stopped, and commonClosingSteps is skipped. Otherwise
// Cancel, or a save that did not go through, returns false before anything has been shut down, so
// the program can carry on with the drawing intact.
bool CMainFrame::OnClose() {
    // Unsaved work is never closed over without the question, whatever else happened before (a
    // drawing whose pictures could not be rebuilt closes with nothing unsaved in it).
    if (!CVellumo_3DDoc::needsSaving()) {
        owner->shutdownKit();
        return true;
    }
    const int answer = platform::messageBox(CVellumo_3DDoc::savePromptText(), platform::MB_YESNOCANCEL);
    if (answer == platform::IDCANCEL) return false;
    if (answer == platform::IDYES) {
        // Closing only after the drawing is safely on disk: a cancelled Save dialog or a failed
        // write (already reported) keeps the program running with the drawing.
        bool cancelled = false;
        if (!theDocument().saveBeforeDiscard(cancelled)) return false;
    } else {
        // The answer was No. From here on OnSize returns at once, so a resize during the shutdown
        // no longer touches the scroll bars.
        drawing.closing = 1;
    }
    commonClosingSteps();
    return true;
}

void CMainFrame::commonClosingSteps() {
    emptyDrawingForShutdown();
    // This empties the system clipboard whatever it holds, not just what was copied from the
    // drawing.
    if (QClipboard* clip = QApplication::clipboard()) clip->clear();
    owner->shutdownKit();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Ignoring the event is what keeps the window open after OnClose has refused.
    if (OnClose())
        event->accept();
    else
        event->ignore();
}
