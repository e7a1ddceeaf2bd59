// What a user types into a dialog field, checked before the dialog changes anything. A field that
// holds no number, a number with text after it, a value outside the field's range or a value
// beyond the double range gives a message that names the field; the field takes the focus with
// its text selected and the caller leaves the dialog open. Numbers are read and shown in the
// C locale whatever the user's locale is (a point before the decimals, never a comma).
#pragma once
#include <QString>
#include <string>

class QFormLayout;
class QLineEdit;
class QWidget;

// World coordinates, lengths and heights typed by the user: beyond a million kilometres in any
// unit the program offers, a value is a typing slip.
inline constexpr double kTypedCoordinateLimit = 1e12;

// The number in `edit` if it lies in min..max (both included).
bool readNumberField(QLineEdit* edit, const QString& field, double min, double max, double& value);
// The number in `edit` as atof reads it (text that is no number reads as 0), for the fields that
// keep that reading; "nan", "inf" and a value beyond the double range are refused, naming the field.
bool readAtofField(QLineEdit* edit, const QString& field, double& value);
// A whole number in min..max.
bool readIntegerField(QLineEdit* edit, const QString& field, long long min, long long max, long long& value);
// The text of `edit` as code page 1252 bytes, cut to `maxBytes`. A character the code page lacks is
// refused with a message naming it and the field.
bool readCp1252Field(QLineEdit* edit, const QString& field, size_t maxBytes, std::string& bytes);
// Code page 1252 bytes as the text a field shows.
QString cp1252Text(const std::string& bytes);
// printf("%.Nf") in the C locale.
QString fixedText(double value, int decimals);
// Refuses the dialog's values as a whole (the message, then false), for checks across fields.
bool refuseField(QLineEdit* edit, const QString& message);

// A labelled line edit named `name`, added as a row of `form`.
QLineEdit* addFieldRow(QFormLayout* form, const QString& label, const QString& name, QWidget* parent);

// The fields of a typed point: "X:", "Y:" and, where the point has one, "Z:" (named x, y, z).
struct PointFields {
    QLineEdit* x = nullptr;
    QLineEdit* y = nullptr;
    QLineEdit* z = nullptr; // none for a point without Z
};
PointFields addPointRows(QFormLayout* form, QWidget* parent, bool withZ = true);
// The values "%.3f"; z only where there is a Z field.
void showPointFields(const PointFields& fields, double x, double y, double z = 0);
// The three numbers, each within -limit..limit, or false with the message of the first refused
// field. Without a Z field z is left as it was.
bool readPointFields(const PointFields& fields, double& x, double& y, double& z,
                     double limit = kTypedCoordinateLimit);
