// The program's window as the drawing model sees it: what the document commands, the reset of a new
// drawing, the parameter files and Undo ask of the frame. The window layer implements both
// interfaces (the main frame); tests connect a recording double. Nothing here is optional: a model
// step that reaches the window always reaches it.
#pragma once
#include <string>
#include <vector>

#include "Seam.h"

// The frame around the drawing: repaint, bars, title, cursor, clipboard, recent files.
class DocumentWindow {
  public:
    virtual ~DocumentWindow() = default;
    // A full repaint of the drawing view.
    virtual void invalidateView() = 0;
    // The scroll bars follow the zoom and extents; the dialog bars are drawn again.
    virtual void invalidateBars() = 0;
    // The title from the drawing's file name.
    virtual void updateFrameTitle() = 0;
    virtual void setWindowText(const std::string& text) = 0;
    // The wait cursor for long work; while it is on, showWorkProgress moves the progress bar of the
    // bottom bar (0..100) and keeps the window painted. Turned off, the bar goes.
    virtual void setWaitCursor(bool on) = 0;
    virtual void showWorkProgress(int percent) = 0;
    virtual void emptyClipboard() = 0;
    // Closes the main frame once the current event is done (a drawing whose pictures cannot be
    // rebuilt ends the program).
    virtual void closeMainFrame() = 0;
    virtual void addRecentFile(const std::string& path) = 0;
    // The modal Drawing Parameters dialog of a set-up outside a new document and a drawing read.
    virtual void runDrawingParametersDialog() = 0;
};
platform::Seam<DocumentWindow>& documentWindow();

// The wait cursor (and with it the progress bar of a read or a write) for the scope of a piece of
// work, taken down on every way out.
class WaitCursor {
  public:
    WaitCursor() { documentWindow()->setWaitCursor(true); }
    ~WaitCursor() { documentWindow()->setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The frame's menus and bars that follow program-wide settings.
class FrameMenus {
  public:
    virtual ~FrameMenus() = default;
    // The Edit menu's first item.
    virtual void setUndoMenuText(const std::string& text) = 0;
    // Steps of the reset of a new drawing: the left tool bar's buttons back to their start states,
    // the attribute menus and their columns, the chosen items of the attribute menus.
    virtual void resetToolBars() = 0;
    virtual void resetAttributeMenus() = 0;
    virtual void resetMenuChecks() = 0;
    // After a drawing was read: the frame's attribute controls take the drawing's current colour,
    // thickness and patterns (drawing.attributeSettersByValue is set meanwhile).
    virtual void applyStoredAttributes() = 0;
    // Draw > Color again, one item per name in colour-table order.
    virtual void rebuildColorMenu(const std::vector<std::string>& names) = 0;
    // File > Import/Export > XYZ follow whether an XYZ format is set up.
    virtual void setXyzMenusEnabled(bool enabled) = 0;
};
platform::Seam<FrameMenus>& frameMenus();

// Long work for the life of the object, when `on`: the wait cursor, and the bottom bar's progress bar
// moved by show(). Taken down on every way out.
class WorkProgress {
  public:
    explicit WorkProgress(bool on = true) : on_(on) {
        if (on_) documentWindow()->setWaitCursor(true);
    }
    ~WorkProgress() {
        if (on_) documentWindow()->setWaitCursor(false);
    }
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;
    void show(int percent) {
        if (on_) documentWindow()->showWorkProgress(percent);
    }

  private:
    bool on_;
};
