#pragma once
// The system's day numbers: whole days since 30 December 1899 (day 0), the form in which the
// database keeps every date.
#include <QDate>
#include <QDateTime>
#include <QtGlobal>

// The whole part of a date-time value (days since the epoch, time as the fraction), truncated
// toward zero. Raises platform::ERangeError for a value that truncates below 0 or above the
// largest day number (and for NaN).
quint32 DateToDayNumber(double dateTime);
quint32 DateToDayNumber(const QDate &date);
quint32 DateToDayNumber(const QDateTime &dateTime);

// The date of a day number.
QDate DayNumberToDate(quint32 dayNumber);
