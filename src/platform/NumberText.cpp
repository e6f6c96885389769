/*
 * Turns typed text into numbers and numbers into shown text without consulting the desktop's
 * locale. The parse functions report a bad text as an empty optional; toDecimal and toWhole32
 * build on them and throw instead, through one helper that words the message. In the other
 * direction, decimalText formats with a point and swaps in the shown separator.
 */
#include "platform/NumberText.h"

#include "platform/Exception.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

constexpr QChar kShownSeparator = QLatin1Char(',');

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString quoted(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// Returns the exception rather than throwing it, so the throw stays visible in the caller. The
// ending must be UTF-8 and bring its own leading blank, because it is joined straight onto the
// quoted text.
EConvertError notANumber(const QString &text, const char *what)
{
    if (text.trimmed().isEmpty())
        return EConvertError(QStringLiteral("Не указано число"));
    return EConvertError(quoted(text) + QString::fromUtf8(what));
}

} // namespace

std::optional<double> parseDecimal(const QString &text)
{
    // Checked by hand: the C locale alone would read "2,7" as 27 (a group separator) and take
    // exponents, "inf" and "nan".
    const QString s = text.trimmed();
    int digits = 0;
    int separators = 0;
    QString plain;
    plain.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isDigit(c)) {
            ++digits;
            plain += c;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
            // Point and comma share one count, so "1,234.5" is refused rather than guessed at as a
            // grouped number.
            if (++separators > 1)
                return std::nullopt;
            // Either separator becomes the point the C locale expects: "2,7" is converted as
            // "2.7".
            plain += QLatin1Char('.');
        } else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i == 0) {
            plain += c;
        } else {
            return std::nullopt;
        }
    }
    // A lone sign or separator passes the loop, so "-" and "," are turned away here.
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWhole(const QString &text)
{
    const QString s = text.trimmed();
    bool ok = false;
    const qint64 value = s.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

double toDecimal(const QString &text)
{
    const std::optional<double> value = parseDecimal(text);
    if (!value)
        throw notANumber(text, " не является числом");
    return *value;
}

qint32 toWhole32(const QString &text)
{
    const std::optional<qint64> value = parseWhole(text);
    // The range is tested on the 64-bit value, before the cast: 2147483648 parses well but does
    // not fit qint32.
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        throw notANumber(text, " не является целым числом");
    return qint32(*value);
}

QString decimalText(double value, int significantDigits)
{
    // The clamp turns a request for 0 digits into 1. With 2 digits 1234.5 becomes "1,2e+03", a
    // form parseDecimal does not take back.
    QString text = QString::number(value, 'g', std::clamp(significantDigits, 1, 17));
    text.replace(QLatin1Char('.'), kShownSeparator);
    return text;
}

} // namespace platform
