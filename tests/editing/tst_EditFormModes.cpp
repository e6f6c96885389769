// What the editor is asked to do travels with the carnet it opens on: a new carnet or a copy left
// without a save leaves nothing behind, and the next "Редактировать" edits the carnet it names.
#include "editing/EditorTestEnv.h"

#include "carnet/CarnetDocuments.h"
#include "carnet/EditBuffer.h"
#include "carnet/HelpLine.h"
#include "carnet/ListForm.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace {

constexpr int kProject = 9;

QString numberOf(int serial)
{
    return MakeFullNumber(Workstation().xoqn, serial, QDate::currentDate());
}

// Three projects of the user (serials 1, 2 and 9); the one named has a holder and a goods row.
void insertProjects(CarnetFixture &fx)
{
    for (int id : {1, 2, kProject}) {
        fx.insertCarnet({{QStringLiteral("id"), id},
                         {QStringLiteral("GNumber"), id},
                         {QStringLiteral("UserNameStart"), kUser},
                         {QStringLiteral("rFullNum"), numberOf(id)},
                         {QStringLiteral("SumMoneyText"), QStringLiteral("sum")},
                         {QStringLiteral("rcMasterHolder"), TextToRich(QStringLiteral("Source"), 9)},
                         {QStringLiteral("rcUse"), TextToRich(QStringLiteral("Fair"), 9)}});
    }
    fx.insertGoods(kProject, {{QStringLiteral("Intf1Num"), 1},
                              {QStringLiteral("f1Num"), QStringLiteral("1")},
                              {QStringLiteral("rcf2Goods"), TextToRich(QStringLiteral("Piano"), 9)},
                              {QStringLiteral("f3Count"), 1},
                              {QStringLiteral("f5Value"), 100.0},
                              {QStringLiteral("f6Country"), QStringLiteral("DE")}});
}

// The serial a new carnet would get now.
quint32 nextFreeSerial()
{
    const quint32 kept = DM->editBuffer.serial;
    DM->documents.MaxNumberCarnetToTag();
    const quint32 next = DM->editBuffer.serial;
    DM->editBuffer.serial = kept;
    return next;
}

QString serials()
{
    return ShellTestEnv::column(QStringLiteral("select group_concat(GNumber) from (select GNumber from Ccod order by id)"))
        .toString();
}

} // namespace

class tst_EditFormModes : public QObject
{
    Q_OBJECT

private slots:
    void editAfterALeftEditor_data();
    void editAfterALeftEditor();
    void editorThatCannotOpenDropsTheRequest();
};

void tst_EditFormModes::editAfterALeftEditor_data()
{
    QTest::addColumn<QString>("opened"); // "template" (on the project) or "new"
    QTest::addColumn<QString>("left");   // "cancel" or "list" (the main window's "Список")
    QTest::addColumn<QString>("edit");   // "main", "register" (its own action) or "double click"

    for (const char *edit : {"main", "register", "double click"}) {
        QTest::addRow("template, cancel, %s", edit) << "template" << "cancel" << edit;
        QTest::addRow("template, list, %s", edit) << "template" << "list" << edit;
        QTest::addRow("new, cancel, %s", edit) << "new" << "cancel" << edit;
    }
}

void tst_EditFormModes::editAfterALeftEditor()
{
    QFETCH(QString, opened);
    QFETCH(QString, left);
    QFETCH(QString, edit);

    EditEnv env;
    insertProjects(env.shell.fx);
    ShellTestEnv::reload();
    const quint32 freeBefore = nextFreeSerial();
    const QString serialsBefore = serials();
    QCOMPARE(freeBefore, 3u);

    // Opened on a copy of the project or on a new carnet, left without a save.
    QVERIFY(ShellTestEnv::locate(kProject));
    if (opened == QLatin1String("template"))
        fList->aTemplExecute();
    else
        fList->aNewExecute();
    QCoreApplication::processEvents();
    QVERIFY(env.edit());
    QCOMPARE(env.main().ActiveChildForm(), env.edit());
    QCOMPARE(env.edit()->TextRefNum->text(), numberOf(3));
    QCOMPARE(DM->editBuffer.EditMode, opened == QLatin1String("template") ? emTemplate : emNew);
    if (left == QLatin1String("cancel")) {
        env.edit()->aCancelExecute();
    } else {
        QVERIFY(env.main().aList->isEnabled());
        env.main().aList->trigger();
    }
    QCoreApplication::processEvents();
    QCOMPARE(env.main().ActiveChildForm(), static_cast<QWidget *>(fList));
    QCOMPARE(DM->editBuffer.EditMode, emNone);
    QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod")), 3);

    // "Редактировать" on the project: the editor shows it, and its save replaces it.
    QVERIFY(ShellTestEnv::locate(kProject));
    if (edit == QLatin1String("main")) {
        QVERIFY(env.main().aEdit->isEnabled());
        env.main().aEdit->trigger();
    } else if (edit == QLatin1String("register")) {
        fList->aEdit->trigger();
    } else {
        fList->DBGridCarnetsDblClick();
    }
    QCoreApplication::processEvents();
    TfEdit &editor = *env.edit();
    QCOMPARE(env.main().ActiveChildForm(), &editor);
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QCOMPARE(DM->editBuffer.EditId, kProject);
    QCOMPARE(editor.TextRefNum->text(), numberOf(kProject));
    QCOMPARE(editor.RichEditHN->plainText().trimmed(), QStringLiteral("Source"));
    QCOMPARE(editor.GoodsPage->cdsD.RecordCount(), 1);
    QVERIFY(env.main().windowTitle().endsWith(QStringLiteral(" - ") + numberOf(kProject)));
    QVERIFY(!editor.IsModified());

    editor.RichEditHN->setPlainText(QStringLiteral("Changed Holder"));
    QVERIFY(editor.aOKExecute());
    QCOMPARE(plainOf(column(kProject, QStringLiteral("rcMasterHolder"))), QStringLiteral("Changed Holder"));
    QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod")), 3);
    QCOMPARE(ShellTestEnv::count(QStringLiteral("Gcod"), QStringLiteral("idC = %1").arg(kProject)), 1);
    QCOMPARE(ShellTestEnv::count(QStringLiteral("Gcod")), 1);
    QCOMPARE(serials(), serialsBefore);
    QCOMPARE(column(kProject, QStringLiteral("rFullNum")).toString(), numberOf(kProject));
    QCOMPARE(env.events(kEventEdit), 1);
    QCOMPARE(env.events(kEventNew), 0);
    QCOMPARE(nextFreeSerial(), freeBefore);
}

// A request the editor never took (no editor can be made) is dropped with it: the next
// "Редактировать" is not taken for a new carnet.
void tst_EditFormModes::editorThatCannotOpenDropsTheRequest()
{
    ShellTestEnv env(kUser, 2);
    insertProjects(env.fx);
    env.open();
    QVERIFY(ShellTestEnv::locate(kProject));
    fList->aTemplExecute();
    QCOMPARE(HelpLineText(), NotAvailableText());
    QCOMPARE(DM->editBuffer.EditMode, emNone);
    QCOMPARE(env.main->ActiveChildForm(), static_cast<QWidget *>(fList));

    RegisterEditView(*env.main, DM->Services());
    QVERIFY(ShellTestEnv::locate(kProject));
    env.main->aEdit->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(DM->editBuffer.EditMode, emEdit);
    QCOMPARE(DM->editBuffer.EditId, kProject);
    QCOMPARE(DM->editBuffer.carnet.fullNumber(), numberOf(kProject));
}

QTEST_MAIN(tst_EditFormModes)
#include "tst_EditFormModes.moc"
