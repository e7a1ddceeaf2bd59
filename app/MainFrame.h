// The main frame: menu bar and standard toolbar built from the command table, the three dialog bars
// as dock widgets (tool palette left, scroll bar and readout at the bottom, scroll bar on the
// right), the title, the scroll bars kept in step with the view, and the shut-down prompt.
#pragma once
#include <QMainWindow>
#include <QMap>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Seam.h"

class QAction;
class QDockWidget;
class QMenu;
class QToolBar;
class CLeftDialogBar;
class CBottomDialogBar;
class CRightDialogBar;

// What the frame asks of the application that owns it; the start-up connects itself.
class FrameOwner {
  public:
    virtual ~FrameOwner() = default;
    // A recent file was chosen in the File menu.
    virtual void openRecentFile(const QString& path) = 0;
    // The program is closing: the drawing-exchange kit stops.
    virtual void shutdownKit() = 0;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Connects the commands that have handlers and enables them; every other item stays disabled.
    void setCommandHandlers(const CommandHandlers& handlers);
    // The drawing view, the frame's central widget.
    void setView(QWidget* view);
    QWidget* view() const { return view_; }

    // The menu item of a command id (nullptr when the menu has none).
    QAction* action(int id) const;
    // The toolbar button of a command id.
    QAction* toolbarAction(int id) const;
    // A menu by its path in the table, e.g. "&File/&Join".
    QMenu* menu(const QString& path) const;
    QList<QAction*> recentFileActions() const { return recentActions_; }
    // The drawing view's context menu (its items are commands like the menu bar's).
    QMenu* viewContextMenu() const { return viewContextMenu_; }
    // Runs the view's context menu at a screen position, its check marks brought up to date first.
    void showViewContextMenu(const QPoint& globalPosition);
    // Runs the handler of a command id as its menu item would (keys come this way); false when the
    // command has no handler.
    bool runCommand(int id);
    // Sets the check marks of every checkable item and button from the program state.
    void updateCommandUi();

    // Lays out the bars' controls for a client size and puts the scroll state into the scroll bars.
    void OnSize(int type, int cx, int cy);
    void OnViewToolsBar();
    void OnViewToolbar();
    void OnUpdateFrameTitle(bool addToTitle);
    // One line of text in the bottom bar's readout.
    void ShowCoordinateText(const QString& text);
    // Progress over the readout (0..100), or none (negative).
    void showProgress(int percent);
    // The scroll bars follow the program-wide scroll state (after a zoom or a scroll of the view).
    void syncScrollBars();
    // Lays out as for this client size without taking the scroll bars' moves as the user's.
    void relayout(int width, int height);
    // The Edit menu's first item.
    void setUndoMenuText(const QString& text);
    // The recent files in the File menu.
    void setRecentFiles(const QStringList& files);

    // The window steps of a new drawing and of a drawing read (FrameMenus).
    void resetToolBars();
    void resetAttributeMenus();
    void resetMenuChecks();
    void applyStoredAttributes();
    // Draw > Color: one item per colour-table name (ids cmd::colorFirst + i).
    void rebuildColorMenu(const std::vector<std::string>& names);
    // File > Import/Export > XYZ are offered only while an XYZ format is set up.
    void setXyzMenusEnabled(bool enabled);

    // The shut-down of the drawing. True when the program may close.
    bool OnClose();

    // The four attribute setters. Each takes a command id of its menu range, or, while
    // drawing.attributeSettersByValue is set (after a drawing was read), a value: a colour index, a
    // width 1..9, or a pattern position 0..39. With a selection and nothing being drawn the value is
    // written into the selected elements too.
    void OnDrawColor(int idOrIndex);
    void OnDrawThickness(int idOrWidth);
    void OnDrawLinePattern(int idOrPosition);
    void OnDrawFillPattern(int idOrPosition);
    // The face of an attribute button (cmd::toolColor ... cmd::toolFillPattern) from the current value.
    void RefreshToolbarButton(int id);
    // The attribute buttons: their popup at the pointer; Alt with Color runs the colour setup instead.
    void OnColorButton();
    void OnThicknessButton();
    void OnLinePatternButton();
    void OnFillPatternButton();
    // The popups of the attribute buttons (built once; the colour popup again at each showing).
    QMenu* colorPopup() const { return colorPopup_; }
    QMenu* thicknessPopup() const { return thicknessPopup_; }
    QMenu* fillPatternPopup() const { return fillPatternPopup_; }
    // The Draw > Color item of colour `index` (nullptr beyond the menu).
    QAction* colorAction(int index) const;
    // Tooltip of a toolbar button, as the frame gives it for the buttons it added.
    static QString toolTipText(int id);

    // What the attribute buttons and menus show.
    uint32_t currentColorRef = 0;
    int16_t checkedColorIndex = 0;
    int16_t thicknessMenuIndex = 0;
    int16_t linePatternMenuIndex = 16;
    int16_t fillPatternMenuIndex = 8;

    CLeftDialogBar* leftBar() const { return leftBar_; }
    CBottomDialogBar* bottomBar() const { return bottomBar_; }
    CRightDialogBar* rightBar() const { return rightBar_; }
    QToolBar* toolBar() const { return toolBar_; }
    QDockWidget* leftDock() const { return leftDock_; }
    QDockWidget* bottomDock() const { return bottomDock_; }
    QDockWidget* rightDock() const { return rightDock_; }

    bool toolsBarShown = true;
    bool standardBarShown = true;
    // The application that owns the frame.
    platform::Seam<FrameOwner> owner;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnCreate();
    void buildAttributeMenus();
    void popupAt(QMenu* menu);
    // A command is enabled when it has a handler and its operation can run now.
    bool commandEnabled(int id) const;
    void buildMenus();
    void buildToolbar();
    void buildViewContextMenu();
    void buildBars();
    QSize clientSize() const;
    void commonClosingSteps();

    QMap<int, QAction*> actions_;
    QMap<int, QAction*> toolbarActions_;
    QMap<QString, QMenu*> menus_;
    QList<QAction*> recentActions_;
    CommandHandlers handlers_;
    QToolBar* toolBar_ = nullptr;
    CLeftDialogBar* leftBar_ = nullptr;
    CBottomDialogBar* bottomBar_ = nullptr;
    CRightDialogBar* rightBar_ = nullptr;
    QDockWidget* leftDock_ = nullptr;
    QDockWidget* bottomDock_ = nullptr;
    QDockWidget* rightDock_ = nullptr;
    QWidget* view_ = nullptr;
    bool settingScrollBars_ = false;
    bool xyzMenusEnabled_ = true;
    QList<QAction*> colorActions_;
    QMenu* colorPopup_ = nullptr;
    QMenu* thicknessPopup_ = nullptr;
    QMenu* linePatternPopup_ = nullptr;
    QMenu* fillPatternPopup_ = nullptr;
    QMenu* viewContextMenu_ = nullptr;

  public:
    // The scroll bars' positions and pages as last set.
    int32_t horzScrollPos = 0, horzScrollPage = 0, vertScrollPos = 0, vertScrollPage = 0;
};

// The main frame of the program (nullptr before it exists).
CMainFrame* theMainFrame();
