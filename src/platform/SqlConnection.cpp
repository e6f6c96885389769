#include "platform/SqlConnection.h"

#include <QSqlError>

namespace platform {

namespace {

[[noreturn]] void raise(const QSqlError &error, const QString &what)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = what;
    throw EDatabaseError(text);
}

} // namespace

SqlConnection::SqlConnection(const QString &connectionName, QObject *parent)
    : QObject(parent), name_(connectionName)
{
}

SqlConnection::~SqlConnection()
{
    close();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

void SqlConnection::open()
{
    if (isConnected())
        return;
    emit beforeConnect();
    QSqlDatabase db = QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file_);
    // A busy file (the worker writing) is waited for a while instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        raise(db.lastError(), QStringLiteral("Cannot open database ") + file_);
    inTransaction_ = false;
}

void SqlConnection::close()
{
    if (!QSqlDatabase::contains(name_))
        return;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) {
        if (inTransaction_)
            db.rollback();
        db.close();
    }
    inTransaction_ = false;
}

bool SqlConnection::isConnected() const
{
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase SqlConnection::database() const
{
    return QSqlDatabase::database(name_, false);
}

QSqlQuery SqlConnection::newQuery() const
{
    return QSqlQuery(database());
}

QSqlQuery SqlConnection::exec(const QString &sql, const Params &params) const
{
    if (!isConnected())
        throw EDatabaseError(QStringLiteral("Database is not connected"));
    QSqlQuery query(database());
    if (!query.prepare(sql))
        raise(query.lastError(), sql);
    params.bindTo(query);
    if (!query.exec())
        raise(query.lastError(), sql);
    return query;
}

QVariant SqlConnection::scalar(const QString &sql, const Params &params) const
{
    QSqlQuery query = exec(sql, params);
    if (!query.next())
        return QVariant();
    const QVariant v = query.value(0);
    return v.isNull() ? QVariant() : v;
}

void SqlConnection::startTransaction()
{
    if (!isConnected())
        throw EDatabaseError(QStringLiteral("Database is not connected"));
    QSqlDatabase db = database();
    if (!db.transaction())
        raise(db.lastError(), QStringLiteral("Cannot start a transaction"));
    inTransaction_ = true;
}

void SqlConnection::commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        raise(db.lastError(), QStringLiteral("Cannot commit"));
    inTransaction_ = false;
}

void SqlConnection::rollback()
{
    if (isConnected() && inTransaction_)
        database().rollback();
    inTransaction_ = false;
}

bool SqlConnection::tableExists(const QString &table) const
{
    if (!isConnected())
        return false;
    Params params;
    params.add(QStringLiteral("name"), ParamType::Text).setAsText(table);
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(:name)"),
                  params)
               .toInt()
           > 0;
}

} // namespace platform
