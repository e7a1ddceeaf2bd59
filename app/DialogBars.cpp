#include "DialogBars.h"

#include <QFont>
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

void CReadoutControl::setProgress(int percent) {
    if (percent < 0) {
        progress_->hide();
        return;
    }
    progress_->setValue(std::min(percent, 100));
    progress_->setGeometry(rect());
    progress_->show();
}

bool CReadoutControl::progressShown() const { return progress_->isVisible(); }

void CReadoutControl::resizeEvent(QResizeEvent*) { progress_->setGeometry(rect()); }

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
}

CLeftDialogBar::CLeftDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leftBar"));
    setFixedWidth(kWidth);
    setMinimumHeight(1);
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
    scrollBar_->setGeometry(5, 2, 16, 100);
}
