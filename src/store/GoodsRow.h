#pragma once
// One goods row of a carnet: a row of Gcod, column for column (every column of Gcod may be
// NULL, so each is optional and a row read back and written again stays the same).
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

class QSqlRecord;

namespace platform {
class Params;
}

namespace store {

struct GoodsRow
{
    std::optional<qint64> idC;      // the carnet's id
    std::optional<qint64> Intf1Num; // the row's order
    std::optional<QString> f1Num;   // the row's number or range as typed ("1", "2-5")
    std::optional<QByteArray> rcf2Goods; // description, rich text (RTF bytes)
    std::optional<qint64> f3Count;
    std::optional<double> f4Weight;
    std::optional<double> f5Value;
    std::optional<QString> f6Country;

    bool operator==(const GoodsRow &) const = default;

    static GoodsRow fromRecord(const QSqlRecord &record);
    // The value of the column of that name as the Gcod row gives it (null for NULL or an unknown
    // name): what report templates read.
    QVariant value(const QString &column) const;
    // The parameters of the Gcod insert (store::kInsertGoodsSql) holding this row.
    platform::Params insertParams() const;
};

} // namespace store
