#pragma once
// Numbers as the user types and reads them. Whatever the desktop's locale, a typed decimal may use
// either "," or "." as its separator, and every figure is shown one way: "," as the separator and
// no group separators. Blanks around a typed number are ignored.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// The typed texts, or nothing when the text is no such number (empty included). A decimal takes
// one separator at most and no exponent; a whole number must fit 64 bits.
std::optional<double> parseDecimal(const QString &text);
std::optional<qint64> parseWhole(const QString &text);

// The same, raising EConvertError with a message the user can read: "Не указано число" for an
// empty text, else "«x» не является числом" / "«x» не является целым числом". toWhole32 also
// refuses numbers outside the 32-bit range.
double toDecimal(const QString &text);
qint32 toWhole32(const QString &text);

// A figure as every view, report and export shows it: up to that many significant digits (trailing
// zeros dropped, an exponent only where the digits cannot show the number), "," as the separator.
QString decimalText(double value, int significantDigits = 15);

} // namespace platform
