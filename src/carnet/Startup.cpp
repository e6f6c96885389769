/*
 * Runs the program from start to exit: one instance per mutex, recovery of an interrupted update,
 * creation of the main window and data module, login, loading, the overdue pass, the event loop
 * and the closing archive copy. The steps share the session's NeedTerminate: a step that fails
 * sets it, and the later ones test it before they run. On the first start the user list is seeded
 * with an administrator, who then needs no login. Exceptions end the start with result 1, but the
 * end event and the ordered release of the forms still follow.
 */
#include "carnet/Startup.h"

#include "carnet/AddUserForm.h"
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/FormUtils.h"
#include "carnet/DozaziApplication.h"
#include "carnet/FirstStartPassword.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "globals/EventWriter.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileInstall.h"
#include "platform/MessageCatalogue.h"
#include "platform/ProgramFolder.h"
#include "platform/RussianInterface.h"
#include "store/CarnetStore.h"

#include <QApplication>
#include <QDate>

#include <memory>


namespace {

constexpr quint32 kErrorAlreadyExists = 183;

void writeEndEvent()
{
    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::ProgramEnded, {});
}

} // namespace

// Needs the workstation file loaded. An empty user list gets one administrator with a password
// asked for here; a list that already has users is left alone. In both cases usersOld is then set
// in the session and in the identity file, so later starts return at the first test, even if the
// list is empty by then.
void SeedFirstAdministrator(TWorkstation &workstation, bool &needLogin)
{
    if (Workstation().usersOld || !workstation.cdsUsers || !workstation.cdsUsers->isActive())
        return;
    if (workstation.cdsUsers->isEmpty()) {
        QString password;
        // A cancelled password question returns before usersOld is set, so the next start asks
        // again.
        if (!AskFirstStartPassword(password)) {
            Session().NeedTerminate = true;
            return;
        }
        const QString name = DefaultAdministratorName();
        workstation.cdsUsers->append();
        workstation.cdsUsers->setValue(QStringLiteral("UserName"), name);
        workstation.cdsUsers->setValue(QStringLiteral("Password"), PasswordDigest(password).toLatin1());
        workstation.cdsUsers->post();
        // The id is not set here but read back from the posted row, for the event.
        const QString id = workstation.cdsUsers->value(QStringLiteral("id")).toString();
        WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::UserAdded,
                   {CurrentUser().name, name, id});
        workstation.cdsK.post();
        workstation.Save(workstation.cdsK, true, QStringLiteral("k"));
        // Tells RunDozazi to skip the login dialog and take the name and id from the current row
        // of cdsUsers.
        needLogin = false;
    }
    // The session's identity changes before the file is written, so the two agree.
    Session().SetIdentity(Workstation().withUsersSeeded());
    workstation.cdsI.first();
    workstation.cdsI.edit();
    workstation.cdsI.setValue(QStringLiteral("usersOld"), true);
    workstation.cdsI.post();
    // The identity file keeps its version and the built-in key.
    SaveCodDataSet(platform::dataPath(QStringLiteral("i.cod")), workstation.cdsI, true, QByteArray(), Workstation().ICodVersion);
}

// Returns the number of carnets changed, which decides whether the caller reloads its list. A user
// with id 5 is passed on by name; id 1 or lower passes no name. A database error is logged and
// gives 0, so the start goes on without the pass.
int MarkOverdueCarnets(platform::SqlConnection &database)
{
    // An ordinary user's pass turns only that user's carnets.
    const std::optional<QString> user =
        CurrentUser().id > 1 ? std::optional<QString>(CurrentUser().name) : std::nullopt;
    try {
        return store::MarkOverdueCarnets(database, DateToDayNumber(QDate::currentDate()), user);
    } catch (const std::exception &e) {
        // The logged statement is the variant that ran, with or without the user condition.
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Database, EventId::DatabaseError,
                   {store::MarkOverdueCarnetsSql(user.has_value()), platform::errorMessage(e)});
    }
    return 0;
}

// Needs a session in place: Session() ends the program when there is none.
int RunDozazi(int argc, char **argv, const StartupHooks &hooks)
{
    return RunDozazi(Session(), argc, argv, hooks);
}

// Returns the event loop's result, 0 when another instance already runs, and 1 when the start
// ended early or an exception was caught.
int RunDozazi(TSession &session, int argc, char **argv, const StartupHooks &hooks)
{
    // Declared before the forms and so destroyed after them. It stays empty when the caller
    // already has an application, which is then used as it is.
    std::unique_ptr<DozaziApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        ownApplication = std::make_unique<DozaziApplication>(argc, argv);
        platform::useRussianInterface(*ownApplication);
    }
    platform::useSharedUserFolder();

    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::ProgramStarted, {});
    // Tested before the recovery below, so a second instance leaves the program folder alone. It
    // still logs a start and an end event.
    if (CreateGlobalMutex(SingleInstanceMutexName()) == kErrorAlreadyExists) {
        platform::showMessage(platform::MsgKind::Error, QStringLiteral("Программа уже работает"));
        writeEndEvent();
        return 0;
    }
    // An update cut off by a crash or a kill is finished (or rolled back) before anything runs.
    try {
        // A failed recovery is logged and does not stop the start.
        platform::RecoverInstall(platform::programFolder(), platform::UpdateJournalPath(platform::programFolder()));
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("Startup.RunDozazi"), platform::errorMessage(e));
    }

    // Declared outside the try block, so that after an exception they still exist for the closing
    // archive test and the ordered release at the end.
    std::unique_ptr<TfMain> main;
    std::unique_ptr<TDM> dataModule;
    std::unique_ptr<QObject> languagePicker;
    bool databaseOpen = false;
    int result = 0;
    try {
        const QString title = MessageFromModule(platform::messageCataloguePath(), EventId::ApplicationTitle);
        SetApplicationTitle(title.isEmpty() ? QStringLiteral("Pelmaro") : title);

        main = std::make_unique<TfMain>(session);
        dataModule = std::make_unique<TDM>();
        // The views receive the services before DataModuleCreate has run.
        if (hooks.RegisterViews)
            hooks.RegisterViews(*main, dataModule->Services());
        dataModule->DataModuleCreate();
        main->BindServices(dataModule->Services());
        if (hooks.CreateLanguagePicker)
            languagePicker.reset(hooks.CreateLanguagePicker(*main));

        // Without an open identity data set neither the workstation file nor the login is tried.
        if (!dataModule->workstation.cdsI.isActive())
            Session().NeedTerminate = true;
        bool needLogin = true;
        if (!Session().NeedTerminate) {
            dataModule->workstation.LoadWorkstationFile();
            SeedFirstAdministrator(dataModule->workstation, needLogin);
        }
        // Tested again because the seeding may have set it.
        if (!Session().NeedTerminate) {
            if (needLogin) {
                Session().NeedTerminate = !CarnetLogOn(dataModule->workstation);
            } else {
                CurrentUser().name = dataModule->workstation.cdsUsers->value(QStringLiteral("UserName")).toString();
                CurrentUser().id = dataModule->workstation.cdsUsers->value(QStringLiteral("id")).toInt();
                SetHelpLine(CurrentUser().name);
            }
        }
        WriteEvent(EVENTLOG_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
                   {QStringLiteral("используется CertSubjectName = Pelmaro")});

        if (!Session().NeedTerminate)
            dataModule->LoadAll();
        // A second test, since LoadAll can end the start too. databaseOpen is set only past this
        // point, which keeps the closing archive copy from running after an early end.
        if (!Session().NeedTerminate) {
            databaseOpen = true;
            main->SetEnableActions();
            store::CarnetList &list = dataModule->carnetList;
            list.open(); // on its first row
            // The list LoadAll opened is read again only when the pass changed rows of it.
            if (MarkOverdueCarnets(dataModule->ASQLite3DBd) > 0)
                list.reload(std::nullopt);
            // Comes after the overdue pass, so the copy holds the statuses it changed.
            if (Session().beginSave)
                SaveBaseToArj(dataModule->Services(), Session().ArchPatch);
            main->show();
            // Blocks until the program is closed; a RunEventLoop hook takes the place of the
            // normal loop and supplies the result.
            result = hooks.RunEventLoop ? hooks.RunEventLoop() : QApplication::exec();
        } else {
            result = 1; // the start ended early
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("Dozazi"), platform::errorMessage(e));
        // What the data module holds after a failed start is not written over the files.
        Session().NeedTerminate = true;
        result = 1;
    } catch (...) {
        WriteErrorEvent(QStringLiteral("Dozazi"), QStringLiteral("unknown exception"));
        Session().NeedTerminate = true;
        result = 1;
    }

    // No archive after a start that never opened the database, nor of one found damaged.
    if (databaseOpen && Session().endSave && dataModule && !dataModule->DatabaseDamaged())
        SaveBaseToArj(dataModule->Services(), Session().ArchPatch);
    // Logged before the data module is released, so its files are written after this event.
    writeEndEvent();

    // The forms go in the reverse order of their creation; the data module writes its files
    // (unless NeedTerminate is set) while the main window still exists.
    languagePicker.reset();
    dataModule.reset();
    main.reset();
    return result;
}
