/*
 * Paints the About picture at run time, sets it above a version line taken partly from the string
 * table, and gives callers one shared access point for modal dialogs. Commands reach the connected
 * AppDialogs through appDialogs(); QtAppDialogs is the implementation that really opens a window
 * and blocks until it is closed.
 */
#include "AboutDialog.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "StringTable.h"

namespace {

// The picture of the box: the program's name on a drafting sheet.
QPixmap aboutPicture() {
    QPixmap pix(320, 120);
    pix.fill(QColor(250, 250, 245));
    QPainter p(&pix);
    p.setPen(QColor(190, 205, 220));
    // Grid lines every 16 pixels: x runs from 0 to 304 (20 lines) and y from 0 to 112 (8 lines),
    // so neither loop reaches the far edge.
    for (int x = 0; x < pix.width(); x += 16)
        p.drawLine(x, 0, x, pix.height());
    for (int y = 0; y < pix.height(); y += 16)
        p.drawLine(0, y, pix.width(), y);
    p.setPen(QPen(QColor(20, 60, 120), 3));
    p.drawPolyline(QPolygon({{20, 100}, {50, 28}, {88, 80}, {120, 24}}));
    p.setPen(QColor(20, 60, 120));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(120, 60, 190, 50), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Vellumo_3D"));
    return pix;
}

} // namespace

QString aboutVersionText() {
    return QString::fromUtf8(stringText(61449)) + QStringLiteral(" RELEASE 9.02 ");
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("Info Vellumo_3D"));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(aboutPicture());
    layout->addWidget(picture);
    versionText_ = aboutVersionText();
    versionLabel_ = new QLabel(versionText_, this);
    versionLabel_->setObjectName(QStringLiteral("versionText"));
    versionLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(versionLabel_);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    QDialog::mousePressEvent(event);
    // Closes with Rejected, the same result as Esc; runAbout ignores it.
    reject();
}

platform::Seam<AppDialogs>& appDialogs() {
    // Built on the first call, so it does not depend on the initialisation order of other statics.
    static platform::Seam<AppDialogs> seam;
    return seam;
}

void QtAppDialogs::runAbout(QWidget* parent) {
    CAboutDlg box(parent);
    box.exec();
}

int QtAppDialogs::runModal(QDialog& dialog) {
    return dialog.exec();
}
