#include "DrawingView.h"

#include "Feedback.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "Renderer.h"
#include "State.h"
#include "ViewInput.h"
#include "Zoom.h"

platform::Seam<CVellumo_3DView>& drawingView() {
    static platform::Seam<CVellumo_3DView> seam;
    return seam;
}

CVellumo_3DView* shownView() {
    return drawingView().connected() && drawingView()->shown() ? &*drawingView() : nullptr;
}

ViewDeviceContext::ViewDeviceContext(CVellumo_3DView& view)
    : platform::DeviceContext(&view.backBuffer()), view_(view) {
    setViewSurface(true);
}

ViewDeviceContext::~ViewDeviceContext() {
    view_.update();
}

CVellumo_3DView::CVellumo_3DView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CVellumo_3DView::~CVellumo_3DView() {
    // A view that goes while another one shows the drawing leaves that one's client area alone.
    if (const CVellumo_3DView* other = shownView(); other && other != this) return;
    // No view, no client area: a zoom asked for before the next view has its size waits for it.
    viewState.viewClientLeft = viewState.viewClientTop = 0;
    viewState.viewClientRight = viewState.viewClientBottom = 0;
}

void CVellumo_3DView::updateClientRect() {
    viewState.viewClientLeft = 0;
    viewState.viewClientTop = 0;
    viewState.viewClientRight = width();
    viewState.viewClientBottom = height();
}

void CVellumo_3DView::initialUpdate() {
    // Shown from here: what the first fit asks of the view reaches it.
    initialised_ = true;
    updateClientRect();
    initialZoom();
    invalidate();
}

void CVellumo_3DView::invalidate() {
    dirty_ = true;
    update();
}

void CVellumo_3DView::redrawNow() {
    renderBackBuffer();
    update();
}

std::unique_ptr<ViewDeviceContext> CVellumo_3DView::deviceContext() {
    if (backBuffer_.size() != size() || backBuffer_.isNull()) renderBackBuffer();
    return std::make_unique<ViewDeviceContext>(*this);
}

void CVellumo_3DView::renderBackBuffer() {
    const QSize s(std::max(1, width()), std::max(1, height()));
    if (backBuffer_.size() != s) backBuffer_ = QImage(s, QImage::Format_RGB32);
    backBuffer_.fill(Qt::white);
    session_.feedback.wiped();
    {
        platform::DeviceContext dc(&backBuffer_);
        dc.setViewSurface(true);
        redrawDrawing(dc);
        viewRestoreFeedbackAfterRepaint(session_, dc);
    }
    dirty_ = false;
}

void CVellumo_3DView::paintEvent(QPaintEvent*) {
    // While a picture or a page is made, the zoom and scroll are the export's, and the window may be
    // painted for the progress bar: the view shows what it showed, and is drawn again afterwards.
    if ((dirty_ || backBuffer_.size() != size()) && !viewState.exportingImage) renderBackBuffer();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, backBuffer_);
}

void CVellumo_3DView::resizeEvent(QResizeEvent*) {
    updateClientRect();
    if (!initialised_ && width() > 0 && height() > 0) initialUpdate();
    // Kept pending again while the view is still too small to fit anything in.
    if (viewState.extentsZoomPending) setZoom(ViewMode::zoomAll);
    invalidate();
}

void CVellumo_3DView::showEvent(QShowEvent*) {
    if (!initialised_) initialUpdate();
}

void CVellumo_3DView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const PointerEvent e = pointerEventOf(*event, Press::single);
        if (interaction.inputMode == InputMode::pointer) {
            viewState.pointerDragging = 1;
            setCursorId(CursorId::cross);
        } else if (interaction.inputMode == InputMode::windowSelection) {
            setCursorId(interaction.movingSelection ? CursorId::windowSelection : CursorId::movingSelection);
        }
        viewTrackMouse(e);
        viewLeftClick(e);
    }
    event->accept();
}

void CVellumo_3DView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Never passed on to QWidget: its default sends the press again.
    if (event->button() == Qt::LeftButton) {
        viewDoubleClick(pointerEventOf(*event, Press::doubleClick));
    }
    event->accept();
}

void CVellumo_3DView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        viewState.pointerDragging = 0;
        if (interaction.inputMode == InputMode::pointer)
            setCursorId(CursorId::arrow);
        else if (interaction.inputMode == InputMode::windowSelection)
            setCursorId(interaction.movingSelection ? CursorId::movingSelection : CursorId::windowSelection);
        viewLeftButtonUp(pointerEventOf(*event, Press::none));
    }
    event->accept();
}

void CVellumo_3DView::mouseMoveEvent(QMouseEvent* event) {
    // The readout shows the point of the previous tracking, as the tracking below moves it on.
    const std::string readout = cursorReadout();
    viewFrame()->showCoordinateText(readout);
    const PointerEvent e = pointerEventOf(*event, Press::none);
    if (e.leftHeld && viewDrag(e)) {
        event->accept();
        return;
    }
    const InputMode mode = interaction.inputMode;
    if (mode == InputMode::digitize || mode == InputMode::windowSelection || mode == InputMode::attachPoint)
        viewTrackMouse(e);
    applyCursorRules();
    event->accept();
}

void CVellumo_3DView::keyPressEvent(QKeyEvent* event) {
    if (!handleViewKey(keyEventOf(*event))) QWidget::keyPressEvent(event);
}

void CVellumo_3DView::wheelEvent(QWheelEvent* event) {
    if (!handleViewWheel(wheelEventOf(*event))) QWidget::wheelEvent(event);
}

void CVellumo_3DView::contextMenuEvent(QContextMenuEvent* event) {
    if (!handleViewContextMenu(event->globalPos())) QWidget::contextMenuEvent(event);
}

void CVellumo_3DView::enterEvent(QEnterEvent*) {
    applyCursorRules();
}

void CVellumo_3DView::setCursorId(int id) {
    setCursor(cursorForId(id));
}

void CVellumo_3DView::applyCursorRules() {
    // Each rule that matches sets the cursor; the last match wins.
    int id = -2; // no rule: keep what the tracking set
    if (viewState.zoomWindowActive) id = CursorId::cross;
    if (viewState.placingSheetCorner) id = CursorId::sheetCorner;
    if (viewState.pointerDragging) id = CursorId::cross;
    if (interaction.inputMode == InputMode::windowSelection)
        id = interaction.movingSelection ? CursorId::movingSelection : CursorId::windowSelection;
    if (interaction.inputMode == InputMode::pointer) id = CursorId::arrow;
    if (interaction.inputMode == InputMode::attachPoint) {
        // Origin point 1 has a cursor of its own; the other nine follow in order.
        const DrawCommand c = interaction.drawCommand;
        if (originPointNumber(c) == 1)
            id = CursorId::originPoint1;
        else if (const int n = originPointNumber(c))
            id = CursorId::attachPointsAfterFirst + (n - 2);
        else if (const int m = destinationPointNumber(c))
            id = CursorId::destinationPoint1 + (m - 1);
    }
    if (id != -2) setCursorId(id);
}

QCursor cursorForId(int id) {
    switch (id) {
    case CursorId::arrow:
        return QCursor(Qt::ArrowCursor);
    case CursorId::cross:
        return QCursor(Qt::CrossCursor);
    default:
        break;
    }
    // The program's own cursors: a thin cross with a mark that tells the mode apart.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawLine(0, 15, 12, 15);
        p.drawLine(18, 15, 31, 15);
        p.drawLine(15, 0, 15, 12);
        p.drawLine(15, 18, 15, 31);
        switch (id) {
        case CursorId::windowSelection:
            p.drawRect(18, 18, 10, 8);
            break; // window selection
        case CursorId::movingSelection:
            p.drawRect(18, 18, 10, 8);
            p.drawLine(18, 22, 28, 22);
            break; // moving the selection
        case CursorId::sheetCorner:
            p.drawLine(2, 30, 2, 20);
            p.drawLine(2, 30, 12, 30);
            break; // sheet corner
        case CursorId::snappedWithZ:
            p.drawEllipse(11, 11, 8, 8);
            break; // snapped to a point
        case CursorId::snapped:
            p.drawRect(11, 11, 8, 8);
            break; // snapped to a vertex
        default:
            if (id == CursorId::originPoint1 ||
                (id >= CursorId::attachPointsAfterFirst && id <= CursorId::destinationPoint1 + 4)) {
                // Attach points: O1..O5 then D1..D5.
                const int n = id == CursorId::originPoint1 ? 0 : id - CursorId::attachPointsAfterFirst + 1;
                const QString label =
                    (n < 5 ? QStringLiteral("O") : QStringLiteral("D")) + QString::number(n % 5 + 1);
                QFont f;
                f.setPixelSize(9);
                p.setFont(f);
                p.drawText(18, 30, label);
            }
            break;
        }
    }
    return QCursor(pm, 15, 15);
}
