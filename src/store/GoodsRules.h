#pragma once
// The rules a carnet's goods rows must follow, read the one way by the check before a carnet is
// issued and by the check before it is saved: how a row's number reads as the numbers it covers,
// and the check over all rows (the numbers follow on from each other, each count matches its
// numbers, each country is in the country dictionary).
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace store {

// The whole number of a text (blanks around it allowed), or platform::EConvertError
// (platform::toWhole32) when it is none or lies outside the 32-bit range. Goods numbers and
// counts are read with it.
qint32 GoodsStrToInt(const QString &text);

// True when the text is one or more decimal digits and nothing else (a single goods number, not
// a range).
bool IsDigitsOnly(const QString &text);

// The numbers a goods row's number covers.
struct GoodsRange
{
    qint64 first = 0;
    qint64 last = 0;
    // A range that ends right before it starts ("5-4") covers nothing; one that ends earlier
    // covers less than nothing, which no count can match.
    qint64 count() const { return last - first + 1; }
};

// "5" covers 5 alone; anything else is a range of its first and second words over blanks and
// minus ("2-4", "2 - 4"). Raises platform::EConvertError when such a word is no whole number.
GoodsRange ParseGoodsRange(const QString &number);

// One goods row as the check reads it.
struct GoodsCheckRow
{
    QString number;         // f1Num
    QVariant count;         // f3Count; invalid or null for none
    QString country;        // f6Country
    QByteArray description; // rcf2Goods, RTF; read only by the save's check
};

// Where the check runs, which decides how hard its remarks are.
enum class GoodsCheckStage {
    // Before issue: every remark refuses the issue. A row gets every remark that applies, a
    // count of none is 0, a failed conversion is a line of its own, and blanks in a country code
    // are left out.
    Issue,
    // Before save: only rows without a description block (until the user saves anyway), the
    // rest are warnings. A row gets one numbering or count remark, a count of none is a failed
    // conversion whose message runs on without a line break, and control characters in a country
    // code are left out.
    Save,
};

struct GoodsCheck
{
    // Issue: every remark. Save: "\r\n" + number + "  Наименование товара не должно оставаться
    // пустым." per row without a description.
    QString blocking;
    // Save: the numbering, count and country remarks.
    QString warnings;
    bool blocks() const { return !blocking.isEmpty(); }
};

// The rows in their order. A row's numbers must start right after the previous row's last
// number (0 before the first row), also when the previous row was itself out of order; a range
// that ends before it starts is a numbering fault and the next row follows the row before it.
// Remarks end with "\r\n": "Ошибка нумерации: " + number, "количество не соответствует
// нумерации: " + number, "В справочнике стран нет кода " + code. countryCodes: the dictionary's
// codes in upper case.
GoodsCheck CheckGoods(const QList<GoodsCheckRow> &rows, const QSet<QString> &countryCodes, GoodsCheckStage stage);

} // namespace store
