/*
 * Answers a report's requests for row counts and field values from an SQL query, a client dataset
 * or a carnet with its goods held in memory. The first two read through references and give no
 * rows while their source is inactive. CarnetReportData owns its data and registers two inner
 * datasets with the report by address.
 */
#include "carnet/ReportDataSets.h"

#include "platform/ClientDataSet.h"
#include "platform/SqlDataSet.h"
#include "store/CarnetRepository.h"

#include <QSqlRecord>

int SqlReportDataSet::rowCount()
{
    if (!query_.isActive())
        return 0;
    // A negative row means the query stands on no record, so the report gets no rows instead of
    // one blank row.
    if (currentOnly_)
        return query_.row() >= 0 ? 1 : 0;
    return query_.recordCount();
}

QVariant SqlReportDataSet::value(int row, const QString &field)
{
    if (!query_.isActive())
        return {};
    // The row argument is ignored here: rowCount offers at most one row, and that is wherever the
    // query stands now.
    if (currentOnly_)
        return query_.value(field);
    // Reads the requested row straight from the model, so the query's current row does not have to
    // follow the report.
    return query_.model()->record(row).value(field);
}

int ClientReportDataSet::rowCount()
{
    return data_.isActive() ? data_.recordCount() : 0;
}

QVariant ClientReportDataSet::value(int row, const QString &field)
{
    const int index = data_.fieldIndex(field);
    // An unknown field or a row outside the data gives an invalid QVariant, so valueAt is called
    // with checked indexes only.
    if (!data_.isActive() || index < 0 || row < 0 || row >= data_.recordCount())
        return {};
    return data_.valueAt(row, index);
}

CarnetReportData::CarnetReportData(store::Carnet carnet, QList<store::GoodsRow> goods)
{
    carnet_.carnet = std::move(carnet);
    goods_.rows = std::move(goods);
}

std::optional<CarnetReportData> CarnetReportData::load(const store::CarnetRepository &carnets, qint64 id)
{
    std::optional<store::Carnet> carnet = carnets.load(id);
    if (!carnet)
        return std::nullopt;
    return CarnetReportData(std::move(*carnet), carnets.goods(id));
}

// The report receives the addresses of this object's members. Attach after the object has reached
// its final place, and do not move or destroy it before detachFrom.
void CarnetReportData::attachTo(platform::Report &report)
{
    report.setDataSet(kReportCarnetDataSet, &carnet_);
    report.setDataSet(kReportGoodsDataSet, &goods_);
}

void CarnetReportData::detachFrom(platform::Report &report) const
{
    report.setDataSet(kReportCarnetDataSet, nullptr);
    report.setDataSet(kReportGoodsDataSet, nullptr);
}
