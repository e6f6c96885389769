/*
 * Runs the program's start, RunDozazi, on data files prepared by a fixture and checks what it
 * leaves behind in files, logged events, dialogs and the session. A test queues its dialog answers
 * in the order the questions come up and, where the start can get that far, replaces the event
 * loop with a hook that returns at once, so the run ends by itself. Setup that used a data module
 * must delete it and take a fresh session before the run, because the start makes its own. The
 * overdue pass is also called directly, without a start.
 */
#include "carnet/AddUserForm.h"
#include "carnet/CarnetServices.h"
#include "carnet/CheckEdit.h"
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/FirstStartPassword.h"
#include "carnet/MainForm.h"
#include "carnet/Startup.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "platform/FileInstall.h"
#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataSet.h"
#include "store/CarnetList.h"
#include "support/TestFiles.h"

#include "ShellTestEnv.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPetrov = QStringLiteral("Петров");

// Types the two password entries of the first start and presses OK.
std::function<int(QDialog *)> typePasswords(const QString &first, const QString &second)
{
    // Captures copies, because the dialog comes up long after the arguments of typePasswords are
    // gone. Accepted is returned even for a pair that is refused; the first start still asks
    // again, so the outcome cannot rest on this value alone.
    return [first, second](QDialog *dialog) {
        auto *d = qobject_cast<TfFirstStartPassword *>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->EditPassword->setText(first);
        d->EditConfirm->setText(second);
        d->ButtonOk->click();
        return int(QDialog::Accepted);
    };
}

// Finds the entries by object name, so cbUserName and edPassword are names the login form has to
// keep. setEditText only works on an editable combo box. No button is clicked; the returned
// Accepted stands for it.
std::function<int(QDialog *)> logIn(const QString &name, const QString &password)
{
    return [name, password](QDialog *dialog) {
        dialog->findChild<QComboBox *>(QStringLiteral("cbUserName"))->setEditText(name);
        dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(password);
        return int(QDialog::Accepted);
    };
}

// The workstation file with two users (the administrator "Главный" and Петров, password "пароль"),
// and the archive folder with an archive at exit.
void writeWorkstation(CarnetFixture &fx, const QString &archive)
{
    fx.createDM();
    DM->workstation.LoadWorkstationFile();
    // The order matters: Петров comes second, and the tests expect him to be logged in with id 2.
    for (const QString &name : {QStringLiteral("Главный"), kPetrov}) {
        DM->workstation.cdsUsers->append();
        DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), name);
        // The file holds the digest and not the password itself, just as the first start is
        // checked to write it.
        DM->workstation.cdsUsers->setValue(QStringLiteral("Password"), PasswordDigest(QStringLiteral("пароль")).toLatin1());
        DM->workstation.cdsUsers->post();
    }
    CheckEdit(DM->workstation.cdsK);
    DM->workstation.cdsK.setValue(QStringLiteral("ArchPatch"), archive);
    // An empty archive path also switches the archive at exit off, which the damaged database test
    // needs so that nothing is written on the way out.
    DM->workstation.cdsK.setValue(QStringLiteral("endSave"), !archive.isEmpty());
    DM->workstation.cdsK.post();
    // exchange sets DM to null before the destructor runs, and the file is written while the old
    // session is still current. Only then may the session be replaced; the two clears after it let
    // the tests count only the dialogs and events of their own start.
    delete std::exchange(DM, nullptr); // writes k.cod
    fx.freshSession();
    fx.dialogs.clear();
    fx.events.clear();
}

// Reads i.cod from disk again, so it shows what the run wrote and not what is still in memory. The
// returned pointer is the caller's own ds, placed on its first record; no ownership passes.
platform::ClientDataSet *loadIdentity(CarnetFixture &fx, platform::ClientDataSet &ds, quint32 &version)
{
    LoadCodDataSetVer(fx.dataFile(QStringLiteral("i.cod")), ds, version, true, QByteArray(), false);
    ds.first();
    return &ds;
}

// Keeps the order of the log, so tests can compare positions and whole sequences.
QList<quint32> eventIds(const CarnetFixture &fx)
{
    QList<quint32> ids;
    for (const platform::Event &e : fx.events.events())
        ids.append(e.id);
    return ids;
}

// Follows the start-up's data module through the services it hands to the views: the register's
// list is one of its members, so the list is gone exactly when the data module is.
struct StartedServices
{
    explicit StartedServices(StartupHooks &hooks)
    {
        // The hook holds this object's address, so the object must stay in place and alive until
        // RunDozazi has returned. It is installed in the constructor, so the object has to be made
        // before the hooks are passed on.
        hooks.RegisterViews = [this](TfMain &, const TCarnetServices &handed) {
            services.emplace(handed);
            list = &handed.list;
        };
    }
    // No data module of the start-up is left (none was made, or it went at the end of the run).
    bool gone() const { return !list; }

    // Good for use only while the run lasts, for instance inside the event loop hook, since the
    // list it refers to goes with the data module. Afterwards tests only ask whether it was
    // filled.
    std::optional<TCarnetServices> services;
    // Becomes null by itself when the list is deleted. It is also null if the hook never ran, so a
    // test that expects a data module to have been made checks services as well as gone().
    QPointer<store::CarnetList> list;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCreatesTheAdministrator()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        // The two words look the same but differ in the last letter, Cyrillic in the first and
        // Latin in the second, so the entry is refused as a mismatch.
        fx.dialogs.answerDialog(typePasswords(QStringLiteral("тайна"), QStringLiteral("тайнa")));
        // Two empty entries match each other and still have to be refused.
        fx.dialogs.answerDialog(typePasswords(QString(), QString()));
        fx.dialogs.answerDialog(typePasswords(QStringLiteral("тайна"), QStringLiteral("тайна")));
        bool looped = false;
        StartupHooks hooks;
        const StartedServices started(hooks);
        hooks.RunEventLoop = [&looped] {
            looped = true;
            // Logged in without the login dialog, the window shown on the register.
            [] {
                // A failing QCOMPARE or QVERIFY leaves its function with a bare return, which the
                // hook, returning int, cannot contain. The inner lambda returns nothing, so the
                // checks can stand here and the hook still ends the loop with 0.
                QCOMPARE(CurrentUser().name, DefaultAdministratorName());
                QCOMPARE(CurrentUser().id, 1);
                QVERIFY(fMain && fMain->isVisible());
                QVERIFY(fList);
            }();
            return 0;
        };
        QCOMPARE(RunDozazi(0, nullptr, hooks), 0);
        QVERIFY(looped);
        QVERIFY(!fMain);
        QVERIFY(started.services && started.gone());
        QCOMPARE(fx.dialogs.dialogTitles().size(), 3); // two refused entries, no login

        platform::ClientDataSet identity;
        quint32 version = 0;
        loadIdentity(fx, identity, version);
        QVERIFY(identity.value(QStringLiteral("usersOld")).toBool());
        QCOMPARE(version, 1u);
        QCOMPARE(identity.value(QStringLiteral("xoqn")).toString(), QStringLiteral("123"));

        platform::ClientDataSet workstation;
        LoadCodDataSet(fx.dataFile(QStringLiteral("k.cod")), workstation, true,
                       QByteArray(CarnetFixture::kChamberKey), false);
        platform::ClientDataSet *users = workstation.nestedDataSet(QStringLiteral("u"));
        QCOMPARE(users->recordCount(), 1);
        users->first();
        QCOMPARE(users->value(QStringLiteral("UserName")).toString(), DefaultAdministratorName());
        QCOMPARE(users->field(QStringLiteral("Password")).asString(), PasswordDigest(QStringLiteral("тайна")));

        const auto added = fx.events.eventsWithId(0x40007200);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0].strings, (QStringList{QStringLiteral("unknown"), DefaultAdministratorName(), "1"}));
        // A run logs 0x40000201 and later 0x40000207, once each. Even the refused second instance
        // logs this pair.
        const QList<quint32> ids = eventIds(fx);
        QCOMPARE(ids.count(0x40000201), 1);
        QCOMPARE(ids.count(0x40000207), 1);
        QVERIFY(ids.indexOf(0x40000201) < ids.indexOf(0x40000207));
        QVERIFY(QFileInfo::exists(fx.dataFile(QStringLiteral("Dozazi.sqb"))));
    }

    void cancelledPasswordEndsTheStartAndChangesNothing()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        bool looped = false;
        StartupHooks hooks;
        hooks.RunEventLoop = [&looped] {
            looped = true;
            return 0;
        };
        // No dialog answer is queued, so the password question counts as cancelled and the run
        // ends before the event loop.
        RunDozazi(0, nullptr, hooks);
        QVERIFY(!looped);
        QVERIFY(Session().NeedTerminate);
        platform::ClientDataSet identity;
        quint32 version = 0;
        loadIdentity(fx, identity, version);
        // The mark stays unset and no database appears, so the data folder still looks as it did
        // before a first start.
        QVERIFY(!identity.value(QStringLiteral("usersOld")).toBool());
        QVERIFY(fx.events.eventsWithId(0x40007200).isEmpty());
        QVERIFY(!QFileInfo::exists(fx.dataFile(QStringLiteral("Dozazi.sqb"))));
        QCOMPARE(eventIds(fx).count(0x40000207), 1);
        // Only the last entry is compared, as others may share this event id.
        const auto used = fx.events.eventsWithId(0x40000101);
        QVERIFY(!used.isEmpty());
        QCOMPARE(used.last().strings, QStringList{QStringLiteral("используется CertSubjectName = Pelmaro")});
    }

    // An update the updater could not finish (killed after writing every file) is finished
    // before the program goes on.
    void finishesAnInterruptedUpdate()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        const QString root = platform::programFolder();
        QVERIFY(writeTestFile(root + QStringLiteral("/Tamblor"), "old worker"));
        QVERIFY(QFile::copy(root + QStringLiteral("/Tamblor"), root + QStringLiteral("/Tamblor.fenrow-old")));
        QVERIFY(writeTestFile(root + QStringLiteral("/Tamblor.fenrow-new"), "new worker"));
        // With the journal at ready the start is expected to go forward, not back to the saved
        // copy: Tamblor takes the contents of .fenrow-new, and both the old copy and the journal
        // disappear.
        QVERIFY(writeTestFile(platform::UpdateJournalPath(root), "pelmaro-install 1\nready\n= Tamblor\n"));
        // Empty hooks are enough here, because the run ends before it would reach the event loop.
        RunDozazi(0, nullptr, {}); // ends at the unanswered password
        QCOMPARE(readTestFile(root + QStringLiteral("/Tamblor")), QByteArray("new worker"));
        QVERIFY(!QFile::exists(root + QStringLiteral("/Tamblor.fenrow-old")));
        QVERIFY(!QFile::exists(platform::UpdateJournalPath(root)));
    }

    void secondInstanceGivesUp()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, false);
        StartupHooks first;
        const StartedServices firstStarted(first);
        // This run is over and its data module gone before the second one starts, yet the second
        // is still refused. The hold on the single instance therefore outlasts RunDozazi, and
        // neither the fresh session nor the clears release it.
        RunDozazi(0, nullptr, first); // ends at the unanswered password
        fx.freshSession();
        fx.dialogs.clear();
        fx.events.clear();
        QVERIFY(firstStarted.services && firstStarted.gone());

        StartupHooks second;
        const StartedServices secondStarted(second);
        RunDozazi(0, nullptr, second);
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QCOMPARE(fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
        QCOMPARE(fx.dialogs.messages()[0].caption, QStringLiteral("Pelmaro"));
        QCOMPARE(fx.dialogs.messages()[0].text, QStringLiteral("Программа уже работает"));
        // Compares the whole log: the refused run records its beginning and its end and nothing in
        // between.
        QCOMPARE(eventIds(fx), (QList<quint32>{0x40000201, 0x40000207}));
        QVERIFY(fx.dialogs.dialogTitles().isEmpty());
        QVERIFY(secondStarted.gone());
    }

    void laterStartLogsIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("runs");
        QTest::newRow("right password") << QStringLiteral("пароль") << true;
        // Differs from the right password only in its capital letter, so the check must be
        // case-sensitive.
        QTest::newRow("wrong password") << QStringLiteral("Пароль") << false;
    }
    void laterStartLogsIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, runs);
        CarnetFixture fx;
        QTemporaryDir archive;
        fx.writeIdentity(1, true);
        writeWorkstation(fx, archive.path());
        fx.dialogs.answerDialog(logIn(kPetrov, password));
        bool looped = false;
        StartupHooks hooks;
        hooks.RunEventLoop = [&looped] {
            looped = true;
            return 0;
        };
        RunDozazi(0, nullptr, hooks);
        QCOMPARE(looped, runs);
        // One login dialog in both cases: a wrong password ends the start without a second try.
        QCOMPARE(fx.dialogs.dialogTitles().size(), 1);
        const QString archived = archive.path() + QLatin1Char('/') + ArchiveFolderName(Workstation().xoqn, Workstation().NumLocale, QDate::currentDate());
        // The archive at exit is made only after a start that opened the database.
        QCOMPARE(QFileInfo::exists(archived + QStringLiteral("/Dozazi.sqb")), runs);
        if (runs) {
            QCOMPARE(CurrentUser().name, kPetrov);
            QCOMPARE(CurrentUser().id, 2);
        } else {
            QVERIFY(fx.dialogs.messageTexts().contains(QStringLiteral("Пароль не угадали. Программа будет закрыта")));
        }
    }

    // A damaged database ends the start with a message naming it, exit code 1, and no file of the
    // data folder is written on the way out.
    void damagedDatabaseEndsTheStartAndChangesNothing()
    {
        CarnetFixture fx;
        fx.writeIdentity(1, true);
        writeWorkstation(fx, QString());
        const QString database = fx.dataFile(QStringLiteral("Dozazi.sqb"));
        QFile damaged(database);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // A SQLite file begins with a fixed text header, so 8192 equal bytes cannot be opened as a
        // database. Opening with WriteOnly creates the file or empties an existing one first.
        damaged.write(QByteArray(8192, '\x17'));
        damaged.close();
        // Every file of the data folder but the single instance's lock file, which holds nothing.
        const auto snapshot = [&fx] {
            // Maps file name to full contents. Taken after the damage is done, it includes the
            // broken database itself, which must also stay as it is.
            QMap<QString, QByteArray> files;
            for (const QString &name : QDir(fx.data()).entryList(QDir::Files)) {
                QFile file(fx.dataFile(name));
                if (!name.endsWith(QLatin1String(".lock")) && file.open(QIODevice::ReadOnly))
                    files.insert(name, file.readAll());
            }
            return files;
        };
        const QMap<QString, QByteArray> before = snapshot();
        // The login is right on purpose, so that only the database can end this start.
        fx.dialogs.answerDialog(logIn(kPetrov, QStringLiteral("пароль")));
        bool looped = false;
        StartupHooks hooks;
        hooks.RunEventLoop = [&looped] {
            looped = true;
            return 0;
        };
        QCOMPARE(RunDozazi(0, nullptr, hooks), 1);
        QVERIFY(!looped);
        const QStringList shown = fx.dialogs.messageTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("Файл данных ") + database), qPrintable(shown.first()));
        QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
        const QMap<QString, QByteArray> after = snapshot();
        // Names are compared first, so an added or removed file shows up by name before the
        // contents are compared as a whole.
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
    }

    void firstStartWithUsersOnlyMarksTheIdentity()
    {
        CarnetFixture fx;
        // k.cod already has users while i.cod is not marked yet. The start must then ask for a
        // login instead of a new password, add nobody, and only set usersOld.
        writeWorkstation(fx, QString());
        fx.writeIdentity(1, false);
        fx.dialogs.answerDialog(logIn(kPetrov, QStringLiteral("пароль")));
        StartupHooks hooks;
        hooks.RunEventLoop = [] { return 0; };
        RunDozazi(0, nullptr, hooks);
        QCOMPARE(CurrentUser().name, kPetrov);
        QCOMPARE(fx.dialogs.dialogTitles().size(), 1); // the login only
        QVERIFY(fx.events.eventsWithId(0x40007200).isEmpty());
        platform::ClientDataSet identity;
        quint32 version = 0;
        loadIdentity(fx, identity, version);
        QVERIFY(identity.value(QStringLiteral("usersOld")).toBool());
    }

    void overduePass_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("statuses"); // ids 1..6 after the pass
        // 1 mine, ended yesterday; 2 other's, ended yesterday; 3 mine, ends today; 4 mine, no end;
        // 5 my project, ended; 6 mine, returned, ended
        QTest::newRow("administrator: all") << true << QStringLiteral("8 8 7 7 6 9");
        // The administrator turns rows 1 and 2, the user only row 1, since row 2 belongs to
        // someone else. Row 3 stays because a carnet is still good on its last day, and row 4
        // because a comparison with NULL is not true in SQL.
        QTest::newRow("user: his own") << false << QStringLiteral("8 7 7 7 6 9");
    }
    void overduePass()
    {
        QFETCH(bool, admin);
        QFETCH(QString, statuses);
        CarnetFixture fx;
        fx.loadAll();
        // The apostrophe would end a string literal in SQL, so the user's case passes only if the
        // name is bound or escaped.
        const QString me = QStringLiteral("Д'Артаньян");
        CurrentUser().name = me;
        // The name is the same in both cases, so the id alone decides: 1 is treated as the
        // administrator.
        CurrentUser().id = admin ? 1 : 2;
        const qint64 today = DateToDayNumber(QDate::currentDate());
        struct Row
        {
            int status;
            QString user;
            QVariant end;
        };
        // The position in the array gives the id, 1 to 6. The last two ended five days ago but
        // have status 6 and 9, and only status 7 may turn into 8.
        const Row rows[] = {{7, me, today - 1},  {7, QStringLiteral("Другой"), today - 1}, {7, me, today},
                            {7, me, QVariant()}, {6, me, today - 5},                    {9, me, today - 5}};
        int id = 0;
        for (const Row &row : rows) {
            ++id;
            fx.insertCarnet({{QStringLiteral("id"), id},
                             {QStringLiteral("STATUS"), row.status},
                             {QStringLiteral("UserNameStart"), row.user},
                             {QStringLiteral("GEndDate"), row.end}});
        }
        // The pass returns how many rows it turned. No row starts with 8, so counting the 8s in
        // the expected text gives that number: 2 for the administrator, 1 for the user.
        QCOMPARE(MarkOverdueCarnets(DM->ASQLite3DBd), int(statuses.count(QLatin1Char('8'))));
        QStringList actual;
        for (int i = 1; i <= id; ++i)
            actual.append(DM->ASQLite3DBd.scalar(QStringLiteral("select STATUS from Ccod where id = %1").arg(i)).toString());
        QCOMPARE(actual.join(QLatin1Char(' ')), statuses);
        QVERIFY(fx.events.eventsWithId(0x40000653).isEmpty());
    }

    // The register shown after the start has the carnets the pass turned and no search marks.
    void startShowsTheListAfterThePass()
    {
        CarnetFixture fx;
        writeWorkstation(fx, QString());
        // Brings a data module back so that rows can be inserted. It has to go again below, with
        // another fresh session, before the start makes its own.
        fx.loadAll();
        const int today = int(DateToDayNumber(QDate::currentDate()));
        // Ended yesterday and belongs to the user who logs in, so the pass turns it from 7 to 8
        // although he is not the administrator.
        fx.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("STATUS"), 7}, {QStringLiteral("UserNameStart"), kPetrov},
                         {QStringLiteral("GEndDate"), today - 1}, {QStringLiteral("LastDate"), today}});
        fx.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("pFilter"), QStringLiteral("FALSE")},
                         {QStringLiteral("UserNameStart"), kPetrov},
                         {QStringLiteral("LastDate"), today - 1}});
        delete std::exchange(DM, nullptr);
        fx.freshSession();
        fx.dialogs.answerDialog(logIn(kPetrov, QStringLiteral("пароль")));
        QList<int> shown;
        StartupHooks hooks;
        const StartedServices started(hooks);
        // The list is read inside the loop because it no longer exists once RunDozazi returns.
        hooks.RunEventLoop = [&shown, &started] {
            platform::SqlDataSet &carnets = started.services->list.carnets();
            for (carnets.first(); !carnets.eof(); carnets.next())
                shown << carnets.value(QStringLiteral("STATUS")).toInt();
            shown << started.services->database.scalar(QStringLiteral("select count(*) from Ccod where pFilter = 'TRUE'")).toInt();
            return 0;
        };
        RunDozazi(0, nullptr, hooks);
        // 8 is carnet 1 after the pass, 6 the status carnet 2 has without one being given, and 2
        // the number of rows with pFilter TRUE. Carnet 2 went in with FALSE, so the start must
        // have reset it.
        QCOMPARE(shown, (QList<int>{8, 6, 2}));
    }

    void overduePassFailureIsLogged()
    {
        CarnetFixture fx;
        fx.loadAll();
        CurrentUser().id = 1;
        // Without the table the update fails; the pass must log that and return normally for the
        // checks below to be reached.
        DM->ASQLite3DBd.exec(QStringLiteral("drop table Ccod"));
        MarkOverdueCarnets(DM->ASQLite3DBd);
        const auto failures = fx.events.eventsWithId(0x40000653);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].type, quint16(EVENTLOG_AUDIT_FAILURE));
        QCOMPARE(failures[0].category, quint16(6));
        // The event carries the statement with its :today placeholder, not the bound day. It has
        // no condition on the user because the current id is 1.
        QCOMPARE(failures[0].strings.value(0),
                 QStringLiteral("update Ccod SET STATUS = 8 where STATUS = 7 and GEndDate < :today"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_Startup.moc"
