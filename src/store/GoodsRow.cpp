/*
 * Carries a goods row between a query record, the struct and the insert parameters. fromRecord,
 * value and insertParams all walk the one list in eachColumn, so a column added there reaches all
 * three.
 */
#include "store/GoodsRow.h"

#include "store/CarnetStore.h"
#include "store/RecordFields.h"

namespace store {

namespace {

// Record is deduced as const or not, so one list serves both filling a row and reading from it.
template <typename Record, typename Visit>
void eachColumn(Record &row, Visit &&visit)
{
    visit("idC", row.idC);
    visit("Intf1Num", row.Intf1Num);
    visit("f1Num", row.f1Num);
    visit("rcf2Goods", row.rcf2Goods);
    visit("f3Count", row.f3Count);
    visit("f4Weight", row.f4Weight);
    visit("f5Value", row.f5Value);
    visit("f6Country", row.f6Country);
}

} // namespace

GoodsRow GoodsRow::fromRecord(const QSqlRecord &record)
{
    GoodsRow row;
    eachColumn(row, [&record](const char *name, auto &member) { fields::read(record, name, member); });
    return row;
}

QVariant GoodsRow::value(const QString &column) const
{
    return fields::columnValue(*this, column, [](const GoodsRow &record, auto &&visit) { eachColumn(record, visit); });
}

platform::Params GoodsRow::insertParams() const
{
    platform::Params params = GoodsInsertParams();
    eachColumn(*this, [&params](const char *name, const auto &member) { fields::write(params, name, member); });
    return params;
}

} // namespace store
