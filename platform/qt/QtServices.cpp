/*
 * Serves Win32-style requests through Qt. Style bits select a message box's icon and buttons, and
 * the button pressed is translated back to an ID code for the caller. Text measuring turns the
 * LogFont into a QFont and holds on to the resulting metrics until a different font is asked for.
 * Face names and measured texts arrive as cp1252 bytes and are converted first, while message
 * texts and paths are read as UTF-8.
 */
#include "qt/QtServices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

#include "Cp1252.h"

namespace platform {

QFont fontFromLogFont(const LogFont& lf) {
    // A face name may fill the whole array with no terminator, so the length is bounded by the
    // array size.
    QFont font(QString::fromStdString(
        cp1252::toUtf8(std::string_view(lf.faceName, strnlen(lf.faceName, sizeof lf.faceName)))));
    int height = lf.height;
    // Zero asks for a default height, here an em of 13 pixels through the negative branch below.
    if (height == 0) height = -13;
    if (height < 0) {
        font.setPixelSize(std::max(1, -height));
    } else {
        // Cell height: scale the em so that ascent + descent comes to `height`.
        QFont probe = font;
        // The ratio of cell to em is measured at 100 pixels: if ascent + descent is 120 there, a
        // height of 24 gives 24 * 100 / 120 = 20 pixels.
        probe.setPixelSize(100);
        QFontMetrics fm(probe);
        const int cell = std::max(1, fm.ascent() + fm.descent());
        font.setPixelSize(std::max(1, height * 100 / cell));
    }
    // Weight 0 means no preference and leaves the QFont default.
    if (lf.weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.weight, 1, 1000)));
    font.setItalic(lf.italic != 0);
    font.setUnderline(lf.underline != 0);
    font.setStrikeOut(lf.strikeOut != 0);
    return font;
}

int QtServices::messageBox(const std::string& text, const std::string& caption, unsigned style) {
    QMessageBox box(parentWidget);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (style & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons;
    // The low four bits select the button set; the icon sits in the next four, so the two switches
    // don't disturb each other.
    switch (style & 0xF) {
    case MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MB_RETRYCANCEL:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    default:
        buttons = QMessageBox::Ok;
        break;
    }
    box.setStandardButtons(buttons);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    // A result that is none of the buttons above counts as a cancel.
    default:
        return IDCANCEL;
    }
}

void QtServices::beep(int, int) {
    QApplication::beep();
}

TextExtent QtServices::measureText(const LogFont& font, std::string_view text) {
    if (!cachedMetrics_ || std::memcmp(&cachedFont_, &font, sizeof font) != 0) {
        cachedFont_ = font;
        cachedMetrics_ = std::make_unique<QFontMetrics>(fontFromLogFont(font));
    }
    const QString s = QString::fromStdString(cp1252::toUtf8(text));
    // The width depends on the text, the height only on the font, so an empty text still has a
    // line height.
    return {cachedMetrics_->horizontalAdvance(s), cachedMetrics_->height()};
}

void QtServices::fileTypesChanged(const std::string& mimeDir) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // Started detached, so the caller doesn't wait; without the tool nothing happens.
    if (!tool.isEmpty()) QProcess::startDetached(tool, {QString::fromStdString(mimeDir)});
}

} // namespace platform
