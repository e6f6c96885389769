#pragma once
// One carnet as the register keeps it: a row of Ccod, column for column. Members carry the
// column names, so a carnet can be followed from the editor through the database to the print
// and the upload packet by one name. Columns that may be NULL are optional: a carnet read back
// and written again keeps its NULLs, and an empty rich text stays an empty blob.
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

struct Carnet
{
    qint64 id = 0;
    qint64 GNumber = 0;        // serial number within the year
    QString xoqn;              // chamber number
    qint64 NumLocale = 0;      // workstation number
    qint64 CountCountryInput = 0;
    qint64 CountCountryTransit = 0;
    qint64 CountCountryOutput = 0;
    qint64 Language = 0;
    std::optional<QString> Money;
    std::optional<QByteArray> rcMasterHolder; // rich text (RTF bytes)
    std::optional<QByteArray> rcMasterAddress;
    std::optional<QByteArray> rcRepresentativeName;
    std::optional<QByteArray> rcRepresentativeAdr;
    std::optional<QByteArray> rcUse;
    std::optional<qint64> GEndDate;   // validity end, a day number
    std::optional<qint64> IStartDate; // issue day
    qint64 STATUS = 0;                // TCarnetStatus
    std::optional<QString> UserNameStart;
    std::optional<QString> UserNameReturn;
    std::optional<QString> gLanguage;
    QString guid;
    qint64 G = 0; // two-digit year of the number
    std::optional<QString> rFullNum;
    std::optional<QString> SumMoneyText;
    std::optional<QByteArray> xoqName; // UTF-16LE
    std::optional<QString> xoqCity;
    qint64 LastDate = 0;
    std::optional<qint64> belay_date;
    std::optional<QString> belay_number;
    std::optional<qint64> created;
    std::optional<qint64> modified;

    bool operator==(const Carnet &) const = default;

    // The carnet of a Ccod row (a record of "select * from Ccod ..."); columns the record lacks
    // stay as constructed.
    static Carnet fromRecord(const QSqlRecord &record);
    // The parameters of the Ccod insert (store::kInsertCarnetSql) holding this carnet.
    platform::Params insertParams() const;
    // The value of the column of that name as the Ccod row gives it (null for NULL or an unknown
    // name): what report templates read.
    QVariant value(const QString &column) const;
    // The number as the register shows it (rFullNum, empty when NULL).
    QString fullNumber() const { return rFullNum.value_or(QString()); }
};

} // namespace store
