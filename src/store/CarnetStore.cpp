/*
 * Builds and runs the statements that write carnets and their goods. One column table per database
 * table yields both the insert text and its typed parameters, so the two name the same columns.
 * Saving, deleting and status changes each run in a transaction of their own; a status change of
 * one carnet names the status it starts from in its where clause, so a carnet that has moved on
 * meanwhile is not touched and the caller gets an exception. InsertCarnet and InsertGoods open no
 * transaction and leave that to the caller.
 */
#include "store/CarnetStore.h"

#include "store/CarnetStatus.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"

#include <QSqlQuery>
#include <QStringList>

namespace store {

namespace {

using platform::ParamType;

struct Column
{
    const char *name;
    ParamType type; // Unknown: the literal 'TRUE', no parameter
};

// The names must be those of Ccod in the schema; their order is free because the insert lists
// them. The table also decides which columns a list filter may use. pFilter takes the constant, so
// a newly inserted carnet counts as found by the search.
const Column kCarnetColumns[] = {
    {"id", ParamType::Integer},
    {"GNumber", ParamType::Integer},
    {"xoqn", ParamType::Text},
    {"NumLocale", ParamType::Integer},
    {"CountCountryInput", ParamType::Integer},
    {"CountCountryTransit", ParamType::Integer},
    {"Language", ParamType::Integer},
    {"Money", ParamType::Text},
    {"rcMasterHolder", ParamType::Blob},
    {"rcMasterAddress", ParamType::Blob},
    {"rcRepresentativeName", ParamType::Blob},
    {"rcRepresentativeAdr", ParamType::Blob},
    {"rcUse", ParamType::Blob},
    {"GEndDate", ParamType::Integer},
    {"IStartDate", ParamType::Integer},
    {"STATUS", ParamType::Integer},
    {"UserNameStart", ParamType::Text},
    {"UserNameReturn", ParamType::Text},
    {"pFilter", ParamType::Unknown},
    {"gLanguage", ParamType::Text},
    {"guid", ParamType::Text},
    {"G", ParamType::Integer},
    {"rFullNum", ParamType::Text},
    {"SumMoneyText", ParamType::Text},
    {"xoqName", ParamType::Blob},
    {"xoqCity", ParamType::Text},
    {"LastDate", ParamType::Integer},
    {"CountCountryOutput", ParamType::Integer},
    {"belay_date", ParamType::Integer},
    {"belay_number", ParamType::Text},
    {"created", ParamType::Integer},
    {"modified", ParamType::Integer},
};

const Column kGoodsColumns[] = {
    {"idC", ParamType::Integer},   {"Intf1Num", ParamType::Integer}, {"f1Num", ParamType::Text},
    {"rcf2Goods", ParamType::Blob}, {"f3Count", ParamType::Integer},  {"f4Weight", ParamType::Float},
    {"f5Value", ParamType::Float},  {"f6Country", ParamType::Text},
};

// The columns id and pFilter alone would give "INSERT INTO Ccod (id,pFilter) VALUES
// (:id,'TRUE');".
template <std::size_t N>
QString insertSql(const char *table, const Column (&columns)[N])
{
    QStringList names;
    QStringList values;
    for (const Column &c : columns) {
        const QString name = QLatin1String(c.name);
        names.append(name);
        values.append(c.type == ParamType::Unknown ? QStringLiteral("'TRUE'") : QLatin1Char(':') + name);
    }
    return QStringLiteral("INSERT INTO ") + QLatin1String(table) + QStringLiteral(" (") + names.join(QLatin1Char(','))
           + QStringLiteral(") VALUES (") + values.join(QLatin1Char(',')) + QStringLiteral(");");
}

// The parameters carry a name and type but no value yet. A column of type Unknown has no
// placeholder in the insert, so it must be left out here too: 32 carnet columns give 31
// parameters.
template <std::size_t N>
platform::Params insertParams(const Column (&columns)[N])
{
    platform::Params params;
    for (const Column &c : columns)
        if (c.type != ParamType::Unknown)
            params.add(QLatin1String(c.name), c.type);
    return params;
}

const QString kGone = QStringLiteral("карнет не найден или его статус уже изменился");

platform::Params idParam(qint64 id)
{
    platform::Params params;
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(id);
    return params;
}

// Runs a statement that must change exactly one row; raises when it changed none.
void changeOne(platform::SqlConnection &db, const QString &sql, const platform::Params &params)
{
    QSqlQuery query = db.exec(sql, params);
    // An unknown id and a carnet in another status both show up as no row changed, which is why
    // they share one message. The exception leaves before the caller's commit.
    if (query.numRowsAffected() != 1)
        throw platform::Exception(kGone);
}

// One status update in a transaction of its own.
void updateStatus(platform::SqlConnection &db, const QString &sql, const platform::Params &params)
{
    platform::SqlTransaction transaction(db);
    changeOne(db, sql, params);
    transaction.commit();
}

// The values every status update binds: the user who changes it, the new LastDate, the row.
platform::Params statusParams(qint64 id, const QString &user, qint32 lastDate)
{
    platform::Params params;
    params.add(QStringLiteral("user"), ParamType::Text).setAsText(user);
    params.add(QStringLiteral("last"), ParamType::Integer).setAsInteger(lastDate);
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(id);
    return params;
}

// The count of Ccod rows of the id that are projects, or that are not.
qint64 countRows(platform::SqlConnection &db, qint64 id, bool project)
{
    platform::Params params = idParam(id);
    params.add(QStringLiteral("status"), ParamType::Integer).setAsInteger(csProject);
    const QString sql = project
                            ? QStringLiteral("select count(*) as ct from Ccod where (id = :id) and (status = :status)")
                            : QStringLiteral("select count(*) as ct from Ccod where (id = :id) and (status <> :status)");
    return db.scalar(sql, params).toLongLong();
}

} // namespace

const QString kInsertCarnetSql = insertSql("Ccod", kCarnetColumns);
const QString kInsertGoodsSql = insertSql("Gcod", kGoodsColumns);
const QString kGoodsOfCarnetSql = QStringLiteral("select * from Gcod where (idC = :id)");
// Only an issued carnet (7) can become spoiled (10); an overdue one (8) does not match and is
// refused.
const QString kSpoilCarnetSql = QStringLiteral("update Ccod SET STATUS = %1, modified = :modified, LastDate = :LastDate "
                                               "where id = :id and STATUS = %2")
                                    .arg(csSpoiled)
                                    .arg(csIssued);

platform::Params CarnetInsertParams()
{
    return insertParams(kCarnetColumns);
}

bool IsCarnetListColumn(const QString &name)
{
    // The comparison is exact, so "status" is refused although SQLite itself would accept it for
    // STATUS; pFilter is refused because its type is Unknown.
    for (const Column &c : kCarnetColumns)
        if (c.type != ParamType::Unknown && name == QLatin1String(c.name))
            return true;
    return false;
}

platform::Params GoodsInsertParams()
{
    return insertParams(kGoodsColumns);
}

void InsertCarnet(platform::SqlConnection &db, const platform::Params &carnet)
{
    db.exec(kInsertCarnetSql, carnet);
}

void InsertGoods(platform::SqlConnection &db, const platform::Params &goods)
{
    db.exec(kInsertGoodsSql, goods);
}

void SaveCarnet(platform::SqlConnection &db, std::optional<qint64> replacedId, const platform::Params &carnet,
                const std::function<void()> &insertGoods)
{
    // Old rows go before new ones come, since the new carnet may carry the same id, which is
    // unique in Ccod. An exception at any step skips the commit.
    platform::SqlTransaction transaction(db);
    if (replacedId) {
        const qint64 replaced = *replacedId;
        if (replaced == 0)
            throw platform::Exception(QStringLiteral("id = 0"));
        // No project under this id and no other carnet either is accepted: nothing is deleted and
        // the save is a plain insert.
        const qint64 projects = countRows(db, replaced, true);
        if (projects > 1)
            throw platform::Exception(QStringLiteral("Слишком много удалять для update (delete + insert) ")
                                      + QString::number(projects));
        // Keeps an issued, returned or spoiled carnet from being deleted by a save that still
        // takes it for a project.
        if (countRows(db, replaced, false) > 0)
            throw platform::Exception(QStringLiteral("Ошибка программиста. Попытка удалить лишний документ."));
        const platform::Params params = idParam(replaced);
        // Gcod declares no foreign key, so the goods have to be deleted explicitly, and before
        // insertGoods adds new rows that may have the same idC.
        db.exec(QStringLiteral("delete from Gcod where idC = :id"), params);
        db.exec(QStringLiteral("delete from Ccod where id = :id"), params);
    }
    if (insertGoods)
        insertGoods();
    InsertCarnet(db, carnet);
    transaction.commit();
}

void DeleteProject(platform::SqlConnection &db, qint64 id)
{
    // A carnet issued meanwhile (by another window or the server's changes) stays, goods and all.
    const platform::Params params = idParam(id);
    platform::SqlTransaction transaction(db);
    // The goods go first: the subselect finds the project in Ccod, and once that row was deleted
    // it would match nothing and leave the goods behind.
    db.exec(QStringLiteral("delete from Gcod where idC in (select id from Ccod where id = :id and STATUS = %1)").arg(csProject),
            params);
    changeOne(db, QStringLiteral("delete from Ccod where id = :id and STATUS = %1").arg(csProject), params);
    transaction.commit();
}

void IssueCarnet(platform::SqlConnection &db, qint64 id, const QString &user, qint32 lastDate, const QString &xoqn,
                 qint64 created)
{
    platform::Params params = statusParams(id, user, lastDate);
    params.add(QStringLiteral("xoqn"), ParamType::Text).setAsText(xoqn);
    params.add(QStringLiteral("created"), ParamType::Integer).setAsInteger(created);
    // The status goes from 6 to 7; a second issue of the same carnet finds 7, changes no row and
    // raises.
    updateStatus(db,
                 QStringLiteral("update Ccod set STATUS = %1, UserNameStart = :user, LastDate = :last, "
                                "xoqn = :xoqn, created = :created where (id = :id) and (STATUS = %2)")
                     .arg(csIssued)
                     .arg(csProject),
                 params);
}

void ReturnCarnet(platform::SqlConnection &db, qint64 id, const QString &user, qint32 lastDate, qint64 modified)
{
    platform::Params params = statusParams(id, user, lastDate);
    params.add(QStringLiteral("modified"), ParamType::Integer).setAsInteger(modified);
    // Issued (7) and overdue (8) carnets can both be returned. The user goes to UserNameReturn, so
    // the name set at issue stays in UserNameStart.
    updateStatus(db,
                 QStringLiteral("update Ccod set STATUS = %1, UserNameReturn = :user, modified = :modified, "
                                "LastDate = :last where (id = :id) and (STATUS in (%2, %3))")
                     .arg(csReturned)
                     .arg(csIssued)
                     .arg(csOverdue),
                 params);
}

void SpoilCarnet(platform::SqlConnection &db, qint64 id, qint64 day)
{
    platform::Params params;
    params.add(QStringLiteral("modified"), ParamType::Integer).setAsInteger(day);
    params.add(QStringLiteral("LastDate"), ParamType::Integer).setAsInteger(day);
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(id);
    updateStatus(db, kSpoilCarnetSql, params);
}

QString MarkOverdueCarnetsSql(bool forUser)
{
    // The comparison is strict: a carnet with GEndDate 100 is still issued on day 100 and turns
    // overdue on day 101. A NULL GEndDate never compares as less, so such a carnet stays issued.
    QString sql = QStringLiteral("update Ccod SET STATUS = %1 where STATUS = %2 and GEndDate < :today")
                      .arg(csOverdue)
                      .arg(csIssued);
    if (forUser)
        sql += QStringLiteral(" and UserNameStart = :user");
    return sql;
}

int MarkOverdueCarnets(platform::SqlConnection &db, qint64 today, const std::optional<QString> &user)
{
    platform::Params params;
    params.add(QStringLiteral("today"), platform::ParamType::Integer).setAsInteger(today);
    if (user)
        params.add(QStringLiteral("user"), platform::ParamType::Text).setAsText(*user);
    platform::SqlTransaction transaction(db);
    QSqlQuery update = db.exec(MarkOverdueCarnetsSql(user.has_value()), params);
    // No changed row is a normal result here, unlike in changeOne. The count is taken before
    // finish releases the query, and that comes before the commit.
    const int turned = update.numRowsAffected();
    update.finish();
    transaction.commit();
    return turned;
}

} // namespace store
