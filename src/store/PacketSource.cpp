/*
 * Walks carnets and their goods over a separate read-only SQLite connection. The constructor opens
 * the file, prepares both statements and binds the day. After that, next() moves to a carnet,
 * selectGoods() takes its id, and nextGoods() runs until it returns false, before the next carnet
 * is taken.
 */
#include "store/PacketSource.h"

#include "platform/SqlConnection.h"

#include <sqlite3.h>

namespace {

// As the program's connection waits for a file another process is writing.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

TPacketSource::TPacketSource(const platform::SqlConnection &connection, const QString &carnetSql,
                             std::optional<qint64> day)
{
    try {
        const QByteArray file = connection.database().databaseName().toUtf8();
        // SQLite usually hands back a handle even when opening fails; fail() reads its message and
        // release() closes it.
        if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail();
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        const QByteArray sql = carnetSql.toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &carnets_, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db_, "select * from Gcod where idC = ?", -1, &goods_, nullptr) != SQLITE_OK)
            fail();
        const int dayIndex = sqlite3_bind_parameter_index(carnets_, ":day");
        // The index is 0 when the statement has no :day, and day is then ignored. With a :day but
        // no day given, 0 is bound.
        if (dayIndex > 0 && sqlite3_bind_int64(carnets_, dayIndex, day.value_or(0)) != SQLITE_OK)
            fail();
    } catch (...) {
        release(); // the destructor does not run for a constructor that raises
        throw;
    }
}

TPacketSource::~TPacketSource()
{
    release();
}

void TPacketSource::release()
{
    // Statements go before the connection, because sqlite3_close refuses while one is still open.
    // Null pointers are harmless here, so a half-finished constructor can call this too.
    sqlite3_finalize(carnets_);
    sqlite3_finalize(goods_);
    sqlite3_close(db_);
    carnets_ = goods_ = nullptr;
    db_ = nullptr;
}

void TPacketSource::fail() const
{
    throw platform::EDatabaseError(db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory"));
}

bool TPacketSource::step(sqlite3_stmt *statement)
{
    switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        throw platform::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
    }
}

bool TPacketSource::next()
{
    return step(carnets_);
}

void TPacketSource::selectGoods(qint64 carnetId)
{
    // A statement that has been stepped must be reset before SQLite accepts a new binding.
    sqlite3_reset(goods_);
    if (sqlite3_bind_int64(goods_, 1, carnetId) != SQLITE_OK)
        throw platform::EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

bool TPacketSource::nextGoods()
{
    return step(goods_);
}

int TPacketSource::columnIndex(sqlite3_stmt *statement, const char *name)
{
    const int count = sqlite3_column_count(statement);
    // Case-blind, as the driver's records look fields up.
    for (int i = 0; i < count; ++i)
        if (sqlite3_stricmp(sqlite3_column_name(statement, i), name) == 0)
            return i;
    // SQLite column indexes start at 0, so -1 cannot be mistaken for a column.
    return -1;
}
