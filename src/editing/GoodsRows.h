#pragma once
// The carnet editor's goods rows without any widget: the local goods list the editor works on
// (cdsD), kept in the order of its sort key, and the rules the goods page applies to it: the
// numbering and count markers, committing a row's typed texts, adding a row, renumbering, the
// check the save runs and the carnet's goods rows the save hands to the repository.
//
// A row's number is a whole number ("5") or a range of two joined by a minus ("2-4"); its count
// must match the numbers it covers. A row whose typed number or values did not convert sorts at
// 100000 or more, so bad rows gather at the end until the user corrects them and renumbers.
#include "store/GoodsRow.h"
#include "store/GoodsRules.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

// Sort keys from here on mark rows whose values failed conversion.
inline constexpr qint32 kGoodsBadKey = 100000;
// Field sizes of the local list.
inline constexpr int kGoodsNumberLength = 16;
inline constexpr int kGoodsCountryLength = 2;

// One goods row of the local list.
struct TGoodsRow
{
    qint32 idC = 0;      // id of the carnet
    qint32 Intf1Num = 0; // sort key: the first number of f1Num
    QString f1Num;       // the number as typed
    QByteArray rcf2Goods; // description, RTF
    QVariant f3Count;    // qint32, or invalid for Null
    QVariant f4Weight;   // double, or invalid for Null
    QVariant f5Value;    // double, or invalid for Null
    QString f6Country;   // country code of origin
};

// The local goods list: rows in the order of Intf1Num (rows with the same key keep the order in
// which they came), with a current row as a 1-based record number (0 when empty). A row whose key
// changes moves to its place and stays current.
class TGoodsRows
{
public:
    int RecordCount() const { return int(rows_.size()); }
    bool IsEmpty() const { return rows_.isEmpty(); }
    // The row of a 1-based record number; platform::ERangeError outside 1..RecordCount().
    const TGoodsRow &At(int recNo) const;
    QList<TGoodsRow> Rows() const;
    // A row's identity, which stays while the row lives (record numbers change with the order);
    // RecNoOfId gives 0 for a row no longer there.
    quint64 IdAt(int recNo) const;
    int RecNoOfId(quint64 id) const;

    int RecNo() const { return recNo_; }
    // Moves to the record, clamped to 1..RecordCount(); nothing when empty.
    void SetRecNo(int recNo);
    // Moves by delta records, stopping at the first and last; returns the records moved.
    int MoveBy(int delta);
    void First() { SetRecNo(1); }
    void Last() { SetRecNo(RecordCount()); }
    // The current row; platform::ERangeError when empty.
    const TGoodsRow &Current() const { return At(recNo_); }

    // Adds the row in its place by Intf1Num (after the rows with the same key) and makes it current.
    void Append(const TGoodsRow &row);
    // Replaces the current row; it moves to its place when its key changed and stays current.
    void SetCurrent(const TGoodsRow &row);
    // Replaces the row of a record number the same way; the current record stays on its row.
    void SetAt(int recNo, const TGoodsRow &row);
    // Deletes the current row; the next row (or the new last one) becomes current.
    void DeleteCurrent();
    void Clear();

    // Sums over every row (Null counts as 0): Sumf3Count and Sumf5Value.
    qint64 SumCount() const;
    double SumValue() const;

private:
    struct Entry
    {
        TGoodsRow row;
        quint64 seq = 0; // arrival order, the second sort key
    };
    int placeOf(const Entry &entry) const; // 0-based index where the entry belongs
    int reposition(int index);             // moves rows_[index] to its place, returns the new index

    QList<Entry> rows_;
    int recNo_ = 0;
    quint64 nextSeq_ = 1;
};

// ---- text rules

// A real number typed with "," or "." (platform::toDecimal), or platform::EConvertError.
double GoodsStrToFloat(const QString &text);
// The texts the edits show for the fields (empty for Null); figures with ",".
QString GoodsIntText(const QVariant &value);
QString GoodsFloatText(const QVariant &value);

// The count a number covers: 1 for digits only, else second - first + 1 over the separators space
// and minus. Raises platform::EConvertError when a word is no whole number.
qint64 GoodsExpectedCount(const QString &number);

// The count marker: empty when the count text is the number the row's number covers, else why it
// is not ("количество не соответствует нумерации", or the conversion's message).
QString GoodsCountMismatch(const QString &number, const QString &countText);

// The numbering marker of a row, given the number of the row before it (previousNumber null for
// the first row): empty when the row follows on, else "ошибка нумерации", "ошибка диапазона" or
// the conversion's message. The previous row ends at its second word, or its first when it has
// no second.
QString GoodsNumberingMismatch(const QString &previousNumber, const QString &number);

// The typed texts of one row's panel, committed into the current row when focus leaves it.
struct TGoodsEdits
{
    QString number;
    QByteArray description; // RTF
    QString count;
    QString weight;
    QString value;
    QString country;
};

// What committing a row did.
struct TGoodsCommit
{
    bool needRebuild = false; // the number's text or the row's order changed
    QString helpLine;         // the explanation of the last failed conversion, else empty
    QString number;           // what the number edit shows now
    QString count;            // what the count, weight and value edits show now
    QString weight;
    QString value;
};

// Commits the edits into the current row. A number that does not start with a whole number moves
// the row to 100000; a count, weight or value that does not convert becomes 0 and moves the row
// 100000 places down, showing that key as its number. Never raises for bad texts; raises
// platform::ERangeError when the list is empty.
TGoodsCommit CommitGoodsEdits(TGoodsRows &rows, const TGoodsEdits &edits);

// Appends a new row after the last one: its number is the last word of the last row's number plus
// 1 (1 when there is none or it is no whole number), its country the last row's, its values Null.
// The new row becomes current; returns its number.
qint32 AddGoodsRow(TGoodsRows &rows, qint32 idC);

// Numbers the rows from 1 by their counts in their order ("1", "2-4", ...; a count of 0 gives a
// range that ends before it starts) and sorts them by the new numbers. A Null count raises
// platform::EConvertError; the rows before it keep their new numbers.
void RenumberGoods(TGoodsRows &rows);

// ---- save

// The goods check of the save (store::GoodsCheckStage::Save) over the rows in their order.
// countryCodes: the country dictionary's codes in upper case.
using TGoodsCheck = store::GoodsCheck;
TGoodsCheck CheckGoodsForSave(const TGoodsRows &rows, const QSet<QString> &countryCodes);

// Every row in order as the carnet's goods rows with idC set to the carnet's id, as they are
// written: texts cleaned, a Null count as 0, a Null weight or value as NULL.
QList<store::GoodsRow> GoodsRowsToSave(const TGoodsRows &rows, qint32 idC);

// A carnet's goods rows in the local list, cleared first; a description that is not RTF is taken
// as code page 1251 text and becomes RTF in Arial 9.
void LoadGoodsRows(TGoodsRows &rows, const QList<store::GoodsRow> &goods);
