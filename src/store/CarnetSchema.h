#pragma once
// The carnet database's layout: its file names, the statements that build its tables, the check
// that an open file is a carnet database before anything is written into it, the indexes every
// start adds, the digest of the chamber key that ties the file to its installation, and the
// schema version with its one-time repairs.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class SqlConnection;
}

namespace store {

// In the data folder: the carnet database, and the working copy a conversion or a restore builds.
extern const QString kDatabaseFileName;    // Dozazi.sqb
extern const QString kWorkingCopyFileName; // temp.sqb

// The schema version this program creates and converts to (the DataBase_Version option).
constexpr int kCurrentSchemaVersion = 3;

// The current schema, statements in the order they run.
extern const QString kCreateCcodSql;
extern const QString kCreateCcodIndexSql;
extern const QString kCreateGcodSql;
extern const QString kCreateGcodIndexSql;
extern const QString kCreateOptions2Sql;

// A new database at path, built under another name and renamed into place, so that a failure
// leaves no half-made file that the next start would take for an old one. settle runs once the
// new file is open, before the tables are made. Raises on failure.
void CreateCarnetDatabase(const QString &path, const QString &connectionName,
                          const std::function<void()> &settle = {});

// Reads the schema so that a file that is no database, or a damaged one, fails here. Raises.
void ProbeDatabase(platform::SqlConnection &db);
// Why the open file cannot be taken for the carnet database, or empty. fullCheck reads every
// page once. Raises when a statement fails.
QString NotCarnetDatabase(platform::SqlConnection &db, bool fullCheck);

// Adds the indexes the start relies on, each in its own transaction; the error texts of those
// that could not be built, in order.
QStringList AddStartIndexes(platform::SqlConnection &db);

// What ArmKey keeps of the chamber key: a digest, never the key itself.
QString ArmKeyDigest(const QByteArray &key);

enum class KeyMatch { No, Digest, Clear };
// Whether a stored ArmKey belongs to key: as the digest, or (written before the digest was kept)
// the key in the clear.
KeyMatch MatchArmKey(const QString &stored, const QByteArray &key);

// The key a version 1 database kept in its Options table.
enum class OldKey { Same, Other, Unreadable };
OldKey CheckOldKey(platform::SqlConnection &db, const QByteArray &key);

// Makes Options2 with the key's digest and the version in one transaction. A version 1 database's
// Options table goes, and version 1 is recorded in place of newVersion. Raises on failure.
void AddOptionsTable(platform::SqlConnection &db, const QByteArray &key, int newVersion);

// The schema version in its stored text; -1 when it is missing or no number.
int SchemaVersionOf(const QString &text);

// Drops the tables earlier versions left behind.
void DropLeftoverTables(platform::SqlConnection &db);

// Version 2 stored creation days from the future: they become today, and the version 3, in one
// transaction. Raises on failure.
void ClampCreationDays(platform::SqlConnection &db, quint32 today);

} // namespace store
