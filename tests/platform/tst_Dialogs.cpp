#include "platform/Dialogs.h"
#include "support/ScriptedDialogs.h"

#include <QDialog>
#include <QTest>

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void messagesAreRecordedAndAnswered()
    {
        ScriptedDialogs script;
        script.answerMessage(platform::mbNo);
        QCOMPARE(platform::showMessage(platform::MsgKind::Confirmation, QStringLiteral("Удалить?"),
                                       platform::mbYes | platform::mbNo),
                 int(platform::mbNo));
        // Unscripted: the first of OK / Yes / Cancel offered.
        QCOMPARE(platform::showMessage(platform::MsgKind::Error, QStringLiteral("Сбой")), int(platform::mbOK));
        QCOMPARE(script.messageTexts(), (QStringList{QStringLiteral("Удалить?"), QStringLiteral("Сбой")}));
        QCOMPARE(script.messages().first().caption, QStringLiteral("Pelmaro"));
    }
    void dialogResultComesFromTheButtonPressed_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("expected");
        QTest::newRow("accepted") << true << int(QDialog::Accepted);
        QTest::newRow("rejected") << false << int(QDialog::Rejected);
    }
    void dialogResultComesFromTheButtonPressed()
    {
        QFETCH(bool, accept);
        QFETCH(int, expected);
        ScriptedDialogs script;
        script.answerDialog([accept](QDialog *d) {
            accept ? d->accept() : d->reject();
            return 42; // ignored: the dialog's own result wins
        });
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Вход"));
        QCOMPARE(platform::dialogs().exec(&dialog), expected);
        QCOMPARE(script.dialogTitles(), QStringList{QStringLiteral("Вход")});
    }
    void unscriptedDialogIsRejectedAndPathIsEmpty()
    {
        ScriptedDialogs script;
        QDialog dialog;
        QCOMPARE(platform::dialogs().exec(&dialog), int(QDialog::Rejected));
        QVERIFY(platform::dialogs().selectFolder(QString(), QString()).isEmpty());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_Dialogs.moc"
