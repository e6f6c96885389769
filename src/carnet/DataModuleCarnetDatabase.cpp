// The database half of LoadAll: creates Dozazi.sqb when it is missing, checks that it belongs to
// this installation, brings an old schema up to the current version in a working copy, resets the
// search marks and prepares the insert statements.
#include "carnet/DataModuleCarnet.h"

#include "carnet/CarnetListSql.h"
#include "globals/ThreadWindow.h"
#include "globals/ZrDateTime.h"
#include "platform/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/WideBytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <openssl/crypto.h>

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using platform::MsgKind;
using platform::ParamType;

namespace {

const QString kPlace = QStringLiteral("DataModuleCarnet.TDM.LoadAll");
const QString kDatabaseFile = QStringLiteral("Dozazi.sqb");
const QString kWorkingCopy = QStringLiteral("temp.sqb");
const QString kCommonUser = QStringLiteral("COMMON_USER");
const QString kArmKey = QStringLiteral("ArmKey");
const QString kVersion = QStringLiteral("DataBase_Version");
constexpr int kCurrentVersion = 3;

// The old program waited a second between steps for the file system to settle; a short pause
// that keeps the windows painting does the same job.
constexpr int kStepPauseMs = 10;
// Before a failed conversion batch is tried again on a fresh connection.
constexpr int kRetryPauseMs = 10;
constexpr int kBatchSize = 200;
constexpr int kBatchAttempts = 3;

constexpr quint32 kEventSqlWarning = 0x40000653;
constexpr quint32 kEventText = 0x40000101;

// The current schema, statements in the order they run.
const QString kCreateCcod = QStringLiteral(
    "CREATE TABLE Ccod ([id]          INTEGER NOT NULL UNIQUE, [GNumber]     INTEGER NOT NULL, [xoqn]        "
    "TEXT NOT NULL, [NumLocale]   INTEGER NOT NULL, [CountCountryInput]   INTEGER NOT NULL, "
    "[CountCountryTransit] INTEGER NOT NULL, [Language]     INTEGER  NOT NULL, [Money]        TEXT, "
    "[rcMasterHolder]      BLOB, [rcMasterAddress]     BLOB, [rcRepresentativeName]    BLOB, "
    "[rcRepresentativeAdr]     BLOB, [rcUse]     BLOB, [GEndDate]  INTEGER, [IStartDate]  INTEGER, [STATUS]    "
    "INTEGER NOT NULL, [UserNameStart]       TEXT, [UserNameReturn]      TEXT, [pFilter]   BOOLEAN, [gLanguage] "
    "TEXT, [guid]    TEXT NOT NULL UNIQUE, [G]         INTEGER NOT NULL, [rFullNum]  TEXT, [SumMoneyText]        "
    "TEXT, [xoqName]   BLOB, [xoqCity]   TEXT, [LastDate]  INTEGER NOT NULL, [CountCountryOutput]   INTEGER NOT "
    "NULL, [belay_date] INTEGER, [belay_number] TEXT, [created] INTEGER, [modified] INTEGER);");
const QString kCreateCcodIndex = QStringLiteral("CREATE INDEX CCode ON Ccod(G DESC,GNumber DESC);");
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
const QString kCreateGcod = QStringLiteral(
    "CREATE TABLE Gcod ([idC]       INTEGER, [Intf1Num]  INTEGER, [f1Num]     TEXT, [rcf2Goods] BLOB, [f3Count]   "
    "INTEGER, [f4Weight]  FLOAT, [f5Value]   FLOAT, [f6Country] TEXT );");
const QString kCreateGcodIndex = QStringLiteral("CREATE INDEX GCode ON Gcod(idC,Intf1Num);");
const QString kCreateOptions2 =
    QStringLiteral("CREATE TABLE Options2 ([UserName]     BLOB, [ParamName]    BLOB, [Value]        BLOB);");

// Lets paint and timer events run for a moment without taking user input.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(1);
    } while (timer.elapsed() < ms);
}

quint32 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// ---- the installation check

// ArmKey keeps a digest of the chamber key, never the key itself: the database travels into
// archive copies.
QString armKeyDigest(const QByteArray &key)
{
    return QStringLiteral("H1:") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// Compares in time independent of where the texts differ.
bool sameText(const QString &a, const QString &b)
{
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(da.constData(), db.constData(), size_t(da.size())) == 0;
}

enum class KeyMatch { No, Digest, Clear };

KeyMatch matchArmKey(const QString &stored, const QByteArray &key)
{
    if (stored.startsWith(QLatin1String("H1:")))
        return sameText(stored, armKeyDigest(key)) ? KeyMatch::Digest : KeyMatch::No;
    // Written before the digest was kept: the key in the clear.
    if (!stored.isEmpty() && sameText(stored, platform::fromCp1251(key)))
        return KeyMatch::Clear;
    return KeyMatch::No;
}

// The key a version 1 database kept in its Options table.
enum class OldKey { Same, Other, Unreadable };

OldKey checkOldKey(platform::SqlConnection &db, const QByteArray &key)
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

// ---- steps

// A new database: built under another name and renamed into place, so that a failure leaves no
// half-made file that the next start would take for an old one.
void createDatabase(const QString &path, const QString &connectionName)
{
    const QString building = path + QStringLiteral(".new");
    QFile::remove(building);
    try {
        platform::SqlConnection creator(connectionName);
        creator.setDatabaseFile(building);
        creator.open();
        pause(kStepPauseMs);
        platform::SqlTransaction transaction(creator);
        for (const QString &sql : {kCreateCcod, kCreateCcodIndex, kCreateGcod, kCreateGcodIndex})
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

// The schema version; -1 when it is missing or no number.
int readVersion(TDM &dm)
{
    const QString text = dm.ReadOption(kCommonUser, kVersion);
    bool ok = false;
    const int version = text.trimmed().toInt(&ok);
    return ok && version >= 0 ? version : -1;
}

// The message of a database that cannot be used: which file, why, and what to do.
QString unusableDatabaseText(const QString &path, const QString &why)
{
    return QStringLiteral("Файл данных ") + path + QStringLiteral(" не может быть открыт:\r\n") + why
           + QStringLiteral("\r\n\r\nФайл оставлен без изменений, программа будет закрыта. "
                            "Замените его последней архивной копией (Dozazi.sqb из папки архива) "
                            "или обратитесь к администратору.");
}

// Reads the schema so that a file that is no database, or a damaged one, fails here, before
// anything is written into it.
void probeDatabase(platform::SqlConnection &db)
{
    db.scalar(QStringLiteral("select count(*) from sqlite_master"));
}

// The state a clean close leaves beside the database file. While the file is still in that state
// the page-by-page check of the open is skipped: it reads the whole file (seconds at a million
// carnets), and any write since, by this program or another, changes the state.
QString closedStampPath(const QString &database)
{
    return database + QStringLiteral(".closed");
}

QByteArray fileState(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
           + QByteArray::number(qlonglong(st.st_size)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + ' '
           + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// True when the file is as the last clean close left it; the stamp is used up either way, so a
// session that ends in a crash leaves none.
bool closedCleanly(const QString &database)
{
    const QString stamp = closedStampPath(database);
    QByteArray kept;
    QFile file(stamp);
    if (file.open(QIODevice::ReadOnly))
        kept = file.read(256);
    file.close();
    QFile::remove(stamp);
    const QByteArray now = fileState(database);
    return !kept.isEmpty() && kept == now;
}

// Why the open file cannot be taken for the carnet database, or empty. SQLite opens an empty file
// or any other database as well, and a damaged page only shows when a statement reaches it; the
// quick check (fullCheck) reads every page once, without the cost of comparing indexes with their
// tables.
QString notCarnetDatabase(platform::SqlConnection &db, bool fullCheck)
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

// ---- conversion of a version 0 or 1 database

// A day number from an old date value (a date number, or a date in text); null when it is none.
QVariant dayOrNull(const QVariant &value)
{
    const qint32 day = MaxDate(value, QVariant());
    return day > 0 ? QVariant(qlonglong(day)) : QVariant();
}

// Fills the insert's parameters from one old Ccod row.
void carryOver(platform::Params &params, const QSqlRecord &row)
{
    static const char *const unchanged[] = {
        "id", "GNumber", "xoqn", "NumLocale", "CountCountryInput", "CountCountryTransit", "CountCountryOutput",
        "Language", "Money", "STATUS", "UserNameStart", "UserNameReturn", "gLanguage", "G", "rFullNum",
        "SumMoneyText", "xoqCity", "LastDate",
        // the RTF blobs
        "rcMasterHolder", "rcMasterAddress", "rcRepresentativeName", "rcRepresentativeAdr", "rcUse",
    };
    for (const char *name : unchanged)
        params.paramByName(QLatin1String(name)).setValue(row.value(QLatin1String(name)));

    const QVariant issued = dayOrNull(row.value(QStringLiteral("IStartDate")));
    params.paramByName(QStringLiteral("IStartDate")).setValue(issued);
    params.paramByName(QStringLiteral("GEndDate")).setValue(dayOrNull(row.value(QStringLiteral("GEndDate"))));
    params.paramByName(QStringLiteral("created")).setValue(issued);

    params.paramByName(QStringLiteral("guid"))
        .setAsText(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());

    platform::Param &name = params.paramByName(QStringLiteral("xoqName"));
    const QVariant oldName = row.value(QStringLiteral("xoqName"));
    if (oldName.isNull()) {
        name.clear();
    } else {
        const QString text = oldName.typeId() == QMetaType::QByteArray ? QString::fromUtf8(oldName.toByteArray())
                                                                         : oldName.toString();
        name.setAsBlob(platform::toWideBytes(text));
    }

    params.paramByName(QStringLiteral("belay_date")).clear();
    params.paramByName(QStringLiteral("belay_number")).clear();
    platform::Param &modified = params.paramByName(QStringLiteral("modified"));
    modified.clear();
    if (row.value(QStringLiteral("STATUS")).toInt() == csReturned)
        modified.setValue(row.value(QStringLiteral("LastDate")));
}

void copyBatch(TDM &dm, qint64 lower)
{
    platform::SqlConnection &db = dm.ASQLite3DBd;
    platform::SqlTransaction transaction(db);
    platform::Params range;
    range.add(QStringLiteral("lower"), ParamType::Integer).setAsInteger(lower);
    range.add(QStringLiteral("upper"), ParamType::Integer).setAsInteger(lower + kBatchSize);
    QSqlQuery rows = db.exec(QStringLiteral("select * from Ccod  where (id >= :lower) and (id < :upper)"), range);
    while (rows.next()) {
        carryOver(dm.QueryInsC.params, rows.record());
        db.exec(dm.QueryInsC.sql, dm.QueryInsC.params);
    }
    rows.finish();
    transaction.commit();
}

qint64 idBound(platform::SqlConnection &db, const QString &sql)
{
    return db.scalar(sql).toLongLong(); // a missing value reads as 0
}

// Builds the current schema in a working copy and puts the copy in place only when every step
// has succeeded. False when the conversion gave up; Dozazi.sqb is then as it was.
bool convertDatabase(TDM &dm, const QString &databasePath)
{
    platform::showMessage(MsgKind::Warning, QStringLiteral("Нужно конвертировать базу"), platform::mbOK);
    platform::SqlConnection &db = dm.ASQLite3DBd;
    const QString workingPath = TDM::dataPath(kWorkingCopy);
    try {
        dm.ASQG.close();
        dm.ASQC.close();
        db.close();
        QFile::remove(workingPath);
        if (CopyFileLogged(platform::dataFolder(), kDatabaseFile, platform::dataFolder(), kWorkingCopy) != 0)
            return false;
        db.setDatabaseFile(workingPath);
        db.open();

        db.exec(QStringLiteral("DROP TABLE IF EXISTS temptable"));
        QString createTemp = kCreateCcod;
        createTemp.replace(QStringLiteral("CREATE TABLE Ccod "), QStringLiteral("CREATE TABLE temptable "));
        db.exec(createTemp);
        pause(kStepPauseMs);

        // The insert of SupportInsert with its 31 parameters, aimed at the new table.
        dm.SupportInsert();
        const QString prefix = QStringLiteral("INSERT INTO Ccod ");
        if (!dm.QueryInsC.sql.startsWith(prefix))
            throw platform::Exception(QStringLiteral("The carnet insert statement is not prepared"));
        dm.QueryInsC.sql.replace(0, prefix.size(), QStringLiteral("INSERT INTO temptable "));

        const qint64 maxId = idBound(db, QStringLiteral("select max(id) as nm from Ccod"));
        const qint64 minId = idBound(db, QStringLiteral("select min(id) as nm from Ccod"));
        {
            TThreadWindow wait;
            for (qint64 lower = minId; lower <= maxId; lower += kBatchSize) {
                for (int attempt = 1;; ++attempt) {
                    try {
                        copyBatch(dm, lower);
                        break;
                    } catch (const std::exception &e) {
                        WriteEvent(EVENTLOG_ERROR_TYPE, 8, kEventText,
                                   {QStringLiteral("(Конверсия этап [k7])") + platform::errorMessage(e)});
                        db.close();
                        if (attempt >= kBatchAttempts)
                            return false;
                        pause(kRetryPauseMs);
                        db.open();
                    }
                }
                if (maxId != 0) {
                    const qint64 position = (lower + kBatchSize) * 1000 / maxId;
                    const qint64 limit = std::numeric_limits<qint32>::max();
                    wait.SetPosition(TThreadWindow::IntToPosition(qint32(qBound(-limit, position, limit))));
                }
            }
        }

        // The new Ccod, its rows, the version and the clean-up land together or not at all.
        try {
            platform::SqlTransaction transaction(db);
            db.exec(QStringLiteral("DROP TABLE Ccod"));
            db.exec(QStringLiteral("DROP TABLE IF EXISTS Tcod"));
            db.exec(kCreateCcod);
            db.exec(kCreateCcodIndex);
            db.exec(QStringLiteral("insert into Ccod select * from temptable"));
            dm.PutOption(kCommonUser, kVersion, QStringLiteral("2"));
            db.exec(QStringLiteral("DROP TABLE temptable"));
            transaction.commit();
        } catch (const std::exception &e) {
            WriteEvent(EVENTLOG_ERROR_TYPE, 8, kEventText, {QStringLiteral(" Рухнули: ") + platform::errorMessage(e)});
            db.close();
            return false;
        }

        db.close();
        if (CopyFileLogged(platform::dataFolder(), kWorkingCopy, platform::dataFolder(), kDatabaseFile) != 0)
            return false;
        db.setDatabaseFile(databasePath);
        db.open();
        return true;
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace, platform::errorMessage(e));
        db.close();
        return false;
    }
}

// Each index in its own transaction: one that cannot be built leaves the others and the start
// (which only gets slower) as they are.
void addStartIndexes(platform::SqlConnection &db)
{
    for (const QString &sql : kStartIndexes) {
        try {
            platform::SqlTransaction transaction(db);
            db.exec(sql);
            transaction.commit();
        } catch (const std::exception &e) {
            WriteErrorEvent(kPlace, platform::errorMessage(e));
        }
    }
}

} // namespace

void TDM::LoadDatabase()
{
    databaseProven_ = false;
    const QString databasePath = dataPath(kDatabaseFile);
    // Ends the start: the message, NeedTerminate, everything closed.
    auto stop = [this, &databasePath](const QString &text) {
        platform::showMessage(MsgKind::Error, text, platform::mbOK);
        Session().NeedTerminate = true;
        CloseALL(true);
        ASQLite3DBd.setDatabaseFile(databasePath);
    };
    try {
        const QByteArray key = GetKey();
        if (key.isEmpty()) {
            stop(QStringLiteral("Ошибка определения ключа i.cod"));
            return;
        }

        int versionToRecord = 0;
        if (!QFileInfo::exists(databasePath)) {
            platform::showMessage(MsgKind::Information,
                                  QStringLiteral("Файл данных ") + databasePath + QStringLiteral(" отсутствует") +
                                      QStringLiteral("\r\n") + QStringLiteral("Будет создан новый."),
                                  platform::mbOK);
            createDatabase(databasePath, ASQLite3DBd.connectionName() + QStringLiteral("-create"));
            versionToRecord = kCurrentVersion;
        }

        pause(kStepPauseMs);
        ASQLite3DBd.close();
        ASQLite3DBd.setDatabaseFile(databasePath);
        try {
            ASQLite3DBd.open();
            probeDatabase(ASQLite3DBd);
        } catch (const std::exception &e) {
            WriteErrorEvent(kPlace, platform::errorMessage(e));
            stop(unusableDatabaseText(databasePath, QStringLiteral("файл повреждён или не является базой данных (")
                                                        + platform::errorMessage(e) + QLatin1Char(')')));
            return;
        }
        // Nothing may be written into the file before it has proved to be the carnet database.
        if (const QString why = notCarnetDatabase(ASQLite3DBd, !closedCleanly(databasePath)); !why.isEmpty()) {
            WriteErrorEvent(kPlace, why);
            stop(unusableDatabaseText(databasePath, why));
            return;
        }
        databaseProven_ = true;

        // A version 1 database names its installation in the old Options table.
        if (ASQLite3DBd.tableExists(QStringLiteral("Options"))) {
            switch (checkOldKey(ASQLite3DBd, key)) {
            case OldKey::Same:
                break;
            case OldKey::Other:
                stop(QStringLiteral("Для этих данных нужен другой i.cod"));
                return;
            case OldKey::Unreadable:
                stop(QStringLiteral("Ошибка определения ключа i.cod"));
                return;
            }
            if (Session().NeedTerminate) {
                CloseALL(true);
                return;
            }
        }

        if (!ASQLite3DBd.tableExists(QStringLiteral("Options2"))) {
            try {
                platform::SqlTransaction transaction(ASQLite3DBd);
                ASQLite3DBd.exec(kCreateOptions2);
                if (ASQLite3DBd.tableExists(QStringLiteral("Options"))) {
                    versionToRecord = 1;
                    ASQLite3DBd.exec(QStringLiteral("drop table Options"));
                }
                PutOption(kCommonUser, kArmKey, armKeyDigest(key));
                PutOption(kCommonUser, kVersion, QString::number(versionToRecord));
                transaction.commit();
            } catch (const std::exception &e) {
                Session().NeedTerminate = true;
                WriteEvent(EVENTLOG_WARNING_TYPE, 6, kEventSqlWarning,
                           {QStringLiteral("function DataModuleCarnet.TDM.LoadAll:CREATE TABLE Options2..."),
                            platform::errorMessage(e)});
            }
        }

        if (Session().NeedTerminate) {
            CloseALL(true);
            return;
        }
        // Nothing is written into a database before it is known to be ours and not too new.
        const KeyMatch armKey = matchArmKey(ReadOption(kCommonUser, kArmKey), key);
        if (armKey == KeyMatch::No) {
            stop(QStringLiteral("Для этих данных нужен другой i.cod"));
            return;
        }
        int version = readVersion(*this);
        if (version < 0) {
            const QString why = QStringLiteral("в базе не указана версия (") + kVersion + QLatin1Char(')');
            WriteErrorEvent(kPlace, why);
            stop(unusableDatabaseText(databasePath, why));
            return;
        }
        if (version > kCurrentVersion) {
            const QString text = QStringLiteral("У вас устаревшая программа. А база от более современной версии.");
            WriteErrorEvent(kPlace, text);
            stop(text);
            return;
        }
        if (armKey == KeyMatch::Clear)
            SaveOption(kCommonUser, kArmKey, armKeyDigest(key));

        // Leftovers of earlier versions.
        for (const QString &table : {QStringLiteral("OSKAMACCOUNTS"), QStringLiteral("Our")}) {
            if (ASQLite3DBd.tableExists(table))
                ASQLite3DBd.exec(QStringLiteral("drop table ") + table);
        }

        if (version < 2) {
            if (!convertDatabase(*this, databasePath)) {
                stop(QStringLiteral("Не удалось конвертировать базу данных. Файл ") + databasePath +
                     QStringLiteral(" оставлен без изменений."));
                return;
            }
            version = readVersion(*this);
        }

        // Version 2 stored creation days from the future; they are clamped once.
        if (version == 2) {
            try {
                platform::SqlTransaction transaction(ASQLite3DBd);
                platform::Params params;
                params.add(QStringLiteral("today"), ParamType::Integer).setAsInteger(today());
                ASQLite3DBd.exec(QStringLiteral("update Ccod SET created = :today where created > :today"), params);
                PutOption(kCommonUser, kVersion, QString::number(kCurrentVersion));
                transaction.commit();
            } catch (const std::exception &e) {
                WriteErrorEvent(kPlace, platform::errorMessage(e)); // stays at 2: the next start tries again
            }
        }

        ASQG.close();
        ASQC.close();
        addStartIndexes(ASQLite3DBd);
        // No search survives a restart; only the rows a search marked are read and written.
        try {
            platform::SqlTransaction transaction(ASQLite3DBd);
            ASQLite3DBd.exec(ResetSearchMarksSql());
            transaction.commit();
        } catch (const std::exception &e) {
            WriteErrorEvent(kPlace, platform::errorMessage(e));
        }
        ASQC.open();
        if (!ASQG.isActive())
            ASQG.open();
        ASQC.first();
        SupportInsert();
        CloseALL(Session().NeedTerminate);
    } catch (const std::exception &e) {
        // A database that fails on the way is not used half-opened.
        WriteErrorEvent(kPlace, platform::errorMessage(e));
        stop(unusableDatabaseText(databasePath, platform::errorMessage(e)));
    } catch (...) {
        WriteErrorEvent(kPlace, QStringLiteral("unknown exception"));
        stop(unusableDatabaseText(databasePath, QStringLiteral("unknown exception")));
    }
}

void TDM::StampClosedDatabase()
{
    if (!databaseProven_ || !ASQLite3DBd.isConnected())
        return;
    const QString database = ASQLite3DBd.databaseFile();
    // The file's time goes a second back, so that a write in the same clock tick as this close
    // still changes the state.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - 1, now.tv_nsec}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(database).constData(), times, 0) != 0)
        return;
    const QByteArray state = fileState(database);
    if (state.isEmpty())
        return;
    QSaveFile file(closedStampPath(database));
    if (file.open(QIODevice::WriteOnly) && file.write(state) == state.size())
        file.commit();
}
