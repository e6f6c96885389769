/*
 * Converts a carnet's goods and the country dictionary into the forms store::CheckGoods takes, and
 * returns only the blocking part of its result.
 */
#include "carnet/GoodsNumbering.h"

#include "platform/ClientDataSet.h"

QString CheckGoodsNumbering(const QList<store::GoodsCheckRow> &rows, const QSet<QString> &countryCodes)
{
    return store::CheckGoods(rows, countryCodes, store::GoodsCheckStage::Issue).blocking;
}

QList<store::GoodsCheckRow> GoodsCheckRows(const QList<store::GoodsRow> &goods)
{
    QList<store::GoodsCheckRow> rows;
    for (const store::GoodsRow &goodsRow : goods) {
        store::GoodsCheckRow row;
        row.number = goodsRow.f1Num.value_or(QString());
        // A missing count becomes an invalid QVariant, which stays distinct from a count of 0.
        row.count = goodsRow.f3Count ? QVariant(qlonglong(*goodsRow.f3Count)) : QVariant();
        row.country = goodsRow.f6Country.value_or(QString());
        rows.append(row);
    }
    return rows;
}

QSet<QString> CountryCodes(platform::ClientDataSet &countries)
{
    QSet<QString> codes;
    if (!countries.isActive())
        return codes;
    const int index = countries.fieldIndex(QStringLiteral("code"));
    if (index < 0)
        return codes;
    // Trimmed and upper-cased to meet the precondition of CheckGoodsNumbering: " ru " is stored as
    // "RU".
    for (int row = 0; row < countries.recordCount(); ++row)
        codes.insert(countries.valueAt(row, index).toString().trimmed().toUpper());
    return codes;
}
