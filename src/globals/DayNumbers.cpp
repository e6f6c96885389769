/*
 * Converts between dates and whole day numbers. The QDateTime form drops the time and uses the
 * QDate form; the text form goes through the QVariant conversion, which answers bad input with an
 * invalid date instead of raising.
 */
#include "globals/DayNumbers.h"

#include "platform/Exception.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

QDate epoch()
{
    // Day 2 is therefore 1 January 1900.
    return QDate(1899, 12, 30);
}

[[noreturn]] void outOfRange(const QString &what)
{
    throw platform::ERangeError(QStringLiteral("Дата вне допустимого диапазона: %1").arg(what));
}

} // namespace

quint32 DateToDayNumber(double dateTime)
{
    const double days = std::trunc(dateTime);
    // Negated so that NaN, which fails both comparisons, is refused too. Truncation came first:
    // -0.5 passes as day 0, -1.0 raises.
    if (!(days >= 0 && days <= 4294967295.0))
        outOfRange(QString::number(dateTime, 'g', 17));
    return quint32(days);
}

quint32 DateToDayNumber(const QDate &date)
{
    if (!date.isValid())
        outOfRange(QStringLiteral("неверная дата"));
    const qint64 days = epoch().daysTo(date);
    if (days < 0 || days > qint64(4294967295LL))
        outOfRange(date.toString(Qt::ISODate));
    return quint32(days);
}

quint32 DateToDayNumber(const QDateTime &dateTime)
{
    return DateToDayNumber(dateTime.date());
}

QDate DayNumberToDate(quint32 dayNumber)
{
    return epoch().addDays(qint64(dayNumber));
}

QDate DayNumberValueToDate(const QVariant &dayNumber)
{
    if (!dayNumber.isValid() || dayNumber.isNull())
        return QDate();
    bool ok = false;
    const qlonglong n = dayNumber.toLongLong(&ok);
    if (!ok || n < 0 || n > std::numeric_limits<qint32>::max())
        return QDate();
    return DayNumberToDate(quint32(n));
}

QString DayNumberToShortDate(const QVariant &dayNumber)
{
    const QDate date = DayNumberValueToDate(dayNumber);
    // Day 0 is a valid QDate, so it needs its own test to give an empty text.
    if (!date.isValid() || date == epoch())
        return QString();
    return QLocale().toString(date, QLocale::ShortFormat);
}
