/*
 * Holds the goods rows in a list sorted by numeric key and applies the numbering rules to them.
 * Typed texts are converted into a copy of the current row, which then replaces the original and
 * moves to its sorted place, so a record number is good only until the next change. Conversion
 * failures turn into messages and large keys during a commit, and into marker texts in the
 * mismatch checks. Loading, checking and saving translate between these rows and the store's
 * types.
 */
#include "editing/GoodsRows.h"

#include "carnet/CommonCarnet.h"
#include "editing/EditFormRules.h"
#include "globals/StringTools.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/NumberText.h"
#include "platform/RtfReader.h"

#include <algorithm>

using store::GoodsStrToInt;

namespace {

// Only the key separators include the underscore: "7_2" gives key 7 when committed, but the range
// rules see it as one word.
const QString kRangeSeparators = QStringLiteral(" -");
const QString kKeySeparators = QStringLiteral(" -_");

} // namespace

// ---- TGoodsRows

const TGoodsRow &TGoodsRows::At(int recNo) const
{
    // An empty list has current record 0, which fails this test, so Current, SetCurrent and
    // DeleteCurrent raise there too.
    if (recNo < 1 || recNo > RecordCount())
        throw platform::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(recNo));
    return rows_.at(recNo - 1).row;
}

quint64 TGoodsRows::IdAt(int recNo) const
{
    At(recNo);
    return rows_.at(recNo - 1).seq;
}

int TGoodsRows::RecNoOfId(quint64 id) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).seq == id)
            return i + 1;
    return 0;
}

QList<TGoodsRow> TGoodsRows::Rows() const
{
    QList<TGoodsRow> result;
    result.reserve(rows_.size());
    for (const Entry &entry : rows_)
        result.append(entry.row);
    return result;
}

void TGoodsRows::SetRecNo(int recNo)
{
    // std::clamp needs a low bound no greater than the high one, and 1..0 would break that.
    if (rows_.isEmpty()) {
        recNo_ = 0;
        return;
    }
    recNo_ = std::clamp(recNo, 1, RecordCount());
}

// The result can be smaller than delta: from record 3 of 4, a move by 5 ends on 4 and returns 1.
int TGoodsRows::MoveBy(int delta)
{
    const int before = recNo_;
    SetRecNo(recNo_ + delta);
    return recNo_ - before;
}

int TGoodsRows::placeOf(const Entry &entry) const
{
    // Rows are ordered by key, then by arrival.
    const auto less = [](const Entry &a, const Entry &b) {
        return a.row.Intf1Num != b.row.Intf1Num ? a.row.Intf1Num < b.row.Intf1Num : a.seq < b.seq;
    };
    // The arrival number is unique, so the search finds exactly one place even among rows with
    // equal keys.
    return int(std::lower_bound(rows_.begin(), rows_.end(), entry, less) - rows_.begin());
}

int TGoodsRows::reposition(int index)
{
    // The entry comes out first because the binary search needs the remaining rows sorted, and its
    // own key may just have changed. With keys 1, 2, 3, changing the first to 5 leaves 2, 3 and
    // puts it back at index 2.
    const Entry entry = rows_.takeAt(index);
    const int place = placeOf(entry);
    rows_.insert(place, entry);
    return place;
}

void TGoodsRows::Append(const TGoodsRow &row)
{
    const Entry entry{row, nextSeq_++};
    const int place = placeOf(entry);
    rows_.insert(place, entry);
    recNo_ = place + 1;
}

void TGoodsRows::SetCurrent(const TGoodsRow &row)
{
    At(recNo_);
    rows_[recNo_ - 1].row = row;
    recNo_ = reposition(recNo_ - 1) + 1;
}

void TGoodsRows::SetAt(int recNo, const TGoodsRow &row)
{
    At(recNo);
    // Moving another row can shift the current one, so it is remembered by identity and looked up
    // again afterwards.
    const quint64 current = rows_.at(recNo_ - 1).seq;
    rows_[recNo - 1].row = row;
    reposition(recNo - 1);
    recNo_ = RecNoOfId(current);
}

void TGoodsRows::DeleteCurrent()
{
    At(recNo_);
    rows_.removeAt(recNo_ - 1);
    // The same number now points at the next row; the clamp steps back when the last row was
    // deleted, or gives 0 when none is left.
    SetRecNo(recNo_);
}

void TGoodsRows::Clear()
{
    rows_.clear();
    recNo_ = 0;
}

qint64 TGoodsRows::SumCount() const
{
    qint64 sum = 0;
    for (const Entry &entry : rows_)
        sum += entry.row.f3Count.isValid() ? entry.row.f3Count.toLongLong() : 0;
    return sum;
}

double TGoodsRows::SumValue() const
{
    double sum = 0;
    for (const Entry &entry : rows_)
        sum += entry.row.f5Value.isValid() ? entry.row.f5Value.toDouble() : 0;
    return sum;
}

// ---- text rules

double GoodsStrToFloat(const QString &text)
{
    return platform::toDecimal(text);
}

QString GoodsIntText(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? QString::number(value.toLongLong()) : QString();
}

QString GoodsFloatText(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? platform::decimalText(value.toDouble()) : QString();
}

qint64 GoodsExpectedCount(const QString &number)
{
    if (store::IsDigitsOnly(number))
        return 1;
    // The marker names the second word when neither word reads ("Не указано число" for "abc").
    const qint64 last = GoodsStrToInt(WordNW(number, kRangeSeparators, 2));
    // Both ends count: "2-4" gives 4 - 2 + 1 = 3.
    return last - GoodsStrToInt(WordNW(number, kRangeSeparators, 1)) + 1;
}

QString GoodsCountMismatch(const QString &number, const QString &countText)
{
    try {
        if (GoodsStrToInt(countText) == GoodsExpectedCount(number))
            return QString();
        return QStringLiteral("количество не соответствует нумерации");
    } catch (const std::exception &e) {
        return platform::errorMessage(e);
    }
}

QString GoodsNumberingMismatch(const QString &previousNumber, const QString &number)
{
    try {
        qint64 previousEnd = 0;
        // A null previous number leaves the end at 0, so the first row has to start at 1. After
        // "2-4" the end is 4 and the next row has to start at 5.
        if (!previousNumber.isNull()) {
            QString last = WordNW(previousNumber, kRangeSeparators, 2);
            if (last.isEmpty())
                last = WordNW(previousNumber, kRangeSeparators, 1);
            previousEnd = GoodsStrToInt(last);
        }
        const qint64 first = GoodsStrToInt(WordNW(number, kRangeSeparators, 1));
        if (first != previousEnd + 1)
            return QStringLiteral("ошибка нумерации");
        const QString second = WordNW(number, kRangeSeparators, 2);
        // A range has to rise, so "5-5" is an error; a single number is written without a second
        // word.
        if (!second.isEmpty() && first >= GoodsStrToInt(second))
            return QStringLiteral("ошибка диапазона");
        return QString();
    } catch (const std::exception &e) {
        return platform::errorMessage(e);
    }
}

// ---- committing, adding, renumbering

namespace {

// One value edit of the commit: an empty text is Null; a text that does not convert leaves 0 in
// the field, moves the row 100000 places down and explains why.
template<class Convert>
void commitValue(TGoodsRow &row, TGoodsCommit &result, QVariant &field, const QString &text,
                 const QString &explanation, Convert convert)
{
    if (text.trimmed().isEmpty()) {
        field = QVariant();
        return;
    }
    try {
        field = convert(text);
    } catch (const platform::Exception &e) {
        // A later failure in the same commit overwrites this line, so the user sees only the last
        // explanation.
        result.helpLine = e.message() + QLatin1Char('\n') + explanation + text + QLatin1Char(']');
        field = convert(QStringLiteral("0"));
        // Each bad value adds its own step: a row with key 7 and a bad count goes to 100007, and a
        // bad weight as well takes it to 200007. The key becomes the visible number, so correcting
        // only the value later leaves the row there until it is renumbered or its number is
        // retyped.
        row.Intf1Num += kGoodsBadKey;
        row.f1Num = QString::number(row.Intf1Num);
        result.number = row.f1Num;
        result.needRebuild = true;
    }
}

} // namespace

TGoodsCommit CommitGoodsEdits(TGoodsRows &rows, const TGoodsEdits &edits)
{
    TGoodsRow row = rows.Current();
    TGoodsCommit result;

    const QString number = edits.number.left(kGoodsNumberLength);
    if (number != row.f1Num)
        result.needRebuild = true;
    // The number is settled before the values, because commitValue adds to the key set here.
    // Converting the values first would lose their shifts.
    row.f1Num = number;
    result.number = number;
    try {
        row.Intf1Num = GoodsStrToInt(WordNW(number, kKeySeparators, 1));
    } catch (const platform::Exception &e) {
        result.helpLine = e.message() + QLatin1Char('\n')
                          + QStringLiteral("Номер товарной позиции должен хотя бы начинаться целым числом, а не [")
                          + edits.number + QLatin1Char(']');
        row.Intf1Num = kGoodsBadKey;
        row.f1Num = QString::number(kGoodsBadKey);
        result.number = row.f1Num;
        result.needRebuild = true;
    }

    row.rcf2Goods = edits.description;

    commitValue(row, result, row.f3Count, edits.count,
                QStringLiteral("Количество указывается целым числом, а не ["),
                [](const QString &t) { return QVariant(GoodsStrToInt(t)); });
    commitValue(row, result, row.f4Weight, edits.weight,
                QStringLiteral("Масса указывается вещественным числом, а не ["),
                [](const QString &t) { return QVariant(GoodsStrToFloat(t)); });
    commitValue(row, result, row.f5Value, edits.value,
                QStringLiteral("Стоимость указывается вещественным числом, а не ["),
                [](const QString &t) { return QVariant(GoodsStrToFloat(t)); });

    row.f6Country = edits.country.left(kGoodsCountryLength);
    // The row goes back only once, after all conversions, so it moves straight to its final place.
    rows.SetCurrent(row);
    // The edits show what the row now holds, figures written the one way ("2.5" shows as "2,5").
    result.count = GoodsIntText(row.f3Count);
    result.weight = GoodsFloatText(row.f4Weight);
    result.value = GoodsFloatText(row.f5Value);
    return result;
}

qint32 AddGoodsRow(TGoodsRows &rows, qint32 idC)
{
    qint32 last = 0;
    QString country;
    if (!rows.IsEmpty()) {
        rows.Last();
        const TGoodsRow &lastRow = rows.Current();
        country = lastRow.f6Country;
        try {
            // Word 0 asks for the last word, so "2-4" leads to 5. A bad row numbered 100000 leads
            // to 100001, which keeps the new row after it.
            last = GoodsStrToInt(WordNW(lastRow.f1Num, kKeySeparators, 0));
        } catch (const platform::Exception &) {
            last = 0;
        }
    }
    TGoodsRow row;
    row.idC = idC;
    row.Intf1Num = last + 1;
    row.f1Num = QString::number(row.Intf1Num);
    row.f6Country = country;
    rows.Append(row);
    return row.Intf1Num;
}

void RenumberGoods(TGoodsRows &rows)
{
    qint64 total = 0;
    for (int recNo = 1; recNo <= rows.RecordCount(); ++recNo) {
        TGoodsRow row = rows.At(recNo);
        if (!row.f3Count.isValid() || row.f3Count.isNull())
            throw platform::EConvertError(QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
        const qint64 count = row.f3Count.toLongLong();
        // Counts 1, 3, 2 give "1", "2-4", "5-6". A count of 0 after four items gives "5-4", and
        // the next row also starts at 5.
        row.f1Num = count == 1 ? QString::number(total + 1)
                               : QString::number(total + 1) + QLatin1Char('-') + QString::number(total + count);
        total += count;
        // The key stays until every number is set, so the order of this pass is the old one.
        rows.SetAt(recNo, row);
    }
    // Then every key follows its number; rows of equal keys keep their order.
    bool changed = true;
    // A row that moves down lets the next one slide into its record number, which this pass then
    // skips, so passes repeat until one changes nothing. The numbers are fixed by now, so each row
    // needs its key set at most once and the loop ends.
    while (changed) {
        changed = false;
        for (int recNo = 1; recNo <= rows.RecordCount(); ++recNo) {
            TGoodsRow row = rows.At(recNo);
            const qint32 key = GoodsStrToInt(WordNW(row.f1Num, kRangeSeparators, 1));
            if (key != row.Intf1Num) {
                row.Intf1Num = key;
                rows.SetAt(recNo, row);
                changed = true;
            }
        }
    }
}

// ---- save

TGoodsCheck CheckGoodsForSave(const TGoodsRows &rows, const QSet<QString> &countryCodes)
{
    // Weight and value are not handed to the check.
    QList<store::GoodsCheckRow> checked;
    for (const TGoodsRow &row : rows.Rows()) {
        store::GoodsCheckRow c;
        c.number = row.f1Num;
        c.count = row.f3Count;
        c.country = row.f6Country;
        c.description = row.rcf2Goods;
        checked.append(c);
    }
    return store::CheckGoods(checked, countryCodes, store::GoodsCheckStage::Save);
}

QList<store::GoodsRow> GoodsRowsToSave(const TGoodsRows &rows, qint32 idC)
{
    QList<store::GoodsRow> saved;
    for (int recNo = 1; recNo <= rows.RecordCount(); ++recNo) {
        const TGoodsRow &row = rows.At(recNo);
        store::GoodsRow out;
        // The id passed in replaces the one held in the row.
        out.idC = idC;
        out.Intf1Num = row.Intf1Num;
        out.f1Num = CleanText(row.f1Num);
        out.rcf2Goods = row.rcf2Goods;
        out.f3Count = row.f3Count.isValid() ? row.f3Count.toLongLong() : 0;
        // An invalid weight or value is not assigned, so it stays unset rather than becoming 0.
        if (row.f4Weight.isValid())
            out.f4Weight = row.f4Weight.toDouble();
        if (row.f5Value.isValid())
            out.f5Value = row.f5Value.toDouble();
        out.f6Country = CleanText(row.f6Country);
        saved.append(out);
    }
    return saved;
}

void LoadGoodsRows(TGoodsRows &rows, const QList<store::GoodsRow> &goods)
{
    rows.Clear();
    for (const store::GoodsRow &stored : goods) {
        TGoodsRow row;
        row.idC = qint32(stored.idC.value_or(0));
        row.Intf1Num = qint32(stored.Intf1Num.value_or(0));
        row.f1Num = stored.f1Num.value_or(QString()).left(kGoodsNumberLength);
        row.rcf2Goods = stored.rcf2Goods.value_or(QByteArray());
        // Anything without an RTF header is treated as plain text and converted, so later code can
        // rely on RTF.
        if (!row.rcf2Goods.contains("{\\rtf"))
            row.rcf2Goods = TextToRich(platform::fromCp1251(row.rcf2Goods), 9);
        row.f3Count = stored.f3Count ? QVariant(int(*stored.f3Count)) : QVariant();
        row.f4Weight = stored.f4Weight ? QVariant(*stored.f4Weight) : QVariant();
        row.f5Value = stored.f5Value ? QVariant(*stored.f5Value) : QVariant();
        row.f6Country = stored.f6Country.value_or(QString()).left(kGoodsCountryLength);
        rows.Append(row);
    }
    // Each Append made its own row current, so the position has to be set back to the top.
    rows.First();
}
