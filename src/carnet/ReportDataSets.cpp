#include "carnet/ReportDataSets.h"

#include "platform/ClientDataSet.h"
#include "platform/SqlDataSet.h"

#include <QSqlQueryModel>
#include <QSqlRecord>

int SqlReportDataSet::rowCount()
{
    if (!query_.isActive())
        return 0;
    if (currentOnly_)
        return query_.row() >= 0 ? 1 : 0;
    return query_.recordCount();
}

QVariant SqlReportDataSet::value(int row, const QString &field)
{
    if (!query_.isActive())
        return {};
    if (currentOnly_)
        return query_.value(field);
    return query_.model()->record(row).value(field);
}

int ClientReportDataSet::rowCount()
{
    return data_.isActive() ? data_.recordCount() : 0;
}

QVariant ClientReportDataSet::value(int row, const QString &field)
{
    const int index = data_.fieldIndex(field);
    if (!data_.isActive() || index < 0 || row < 0 || row >= data_.recordCount())
        return {};
    return data_.valueAt(row, index);
}
