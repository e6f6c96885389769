/*
 * Answers questions about numbers and ids straight from Ccod and writes nothing. The number
 * look-ups leave out spoiled carnets through the same status condition, so a number
 * LowestFreeSerial offers is judged by the same rule as the duplicate checks. Nothing is reserved:
 * an answer holds only until another carnet is stored.
 */
#include "store/CarnetNumbering.h"

#include "store/CarnetStatus.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"

#include <QSqlQuery>

namespace store {

namespace {

using platform::ParamType;

const QString kSpoiled = QString::number(csSpoiled);

} // namespace

qint64 LowestFreeSerial(platform::SqlConnection &db, qint64 year, qint64 lo, qint64 hi)
{
    platform::Params params;
    params.add(QStringLiteral("g"), ParamType::Integer).setAsInteger(year);
    params.add(QStringLiteral("lo"), ParamType::Integer).setAsInteger(lo);
    params.add(QStringLiteral("hi"), ParamType::Integer).setAsInteger(hi);
    QSqlQuery used = db.exec(QStringLiteral("select GNumber from Ccod where (G = :g) and (GNumber >= :lo) and "
                                            "(GNumber <= :hi) and (STATUS <> %1) order by GNumber")
                                 .arg(kSpoiled),
                             params);
    // A number below the candidate is a duplicate and skipped.
    qint64 candidate = lo;
    // Needs the ascending order, as the first number above the candidate proves a gap. With lo 100
    // and stored 100, 101, 101, 103 the candidate moves to 102, the second 101 is passed over and
    // 103 stops the loop. No rows give lo itself; a full range runs out at hi + 1.
    while (used.next()) {
        const qint64 number = used.value(0).toLongLong();
        if (number == candidate)
            ++candidate;
        else if (number > candidate)
            break;
    }
    return candidate;
}

std::optional<QString> CarnetWithNumber(platform::SqlConnection &db, qint64 ownId, const QString &fullNumber)
{
    platform::Params params;
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(ownId);
    params.add(QStringLiteral("num"), ParamType::Text).setAsText(fullNumber);
    // Leaving out the caller's own id lets a stored carnet be checked again without meeting
    // itself. No order is needed, since every match carries the same number.
    QSqlQuery other = db.exec(
        QStringLiteral("select rFullNum from Ccod where (id <> :id) and (STATUS <> %1) and (rFullNum = :num)")
            .arg(kSpoiled),
        params);
    if (!other.next())
        return std::nullopt;
    return other.value(0).toString();
}

qint64 LiveCarnetsWithNumber(platform::SqlConnection &db, const QString &fullNumber)
{
    platform::Params params;
    params.add(QStringLiteral("num"), ParamType::Text).setAsText(fullNumber);
    return db
        .scalar(QStringLiteral("select count(*) from Ccod where (STATUS <> %1) and (rFullNum = :num)").arg(kSpoiled),
                params)
        .toLongLong();
}

QVariant HighestCarnetId(platform::SqlConnection &db)
{
    // Handed back unconverted, so the caller can tell an empty table from a real id.
    return db.scalar(QStringLiteral("select max(id) as nm from Ccod"));
}

QVariant StoredCarnetDay(platform::SqlConnection &db, qint64 id, const QString &column)
{
    // The name becomes part of the statement text, so just these two spellings, case included, get
    // through.
    if (column != QLatin1String("GEndDate") && column != QLatin1String("IStartDate"))
        throw platform::Exception(QStringLiteral("no day column ") + column);
    platform::Params params;
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(id);
    QSqlQuery query = db.exec(QStringLiteral("select ") + column + QStringLiteral(" from Ccod where id = :id"), params);
    // No such row gives an invalid QVariant, while a row with an empty day gives a null one, so
    // the two can be told apart.
    return query.next() ? query.value(0) : QVariant();
}

} // namespace store
