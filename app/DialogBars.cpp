/*
 * Builds the bars around the drawing and paints their custom controls: the tool palette on the
 * left, the readout with a horizontal scroll bar below, and a vertical scroll bar on the right.
 * The palette holds no tool state of its own. Clicks go out through the handlers, and a timer
 * keeps asking the handlers what is pressed, available and active, repainting when the answer
 * differs from the last one. Handlers may be unset and are tested before use. Children are placed
 * by fixed coordinates, without layouts.
 */
#include "DialogBars.h"

#include <QFont>
#include <QIcon>
#include <QMouseEvent>
#include <QTimer>

#include "ButtonFaces.h"
#include "StringTable.h"
#include <QPainter>
#include <QProgressBar>

CReadoutControl::CReadoutControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("readout"));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->hide();
}

void CReadoutControl::setText(const QString& text) {
    text_ = text;
    update();
}

// A negative percent ends the display; values above 100 are cut to 100. The geometry is set before
// showing, so that the bar covers the readout's present size.
void CReadoutControl::setProgress(int percent) {
    if (percent < 0) {
        progress_->hide();
        return;
    }
    progress_->setValue(std::min(percent, 100));
    progress_->setGeometry(rect());
    progress_->show();
}

bool CReadoutControl::progressShown() const {
    // isVisible() is also false while the bar's window is hidden, even if setProgress has shown
    // it.
    return progress_->isVisible();
}

void CReadoutControl::resizeEvent(QResizeEvent*) {
    progress_->setGeometry(rect());
}

void CReadoutControl::setInverted(bool inverted) {
    inverted_ = inverted;
    // repaint() paints at once, where update() would wait for the event loop.
    repaint();
}

void CReadoutControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && clicked) clicked(event->modifiers().testFlag(Qt::AltModifier));
}

void CReadoutControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Courier New 9 pt; fontconfig gives its metric twin where the face itself is missing.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(9.0);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, text_);
    if (inverted_) {
        // XOR with white flips every colour bit, so black text on white becomes white on black. It
        // has to come after the text to take it in.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(rect(), Qt::white);
    }
}

namespace {
struct ToolInfo {
    PaletteTool tool;
    int stringId; // tooltip
    const char* name;
};
// The rows give the palette's order from top to bottom, while the tool's enum value gives its slot
// in buttons_. refresh() uses every slot, so each tool needs its row here.
constexpr ToolInfo kTools[kPaletteToolCount] = {
    {PaletteTool::arrow, 32929, "arrow"},
    {PaletteTool::tablet, 32930, "tablet"},
    {PaletteTool::selection, 207, "selection"},
    {PaletteTool::segments, 32797, "segments"},
    {PaletteTool::polygons, 204, "polygons"},
    {PaletteTool::circles, 205, "circles"},
    {PaletteTool::arcs, 32770, "arcs"},
    {PaletteTool::text, 32820, "text"},
    {PaletteTool::marker, 32771, "marker"},
    {PaletteTool::calculator, 32845, "calculator"},
    {PaletteTool::transformPoints, 206, "transformPoints"},
    {PaletteTool::transformMesh, 238, "transformMesh"},
};
constexpr int kButtonSize = 34;
constexpr int kButtonStep = 35;
} // namespace

CPaletteButton::CPaletteButton(PaletteTool tool, const PaletteHandlers& handlers, QWidget* parent)
    : QAbstractButton(parent), tool_(tool), handlers_(handlers) {
    setFixedSize(kButtonSize, kButtonSize);
    // A click on a tool must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
}

bool CPaletteButton::shownPressed() const {
    return handlers_.pressed && handlers_.pressed(tool_);
}

void CPaletteButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Down is either a tool the handler reports as pressed or a button held under the mouse; the
    // icon moves by one pixel in both cases.
    const bool down = shownPressed() || isDown();
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), down ? QColor(205, 214, 228) : palette().button().color());
    // A raised or sunken edge, as a pressed tool shows.
    p.setPen(down ? QColor(90, 100, 115) : QColor(255, 255, 255));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(down ? QColor(255, 255, 255) : QColor(90, 100, 115));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QIcon icon = faces::svgIcon(handlers_.face ? handlers_.face(tool_) : QString());
    const int offset = down ? 1 : 0;
    icon.paint(&p, QRect(1 + offset, 1 + offset, 32, 32), Qt::AlignCenter,
               isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

CLayersButton::CLayersButton(const PaletteHandlers& handlers, QWidget* parent)
    : QWidget(parent), handlers_(handlers) {
    setObjectName(QStringLiteral("layersButton"));
    setFixedSize(kButtonSize, kButtonSize);
    setToolTip(QString::fromUtf8(stringText(32796)));
}

void CLayersButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button().color());
    const int h = height();
    // pressedHalf_ is 1 for the upper half, -1 for the lower, 2 after a press that asks for the
    // dialog and 0 after a release, so 2 tints neither half.
    if (pressedHalf_ == 1) p.fillRect(QRect(0, 0, width(), h / 2), QColor(205, 214, 228));
    if (pressedHalf_ == -1) p.fillRect(QRect(0, h / 2, width(), h - h / 2), QColor(205, 214, 228));
    p.setPen(QColor(90, 100, 115));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Small arrows say which half steps which way.
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(29, 45, 80));
    p.setPen(Qt::NoPen);
    p.drawPolygon(
        QPolygonF({QPointF(width() / 2.0 - 4, 7), QPointF(width() / 2.0 + 4, 7), QPointF(width() / 2.0, 3)}));
    p.drawPolygon(QPolygonF({QPointF(width() / 2.0 - 4, h - 7), QPointF(width() / 2.0 + 4, h - 7),
                             QPointF(width() / 2.0, h - 3)}));
    // The active layer's number in blue.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 0, 255));
    p.drawText(QRect(0, 8, width(), h - 16), Qt::AlignCenter,
               QString::number(handlers_.activeLayer ? handlers_.activeLayer() : 0));
}

void CLayersButton::mousePressEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    const int mid = height() / 2;
    const bool dialog = event->button() == Qt::RightButton || event->modifiers().testFlag(Qt::AltModifier);
    if (dialog) {
        pressedHalf_ = 2;
        update();
        if (handlers_.layersDialog) handlers_.layersDialog();
    } else if (event->button() == Qt::LeftButton && y != mid) {
        // pressedHalf_ doubles as the step passed on. In a button 34 high the middle is 17: y = 16
        // steps by 1, y = 18 by -1, and row 17 does nothing.
        pressedHalf_ = y < mid ? 1 : -1;
        update();
        if (handlers_.stepLayer) handlers_.stepLayer(pressedHalf_);
    }
    update();
}

void CLayersButton::mouseReleaseEvent(QMouseEvent*) {
    pressedHalf_ = 0;
    update();
}

CLeftDialogBar::CLeftDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leftBar"));
    setFixedWidth(kWidth);
    setMinimumHeight(1);
    // y walks down the bar. The first three tools sit at 2, 37 and 72; the layers button follows
    // the selection tool at 109, and the segments tool continues at 146.
    int y = 2;
    for (const ToolInfo& t : kTools) {
        auto* b = new CPaletteButton(t.tool, handlers_, this);
        b->setObjectName(QStringLiteral("tool_%1").arg(QString::fromUtf8(t.name)));
        b->setToolTip(QString::fromUtf8(stringText(t.stringId)));
        b->move(4, y);
        connect(b, &QAbstractButton::clicked, this, [this, tool = t.tool] {
            if (handlers_.choose) handlers_.choose(tool);
            refresh();
        });
        buttons_[static_cast<int>(t.tool)] = b;
        y += kButtonStep;
        if (t.tool == PaletteTool::selection) {
            layers_ = new CLayersButton(handlers_, this);
            layers_->move(4, y + 2);
            y += kButtonStep + 4;
        }
    }
    // The keyboard, the menus and the view change modes too; the palette follows within a moment.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CLeftDialogBar::refresh);
    timer->start(150);
}

void CLeftDialogBar::refresh() {
    // The string is a fingerprint of what the palette shows: a 1 or 0 and the face string for each
    // button, then the active layer. Enabling is left out because setEnabled repaints the button
    // itself.
    QString state;
    for (CPaletteButton* b : buttons_) {
        // A palette nobody connected does nothing on a click: its buttons stay disabled.
        const bool available = handlers_.choose && (!handlers_.available || handlers_.available(b->tool()));
        if (b->isEnabled() != available) b->setEnabled(available);
        state += b->shownPressed() ? QLatin1Char('1') : QLatin1Char('0');
        // A face changes without the button changing state (the curve method's images).
        if (handlers_.face) state += handlers_.face(b->tool());
    }
    state += QString::number(handlers_.activeLayer ? handlers_.activeLayer() : 0);
    // Without this return the whole palette would be repainted at every tick, more than six times
    // a second.
    if (state == shownState_) return;
    shownState_ = state;
    for (CPaletteButton* b : buttons_)
        b->update();
    layers_->update();
}

CBottomDialogBar::CBottomDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bottomBar"));
    setFixedHeight(kHeight);
    readout_ = new CReadoutControl(this);
    readout_->setGeometry(4, 5, 490, 16);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    scrollBar_->setObjectName(QStringLiteral("horizontalScrollBar"));
    scrollBar_->setGeometry(498, 5, 100, 16);
}

CRightDialogBar::CRightDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rightBar"));
    setFixedWidth(kWidth);
    setMinimumHeight(1);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QStringLiteral("verticalScrollBar"));
    // No layout manages the bar, so this length of 100 stays until the geometry is set again.
    scrollBar_->setGeometry(5, 2, 16, 100);
}
