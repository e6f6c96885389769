/*
 * Wraps one named Qt SQLite connection and stops its writing once damage to the data is noticed.
 * Statements run through exec(), which prepares them, asks SQLite whether they write, checks for
 * damage, then binds and executes. Driver errors end in raise(), which reports damage codes and
 * throws EDatabaseError. After guardAgainstDamage() has stored the current damage count, exec()
 * and commit() refuse to write as soon as the count has grown.
 */
#include "platform/SqlConnection.h"

#include "platform/DatabaseDamage.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include <atomic>

namespace platform {

namespace {

// Shared by all connections of the process. It counts writes begun, so one that fails afterwards
// is included.
std::atomic<quint64> writes{0};

const QString kWritesStopped = QStringLiteral("файл данных повреждён: запись в него остановлена");

[[noreturn]] void raise(const QSqlError &error, const QString &what)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = what;
    // Noted before the throw, so the damage is reported even if the caller swallows the exception.
    if (IsDamageCode(error.nativeErrorCode().toInt()))
        NoteDatabaseDamage(text);
    throw EDatabaseError(text);
}

// The statement SQLite prepared for the query, or null.
sqlite3_stmt *statementOf(const QSqlQuery &query)
{
    // The driver hands out its statement pointer inside a QVariant; the type name is checked
    // before the cast relies on it.
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

} // namespace

SqlConnection::SqlConnection(const QString &connectionName, QObject *parent)
    : QObject(parent), name_(connectionName)
{
    WatchDatabaseDamage();
}

SqlConnection::~SqlConnection()
{
    // Qt expects a connection to be closed and unused before its name is removed.
    close();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

void SqlConnection::open()
{
    if (isConnected())
        return;
    // file_ and readOnly_ are read after this signal, so a change made to them by a directly
    // connected slot still takes effect.
    emit beforeConnect();
    QSqlDatabase db = QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file_);
    // A busy file (the worker writing) is waited for a while instead of failing at once.
    db.setConnectOptions(readOnly_ ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        raise(db.lastError(), QStringLiteral("Cannot open database ") + file_);
    inTransaction_ = false;
    // A damaged cell is refused where it is read instead of being followed.
    QSqlQuery(QStringLiteral("PRAGMA cell_size_check = ON"), db);
}

void SqlConnection::close()
{
    if (!QSqlDatabase::contains(name_))
        return;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) {
        // Work that was not committed is undone explicitly before closing.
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
    sqlite3_stmt *statement = statementOf(query);
    // A statement that cannot be examined is treated as a write. The check sits between prepare
    // and execute, so a refused statement has changed nothing.
    if (!statement || !sqlite3_stmt_readonly(statement)) {
        if (damageSeen())
            throw EDatabaseError(kWritesStopped);
        if (!readOnly_)
            writes.fetch_add(1);
    }
    params.bindTo(query);
    if (!query.exec())
        raise(query.lastError(), sql);
    return query;
}

// No row and an SQL NULL both come back as an invalid QVariant, so callers cannot tell them apart.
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
    // db.transaction() does not pass through exec(), so the write is counted here.
    writes.fetch_add(1);
    QSqlDatabase db = database();
    if (!db.transaction())
        raise(db.lastError(), QStringLiteral("Cannot start a transaction"));
    inTransaction_ = true;
}

void SqlConnection::commit()
{
    // Damage noticed during the transaction discards all of it, even the statements that
    // succeeded.
    if (damageSeen()) {
        rollback();
        throw EDatabaseError(kWritesStopped);
    }
    QSqlDatabase db = database();
    // When the commit fails, raise() leaves inTransaction_ set, so a later rollback() or close()
    // can still undo the work.
    if (!db.commit())
        raise(db.lastError(), QStringLiteral("Cannot commit"));
    inTransaction_ = false;
}

// Does nothing but clear the flag when no transaction is open, so commit() and stopWrites() may
// call it without checking.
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

void SqlConnection::guardAgainstDamage()
{
    // Damage counted before this call is ignored: with a baseline of 2, writing stops when the
    // count reaches 3.
    guarded_ = true;
    damageBaseline_ = DatabaseDamageCount();
}

bool SqlConnection::damageSeen() const
{
    return guarded_ && DatabaseDamageCount() > damageBaseline_;
}

void SqlConnection::stopWrites()
{
    if (isConnected()) {
        // The open transaction is undone first; query_only then makes SQLite refuse changes on
        // this connection while reads go on.
        rollback();
        QSqlQuery(QStringLiteral("PRAGMA query_only = ON"), database());
    }
}

quint64 SqlConnection::writesBegun()
{
    return writes.load();
}

void *SqlConnection::sqliteHandle() const
{
    if (!isConnected())
        return nullptr;
    // Checked by type name like the statement handle; the result is null when closed or when the
    // driver is not SQLite. The connection keeps ownership, so the pointer must not be used after
    // close().
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

} // namespace platform
