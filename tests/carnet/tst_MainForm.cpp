/*
 * Checks the main window: which actions are enabled, what its title and help line say, how views
 * and dialogs are made and freed, and when it agrees to close. Views, dialogs and operations are
 * registered under names with TfMain, and its hooks replace what would ask the user or start
 * another program, so a case observes calls through counters and captured variables. Each is set
 * before the action that uses it. The closing cases also run a real child process, a small shell
 * script, through the shared TExchange, which has to be released when they finish.
 */
#include "carnet/DozaziApplication.h"
#include "carnet/Session.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "globals/DayNumbers.h"

#include "ShellTestEnv.h"

#include <QAction>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <optional>

namespace {

const QString kAdmin = QStringLiteral("Главный");
const QString kUser = QStringLiteral("Иванов");
// Identifies the holder of the exchange; Acquire, Start and Release have to be given the same
// name.
const QString kSyncOwner = QStringLiteral("синхронизация");

CarnetFixture::Values carnet(int id, int status, const QString &creator)
{
    // LastDate falls as the id rises, 999 for carnet 1 and 998 for carnet 2, so the default order,
    // newest first, puts the lowest id on top.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("GNumber"), id},
            {QStringLiteral("STATUS"), status},
            {QStringLiteral("UserNameStart"), creator},
            {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, quint32(id), QDate::currentDate())},
            {QStringLiteral("LastDate"), 1000 - id}};
}

// The file stays empty; its existence alone is the signal a waiting worker script looks for.
void touchFile(const QString &path)
{
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly);
}

// Starts a worker stand-in (a shell script with the body) for the synchronisation, holding the
// program's one exchange.
bool startScriptWorker(const QTemporaryDir &dir, const QByteArray &body,
                       std::function<void(const TWorkerReply &)> reply = [](const TWorkerReply &) {})
{
    // The script lives in the caller's temporary folder, which therefore has to outlast the
    // worker.
    const QString program = dir.filePath(QStringLiteral("worker.sh"));
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\n" + body + "\n");
    // Closed before the start so that the text is on disk; Linux also refuses to execute a file
    // that is still open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The exchange is shared by the whole process, so the program set here stays in force until
    // endScriptWorker() clears it.
    TExchange &exchange = TExchange::Instance();
    exchange.WorkerProgram = program;
    // The exchange has to be acquired before it can be started. If another owner holds it, Acquire
    // fails, Start is skipped and the result is false.
    return exchange.Acquire(kSyncOwner) && exchange.Start(kSyncOwner, {"3", "1026", "1026", "1.3.3.5"}, std::move(reply));
}

// Counterpart of startScriptWorker(): gives the exchange back and removes the script path, so that
// later cases do not start a script from a deleted folder.
void endScriptWorker()
{
    TExchange::Instance().Release(kSyncOwner);
    TExchange::Instance().WorkerProgram.clear();
}

// Factory for views whose content does not matter; the parent frees the widget.
QWidget *dummyView(QWidget *parent)
{
    return new QWidget(parent);
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture
private slots:
    // The help line is shared between the cases, so each starts with an empty one.
    void init() { SetHelpLine(QString()); }

    void enableTable_data()
    {
        // The expected string is split into groups that match the comment below and the groups
        // array in the case itself.
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("status"); // 0: no carnet at all
        QTest::addColumn<bool>("terminating");
        // aEdit aView aPrint | aUsers aOptions aServer aExport aImport | aModify aRollback |
        // aLoadGoods aC1 aChangePasword aList | mnAdmin
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<bool>("numberInCaption");
        QTest::newRow("admin, project") << true << 6 << false << "111 11111 11 1111 1" << true;
        // An issued carnet loses just aEdit, the first digit; viewing and printing remain.
        QTest::newRow("admin, issued") << true << 7 << false << "011 11111 11 1111 1" << true;
        // An ordinary user keeps the carnet and everyday actions, while the second, third and last
        // groups, the administrative ones, are off.
        QTest::newRow("user, project") << false << 6 << false << "111 00000 00 1111 0" << true;
        QTest::newRow("user, issued") << false << 7 << false << "011 00000 00 1111 0" << true;
        // Without a current carnet the first group is off and the title is the bare application
        // name.
        QTest::newRow("admin, empty list") << true << 0 << false << "000 11111 11 1111 1" << false;
        // While the program is terminating, aOptions is the one action here left on, and the title
        // drops the number although a carnet exists.
        QTest::newRow("admin, terminating") << true << 6 << true << "000 01000 00 0000 0" << false;
    }
    void enableTable()
    {
        QFETCH(bool, admin);
        QFETCH(int, status);
        QFETCH(bool, terminating);
        QFETCH(QString, enabled);
        QFETCH(bool, numberInCaption);
        ShellTestEnv env(admin ? kAdmin : kUser, admin ? 1 : 2);
        // A status of 0 inserts no row, which gives the empty list.
        if (status)
            env.fx.insertCarnet(carnet(1, status, CurrentUser().name));
        TfMain &main = env.open();
        // Set after open(), so the window comes up normally and the call below alone brings in the
        // terminating state.
        Session().NeedTerminate = terminating;
        main.SetEnableActions();
        // An array of lists, so the result is built with the same blanks between groups as in the
        // table.
        const QList<QAction *> groups[] = {
            {main.aEdit, main.aView, main.aPrint},
            {main.aUsers, main.aOptions, main.aServer, main.aExport, main.aImport},
            {main.aModify, main.aRollback},
            {main.aLoadGoods, main.aC1, main.aChangePasword, main.aList},
            {main.mnAdmin->menuAction()},
        };
        QStringList actual;
        for (const auto &group : groups) {
            QString bits;
            for (QAction *a : group)
                bits += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            actual.append(bits);
        }
        QCOMPARE(actual.join(QLatin1Char(' ')), enabled);
        const QString number = MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate());
        QCOMPARE(main.windowTitle(), numberInCaption ? ApplicationTitle() + QStringLiteral(" - ") + number
                                                     : ApplicationTitle());
        // The flag is put back before the window goes and the next row starts.
        Session().NeedTerminate = false;
    }

    void captionsAndHints()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        QCOMPARE(main.aList->text(), QStringLiteral("Список"));
        QCOMPARE(main.aList->statusTip(), QStringLiteral("Список карнетов"));
        QCOMPARE(main.aLoadIntended->statusTip(),
                 QStringLiteral("Формирует список вариантов использования товаров по  данным существующих документов"));
        QCOMPARE(main.aHelpContext->shortcut(), QKeySequence(Qt::Key_F1));
        // Adding or removing an action means changing this number too.
        QCOMPARE(main.Actions().size(), 25);
        QVERIFY(!main.msAll->isVisible());
        QCOMPARE(main.mnFile->title(), QStringLiteral("Файл"));
        QCOMPARE(main.mnFile->actions().last(), main.aCExit);
        QCOMPARE(main.ButtonList->defaultAction(), main.aList);
        // The list is the view the window starts with, and its hint is already on the help line.
        QCOMPARE(main.ActiveChildForm(), static_cast<QWidget *>(fList));
        QCOMPARE(HelpLineText(), QStringLiteral("Здесь можно выбрать нужный документ и операцию над ним"));
    }

    // A two-line help text (an error and what to do) shows both lines, whatever the font.
    void helpLineShowsTwoLines()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        const QString text = QStringLiteral("«abc» не является целым числом\nКоличество указывается целым числом, а не [abc]");
        SetHelpLine(text);
        // Lets the layout settle before the label is measured.
        QCoreApplication::processEvents();
        QLabel *help = main.StaticTextHelp;
        QCOMPARE(help->text(), text);
        const QRect room = help->contentsRect();
        // Measures the text wrapped at the label's real width in a box of practically unlimited
        // height. The result is the height the current font needs, so no pixel size is fixed here.
        const QRect needed = help->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text);
        QVERIFY2(needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 px needed, %2 px shown").arg(needed.height()).arg(room.height())));
    }

    void optionsViewIsBuiltAfreshEachTime()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        int made = 0;
        main.RegisterView(QStringLiteral("fOptions"), [&made](QWidget *parent) {
            ++made;
            return dummyView(parent);
        });
        main.aOptions->trigger();
        // A QPointer turns null when its widget is destroyed, which is how the case sees that
        // leaving the view frees it.
        QPointer<QWidget> first = main.View(QStringLiteral("fOptions"));
        QVERIFY(first);
        QCOMPARE(main.ActiveChildForm(), first.data());
        main.aList->trigger();
        QVERIFY(!first);
        QCOMPARE(main.ActiveChildForm(), static_cast<QWidget *>(fList));
        main.aOptions->trigger();
        // The second press had to call the factory again, so the options never show values left
        // from an earlier visit.
        QCOMPARE(made, 2);
        QVERIFY(main.View(QStringLiteral("fOptions")));
    }

    void formsKeptByTheirOpenerAreFreedBeforeTheNextAction()
    {
        ShellTestEnv env(kUser, 2);
        TfMain &main = env.open();
        // The picker is a child of the window and would otherwise live as long as it does;
        // FreeBeforeAction() hands it over to be destroyed at the next action.
        QPointer<QWidget> picker = new QWidget(&main);
        main.FreeBeforeAction(picker);
        bool pickMode = true; // the dictionaries' pick mode, as main() hooks it
        main.hooks.EndPick = [&pickMode] { pickMode = false; };
        main.aList->trigger();
        QVERIFY(!picker);
        // Ending the pick mode belongs to the same clean-up, so the dictionaries do not stay in it
        // once the picker is gone.
        QVERIFY(!pickMode);
    }

    void dictionaryDialogsAreFreedAfterUse()
    {
        ShellTestEnv env(kUser, 2);
        TfMain &main = env.open();
        QPointer<QDialog> made;
        bool pickMode = true; // the dictionaries' pick mode and parties part, as main() hooks them
        int holderPart = 0;
        main.hooks.EndPick = [&pickMode] { pickMode = false; };
        // Remembers the part for the parties dictionary and ignores calls about the other one.
        main.hooks.DictionaryPart = [&holderPart](bool parties, int part) {
            if (parties)
                holderPart = part;
        };
        main.RegisterDialog(QStringLiteral("fC"), [&made, &holderPart](QWidget *parent) {
            made = new QDialog(parent);
            // The title is composed when the dialog is made, so it shows the order of calls: the
            // ending 2 means the part was set before the factory ran, otherwise it would end in 0.
            made->setWindowTitle(QStringLiteral("держатели %1").arg(holderPart));
            return made.data();
        });
        main.aC2->trigger();
        QCOMPARE(env.fx.dialogs.dialogTitles(), QStringList{QStringLiteral("держатели 2")});
        // The dialog is destroyed once it closes, and pick mode ends with it.
        QVERIFY(!made);
        QVERIFY(!pickMode);
        main.aUseGoods->trigger(); // not registered
        QCOMPARE(HelpLineText(), NotAvailableText());
    }

    void closeIsRefusedWhileTheEditorHoldsChanges()
    {
        ShellTestEnv env(kUser, 2);
        TfMain &main = env.open();
        main.RegisterView(QStringLiteral("fEdit"), dummyView);
        bool modified = true;
        // The hook answers for the editor, so the case can switch between changed and unchanged
        // without a real one.
        main.hooks.EditIsModified = [&modified](QWidget *) { return modified; };
        // The flag is already true, but with no editor made there is nothing to hold the window
        // back.
        QVERIFY(main.close()); // no editor yet
        // Closing has hidden the window, so it is shown again for the second part.
        main.show();
        QVERIFY(main.EnsureView(QStringLiteral("fEdit")));
        QVERIFY(!main.close());
        QCOMPARE(env.fx.dialogs.messages().size(), 1);
        QCOMPARE(env.fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
        QCOMPARE(env.fx.dialogs.messages()[0].caption, QStringLiteral("Pelmaro"));
        QCOMPARE(env.fx.dialogs.messages()[0].text,
                 QStringLiteral("Перед выходом из программы следует завершить редактирование проекта"));
        QVERIFY(main.isVisible());
        // The same editor without changes no longer prevents closing.
        modified = false;
        QVERIFY(main.close());
    }

    // Quitting must not cut a worker off in the middle of what it writes.
    void closeIsRefusedWhileAnExchangeRuns()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        main.show();
        QTemporaryDir dir;
        // A worker that answers once the test lets it.
        const QString go = dir.filePath(QStringLiteral("go"));
        std::optional<TWorkerReply> reply;
        // The script polls for the file and then prints a single line of four numbers; the last of
        // them, 2, arrives as lParam.
        QVERIFY(startScriptWorker(dir, "while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done\necho '1026 1026 0 2'",
                                  [&reply](const TWorkerReply &r) { reply = r; }));

        // Drops earlier messages, so the comparison below sees the refusal alone.
        env.fx.dialogs.clear();
        QVERIFY(!main.close());
        QVERIFY(main.isVisible());
        QCOMPARE(env.fx.dialogs.messageTexts(), QStringList{"Идёт обмен с ЦБД. Дождитесь его окончания."});
        // Refusing to close must leave the worker running.
        QVERIFY(TExchange::Instance().IsRunning());

        // The worker goes on to its own end and its answer reaches the chain.
        touchFile(go);
        // Waits up to ten seconds while processing events; the reply is delivered through the
        // event loop, so a plain sleep would never see it.
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 10000);
        QCOMPARE(reply->lParam, 2);
        // With the exchange released, the next close is accepted at once.
        endScriptWorker();
        QVERIFY(main.close());
    }

    // A second request during the same exchange ends the worker and closes.
    void secondCloseRequestEndsTheWorker()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        main.show();
        QTemporaryDir dir;
        // With exec the shell turns into the sleep itself, so ending the worker ends that process
        // and leaves no child behind.
        QVERIFY(startScriptWorker(dir, "exec sleep 60"));
        // The first request is refused as in the case above; the second in a row is taken as the
        // user's decision.
        QVERIFY(!main.close());
        QVERIFY(main.close());
        QVERIFY(!TExchange::Instance().IsRunning());
        // The process is gone, but the ownership and the program path still have to be cleared.
        endScriptWorker();
    }

    void listActionEndsSortAndSearch()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kAdmin));
        env.fx.insertCarnet(carnet(2, 6, kUser));
        TfMain &main = env.open();
        // A search result sorted by a column, with its buttons and counts shown.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set pFilter = 'FALSE' where id = 1"));
        // Built from defaults, with a column and the search flag added. The direction is left
        // alone, and the statement below shows that it is descending by default.
        store::CarnetListQuery found;
        found.column = QStringLiteral("rFullNum");
        found.searchOnly = true;
        DM->carnetList.setQuery(found);
        QCOMPARE(DM->carnetList.carnets().sql(),
                 QStringLiteral("select * from Ccod where pFilter = 'TRUE' order by rFullNum desc"));
        // The buttons and status labels are switched on by hand, because no real search was run
        // that would have shown them.
        fList->ShowSearchButtons(true);
        main.msAll->setVisible(true);
        main.msS->setVisible(true);
        // Carnet 1 is marked as not found, which leaves carnet 2.
        QCOMPARE(DM->carnetList.carnets().recordCount(), 1);

        main.aList->trigger();
        QVERIFY(DM->carnetList.query().isDefaultOrder());
        // The action also sets the search mark back to TRUE in the table; otherwise carnet 1 would
        // be missing from the next search result.
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod"), QStringLiteral("pFilter = 'TRUE'")), 2);
        QCOMPARE(DM->carnetList.carnets().recordCount(), 2);
        QCOMPARE(DM->carnetList.carnets().row(), 0);
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 1); // LastDate desc
        QVERIFY(!fList->SearchButtonsVisible());
        QVERIFY(!main.msAll->isVisible());
        QVERIFY(!main.msS->isVisible());
        QVERIFY(!main.msSpace->isVisible());
    }

    void listActionRestoresTheOwnCarnetsFilter()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kAdmin));
        env.fx.insertCarnet(carnet(2, 6, kUser));
        TfMain &main = env.open();
        // Removing the user from the query lets the administrator's carnet into the list, so the
        // action has something to put right.
        store::CarnetListQuery everyone = DM->carnetList.query();
        everyone.mineOnlyUser.reset();
        DM->carnetList.setQuery(everyone);
        main.aList->trigger();
        QCOMPARE(DM->carnetList.carnets().filterText(), Session().ListFilter);
        QCOMPARE(DM->carnetList.carnets().recordCount(), 1);
        // The goods query must follow as well: carnet 2 is the one left in the list, so its id has
        // to be the parameter.
        QCOMPARE(DM->carnetList.goods().params().paramByName(QStringLiteral("id")).asInteger(), 2);
    }

    void helpFollowsTheActiveView()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        QList<QUrl> opened;
        // Records the address instead of starting a browser; returning true tells the window that
        // the page was opened.
        main.hooks.OpenHelp = [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        };
        main.aHelpContext->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0], QUrl::fromLocalFile(env.fx.folder.path() + QStringLiteral("/data/help/spisok.html")));

        main.RegisterView(QStringLiteral("fWarn"), dummyView);
        main.RegisterView(QStringLiteral("fUsers"), dummyView);
        main.aWarn->trigger();
        main.aHelpContext->trigger();
        // The count has not grown, so a view without a page opens nothing rather than the page of
        // the view before it.
        QCOMPARE(opened.size(), 1); // the warnings view has no page
        main.aUsers->trigger();
        QCOMPARE(HelpLineText(), QString()); // not the register's hint
        main.aHelpContext->trigger();
        QCOMPARE(opened.last().fileName(), QStringLiteral("polzov.html"));
    }

    void helpThatCannotBeOpenedSaysWhereThePageIs_data()
    {
        QTest::addColumn<bool>("openerThere"); // an opener that finds no browser, or none at all
        QTest::newRow("opener finds no program") << true;
        QTest::newRow("no opener") << false;
    }
    void helpThatCannotBeOpenedSaysWhereThePageIs()
    {
        QFETCH(bool, openerThere);
        QTemporaryDir bin;
        if (openerThere) {
            QFile opener(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(opener.open(QIODevice::WriteOnly));
            // The exit code is what tells the window that the opener failed, although the program
            // itself was started.
            opener.write("#!/bin/sh\nexit 3\n"); // xdg-open's "no method available"
            opener.close();
            opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        // The search path now holds the temporary folder alone, so the opener is either the script
        // above or cannot be found at all, whatever is installed on the machine. The script still
        // runs, since it names its shell by full path.
        qputenv("PATH", bin.path().toLocal8Bit());
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        main.aHelpContext->trigger();
        // Restored before the checks, because a failing check leaves the function and would keep
        // the changed path for the cases that follow.
        qputenv("PATH", path);
        const QString page = env.fx.folder.path() + QStringLiteral("/data/help/spisok.html");
        // A failing opener may be noticed only when its process ends, so the message is waited
        // for. Both rows expect the same text, with the path of the page for the user to open
        // himself.
        QTRY_COMPARE(env.fx.dialogs.messageTexts(),
                     QStringList{QStringLiteral("Не удалось открыть справку: не найдена программа для просмотра "
                                                "страниц HTML.\nФайл справки: ")
                                 + page});
        QCOMPARE(env.fx.dialogs.messages().first().kind, platform::MsgKind::Warning);
    }

    void everyHelpKeywordHasAPage()
    {
        // PELMARO_SOURCE_DIR has to point at the source tree when this runs, because the pages are
        // looked up there and not in the fixture's folder.
        const QDir help(qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/help"));
        for (const char *keyword : {"index", "spisok", "redaktir", "pechat", "sinhron", "polzov", "nastr", "poisk",
                                    "tovar", "ispolzov", "spiskikontr"})
            QVERIFY2(QFileInfo(help.filePath(QLatin1String(keyword) + QStringLiteral(".html"))).isFile(), keyword);
    }

    void actionsWithoutTheirViewSaySo()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kAdmin));
        TfMain &main = env.open();
        // The carnet is the administrator's own project, so all six actions are enabled and get as
        // far as looking for their view or operation.
        for (QAction *action : {main.aServer, main.aPrint, main.aView, main.aModify, main.aLoadGoods, main.aEdit}) {
            // Emptied each time, so a text left by the previous action cannot pass for this one's.
            SetHelpLine(QString());
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
            action->trigger();
            QCOMPARE(HelpLineText(), NotAvailableText());
        }
        QCOMPARE(main.ActiveChildForm(), static_cast<QWidget *>(fList));
    }

    void editingAnotherUsersCarnetAsksFirst()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        TfMain &main = env.open();
        main.RegisterView(QStringLiteral("fEdit"), dummyView);
        env.fx.dialogs.answerMessage(platform::mbNo);
        main.aEdit->trigger();
        QCOMPARE(env.fx.dialogs.messages().size(), 1);
        QCOMPARE(env.fx.dialogs.messages()[0].text,
                 QStringLiteral("Вы действительно хотите редактировать карнет, созданный пользователем \"Иванов\"?\r"
                                "(при сохранении изменений карнет станет Вашим)"));
        // After No the editor is not even created.
        QVERIFY(!main.View(QStringLiteral("fEdit")));

        env.fx.dialogs.answerMessage(platform::mbYes);
        main.aEdit->trigger();
        QCOMPARE(DM->editBuffer.EditId, 1);
        // Confirming makes the editing user the creator in the buffer, as the question announced.
        QCOMPARE(DM->editBuffer.carnet.UserNameStart.value_or(QString()), kAdmin);
        QCOMPARE(main.ActiveChildForm(), main.View(QStringLiteral("fEdit")));
        // A second press on the open editor does nothing.
        main.aEdit->trigger();
        // One question for each of the first two presses; the third, with the editor already open,
        // added none.
        QCOMPARE(env.fx.dialogs.messages().size(), 2);
    }

    // "Шаблон" opens the editor on a new carnet: the title names the new number, not the one of
    // the carnet it was made from.
    void titleNamesTheCarnetMadeFromATemplate()
    {
        ShellTestEnv env(kAdmin, 1);
        // An issued carnet can serve as a template although it can no longer be edited itself.
        env.fx.insertCarnet(carnet(1, 7, kAdmin));
        TfMain &main = env.open();
        main.RegisterView(QStringLiteral("fEdit"), dummyView);
        const QString source = DM->carnetList.carnets().value(QStringLiteral("rFullNum")).toString();
        QCOMPARE(main.windowTitle(), ApplicationTitle() + QStringLiteral(" - ") + source);
        fList->aTemplExecute();
        // Gives a queued title update the chance to run before the title is read.
        QCoreApplication::processEvents();
        QCOMPARE(main.ActiveChildForm(), main.View(QStringLiteral("fEdit")));
        const QString made = DM->editBuffer.carnet.fullNumber();
        // The made number has to differ from the source, or the title checks could not tell the
        // two carnets apart.
        QVERIFY(!made.isEmpty() && made != source);
        QCOMPARE(main.windowTitle(), ApplicationTitle() + QStringLiteral(" - ") + made);
        // Evaluating the actions again must not bring back the number of the carnet the list still
        // stands on.
        main.SetEnableActions();
        QCOMPARE(main.windowTitle(), ApplicationTitle() + QStringLiteral(" - ") + made);
    }

    void firstShowRenamesTheDefaultAdministratorAndWarns()
    {
        // The name is in capitals to show that the default administrator is recognised whatever
        // the letter case.
        ShellTestEnv env(DefaultAdministratorName().toUpper(), 1);
        // The window is made by hand instead of through env.open(), because the views and hooks
        // must be in place before the first show.
        auto main = std::make_unique<TfMain>();
        main->RegisterView(QStringLiteral("fUsers"), dummyView);
        main->RegisterView(QStringLiteral("fWarn"), dummyView);
        int renamed = 0;
        main->hooks.UsersRename = [&renamed](QWidget *) { ++renamed; };
        main->hooks.WarnFormicReturn = [] { return 0; };
        // One old carnet is enough for the warnings view to open, even with none in the other
        // count.
        main->hooks.WarnFormicOld = [] { return 1; };
        main->show();
        QCOMPARE(renamed, 1);
        QCOMPARE(main->ActiveChildForm(), main->View(QStringLiteral("fWarn")));
        // The first window is destroyed before the second is made, so that two main windows never
        // exist side by side.
        main.reset();

        CurrentUser().name = QStringLiteral("Петров");
        main = std::make_unique<TfMain>();
        main->RegisterView(QStringLiteral("fWarn"), dummyView);
        main->hooks.UsersRename = [&renamed](QWidget *) { ++renamed; };
        main->hooks.WarnFormicReturn = [] { return 0; };
        main->hooks.WarnFormicOld = [] { return 0; };
        main->show();
        // Still 1 from the first window: a user with another name is not asked to rename. With
        // both counts at 0 the list stays in front.
        QCOMPARE(renamed, 1);
        QCOMPARE(main->ActiveChildForm(), static_cast<QWidget *>(fList));
    }

    void everyUserChangesHisOwnPassword()
    {
        ShellTestEnv env(QStringLiteral("Второй"), 2);
        // The users table is loaded before rows are appended to it.
        DM->workstation.LoadWorkstationFile();
        for (const QString &name : {kAdmin, QStringLiteral("Второй")}) {
            DM->workstation.cdsUsers->append();
            DM->workstation.cdsUsers->setValue(QStringLiteral("UserName"), name);
            DM->workstation.cdsUsers->post();
        }
        // The cursor is left on the first user, not on the one logged in, so the action has to
        // find his row by itself.
        DM->workstation.cdsUsers->first();
        TfMain &main = env.open();
        main.RegisterView(QStringLiteral("fUsers"), dummyView);
        QStringList changed;
        // Notes whose row the users table stands on when the hook is called, which is the password
        // that would be changed.
        main.hooks.UsersChangePassword = [&changed](QWidget *) {
            changed.append(DM->workstation.cdsUsers->value(QStringLiteral("UserName")).toString());
        };
        // The users view is closed to an ordinary user, yet the password action needs it and has
        // to work all the same.
        QVERIFY(!main.aUsers->isEnabled());
        QVERIFY(main.aChangePasword->isEnabled());
        main.aChangePasword->trigger();
        QCOMPARE(changed, QStringList{QStringLiteral("Второй")});
        // The users view is made for it but not shown.
        QVERIFY(main.View(QStringLiteral("fUsers")));
        QCOMPARE(main.ActiveChildForm(), static_cast<QWidget *>(fList));
    }

    void exportMakesAnArchiveInTheChosenFolder()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kAdmin));
        TfMain &main = env.open();
        QTemporaryDir archive;
        // Queues the folder that the directory dialog will return.
        env.fx.dialogs.answerPath(archive.path());
        main.aExport->trigger();
        // The archive goes into a subfolder named after the chamber, the locale number and today's
        // date, so exports of different days do not overwrite each other.
        const QString folder = archive.path() + QLatin1Char('/') + ArchiveFolderName(Workstation().xoqn, Workstation().NumLocale, QDate::currentDate());
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Dozazi.sqb")));
        // The lists are open again afterwards.
        QVERIFY(DM->carnetList.carnets().isActive());
        QCOMPARE(DM->carnetList.carnets().recordCount(), 1);

        QTemporaryDir other;
        // Changing the id takes the administrator's rights away while the window is open. The
        // handler is called directly, past the action, and must check the rights itself, so the
        // second folder stays empty.
        CurrentUser().id = 2;
        env.fx.dialogs.answerPath(other.path());
        main.aExportExecute();
        QVERIFY(QDir(other.path()).isEmpty());
    }

    void escapedExceptionsAreLoggedOnly()
    {
        // This sink collects the events without a fixture or window; reporting an exception needs
        // neither.
        CapturingEventSink events;
        QAction action;
        ReportApplicationException(&action, platform::Exception(QStringLiteral("сбой")));
        ReportApplicationException(nullptr, QStringLiteral("без отправителя"));
        const auto written = events.eventsWithId(0x40000103);
        QCOMPARE(written.size(), 2);
        QVERIFY(written[0].strings[0].endsWith(QStringLiteral("MainForm.TfMain._Exception")));
        // The text is the sender's class name, " == " and the message; with no sender the word
        // none takes the place of the class.
        QCOMPARE(written[0].strings[1], QStringLiteral("QAction == сбой"));
        QCOMPARE(written[1].strings[1], QStringLiteral("none == без отправителя"));
    }
};

// Creates the QApplication and runs the cases; the moc include has to follow because the test
// class is defined in this source file.
QTEST_MAIN(TestMainForm)
#include "tst_MainForm.moc"
