#pragma once
// One SQLite database file opened through Qt's QSQLITE driver under its own connection name, with
// the handful of operations the data module and the worker need: open and close, statements with
// bound parameters, transactions, and whether a table exists. Every connection runs SQLite's
// per-read cell checks; one that guards against damage writes nothing more once SQLite has reported
// a damaged file.
#include "platform/ClientDataSet.h" // EDatabaseError
#include "platform/QueryParams.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace platform {

class SqlConnection : public QObject
{
    Q_OBJECT
public:
    // connectionName must be unique in the process.
    explicit SqlConnection(const QString &connectionName, QObject *parent = nullptr);
    ~SqlConnection() override;

    const QString &connectionName() const { return name_; }
    // The database file; takes effect at the next open().
    void setDatabaseFile(const QString &path) { file_ = path; }
    const QString &databaseFile() const { return file_; }
    // Opened for reading only (takes effect at the next open()).
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Emits beforeConnect(), then opens the file (created when missing). Nothing when connected.
    // Raises EDatabaseError with the driver's text.
    void open();
    // Rolls back an open transaction and closes; queries made on the connection become invalid.
    void close();
    bool isConnected() const;

    QSqlDatabase database() const;
    // A query bound to this connection (a scratch statement).
    QSqlQuery newQuery() const;

    // Prepares and runs one statement with the parameters bound; raises EDatabaseError with the
    // statement's error text. Returns the query, positioned before its first row.
    QSqlQuery exec(const QString &sql, const Params &params = {}) const;
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const Params &params = {}) const;

    void startTransaction();
    void commit();
    void rollback(); // never raises
    bool inTransaction() const { return inTransaction_; }

    bool tableExists(const QString &table) const;

    // From now on, a damage report of SQLite (platform/DatabaseDamage.h) stops the writes of this
    // connection: a statement that would write and a commit raise instead.
    void guardAgainstDamage();
    // Whether SQLite reported damage since guardAgainstDamage().
    bool damageSeen() const;
    // Nothing more is written through this connection until it is opened again, whatever runs the
    // statement (SQLite's query_only).
    void stopWrites();
    // Writes begun (transactions started, statements that write) through any connection of this
    // process so far: a long reader on another thread gives way when the count moves.
    static quint64 writesBegun();
    // SQLite's own handle of the open connection, for sqlite3_interrupt from another thread; null
    // when closed.
    void *sqliteHandle() const;

signals:
    void beforeConnect();

private:
    QString name_;
    QString file_;
    bool inTransaction_ = false;
    bool readOnly_ = false;
    bool guarded_ = false;
    quint64 damageBaseline_ = 0;
};

// Rolls back unless commit() was called: every multi-statement change runs inside one.
class SqlTransaction
{
public:
    explicit SqlTransaction(SqlConnection &connection) : connection_(connection) { connection_.startTransaction(); }
    ~SqlTransaction()
    {
        if (!done_)
            connection_.rollback();
    }
    void commit()
    {
        connection_.commit();
        done_ = true;
    }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

private:
    SqlConnection &connection_;
    bool done_ = false;
};

} // namespace platform
