/*
 * Checks a carnet's goods rows in one pass and gathers the remarks as text. CheckGoods carries the
 * last number of one row to the next, and numberingRemarks compares and advances it. Platform
 * exceptions raised while a number or count is read become remarks of that row, so the pass goes
 * on. The stage selects the string that takes the remarks and how counts and country codes are
 * read.
 */
#include "store/GoodsRules.h"

#include "globals/StringTools.h"
#include "platform/Exception.h"
#include "platform/NumberText.h"
#include "platform/RtfReader.h"
#include "store/StoredText.h"

namespace store {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");
const QString kRangeSeparators = QStringLiteral(" -");

bool isNone(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// The row's count as the stage reads it; raises platform::EConvertError when it is no number.
qint64 countOf(const QVariant &value, GoodsCheckStage stage)
{
    // For Save, a missing count becomes an empty text, so the conversion raises instead of giving
    // 0.
    if (stage == GoodsCheckStage::Save)
        return GoodsStrToInt(isNone(value) ? QString() : QString::number(value.toLongLong()));
    if (isNone(value))
        return 0;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : GoodsStrToInt(value.toString());
}

QString countryCodeOf(const QString &country, GoodsCheckStage stage)
{
    if (stage == GoodsCheckStage::Save)
        return CleanText(country);
    QString code = country;
    code.remove(QLatin1Char(' '));
    return code;
}

// The numbering and count remarks of one row; previousLast moves on to the row's last number
// unless the row's range is reversed.
QString numberingRemarks(const GoodsCheckRow &row, qint64 &previousLast, GoodsCheckStage stage)
{
    QString remarks;
    try {
        const GoodsRange range = ParseGoodsRange(row.number);
        // "5-3" counts -1 and leaves here before previousLast moves; "5-4" counts 0 and goes on.
        if (range.count() < 0)
            return QStringLiteral("Ошибка нумерации: ") + row.number + kLineEnd;
        const bool inOrder = range.first == previousLast + 1;
        // Moved on before the remarks, so of the rows 1, 3, 4 only 3 is reported. A number that
        // cannot be read never gets here and leaves previousLast as it was.
        previousLast = range.last;
        if (!inOrder) {
            remarks += QStringLiteral("Ошибка нумерации: ") + row.number + kLineEnd;
            if (stage == GoodsCheckStage::Save)
                return remarks;
        }
        if (countOf(row.count, stage) != range.count())
            remarks += QStringLiteral("количество не соответствует нумерации: ") + row.number + kLineEnd;
    } catch (const platform::Exception &e) {
        remarks += e.message();
        if (stage == GoodsCheckStage::Issue)
            remarks += kLineEnd;
    }
    return remarks;
}

} // namespace

qint32 GoodsStrToInt(const QString &text)
{
    return platform::toWhole32(text);
}

bool IsDigitsOnly(const QString &text)
{
    // Without this test the loop would accept an empty text.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

GoodsRange ParseGoodsRange(const QString &number)
{
    if (IsDigitsOnly(number)) {
        const qint64 n = GoodsStrToInt(number);
        return {n, n};
    }
    // "2-4" gives first 2 and last 4, a count of 3.
    return {GoodsStrToInt(WordNW(number, kRangeSeparators, 1)), GoodsStrToInt(WordNW(number, kRangeSeparators, 2))};
}

GoodsCheck CheckGoods(const QList<GoodsCheckRow> &rows, const QSet<QString> &countryCodes, GoodsCheckStage stage)
{
    GoodsCheck check;
    QString &remarks = stage == GoodsCheckStage::Issue ? check.blocking : check.warnings;
    qint64 previousLast = 0;
    for (const GoodsCheckRow &row : rows) {
        if (stage == GoodsCheckStage::Save && platform::rtfToPlainText(row.description).isEmpty())
            check.blocking += kLineEnd + row.number + QStringLiteral("  Наименование товара не должно оставаться пустым.");
        remarks += numberingRemarks(row, previousLast, stage);
        const QString code = countryCodeOf(row.country, stage);
        // The lookup is in upper case, while the remark shows the code's own case.
        if (!countryCodes.contains(code.toUpper()))
            remarks += QStringLiteral("В справочнике стран нет кода ") + code + kLineEnd;
    }
    return check;
}

} // namespace store
