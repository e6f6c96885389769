/*
 * Rebuilds Ccod by way of temptable. CreateCopyTable makes the empty target, InsertCopiedCarnetSql
 * gives the statement that fills it, CarnetIds bounds the walk, CopyCarnets moves the rows through
 * the caller's fill, and PutCopiedCarnetsInPlace swaps the tables. Ccod is only read until that
 * last call, so the old rows are still there when a copy gives up.
 */
#include "store/CarnetConversion.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "store/CarnetSchema.h"
#include "store/CarnetStore.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>

namespace store {

namespace {

// Takes ids from lower up to but not including lower + kCopyBatchSize: 201 covers 201 to 400. The
// commit comes last, so a batch that throws stays uncommitted and CopyCarnets can run the same ids
// again.
void copyBatch(platform::SqlConnection &db, qint64 lower, const CarnetCopy &copy)
{
    platform::SqlTransaction transaction(db);
    platform::Params range;
    range.add(QStringLiteral("lower"), platform::ParamType::Integer).setAsInteger(lower);
    range.add(QStringLiteral("upper"), platform::ParamType::Integer).setAsInteger(lower + kCopyBatchSize);
    QSqlQuery rows = db.exec(QStringLiteral("select * from Ccod  where (id >= :lower) and (id < :upper)"), range);
    while (rows.next()) {
        copy.fill(*copy.params, rows.record());
        db.exec(copy.insertSql, *copy.params);
    }
    rows.finish();
    transaction.commit();
}

qint64 idBound(platform::SqlConnection &db, const QString &sql)
{
    return db.scalar(sql).toLongLong(); // a missing value reads as 0
}

} // namespace

void CreateCopyTable(platform::SqlConnection &db)
{
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temptable"));
    QString createTemp = kCreateCcodSql;
    // Matches the exact text with its trailing space; worded otherwise, the statement would still
    // name Ccod.
    createTemp.replace(QStringLiteral("CREATE TABLE Ccod "), QStringLiteral("CREATE TABLE temptable "));
    db.exec(createTemp);
}

QString InsertCopiedCarnetSql()
{
    return QString(kInsertCarnetSql).replace(QStringLiteral("INSERT INTO Ccod "), QStringLiteral("INSERT INTO temptable "));
}

CarnetIdRange CarnetIds(platform::SqlConnection &db)
{
    CarnetIdRange range;
    range.max = idBound(db, QStringLiteral("select max(id) as nm from Ccod"));
    range.min = idBound(db, QStringLiteral("select min(id) as nm from Ccod"));
    return range;
}

bool CopyCarnets(platform::SqlConnection &db, const CarnetIdRange &range, const CarnetCopy &copy)
{
    // The range 0..0 of an empty table still runs one batch, which finds nothing to copy.
    for (qint64 lower = range.min; lower <= range.max; lower += kCopyBatchSize) {
        for (int attempt = 1;; ++attempt) {
            try {
                copyBatch(db, lower, copy);
                break;
            } catch (const std::exception &e) {
                if (copy.failed)
                    copy.failed(platform::errorMessage(e));
                db.close();
                if (attempt >= kCopyBatchAttempts)
                    return false;
                if (copy.retryPause)
                    copy.retryPause();
                db.open();
            }
        }
        // A greatest id of 0 would divide by zero. With ids 1 to 450 the batches at 1, 201 and 401
        // report 446, 891 and 1335.
        if (range.max != 0 && copy.progress) {
            const qint64 position = (lower + kCopyBatchSize) * 1000 / range.max;
            const qint64 limit = std::numeric_limits<qint32>::max();
            copy.progress(qint32(qBound(-limit, position, limit)));
        }
    }
    return true;
}

void PutCopiedCarnetsInPlace(platform::SqlConnection &db)
{
    platform::SqlTransaction transaction(db);
    db.exec(QStringLiteral("DROP TABLE Ccod"));
    db.exec(QStringLiteral("DROP TABLE IF EXISTS Tcod"));
    db.exec(kCreateCcodSql);
    db.exec(kCreateCcodIndexSql);
    // select * matches columns by position, which works because both tables are made from
    // kCreateCcodSql.
    db.exec(QStringLiteral("insert into Ccod select * from temptable"));
    PutOption(db, store::kCommonUser, store::kOptionDatabaseVersion, QStringLiteral("2"));
    db.exec(QStringLiteral("DROP TABLE temptable"));
    transaction.commit();
}

} // namespace store
