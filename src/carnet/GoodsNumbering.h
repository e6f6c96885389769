#pragma once
// The goods check run before a carnet is issued: the row numbers must follow on from each other,
// each row's count must match the numbers it covers, and its country must be in the country
// dictionary. Kept apart from the register so it can be checked without any window.
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace platform {
class ClientDataSet;
class SqlDataSet;
}

// One goods row as the check reads it.
struct TGoodsCheckRow
{
    QString f1Num;    // "5", or a range such as "2-4" or "2 - 4"
    QVariant f3Count; // the count (null counts as 0)
    QString f6Country;
};

// The error lines of the rows, in row order, each ended by "\r\n"; empty when the rows pass.
// countryCodes are the dictionary's codes in upper case.
QString CheckGoodsNumbering(const QList<TGoodsCheckRow> &rows, const QSet<QString> &countryCodes);

// The whole number of a text (blanks around it allowed), or platform::EConvertError
// (platform::toWhole32) when it is none or lies outside the 32-bit range. The goods
// rows and the goods check read numbers and counts with it.
qint32 GoodsStrToInt(const QString &text);

// True when the text is one or more decimal digits and nothing else (a single goods number, not
// a range).
bool IsDigitsOnly(const QString &text);

// The rows of the goods query from its first row, and the codes of the country dictionary (both
// datasets are left on their first row).
QList<TGoodsCheckRow> GoodsCheckRows(platform::SqlDataSet &goods);
QSet<QString> CountryCodes(platform::ClientDataSet &countries);
