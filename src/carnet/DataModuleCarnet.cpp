#include "carnet/DataModuleCarnet.h"

#include "carnet/DatabaseCheck.h"
#include "carnet/GuardedHandler.h"
#include "globals/EventIds.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "globals/FileHelpers.h"
#include "platform/Exception.h"
#include "platform/DatabaseDamage.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "store/CarnetStore.h"
#include "store/CarnetSchema.h"
#include "store/IdentityFile.h"

#include <QAtomicInt>
#include <QDate>


using platform::dataPath;
using platform::FieldDef;
using platform::FieldType;

namespace {

QList<FieldDef> searchOptionFields()
{
    return {FieldDef(QStringLiteral("OptionName"), FieldType::WideString, 64),
            FieldDef(QStringLiteral("Value"), FieldType::WideString, 1024)};
}

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("DataModuleCarnet%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

// ==================================================================== components

TDM::TDM(QObject *parent)
    : QObject(parent), dictionaries(workstation), ASQLite3DBd(nextConnectionName()), carnetList(ASQLite3DBd),
      carnets(ASQLite3DBd), options(ASQLite3DBd), documents(ASQLite3DBd, carnets, carnetList, editBuffer)
{
    cdsSearchOptions.setFieldDefs(searchOptionFields());
    cdsSearchOptions.createDataSet();

    ASQLite3DBd.setDatabaseFile(dataPath(store::kDatabaseFileName));
    connect(&ASQLite3DBd, &platform::SqlConnection::beforeConnect, this, &TDM::ASQLite3DBdBeforeConnect);

    // The list reads itself again after every change the repository makes; the main window
    // follows its current carnet.
    carnetList.watch(carnets);
    connect(&carnetList, &store::CarnetList::currentChanged, this, [this] { emit carnetChanged(); });
    connect(&carnetList, &store::CarnetList::readFailed, this, [](const QString &message) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.ASQCAfterScroll"), message);
    });

    // Queued: the report comes from inside SQLite, on whatever thread met the damage.
    connect(&platform::databaseDamageNotifier(), &platform::DatabaseDamageNotifier::damageReported, this,
            &TDM::DatabaseDamageReported, Qt::QueuedConnection);

}

TDM::~TDM()
{
    databaseCheck_.reset(); // a check cut off proves nothing: the next start reads every page
    DataModuleDestroy();
    StampClosedDatabase();
}

// ==================================================================== identity file

void TDM::DataModuleCreate()
{
    const QString iCod = platform::programFolder() + QStringLiteral("/data/") + QStringLiteral("i.cod");
    try {
        ASQLite3DBd.close();
        const QString path = dataPath(QStringLiteral("i.cod"));
        // Its cipher's key is in settings.ini, which anyone may read: the file's mode is all
        // that keeps the chamber key from other users.
        const QString madePrivate = MakeOwnerOnlyFile(path);
        if (!madePrivate.isEmpty())
            WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::UserAction, EventId::ProgramMessage,
                       {QStringLiteral("DataModuleCarnet.TDM.DataModuleCreate"), madePrivate});
        try {
            quint32 ver = 0;
            store::LoadIdentityFile(path, workstation.cdsI, ver);
            Session().SetIdentity(Workstation().withVersion(qint32(ver)));
            if (!store::IsUsableIdentity(workstation.cdsI))
                Session().NeedTerminate = true;
        } catch (...) {
            Session().NeedTerminate = true;
        }
        if (Session().NeedTerminate) {
            platform::showMessage(platform::MsgKind::Error,
                                  QStringLiteral("Для работы программы нужен \"правильный\" файл ") + iCod);
            return;
        }
        const store::TIdentity identity = store::IdentityOf(workstation.cdsI);
        Session().SetIdentity({identity.xoqn, identity.numLocale, identity.usersOld, Workstation().ICodVersion});
    } catch (const std::exception &e) {
        Session().NeedTerminate = true;
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.DataModuleCreate"), message);
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("проблема с файлом ") + iCod + QLatin1Char('\r') + message);
    }
}

void TDM::DataModuleDestroy()
{
    SaveAll();
}

// ==================================================================== saving

void TDM::Save()
{
    PostServices(Services());
}

void TDM::SaveAll()
{
    SaveServices(Services());
}

void TDM::CloseALL(bool isClose)
{
    if (isClose)
        CloseServices(Services());
}

// ==================================================================== queries

void TDM::ASQLite3DBdBeforeConnect()
{
    // The file opened now may be another one (a working copy put in place): what was checked of
    // the one before proves nothing about it.
    databaseCheck_.reset();
    databaseChecked_ = false;
}

// ==================================================================== loading

void TDM::LoadAll()
{
    try {
        dictionaries.Load();
        LoadDatabase();
    } catch (const std::exception &e) {
        // A start without its data goes no further.
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.LoadAll"), message);
        Session().NeedTerminate = true;
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("Данные программы не загружены:\r") + message
                                  + QStringLiteral("\rПрограмма будет закрыта."),
                              platform::mbOK);
    }
}
