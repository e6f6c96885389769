/*
 * Reads go straight to the connection and come back as typed rows, while writes are handed to the
 * transaction functions of CarnetStore. Signals are emitted after the write has returned, so an
 * exception skips them and a slot that reads the database finds the change committed.
 */
#include "store/CarnetRepository.h"

#include "store/CarnetStore.h"

#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace store {

namespace {

platform::Params idParams(qint64 id)
{
    platform::Params params;
    params.add(QStringLiteral("id"), platform::ParamType::Integer).setAsInteger(id);
    return params;
}

} // namespace

CarnetRepository::CarnetRepository(platform::SqlConnection &db, QObject *parent) : QObject(parent), db_(db) {}

std::optional<Carnet> CarnetRepository::load(qint64 id) const
{
    QSqlQuery query = db_.exec(QStringLiteral("select * from Ccod where id = :id"), idParams(id));
    if (!query.next())
        return std::nullopt;
    return Carnet::fromRecord(query.record());
}

QList<GoodsRow> CarnetRepository::goods(qint64 id) const
{
    QList<GoodsRow> rows;
    QSqlQuery query = db_.exec(kGoodsOfCarnetSql, idParams(id));
    while (query.next())
        rows.append(GoodsRow::fromRecord(query.record()));
    return rows;
}

void CarnetRepository::save(const Carnet &carnet, const QList<GoodsRow> &goods, std::optional<qint64> replacedId)
{
    // The callback runs inside SaveCarnet's transaction, before the carnet row is inserted; it
    // holds references only, which suffices because SaveCarnet calls it before returning.
    SaveCarnet(db_, replacedId, carnet.insertParams(), [this, &carnet, &goods] {
        // Each row is copied because the list is const; its own idC is overwritten, so rows loaded
        // under a replaced id follow the carnet to the new one.
        for (GoodsRow row : goods) {
            row.idC = carnet.id;
            InsertGoods(db_, row.insertParams());
        }
    });
    emit carnetSaved(carnet.id);
    emit listChanged();
}

void CarnetRepository::issue(qint64 id, const QString &user, qint32 lastDate, const QString &xoqn, qint64 created)
{
    IssueCarnet(db_, id, user, lastDate, xoqn, created);
    emit carnetChanged(id);
    emit listChanged();
}

void CarnetRepository::returnCarnet(qint64 id, const QString &user, qint32 lastDate, qint64 modified)
{
    ReturnCarnet(db_, id, user, lastDate, modified);
    emit carnetChanged(id);
    emit listChanged();
}

void CarnetRepository::spoil(qint64 id, qint64 day)
{
    SpoilCarnet(db_, id, day);
    emit carnetChanged(id);
    emit listChanged();
}

void CarnetRepository::deleteProject(qint64 id)
{
    DeleteProject(db_, id);
    emit listChanged();
}

} // namespace store
