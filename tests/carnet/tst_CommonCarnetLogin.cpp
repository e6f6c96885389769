/*
 * Checks the login, from the password test up to the scripted dialog, and the archive copy of the
 * data files. Every case that needs a data module builds its own CarnetFixture, whose folder,
 * dialogs and events it then inspects; the login cases fill the user list through addUsers and
 * queue the dialog's answer with answerLogin before calling CarnetLogOn. The archive cases run
 * SaveBaseToArj both in place and in the background, and expect the database and the carnet list
 * to be open again afterwards. The run state, the status text sink and the help line outlive a
 * fixture, so cases that depend on them set them first.
 */
#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "platform/BackgroundWork.h"

#include "platform/Cp1251.h"
#include "support/CarnetFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// MD5 over the code-page-1251 bytes, computed independently (python3 hashlib).
constexpr char kDigestOfEmpty[] = "D41D8CD98F00B204E9800998ECF8427E";
constexpr char kDigestOfParol1[] = "36C0A954EF35CE99ECC3626A739157EE"; // "Пароль1"

const QString kAdmin = QStringLiteral("Admin");
const QString kIvanov = QStringLiteral("Иванов");

// A data module with two users: Admin (empty password) and Иванов ("Пароль1").
void addUsers(CarnetFixture &fx)
{
    // The user list can be filled after LoadWorkstationFile, which sets it up even when there is
    // no file to read. Admin is appended first and is therefore the name the login dialog offers
    // at the start.
    fx.createDM();
    DM->workstation.LoadWorkstationFile();
    const QPair<QString, const char *> users[] = {{kAdmin, kDigestOfEmpty}, {kIvanov, kDigestOfParol1}};
    for (const auto &user : users) {
        // Name and password digest are all that is set. The id column is left to the data set, and
        // logOnSucceeds relies on the two users getting different ids.
        DM->workstation.cdsUsers->append();
        DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), user.first);
        DM->workstation.cdsUsers->setValue(QStringLiteral("Password"), QString::fromLatin1(user.second));
        DM->workstation.cdsUsers->post();
    }
    fx.dialogs.clear(); // the start-up messages of a folder without a workstation file
}

// Scripts the login dialog: picks the name, types the password, presses the button.
void answerLogin(CarnetFixture &fx, const QString &name, const QString &password, bool ok,
                 QString *prefilled = nullptr)
{
    // The answer runs later, when CarnetLogOn opens the dialog and this function has long
    // returned. The lambda therefore takes copies of the name, the password and the flag. The
    // prefilled pointer is copied too, and what it points to must outlive the dialog.
    fx.dialogs.answerDialog([=](QDialog *d) {
        auto *names = d->findChild<QComboBox *>(QStringLiteral("cbUserName"));
        // The name is read before it is overwritten, so the caller learns what the dialog itself
        // had chosen.
        if (prefilled)
            *prefilled = names->currentText();
        names->setEditText(name);
        d->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(password);
        return ok ? QDialog::Accepted : QDialog::Rejected;
    });
}

} // namespace

// The run state in session_ is shared by all cases. Those after logOnSucceeds expect the user
// "unknown" again, so a set-up that kept the previous login would break them.
class tst_CommonCarnetLogin : public QObject
{
    Q_OBJECT

    TSession session_; // the run state the login sets and the archive names read

private slots:
    void testUserLogon_data();
    void testUserLogon();
    void testUserLogonStaysOnTheUser();
    void logOnSucceeds();
    void logOnWithWrongPasswordEndsTheProgram();
    void logOnCancelledEndsTheProgram();
    void archiveFolderName_data();
    void archiveFolderName();
    void archiveCopiesTheFourFiles_data();
    void archiveCopiesTheFourFiles();
    void missingArchiveFolderFailsEveryCopyAndReconnects_data();
    void missingArchiveFolderFailsEveryCopyAndReconnects();
    void emptyArchiveFolderOnlyWarns();
};

// A login needs the exact name and the exact password, upper and lower case included. Passwords
// are compared by digest, so a change in the first letter alone gives a different one.
void tst_CommonCarnetLogin::testUserLogon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("cyrillic password") << kIvanov << QStringLiteral("Пароль1") << true;
    QTest::newRow("name in another case") << QStringLiteral("иванов") << QStringLiteral("Пароль1") << false;
    QTest::newRow("password in another case") << kIvanov << QStringLiteral("пароль1") << false;
    QTest::newRow("empty for a set password") << kIvanov << QString() << false;
    QTest::newRow("empty password") << kAdmin << QString() << true;
    // One blank is a password of its own: its digest differs from that of no text, so the input
    // must not be trimmed before it is hashed.
    QTest::newRow("text for an empty password") << kAdmin << QStringLiteral(" ") << false;
    // The empty password is the one Admin has. A name that is not found has to end the test with
    // false, and not lead to a comparison with another user's record.
    QTest::newRow("unknown user") << QStringLiteral("Nobody") << QString() << false;
}

void tst_CommonCarnetLogin::testUserLogon()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    CarnetFixture fx;
    addUsers(fx);
    // The password goes in as code page 1251 bytes, because the stored digests were computed over
    // those. The UTF-8 bytes of the same Cyrillic text would give another digest.
    QCOMPARE(TestUserLogon(DM->workstation, name, platform::toCp1251(password)), accepted);
}

void tst_CommonCarnetLogin::testUserLogonStaysOnTheUser()
{
    CarnetFixture fx;
    addUsers(fx);
    QVERIFY(TestUserLogon(DM->workstation, kIvanov, platform::toCp1251(QStringLiteral("Пароль1"))));
    // After a successful test the user list stands on the matching record, so a caller can read
    // other columns of that user, such as the id.
    QCOMPARE(DM->workstation.cdsUsers->value(QStringLiteral("UserName")).toString(), kIvanov);
    // Without a user list (a workstation whose settings were never loaded) it is an error event
    // and false.
    TWorkstation unloaded;
    QVERIFY(!TestUserLogon(unloaded, kAdmin, QByteArray()));
    QCOMPARE(fx.events.eventsWithId(0x40000103).size(), 1);
    // Just the end is compared, because the string starts with the current user in brackets.
    QVERIFY(fx.events.eventsWithId(0x40000103).first().strings.first().endsWith(
        QStringLiteral("CommonCarnet.TestUserLogon")));
}

void tst_CommonCarnetLogin::logOnSucceeds()
{
    CarnetFixture fx;
    addUsers(fx);
    DM->workstation.cdsUsers->last();
    const int ivanovId = DM->workstation.cdsUsers->value(QStringLiteral("id")).toInt();
    // The list is moved back to Admin before the login. Left on the last record, an id read from
    // whatever record is current would look right without any search for the user.
    DM->workstation.cdsUsers->first();
    QVERIFY(ivanovId != DM->workstation.cdsUsers->value(QStringLiteral("id")).toInt());
    QString prefilled;
    // The answer is queued before CarnetLogOn is called, since that call does not return until its
    // dialog has been closed.
    answerLogin(fx, kIvanov, QStringLiteral("Пароль1"), true, &prefilled);

    QVERIFY(CarnetLogOn(DM->workstation));
    QCOMPARE(prefilled, kAdmin); // the first user of the list
    QCOMPARE(fx.dialogs.dialogTitles(), QStringList{QStringLiteral("Pelmaro:Logon")});
    QCOMPARE(CurrentUser().name, kIvanov);
    QCOMPARE(CurrentUser().id, ivanovId);
    QVERIFY(!Session().NeedTerminate);
    const auto events = fx.events.eventsWithId(0x40007212);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().type, EVENTLOG_AUDIT_SUCCESS);
    QCOMPARE(events.first().category, quint16(7));
    // The first string is the user before this login, still "unknown", and the second is the one
    // who logged in.
    QCOMPARE(events.first().strings, (QStringList{QStringLiteral("unknown"), kIvanov}));
    QVERIFY(fx.dialogs.messages().isEmpty());
}

void tst_CommonCarnetLogin::logOnWithWrongPasswordEndsTheProgram()
{
    CarnetFixture fx;
    addUsers(fx);
    answerLogin(fx, kIvanov, QStringLiteral("Пароль2"), true);

    // A single answer is queued and a single wrong password ends the program: there is no second
    // try. The current user stays as it was, and the failure event names the user that was typed.
    QVERIFY(!CarnetLogOn(DM->workstation));
    QVERIFY(Session().NeedTerminate);
    QCOMPARE(CurrentUser().name, QStringLiteral("unknown"));
    QCOMPARE(CurrentUser().id, -1);
    const auto events = fx.events.eventsWithId(0x40007201);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().type, EVENTLOG_AUDIT_FAILURE);
    QCOMPARE(events.first().strings, (QStringList{QStringLiteral("unknown"), kIvanov}));
    QCOMPARE(fx.dialogs.messageTexts(), QStringList{QStringLiteral("Пароль не угадали. Программа будет закрыта")});
    // The password never reaches the log.
    for (const platform::Event &e : fx.events.events())
        QVERIFY(!e.strings.join(QLatin1Char('|')).contains(QStringLiteral("Пароль2")));
}

void tst_CommonCarnetLogin::logOnCancelledEndsTheProgram()
{
    CarnetFixture fx;
    addUsers(fx);
    // Admin with an empty password would be accepted, so the pressed button alone makes this login
    // fail. Cancelling is no failed attempt: it leaves neither of the two login events and shows
    // no message.
    answerLogin(fx, kAdmin, QString(), false);

    QVERIFY(!CarnetLogOn(DM->workstation));
    QVERIFY(Session().NeedTerminate);
    QCOMPARE(CurrentUser().name, QStringLiteral("unknown"));
    QVERIFY(fx.events.eventsWithId(0x40007212).isEmpty());
    QVERIFY(fx.events.eventsWithId(0x40007201).isEmpty());
    QVERIFY(fx.dialogs.messages().isEmpty());
}

// The folder name is ATA, the chamber, the last two digits of the workstation number and the date
// as year, month and day, joined by underscores. Workstation 3 gives 03 and 123 gives 23. The
// chamber keeps its own length.
void tst_CommonCarnetLogin::archiveFolderName_data()
{
    QTest::addColumn<QString>("chamber");
    QTest::addColumn<uint>("workstation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit") << "123" << 3u << "ATA_123_03_2024.03.05";
    QTest::newRow("two digits") << "123" << 42u << "ATA_123_42_2024.03.05";
    QTest::newRow("last two of three") << "7" << 123u << "ATA_7_23_2024.03.05";
}

void tst_CommonCarnetLogin::archiveFolderName()
{
    QFETCH(QString, chamber);
    QFETCH(uint, workstation);
    QFETCH(QString, expected);
    QCOMPARE(ArchiveFolderName(chamber, workstation, QDate(2024, 3, 5)), expected);
}

// From the main window the copy runs off the window's thread: the other long-work actions wait,
// the status bar shows how far it is and then the end.
void tst_CommonCarnetLogin::archiveCopiesTheFourFiles_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("where called") << false;
    QTest::newRow("off the window's thread") << true;
}

void tst_CommonCarnetLogin::archiveCopiesTheFourFiles()
{
    QFETCH(bool, background);
    const ArchiveCopyRun run = background ? ArchiveCopyRun::Background : ArchiveCopyRun::Here;
    QStringList statuses;
    // The sink writes into a local list by reference, so it must be taken off again before that
    // list goes out of scope.
    SetStatusTextSink([&statuses](const QString &text) { statuses.append(text); });
    // The spy is set up before the fixture, so a background run during loading would be counted as
    // well. The copy in place must leave the count at 0.
    QSignalSpy busy(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged);
    CarnetFixture fx;
    fx.loadAll();
    DM->workstation.LoadWorkstationFile();
    // The identity is replaced as a whole: a copy is taken, changed and set again. The 3 comes
    // back as 03 in the folder name, next to the fixture's chamber 123.
    TWorkstationIdentity identity = Workstation();
    identity.NumLocale = 3;
    Session().SetIdentity(identity);
    const QString archive = fx.folder.path() + QStringLiteral("/archive");
    // The archive folder itself has to exist beforehand. The dated folder in it is not created
    // here, so SaveBaseToArj has to make it.
    QVERIFY(QDir().mkpath(archive));

    // The files are checked straight after this call, so it must not return before the copy has
    // ended, even when the work runs on another thread.
    SaveBaseToArj(DM->Services(), archive, QDate(2024, 3, 5), run);
    const QString target = archive + QStringLiteral("/ATA_123_03_2024.03.05");
    for (const char *name : {"Dozazi.sqb", "Use.cod", "k.cod", "C.cod"}) {
        QVERIFY2(QFileInfo(target + QLatin1Char('/') + QLatin1String(name)).isFile(), name);
        QCOMPARE(QFileInfo(target + QLatin1Char('/') + QLatin1String(name)).size(),
                 QFileInfo(fx.dataFile(QLatin1String(name))).size());
    }
    QCOMPARE(fx.events.eventsWithId(0x40000101).size(), 4);
    QVERIFY(fx.events.eventsWithId(0x40000812).isEmpty());
    // The copy must leave the database connected and the carnet list open, so that the program can
    // go on working after an archive.
    QVERIFY(DM->ASQLite3DBd.isConnected());
    QVERIFY(DM->carnetList.carnets().isActive());

    SetStatusTextSink(nullptr);
    if (background) {
        // The running state changes twice, once when the work begins and once when it ends.
        QCOMPARE(busy.size(), 2);
        // At least two texts are needed before at(1) may be read. The first is the bare request to
        // wait, the second adds the amount copied so far, and the last one tells the end.
        QVERIFY(statuses.size() >= 2);
        QCOMPARE(statuses.first(), QStringLiteral("Ожидайте..."));
        QVERIFY2(statuses.at(1).startsWith(QStringLiteral("Ожидайте... ")) && statuses.at(1).endsWith(QStringLiteral(" МБ")),
                 qPrintable(statuses.at(1)));
        QCOMPARE(statuses.last(), QStringLiteral("Конец операции"));
    } else {
        QCOMPARE(busy.size(), 0);
        QVERIFY(statuses.isEmpty());
    }

    // A second copy of the same day overwrites the first.
    SaveBaseToArj(DM->Services(), archive, QDate(2024, 3, 5), run);
    QVERIFY(fx.events.eventsWithId(0x40000812).isEmpty());
}

void tst_CommonCarnetLogin::missingArchiveFolderFailsEveryCopyAndReconnects_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("where called") << false;
    QTest::newRow("off the window's thread") << true;
}

void tst_CommonCarnetLogin::missingArchiveFolderFailsEveryCopyAndReconnects()
{
    QFETCH(bool, background);
    // The help line outlives a case. It is emptied here because the run in place expects to find
    // it still empty at the end.
    SetHelpLine(QString());
    CarnetFixture fx;
    fx.loadAll();
    DM->workstation.LoadWorkstationFile();
    // A carnet inserted without any values gets id 1. The list is closed and opened again to read
    // it, so that a list reopened after the failed copy can be told from an empty one.
    fx.insertCarnet({});
    DM->carnetList.close();
    DM->carnetList.open();

    // The archive folder is missing together with its parents and is not created. Each of the four
    // files still gets its own attempt, so the failure of the first does not stop the others and
    // four failure events are expected.
    SaveBaseToArj(DM->Services(), fx.folder.path() + QStringLiteral("/no/such/folder"), QDate(2024, 3, 5),
                  background ? ArchiveCopyRun::Background : ArchiveCopyRun::Here);
    QCOMPARE(fx.events.eventsWithId(0x40000812).size(), 4);
    QVERIFY(fx.events.eventsWithId(0x40000101).isEmpty());
    QVERIFY(DM->ASQLite3DBd.isConnected());
    QVERIFY(DM->carnetList.carnets().isActive());
    QVERIFY(DM->carnetList.goods().isActive());
    QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 1);
    // A failed copy is reported through its own events and must not show up as a raised error as
    // well.
    QVERIFY(fx.events.eventsWithId(0x40000103).isEmpty());
    // Started from the window, the failure is told as well.
    if (background)
        QVERIFY2(HelpLineText().startsWith(QStringLiteral("произошла ошибка: не скопировано Dozazi.sqb: ")),
                 qPrintable(HelpLineText()));
    else
        QCOMPARE(HelpLineText(), QString());
}

void tst_CommonCarnetLogin::emptyArchiveFolderOnlyWarns()
{
    CarnetFixture fx;
    fx.loadAll();
    // Messages shown while loading are dropped, so that the single one counted below is the
    // warning.
    fx.dialogs.clear();
    SaveBaseToArj(DM->Services(), QString(), QDate(2024, 3, 5));
    QCOMPARE(fx.dialogs.messages().size(), 1);
    QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Warning);
    QCOMPARE(fx.dialogs.messages().first().caption, QStringLiteral("Pelmaro"));
    QCOMPARE(fx.dialogs.messages().first().text,
             QStringLiteral("В настройках программы не задано место хранения архива."));
    // Neither copy event is present, which shows that the missing setting is noticed before any
    // file is touched.
    QVERIFY(fx.events.eventsWithId(0x40000101).isEmpty());
    QVERIFY(fx.events.eventsWithId(0x40000812).isEmpty());
}

// The login dialog is made of widgets, so this test needs the full application object and not the
// one without a user interface.
QTEST_MAIN(tst_CommonCarnetLogin)
#include "tst_CommonCarnetLogin.moc"
