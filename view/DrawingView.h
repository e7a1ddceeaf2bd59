// The drawing view: the one widget that shows the sheet. It keeps the rendered drawing in a
// back-buffer image; anything may draw into that image through deviceContext() (XOR feedback
// included) and the widget shows it at the next paint. A full repaint re-renders the back buffer
// from the element store, then asks the interaction layer to restore its feedback marks.
#pragma once
#include <QImage>
#include <QWidget>
#include <memory>

#include "InteractionSession.h"
#include "Seam.h"
#include "qt/DeviceContext.h"

class CVellumo_3DView;

// The program's one drawing view, connected by the start-up (programs without the main window, as
// the view's tests and the benchmarks, connect a view of their own or none).
platform::Seam<CVellumo_3DView>& drawingView();
// The connected view once it shows the drawing (from its first show or resize), else null: before
// that, there is nothing to repaint, draw feedback into or set a cursor on.
CVellumo_3DView* shownView();

// A device context on the view's back buffer; the view shows what was drawn when the context ends.
class ViewDeviceContext : public platform::DeviceContext {
  public:
    explicit ViewDeviceContext(CVellumo_3DView& view);
    ~ViewDeviceContext();

  private:
    CVellumo_3DView& view_;
};

class CVellumo_3DView : public QWidget {
    Q_OBJECT
  public:
    explicit CVellumo_3DView(QWidget* parent = nullptr);
    ~CVellumo_3DView() override;

    // The client rectangle and the first fit (once, at the first show or resize).
    void initialUpdate();
    // initialUpdate has run.
    bool shown() const { return initialised_; }
    // Re-render at the next paint (InvalidateRect).
    void invalidate();
    // Re-render into the back buffer now and show it.
    void redrawNow();
    // A device context on the back buffer (GetDC of the view).
    std::unique_ptr<ViewDeviceContext> deviceContext();
    const QImage& backBuffer() const { return backBuffer_; }
    QImage& backBuffer() { return backBuffer_; }

    // The cursor by resource id (175-180, 177, 420, 430-438), or 0 for the arrow and -1 for the cross.
    void setCursorId(int id);
    // The cursor chosen by the view's rules for the current modes.
    void applyCursorRules();
    // What the interaction on this view holds between events: its feedback marks and drags.
    InteractionSession& interactionSession() { return session_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    void renderBackBuffer();
    void updateClientRect();

    QImage backBuffer_;
    InteractionSession session_;
    bool dirty_ = true;
    bool initialised_ = false;
};

// A cursor for resource id `id` (drawn by the program; the ids follow the resource numbering).
QCursor cursorForId(int id);
