/*
 * Runs the carnet search from the criteria window to its marks, list, counters and Word document.
 * A search writes TRUE or FALSE into pFilter of Ccod, and the list then shows the carnets marked
 * TRUE. A typical case fills the database before opening the main window, calls aListExecute to
 * clear an earlier result, connects a TfSearch to the main window, sets criteria and calls
 * aOkExecute. The helpers read the outcome from the database and from the list separately, since
 * the two have to agree. DM and fList are globals shared by the window, the helpers and the cases.
 */
#include "carnet/SearchDocumentName.h"
#include "carnet/SearchForm.h"
#include "carnet/WarnForm.h"
#include "globals/DayNumbers.h"
#include "platform/BackgroundWork.h"
#include "platform/DocxDocument.h"
#include "platform/ZipMember.h"

#include "ShellTestEnv.h"
#include "support/FileHeldDuringWork.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

const QString kAdmin = QStringLiteral("Главный");

// Dates are stored in the carnets as day numbers, so limits and stored values can be written as
// offsets from today.
qint64 today()
{
    return DateToDayNumber(QDate::currentDate());
}

// The picker's side of the same offsets: day(-50) is the date that a carnet stores as today() -
// 50.
QDate day(qint64 offset)
{
    return QDate::currentDate().addDays(offset);
}

// Builds one row for Ccod. The serial is padded in the full number only: year 24 and number 42
// give RU/123/24/0042. The holder is passed as bytes because it may be plain text or RTF. LastDate
// differs for each id, so the carnets are not tied on it.
CarnetFixture::Values carnet(int id, int g, int number, int status, const QString &expert, const QByteArray &holder,
                             qint64 validEnd, qint64 issued)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("G"), g},
            {QStringLiteral("GNumber"), number},
            {QStringLiteral("xoqn"), QStringLiteral("123")},
            {QStringLiteral("STATUS"), status},
            {QStringLiteral("UserNameStart"), expert},
            {QStringLiteral("rFullNum"), QStringLiteral("RU/123/%1/%2").arg(g).arg(number, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("rcMasterHolder"), holder},
            {QStringLiteral("GEndDate"), validEnd},
            {QStringLiteral("IStartDate"), issued},
            {QStringLiteral("LastDate"), today() - id}};
}

// Adds goods row n to carnet idC, with the row number stored both as a number and as text.
void goods(CarnetFixture &fx, int idC, int n, const QByteArray &text)
{
    fx.insertGoods(idC, {{QStringLiteral("Intf1Num"), n}, {QStringLiteral("f1Num"), QString::number(n)},
                         {QStringLiteral("rcf2Goods"), text}});
}

// Four carnets of different years, numbers, states, holders, experts, dates and goods.
void fillCarnets(CarnetFixture &fx)
{
    // The values are chosen so that each criterion separates the carnets. As four digits the
    // numbers are 0042, 1542, 0500 and 0599; three years begin with 1; two carnets are still valid
    // and two have run out; one holder is RTF and one contains a quote and a percent sign.
    // Changing a value here changes expected ids in many cases.
    fx.insertCarnet(carnet(1, 24, 42, 7, QStringLiteral("Петров"), "Acme Trading", today() + 10, today() - 100));
    fx.insertCarnet(carnet(2, 15, 1542, 6, QStringLiteral("Сидоров"), "Beta 100% 'quoted' Ltd", today() - 5, today() - 400));
    fx.insertCarnet(carnet(3, 19, 500, 9, QStringLiteral("Петрова"), "{\\rtf1\\ansi Gamma\\par}", today() + 400, today() - 10));
    fx.insertCarnet(carnet(4, 10, 599, 8, QStringLiteral("Иванов"), "Delta", today() - 1, today() - 50));
    // Apples and pears stand in two rows for carnet 1 and in one row for carnet 3. Carnet 4 gets
    // no goods at all.
    goods(fx, 1, 1, "Red apples");
    goods(fx, 1, 2, "Green pears");
    goods(fx, 2, 1, "Blue cars");
    goods(fx, 3, 1, "apples and pears");
}

// Asks the table itself for the marks, so an error in the list's query cannot hide an error in the
// marking.
QList<int> marked(const QString &value)
{
    QList<int> ids;
    QSqlQuery q = DM->ASQLite3DBd.exec(QStringLiteral("select id from Ccod where pFilter = '%1' order by id").arg(value));
    while (q.next())
        ids.append(q.value(0).toInt());
    return ids;
}

// Walks the open list, which leaves its cursor at the end. The ids are sorted because the list has
// an order of its own that these cases do not test.
QList<int> listIds()
{
    QList<int> ids;
    for (DM->carnetList.carnets().first(); !DM->carnetList.carnets().eof(); DM->carnetList.carnets().next())
        ids.append(DM->carnetList.carnets().value(QStringLiteral("id")).toInt());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A picker that is hidden sets no limit. A new window begins with date limits in force, as the
// case "dates as created" shows, so a case about other criteria has to call this first.
void hideAllDates(TfSearch &s)
{
    for (QDateEdit *picker : {s.dtpBegin, s.dtpEnd, s.dtpIssuedBegin, s.dtpIssuedEnd})
        s.ShowCalendar(picker, false);
}

// Returns the conditions stored by the last search as "name=value", in their stored order. Rows
// without a value end in the equals sign.
QStringList options()
{
    QStringList rows;
    platform::ClientDataSet &ds = DM->cdsSearchOptions;
    for (ds.first(); !ds.eof(); ds.next())
        rows.append(ds.value(QStringLiteral("OptionName")).toString() + QLatin1Char('=')
                    + ds.value(QStringLiteral("Value")).toString());
    return rows;
}

// QFile::copy does not overwrite an existing file, so any earlier template is removed first.
void installTemplate(CarnetFixture &fx)
{
    const QString source = qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/SearchTemplate.docx");
    QFile::remove(fx.dataFile(QStringLiteral("SearchTemplate.docx")));
    QVERIFY(QFile::copy(source, fx.dataFile(QStringLiteral("SearchTemplate.docx"))));
}

// count carnets out (status 7), ids from 1, the holder "Holder <id % 7>", written in one statement.
void carnetsOut(int count)
{
    // The recursive part counts from 1 to count and gives one row per number. arg() fills %1 to %3
    // but leaves "i % 7" alone, since a blank follows that percent sign. The holder is cast to
    // BLOB to match the bytes the other carnets store, and pFilter starts as TRUE, so each carnet
    // counts as found before the first search.
    DM->ASQLite3DBd.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO Ccod (id, GNumber, xoqn, NumLocale, CountCountryInput, CountCountryTransit, Language, STATUS, "
        "pFilter, guid, G, LastDate, CountCountryOutput, rFullNum, UserNameStart, rcMasterHolder, GEndDate, IStartDate) "
        "SELECT i, i, '123', 1, 1, 0, 1033, 7, 'TRUE', 'g' || i, 24, i, 1, 'RU/123/24/' || i, 'Петров', "
        "CAST('Holder ' || (i % 7) AS BLOB), %2, %3 FROM n").arg(count).arg(today() + 100).arg(today() - 10));
}

} // namespace

class TestSearchForm : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture
private slots:
    // Runs before each case. The 123 is the same number that the carnets made here carry in xoqn
    // and in their full numbers.
    void init() { Session().SetIdentity(TWorkstationIdentity{QStringLiteral("123")}); }

    void criteria()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        TfMain &main = env.open();

        // One search: set fills the window, and found holds the expected ids in ascending order,
        // because marked() and listIds() both return them that way.
        struct Case
        {
            const char *name;
            std::function<void(TfSearch &)> set;
            QList<int> found;
        };
        const QList<Case> cases{
            {"nothing entered", [](TfSearch &) {}, {1, 2, 3, 4}},
            {"dates as created", [](TfSearch &) {}, {2, 4}}, // pickers shown again below
            {"number, second digit",
             [](TfSearch &s) {
                 // Only the second position is typed, and the others stay open. 1542, 0500 and
                 // 0599 have a 5 there; 0042 does not.
                 s.Nc4->setCursorPosition(1);
                 QTest::keyClicks(s.Nc4, QStringLiteral("5"));
             },
             {2, 3, 4}},
            {"number, all digits", [](TfSearch &s) { QTest::keyClicks(s.Nc4, QStringLiteral("0042")); }, {1}},
            {"year, first digit", [](TfSearch &s) { QTest::keyClicks(s.Nc3, QStringLiteral("1")); }, {2, 3, 4}},
            {"holder in any case", [](TfSearch &s) { s.MemoHolderMaster->setPlainText(QStringLiteral("cME")); }, {1}},
            {"holder in rich text", [](TfSearch &s) { s.MemoHolderMaster->setPlainText(QStringLiteral("gamma")); }, {3}},
            {"quotes and percent literally",
             [](TfSearch &s) { s.MemoHolderMaster->setPlainText(QStringLiteral("100% 'quoted'")); }, {2}},
            {"percent is no wildcard", [](TfSearch &s) { s.MemoHolderMaster->setPlainText(QStringLiteral("a%")); }, {}},
            {"expert, Cyrillic in any case", [](TfSearch &s) { s.EditExpert->setText(QStringLiteral("ПЕТР")); }, {1, 3}},
            {"status project", [](TfSearch &s) { s.ComboBoxStatus->setCurrentIndex(4); }, {2}},
            {"status returned", [](TfSearch &s) { s.ComboBoxStatus->setCurrentIndex(2); }, {3}},
            {"status not returned", [](TfSearch &s) { s.ComboBoxStatus->setCurrentIndex(3); }, {4}},
            {"two goods rows",
             [](TfSearch &s) {
                 // Row 1 is left blank and must not count as a condition. The two texts may be in
                 // different goods rows of a carnet, as for carnet 1, or in the same one, as for
                 // carnet 3.
                 s.StringGridGoods->item(0, 0)->setText(QStringLiteral("APPLES"));
                 s.StringGridGoods->item(2, 0)->setText(QStringLiteral("pears"));
             },
             {1, 3}},
            {"goods of two carnets", [](TfSearch &s) {
                 // Apples belong to carnets 1 and 3 and cars to carnet 2. All the goods entered
                 // have to be found in the same carnet, so nothing matches.
                 s.StringGridGoods->item(0, 0)->setText(QStringLiteral("apples"));
                 s.StringGridGoods->item(1, 0)->setText(QStringLiteral("cars"));
             }, {}},
            {"validity from today",
             [](TfSearch &s) {
                 // The last days of validity are +10 and +400 for carnets 1 and 3, against -5 and
                 // -1 for the other two.
                 s.ShowCalendar(s.dtpBegin, true);
                 s.dtpBegin->setDate(day(0));
             },
             {1, 3}},
            {"issued from, boundary day counts",
             [](TfSearch &s) {
                 s.ShowCalendar(s.dtpIssuedBegin, true);
                 s.dtpIssuedBegin->setDate(day(-50));
             },
             {3, 4}},
            {"issued up to",
             [](TfSearch &s) {
                 // Carnet 1 was issued exactly 100 days ago and still counts, so the upper limit
                 // includes its own day just as the lower one does.
                 s.ShowCalendar(s.dtpIssuedEnd, true);
                 s.dtpIssuedEnd->setDate(day(-100));
             },
             {1, 2}},
        };
        for (const Case &c : cases) {
            // Ends the previous round's result. Without it the marks left by one search would be
            // there when the next begins.
            main.aListExecute();
            QCOMPARE(marked(QStringLiteral("FALSE")), QList<int>());
            // A new window for each case, so no criterion is carried over from the one before.
            TfSearch search(DM->Services());
            main.ConnectSearch(search);
            // The name is wrapped in QByteArray to compare the characters; comparing two char
            // pointers would compare addresses. This row is recognised by its name, so renaming it
            // would hide its pickers and change its result.
            if (QByteArray(c.name) != "dates as created")
                hideAllDates(search);
            c.set(search);
            search.aOkExecute();
            // The marks are read straight after the call: aOkExecute returns only when the search
            // is finished. On a failure the name of the case and the number pattern are printed.
            QVERIFY2(marked(QStringLiteral("TRUE")) == c.found,
                     qPrintable(QString::fromLatin1(c.name) + QLatin1Char(' ') + search.Criteria().number));
            QVERIFY2(listIds() == c.found, c.name);
            QCOMPARE(search.result(), int(QDialog::Accepted));
        }
    }

    void countsOptionsAndList()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        TfMain &main = env.open();
        main.aListExecute();
        TfSearch search(DM->Services());
        main.ConnectSearch(search);
        hideAllDates(search);
        search.ShowCalendar(search.dtpEnd, true);
        search.dtpEnd->setDate(QDate(2030, 1, 2));
        // Leaves the year's second digit open, which rules out carnet 1 of year 24. The "a" in the
        // holder then fits the remaining three, and the "e" in the goods drops carnet 4.
        QTest::keyClicks(search.Nc3, QStringLiteral("1"));
        search.MemoHolderMaster->setPlainText(QStringLiteral("a"));
        search.StringGridGoods->item(4, 0)->setText(QStringLiteral("e"));
        search.aOkExecute();

        // Carnet 4 has no goods, carnet 1 is of another year.
        QCOMPARE(marked(QStringLiteral("TRUE")), (QList<int>{2, 3}));
        // Four carnets are stored, yet the total expected is 3. wordExport, which sets only a
        // goods condition, expects 3 as well, so the total does not follow from the year typed
        // here.
        QCOMPARE(main.msAll->text(), QStringLiteral("Всего карнетов: 3"));
        QCOMPARE(main.msS->text(), QStringLiteral("Найдено карнетов: 2"));
        QVERIFY(main.msAll->isVisible() && main.msS->isVisible() && main.msSpace->isVisible());
        QVERIFY(fList->SearchButtonsVisible());
        // While a result is shown, the list runs on a query of its own and not on its usual one.
        QCOMPARE(DM->carnetList.carnets().sql(), SearchResultListSql());
        const QString shortDate = DayNumberToShortDate(qint64(DateToDayNumber(QDate(2030, 1, 2))));
        // The order is fixed: the two counts, a heading, then the conditions indented by four
        // blanks. A half-filled year appears as "1?". The status is listed even though it was not
        // chosen, while other untouched criteria, such as the expert, are left out.
        QCOMPARE(options(), (QStringList{QStringLiteral("Всего карнетов: 3="), QStringLiteral("Найдено карнетов: 2="),
                                         QStringLiteral("Список поисковых условий, накладываемых при отборе.="),
                                         QStringLiteral("    Год выдачи=1?"),
                                         QStringLiteral("    Действителен до (По)=") + shortDate,
                                         QStringLiteral("    Наименование держателя=a"),
                                         QStringLiteral("    Статус=нет данных"), QStringLiteral("    Товар=e")}));

        // The list action ends the result: every carnet found again, the default order, no counts.
        main.aListExecute();
        QCOMPARE(marked(QStringLiteral("TRUE")), (QList<int>{1, 2, 3, 4}));
        QVERIFY(DM->carnetList.query().isDefaultOrder());
        QVERIFY(!main.msAll->isVisible() && !main.msS->isVisible());
        QVERIFY(!fList->SearchButtonsVisible());
        QCOMPARE(listIds(), (QList<int>{1, 2, 3, 4}));
    }

    // The search runs off the window's thread: meanwhile its criteria controls answer, while its
    // buttons, its closing and whatever writes the carnets wait for the result.
    void windowAnswersWhileTheSearchRuns()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        TfMain &main = env.open();
        main.aListExecute();
        TfSearch search(DM->Services(), &main);
        main.ConnectSearch(search);
        hideAllDates(search);
        // An "e" occurs in the holders of carnets 1, 2 and 4 but not in Gamma, so these three are
        // expected at the end.
        search.MemoHolderMaster->setPlainText(QStringLiteral("e"));
        search.show();
        // Another connection holds the file from the moment the search starts: its reading waits
        // until the check below lets go.
        QMap<QString, bool> during;
        // The callback runs while the search is waiting for the file. It only collects what it
        // sees, because a failing check inside it would leave the lambda and not the case; the map
        // is compared as a whole after the search.
        FileHeldDuringWork held(QStringLiteral("tst_SearchForm_other"), DM->ASQLite3DBd.databaseFile(), &search, [&] {
            during[QStringLiteral("ok")] = search.findChild<QPushButton *>(QStringLiteral("ButtonOk"))->isEnabled();
            during[QStringLiteral("cancel")] = search.aCancel->isEnabled();
            search.reject();
            during[QStringLiteral("open after reject")] = search.isVisible();
            // Changed in the middle of the search to show that the criteria were read at its
            // start. Carnet 3 is the only one with this status and has no "e" in its holder, so
            // using the new value would find nothing.
            search.ComboBoxStatus->setCurrentIndex(2);
            during[QStringLiteral("combo answers")] = search.ComboBoxStatus->currentIndex() == 2;
            during[QStringLiteral("list action")] = main.aList->isEnabled();
            during[QStringLiteral("archive copy")] = main.aExport->isEnabled();
            during[QStringLiteral("new carnet")] = fList->aNew->isEnabled();
            // Closing the main window has to be refused as well, since the search still works on
            // its data; the message checked below tells the user to wait.
            main.close();
            during[QStringLiteral("main open after close")] = main.isVisible();
        });
        search.aOkExecute();
        held.release();

        QCOMPARE(during, (QMap<QString, bool>{{QStringLiteral("ok"), false},
                                              {QStringLiteral("cancel"), false},
                                              {QStringLiteral("open after reject"), true},
                                              {QStringLiteral("combo answers"), true},
                                              {QStringLiteral("list action"), false},
                                              {QStringLiteral("archive copy"), false},
                                              {QStringLiteral("new carnet"), false},
                                              {QStringLiteral("main open after close"), true}}));
        // The list may be empty if nothing was shown, and constLast() must not be called then. The
        // empty text makes the comparison fail with a readable message.
        const auto &messages = env.fx.dialogs.messages();
        QCOMPARE(messages.isEmpty() ? QString() : messages.constLast().text,
                 QStringLiteral("Дождитесь окончания текущей операции!"));
        // The criteria read when the search began hold; the result is shown and all is free again.
        QCOMPARE(search.result(), int(QDialog::Accepted));
        QCOMPARE(marked(QStringLiteral("TRUE")), (QList<int>{1, 2, 4}));
        QVERIFY(options().contains(QStringLiteral("    Статус=нет данных")));
        QCOMPARE(DM->carnetList.carnets().sql(), SearchResultListSql());
        QVERIFY(DM->carnetList.carnets().isActive());
        QVERIFY(main.aList->isEnabled() && main.aExport->isEnabled() && fList->aNew->isEnabled());
        QVERIFY(search.findChild<QPushButton *>(QStringLiteral("ButtonOk"))->isEnabled());
    }

    // The date limits are applied in SQL before the matcher: a missing date counts as day 0 there
    // too, and a carnet outside the limits is marked as well as one the matcher refuses.
    void missingDatesCountAsDayZero()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        env.fx.insertCarnet(carnet(5, 24, 7, 7, QStringLiteral("Петров"), "Acme", 0, today() - 1));
        // Replaces the 0 given above with a real NULL, which SQL comparisons treat differently: a
        // plain comparison with NULL is never true, so the query has to turn it into 0 itself.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set GEndDate = NULL where id = 5"));
        TfMain &main = env.open();
        struct Case
        {
            bool upTo;
            QDate date;
            QList<int> found;
        };
        // Up to yesterday finds carnet 4 on its last day, carnet 2, and carnet 5 with its missing
        // date taken as 0. From 1 January 1900 leaves out only carnet 5, because day 0 lies before
        // that date.
        const QList<Case> cases{{true, day(-1), {2, 4, 5}}, {false, QDate(1900, 1, 1), {1, 2, 3, 4}}};
        for (const Case &c : cases) {
            main.aListExecute();
            TfSearch search(DM->Services());
            main.ConnectSearch(search);
            hideAllDates(search);
            QDateEdit *picker = c.upTo ? search.dtpEnd : search.dtpBegin;
            search.ShowCalendar(picker, true);
            picker->setDate(c.date);
            search.aOkExecute();
            QCOMPARE(marked(QStringLiteral("TRUE")), c.found);
        }
        // Carnets 1 and 5 both have Acme as holder, so the text alone would find two. The missing
        // date keeps carnet 5 below the limit, and it must end up marked FALSE like those refused
        // by the text.
        main.aListExecute();
        TfSearch search(DM->Services());
        main.ConnectSearch(search);
        hideAllDates(search);
        search.MemoHolderMaster->setPlainText(QStringLiteral("acme"));
        search.ShowCalendar(search.dtpBegin, true);
        search.dtpBegin->setDate(day(0));
        search.aOkExecute();
        QCOMPARE(marked(QStringLiteral("TRUE")), QList<int>{1});
    }

    void ordinaryUserSearchesOwnCarnets()
    {
        // The name holds quotes and a piece of SQL and has to be compared as plain text. Put into
        // a statement unquoted, its last part would be true for every carnet, and the list would
        // show more than carnet 5.
        const QString user = QStringLiteral("Петров' OR '1'='1");
        ShellTestEnv env(user, 2);
        fillCarnets(env.fx);
        env.fx.insertCarnet(carnet(5, 24, 43, 7, user, "Own holder", today() + 10, today() - 1));
        TfMain &main = env.open();
        main.aListExecute();
        TfSearch search(DM->Services());
        main.ConnectSearch(search);
        // For an ordinary user the expert is preset to the user's own name and cannot be edited.
        QVERIFY(!search.EditExpert->isEnabled());
        QCOMPARE(search.EditExpert->text(), user);
        hideAllDates(search);
        search.aOkExecute();
        QCOMPARE(listIds(), QList<int>{5});
        QCOMPARE(main.msS->text(), QStringLiteral("Найдено карнетов: 1"));
        QCOMPARE(main.msAll->text(), QStringLiteral("Всего карнетов: 1"));
        QCOMPARE(marked(QStringLiteral("FALSE")), QList<int>()); // others' carnets are not touched
    }

    void cancelAndHelpThroughTheMainWindow()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        TfMain &main = env.open();
        QUrl help;
        // Takes the place of opening the help, so the address can be checked; returning true
        // reports success.
        main.hooks.OpenHelp = [&help](const QUrl &url) {
            help = url;
            return true;
        };
        // The search action creates its window through this factory, which is why the answers
        // below may cast the dialog to TfSearch.
        main.RegisterDialog(QStringLiteral("fSearch"), [](QWidget *parent) { return new TfSearch(DM->Services(), parent); });

        // The function stands in for the user when the dialog is run. It enters a criterion, asks
        // for help and cancels, and the dialog's result goes back to the main window.
        env.fx.dialogs.answerDialog([](QDialog *d) {
            auto *s = static_cast<TfSearch *>(d);
            s->MemoHolderMaster->setPlainText(QStringLiteral("acme"));
            s->aHelpContext->trigger();
            s->aCancel->trigger();
            return d->result();
        });
        main.aSearchExecute();
        // Cancelling must not have started a search: no carnet has been marked FALSE, although a
        // holder was already entered.
        QCOMPARE(marked(QStringLiteral("FALSE")), QList<int>());
        QVERIFY(!fList->SearchButtonsVisible());
        QVERIFY(help.toLocalFile().endsWith(QStringLiteral("/help/poisk.html")));

        // The dialog is kept: the criteria of the last time are still there.
        env.fx.dialogs.answerDialog([](QDialog *d) {
            // A check macro cannot be used here, because it returns nothing and this lambda has to
            // return a result. Rejecting instead leaves the search undone, and the comparison of
            // the list below fails.
            auto *s = static_cast<TfSearch *>(d);
            if (s->MemoHolderMaster->toPlainText() != QStringLiteral("acme"))
                return int(QDialog::Rejected);
            // The date limits of a new window are still in force and would shut out carnet 1,
            // whose validity lies in the future.
            for (QDateEdit *picker : {s->dtpBegin, s->dtpEnd, s->dtpIssuedBegin, s->dtpIssuedEnd})
                s->ShowCalendar(picker, false);
            s->aOk->trigger();
            return d->result();
        });
        main.aSearchExecute();
        QCOMPARE(listIds(), QList<int>{1});
        QVERIFY(fList->SearchButtonsVisible());
    }

    void pickersFillTheMemosInTheSearchLanguage()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        TfSearch search(DM->Services());
        main.ConnectSearch(search);
        // Records part and language of each question in order; the whole sequence is compared at
        // the end.
        QList<QPair<int, int>> asked;
        // The name is handed over as RTF while the memo is expected to show plain "Name", so the
        // conversion is tested along with the picking.
        search.PickParty = [&asked](int part, int lang, QByteArray *name, QByteArray *address) {
            asked.append({part, lang});
            *name = "{\\rtf1\\ansi Name\\par}";
            *address = "Street";
            return true;
        };
        search.PickPhrase = [&asked](int part, int lang, QByteArray *phrase) {
            asked.append({part, lang});
            *phrase = "Phrase";
            return true;
        };
        search.HolderPick();
        QCOMPARE(search.MemoHolderMaster->toPlainText(), QStringLiteral("Name"));
        QCOMPARE(search.MemoHolderAddress->toPlainText(), QStringLiteral("Street"));
        // Changing the language empties the fields, as texts picked in the old one would no longer
        // fit. Later picks must ask with the new id.
        search.SetSearchLanguage(1036);
        QVERIFY(search.MemoHolderMaster->toPlainText().isEmpty());
        search.RepresPick();
        search.UsePick();
        // A picked phrase goes into the current row of the grid, so the row has to be chosen
        // before the pick.
        search.StringGridGoods->setCurrentCell(3, 0);
        search.GoodsPick();
        QCOMPARE(search.MemoRepresMaster->toPlainText(), QStringLiteral("Name"));
        QCOMPARE(search.MemoUse->toPlainText(), QStringLiteral("Phrase"));
        QCOMPARE(search.StringGridGoods->item(3, 0)->text(), QStringLiteral("Phrase"));
        // Parties and phrases number their parts separately: 2 is the representative when a party
        // is asked for and the use when a phrase is. Only the first question came before the
        // change of language.
        QCOMPARE(asked, (QList<QPair<int, int>>{{1, 1033}, {2, 1036}, {2, 1036}, {1, 1036}}));
        QVERIFY(!search.GoodsGridEmpty());
        // Clears the current row only. Row 3 was the only one filled, so the grid is empty
        // afterwards.
        search.GoodsRowClear();
        QVERIFY(search.GoodsGridEmpty());
    }

    void wordExport()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        installTemplate(env.fx);
        TfMain &main = env.open();
        main.aListExecute();
        TfSearch search(DM->Services());
        main.ConnectSearch(search);
        hideAllDates(search);
        search.StringGridGoods->item(0, 0)->setText(QStringLiteral("apples"));
        search.aOkExecute();

        QTemporaryDir dir;
        // Given without an extension on purpose; the export has to add .docx before it writes and
        // opens the file.
        const QString target = dir.filePath(QStringLiteral("result"));
        QUrl opened;
        fList->OpenDocument = [&opened](const QUrl &url) {
            opened = url;
            return true;
        };
        env.fx.dialogs.answerPath(target);
        fList->aSearchWord->trigger();
        QCOMPARE(opened.toLocalFile(), target + QStringLiteral(".docx"));

        platform::DocxDocument doc;
        doc.load(target + QStringLiteral(".docx"));
        // The template has three tables: the heading, the carnets found and the search conditions.
        // Tables, rows and cells are counted from 1.
        QCOMPARE(doc.tableCount(), 3);
        // The identity file has rows only for the carnet languages: the heading takes the first.
        QCOMPARE(doc.cellText(1, 1, 1), QStringLiteral("Test Chamber of Commerce"));
        // Header, carnet 1 with its two goods rows, carnet 3 with its one.
        QCOMPARE(doc.rowCount(2), 1 + 3 + 2);
        // Carnet 1 fills rows 2 to 4, so the number of carnet 3 stands in row 5.
        QSet<QString> numbers{doc.cellText(2, 2, 1), doc.cellText(2, 5, 1)};
        QCOMPARE(numbers, (QSet<QString>{QStringLiteral("RU/123/24/0042"), QStringLiteral("RU/123/19/0500")}));
        // Reads the document's XML directly, because these texts only have to occur somewhere and
        // their cell does not matter. "Gamma" comes from a holder stored as RTF.
        const QString xml = QString::fromUtf8(
            platform::readZipMember(target + QStringLiteral(".docx"), QStringLiteral("word/document.xml"), QByteArray()));
        QVERIFY(xml.contains(QStringLiteral("Red apples")));
        QVERIFY(xml.contains(QStringLiteral("Gamma")));
        QVERIFY(xml.contains(QStringLiteral("АРМ № ")));
        // The third table repeats the stored conditions row for row, with the name in column 2,
        // its indent kept, and the value in column 3.
        QCOMPARE(doc.rowCount(3), options().size());
        QCOMPARE(doc.cellText(3, 1, 2), QStringLiteral("Всего карнетов: 3"));
        QCOMPARE(doc.cellText(3, options().size(), 2), QStringLiteral("    Товар"));
        QCOMPARE(doc.cellText(3, options().size(), 3), QStringLiteral("apples"));
        QVERIFY(env.fx.dialogs.messages().isEmpty());

        // Cancelling the file choice writes nothing.
        opened.clear();
        // An empty path stands for a cancelled file dialog. opened was cleared just before, so the
        // address of the first export cannot be taken for a new one.
        env.fx.dialogs.answerPath(QString());
        fList->aSearchWord->trigger();
        QVERIFY(opened.isEmpty());
    }

    void searchDocumentFileName_data()
    {
        QTest::addColumn<QStringList>("conditions"); // name, value, name, value, ...
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing searched") << QStringList() << "Поиск карнетов 17.12.2026.docx";
        // A pair with an empty value, such as the count, does not get into the name. With no pair
        // left, as in the row above, the brackets are dropped too.
        QTest::newRow("conditions with values only")
            << QStringList{"Всего карнетов: 3", "", "    Товар", "apples", "Статус", "выдан"}
            << "Поиск карнетов (Товар apples; Статус выдан) 17.12.2026.docx";
        // Forbidden characters, tabs and line breaks become blanks, and several in a row shrink to
        // one: RU/123/24:*?"0007" turns into RU 123 24 0007. Blanks at the end are removed.
        QTest::newRow("characters a file name cannot hold")
            << QStringList{"Номер", "RU/123/24:*?\"0007\"", "Владелец", "ООО \t<Ромашка>|\n"}
            << "Поиск карнетов (Номер RU 123 24 0007; Владелец ООО Ромашка) 17.12.2026.docx";
        // The value is 164 characters long, four times a phrase of 41. The cut falls between two
        // words and is marked with a single ellipsis character.
        QTest::newRow("long conditions cut at a word")
            << QStringList{"Владелец", QStringLiteral("Общество с ограниченной ответственностью ").repeated(4)}
            << "Поиск карнетов (Владелец Общество с ограниченной ответственностью Общество с ограниченной…) 17.12.2026.docx";
    }
    void searchDocumentFileName()
    {
        QFETCH(QStringList, conditions);
        QFETCH(QString, expected);
        QList<QPair<QString, QString>> pairs;
        // Takes the texts in pairs and trims the indent that the stored condition names carry. A
        // name without a value at the end would be skipped.
        for (int i = 0; i + 1 < conditions.size(); i += 2)
            pairs.append({conditions.at(i).trimmed(), conditions.at(i + 1)});
        QCOMPARE(SearchDocumentFileName(pairs, QDate(2026, 12, 17)), expected);
    }

    // The warnings view lists the carnets out a page at a time and leaves no statement open between
    // pages: the search's marks, written on a connection of its own, are never held off by it.
    void searchWithTheWarningsViewOpen_data()
    {
        QTest::addColumn<int>("out");
        // A page holds 256 carnets, so 300 needs just one more page and 10 000 needs many.
        QTest::newRow("300 out") << 300;
        QTest::newRow("10 000 out") << 10000;
    }
    void searchWithTheWarningsViewOpen()
    {
        QFETCH(int, out);
        ShellTestEnv env(kAdmin, 1);
        carnetsOut(out);
        TfMain &main = env.open();
        main.aListExecute();
        auto *warn = new TfWarn(DM->ASQLite3DBd, &main);
        warn->TntFormShow();
        QVERIFY(warn->QueryTop->isActive() && warn->QueryBottom->isActive());
        // Only the first page has been fetched at this point, 256 rows for either count.
        QCOMPARE(warn->QueryTop->model()->rowCount(), qMin(out, 256));
        // Another connection may take the file for writing while the view shows its lists.
        {
            // "begin immediate" asks SQLite for the write lock at once and not at the first
            // change, so a lock held elsewhere would show up here. The rollback gives it back with
            // nothing written, and the block ends before the search needs the lock.
            const auto other = platform::BackgroundWork::openConnection(DM->ASQLite3DBd.databaseFile());
            other->exec(QStringLiteral("begin immediate"));
            other->exec(QStringLiteral("rollback"));
        }
        TfSearch search(DM->Services(), &main);
        main.ConnectSearch(search);
        hideAllDates(search);
        // Typed in lower case, it fits the carnets whose id leaves 3 when divided by 7; the other
        // holders have a different digit.
        search.MemoHolderMaster->setPlainText(QStringLiteral("holder 3"));
        search.aOkExecute();
        // For 300 carnets this is 304 / 7 = 43, with 297 as the last id; for 10 000 it is 10004 /
        // 7 = 1429, with 9999 as the last.
        const int found = (out + 4) / 7; // ids 3, 10, 17, ...
        QVERIFY(env.fx.dialogs.messages().isEmpty());
        QCOMPARE(main.msS->text(), QStringLiteral("Найдено карнетов: %1").arg(found));
        QCOMPARE(marked(QStringLiteral("TRUE")).size(), found);
        QCOMPARE(DM->carnetList.carnets().recordCount(), found);
        // The view still scrolls through the whole list.
        QCOMPARE(warn->QueryTop->recordCount(), out);
        // Deleted by hand while the main window and the database are still there; its parent would
        // otherwise keep it until the main window goes.
        delete warn;
    }

    // A failure of the search's work off the window's thread is shown, not only logged.
    void aFailingSearchIsShown()
    {
        ShellTestEnv env(kAdmin, 1);
        fillCarnets(env.fx);
        // Makes each change of pFilter fail, which is the step where a search stores its result.
        // Reading still works, so the list can be opened and the error comes from the search
        // alone.
        DM->ASQLite3DBd.exec(QStringLiteral(
            "CREATE TRIGGER injected BEFORE UPDATE OF pFilter ON Ccod BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
        TfMain &main = env.open();
        main.aListExecute();
        TfSearch search(DM->Services(), &main);
        main.ConnectSearch(search);
        hideAllDates(search);
        search.MemoHolderMaster->setPlainText(QStringLiteral("acme"));
        search.aOkExecute();
        const auto &messages = env.fx.dialogs.messages();
        // Exactly one message for the whole case: opening the list beforehand must not have set
        // off the trigger, and the failure must not be reported twice.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().kind, platform::MsgKind::Error);
        QVERIFY2(messages.first().text.startsWith(QStringLiteral("произошла ошибка: ")), qPrintable(messages.first().text));
        QVERIFY(messages.first().text.contains(QStringLiteral("injected failure")));
        QCOMPARE(env.fx.events.eventsWithId(0x40000103).size(), 1);
        // The list must be open again after the failure, so that the user can go on working with
        // it.
        QVERIFY(DM->carnetList.carnets().isActive());
    }

    void legacyTemplateIsRefused()
    {
        ShellTestEnv env(kAdmin, 1);
        TfMain &main = env.open();
        main.aListExecute();
        // Leaves only a template under the old name, so the export has to notice the .doc file and
        // say that a .docx is needed.
        QFile::remove(env.fx.dataFile(QStringLiteral("SearchTemplate.docx")));
        QFile legacy(env.fx.dataFile(QStringLiteral("SearchTemplate.doc")));
        QVERIFY(legacy.open(QIODevice::WriteOnly));
        // The zeros bring the content to 512 bytes. The copy made further down keeps these bytes
        // under the new name, so there only the content can give the old format away.
        legacy.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0'));
        // Closing writes the buffered bytes to disk; the copy below would otherwise risk missing
        // them.
        legacy.close();
        bool opened = false;
        // The assignment sets the flag and also serves as the returned true, so any attempt to
        // open a document is noticed.
        fList->OpenDocument = [&opened](const QUrl &) { return opened = true; };
        fList->aSearchWord->trigger();
        QVERIFY(!opened);
        QCOMPARE(env.fx.dialogs.messages().size(), 1);
        QVERIFY(env.fx.dialogs.messages().first().text.contains(QStringLiteral(".docx")));

        // A .doc renamed to .docx is refused the same way.
        QVERIFY(QFile::copy(legacy.fileName(), env.fx.dataFile(QStringLiteral("SearchTemplate.docx"))));
        fList->aSearchWord->trigger();
        QVERIFY(!opened);
        // The messages add up: the first refusal left one, and the second attempt must add exactly
        // one more, this time naming the old format.
        QCOMPARE(env.fx.dialogs.messages().size(), 2);
        QVERIFY(env.fx.dialogs.messages().last().text.contains(QStringLiteral("старого формата")));
    }
};

QTEST_MAIN(TestSearchForm)
#include "tst_SearchForm.moc"
