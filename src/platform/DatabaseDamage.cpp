/*
 * Collects reports of database damage from SQLite's log callback and from direct callers. Both end
 * in NoteDatabaseDamage, which stores the text, raises the count and emits the signal.
 */
#include "platform/DatabaseDamage.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<quint64> damageCount{0};
std::mutex lastGuard;
QString last;

void onSqliteLog(void *, int code, const char *message)
{
    if (IsDamageCode(code))
        NoteDatabaseDamage(QString::fromUtf8(message));
}

} // namespace

bool WatchDatabaseDamage()
{
    static const bool installed = sqlite3_config(SQLITE_CONFIG_LOG, &onSqliteLog, nullptr) == SQLITE_OK;
    databaseDamageNotifier(); // made now, on the thread of the first connection
    return installed;
}

quint64 DatabaseDamageCount()
{
    return damageCount.load();
}

QString LastDatabaseDamage()
{
    const std::lock_guard<std::mutex> lock(lastGuard);
    return last;
}

bool IsDamageCode(int code)
{
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, gives 11,
    // which is SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void NoteDatabaseDamage(const QString &what)
{
    {
        // The lock ends before the signal, so a directly called receiver can use
        // LastDatabaseDamage without deadlock.
        const std::lock_guard<std::mutex> lock(lastGuard);
        last = what;
    }
    damageCount.fetch_add(1);
    emit databaseDamageNotifier().damageReported();
}

DatabaseDamageNotifier &databaseDamageNotifier()
{
    static DatabaseDamageNotifier notifier;
    return notifier;
}

} // namespace platform
