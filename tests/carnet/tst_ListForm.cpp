/*
 * Puts the carnet list form through its actions, buttons and grids and checks the outcome in the
 * Ccod and Gcod tables, the message boxes, the event log, the help line and the edit buffer. A
 * case first builds a ShellTestEnv with a user name and id, then inserts rows through env.fx and
 * calls env.open(), after which fList and DM->carnetList show those rows. Answers to message boxes
 * are queued before the action that asks for them. Statuses are plain numbers throughout: 6 is a
 * project, 7 issued, 8 overdue, 9 returned and 10 spoiled.
 */
#include "carnet/HelpLine.h"
#include "globals/DayNumbers.h"
#include "globals/grids/DataGrid.h"
#include "platform/WideBytes.h"

#include "ShellTestEnv.h"

#include <QAction>
#include <QDate>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

const QString kAdmin = QStringLiteral("Главный");
// The apostrophe is deliberate: this name goes into the own-carnets filter and the database, so
// each case run as this user also covers a name with a quote in it.
const QString kUser = QStringLiteral("Д'Артаньян Шарль");
const QString kOther = QStringLiteral("Портос");

// Date columns hold day numbers, so the cases shift dates by adding or subtracting whole days.
qint64 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// A carnet row ready to be issued: its number in the range, this year, the chamber of the fixture.
CarnetFixture::Values carnet(int id, int status, const QString &creator, qint64 lastDate = 0)
{
    // The id is also used as GNumber and as the number inside rFullNum, so a case can rebuild the
    // expected full number from the id alone. Without a lastDate (0 counts as none) LastDate is
    // today minus id: carnets 1, 2 and 3 are one, two and three days old, so the default order,
    // newest first, shows them in id order.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("GNumber"), id},
            {QStringLiteral("STATUS"), status},
            {QStringLiteral("UserNameStart"), creator},
            {QStringLiteral("rFullNum"), MakeFullNumber(Workstation().xoqn, quint32(id), QDate::currentDate())},
            {QStringLiteral("SumMoneyText"), QStringLiteral("сто")},
            {QStringLiteral("GEndDate"), today() + 300},
            {QStringLiteral("IStartDate"), today()},
            {QStringLiteral("LastDate"), lastDate ? lastDate : today() - id}};
}

// The position number is text because it can be a range, such as "2 - 4" with a count of 3. The
// row belongs to the carnet whose id is idC, and n is its place among that carnet's goods.
void goods(CarnetFixture &fx, int idC, int n, const QString &number, int count, const QString &country)
{
    fx.insertGoods(idC, {{QStringLiteral("Intf1Num"), n},
                         {QStringLiteral("f1Num"), number},
                         {QStringLiteral("f3Count"), count},
                         {QStringLiteral("f6Country"), country}});
}

// Returns the ids in display order, with the current filter and sorting applied. It walks the
// list's own cursor, so the grids move along with it during the walk.
QStringList listIds()
{
    QStringList ids;
    const int row = DM->carnetList.carnets().row();
    for (DM->carnetList.carnets().first(); !DM->carnetList.carnets().eof(); DM->carnetList.carnets().next())
        ids.append(DM->carnetList.carnets().value(QStringLiteral("id")).toString());
    // The row is put back because cases check the current carnet after calling this.
    DM->carnetList.carnets().setRow(row);
    return ids;
}

// A view that stands in for a view of a later layer.
QWidget *dummyView(QWidget *parent)
{
    // The parent owns the widget, so the cases never delete it themselves.
    return new QWidget(parent);
}

} // namespace

// Qt Test runs the private slots as cases; a slot ending in _data supplies the rows for the case
// of the same name.
class TestListForm : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture
private slots:
    // Runs before each case and each data row, so a narrowed number range or a help text left by
    // one case does not reach the next.
    void init()
    {
        Session().ReferMin = 1;
        Session().ReferMax = 9999;
        SetHelpLine(QString());
    }

    // ---------------------------------------------------------------- rules

    void enableRules_data()
    {
        // The expected string has one digit per action, in the order listed below, 1 for enabled.
        // For "user, own issued", 11000110 means that aNew, aTempl, aCancelComplete and aReturn
        // are on and the rest are off.
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("own");
        // aNew, aTempl, aEdit, aDelete, aComplete, aCancelComplete, aReturn, aFilterMyOnly
        QTest::addColumn<QString>("enabled");
        // Editing, deleting and issuing need a project, and for the administrator it makes no
        // difference who created it.
        QTest::newRow("admin, own project") << true << 6 << true << QStringLiteral("11111001");
        QTest::newRow("admin, other's project") << true << 6 << false << QStringLiteral("11111001");
        // Once issued, a carnet can be spoiled or returned; an overdue one can just be returned,
        // and a returned one allows neither.
        QTest::newRow("admin, issued") << true << 7 << false << QStringLiteral("11000111");
        QTest::newRow("admin, overdue") << true << 8 << true << QStringLiteral("11000011");
        QTest::newRow("admin, returned") << true << 9 << true << QStringLiteral("11000001");
        // The last digit is 0 for an ordinary user: the own-carnets filter is fixed for him, while
        // an administrator may switch it.
        QTest::newRow("user, own project") << false << 6 << true << QStringLiteral("11111000");
        QTest::newRow("user, own issued") << false << 7 << true << QStringLiteral("11000110");
        // The other user's carnet is not even in his list.
        QTest::newRow("user, other's project") << false << 6 << false << QStringLiteral("10000000");
    }
    void enableRules()
    {
        QFETCH(bool, admin);
        QFETCH(int, status);
        QFETCH(bool, own);
        QFETCH(QString, enabled);
        // The second argument is the user id: 1 makes the session an administrator's, 2 an
        // ordinary user's.
        ShellTestEnv env(admin ? kAdmin : kUser, admin ? 1 : 2);
        // With a single row in the table, that carnet is the current one after open(), unless the
        // filter hides it.
        env.fx.insertCarnet(carnet(1, status, own ? CurrentUser().name : kOther));
        env.open();
        QVERIFY(fList);
        // This order has to match the digits of the expected string.
        const QList<QAction *> actions{fList->aNew,    fList->aTempl,          fList->aEdit,   fList->aDelete,
                                       fList->aComplete, fList->aCancelComplete, fList->aReturn, fList->aFilterMyOnly};
        QString actual;
        for (QAction *a : actions)
            actual += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        // Comparing the whole string shows the state of all eight actions in one failure message.
        QCOMPARE(actual, enabled);
        // Searching does not depend on the current carnet, so it stays enabled even in the row
        // where the list is empty.
        QVERIFY(fList->aSearchReport->isEnabled());
        QVERIFY(!fList->SearchButtonsVisible());
    }

    // ---------------------------------------------------------------- delete

    void deleteProject()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        goods(env.fx, 1, 1, QStringLiteral("1"), 1, QStringLiteral("FR"));
        env.fx.insertCarnet(carnet(2, 6, kUser));
        env.open();
        QVERIFY(ShellTestEnv::locate(1));
        // The cursor may have moved, so the actions are evaluated again for carnet 1. A disabled
        // QAction ignores trigger(), and the case would then check nothing.
        fList->SetEnableActions();

        // Answering No leaves both carnets in place; the question names the carnet by its full
        // number.
        env.fx.dialogs.answerMessage(platform::mbNo);
        fList->aDelete->trigger();
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod")), 2);
        QCOMPARE(env.fx.dialogs.messages().last().text,
                 QStringLiteral("Вы действительно хотите удалить карнет ") + MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate())
                     + QLatin1Char('?'));

        env.fx.dialogs.answerMessage(platform::mbYes);
        fList->aDelete->trigger();
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod"), QStringLiteral("id = 1")), 0);
        // The one goods row belonged to carnet 1, so an empty table shows that the goods are
        // deleted together with their carnet.
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Gcod")), 0);
        QCOMPARE(listIds(), QStringList{QStringLiteral("2")});
        // One event for two presses: the refused delete writes none. Its strings are the user and
        // the full number of the deleted carnet.
        const auto written = env.events(0x40007300);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].strings, (QStringList{kUser, MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate())}));
    }

    // What counts is the status in the database at the moment of deleting, not the one the list
    // read earlier.
    void deleteKeepsACarnetIssuedMeanwhile()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kOther));
        goods(env.fx, 1, 1, QStringLiteral("1"), 1, QStringLiteral("FR"));
        env.open();
        // Issued behind the list's back: the list still shows a project.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 7 where id = 1"));
        // The stale row still says 6, so aDelete is enabled and the user can confirm; the refusal
        // has to come after that.
        env.fx.dialogs.answerMessage(platform::mbYes);
        fList->aDelete->trigger();
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod")), 1);
        // The goods must survive too, otherwise a refused delete would leave an issued carnet
        // without its rows.
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Gcod")), 1);
        QVERIFY(env.events(0x40007300).isEmpty());
        const auto errors = env.events(0x40000103);
        QVERIFY(!errors.isEmpty());
        // The error event names the handler first and then the statement, whose end shows which
        // carnet it was for.
        QVERIFY(errors.last().strings.value(0).endsWith(QStringLiteral("ListForm.TfList.aDeleteExecute")));
        QVERIFY(errors.last().strings.value(1).endsWith(QStringLiteral(" id = 1")));
        // The list shows the carnet as it is now.
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("STATUS")).toInt(), 7);
    }

    void userCannotDeleteOthersProject()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kOther));
        env.open();
        // Even with the filter off behind the register's back, the handler checks the creator.
        store::CarnetListQuery everyone = DM->carnetList.query();
        everyone.mineOnlyUser.reset();
        DM->carnetList.setQuery(everyone);
        // This works just because the filter is off; with the own-carnets filter on, carnet 1
        // would not be in the list.
        QVERIFY(ShellTestEnv::locate(1));
        env.fx.dialogs.answerMessage(platform::mbYes);
        // The handler is called directly to get past the enabled state of the action.
        fList->aDeleteExecute();
        QCOMPARE(ShellTestEnv::count(QStringLiteral("Ccod")), 1);
        // No message means the creator is checked before the question is asked, so the queued Yes
        // is never used.
        QVERIFY(env.fx.dialogs.messages().isEmpty());
    }

    // ---------------------------------------------------------------- issue, return, spoil

    void issueChecksTheGoodsFirst()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        goods(env.fx, 1, 1, QStringLiteral("1"), 1, QStringLiteral("FR"));
        // Number 3 follows 1, so 2 is missing and the error names 3, the first number out of
        // sequence. The lower-case country code is not reported.
        goods(env.fx, 1, 2, QStringLiteral("3"), 1, QStringLiteral("fr"));
        env.open();
        fList->aComplete->trigger();
        // The error is the sole message: with faulty goods the user is not even asked to confirm.
        QCOMPARE(env.fx.dialogs.messages().size(), 1);
        QCOMPARE(env.fx.dialogs.messages()[0].kind, platform::MsgKind::Error);
        QCOMPARE(env.fx.dialogs.messages()[0].text, QStringLiteral("В проекте есть ошибки:\r\nОшибка нумерации: 3\r\n"));
        QCOMPARE(ShellTestEnv::status(1), 6);
    }

    void issueMarksIssuedAndOpensPrinting()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        goods(env.fx, 1, 1, QStringLiteral("1"), 1, QStringLiteral("FR"));
        // The range "2 - 4" carries on from 1 and holds three numbers, which agrees with the count
        // of 3. The country code passes the check in lower case and with spaces around it.
        goods(env.fx, 1, 2, QStringLiteral("2 - 4"), 3, QStringLiteral(" de "));
        env.open();
        int prints = 0;
        // The factory counts its calls, so the case can tell whether and how often the print view
        // was made.
        env.main->RegisterView(QStringLiteral("fPrint"), [&prints](QWidget *parent) {
            ++prints;
            return dummyView(parent);
        });

        // Cancelling the warning must leave the carnet a project that can still be edited.
        env.fx.dialogs.answerMessage(platform::mbCancel);
        fList->aComplete->trigger();
        QCOMPARE(ShellTestEnv::status(1), 6);
        QCOMPARE(env.fx.dialogs.messages().last().text,
                 QStringLiteral("Внимание, в выданный документ уже невозможно будет внести изменения!"));

        env.fx.dialogs.answerMessage(platform::mbYes);
        fList->aComplete->trigger();
        QCOMPARE(ShellTestEnv::status(1), 7);
        // The counter covers both presses, so 1 also shows that the cancelled one opened no print
        // view.
        QCOMPARE(prints, 1);
        QCOMPARE(env.main->ActiveChildForm(), env.main->View(QStringLiteral("fPrint")));
    }

    void returnAsksFirst()
    {
        ShellTestEnv env(kAdmin, 1);
        // An overdue carnet can be returned directly, from 8 to 9, without going through another
        // status.
        env.fx.insertCarnet(carnet(1, 8, kOther));
        env.open();
        env.fx.dialogs.answerMessage(platform::mbCancel);
        fList->aReturn->trigger();
        QCOMPARE(ShellTestEnv::status(1), 8);
        QCOMPARE(env.fx.dialogs.messages().last().text,
                 QStringLiteral("Внимание, отменить изменение статуса уже не удастся! Продолжить?"));
        env.fx.dialogs.answerMessage(platform::mbYes);
        fList->aReturn->trigger();
        QCOMPARE(ShellTestEnv::status(1), 9);
    }

    void spoilAsksNothingAndTurnsTheNumberYellow()
    {
        ShellTestEnv env(kAdmin, 1);
        // Carnet 1 is 50 days old and carnet 2 only 10, so the list opens with carnet 2 on top and
        // carnet 1 has to be located first.
        env.fx.insertCarnet(carnet(1, 7, kOther, today() - 50));
        env.fx.insertCarnet(carnet(2, 7, kOther, today() - 10));
        env.open();
        QVERIFY(ShellTestEnv::locate(1));
        fList->SetEnableActions();
        QVERIFY(fList->aCancelComplete->isEnabled());
        fList->aCancelComplete->trigger();
        QVERIFY(env.fx.dialogs.messages().isEmpty());
        QCOMPARE(ShellTestEnv::status(1), 10);
        // Spoiling stamps both modified and LastDate with today, and it is LastDate that decides
        // the place in the list.
        QCOMPARE(ShellTestEnv::column(QStringLiteral("select modified from Ccod where id = 1")).toLongLong(), today());
        QCOMPARE(ShellTestEnv::column(QStringLiteral("select LastDate from Ccod where id = 1")).toLongLong(), today());
        QCOMPARE(ShellTestEnv::status(2), 7);
        // The list stands on the spoiled carnet again, now at the top.
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 1);
        // Today is later than carnet 2's date of ten days ago, so the spoiled carnet moves from
        // row 1 to row 0 and the cursor has to follow it.
        QCOMPARE(DM->carnetList.carnets().row(), 0);

        TqvDBGrid *grid = fList->DBGridCarnets;
        // A fixed size makes sure that both rows and the number column lie inside the grabbed
        // viewport.
        grid->resize(600, 300);
        const QRect cell = grid->visualRect(grid->model()->index(0, grid->columnOfField(QStringLiteral("rFullNum"))));
        const QImage image = grid->viewport()->grab().toImage();
        // The pixel is taken three in from the bottom right corner, to sample the background
        // rather than the text or the grid line. A spoiled number is yellow, an issued one pink.
        QCOMPARE(QColor(image.pixel(cell.right() - 3, cell.bottom() - 3)), QColor(0xFF, 0xFF, 0x00));
        const QRect other = grid->visualRect(grid->model()->index(1, grid->columnOfField(QStringLiteral("rFullNum"))));
        QCOMPARE(QColor(image.pixel(other.right() - 3, other.bottom() - 3)), QColor(0xFF, 0xC8, 0xC8));
    }

    void spoilKeepsACarnetReturnedMeanwhile()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 7, kOther));
        env.open();
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 9 where id = 1"));
        // The list still holds status 7, so the action is enabled; the update must not overwrite
        // the 9 now in the database.
        fList->aCancelComplete->trigger();
        QCOMPARE(ShellTestEnv::status(1), 9);
        // A spoil that changes no row is logged as a failed audit with the text of the statement,
        // and the list then shows the status as read again.
        const auto failures = env.events(0x40000653);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].type, quint16(EVENTLOG_AUDIT_FAILURE));
        QCOMPARE(failures[0].category, quint16(6));
        QVERIFY(failures[0].strings.value(0).startsWith(QStringLiteral("update Ccod SET STATUS = 10")));
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("STATUS")).toInt(), 9);
    }

    // ---------------------------------------------------------------- own carnets

    void ordinaryUserSeesOnlyHisCarnets()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        env.fx.insertCarnet(carnet(2, 6, kOther));
        env.fx.insertCarnet(carnet(3, 7, kUser));
        // This creator is the part of the user's name before the apostrophe. A filter cut off at
        // the quote, or one comparing just the beginning, would let carnet 4 in.
        env.fx.insertCarnet(carnet(4, 6, QStringLiteral("Д")));
        env.open();
        QCOMPARE(listIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        QVERIFY(fList->aFilterMyOnly->isChecked());
        // The button shows the filter as on but cannot be pressed by an ordinary user.
        QVERIFY(!fList->ButtonMyOnly->isEnabled());
        // The session keeps the text of the filter in force; the main window's list action relies
        // on it to restore the filter.
        QCOMPARE(Session().ListFilter, DM->carnetList.carnets().filterText());
        QVERIFY(!Session().ListFilter.isEmpty());
        // Unchecking it is not his to do.
        fList->aFilterMyOnly->setChecked(false);
        // Clearing the check mark and calling the handler directly gets past the disabled button,
        // and the handler still has to keep the filter.
        fList->aFilterMyOnlyExecute();
        QCOMPARE(listIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    }

    void administratorTogglesOwnCarnets()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kAdmin));
        env.fx.insertCarnet(carnet(2, 6, kOther));
        env.open();
        QCOMPARE(listIds(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        // An administrator starts with no filter at all, so the session text is empty until he
        // presses the button.
        QVERIFY(Session().ListFilter.isEmpty());
        fList->ButtonMyOnly->click();
        QCOMPARE(listIds(), QStringList{QStringLiteral("1")});
        QCOMPARE(HelpLineText(), QStringLiteral(" Мои"));
        QCOMPARE(Session().ListFilter, DM->carnetList.carnets().filterText());
        // The main list action keeps the filter.
        env.main->aList->trigger();
        QCOMPARE(listIds(), QStringList{QStringLiteral("1")});
        // The same button takes the filter off again, and the text in the session goes with it.
        fList->ButtonMyOnly->click();
        QCOMPARE(listIds(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QVERIFY(Session().ListFilter.isEmpty());
    }

    // ---------------------------------------------------------------- sorting

    void titleClicksSort()
    {
        ShellTestEnv env(kAdmin, 1);
        // The dates are one, three and two days back, so the default order is 1, 3, 2 and differs
        // from both orders by number.
        env.fx.insertCarnet(carnet(1, 6, kOther, today() - 1));
        env.fx.insertCarnet(carnet(2, 6, kOther, today() - 3));
        env.fx.insertCarnet(carnet(3, 6, kOther, today() - 2));
        env.open();
        QCOMPARE(listIds(), (QStringList{"1", "3", "2"}));
        TqvDBGrid *grid = fList->DBGridCarnets;
        const int number = grid->columnOfField(QStringLiteral("rFullNum"));
        // Emitting the signal stands for a click on the title. The first click on a column sorts
        // ascending, the second descending, the third ascending again.
        emit grid->titleClick(number);
        QCOMPARE(listIds(), (QStringList{"1", "2", "3"}));
        emit grid->titleClick(number);
        QCOMPARE(DM->carnetList.carnets().sql(), QStringLiteral("select * from Ccod order by rFullNum desc"));
        QCOMPARE(listIds(), (QStringList{"3", "2", "1"}));
        emit grid->titleClick(number);
        QCOMPARE(listIds(), (QStringList{"1", "2", "3"}));

        // Rich text sorts nothing; the list is read again from its first row.
        DM->carnetList.carnets().last();
        // The cursor was put on the last row beforehand, so row 0 afterwards proves that the list
        // was reopened, while the order by number stays as it was.
        emit grid->titleClick(grid->columnOfField(QStringLiteral("rcMasterHolder")));
        QCOMPARE(DM->carnetList.carnets().sql(), QStringLiteral("select * from Ccod order by rFullNum"));
        QCOMPARE(DM->carnetList.carnets().row(), 0);
        QVERIFY(DM->carnetList.carnets().isActive());
    }

    // ---------------------------------------------------------------- new carnet

    void newCarnetFillsTheEditBuffer()
    {
        ShellTestEnv env(kUser, 2);
        env.fx.insertCarnet(carnet(1, 6, kUser));
        env.open();
        // An editor has to be registered, since without one the action stops before it fills the
        // buffer.
        env.main->RegisterView(QStringLiteral("fEdit"), dummyView);
        // The hook replaces the language question; its result must reach buffer.Language
        // unchanged.
        env.main->hooks.ChooseLanguage = [] { return 1036; };
        fList->aNew->trigger();

        const QDate now = QDate::currentDate();
        const store::Carnet &buffer = DM->editBuffer.carnet;
        QCOMPARE(DM->editBuffer.EditMode, emNew);
        QCOMPARE(env.main->ActiveChildForm(), env.main->View(QStringLiteral("fEdit")));
        // Carnet 1 holds id 1 and number 1, so the new one gets 2 for both.
        QCOMPARE(buffer.id, 2);
        QCOMPARE(buffer.GNumber, 2);
        QCOMPARE(buffer.xoqn, QStringLiteral("123"));
        QCOMPARE(buffer.NumLocale, 1);
        QCOMPARE(buffer.CountCountryInput, 1);
        QCOMPARE(buffer.CountCountryTransit, 0);
        QCOMPARE(buffer.Language, 1036);
        // Money is present but empty, while the holder and use fields have no value at all. The
        // two states are different, so each is checked in its own way.
        QVERIFY(buffer.Money);
        QCOMPARE(buffer.Money.value_or(QString()), QString());
        QVERIFY(!buffer.rcMasterHolder);
        QVERIFY(!buffer.rcUse);
        // Valid for a year including the first day: a carnet made on 15 March 2030 would end on 14
        // March 2031.
        QCOMPARE(buffer.GEndDate.value_or(0), qint64(DateToDayNumber(now.addYears(1).addDays(-1))));
        QCOMPARE(buffer.IStartDate.value_or(0), today());
        QCOMPARE(buffer.STATUS, 6);
        QCOMPARE(buffer.UserNameStart.value_or(QString()), kUser);
        QCOMPARE(buffer.UserNameReturn.value_or(QString()), QString());
        QVERIFY(!buffer.gLanguage.value_or(QString()).isEmpty());
        // A GUID in text form with braces: 32 hex digits, 4 hyphens and 2 braces.
        QCOMPARE(buffer.guid.size(), 38);
        // The two-digit year, so 2031 gives 31.
        QCOMPARE(buffer.G, now.year() % 100);
        QCOMPARE(buffer.rFullNum.value_or(QString()), MakeFullNumber(Workstation().xoqn, 2, now));
        // The chamber's name is kept as wide-character bytes, unlike the city, which is plain
        // text.
        QCOMPARE(buffer.xoqName.value_or(QByteArray()), platform::toWideBytes(QStringLiteral("Chambre de commerce de test")));
        QCOMPARE(buffer.xoqCity.value_or(QString()), QStringLiteral("Moscou"));
        QCOMPARE(buffer.created.value_or(0), today());
        QCOMPARE(buffer.LastDate, today());
        QCOMPARE(buffer.CountCountryOutput, 1);
        QCOMPARE(buffer.belay_date.value_or(0), today());
        QCOMPARE(buffer.belay_number.value_or(QString()), QString());
        // A new carnet counts as unmodified, whether the field is absent or 0.
        QCOMPARE(buffer.modified.value_or(0), 0);
    }

    void newCarnetWithoutAFreeNumberOpensNothing()
    {
        ShellTestEnv env(kUser, 2);
        // The range is narrowed to the single number 1, which the carnet inserted below already
        // takes.
        Session().ReferMin = 1;
        Session().ReferMax = 1;
        env.fx.insertCarnet(carnet(1, 6, kUser));
        env.open();
        int editors = 0;
        env.main->RegisterView(QStringLiteral("fEdit"), [&editors](QWidget *parent) {
            ++editors;
            return dummyView(parent);
        });
        bool asked = false;
        env.main->hooks.ChooseLanguage = [&asked] {
            asked = true;
            return 1033;
        };
        fList->aNew->trigger();
        QCOMPARE(editors, 0);
        // The number is looked for before the language question, so the user is not asked anything
        // in vain.
        QVERIFY(!asked);
        QCOMPARE(DM->editBuffer.EditMode, emNone);
    }

    void newCarnetWithoutEditorSaysSo()
    {
        ShellTestEnv env(kUser, 2);
        // No fEdit view is registered here, so the action reports on the help line and leaves the
        // buffer untouched.
        env.open();
        fList->aNew->trigger();
        QCOMPARE(HelpLineText(), NotAvailableText());
        QCOMPARE(DM->editBuffer.EditMode, emNone);
    }

    // ---------------------------------------------------------------- grids

    void wheelMovesOneRow()
    {
        ShellTestEnv env(kAdmin, 1);
        for (int id = 1; id <= 3; ++id)
            env.fx.insertCarnet(carnet(id, 6, kOther));
        env.open();
        TqvDBGrid *grid = fList->DBGridCarnets;
        QCOMPARE(DM->carnetList.carnets().row(), 0);
        // Sends one wheel notch, 120 units, straight to the viewport. A negative delta turns the
        // wheel towards the user and moves down a row.
        const auto turn = [grid](int delta) {
            const QPointF at(10, 10);
            QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(grid->viewport(), &event);
        };
        turn(-120);
        QCOMPARE(DM->carnetList.carnets().row(), 0); // the step comes after the event
        // The step is queued while the wheel event is handled, so the event loop has to run before
        // the row changes.
        QCoreApplication::processEvents();
        QCOMPARE(DM->carnetList.carnets().row(), 1);
        QCOMPARE(grid->currentDataRow(), 1);
        turn(120);
        QCoreApplication::processEvents();
        QCOMPARE(DM->carnetList.carnets().row(), 0);
        // A value of 7 is not a direction, so the cursor stays although there are rows below it.
        fList->GetMessageGoBaseC(7);
        QCOMPARE(DM->carnetList.carnets().row(), 0);
    }

    void gridsFollowTheCurrentCarnet()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 6, kOther));
        // Carnet 1 has no goods and carnet 2 has two, so the row count of the goods grid tells
        // which carnet it follows.
        env.fx.insertCarnet(carnet(2, 6, kOther));
        goods(env.fx, 2, 1, QStringLiteral("1"), 1, QStringLiteral("FR"));
        goods(env.fx, 2, 2, QStringLiteral("2"), 1, QStringLiteral("FR"));
        env.open();
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(fList->DBGridGoods->model()->rowCount(), 0);
        // Moving the data set moves the grid; selecting a row in the grid further down tests the
        // opposite direction.
        DM->carnetList.carnets().next();
        QCOMPARE(fList->DBGridCarnets->currentDataRow(), 1);
        QCOMPARE(fList->DBGridGoods->model()->rowCount(), 2);
        fList->DBGridCarnets->selectRow(0);
        QCOMPARE(DM->carnetList.carnets().row(), 0);
        // The window follows the current carnet too.
        QVERIFY(env.main->windowTitle().endsWith(MakeFullNumber(Workstation().xoqn, 1, QDate::currentDate())));
    }

    void doubleClickEditsOrViews()
    {
        ShellTestEnv env(kAdmin, 1);
        env.fx.insertCarnet(carnet(1, 7, kAdmin));
        env.fx.insertCarnet(carnet(2, 6, kAdmin));
        env.open();
        env.main->RegisterView(QStringLiteral("fEdit"), dummyView);
        int views = 0;
        // Viewing is registered as an operation rather than a view, so it is counted without any
        // widget being made.
        env.main->RegisterOperation(QStringLiteral("aView"), [&views] { ++views; });
        QVERIFY(ShellTestEnv::locate(1));
        fList->DBGridCarnetsDblClick();
        QCOMPARE(views, 1);
        // The editor is created on first use, so a null view shows that the issued carnet was not
        // opened for editing.
        QVERIFY(!env.main->View(QStringLiteral("fEdit")));
        QVERIFY(ShellTestEnv::locate(2));
        fList->DBGridCarnetsDblClick();
        // The project went to the editor; the counter still at 1 shows that it was not viewed as
        // well.
        QCOMPARE(views, 1);
        QCOMPARE(DM->editBuffer.EditMode, emEdit);
        QCOMPARE(DM->editBuffer.EditId, 2);
        QCOMPARE(env.main->ActiveChildForm(), env.main->View(QStringLiteral("fEdit")));
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestListForm)
#include "tst_ListForm.moc"
