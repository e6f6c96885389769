#pragma once
// The system's day numbers: whole days since 30 December 1899 (day 0), the form in which the
// database keeps every date.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QtGlobal>

// The whole part of a date-time value (days since the epoch, time as the fraction), truncated
// toward zero. Raises platform::ERangeError for a value that truncates below 0 or above the
// largest day number (and for NaN).
quint32 DateToDayNumber(double dateTime);
quint32 DateToDayNumber(const QDate &date);
quint32 DateToDayNumber(const QDateTime &dateTime);

// The date of a day number.
QDate DayNumberToDate(quint32 dayNumber);

// The date of a day number as a column or parameter holds it; an invalid date for NULL, a value
// that is no whole number, or one outside 0 to 2147483647.
QDate DayNumberValueToDate(const QVariant &dayNumber);

// The date of a stored day number in the locale's short format; empty for 0 (no date), NULL or a
// value that is no day.
QString DayNumberToShortDate(const QVariant &dayNumber);
