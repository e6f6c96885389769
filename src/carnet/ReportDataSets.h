#pragma once
// Row sources that offer the data module's queries and client datasets to report templates.
#include "platform/ReportEngine.h"

namespace platform {
class ClientDataSet;
class SqlDataSet;
}

// Dataset names the templates use. The last letter of the carnet list's name is the Cyrillic
// capital ES (U+0421).
inline const QString kReportCarnetDataSet = QStringLiteral("frxDBDatasetС");
inline const QString kReportGoodsDataSet = QStringLiteral("frxDBDatasetG");
inline const QString kReportSelectDataSet = QStringLiteral("frxDBDatasetSelect");

// A query: every row, or only its current row.
class SqlReportDataSet : public platform::ReportDataSet
{
public:
    SqlReportDataSet(platform::SqlDataSet &query, bool currentRowOnly) : query_(query), currentOnly_(currentRowOnly) {}
    int rowCount() override;
    QVariant value(int row, const QString &field) override;

private:
    platform::SqlDataSet &query_;
    bool currentOnly_;
};

// Every row of a client dataset (the rows its filter shows).
class ClientReportDataSet : public platform::ReportDataSet
{
public:
    explicit ClientReportDataSet(platform::ClientDataSet &data) : data_(data) {}
    int rowCount() override;
    QVariant value(int row, const QString &field) override;

private:
    platform::ClientDataSet &data_;
};
