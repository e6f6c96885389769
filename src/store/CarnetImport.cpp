/*
 * Runs two prepared inserts and the savepoint statements on three separate queries of one
 * connection, so a savepoint never displaces a prepared insert. For each carnet the calls go
 * beginCarnet, the inserts, then either keepCarnet or undoCarnet, which both end the savepoint.
 */
#include "store/CarnetImport.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "store/CarnetStore.h"

#include <QSqlError>

namespace store {

namespace {

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw platform::EDatabaseError(query.lastError().text());
}

// The driver's message, or the statement when the driver gives none.
[[noreturn]] void raiseFailure(const QSqlQuery &query, const QString &sql)
{
    const QString message = query.lastError().text().trimmed();
    throw platform::EDatabaseError(message.isEmpty() ? sql : message);
}

void exec(QSqlQuery &query, const platform::Params &params, const QString &sql)
{
    params.bindTo(query);
    if (!query.exec())
        raiseFailure(query, sql);
}

} // namespace

CarnetImport::CarnetImport(const platform::SqlConnection &connection)
    : carnet_(connection.newQuery()), goods_(connection.newQuery()), savepoint_(connection.newQuery())
{
    // Preparing here makes a statement the database rejects fail at construction, before any
    // carnet is begun.
    prepare(carnet_, kInsertCarnetSql);
    prepare(goods_, kInsertGoodsSql);
}

void CarnetImport::beginCarnet()
{
    runSavepoint(QStringLiteral("SAVEPOINT carnet"));
}

void CarnetImport::insertCarnet(const platform::Params &carnet)
{
    exec(carnet_, carnet, kInsertCarnetSql);
}

void CarnetImport::insertGoods(const platform::Params &goods)
{
    exec(goods_, goods, kInsertGoodsSql);
}

void CarnetImport::keepCarnet()
{
    runSavepoint(QStringLiteral("RELEASE carnet"));
}

void CarnetImport::undoCarnet()
{
    runSavepoint(QStringLiteral("ROLLBACK TO carnet"));
    // ROLLBACK TO undoes the writes but leaves the savepoint open; without the release, each
    // failed carnet would leave one more level nested in the transaction.
    runSavepoint(QStringLiteral("RELEASE carnet"));
}

void CarnetImport::runSavepoint(const QString &sql)
{
    if (!savepoint_.exec(sql))
        raiseFailure(savepoint_, sql);
}

} // namespace store
