/*
 * Runs the user list view against a data module holding three known users, calling its action
 * handlers directly while scripted answers stand in for the person at the dialogs. Each check then
 * looks at up to four results: the rows of the list, the message texts, the event log records and
 * the contents of k.cod. The logged-in user and the data module are globals, so the fixture sets
 * them up before building the view and puts the logged-in user back afterwards. An answer has to
 * be queued before the handler that opens its dialog is called. Lookups move the current row,
 * which the handlers act on, so a test picks its row just before the call.
 */
#include "carnet/AddUserForm.h"
#include "carnet/UserRenameForm.h"
#include "carnet/UsersForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "globals/grids/DataGrid.h"
#include "globals/DataSetRoutines.h"
#include "globals/CodedFile.h"
#include "platform/Dialogs.h"

#include "support/CarnetFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <tuple>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// One press of "Ok" in the add/password dialog with these texts.
struct Attempt
{
    QString name; // ignored in the password change
    // The password when adding a user, the old password when changing one.
    QString first;
    // The repeated password when adding a user, the new password when changing one.
    QString second;
};
// Lets QList<Attempt> be the type of a test data column, which QFETCH reads back by its registered
// type.
Q_DECLARE_METATYPE(Attempt)

namespace {

// Ids by which the tests pick records out of the event log. The strings of each such record are
// the acting user's name, the name of the user concerned and that user's id, in this order.
const quint32 kAdded = 0x40007200;
const quint32 kDeleted = 0x40007202;
const quint32 kPasswordChanged = 0x40007203;
const quint32 kRenamed = 0x40007204;

// The three names have to stay different when case is ignored, because the name checks under test
// compare that way.
const QString kAdmin = QStringLiteral("Иванов Иван Иванович");
const QString kPetrov = QStringLiteral("Петров Пётр");
const QString kSidorov = QStringLiteral("Сидоров Семён");

// Independently computed: MD5 of the code page 1251 bytes, upper-case hexadecimal.
const QString kDigestParol = QStringLiteral("749789E4982B0C563F6729AAC100A614");    // "пароль"
const QString kDigestYozhik = QStringLiteral("5B8AB686BC1FBB42EB977CCE88F125E1");   // "Ёжик"
const QString kDigestEmpty = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");    // ""
const QString kDigestParol123 = QStringLiteral("AA710476E0054592EEFCAE6CA2D9136E"); // "Пароль123"

// A data module whose user list holds the administrator (id 1) and two users (ids 2 and 3), all
// with the password "пароль"; the administrator is logged in.
struct UsersFixture
{
    // Declared before the view, so that it is destroyed after it: the view is built on the data
    // module that this member creates.
    CarnetFixture fx;
    std::unique_ptr<TfUsers> view;

    // The order matters: the data module comes first, then its settings record, then the users,
    // and the view last, over a filled list.
    UsersFixture()
    {
        fx.createDM();
        DM->workstation.LoadWorkstationFile(); // no k.cod yet: an empty settings record
        platform::ClientDataSet &users = *DM->workstation.cdsUsers;
        // The ids are not set here. The tests count on 1, 2 and 3 in the order of appending, and
        // on 4 for the next user.
        for (const QString &name : {kAdmin, kPetrov, kSidorov}) {
            users.append();
            users.setValue(QStringLiteral("UserName"), name);
            // The digest is plain hexadecimal text, so the conversion to Latin-1 loses nothing.
            users.setValue(QStringLiteral("Password"), kDigestParol.toLatin1());
            users.post();
        }
        // Done before the view exists, so that the later checks for a change count of 0 speak of
        // the tested action and not of this setup.
        DM->workstation.Save(users);
        logIn(1);
        // Whatever the setup itself reported is dropped, so that tests can compare whole lists of
        // messages and events.
        fx.dialogs.clear();
        fx.events.clear();
        view = std::make_unique<TfUsers>(DM->workstation);
    }
    ~UsersFixture()
    {
        // The view goes first, while the data module is still there. The logged-in user is global,
        // so it is reset to keep it from leaking into the next test.
        view.reset();
        CurrentUser().id = -1;
        CurrentUser().name = QStringLiteral("unknown");
    }

    // Asks DM on each call and keeps no pointer, so it follows a data module that a test has
    // replaced.
    platform::ClientDataSet &users() { return *DM->workstation.cdsUsers; }
    // Changes just the global user, so a test may switch users after the fixture is built. Any id
    // other than 1 and 2 gets the name of user 3.
    static void logIn(int id)
    {
        CurrentUser().id = id;
        CurrentUser().name = id == 1 ? kAdmin : id == 2 ? kPetrov : kSidorov;
    }
    // Makes the user of that id the current row.
    void goTo(int id)
    {
        // Scans from the first row and returns with the cursor on the match. An unknown id fails
        // the test with the cursor past the last row.
        for (users().first(); !users().eof(); users().next())
            if (users().value(QStringLiteral("id")).toInt() == id)
                return;
        QFAIL("no such user");
    }
    QString nameOf(int id)
    {
        // The cursor stays on that user afterwards, so this call also selects the row for a
        // handler that follows.
        goTo(id);
        return users().value(QStringLiteral("UserName")).toString();
    }
    QString digestOf(int id)
    {
        // Moves the cursor in the same way as nameOf().
        goTo(id);
        return users().field(QStringLiteral("Password")).asString();
    }
    QStringList names()
    {
        // Leaves the cursor past the last row, so a test that needs a current row afterwards has
        // to call goTo() again.
        QStringList out;
        for (users().first(); !users().eof(); users().next())
            out << users().value(QStringLiteral("UserName")).toString();
        return out;
    }
    QList<platform::Event> events(quint32 id) const { return fx.events.eventsWithId(id); }
};


// Answers the next TfAddUser with the attempts, pressing "Ok" after each; the dialog is left
// with Cancel when it is still open afterwards. Remembers what the dialog looked like.
struct AddUserScript
{
    QString title;
    QString labelOld;
    QString labelNew;
    QString shownName;
    // Tells the two uses of the dialog apart: the name can be edited when adding a user and is
    // locked when changing a password.
    bool nameEnabled = true;
    // The dialog's failure counter as it stood after the latest press of "Ok"; -1 means that "Ok"
    // was not pressed.
    int failCount = -1;

    // The attempts are copied into the answer, but the script is captured by its address, so it
    // has to live until the dialog has been answered.
    void install(ScriptedDialogs &dialogs, const QList<Attempt> &attempts)
    {
        dialogs.answerDialog([this, attempts](QDialog *d) {
            // A dialog of another class is turned down and leaves the remembered fields at their
            // defaults, which the checks of title and labels then report.
            auto *f = qobject_cast<TfAddUser *>(d);
            if (!f)
                return int(QDialog::Rejected);
            // The look is recorded before anything is typed, so shownName is the name the dialog
            // itself filled in.
            title = f->windowTitle();
            labelOld = f->LabelOldPassword->text();
            labelNew = f->LabelNewPassword->text();
            shownName = f->ntEditName->text();
            nameEnabled = f->ntEditName->isEnabled();
            for (const Attempt &a : attempts) {
                // A locked name field is left alone, so that shownName and the stored name stay
                // those of the selected user.
                if (nameEnabled)
                    f->ntEditName->setText(a.name);
                f->ntEditOldPassword->setText(a.first);
                f->ntEditNewPassword->setText(a.second);
                f->BitBtnOk->click();
                failCount = f->FailCount;
                // A result of -1 is taken to mean that the dialog is still open. With any other
                // value the remaining attempts are not typed, which lets a test add a surplus
                // valid attempt to prove that the dialog had closed.
                if (f->result() != -1)
                    break; // the dialog closed itself
            }
            return int(QDialog::Rejected);
        });
    }
};

// Answers the next TfUserRename: types the text and presses "Ok" (then Cancel if still open).
void scriptRename(ScriptedDialogs &dialogs, const QString &text, QString *shownText = nullptr)
{
    // The text is copied, but shownText is kept as a pointer, so the string it points to has to
    // outlive the dialog.
    dialogs.answerDialog([text, shownText](QDialog *d) {
        auto *f = qobject_cast<TfUserRename *>(d);
        if (!f)
            return int(QDialog::Rejected);
        // Read before the field is overwritten, to catch the name the dialog offers at the start.
        if (shownText)
            *shownText = f->EditNewLogin->text();
        f->EditNewLogin->setText(text);
        f->ButtonOk->click();
        return int(QDialog::Rejected);
    });
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot named with "_data" if
// there is one. The tests that touch the user list build their own fixture in each run, so no row
// sees the changes of another.
class TestUsersForm : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests and redirects the standard paths to test locations, so that a run
    // does not touch the real settings of the account.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void passwordDigest_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");
        QTest::newRow("cyrillic") << QStringLiteral("пароль") << kDigestParol;
        // In code page 1251 the letter Ё lies apart from the block А to я, so a conversion that
        // handles just that block would fail here.
        QTest::newRow("yo") << QStringLiteral("Ёжик") << kDigestYozhik;
        QTest::newRow("mixed") << QStringLiteral("Пароль123") << kDigestParol123;
        QTest::newRow("empty") << QString() << kDigestEmpty;
    }
    void passwordDigest()
    {
        QFETCH(QString, password);
        QFETCH(QString, digest);
        QCOMPARE(PasswordDigest(password), digest);
        QVERIFY(SameDigest(PasswordDigest(password), digest));
        // One extra character has to give a different digest.
        QVERIFY(!SameDigest(PasswordDigest(password + QLatin1Char('x')), digest));
        // The first 31 of the 32 characters have to be refused: a matching prefix is not a
        // matching digest.
        QVERIFY(!SameDigest(digest.left(31), digest));
    }

    void addUser_data()
    {
        QTest::addColumn<QList<Attempt>>("attempts");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("added"); // empty: nothing added
        QTest::addColumn<QString>("digest");

        const QString empty = QStringLiteral("Имя пользователя обязательно для заполнения!");
        const QString duplicate = QStringLiteral("Пользователь с таким именем уже существует!");
        const QString reserved = QStringLiteral("Имя Администратор использовать запрещено");
        const QString differ = QStringLiteral("Пароли не совпадают!");

        // Three spaces count as an empty name, since the name is trimmed before it is checked.
        QTest::newRow("empty name closes, adds nothing")
            << QList<Attempt>{{QStringLiteral("   "), QStringLiteral("a"), QStringLiteral("a")}}
            << QStringList{empty} << QString() << QString();
        // Both words differ from the stored name in case alone, so this row fails if the
        // comparison becomes case-sensitive.
        QTest::newRow("name present in another case")
            << QList<Attempt>{{QStringLiteral("ПЕТРОВ пётр"), QStringLiteral("a"), QStringLiteral("a")}}
            << QStringList{duplicate} << QString() << QString();
        QTest::newRow("reserved name")
            << QList<Attempt>{{QStringLiteral("администратор"), QStringLiteral("a"), QStringLiteral("a")}}
            << QStringList{reserved} << QString() << QString();
        // The first letter is Latin and the rest Cyrillic, so comparing with the reserved word
        // alone would let it through. Here it is refused with the same message, although a rename
        // of the administrator accepts it.
        QTest::newRow("default name with a Latin A")
            << QList<Attempt>{{QStringLiteral("AДМИНИСТРАТОР"), QStringLiteral("a"), QStringLiteral("a")}}
            << QStringList{reserved} << QString() << QString();
        // The two passwords differ just in the case of the first letter, so they must be compared
        // exactly.
        QTest::newRow("passwords differ")
            << QList<Attempt>{{QStringLiteral("Новиков"), QStringLiteral("пароль"), QStringLiteral("Пароль")}}
            << QStringList{differ} << QString() << QString();
        // The fourth pair matches and would add the user if it were ever typed. Three messages and
        // an unchanged list show that the third mismatch closed the dialog.
        QTest::newRow("three differing pairs cancel")
            << QList<Attempt>{{QStringLiteral("Новиков"), QStringLiteral("1"), QStringLiteral("2")},
                              {QStringLiteral("Новиков"), QStringLiteral("1"), QStringLiteral("3")},
                              {QStringLiteral("Новиков"), QStringLiteral("1"), QStringLiteral("4")},
                              {QStringLiteral("Новиков"), QStringLiteral("1"), QStringLiteral("1")}}
            << QStringList{differ, differ, differ} << QString() << QString();
        // A taken name leaves the dialog open for another try. The second name is typed with two
        // spaces on each side and has to be stored without them.
        QTest::newRow("corrected name then added")
            << QList<Attempt>{{kSidorov.toUpper(), QStringLiteral("пароль"), QStringLiteral("пароль")},
                              {QStringLiteral("  Новиков Николай  "), QStringLiteral("пароль"), QStringLiteral("пароль")}}
            << QStringList{duplicate} << QStringLiteral("Новиков Николай") << kDigestParol;
        // Two empty passwords match each other, so the user is stored with the digest of no bytes
        // and no message appears.
        QTest::newRow("empty password accepted")
            << QList<Attempt>{{QStringLiteral("Новиков"), QString(), QString()}} << QStringList{}
            << QStringLiteral("Новиков") << kDigestEmpty;
    }
    void addUser()
    {
        QFETCH(QList<Attempt>, attempts);
        QFETCH(QStringList, messages);
        QFETCH(QString, added);
        QFETCH(QString, digest);
        UsersFixture u;
        u.goTo(2);
        AddUserScript script;
        script.install(u.fx.dialogs, attempts);
        u.view->aAddUserExecute();

        // If the handler opened no dialog, the title would still be empty and the test would stop
        // here.
        QCOMPARE(script.title, QStringLiteral("Добавить пользователя"));
        QCOMPARE(script.labelOld, QStringLiteral("Пароль:"));
        QCOMPARE(script.labelNew, QStringLiteral("Проверка:"));
        QVERIFY(script.nameEnabled);
        // Compares the whole list in order, so an unexpected extra message fails too. A successful
        // add shows no message of its own.
        QCOMPARE(u.fx.dialogs.messageTexts(), messages);
        for (const auto &m : u.fx.dialogs.messages())
            QCOMPARE(m.kind, platform::MsgKind::Error);

        // A refused add must leave neither a row nor a record in the event log.
        if (added.isEmpty()) {
            QCOMPARE(u.names(), (QStringList{kAdmin, kPetrov, kSidorov}));
            QVERIFY(u.events(kAdded).isEmpty());
            return;
        }
        QCOMPARE(u.names(), (QStringList{kAdmin, kPetrov, kSidorov, added}));
        // The new user gets id 4, the next after the three from the fixture.
        QCOMPARE(u.digestOf(4), digest);
        QCOMPARE(u.users().changeCount(), 0); // posted and merged
        const auto events = u.events(kAdded);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].type, EVENTLOG_INFORMATION_TYPE);
        QCOMPARE(events[0].category, quint16(7));
        // The record names the administrator who acted, then the new user by the trimmed name,
        // then the id as text.
        QCOMPARE(events[0].strings, (QStringList{kAdmin, added, QStringLiteral("4")}));
    }

    // Nothing added leaves the list on the row it was on, though the name check moved it.
    void cancelledAddKeepsRow()
    {
        UsersFixture u;
        u.goTo(2);
        AddUserScript script;
        // The name belongs to row 3, so the search for duplicates finds its match away from row 2,
        // where the list started.
        script.install(u.fx.dialogs, {{kSidorov, QStringLiteral("a"), QStringLiteral("a")}});
        u.view->aAddUserExecute();
        // Read straight from the current row: nameOf() or goTo() would move the cursor and hide
        // the very thing being checked.
        QCOMPARE(u.users().value(QStringLiteral("id")).toInt(), 2);
    }

    void changePassword_data()
    {
        QTest::addColumn<int>("loggedIn");
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<Attempt>>("attempts");
        QTest::addColumn<int>("wrong"); // messages about the old password
        QTest::addColumn<QString>("digest"); // the target's digest afterwards

        // Differs from the right password in case alone, so the old password must be matched
        // exactly.
        const Attempt wrong{QString(), QStringLiteral("ПАРОЛЬ"), QStringLiteral("x")};
        QTest::newRow("success stores the new digest")
            << 1 << 2 << QList<Attempt>{{QString(), QStringLiteral("пароль"), QStringLiteral("Ёжик")}} << 0 << kDigestYozhik;
        QTest::newRow("empty new password")
            << 1 << 2 << QList<Attempt>{{QString(), QStringLiteral("пароль"), QString()}} << 0 << kDigestEmpty;
        QTest::newRow("one wrong old password, then right")
            << 1 << 3 << QList<Attempt>{wrong, {QString(), QStringLiteral("пароль"), QStringLiteral("Пароль123")}} << 1
            << kDigestParol123;
        // The fourth attempt has the right old password, but the dialog has closed after the
        // third, so the stored digest stays that of "пароль".
        QTest::newRow("three wrong old passwords cancel")
            << 1 << 2 << QList<Attempt>{wrong, wrong, wrong, {QString(), QStringLiteral("пароль"), QStringLiteral("Ёжик")}}
            << 3 << kDigestParol;
        QTest::newRow("ordinary user, own row") << 3 << 3
                                                << QList<Attempt>{{QString(), QStringLiteral("пароль"), QStringLiteral("Ёжик")}}
                                                << 0 << kDigestYozhik;
    }
    void changePassword()
    {
        QFETCH(int, loggedIn);
        QFETCH(int, target);
        QFETCH(QList<Attempt>, attempts);
        QFETCH(int, wrong);
        QFETCH(QString, digest);
        UsersFixture u;
        // The fixture has logged in the administrator, so the user of this row is set after it is
        // built.
        UsersFixture::logIn(loggedIn);
        u.goTo(target);
        // nameOf() also leaves the target as the current row, which is the one the handler works
        // on.
        const QString name = u.nameOf(target);
        AddUserScript script;
        script.install(u.fx.dialogs, attempts);
        u.view->aPropUserExecute();

        QCOMPARE(script.title, QStringLiteral("Свойства пользователя"));
        QCOMPARE(script.labelOld, QStringLiteral("Старый пароль:"));
        QCOMPARE(script.labelNew, QStringLiteral("Новый пароль:"));
        QCOMPARE(script.shownName, name);
        // A password change must not be a way to rename the user.
        QVERIFY(!script.nameEnabled);
        QCOMPARE(u.digestOf(target), digest);
        QCOMPARE(u.users().changeCount(), 0);

        const QStringList texts = u.fx.dialogs.messageTexts();
        QCOMPARE(texts.count(QStringLiteral("Необходимо правильно указать старый пароль!")), wrong);
        // Derived from the expected digest, which works as long as no data row changes the
        // password to "пароль" again: such a row would be taken for a refused change.
        const bool changed = digest != kDigestParol;
        QCOMPARE(texts.contains(QStringLiteral("Пароль изменен.\rПостарайтесь его нигде не записывать.")), changed);
        const auto events = u.events(kPasswordChanged);
        QCOMPARE(events.size(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(events[0].strings, (QStringList{CurrentUser().name, name, QString::number(target)}));
        // The digest never reaches the event log.
        for (const auto &e : u.fx.events.events())
            for (const QString &s : e.strings)
                QVERIFY(!s.contains(digest) && !s.contains(kDigestParol));
    }

    // Three failures end the dialog; the fourth try needs a new dialog, which starts counting anew.
    void newDialogAfterThreeFailures()
    {
        UsersFixture u;
        u.goTo(2);
        const Attempt wrong{QString(), QStringLiteral("x"), QStringLiteral("y")};
        AddUserScript first;
        first.install(u.fx.dialogs, {wrong, wrong, wrong});
        u.view->aPropUserExecute();
        QCOMPARE(first.failCount, 3);
        AddUserScript second;
        second.install(u.fx.dialogs, {wrong, {QString(), QStringLiteral("пароль"), QStringLiteral("Ёжик")}});
        u.view->aPropUserExecute();
        // The counter starts from zero in the new dialog: the wrong attempt makes it 1, and the
        // right one that follows does not add to it.
        QCOMPARE(second.failCount, 1);
        QCOMPARE(u.digestOf(2), kDigestYozhik);
    }

    // An ordinary user cannot reach another's password, nor add, delete or rename, even when
    // the handlers are called directly.
    void ordinaryUserIsRefused()
    {
        UsersFixture u;
        // User 3 acts on the row of user 2, so the password change is refused as well; on the
        // user's own row the handler would accept it.
        UsersFixture::logIn(3);
        u.goTo(2);
        u.view->aPropUserExecute();
        u.view->aAddUserExecute();
        u.view->aDeleteUserExecute();
        u.view->aRenameUserExecute();
        // The refusal is silent: no dialog opens, no message appears, and deletion does not even
        // ask its question.
        QVERIFY(u.fx.dialogs.dialogTitles().isEmpty());
        QVERIFY(u.fx.dialogs.messages().isEmpty());
        QCOMPARE(u.names(), (QStringList{kAdmin, kPetrov, kSidorov}));
        // Looks at the whole event log and not just at the four ids, so a refused attempt leaves
        // no record of any kind.
        QVERIFY(u.fx.events.events().isEmpty());
    }

    void deleteUser_data()
    {
        QTest::addColumn<int>("loggedIn");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::addColumn<bool>("deleted");
        // Even the administrator cannot delete the account with id 1, and no question is asked.
        QTest::newRow("administrator's account") << 1 << 1 << 0 << false;
        QTest::newRow("ordinary user, own row") << 2 << 2 << 0 << false;
        QTest::newRow("ordinary user, other row") << 2 << 3 << 0 << false;
        QTest::newRow("administrator answers No") << 1 << 2 << int(platform::mbNo) << false;
        QTest::newRow("administrator answers Yes") << 1 << 2 << int(platform::mbYes) << true;
    }
    void deleteUser()
    {
        QFETCH(int, loggedIn);
        QFETCH(int, target);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        UsersFixture u;
        UsersFixture::logIn(loggedIn);
        u.goTo(target);
        const QString name = u.nameOf(target);
        // Queued just for the rows that expect a question.
        if (answer)
            u.fx.dialogs.answerMessage(answer);
        u.view->aDeleteUserExecute();

        const auto messages = u.fx.dialogs.messages();
        // Checks the number of messages first, since the checks below read the first entry.
        QCOMPARE(messages.size(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(messages[0].kind, platform::MsgKind::Warning);
            QCOMPARE(messages[0].text, QStringLiteral("Вы действительно хотите удалить пользователя \"") + name
                                           + QStringLiteral("\"?"));
            QCOMPARE(messages[0].buttons, platform::mbYes | platform::mbNo);
        }
        QCOMPARE(u.names().contains(name), !deleted);
        // Holds for every row: a refused deletion changes nothing, and a confirmed one leaves no
        // unmerged change behind.
        QCOMPARE(u.users().changeCount(), 0);
        const auto events = u.events(kDeleted);
        QCOMPARE(events.size(), deleted ? 1 : 0);
        if (deleted)
            QCOMPARE(events[0].strings, (QStringList{kAdmin, name, QString::number(target)}));
    }

    void rename_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: renamed
        const QString empty = QStringLiteral("Имя пользователя обязательно для заполнения!");
        const QString reserved = QStringLiteral("Имя Администратор использовать запрещено");
        const QString taken = QStringLiteral("Пользователь с таким именем уже существует!");
        QTest::newRow("blank") << 2 << QStringLiteral("   ") << empty;
        QTest::newRow("reserved, lower case") << 2 << QStringLiteral("администратор") << reserved;
        // Spaces around the name and mixed case must not get the reserved name past the check,
        // even for the administrator.
        QTest::newRow("reserved, mixed case") << 1 << QStringLiteral(" АдМиНиСтРаТоР ") << reserved;
        // The first start's default name differs from the reserved one by its Latin A.
        QTest::newRow("administrator keeps the default name") << 1 << QStringLiteral("Aдминистратор") << QString();
        // The typed name belongs to user 3 while user 2 is being renamed, so it is taken in spite
        // of the different case.
        QTest::newRow("another user's name in another case") << 2 << kSidorov.toLower() << taken;
        // The check for duplicates has to leave out the row being renamed, or nobody could change
        // the case of their own name. The name is stored as typed, in capitals.
        QTest::newRow("own name in another case") << 2 << kPetrov.toUpper() << QString();
        QTest::newRow("other user renamed") << 3 << QStringLiteral("  Сидорова Светлана ") << QString();
        QTest::newRow("administrator renames himself") << 1 << QStringLiteral("Смирнов Олег") << QString();
    }
    void rename()
    {
        QFETCH(int, target);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        UsersFixture u;
        u.goTo(target);
        const QString before = u.nameOf(target);
        QString shown;
        scriptRename(u.fx.dialogs, typed, &shown);
        u.view->aRenameUserExecute();

        // The dialog opens with the current name already filled in.
        QCOMPARE(shown, before);
        QCOMPARE(u.fx.dialogs.dialogTitles(),
                 QStringList{platform::productTitle() + QStringLiteral(": Переименование пользователя")});
        if (!message.isEmpty()) {
            QCOMPARE(u.fx.dialogs.messageTexts(), QStringList{message});
            // A refused rename closes with the old name still stored, no event, and the logged-in
            // name untouched.
            QCOMPARE(u.nameOf(target), before);
            QVERIFY(u.events(kRenamed).isEmpty());
            QCOMPARE(CurrentUser().name, kAdmin);
            return;
        }
        const QString name = typed.trimmed();
        QCOMPARE(u.fx.dialogs.messageTexts(), QStringList{QStringLiteral("Имя пользователя изменено")});
        QCOMPARE(u.nameOf(target), name);
        QCOMPARE(u.users().changeCount(), 0);
        const auto events = u.events(kRenamed);
        QCOMPARE(events.size(), 1);
        // The first string is the administrator's name from before the rename, also when he
        // renames himself. For "Смирнов Олег" on row 1 the record is the old administrator name,
        // "Смирнов Олег" and "1", so it has to be written before the logged-in name changes.
        QCOMPARE(events[0].strings, (QStringList{kAdmin, name, QString::number(target)}));
        // Only the administrator's own rename changes the logged-in name.
        QCOMPARE(CurrentUser().name, target == 1 ? name : kAdmin);
    }

    void actionsFollowTheRules_data()
    {
        QTest::addColumn<int>("loggedIn");
        QTest::addColumn<int>("row");
        // This column also gives the expected state of the password and rename actions.
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("del");
        // The account with id 1 cannot be deleted, so the delete action is off on this row while
        // the others stay on.
        QTest::newRow("administrator on his row") << 1 << 1 << true << false;
        QTest::newRow("administrator on another row") << 1 << 3 << true << true;
        // The password action is off here too, although its handler accepts a user's own row when
        // it is called directly.
        QTest::newRow("ordinary user on his row") << 2 << 2 << false << false;
        QTest::newRow("ordinary user on another row") << 2 << 1 << false << false;
    }
    void actionsFollowTheRules()
    {
        QFETCH(int, loggedIn);
        QFETCH(int, row);
        QFETCH(bool, add);
        QFETCH(bool, del);
        UsersFixture u;
        UsersFixture::logIn(loggedIn);
        u.goTo(row);
        // Called by hand after the login and the row are set, because the states depend on both.
        u.view->UpdateActions();
        QCOMPARE(u.view->aAddUser->isEnabled(), add);
        QCOMPARE(u.view->aDeleteUser->isEnabled(), del);
        QCOMPARE(u.view->aPropUser->isEnabled(), add);
        QCOMPARE(u.view->aRenameUser->isEnabled(), add);
    }

    // The grid shows the names only; a double click opens the password change when allowed.
    void gridAndDoubleClick()
    {
        UsersFixture u;
        u.view->resize(400, 300);
        u.view->show();
        // The window has to be on screen before the position of a cell can be used for mouse
        // events.
        QVERIFY(QTest::qWaitForWindowExposed(u.view.get()));
        TqvDBGrid *grid = u.view->ntDBGrid;
        QCOMPARE(grid->columnCount(), 1);
        QCOMPARE(grid->column(0).FieldName, QStringLiteral("UserName"));
        // Grid rows count from 0, so row 1 is the user with id 2.
        QCOMPARE(grid->cellText(1, 0), kPetrov);
        QVERIFY(!grid->rowSelect());

        u.goTo(2);
        const QRect cell = grid->visualRect(grid->model()->index(1, 0));
        // A double click is a press followed by the double-click event.
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(u.fx.dialogs.dialogTitles(), QStringList{QStringLiteral("Свойства пользователя")});

        // The same cell is now double-clicked by the user whose row it is, with the password
        // action switched off by the update.
        UsersFixture::logIn(2);
        u.view->UpdateActions();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        // The titles pile up over the test, so a size of 1 means that the second double click
        // opened nothing.
        QCOMPARE(u.fx.dialogs.dialogTitles().size(), 1);
    }

    // Every change is in k.cod as soon as it is made: a program killed right after it loses
    // nothing (the file is read here while the program still runs, as a kill would leave it).
    void everyChangeReachesTheWorkstationFileAtOnce()
    {
        UsersFixture u;
        const QString path = u.fx.dataFile(QStringLiteral("k.cod"));
        // name -> digest, as the file holds them now.
        const auto onDisk = [&path] {
            QMap<QString, QString> users;
            // A new data set filled from the file on each call, so the answer does not depend on
            // the list held in memory.
            platform::ClientDataSet workstation;
            LoadCodDataSet(path, workstation, true, QByteArray(CarnetFixture::kChamberKey), false);
            platform::ClientDataSet *list = workstation.nestedDataSet(QStringLiteral("u"));
            // The map is keyed by name, so the order of the rows is lost; the names used in this
            // test are all different.
            for (list->first(); !list->eof(); list->next())
                users.insert(list->value(QStringLiteral("UserName")).toString(),
                             list->field(QStringLiteral("Password")).asString());
            return users;
        };
        AddUserScript add;
        add.install(u.fx.dialogs, {{QStringLiteral("Новиков"), QStringLiteral("Ёжик"), QStringLiteral("Ёжик")}});
        u.view->aAddUserExecute();
        // Nothing has been saved explicitly at this point, so the new user can be in the file just
        // because the handler wrote it.
        QCOMPARE(onDisk().value(QStringLiteral("Новиков")), kDigestYozhik);

        // Each step picks its row again, as the current row after the previous action is not
        // relied on.
        u.goTo(2);
        scriptRename(u.fx.dialogs, QStringLiteral("Петрова Анна"));
        u.view->aRenameUserExecute();
        QVERIFY(onDisk().contains(QStringLiteral("Петрова Анна")));
        QVERIFY(!onDisk().contains(kPetrov));

        u.goTo(3);
        u.fx.dialogs.answerMessage(platform::mbYes);
        u.view->aDeleteUserExecute();
        QVERIFY(!onDisk().contains(kSidorov));

        u.goTo(1);
        AddUserScript change;
        change.install(u.fx.dialogs, {{QString(), QStringLiteral("пароль"), QStringLiteral("Пароль123")}});
        u.view->aPropUserExecute();
        // Compares the complete contents: the deleted user is gone, and the renamed one still has
        // the old digest, so a rename does not touch the password.
        QCOMPARE(onDisk(), (QMap<QString, QString>{{kAdmin, kDigestParol123},
                                                   {QStringLiteral("Петрова Анна"), kDigestParol},
                                                   {QStringLiteral("Новиков"), kDigestYozhik}}));
        Session().NeedTerminate = true; // as after a kill: nothing more is written on the way out
    }

    // A program killed in the middle of users changes leaves a k.cod that reads, with every user
    // added up to the last change written.
    void killDuringUsersChanges()
    {
        UsersFixture u;
        // Written before the fork, so both processes start from the same file with the three
        // fixture users.
        DM->workstation.SaveWorkstation();
        // The child works on its own copy of the memory, so its additions show up in the file and
        // not in the parent's list.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The bound is far above what is needed. A child that did reach the end would exit
            // normally and fail the signal check below.
            for (int i = 1; i <= 100000; ++i) {
                AddUserScript add;
                add.install(u.fx.dialogs, {{QStringLiteral("Пользователь %1").arg(i), QStringLiteral("x"), QStringLiteral("x")}});
                u.view->aAddUserExecute();
            }
            ::_exit(0);
        }
        // Killed once the child has written at least two changes (each replaces the file), however
        // slow the machine: a fixed pause may end it before its first.
        const QByteArray path = QFile::encodeName(u.fx.dataFile(QStringLiteral("k.cod")));
        // Identifies the current file by its inode and modification time. A replaced file normally
        // differs in at least one of them, and the nanoseconds help when an inode number is used
        // again. A missing file gives a tuple of zeros.
        const auto version = [&path] {
            struct stat st {};
            if (::stat(path.constData(), &st) != 0)
                return std::tuple<ino_t, time_t, long>{};
            return std::tuple<ino_t, time_t, long>{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        };
        auto seen = version();
        // Stops after two seen changes or after 24000 pauses of 5 ms, which is 120 seconds of
        // sleep. Several replacements within one pause count as one.
        for (int replaced = 0, waited = 0; replaced < 2 && waited < 120000; waited += 5) {
            QTest::qSleep(5);
            const auto now = version();
            if (now != seen) {
                seen = now;
                ++replaced;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure that it is gone before the file is read.
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child has to have died from the signal; a normal exit would mean that it was not
        // interrupted at all.
        QVERIFY(WIFSIGNALED(status));

        platform::ClientDataSet workstation;
        LoadCodDataSet(u.fx.dataFile(QStringLiteral("k.cod")), workstation, true,
                       QByteArray(CarnetFixture::kChamberKey), false);
        platform::ClientDataSet *list = workstation.nestedDataSet(QStringLiteral("u"));
        QStringList names;
        for (list->first(); !list->eof(); list->next())
            names << list->value(QStringLiteral("UserName")).toString();
        // More than the three fixture users shows that at least one addition reached the file.
        QVERIFY(names.size() > 3);
        QCOMPARE(names.mid(0, 3), (QStringList{kAdmin, kPetrov, kSidorov}));
        // The added users have to follow one another without a gap: index 3 holds number 1, index
        // 4 number 2, and so on.
        for (int i = 3; i < names.size(); ++i)
            QCOMPARE(names.at(i), QStringLiteral("Пользователь %1").arg(i - 2));
        Session().NeedTerminate = true; // this process's own list is older than the file
    }

    // The changes reach the workstation file when the data module writes its files.
    void changesReachTheWorkstationFile()
    {
        UsersFixture u;
        AddUserScript script;
        script.install(u.fx.dialogs, {{QStringLiteral("Новиков"), QStringLiteral("Ёжик"), QStringLiteral("Ёжик")}});
        u.view->aAddUserExecute();
        DM->SaveAll();
        // The view goes before the data module it was built on is replaced.
        u.view.reset();
        u.fx.createDM();
        // The new data module knows nothing of the earlier changes, so what it lists next comes
        // from the file.
        DM->workstation.LoadWorkstationFile();
        QCOMPARE(u.names(), (QStringList{kAdmin, kPetrov, kSidorov, QStringLiteral("Новиков")}));
        // The id survives the round trip through the file: the added user is still found as 4.
        QCOMPARE(u.digestOf(4), kDigestYozhik);
    }
};

// Supplies main() with the application object that the widgets need. The include after it brings
// in the generated meta-object code, which is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestUsersForm)
#include "tst_UsersForm.moc"
