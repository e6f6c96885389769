/*
 * Computes the dates, numbers and texts the editor needs from plain values, keeping no state
 * between calls. The functions stand alone except for the sum in words, where FillSummaTemplate
 * formats the amount through FormatFloatGeneral, for the text as well as for its range error. A
 * malformed cover number or a sum out of range raises an exception, while an unusable picker day
 * is replaced by today.
 */
#include "editing/EditFormRules.h"

#include "globals/StringTools.h"

#include <cmath>
#include <limits>

// The year is added before the day is taken off, which matters around a leap day: 1 March 2023
// gives 1 March 2024 and then 29 February 2024, while the other order would end on 28 February.
QDate ValidityEndFor(const QDate &issue)
{
    // QDate::addYears keeps the month and falls back to its last day (29 February -> 28 February).
    return issue.addYears(1).addDays(-1);
}

QDate PickerStartDate(const QDate &shown, const QDate &today)
{
    if (!shown.isValid() || shown < today)
        return today;
    return shown;
}

qint32 CoverNumber(const QString &text, const QString &label)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const QString body = text.mid(i);
    bool ok = false;
    qint32 value = 0;
    // The sign is set aside for the digit check alone; toInt reads the body with it. The check is
    // needed because toInt by itself tolerates trailing blanks. A number too large for qint32
    // leaves ok false and raises the same error.
    const QString digits = body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+')) ? body.mid(1) : body;
    if (IsDigitsOnly(digits))
        value = body.toInt(&ok, 10);
    if (!ok)
        throw EEditFormatError(QStringLiteral("неверный формат поля \"") + label + QLatin1Char('"'));
    return value;
}

QString FormatFloatGeneral(double value, int precision, int expDigits, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    precision = qBound(1, precision, 18);

    // Significant digits and the exponent of the value written as 0.ddd x 10^exponent.
    const QString scientific = QString::number(std::fabs(value), 'e', precision - 1);
    const int e = int(scientific.indexOf(QLatin1Char('e')));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    // For 1234.5 at precision 12 the text is 1.23450000000e+03: the exponent becomes 3 + 1 = 4 and
    // the digits shrink to 12345, so four of them stand before the separator.
    const int exponent = scientific.mid(e + 1).toInt() + 1;
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out = value < 0 ? QStringLiteral("-") : QString();
    if (exponent > precision || exponent < -3) {
        out += digits.at(0);
        if (digits.size() > 1)
            out += decimalSeparator + digits.mid(1);
        const int shown = exponent - 1;
        out += QLatin1Char('E');
        if (shown < 0)
            out += QLatin1Char('-');
        out += QString::number(std::abs(shown)).rightJustified(qBound(0, expDigits, 4), QLatin1Char('0'));
        return out;
    }
    // 0.05 has the digit 5 and exponent -1, so one zero goes between separator and digit.
    if (exponent <= 0) {
        out += QLatin1Char('0') + QString(decimalSeparator) + QString(-exponent, QLatin1Char('0')) + digits;
        return out;
    }
    // 1200 was cut to the digits 12 with exponent 4 and gets its two zeros back here.
    if (digits.size() <= exponent)
        return out + digits + QString(exponent - digits.size(), QLatin1Char('0'));
    return out + digits.left(exponent) + decimalSeparator + digits.mid(exponent);
}

QString FillSummaTemplate(const TSummaInput &input)
{
    const qlonglong count = input.countSum.isValid() && !input.countSum.isNull() ? input.countSum.toLongLong() : 0;
    const double value = input.valueSum.isValid() && !input.valueSum.isNull() ? input.valueSum.toDouble() : 0.0;
    const double whole = std::trunc(value);
    // Must precede the casts to quint32 below, as converting a double outside that range is
    // undefined. NaN is tested separately because its comparisons with both limits are false.
    if (std::isnan(whole) || whole < 0 || whole > double(std::numeric_limits<quint32>::max()))
        throw platform::ERangeError(QStringLiteral("Сумма стоимости товаров вне допустимого диапазона: ")
                                    + FormatFloatGeneral(value, 12, 4, input.decimalSeparator));

    QString text = input.summaTemplate;
    text = StrTran(text, QStringLiteral("%1"), QString::number(count), 1, 0);
    text = StrTran(text, QStringLiteral("%2"), FormatFloatGeneral(value, 12, 4, input.decimalSeparator), 1, 0);
    text = StrTran(text, QStringLiteral("%3"), input.currencyName, 1, 0);
    text = StrTran(text, QStringLiteral("%5"), input.currencyCode, 1, 0);
    if (input.language == 1033)
        text = StrTran(text, QStringLiteral("%4"), NumberToText(quint32(whole), 9), 1, 0);
    else if (input.language == 1036)
        text = StrTran(text, QStringLiteral("%4"), NumberToText(quint32(whole), 12), 1, 0);
    return text;
}
