/*
 * Runs the login, Oskam login and about dialogs without a user. Each test first gives
 * ScriptedDialogs a handler, then calls a ShowDlg function. The handler receives the open dialog,
 * reads or fills widgets it finds by object name, and ends the dialog by clicking a button or
 * returning a result code. After the call the tests check the returned number and the variables
 * passed by reference. The object names are therefore part of what the dialogs must keep, since
 * findChild gives null for a name it does not find.
 */
#include "platform/DialogLibrary.h"

#include "support/ScriptedDialogs.h"
#include "support/TempProgramFolder.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace platform;

class tst_DialogLibrary : public QObject
{
    Q_OBJECT

private slots:
    void loginReturnsTheEntriesWhenConfirmed();
    void loginCancelledKeepsTheVariables();
    void oskamLoginFillsAllFour();
    void oskamLoginRefusesEmptyAndCommas_data();
    void oskamLoginRefusesEmptyAndCommas();
    void aboutShowsTheTexts();
    void supportTextComesFromTheSettings();
};

void tst_DialogLibrary::loginReturnsTheEntriesWhenConfirmed()
{
    ScriptedDialogs scripted;
    QStringList seenUsers;
    QString seenPrompt, seenName;
    bool passwordHidden = false;
    // The handler has to be set before ShowDlgLogin is called, because that call returns only when
    // the dialog has ended. It captures by reference, so what it sees can be checked afterwards.
    scripted.answerDialog([&](QDialog *d) {
        auto *names = d->findChild<QComboBox *>(QStringLiteral("cbUserName"));
        auto *pass = d->findChild<QLineEdit *>(QStringLiteral("edPassword"));
        for (int i = 0; i < names->count(); ++i)
            seenUsers << names->itemText(i);
        seenPrompt = d->findChild<QLabel *>(QStringLiteral("lbPrompt"))->text();
        // Read before the index changes, so this is the name the dialog selected by itself from
        // the variable passed in.
        seenName = names->currentText();
        passwordHidden = pass->echoMode() == QLineEdit::Password;
        names->setCurrentIndex(1);
        pass->setText(QStringLiteral("секрет"));
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        // The handler returns 0 while the test expects 1 from ShowDlgLogin, so the result has to
        // come from the click on btnOk and not from this value.
        return 0;
    });
    QString name = QStringLiteral("Администратор");
    QString password;
    const int result = ShowDlgLogin(nullptr, {QStringLiteral("Администратор"), QStringLiteral("Иванов")},
                                    name, password, QStringLiteral("Pelmaro:Logon"),
                                    QStringLiteral("Для входа в систему укажите своё имя и пароль!"),
                                    QStringLiteral("Имя"), QStringLiteral("Пароль"), QStringLiteral("Ok"),
                                    QStringLiteral("Отмена"), QStringLiteral("*"));
    QCOMPARE(result, 1);
    // name works both ways: it selects the entry at the start and receives the chosen one, here
    // the second in the list.
    QCOMPARE(name, QStringLiteral("Иванов"));
    QCOMPARE(password, QStringLiteral("секрет"));
    QCOMPARE(seenUsers, (QStringList{QStringLiteral("Администратор"), QStringLiteral("Иванов")}));
    QCOMPARE(seenName, QStringLiteral("Администратор")); // pre-filled name
    QCOMPARE(seenPrompt, QStringLiteral("Для входа в систему укажите своё имя и пароль!"));
    QVERIFY(passwordHidden);
    QCOMPARE(scripted.dialogTitles(), QStringList{QStringLiteral("Pelmaro:Logon")});
}

void tst_DialogLibrary::loginCancelledKeepsTheVariables()
{
    ScriptedDialogs scripted;
    scripted.answerDialog([](QDialog *d) {
        // A password is typed before cancelling, so the check that password stays empty means
        // something.
        d->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(QStringLiteral("x"));
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        // As in the confirmed case the returned number contradicts the button, so the expected 0
        // can come only from btnCancel.
        return 1;
    });
    QString name = QStringLiteral("A");
    QString password;
    QCOMPARE(ShowDlgLogin(nullptr, {QStringLiteral("A")}, name, password, {}, {}, {}, {}, QStringLiteral("Ok"),
                          QStringLiteral("Отмена"), QStringLiteral("*")),
             0);
    QCOMPARE(name, QStringLiteral("A"));
    QVERIFY(password.isEmpty());
}

void tst_DialogLibrary::oskamLoginFillsAllFour()
{
    ScriptedDialogs scripted;
    QString prefilledLogin, prefilledPassword;
    scripted.answerDialog([&](QDialog *d) {
        // Login and password already hold values before the call, and the dialog has to show them.
        // Owner and project start empty and are filled in by the handler.
        prefilledLogin = d->findChild<QLineEdit *>(QStringLiteral("edExpertLogin"))->text();
        prefilledPassword = d->findChild<QLineEdit *>(QStringLiteral("edExpertPassword"))->text();
        d->findChild<QLineEdit *>(QStringLiteral("edOwnerLogin"))->setText(QStringLiteral("owner"));
        d->findChild<QLineEdit *>(QStringLiteral("edProjectNumber"))->setText(QStringLiteral("42"));
        // No button is clicked here: the returned code itself ends the dialog as accepted.
        return QDialog::Accepted;
    });
    QString login = QStringLiteral("expert"), password = QStringLiteral("pw"), owner, project;
    const int result = ShowDlgOskamLogin(login, password, owner, project,
                                         QStringLiteral("Pelmaro :Подключение к Oskam"),
                                         QStringLiteral("Укажите логин пользователя и номер проекта сертификата!"),
                                         QStringLiteral("Имя эксперта"), QStringLiteral("Пароль эксперта"),
                                         QStringLiteral("Получить"), QStringLiteral("Отменить"), QStringLiteral("*"),
                                         QStringLiteral("Имя пользователя"),
                                         QStringLiteral("Номер проекта сертификата"));
    QCOMPARE(result, 1);
    QCOMPARE(prefilledLogin, QStringLiteral("expert"));
    QCOMPARE(prefilledPassword, QStringLiteral("pw"));
    // The two fields that were not edited must come back with the values they went in with.
    QCOMPARE(login, QStringLiteral("expert"));
    QCOMPARE(password, QStringLiteral("pw"));
    QCOMPARE(owner, QStringLiteral("owner"));
    QCOMPARE(project, QStringLiteral("42"));

    scripted.answerDialog([](QDialog *) { return QDialog::Rejected; });
    // owner still holds the value from the first dialog. It is cleared so that the last check can
    // show that a rejected dialog writes nothing to it.
    owner.clear();
    QCOMPARE(ShowDlgOskamLogin(login, password, owner, project, {}, {}, {}, {}, QStringLiteral("Получить"),
                               QStringLiteral("Отменить"), QStringLiteral("*"), {}, {}),
             0);
    QVERIFY(owner.isEmpty());
}

void tst_DialogLibrary::oskamLoginRefusesEmptyAndCommas_data()
{
    // Each row names one input field, the text to put there, and whether the dialog should then
    // accept. The first row writes the value the field already has, so it covers the case with
    // nothing wrong.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("all filled") << "edOwnerLogin" << "owner" << true;
    QTest::newRow("empty owner") << "edOwnerLogin" << "" << false;
    // The password goes to the worker's standard input, the other three on its command line.
    QTest::newRow("comma in password") << "edExpertPassword" << "p,w" << true;
    QTest::newRow("comma in login") << "edExpertLogin" << "a,b" << false;
    QTest::newRow("comma in owner") << "edOwnerLogin" << "o,x" << false;
    QTest::newRow("comma in project") << "edProjectNumber" << "4,2" << false;
    QTest::newRow("empty password") << "edExpertPassword" << "" << false;
    QTest::newRow("empty project") << "edProjectNumber" << "" << false;
}

void tst_DialogLibrary::oskamLoginRefusesEmptyAndCommas()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    ScriptedDialogs scripted;
    bool okEnabled = false;
    bool hintShown = false;
    scripted.answerDialog([&](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("edOwnerLogin"))->setText(QStringLiteral("owner"));
        d->findChild<QLineEdit *>(QStringLiteral("edProjectNumber"))->setText(QStringLiteral("42"));
        // This has to come after the two fixed values, or they would overwrite the rows that test
        // the owner or the project. With the other fields filled, only this text can be the cause
        // of a refusal.
        d->findChild<QLineEdit *>(field)->setText(text);
        // The button is read right after the text is set, so the dialog has to check its fields on
        // each change and not only when OK is pressed.
        okEnabled = d->findChild<QPushButton *>(QStringLiteral("btnOk"))->isEnabled();
        // isHidden() asks whether the label itself was hidden. isVisible() would also depend on
        // its parent being on screen.
        hintShown = !d->findChild<QLabel *>(QStringLiteral("lbHint"))->isHidden();
        // Accepted is returned even when the button is disabled. ShowDlgOskamLogin must still
        // refuse bad fields, so "a,b" as login gives 0.
        return QDialog::Accepted;
    });
    QString login = QStringLiteral("expert"), password = QStringLiteral("pw"), owner, project;
    const int result = ShowDlgOskamLogin(login, password, owner, project, {}, {}, {}, {}, QStringLiteral("Получить"),
                                         QStringLiteral("Отменить"), QStringLiteral("*"), {}, {});
    QCOMPARE(okEnabled, accepted);
    QCOMPARE(hintShown, !accepted);
    QCOMPARE(result, accepted ? 1 : 0);
    // A refused entry leaves owner empty even where the owner field itself was valid, as in the
    // rows for login, password and project.
    QCOMPARE(owner.isEmpty(), !accepted);
    // Only the row with "p,w" gets here. The comma must not cut the password short.
    if (accepted && field == QLatin1String("edExpertPassword"))
        QCOMPARE(password, text);
}

void tst_DialogLibrary::aboutShowsTheTexts()
{
    ScriptedDialogs scripted;
    QString version, description, support, button;
    scripted.answerDialog([&](QDialog *d) {
        version = d->findChild<QLabel *>(QStringLiteral("lbVersion"))->text();
        description = d->findChild<QLabel *>(QStringLiteral("lbDescription"))->text();
        support = d->findChild<QLabel *>(QStringLiteral("lbSupport"))->text();
        button = d->findChild<QPushButton *>(QStringLiteral("btnOk"))->text();
        // The dialog ends as rejected, yet 1 is expected below: an about box has nothing to
        // cancel, so the way it is closed does not change the result.
        return QDialog::Rejected;
    });
    QCOMPARE(ShowDlgAbout(nullptr, QStringLiteral("О программе"), QStringLiteral("  Версия 1.3.3.5 Россия\n\r"),
                          QStringLiteral("Программа редактирования и печати Pelmaro\n\r"),
                          QStringLiteral("тел. 1"), QStringLiteral("OK")),
             1);
    QCOMPARE(scripted.dialogTitles(), QStringList{QStringLiteral("О программе")});
    // The line ending "\n\r" after the text is removed, but the two spaces in front stay, so the
    // text may not simply be trimmed at both ends.
    QCOMPARE(version, QStringLiteral("  Версия 1.3.3.5 Россия"));
    QCOMPARE(description, QStringLiteral("Программа редактирования и печати Pelmaro"));
    QCOMPARE(support, QStringLiteral("тел. 1"));
    QCOMPARE(button, QStringLiteral("OK"));
}

void tst_DialogLibrary::supportTextComesFromTheSettings()
{
    TempProgramFolder folder;
    // This check has to come before the file is written: without settings the text is empty and
    // nothing is raised.
    QVERIFY(supportContactText().isEmpty()); // no settings file
    QFile file(folder.data() + QStringLiteral("/settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The value is Cyrillic and written as UTF-8, and it contains a colon, so it shows that the
    // settings are read in that encoding and split only at the equals sign.
    file.write(QStringLiteral("[About]\nSupport=Поддержка: 8-800\n").toUtf8());
    // Closing writes out the buffered text. Without it the next call could still find an empty
    // file.
    file.close();
    QCOMPARE(supportContactText(), QStringLiteral("Поддержка: 8-800"));
}

// Widgets need a QApplication, which QTEST_MAIN creates when the widgets module is in use.
// QTEST_GUILESS_MAIN would give only a QCoreApplication, and creating a dialog under that ends the
// program.
QTEST_MAIN(tst_DialogLibrary)
#include "tst_DialogLibrary.moc"
