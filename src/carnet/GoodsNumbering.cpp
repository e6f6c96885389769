#include "carnet/GoodsNumbering.h"

#include "platform/ClientDataSet.h"
#include "platform/SqlDataSet.h"

QString CheckGoodsNumbering(const QList<store::GoodsCheckRow> &rows, const QSet<QString> &countryCodes)
{
    return store::CheckGoods(rows, countryCodes, store::GoodsCheckStage::Issue).blocking;
}

QList<store::GoodsCheckRow> GoodsCheckRows(platform::SqlDataSet &goods)
{
    QList<store::GoodsCheckRow> rows;
    if (!goods.isActive())
        return rows;
    goods.first();
    while (!goods.eof()) {
        store::GoodsCheckRow row;
        row.number = goods.value(QStringLiteral("f1Num")).toString();
        row.count = goods.value(QStringLiteral("f3Count"));
        row.country = goods.value(QStringLiteral("f6Country")).toString();
        rows.append(row);
        goods.next();
    }
    goods.first();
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
    for (int row = 0; row < countries.recordCount(); ++row)
        codes.insert(countries.valueAt(row, index).toString().trimmed().toUpper());
    return codes;
}
