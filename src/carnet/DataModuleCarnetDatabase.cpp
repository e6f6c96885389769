// The database half of LoadAll: creates Dozazi.sqb when it is missing, checks that it belongs to
// this installation, brings an old schema up to the current version in a working copy, resets the
// search marks and prepares the insert statements. The statements and the file checks are the
// carnet store's; the messages, the progress window and the events are the data module's.
#include "carnet/DataModuleCarnet.h"

#include "carnet/CommonCarnetEdit.h"
#include "carnet/DatabaseCheck.h"
#include "globals/EventIds.h"
#include "globals/ThreadWindow.h"
#include "globals/DayNumbers.h"
#include "platform/DatabaseDamage.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/WideBytes.h"
#include "store/CarnetConversion.h"
#include "store/CarnetStore.h"
#include "store/CarnetSchema.h"
#include "store/DatabaseStamp.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>
#include <QUuid>

using platform::MsgKind;

namespace {

const QString kPlace = QStringLiteral("DataModuleCarnet.TDM.LoadAll");

// The old program waited a second between steps for the file system to settle; a short pause
// that keeps the windows painting does the same job.
constexpr int kStepPauseMs = 10;
// Before a failed conversion batch is tried again on a fresh connection.
constexpr int kRetryPauseMs = 10;
// Before the session's check of the file runs again after it gave way to a write.
constexpr int kCheckAgainMs = 2000;
// How often the event loops are told to end once the database was found damaged.
constexpr int kEndingEveryMs = 50;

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

// The schema version; -1 when it is missing or no number.
int readVersion(TDM &dm)
{
    return store::SchemaVersionOf(dm.options.ReadOption(store::kCommonUser, store::kOptionDatabaseVersion));
}

// The message of a database that cannot be used: which file, why, and what to do.
QString unusableDatabaseText(const QString &path, const QString &why)
{
    return QStringLiteral("Файл данных ") + path + QStringLiteral(" не может быть открыт:\r\n") + why
           + QStringLiteral("\r\n\r\nФайл оставлен без изменений, программа будет закрыта. "
                            "Замените его последней архивной копией (Dozazi.sqb из папки архива) "
                            "или обратитесь к администратору.");
}

QString damagedText(const QString &detail)
{
    return QStringLiteral("файл повреждён (") + detail.left(200) + QLatin1Char(')');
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

// Builds the current schema in a working copy and puts the copy in place only when every step
// has succeeded. False when the conversion gave up; Dozazi.sqb is then as it was.
bool convertDatabase(TDM &dm, const QString &databasePath)
{
    platform::showMessage(MsgKind::Warning, QStringLiteral("Нужно конвертировать базу"), platform::mbOK);
    platform::SqlConnection &db = dm.ASQLite3DBd;
    const QString workingPath = platform::dataPath(store::kWorkingCopyFileName);
    try {
        dm.carnetList.close();
        db.close();
        QFile::remove(workingPath);
        if (CopyFileLogged(platform::dataFolder(), store::kDatabaseFileName, platform::dataFolder(),
                           store::kWorkingCopyFileName) != 0)
            return false;
        db.setDatabaseFile(workingPath);
        db.open();

        store::CreateCopyTable(db);
        pause(kStepPauseMs);

        // The insert's parameters, bound to the insert into the new table.
        platform::Params params = store::CarnetInsertParams();

        const store::CarnetIdRange ids = store::CarnetIds(db);
        {
            TThreadWindow wait;
            store::CarnetCopy copy;
            copy.insertSql = store::InsertCopiedCarnetSql();
            copy.params = &params;
            copy.fill = carryOver;
            copy.progress = [&wait](qint32 position) { wait.SetPosition(TThreadWindow::IntToPosition(position)); };
            copy.failed = [](const QString &error) {
                WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::DataCheck, EventId::ProgramMessage,
                           {QStringLiteral("(Конверсия этап [k7])") + error});
            };
            copy.retryPause = [] { pause(kRetryPauseMs); };
            if (!store::CopyCarnets(db, ids, copy))
                return false;
        }

        // The new Ccod, its rows, the version and the clean-up land together or not at all.
        try {
            store::PutCopiedCarnetsInPlace(db);
        } catch (const std::exception &e) {
            WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::DataCheck, EventId::ProgramMessage,
                       {QStringLiteral(" Рухнули: ") + platform::errorMessage(e)});
            db.close();
            return false;
        }

        db.close();
        if (CopyFileLogged(platform::dataFolder(), store::kWorkingCopyFileName, platform::dataFolder(),
                           store::kDatabaseFileName) != 0)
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

} // namespace

void TDM::LoadDatabase()
{
    databaseCheck_.reset();
    databaseProven_ = false;
    databaseChecked_ = false;
    databaseDamaged_ = false;
    // From here on a damaged page reported by SQLite stops the writes.
    ASQLite3DBd.guardAgainstDamage();
    const QString databasePath = platform::dataPath(store::kDatabaseFileName);
    // Ends the start: the message, NeedTerminate, everything closed.
    auto stop = [this, &databasePath](const QString &text) {
        platform::showMessage(MsgKind::Error, text, platform::mbOK);
        Session().NeedTerminate = true;
        CloseALL(true);
        ASQLite3DBd.setDatabaseFile(databasePath);
    };
    try {
        const QByteArray key = workstation.GetKey();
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
            store::CreateCarnetDatabase(databasePath, ASQLite3DBd.connectionName() + QStringLiteral("-create"),
                                        [] { pause(kStepPauseMs); });
            versionToRecord = store::kCurrentSchemaVersion;
        }

        pause(kStepPauseMs);
        ASQLite3DBd.close();
        ASQLite3DBd.setDatabaseFile(databasePath);
        try {
            ASQLite3DBd.open();
            store::ProbeDatabase(ASQLite3DBd);
        } catch (const std::exception &e) {
            WriteErrorEvent(kPlace, platform::errorMessage(e));
            stop(unusableDatabaseText(databasePath, QStringLiteral("файл повреждён или не является базой данных (")
                                                        + platform::errorMessage(e) + QLatin1Char(')')));
            return;
        }
        // Nothing may be written into the file before it has proved to be the carnet database.
        const bool fullCheck = !store::ClosedCleanly(databasePath);
        if (const QString why = store::NotCarnetDatabase(ASQLite3DBd, fullCheck); !why.isEmpty()) {
            WriteErrorEvent(kPlace, why);
            stop(unusableDatabaseText(databasePath, why));
            return;
        }
        databaseProven_ = true;
        databaseChecked_ = fullCheck;

        // A version 1 database names its installation in the old Options table.
        if (ASQLite3DBd.tableExists(QStringLiteral("Options"))) {
            switch (store::CheckOldKey(ASQLite3DBd, key)) {
            case store::OldKey::Same:
                break;
            case store::OldKey::Other:
                stop(QStringLiteral("Для этих данных нужен другой i.cod"));
                return;
            case store::OldKey::Unreadable:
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
                store::AddOptionsTable(ASQLite3DBd, key, versionToRecord);
            } catch (const std::exception &e) {
                Session().NeedTerminate = true;
                WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError,
                           {QStringLiteral("function DataModuleCarnet.TDM.LoadAll:CREATE TABLE Options2..."),
                            platform::errorMessage(e)});
            }
        }

        if (Session().NeedTerminate) {
            CloseALL(true);
            return;
        }
        // Nothing is written into a database before it is known to be ours and not too new.
        const store::KeyMatch armKey = store::MatchArmKey(options.ReadOption(store::kCommonUser, store::kOptionArmKey), key);
        if (armKey == store::KeyMatch::No) {
            stop(QStringLiteral("Для этих данных нужен другой i.cod"));
            return;
        }
        int version = readVersion(*this);
        if (version < 0) {
            const QString why = QStringLiteral("в базе не указана версия (") + store::kOptionDatabaseVersion + QLatin1Char(')');
            WriteErrorEvent(kPlace, why);
            stop(unusableDatabaseText(databasePath, why));
            return;
        }
        if (version > store::kCurrentSchemaVersion) {
            const QString text = QStringLiteral("У вас устаревшая программа. А база от более современной версии.");
            WriteErrorEvent(kPlace, text);
            stop(text);
            return;
        }
        if (armKey == store::KeyMatch::Clear)
            options.SaveOption(store::kCommonUser, store::kOptionArmKey, store::ArmKeyDigest(key));

        // Leftovers of earlier versions.
        store::DropLeftoverTables(ASQLite3DBd);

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
                store::ClampCreationDays(ASQLite3DBd, today());
            } catch (const std::exception &e) {
                WriteErrorEvent(kPlace, platform::errorMessage(e)); // stays at 2: the next start tries again
            }
        }

        carnetList.close();
        // An index that cannot be built only makes the start slower.
        for (const QString &error : store::AddStartIndexes(ASQLite3DBd))
            WriteErrorEvent(kPlace, error);
        // No search survives a restart; only the rows a search marked are read and written.
        try {
            carnetList.resetSearchMarks();
        } catch (const std::exception &e) {
            WriteErrorEvent(kPlace, platform::errorMessage(e));
        }
        carnetList.open();
        ResetEditBuffer(editBuffer);
        CloseALL(Session().NeedTerminate);
        // Once the start's own writes are done: the check's read lock would hold them up.
        if (!Session().NeedTerminate && !databaseChecked_)
            QMetaObject::invokeMethod(this, &TDM::StartSessionCheck, Qt::QueuedConnection);
    } catch (const std::exception &e) {
        // A database that fails on the way is not used half-opened.
        WriteErrorEvent(kPlace, platform::errorMessage(e));
        stop(unusableDatabaseText(databasePath, ASQLite3DBd.damageSeen() ? damagedText(platform::errorMessage(e))
                                                                         : platform::errorMessage(e)));
    } catch (...) {
        WriteErrorEvent(kPlace, QStringLiteral("unknown exception"));
        stop(unusableDatabaseText(databasePath, QStringLiteral("unknown exception")));
    }
}

void TDM::StampClosedDatabase()
{
    if (!databaseProven_ || !databaseChecked_ || databaseDamaged_ || ASQLite3DBd.damageSeen()
        || !ASQLite3DBd.isConnected())
        return;
    store::StampClosed(ASQLite3DBd.databaseFile());
}

void TDM::StartSessionCheck()
{
    if (!databaseProven_ || databaseChecked_ || databaseDamaged_ || databaseCheck_ || !ASQLite3DBd.isConnected())
        return;
    databaseCheck_ = std::make_unique<TDatabaseCheck>(
        ASQLite3DBd.databaseFile(), this,
        [this](TDatabaseCheck::Verdict verdict, const QString &why) { SessionCheckEnded(int(verdict), why); });
}

void TDM::SessionCheckEnded(int verdict, const QString &why)
{
    databaseCheck_.reset();
    switch (TDatabaseCheck::Verdict(verdict)) {
    case TDatabaseCheck::Verdict::Sound:
        databaseChecked_ = !ASQLite3DBd.damageSeen();
        break;
    case TDatabaseCheck::Verdict::Damaged:
        StopOnDamagedDatabase(why);
        break;
    case TDatabaseCheck::Verdict::GaveWay:
        // Run again once the writes have had their turn.
        QTimer::singleShot(kCheckAgainMs, this, &TDM::StartSessionCheck);
        break;
    case TDatabaseCheck::Verdict::Unfinished:
        // No verdict: the file is not stamped, and the next start reads every page itself.
        WriteErrorEvent(kPlace, QStringLiteral("проверка файла данных не завершена: ") + why);
        break;
    }
}

void TDM::DatabaseDamageReported()
{
    // A start that refused the file has told the user already.
    if (databaseProven_ && !Session().NeedTerminate && ASQLite3DBd.damageSeen())
        StopOnDamagedDatabase(damagedText(platform::LastDatabaseDamage()));
}

void TDM::StopOnDamagedDatabase(const QString &why)
{
    if (databaseDamaged_)
        return;
    databaseDamaged_ = true;
    databaseCheck_.reset();
    ASQLite3DBd.stopWrites();
    const QString path = ASQLite3DBd.databaseFile();
    WriteErrorEvent(kPlace, why);
    platform::showMessage(MsgKind::Error, unusableDatabaseText(path, why), platform::mbOK);
    // As a refused start: the program ends after the answer, whatever window was open. The damage
    // may come to light while the start still runs, before the main loop does: the loops are told
    // to end until the program has ended.
    auto *ending = new QTimer(this);
    connect(ending, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    ending->start(kEndingEveryMs);
    QCoreApplication::exit(1);
}
