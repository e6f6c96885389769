#pragma once
// Row sources that offer a carnet, the data module's queries and client datasets to report
// templates.
#include "platform/ReportEngine.h"
#include "store/Carnet.h"
#include "store/GoodsRow.h"

#include <QList>

#include <optional>

namespace platform {
class ClientDataSet;
class SqlDataSet;
}
namespace store {
class CarnetRepository;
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

// One carnet with its goods, as the cover and voucher templates read them: the carnet as the one
// row of kReportCarnetDataSet, its goods as the rows of kReportGoodsDataSet.
class CarnetReportData
{
public:
    CarnetReportData(store::Carnet carnet, QList<store::GoodsRow> goods);
    // The carnet of that id with its goods as the repository reads them; nothing when there is
    // no such carnet. Raises when the database cannot be read.
    static std::optional<CarnetReportData> load(const store::CarnetRepository &carnets, qint64 id);

    const store::Carnet &carnet() const { return carnet_.carnet; }
    QVariant value(const QString &column) const { return carnet_.carnet.value(column); }

    // Offers both datasets to the report (until detachFrom or this object's end).
    void attachTo(platform::Report &report);
    void detachFrom(platform::Report &report) const;

private:
    struct CarnetRow : platform::ReportDataSet
    {
        store::Carnet carnet;
        int rowCount() override { return 1; }
        QVariant value(int, const QString &field) override { return carnet.value(field); }
    };
    struct GoodsRows : platform::ReportDataSet
    {
        QList<store::GoodsRow> rows;
        int rowCount() override { return int(rows.size()); }
        QVariant value(int row, const QString &field) override { return rows.value(row).value(field); }
    };
    CarnetRow carnet_;
    GoodsRows goods_;
};
