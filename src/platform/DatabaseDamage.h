#pragma once
// SQLite's reports of a damaged database file, whichever statement meets one. SQLite's error log
// sees every SQLITE_CORRUPT and SQLITE_NOTADB, also those of statements run outside SqlConnection
// (a data set fetching its rows), on any thread. A process-wide count that a connection compares
// with the one it began at, and a signal that a window-thread receiver takes queued.
#include <QObject>
#include <QString>

namespace platform {

// Installs SQLite's error log. It has to run before the first database opens: SqlConnection's
// constructor calls it. False when SQLite was in use already (the error codes still count).
bool WatchDatabaseDamage();

// Damage reports made in this process so far.
quint64 DatabaseDamageCount();
// The text of the last report.
QString LastDatabaseDamage();

// Whether an SQLite result code, primary or extended, says the file is damaged.
bool IsDamageCode(int code);
// Counts a damage report met elsewhere (the error code of a failed statement).
void NoteDatabaseDamage(const QString &what);

class DatabaseDamageNotifier : public QObject
{
    Q_OBJECT
signals:
    // Emitted on the thread that met the damage, inside SQLite's own call: connect queued only.
    void damageReported();
};

DatabaseDamageNotifier &databaseDamageNotifier();

} // namespace platform
