#pragma once
// The editor's rules that need no widget: text cleaning, the dates the date pickers start from and
// give, the numbers of the cover's number fields, and the sum in words. The editor (EditForm.h)
// calls them; tests call them directly.
#include "platform/Exception.h"
#include "store/GoodsRules.h"
#include "store/StoredText.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <QVariant>

// A cover number field that does not hold a whole number; its message names the field.
PELMARO_EXCEPTION(EEditFormatError, platform::Exception);

// What the editor writes into the database is cleaned as the store keeps it; a cover number is
// digits the way a goods number is.
using store::CleanText;
using store::IsDigitsOnly;

// The validity end of a carnet issued on that day: the same day one year on (the last day of the
// month when that day does not exist), less one day. 29 February 2028 gives 27 February 2029.
QDate ValidityEndFor(const QDate &issue);

// The day a date picker opens on: the shown day, or today when the shown day lies before today
// (or is no day).
QDate PickerStartDate(const QDate &shown, const QDate &today);

// The whole number of a cover number field. Leading blanks and a sign are allowed, nothing else:
// a mask blank ("12__") or an empty text fails. Raises EEditFormatError "неверный формат поля "
// followed by the label in double quotation marks.
qint32 CoverNumber(const QString &text, const QString &label);

// The value in the general floating-point format: at most precision significant digits, fixed
// notation unless the value has more than precision whole digits or lies below 0.00001, then
// scientific with an exponent of at least expDigits digits ("1E-0006"). Trailing zeros go.
QString FormatFloatGeneral(double value, int precision, int expDigits, QChar decimalSeparator);

// What the sum in words is made of.
struct TSummaInput
{
    QString summaTemplate; // the language's SummaTemplate
    QVariant countSum;     // sum of the goods counts (null: no goods)
    QVariant valueSum;     // sum of the goods values (null: no goods)
    QString currencyName;  // the currency's display name (the currency list's text)
    QString currencyCode;  // the currency's code
    int language = 0;      // 1033 or 1036; any other leaves "%4" as it is
    QChar decimalSeparator = QLatin1Char('.');
};

// The template filled in: every "%1" by the count sum, "%2" by the value sum (12 significant
// digits), "%3" by the currency's name, "%5" by its code, then "%4" by the whole part of the value
// sum in words. A null sum counts as 0. Raises platform::ERangeError when the whole part of the
// value sum lies outside 0 to 4294967295.
QString FillSummaTemplate(const TSummaInput &input);
