#include "store/CarnetSchema.h"

#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

#include <openssl/crypto.h>

namespace store {

const QString kDatabaseFileName = QStringLiteral("Dozazi.sqb");
const QString kWorkingCopyFileName = QStringLiteral("temp.sqb");

const QString kCreateCcodSql = QStringLiteral(
    "CREATE TABLE Ccod ([id]          INTEGER NOT NULL UNIQUE, [GNumber]     INTEGER NOT NULL, [xoqn]        "
    "TEXT NOT NULL, [NumLocale]   INTEGER NOT NULL, [CountCountryInput]   INTEGER NOT NULL, "
    "[CountCountryTransit] INTEGER NOT NULL, [Language]     INTEGER  NOT NULL, [Money]        TEXT, "
    "[rcMasterHolder]      BLOB, [rcMasterAddress]     BLOB, [rcRepresentativeName]    BLOB, "
    "[rcRepresentativeAdr]     BLOB, [rcUse]     BLOB, [GEndDate]  INTEGER, [IStartDate]  INTEGER, [STATUS]    "
    "INTEGER NOT NULL, [UserNameStart]       TEXT, [UserNameReturn]      TEXT, [pFilter]   BOOLEAN, [gLanguage] "
    "TEXT, [guid]    TEXT NOT NULL UNIQUE, [G]         INTEGER NOT NULL, [rFullNum]  TEXT, [SumMoneyText]        "
    "TEXT, [xoqName]   BLOB, [xoqCity]   TEXT, [LastDate]  INTEGER NOT NULL, [CountCountryOutput]   INTEGER NOT "
    "NULL, [belay_date] INTEGER, [belay_number] TEXT, [created] INTEGER, [modified] INTEGER);");
const QString kCreateCcodIndexSql = QStringLiteral("CREATE INDEX CCode ON Ccod(G DESC,GNumber DESC);");
const QString kCreateGcodSql = QStringLiteral(
    "CREATE TABLE Gcod ([idC]       INTEGER, [Intf1Num]  INTEGER, [f1Num]     TEXT, [rcf2Goods] BLOB, [f3Count]   "
    "INTEGER, [f4Weight]  FLOAT, [f5Value]   FLOAT, [f6Country] TEXT );");
const QString kCreateGcodIndexSql = QStringLiteral("CREATE INDEX GCode ON Gcod(idC,Intf1Num);");
const QString kCreateOptions2Sql =
    QStringLiteral("CREATE TABLE Options2 ([UserName]     BLOB, [ParamName]    BLOB, [Value]        BLOB);");

namespace {

// Indexes the start relies on, added to a database of any version at its start (an index changes
// no row and an older program opens the file as before, so the schema version stays):
// the list is ordered by LastDate, so its first page needs no sort of all rows; the overdue pass
// (STATUS, GEndDate) and the counts of carnets out (with the expert) read the index alone; the
// search marks to reset are the few rows of a partial index.
const QStringList kStartIndexes = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS CLastDate ON Ccod(LastDate);"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS CStatusEnd ON Ccod(STATUS,GEndDate,UserNameStart);"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS CSearchMarked ON Ccod(pFilter) WHERE pFilter IS NOT 'TRUE';"),
};

// Compares in time independent of where the texts differ.
bool sameText(const QString &a, const QString &b)
{
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(da.constData(), db.constData(), size_t(da.size())) == 0;
}

} // namespace

void CreateCarnetDatabase(const QString &path, const QString &connectionName, const std::function<void()> &settle)
{
    const QString building = path + QStringLiteral(".new");
    QFile::remove(building);
    try {
        platform::SqlConnection creator(connectionName);
        creator.setDatabaseFile(building);
        creator.open();
        if (settle)
            settle();
        platform::SqlTransaction transaction(creator);
        for (const QString &sql : {kCreateCcodSql, kCreateCcodIndexSql, kCreateGcodSql, kCreateGcodIndexSql})
            creator.exec(sql);
        transaction.commit();
        creator.close();
    } catch (...) {
        QFile::remove(building);
        throw;
    }
    if (!QFile::rename(building, path)) {
        QFile::remove(building);
        throw platform::Exception(QStringLiteral("Cannot create ") + path);
    }
}

void ProbeDatabase(platform::SqlConnection &db)
{
    db.scalar(QStringLiteral("select count(*) from sqlite_master"));
}

// SQLite opens an empty file or any other database as well, and a damaged page only shows when a
// statement reaches it; the quick check reads every page without the cost of comparing indexes
// with their tables.
QString NotCarnetDatabase(platform::SqlConnection &db, bool fullCheck)
{
    if (fullCheck) {
        QSqlQuery check = db.exec(QStringLiteral("PRAGMA quick_check(1)"));
        const QString verdict = check.next() ? check.value(0).toString() : QString();
        if (verdict != QLatin1String("ok"))
            return QStringLiteral("файл повреждён (") + verdict.left(200) + QLatin1Char(')');
    }
    QStringList missing;
    for (const QString &table : {QStringLiteral("Ccod"), QStringLiteral("Gcod")}) {
        if (!db.tableExists(table))
            missing << table;
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("это не база данных карнетов: в ней нет таблиц ")
                                   + missing.join(QStringLiteral(", "));
}

// One index that cannot be built leaves the others and the start (which only gets slower) as
// they are.
QStringList AddStartIndexes(platform::SqlConnection &db)
{
    QStringList errors;
    for (const QString &sql : kStartIndexes) {
        try {
            platform::SqlTransaction transaction(db);
            db.exec(sql);
            transaction.commit();
        } catch (const std::exception &e) {
            errors << platform::errorMessage(e);
        }
    }
    return errors;
}

// The database travels into archive copies: it keeps a digest of the chamber key only.
QString ArmKeyDigest(const QByteArray &key)
{
    return QStringLiteral("H1:") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

KeyMatch MatchArmKey(const QString &stored, const QByteArray &key)
{
    if (stored.startsWith(QLatin1String("H1:")))
        return sameText(stored, ArmKeyDigest(key)) ? KeyMatch::Digest : KeyMatch::No;
    if (!stored.isEmpty() && sameText(stored, platform::fromCp1251(key)))
        return KeyMatch::Clear;
    return KeyMatch::No;
}

OldKey CheckOldKey(platform::SqlConnection &db, const QByteArray &key)
{
    QVariant stored;
    try {
        QSqlQuery query = db.exec(QStringLiteral("SELECT Key FROM Options"));
        if (query.next())
            stored = query.value(0);
    } catch (const std::exception &) {
        return OldKey::Unreadable;
    }
    const QString text = stored.isNull() ? QString() : stored.toString();
    return !text.isEmpty() && sameText(text, platform::fromCp1251(key)) ? OldKey::Same : OldKey::Other;
}

void AddOptionsTable(platform::SqlConnection &db, const QByteArray &key, int newVersion)
{
    platform::SqlTransaction transaction(db);
    db.exec(kCreateOptions2Sql);
    if (db.tableExists(QStringLiteral("Options"))) {
        newVersion = 1;
        db.exec(QStringLiteral("drop table Options"));
    }
    PutOption(db, store::kCommonUser, store::kOptionArmKey, ArmKeyDigest(key));
    PutOption(db, store::kCommonUser, store::kOptionDatabaseVersion, QString::number(newVersion));
    transaction.commit();
}

int SchemaVersionOf(const QString &text)
{
    bool ok = false;
    const int version = text.trimmed().toInt(&ok);
    return ok && version >= 0 ? version : -1;
}

void DropLeftoverTables(platform::SqlConnection &db)
{
    for (const QString &table : {QStringLiteral("OSKAMACCOUNTS"), QStringLiteral("Our")}) {
        if (db.tableExists(table))
            db.exec(QStringLiteral("drop table ") + table);
    }
}

void ClampCreationDays(platform::SqlConnection &db, quint32 today)
{
    platform::SqlTransaction transaction(db);
    platform::Params params;
    params.add(QStringLiteral("today"), platform::ParamType::Integer).setAsInteger(today);
    db.exec(QStringLiteral("update Ccod SET created = :today where created > :today"), params);
    PutOption(db, store::kCommonUser, store::kOptionDatabaseVersion, QString::number(kCurrentSchemaVersion));
    transaction.commit();
}

} // namespace store
