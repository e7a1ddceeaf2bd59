/*
 * Turns the text of dialog line edits into checked numbers and code page 1252 bytes, and builds
 * and fills the rows they are typed into. Each reader parses into a local variable and writes the
 * caller's variable only when every check has passed. A refusal goes through one function that
 * shows the message, returns the focus to the field and yields false. Callers can therefore chain
 * readers with || and stop at the first bad field.
 */
#include "DialogFields.h"

#include <cmath>

#include <QFormLayout>
#include <QLineEdit>

#include "Cp1252.h"
#include "Numbers.h"
#include "Services.h"

namespace {

QString numberText(double v) {
    return QString::fromStdString(cnum::shortest(v));
}

// Result ok gives an empty string. An empty or blank field gets its own wording, and a rejected
// text with a comma, such as "1,5", gets the hint about the decimal point.
QString typedProblem(cnum::Typed result, const QString& field, const QString& text) {
    switch (result) {
    case cnum::Typed::ok:
        break;
    case cnum::Typed::notNumber:
        if (text.trimmed().isEmpty()) return QStringLiteral("%1: a number is needed.").arg(field);
        if (text.contains(QLatin1Char(',')))
            return QStringLiteral("%1: \"%2\" is not a number (decimals follow a point, not a comma).")
                .arg(field, text.trimmed());
        return QStringLiteral("%1: \"%2\" is not a number.").arg(field, text.trimmed());
    case cnum::Typed::notFinite:
        return QStringLiteral("%1: \"%2\" is not a finite number.").arg(field, text.trimmed());
    case cnum::Typed::notWhole:
        return QStringLiteral("%1: \"%2\" is not a whole number.").arg(field, text.trimmed());
    }
    return {};
}

} // namespace

// The result is false in every case, so a reader can return this call directly. With a null edit
// only the message appears.
bool refuseField(QLineEdit* edit, const QString& message) {
    platform::messageBox(message.toStdString(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (edit) {
        edit->setFocus();
        edit->selectAll();
    }
    return false;
}

bool readNumberField(QLineEdit* edit, const QString& field, double min, double max, double& value) {
    const QString text = edit->text();
    double v = 0;
    const cnum::Typed result = cnum::parseTyped(text.toStdString(), v);
    if (result != cnum::Typed::ok) return refuseField(edit, typedProblem(result, field, text));
    // Both limits are themselves accepted. The test relies on ok meaning a finite number, because
    // a NaN would compare false against either limit.
    if (v < min || v > max)
        return refuseField(edit, QStringLiteral("%1: %2 lies outside %3 .. %4.")
                                     .arg(field, text.trimmed(), numberText(min), numberText(max)));
    value = v;
    return true;
}

bool readAtofField(QLineEdit* edit, const QString& field, double& value) {
    const double v = cnum::toDouble(edit->text().toStdString());
    if (!std::isfinite(v))
        return refuseField(edit, typedProblem(cnum::Typed::notFinite, field, edit->text()));
    value = v;
    return true;
}

bool readIntegerField(QLineEdit* edit, const QString& field, long long min, long long max, long long& value) {
    const QString text = edit->text();
    long long v = 0;
    const cnum::Typed result = cnum::parseTypedInteger(text.toStdString(), v);
    if (result != cnum::Typed::ok) return refuseField(edit, typedProblem(result, field, text));
    if (v < min || v > max)
        return refuseField(edit, QStringLiteral("%1: %2 lies outside %3 .. %4.")
                                     .arg(field, text.trimmed(), QString::number(min), QString::number(max)));
    value = v;
    return true;
}

bool readCp1252Field(QLineEdit* edit, const QString& field, size_t maxBytes, std::string& bytes) {
    std::string out;
    for (const char32_t c : edit->text().toUcs4()) {
        const unsigned char b = cp1252::fromUnicode(c);
        // A '?' coming back for any other character means the code page has no byte for it; a
        // typed '?' is kept. U+0000 is refused too. The code is shown with at least four hex
        // digits, so 0x416 reads U+0416.
        if (c == 0 || (b == '?' && c != U'?')) {
            const QString shown = QString::fromUcs4(&c, 1);
            return refuseField(
                edit, QStringLiteral("%1: the character \"%2\" (U+%3) cannot be stored in a drawing.")
                          .arg(field, shown)
                          .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')));
        }
        out.push_back(static_cast<char>(b));
    }
    // One character is one byte here, so the cut cannot split a character. It comes after the
    // loop, so an unstorable character beyond maxBytes still refuses the field.
    if (out.size() > maxBytes) out.resize(maxBytes);
    bytes = std::move(out);
    return true;
}

QString cp1252Text(const std::string& bytes) {
    return QString::fromStdString(cp1252::toUtf8(bytes));
}

QString fixedText(double value, int decimals) {
    return QString::fromStdString(cnum::fixed(value, decimals));
}

QLineEdit* addFieldRow(QFormLayout* form, const QString& label, const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    form->addRow(label, edit);
    return edit;
}

PointFields addPointRows(QFormLayout* form, QWidget* parent, bool withZ) {
    PointFields f;
    f.x = addFieldRow(form, QStringLiteral("X:"), QStringLiteral("x"), parent);
    f.y = addFieldRow(form, QStringLiteral("Y:"), QStringLiteral("y"), parent);
    if (withZ) f.z = addFieldRow(form, QStringLiteral("Z:"), QStringLiteral("z"), parent);
    return f;
}

// Three decimals are shown, so 1.23456 appears as 1.235 and an untouched field reads back as
// 1.235.
void showPointFields(const PointFields& f, double x, double y, double z) {
    f.x->setText(fixedText(x, 3));
    f.y->setText(fixedText(y, 3));
    if (f.z) f.z->setText(fixedText(z, 3));
}

bool readPointFields(const PointFields& f, double& x, double& y, double& z, double limit) {
    // Z starts from the caller's z, which is what comes back when there is no Z field. All three
    // are assigned together at the end, so a refused Z leaves x and y unchanged too.
    double X = 0, Y = 0, Z = z;
    if (!readNumberField(f.x, QStringLiteral("X"), -limit, limit, X) ||
        !readNumberField(f.y, QStringLiteral("Y"), -limit, limit, Y) ||
        (f.z && !readNumberField(f.z, QStringLiteral("Z"), -limit, limit, Z)))
        return false;
    x = X, y = Y, z = Z;
    return true;
}
