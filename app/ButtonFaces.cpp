/*
 * Makes the icons of toolbar buttons and attribute menu items, either by rendering SVG resources
 * or by painting the current colour, width or pattern. For an SVG face, toolbarFaceName turns a
 * command id into a name and svgIcon loads the resource of that name. The painted faces go through
 * paintedIcon, which runs one painting function at two pixel densities. Pattern faces take their
 * bitmap id from patternBitmapId, where 0 means no pattern and leads to the crossed-out box.
 */
#include "ButtonFaces.h"

#include <QBitmap>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>
#include <memory>

#include "CommandIds.h"
#include "PatternTable.h"

namespace faces {
namespace {

// Renders the SVG at every size and device pixel ratio asked for, instead of scaling one bitmap.
class SvgIconEngine final : public QIconEngine {
  public:
    // The parsed SVG sits behind a shared pointer, so copies of the engine reuse it instead of
    // reading the resource again.
    explicit SvgIconEngine(const QString& path)
        : path_(path), renderer_(std::make_shared<QSvgRenderer>(path)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // A disabled icon is the same drawing, faded. The opacity is put back to full afterwards
        // because the painter belongs to the caller.
        if (mode == QIcon::Disabled) painter->setOpacity(0.35);
        renderer_->render(painter, QRectF(rect));
        painter->setOpacity(1.0);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pix(size * scale);
        pix.fill(Qt::transparent);
        {
            // The painter starts before the pixel ratio is set, so it works in device pixels: size
            // 24 at scale 2 is painted over 48 by 48. The inner block ends the painter before the
            // pixmap is changed and returned.
            QPainter p(&pix);
            p.setRenderHint(QPainter::Antialiasing);
            paint(&p, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        // Tags the 48-pixel result as 24 logical pixels at ratio 2; without this it would show at
        // double size.
        pix.setDevicePixelRatio(scale);
        return pix;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("vellumo-svg"); }
    // An SVG that could not be parsed makes the icon count as null.
    bool isNull() override { return !renderer_->isValid(); }

  private:
    QString path_;
    std::shared_ptr<QSvgRenderer> renderer_;
};

constexpr int kItemHeight = 20;

// A face painted at 1x and 2x, so a high-density screen gets its own pixels.
template <class Paint> QIcon paintedIcon(QSize size, Paint paint) {
    // The icon carries both pixmaps and Qt picks the one that suits the screen: a 24 by 24 face is
    // stored at 24 and at 48 pixels.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pix(size * ratio);
        // Set before the painter starts, so that the paint function can use the same logical
        // coordinates at both ratios.
        pix.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, and the faces do not cover it fully.
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        paint(p, ratio);
        // The painter must let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pix);
    }
    return icon;
}

// The pattern painted with one pattern bit per device pixel: the pattern is a pixel pattern, and
// the drawing shows it so. It is painted into an image of the device size first, which the painter
// then puts 1:1 onto the device pixels of the rectangle.
void fillPattern(QPainter& p, qreal ratio, const QRectF& logical, int bitmapId) {
    // At ratio 2 a rectangle of 25 by 17 becomes a tile of 50 by 34 pixels, so it shows twice as
    // many pattern bits each way, not larger ones.
    QImage tile(qRound(logical.width() * ratio), qRound(logical.height() * ratio), QImage::Format_RGB32);
    // The brush paints only the set bits, so this white is what shows between them.
    tile.fill(Qt::white);
    if (bitmapId) {
        QPainter t(&tile);
        t.fillRect(tile.rect(), patternBrush(bitmapId, Qt::black));
    }
    p.drawImage(logical, tile);
}

// The no-pattern face: a white box crossed out.
void paintNoPattern(QPainter& p, const QRectF& r) {
    p.fillRect(r, Qt::white);
    // Stays switched on for the caller, which has to turn it off if its next lines should have
    // hard edges.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 30, 30), 1.5));
    p.drawLine(r.topLeft() + QPointF(3, 3), r.bottomRight() - QPointF(3, 3));
}

} // namespace

QIcon svgIcon(const QString& name) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    // An unknown name gives a null icon, which callers can test for, instead of an engine with
    // nothing to draw.
    if (!QFile::exists(path)) return {};
    return QIcon(new SvgIconEngine(path));
}

// The names are the file names svgIcon expects: "save" leads to :/icons/save.svg. The colour,
// thickness and pattern buttons give an empty name, since their faces are painted from the current
// value.
QString toolbarFaceName(int id) {
    switch (id) {
    case cmd::fileNewButton:
        return QStringLiteral("new");
    case cmd::fileOpenButton:
        return QStringLiteral("open");
    case cmd::fileSave:
        return QStringLiteral("save");
    case cmd::editCut:
        return QStringLiteral("cut");
    case cmd::editCopy:
        return QStringLiteral("copy");
    case cmd::editPaste:
        return QStringLiteral("paste");
    case cmd::filePrint:
        return QStringLiteral("print");
    case cmd::refresh:
        return QStringLiteral("refresh");
    case cmd::sheetCorner:
        return QStringLiteral("sheet-corner");
    case cmd::zoomWindow:
        return QStringLiteral("zoom-window");
    case cmd::zoomAll:
        return QStringLiteral("zoom-all");
    case cmd::selectionToImageButton:
        return QStringLiteral("selection-to-image");
    case cmd::snapToPointsButton:
        return QStringLiteral("snap-points");
    case cmd::snapToZButton:
        return QStringLiteral("snap-z");
    case cmd::parallelButton:
        return QStringLiteral("parallel");
    case cmd::perpendicularButton:
        return QStringLiteral("perpendicular");
    case cmd::horizontalButton:
        return QStringLiteral("horizontal");
    case cmd::verticalButton:
        return QStringLiteral("vertical");
    case cmd::gridButton:
        return QStringLiteral("grid");
    case cmd::appAbout:
        return QStringLiteral("about");
    case cmd::toolCartesian:
        return QStringLiteral("cartesian");
    case cmd::toolPolar:
        return QStringLiteral("polar");
    default:
        return {};
    }
}

// Red is in the lowest byte: 0x00C08020 gives red 32, green 128 and blue 192. The top byte is
// ignored.
QColor fromColorRef(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QBrush patternBrush(int bitmapId, const QColor& ink) {
    const PatternRows* rows = patternRows(bitmapId);
    // A default brush has no style, so filling with it leaves the background untouched.
    if (!rows) return {};
    // Format_Mono is most significant bit first, as the rows are; a set bit is color1 and QBrush
    // paints color1 in the ink, leaving the rest to the background already there.
    const QBitmap bitmap = QBitmap::fromData(QSize(8, 8), rows->data(), QImage::Format_Mono);
    return QBrush(ink, bitmap);
}

QIcon colorItemIcon(uint32_t colorRef) {
    return paintedIcon(QSize(36, 16), [colorRef](QPainter& p, qreal) {
        p.setPen(Qt::black);
        p.setBrush(fromColorRef(colorRef));
        // Half-pixel coordinates centre the one-pixel outline on whole pixels, so it covers the 36
        // by 16 face exactly.
        p.drawRect(QRectF(0.5, 0.5, 34, 14));
    });
}

QIcon thicknessItemIcon(int width) {
    return paintedIcon(QSize(60, kItemHeight), [width](QPainter& p, qreal) {
        // Flat caps end the line at x = 2 and x = 58 whatever its width. Width 9 reaches from y =
        // 5.5 to 14.5, well inside the face.
        p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(2, kItemHeight / 2.0), QPointF(58, kItemHeight / 2.0));
    });
}

QIcon patternItemIcon(int position, bool fill) {
    const int id = patternBitmapId(position);
    return paintedIcon(QSize(28, kItemHeight), [id, position, fill](QPainter& p, qreal ratio) {
        const QRectF inner(1.5, 1.5, 25, kItemHeight - 3);
        if (id) {
            fillPattern(p, ratio, inner, id);
        } else {
            // The grey box added below is 9 by 7, the 25 by 17 interior less 8 on each side and 5
            // above and below, and it covers the middle of the red stroke.
            paintNoPattern(p, inner);
            // The second no-pattern position of each menu says "none" again for its column.
            if (position == 8 || fill) p.fillRect(inner.adjusted(8, 5, -8, -5), QColor(230, 230, 230));
        }
        // paintNoPattern may have left antialiasing on; the frame is drawn without it in both
        // cases.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(inner);
    });
}

QIcon colorButtonIcon(uint32_t colorRef) {
    return paintedIcon(QSize(24, 24), [colorRef](QPainter& p, qreal) {
        p.setPen(Qt::black);
        p.setBrush(fromColorRef(colorRef));
        p.drawRect(QRectF(2.5, 2.5, 19, 19));
    });
}

QIcon thicknessButtonIcon(int width) {
    return paintedIcon(QSize(24, 24), [width](QPainter& p, qreal) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 19, 19));
        // Widths above 9 are drawn as 9, which spans y = 7.5 to 16.5 and so stays inside the white
        // box.
        p.setPen(QPen(Qt::black, std::min(width, 9), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

QIcon patternButtonIcon(int position) {
    const int id = patternBitmapId(position);
    return paintedIcon(QSize(24, 24), [id](QPainter& p, qreal ratio) {
        const QRectF inner(2.5, 2.5, 19, 19);
        if (id)
            fillPattern(p, ratio, inner, id);
        else
            paintNoPattern(p, inner);
        // The frame comes last, because the pattern tile or white box would otherwise cover the
        // inner half of its line.
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawRect(inner);
    });
}

} // namespace faces
