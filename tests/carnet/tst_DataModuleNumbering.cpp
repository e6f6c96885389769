/*
 * Drives carnet numbering, document checks, status changes, templates and edit filling through the
 * global data module, against a database opened for the test. A test builds a NumberingFixture,
 * inserts its rows, opens the list and stands on one of them, then calls DM->documents or
 * SetEditFields. What comes out is read from four places: the shared edit buffer, the table, the
 * shown dialogs and the logged events. Rows go in before the list is opened, because the list can
 * be older than the table and some tests depend on that difference. The buffer, the session range
 * and the current user are global state, so the fixture puts them in a known state before the test
 * body runs.
 */
#include "carnet/CommonCarnet.h"
#include "carnet/CommonCarnetEdit.h"
#include "carnet/DataModuleCarnet.h"

#include "globals/DayNumbers.h"
#include "store/CarnetStore.h"

#include "support/CarnetFixture.h"

#include <QDate>
#include <QTest>

namespace {

// This name is both the logged-in user and the default UserNameStart of an inserted carnet, so the
// changed-expert warning stays away unless a test gives one of the two another name.
const QString kUser = QStringLiteral("Иванов И. И.");

// Rows and expectations are placed relative to the day of the run, so a start "10 days ahead"
// stays ahead whenever the tests are run.
QDate today()
{
    return QDate::currentDate();
}

// The date columns and the date fields of the buffer hold whole day numbers, so both the inserted
// values and the expected ones pass through this conversion.
qlonglong dayNumber(const QDate &date)
{
    return DateToDayNumber(date);
}

// Two digits of the year as text: in 2025 the offset 0 gives "25" and -1 gives "24". Taking the
// right end of the string keeps a leading zero, which a remainder by 100 would lose in a full
// number.
QString yy(int yearOffset = 0)
{
    return QString::number(today().year() + yearOffset).right(2);
}

// A full number as the system forms it; another chamber or year when asked.
QString fullNumber(int serial, int yearOffset = 0, const QString &chamber = QStringLiteral("123"))
{
    // Serial 3 in 2025 gives RU/123/25/0003. The serial is padded to four digits with zeros. The
    // default chamber 123 is the one the checks accept; another one, such as 999, brings the
    // chamber error.
    return QStringLiteral("RU/") + chamber + QLatin1Char('/') + yy(yearOffset) + QLatin1Char('/') +
           QStringLiteral("%1").arg(serial, 4, 10, QLatin1Char('0'));
}

// A data module started on a new database, a user logged in and the range 1 to 5 set.
struct NumberingFixture : CarnetFixture
{
    // The order matters: the start has to run first, because the lines after it clear what it left
    // behind and set the user and range on the data module it made ready.
    NumberingFixture()
    {
        // The database as the start creates it.
        loadAll();
        // QVERIFY would only return from the constructor and let the test body run without a
        // database, so the whole run is stopped here.
        if (Session().NeedTerminate || !DM->ASQLite3DBd.isConnected())
            qFatal("NumberingFixture: the database did not open");
        // Dialogs and events of the start are dropped, since the tests compare complete lists and
        // exact counts.
        dialogs.clear();
        events.clear();
        // The list begins closed. Tests that need it open it after inserting their rows, and
        // documentCheckNeedsTheList relies on it being closed.
        DM->carnetList.carnets().close();
        CurrentUser().name = kUser;
        CurrentUser().id = 2;
        ResetEditBuffer(DM->editBuffer);
        // The range is small enough to be used up with five rows, which the tests without a free
        // number do.
        Session().ReferMin = 1;
        Session().ReferMax = 5;
        // Mode, id and serial get explicit values here, so a later change of them in a test can be
        // put down to the call under test.
        DM->editBuffer.EditMode = emNone;
        DM->editBuffer.EditId = 0;
        DM->editBuffer.serial = 0;
    }

    // A carnet of this year with that serial, its full number formed from it.
    void carnet(int id, int serial, int status = csProject, const Values &more = {})
    {
        // These defaults make a carnet whose number agrees with its serial and the current year. A
        // test that passes another year must override both G and rFullNum, as the two are separate
        // columns.
        Values row{{QStringLiteral("id"), id},
                   {QStringLiteral("GNumber"), serial},
                   {QStringLiteral("STATUS"), status},
                   {QStringLiteral("rFullNum"), fullNumber(serial)},
                   {QStringLiteral("UserNameStart"), kUser}};
        // Extra values are merged by column name. With rFullNum in the extras the default pair is
        // overwritten in place; with G, which has no default here, a pair is appended. That way a
        // column is not named twice in the insert.
        for (const auto &v : more) {
            bool replaced = false;
            for (auto &r : row)
                if (r.first == v.first) {
                    r.second = v.second;
                    replaced = true;
                }
            // Reached for a column without a default; it is added at the end of the row.
            if (!replaced)
                row.append(v);
        }
        insertCarnet(row);
    }

    // Opens the list and stands on the carnet.
    void select(int id)
    {
        // Call this after the rows are inserted. A failed check here marks the test as failed but
        // returns from this helper alone, leaving selected at its earlier value.
        DM->carnetList.carnets().open();
        QVERIFY(DM->carnetList.carnets().locate(QStringLiteral("id"), id));
        selected = id;
    }
    // The carnet the register stands on and its status there.
    qint64 selected = 0;
    // Reads the status from the open list, not from the table. After a change behind the list the
    // two differ, and that old value is what the stale-list test hands over.
    qint64 listedStatus() const { return DM->carnetList.carnets().value(QStringLiteral("STATUS")).toLongLong(); }

    // Asks the table itself, past the list and the buffer, to show what was really written. The id
    // is bound, but a column name cannot be a bound parameter, so it is joined into the text and
    // must be a plain column name.
    QVariant column(int id, const QString &name)
    {
        platform::Params params;
        params.add(QStringLiteral("id"), platform::ParamType::Integer).setAsInteger(id);
        return DM->ASQLite3DBd.scalar(QStringLiteral("select ") + name + QStringLiteral(" from Ccod where id = :id"),
                                      params);
    }

    // A reference into the shared edit buffer: what a test assigns through it is what the document
    // code then reads.
    store::Carnet &buffer() { return DM->editBuffer.carnet; }

    // Puts the place and the message of each logged error into one string, such as
    // "[user]DataModuleCarnet.TDM.MaxNumberCarnetToTag|RefMin <= 0". A missing string reads as
    // empty, so a short event shows up as a mismatch rather than a crash.
    QStringList errorPlaces() const
    {
        QStringList out;
        for (const auto &e : events.eventsWithId(0x40000103))
            out.append(e.strings.value(0) + QLatin1Char('|') + e.strings.value(1));
        return out;
    }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies rows to the slot of the
// same name, which then runs once per row. The fixture is a local of each test, so even two rows
// of one table do not share inserted carnets or logged events.
class TestDataModuleNumbering : public QObject
{
    Q_OBJECT
private slots:
    // Rows: serials separated by blanks; "s" marks a spoiled carnet, "p" one of the previous year.
    void lowestFreeNumber_data()
    {
        // The tag column is the serial expected in the edit buffer, with 0 for none found. A
        // used-up range brings a dialog and no logged error, while an invalid range brings both.
        QTest::addColumn<int>("referMin");
        QTest::addColumn<int>("referMax");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");

        const QString full = QStringLiteral("Администратор должен задать АРМу новый диапазон номеров.");
        const QString range = QStringLiteral("Администратор АРМа должен задать диапазон допустимых номеров");
        QTest::newRow("empty year") << 1 << 5 << "" << 1 << "" << "";
        // With 1, 2 and 4 taken the first hole is 3, not the number after the highest.
        QTest::newRow("gap") << 1 << 5 << "1 2 4" << 3 << "" << "";
        // The ids 1, 2, 3 carry the serials 4, 2, 1, so the search may not lean on the order in
        // which rows were added.
        QTest::newRow("unordered ids") << 1 << 5 << "4 2 1" << 3 << "" << "";
        QTest::newRow("all used") << 1 << 5 << "1 2 3 4 5" << 0 << full << "";
        // A spoiled carnet gives its serial back: 2 is offered although a row holds it.
        QTest::newRow("spoiled is free") << 1 << 5 << "1 2s 3" << 2 << "" << "";
        // Serials start again with the year, so last year's 1 and 2 do not occupy this year's.
        QTest::newRow("last year") << 1 << 5 << "1p 2p" << 1 << "" << "";
        // Three rows but only two different serials: stepping forward once per row would give 4
        // instead of 3.
        QTest::newRow("duplicates") << 1 << 5 << "1 1 2" << 3 << "" << "";
        // The repeated 3 lies above the hole, so 2 must still be found.
        QTest::newRow("duplicate above") << 1 << 5 << "1 3 3" << 2 << "" << "";
        // Serials under the minimum are passed over: the search begins at 3, finds it taken and
        // gives 4.
        QTest::newRow("below the range") << 3 << 5 << "1 2 3" << 4 << "" << "";
        // Both numbers of the range 1 to 2 are taken. The 3 beyond it does not count, and no
        // number above the maximum is handed out.
        QTest::newRow("above the range") << 1 << 2 << "1 2 3" << 0 << full << "";
        // Minimum and maximum may be equal; the range then holds one number, here free between its
        // used neighbours.
        QTest::newRow("single number") << 4 << 4 << "3 5" << 4 << "" << "";
        // Zero is no valid minimum, even though the table is empty and 1 would be free. The range
        // is rejected before a number is chosen.
        QTest::newRow("min zero") << 0 << 5 << "" << 0 << range << "RefMin <= 0";
        QTest::newRow("max below min") << 5 << 3 << "" << 0 << range << "RefMin > RefMax";
    }
    void lowestFreeNumber()
    {
        QFETCH(int, referMin);
        QFETCH(int, referMax);
        QFETCH(QString, rows);
        QFETCH(int, tag);
        QFETCH(QString, message);
        QFETCH(QString, error);

        NumberingFixture fx;
        int id = 0;
        // "1 2s 3" becomes three carnets, the second with serial 2 and status csSpoiled. The
        // letter has to be cut off before toInt, which would otherwise give 0. An empty string
        // yields no parts and so no rows.
        for (QString serial : rows.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            int status = csProject;
            int year = 0;
            if (serial.endsWith(QLatin1Char('s'))) {
                status = csSpoiled;
                serial.chop(1);
            } else if (serial.endsWith(QLatin1Char('p'))) {
                year = -1;
                serial.chop(1);
            }
            // Ids follow the written order, which lets a row of the table mix up ids and serials
            // on purpose.
            ++id;
            // G and the full number get the same year, so a carnet marked "p" belongs to last year
            // in both columns.
            fx.carnet(id, serial.toInt(), status,
                      {{QStringLiteral("G"), yy(year).toInt()},
                       {QStringLiteral("rFullNum"), fullNumber(serial.toInt(), year)}});
        }
        // Replaces the range 1 to 5 that the fixture has just set.
        Session().ReferMin = quint32(referMin);
        Session().ReferMax = quint32(referMax);
        // 99 lies outside the tested ranges, so an expected 0 proves that the call cleared the
        // serial instead of leaving it alone.
        DM->editBuffer.serial = 99;

        DM->documents.MaxNumberCarnetToTag();

        QCOMPARE(int(DM->editBuffer.serial), tag);
        // The whole list is compared, so a second dialog fails the test as well as a missing one.
        QCOMPARE(fx.dialogs.messageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(fx.dialogs.messages().first().caption, QStringLiteral("Pelmaro"));
        if (message == QStringLiteral("Администратор должен задать АРМу новый диапазон номеров."))
            QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
        // The logged place starts with the user in square brackets, and the reason for the
        // rejected range follows it.
        QCOMPARE(fx.errorPlaces(),
                 error.isEmpty() ? QStringList()
                                 : QStringList{QLatin1Char('[') + kUser + QStringLiteral("]DataModuleCarnet.TDM.MaxNumberCarnetToTag|") + error});
    }

    void newId()
    {
        NumberingFixture fx;
        // An empty table gives 1. Later the ids 3 and 7 give 8: the new id is the highest plus
        // one, and holes are not filled as they are for serials.
        QCOMPARE(DM->documents.GetNewId(), 1);
        fx.carnet(3, 1);
        fx.carnet(7, 2);
        QCOMPARE(DM->documents.GetNewId(), 8);

        // Without its table the query fails. The failure comes back as -1, with exactly one error
        // logged, and not as an exception to the caller.
        DM->ASQLite3DBd.exec(QStringLiteral("DROP TABLE Ccod"));
        QCOMPARE(DM->documents.GetNewId(), -1);
        QCOMPARE(fx.events.eventsWithId(0x40000103).size(), 1);
        QCOMPARE(fx.events.eventsWithId(0x40000103).first().strings.value(0),
                 QLatin1Char('[') + kUser + QStringLiteral("]Data.TDM.GetNewId"));
    }

    void documentCheck_data()
    {
        // The code is 0 for no remark, 1 when there are warnings alone and 2 as soon as one error
        // is among them.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<int>("exits");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("templateMode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");

        // The remarks end in a carriage return and are joined without a separator, so the expected
        // text of several is their plain sum in the order of the check.
        const QString expert = QStringLiteral("ВНИМАНИЕ! Изменился эксперт\r");
        const QString noSum = QStringLiteral("ВНИМАНИЕ! Отсутствует сумма прописью.\r");
        const QString exitsLine = QStringLiteral("ВНИМАНИЕ! Количество выездов должно быть положительным целым числом.\r");
        const QString chamber = QStringLiteral("ВНИМАНИЕ! Номер палаты изменился\r");
        const QString year = QStringLiteral("ВНИМАНИЕ! Год изменился\r");
        const QString outside = QStringLiteral("ВНИМАНИЕ! Номер документа вышел за допустимый диапазон. "
                                               "Администратор должен сменить диапазон допустимых номеров.\r");
        // The number stands in this text twice, once in the sentence and once in brackets. Here
        // both are the same.
        const QString used = QStringLiteral("ВНИМАНИЕ! Номер ") + fullNumber(2) + QStringLiteral(" уже был использован.[") +
                             fullNumber(2) + QStringLiteral("]\r");
        const QString sum = QStringLiteral("сто долларов");
        const QString n3 = fullNumber(3);

        QTest::newRow("clean") << kUser << sum << 1 << n3 << 10 << false << 0 << "";
        QTest::newRow("expert changed") << "Петров" << sum << 1 << n3 << 10 << false << 1 << expert;
        QTest::newRow("no sum in words") << kUser << "" << 1 << n3 << 10 << false << 1 << noSum;
        QTest::newRow("no exits") << kUser << sum << 0 << n3 << 10 << false << 1 << exitsLine;
        // Three warnings together still give code 1; their number does not raise it.
        QTest::newRow("all warnings") << "Петров" << "" << 0 << n3 << 10 << false << 1 << expert + noSum + exitsLine;
        QTest::newRow("chamber changed") << kUser << sum << 1 << fullNumber(3, 0, QStringLiteral("999")) << 10 << false
                                         << 2 << chamber;
        QTest::newRow("year changed") << kUser << sum << 1 << fullNumber(3, -1) << 10 << false << 2 << year;
        // Carnet 20 already holds serial 2, and the buffer claims to be carnet 10, so the number
        // belongs to somebody else.
        QTest::newRow("number used") << kUser << sum << 1 << fullNumber(2) << 10 << false << 2 << used;
        // Serial 4 is held by a spoiled carnet alone, which leaves it free for use.
        QTest::newRow("spoiled number") << kUser << sum << 1 << fullNumber(4) << 10 << false << 0 << "";
        // The buffer is carnet 20 itself, so finding its own number in the table is no conflict.
        QTest::newRow("own row") << kUser << sum << 1 << fullNumber(2) << 20 << false << 0 << "";
        // Same id and number as the row before, but in template mode the buffer will become a new
        // row, so carnet 20 counts as another holder.
        QTest::newRow("template is a new row") << kUser << sum << 1 << fullNumber(2) << 20 << true << 2 << used;
        QTest::newRow("outside the range") << kUser << sum << 1 << fullNumber(6) << 10 << false << 2 << outside;
        // A last part that is no number is reported in the same way as a serial outside the range.
        QTest::newRow("serial no number") << kUser << sum << 1 << "RU/123/" + yy() + "/00x1" << 10 << false << 2
                                          << outside;
        // Code 2 wins over the warning, yet the warning stays in the text and comes first. No
        // remark about a used number appears, as no row holds this one.
        QTest::newRow("warning and errors") << "Петров" << sum << 1 << fullNumber(7, -1, QStringLiteral("999")) << 10
                                            << false << 2 << expert + chamber + year + outside;
    }
    void documentCheck()
    {
        QFETCH(QString, user);
        QFETCH(QString, sum);
        QFETCH(int, exits);
        QFETCH(QString, number);
        QFETCH(int, id);
        QFETCH(bool, templateMode);
        QFETCH(int, code);
        QFETCH(QString, text);

        NumberingFixture fx;
        // One live carnet with serial 2 and one spoiled with serial 4 are what the rows of the
        // table refer to.
        fx.carnet(20, 2);
        fx.carnet(21, 4, csSpoiled);
        DM->carnetList.carnets().open();
        // The mode decides whether the buffer's id exempts a row from the search for a used
        // number.
        DM->editBuffer.EditMode = templateMode ? emTemplate : emEdit;
        fx.buffer().UserNameStart = user;
        fx.buffer().SumMoneyText = sum;
        fx.buffer().CountCountryOutput = exits;
        fx.buffer().rFullNum = number;
        fx.buffer().id = id;

        TStatusCheckError result;
        // Filled with rubbish beforehand, so the comparison shows that the check replaces code and
        // text and does not add to them.
        result.code = 9;
        result.text = QStringLiteral("stale");
        DM->documents.CheckCert(result);
        QCOMPARE(int(result.code), code);
        QCOMPARE(result.text, text);
    }

    void documentCheckNeedsTheList()
    {
        // The changed expert would bring a warning if the check ran. With the list still closed it
        // does not run, and the result stays at code 0 without text.
        NumberingFixture fx;
        fx.buffer().UserNameStart = QStringLiteral("Петров");
        TStatusCheckError result;
        DM->documents.CheckCert(result);
        QCOMPARE(int(result.code), 0);
        QCOMPARE(result.text, QString());
    }

    // A check that cannot run to its end does not pass.
    void documentCheckFailureBlocks()
    {
        NumberingFixture fx;
        // The list is opened while the database still is, so the check gets past its condition on
        // the list and fails later, at the database.
        DM->carnetList.carnets().open();
        // These values would pass with code 0, so the 2 expected below can only come from the
        // closed database.
        fx.buffer().UserNameStart = kUser;
        fx.buffer().SumMoneyText = QStringLiteral("сто");
        fx.buffer().CountCountryOutput = 1;
        fx.buffer().rFullNum = fullNumber(3);
        DM->ASQLite3DBd.close();
        TStatusCheckError result;
        DM->documents.CheckCert(result);
        QCOMPARE(int(result.code), 2);
        QVERIFY(!result.text.isEmpty());
        // The failure is logged once, under the name of the check, besides being returned as an
        // error to the caller.
        QCOMPARE(fx.events.eventsWithId(0x40000103).size(), 1);
        QVERIFY(fx.events.eventsWithId(0x40000103).first().strings.value(0).endsWith(
            QLatin1String("]DataModuleCarnet.TDM.CheckCert")));
    }

    void saveCheck_data()
    {
        // The answer column is the button the question will get; 0 means that no answer is
        // prepared.
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("buttons");

        const QString noSum = QStringLiteral("ВНИМАНИЕ! Отсутствует сумма прописью.\r");
        const QString year = QStringLiteral("ВНИМАНИЕ! Год изменился\r");
        const int yesNo = platform::mbYes | platform::mbNo;
        QTest::newRow("no remarks") << "сто" << fullNumber(3) << 0 << true << "" << 0;
        // Warnings alone let the user decide: the same question with Yes and No gives true or
        // false according to the answer.
        QTest::newRow("warning, yes") << "" << fullNumber(3) << int(platform::mbYes) << true
                                      << noSum + "\rПРОДОЛЖИТЬ НЕСМОТРЯ НА ОШИБКИ?" << yesNo;
        QTest::newRow("warning, no") << "" << fullNumber(3) << int(platform::mbNo) << false
                                     << noSum + "\rПРОДОЛЖИТЬ НЕСМОТРЯ НА ОШИБКИ?" << yesNo;
        // An error leaves no choice. The dialog has one button, and the result is false whatever
        // is pressed.
        QTest::newRow("error") << "сто" << fullNumber(3, -1) << 0 << false << year + "\rНужно исправить ошибки"
                               << int(platform::mbYes);
    }
    void saveCheck()
    {
        QFETCH(QString, sum);
        QFETCH(QString, number);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QFETCH(int, buttons);

        NumberingFixture fx;
        // The stored row is issued while the call asks for csProject, so a write to the table
        // would be visible. The buffer carries the same id, which keeps its own number from
        // counting as used.
        fx.carnet(10, 3, csIssued);
        fx.select(10);
        DM->editBuffer.EditMode = emEdit;
        fx.buffer().id = 10;
        fx.buffer().UserNameStart = kUser;
        fx.buffer().SumMoneyText = sum;
        fx.buffer().CountCountryOutput = 1;
        fx.buffer().rFullNum = number;
        fx.buffer().STATUS = csIssued;
        if (answer)
            fx.dialogs.answerMessage(answer);

        // Called with the status alone, the method checks what stands in the buffer and does not
        // load a carnet first.
        QCOMPARE(DM->documents.SetStatusCertificate(csProject), result);
        // The buffer takes the new status even in the refused cases, so a caller must go by the
        // result and not by this field.
        QCOMPARE(fx.buffer().STATUS, qint64(csProject));
        if (message.isEmpty()) {
            QVERIFY(fx.dialogs.messages().isEmpty());
        } else {
            QCOMPARE(fx.dialogs.messages().size(), 1);
            QCOMPARE(fx.dialogs.messages().first().text, message);
            // The Yes/No question is also shown with the error kind.
            QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
            QCOMPARE(fx.dialogs.messages().first().buttons, buttons);
        }
        // The check writes nothing.
        QCOMPARE(fx.column(10, QStringLiteral("STATUS")).toInt(), int(csIssued));
    }

    void issue_data()
    {
        // LastDate becomes the later of today and the start: a start 10 days ahead gives 10, a
        // start 40 days ago gives 0.
        QTest::addColumn<int>("startOffset");
        QTest::addColumn<int>("lastDateOffset");
        QTest::newRow("start ahead") << 10 << 10;
        QTest::newRow("start passed") << -40 << 0;
    }
    void issue()
    {
        QFETCH(int, startOffset);
        QFETCH(int, lastDateOffset);

        NumberingFixture fx;
        // The chamber 777 and the dates of 100 days ago are there to be overwritten, so the values
        // compared later cannot be leftovers of the insert.
        fx.carnet(5, 3, csProject,
                  {{QStringLiteral("SumMoneyText"), QStringLiteral("сто")},
                   {QStringLiteral("IStartDate"), dayNumber(today().addDays(startOffset))},
                   {QStringLiteral("xoqn"), QStringLiteral("777")},
                   {QStringLiteral("created"), dayNumber(today().addDays(-100))},
                   {QStringLiteral("LastDate"), dayNumber(today().addDays(-100))}});
        // A second project that must stay as it is: it shows that the update touches the chosen
        // carnet alone.
        fx.carnet(6, 4, csProject, {{QStringLiteral("LastDate"), dayNumber(today().addDays(5))}});
        // One goods row, so that the goods list has something to stand on after the list is read
        // again.
        fx.insertGoods(5, {{QStringLiteral("Intf1Num"), 1}, {QStringLiteral("f1Num"), QStringLiteral("1")}});
        fx.select(5);
        // What an earlier template left in the buffer does not count: the carnet itself is checked.
        DM->editBuffer.EditMode = emTemplate;
        // If the buffer were checked as it is, the missing sum would bring a warning and refuse
        // the issue. Success therefore shows that carnet 5 was loaded over it.
        fx.buffer().SumMoneyText.reset();
        fx.buffer().id = 99;

        QVERIFY(DM->documents.SetStatusCertificate(csIssued, fx.selected));

        QVERIFY(fx.dialogs.messages().isEmpty());
        const auto events = fx.events.eventsWithId(0x40007303);
        QCOMPARE(events.size(), 1);
        // The event carries the user, a number as text and the full carnet number. The second
        // string is 7 for an issue and 9 for a return.
        QCOMPARE(events.first().strings, (QStringList{kUser, QStringLiteral("7"), fullNumber(3)}));
        QCOMPARE(events.first().category, quint16(7));
        QCOMPARE(events.first().type, quint16(EVENTLOG_INFORMATION_TYPE));

        const qlonglong lastDate = dayNumber(today().addDays(lastDateOffset));
        QCOMPARE(fx.column(5, QStringLiteral("STATUS")).toInt(), int(csIssued));
        QCOMPARE(fx.column(5, QStringLiteral("UserNameStart")).toString(), kUser);
        QCOMPARE(fx.column(5, QStringLiteral("LastDate")).toLongLong(), lastDate);
        QCOMPARE(fx.column(5, QStringLiteral("xoqn")).toString(), QStringLiteral("123"));
        QCOMPARE(fx.column(5, QStringLiteral("created")).toLongLong(), dayNumber(today()));
        QCOMPARE(fx.column(6, QStringLiteral("STATUS")).toInt(), int(csProject));
        // The buffer follows the table: it holds the new status and the id 5 in place of the 99
        // set above.
        QCOMPARE(fx.buffer().STATUS, qint64(csIssued));
        QCOMPARE(fx.buffer().LastDate, lastDate);
        QCOMPARE(fx.buffer().id, qint64(5));

        // The list was read again and stands on the issued carnet with its goods.
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 5);
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("STATUS")).toInt(), int(csIssued));
        QVERIFY(DM->carnetList.goods().isActive());
        QCOMPARE(DM->carnetList.goods().value(QStringLiteral("idC")).toInt(), 5);
    }

    void issueRefused_data()
    {
        // Issuing is stricter than saving: the second row has just a warning, which saving would
        // let the user accept, and it is refused all the same.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("remark");
        QTest::newRow("other chamber") << fullNumber(3, 0, QStringLiteral("999")) << "сто"
                                       << "ВНИМАНИЕ! Номер палаты изменился\r";
        QTest::newRow("warning only") << fullNumber(3) << "" << "ВНИМАНИЕ! Отсутствует сумма прописью.\r";
    }
    void issueRefused()
    {
        QFETCH(QString, number);
        QFETCH(QString, sum);
        QFETCH(QString, remark);

        NumberingFixture fx;
        fx.carnet(5, 3, csProject, {{QStringLiteral("rFullNum"), number}, {QStringLiteral("SumMoneyText"), sum}});
        fx.select(5);

        QVERIFY(!DM->documents.SetStatusCertificate(csIssued, fx.selected));
        // The last sentence ends with a full stop here but not in the save check, and both texts
        // are compared to the letter.
        QCOMPARE(fx.dialogs.messageTexts(), QStringList{remark + QStringLiteral("\rНужно исправить ошибки.")});
        QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
        QCOMPARE(fx.dialogs.messages().first().buttons, int(platform::mbYes));
        // A refused issue leaves no trace: no event is logged and the row keeps its status.
        QVERIFY(fx.events.eventsWithId(0x40007303).isEmpty());
        QCOMPARE(fx.column(5, QStringLiteral("STATUS")).toInt(), int(csProject));
    }

    void returnCarnet_data()
    {
        // LastDate is the later of today and the day of creation: created 30 days ago gives 0,
        // created 3 days ahead gives 3.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("createdOffset");
        QTest::addColumn<int>("lastDateOffset");
        QTest::newRow("issued") << int(csIssued) << -30 << 0;
        // An overdue carnet can be returned just like an issued one, however long ago it was
        // created.
        QTest::newRow("overdue") << int(csOverdue) << -400 << 0;
        QTest::newRow("created ahead") << int(csIssued) << 3 << 3;
    }
    void returnCarnet()
    {
        QFETCH(int, status);
        QFETCH(int, createdOffset);
        QFETCH(int, lastDateOffset);

        NumberingFixture fx;
        // The earlier return name makes it visible where the new one is written and where it is
        // not.
        fx.carnet(5, 3, status,
                  {{QStringLiteral("created"), dayNumber(today().addDays(createdOffset))},
                   {QStringLiteral("UserNameReturn"), QStringLiteral("прежний")}});
        fx.select(5);
        // Somebody other than the one who started the carnet returns it. The name is changed after
        // the insert, so UserNameStart in the row stays kUser, and this difference does not hinder
        // the return.
        CurrentUser().name = QStringLiteral("Сидоров");

        // The third argument is the status the caller saw in the list; the change is made on the
        // condition that the row still has it.
        QVERIFY(DM->documents.SetStatusCertificate(csReturned, fx.selected, fx.listedStatus()));

        QVERIFY(fx.dialogs.messages().isEmpty());
        const auto events = fx.events.eventsWithId(0x40007303);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strings, (QStringList{QStringLiteral("Сидоров"), QStringLiteral("9"), fullNumber(3)}));
        const qlonglong lastDate = dayNumber(today().addDays(lastDateOffset));
        QCOMPARE(fx.column(5, QStringLiteral("STATUS")).toInt(), int(csReturned));
        QCOMPARE(fx.column(5, QStringLiteral("UserNameReturn")).toString(), QStringLiteral("Сидоров"));
        QCOMPARE(fx.column(5, QStringLiteral("modified")).toLongLong(), dayNumber(today()));
        QCOMPARE(fx.column(5, QStringLiteral("LastDate")).toLongLong(), lastDate);
        QCOMPARE(fx.buffer().STATUS, qint64(csReturned));
        // The buffer gets the new status and day of change, but its return name stays as it was
        // read from the row. The new name has to be taken from the table.
        QCOMPARE(fx.buffer().UserNameReturn.value_or(QString()), QStringLiteral("прежний"));
        QCOMPARE(fx.buffer().modified.value_or(0), dayNumber(today()));
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("id")).toInt(), 5);
        QCOMPARE(DM->carnetList.carnets().value(QStringLiteral("STATUS")).toInt(), int(csReturned));
    }

    void returnOnlyIssued_data()
    {
        // Issued and overdue are the two statuses that allow a return; these three are turned away
        // with one and the same message.
        QTest::addColumn<int>("status");
        QTest::newRow("project") << int(csProject);
        QTest::newRow("returned") << int(csReturned);
        QTest::newRow("spoiled") << int(csSpoiled);
    }
    void returnOnlyIssued()
    {
        QFETCH(int, status);
        NumberingFixture fx;
        fx.carnet(5, 3, status);
        fx.select(5);

        QVERIFY(!DM->documents.SetStatusCertificate(csReturned, fx.selected, fx.listedStatus()));
        QCOMPARE(fx.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Вернуть можно только выданный или просроченный карнет.\rОперация невозможна.")});
        QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
        QCOMPARE(fx.dialogs.messages().first().buttons, int(platform::mbYes));
        QVERIFY(fx.events.eventsWithId(0x40007303).isEmpty());
        QCOMPARE(fx.column(5, QStringLiteral("STATUS")).toInt(), status);
        // An empty modified column shows that the row was not written at all, where the status
        // alone could also have been written back unchanged.
        QVERIFY(fx.column(5, QStringLiteral("modified")).isNull());
    }

    // The list on screen is older than the row: the change does not apply and nothing is written.
    void staleListChangesNothing_data()
    {
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<int>("target");
        // The row already has the wanted status here, yet the call must fail: somebody else made
        // the change, and this user may not be recorded for it.
        QTest::newRow("issue a carnet issued meanwhile") << int(csProject) << int(csIssued) << int(csIssued);
        QTest::newRow("return a carnet returned meanwhile") << int(csIssued) << int(csReturned) << int(csReturned);
        // A meanwhile value of -1 stands for deleting the row instead of giving it another status.
        QTest::newRow("issue a carnet deleted meanwhile") << int(csProject) << -1 << int(csIssued);
    }
    void staleListChangesNothing()
    {
        QFETCH(int, listed);
        QFETCH(int, meanwhile);
        QFETCH(int, target);

        NumberingFixture fx;
        // The sum in words is filled in so that the issue is not refused by the document check
        // before the write is tried.
        fx.carnet(5, 3, listed, {{QStringLiteral("SumMoneyText"), QStringLiteral("сто")}});
        fx.select(5);
        platform::Params params;
        params.add(QStringLiteral("s"), platform::ParamType::Integer).setAsInteger(meanwhile);
        // The row is changed by plain SQL behind the open list, which goes on showing the old
        // status.
        if (meanwhile < 0)
            DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod where id = 5"));
        else
            DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = :s where id = 5"), params);

        // The status in the list still allows the change, so the refusal has to come from
        // comparing it with the row.
        QVERIFY(!DM->documents.SetStatusCertificate(quint8(target), fx.selected, fx.listedStatus()));

        QCOMPARE(fx.dialogs.messages().size(), 1);
        // Only the beginning is compared; what follows the colon is left open.
        QVERIFY(fx.dialogs.messages().first().text.startsWith(QStringLiteral("Статус изменить не удалось: ")));
        QCOMPARE(fx.dialogs.messages().first().kind, platform::MsgKind::Error);
        // In the deleted case there is no row left to compare.
        if (meanwhile >= 0) {
            QCOMPARE(fx.column(5, QStringLiteral("STATUS")).toInt(), meanwhile);
            QVERIFY(fx.column(5, QStringLiteral("UserNameReturn")).isNull());
        }
        // A refused change must also end its transaction, or it would stay open for the next write
        // on this connection.
        QVERIFY(!DM->ASQLite3DBd.inTransaction());
    }

    void templateFromCarnet()
    {
        NumberingFixture fx;
        const QByteArray holder("{\\rtf1 holder}");
        // The size is given because the bytes contain zeros: without it the array would end after
        // the first letter, and a loss of the rest in copying would go unnoticed.
        const QByteArray chamberName = QByteArray("N\0a\0m\0e\0", 8);
        const QString guid = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        // The source differs from what a new carnet needs in status, dates, users and guid, while
        // texts, counts and money are to be taken over as they are.
        fx.carnet(7, 1, csIssued,
                  {{QStringLiteral("IStartDate"), dayNumber(QDate(2024, 1, 1))},
                   {QStringLiteral("GEndDate"), dayNumber(QDate(2024, 12, 31))},
                   {QStringLiteral("CountCountryInput"), 3},
                   {QStringLiteral("CountCountryTransit"), 2},
                   {QStringLiteral("CountCountryOutput"), 4},
                   {QStringLiteral("Language"), 1036},
                   {QStringLiteral("Money"), QStringLiteral("EUR")},
                   {QStringLiteral("rcMasterHolder"), holder},
                   {QStringLiteral("rcUse"), QByteArray("{\\rtf1 use}")},
                   {QStringLiteral("gLanguage"), QStringLiteral("Français")},
                   {QStringLiteral("SumMoneyText"), QStringLiteral("cent euros")},
                   {QStringLiteral("xoqName"), chamberName},
                   {QStringLiteral("xoqCity"), QStringLiteral("Moscou")},
                   {QStringLiteral("belay_date"), 45000},
                   {QStringLiteral("belay_number"), QStringLiteral("B-1")},
                   {QStringLiteral("UserNameStart"), QStringLiteral("Петров")},
                   {QStringLiteral("UserNameReturn"), QStringLiteral("Петров")},
                   {QStringLiteral("guid"), guid},
                   {QStringLiteral("modified"), 45100}});
        // Raises the highest id to 12 and takes serial 2. The template must then get id 13 and
        // serial 3, which keeps the two rules apart.
        fx.carnet(12, 2);
        fx.select(7);
        // Another mode beforehand, so that the change to emTemplate can be seen.
        DM->editBuffer.EditMode = emEdit;

        DM->documents.Template(fx.selected);

        QCOMPARE(int(DM->editBuffer.serial), 3);
        QCOMPARE(DM->editBuffer.EditMode, emTemplate);
        QCOMPARE(DM->editBuffer.EditId, 0);
        const QDate now = today();
        QCOMPARE(fx.buffer().id, qint64(13));
        QCOMPARE(fx.buffer().GNumber, qint64(3));
        QCOMPARE(fx.buffer().xoqn, QStringLiteral("123"));
        QCOMPARE(fx.buffer().NumLocale, qint64(1));
        QCOMPARE(fx.buffer().CountCountryInput, qint64(3));
        QCOMPARE(fx.buffer().CountCountryTransit, qint64(2));
        QCOMPARE(fx.buffer().CountCountryOutput, qint64(4));
        QCOMPARE(fx.buffer().Language, qint64(1036));
        QCOMPARE(fx.buffer().Money.value_or(QString()), QStringLiteral("EUR"));
        QCOMPARE(fx.buffer().rcMasterHolder.value_or(QByteArray()), holder);
        // The source row was given no address, and the field stays without a value instead of
        // turning into an empty one.
        QVERIFY(!fx.buffer().rcMasterAddress);
        QCOMPARE(fx.buffer().rcUse.value_or(QByteArray()), QByteArray("{\\rtf1 use}"));
        QCOMPARE(fx.buffer().gLanguage.value_or(QString()), QStringLiteral("Français"));
        QCOMPARE(fx.buffer().SumMoneyText.value_or(QString()), QStringLiteral("cent euros"));
        QCOMPARE(fx.buffer().xoqName.value_or(QByteArray()), chamberName);
        QCOMPARE(fx.buffer().xoqCity.value_or(QString()), QStringLiteral("Moscou"));
        QCOMPARE(fx.buffer().belay_date.value_or(0), qint64(45000));
        QCOMPARE(fx.buffer().belay_number.value_or(QString()), QStringLiteral("B-1"));
        // A start that has passed moves to today; the carnet runs one year less a day.
        QCOMPARE(fx.buffer().IStartDate.value_or(0), dayNumber(now));
        // The end is counted from the new start and not taken from the source: made on 10 May
        // 2025, the template ends on 9 May 2026.
        QCOMPARE(fx.buffer().GEndDate.value_or(0), dayNumber(now.addYears(1).addDays(-1)));
        QCOMPARE(fx.buffer().STATUS, qint64(csProject));
        QCOMPARE(fx.buffer().UserNameStart.value_or(QString()), kUser);
        // Present but empty, which is not the same as no value. value_or gives an empty string in
        // both cases, so the presence is checked on its own.
        QVERIFY(fx.buffer().UserNameReturn);
        QCOMPARE(fx.buffer().UserNameReturn.value_or(QString()), QString());
        const QString newGuid = fx.buffer().guid;
        // 36 characters of the guid and the two braces. It must differ from the source, as the
        // template is a carnet of its own.
        QCOMPARE(newGuid.size(), 38);
        QVERIFY(newGuid.startsWith(QLatin1Char('{')) && newGuid.endsWith(QLatin1Char('}')));
        QVERIFY(newGuid != guid);
        QCOMPARE(fx.buffer().G, yy().toLongLong());
        QCOMPARE(fx.buffer().rFullNum.value_or(QString()), fullNumber(3));
        QCOMPARE(fx.buffer().created.value_or(0), dayNumber(now));
        QCOMPARE(fx.buffer().LastDate, dayNumber(now));
        QVERIFY(!fx.buffer().modified);

        // The buffer is a valid new row.
        DM->ASQLite3DBd.exec(store::kInsertCarnetSql, DM->editBuffer.carnet.insertParams());
        // The row is read back under the new id 13, so this also shows that the insert did not hit
        // the source row.
        QCOMPARE(fx.column(13, QStringLiteral("rFullNum")).toString(), fullNumber(3));
    }

    void templateKeepsAFutureStart()
    {
        NumberingFixture fx;
        // A start 20 days ahead has not passed, so it is kept, and the end is counted from that
        // day instead of today.
        const QDate start = today().addDays(20);
        fx.carnet(7, 1, csProject, {{QStringLiteral("IStartDate"), dayNumber(start)}});
        fx.select(7);
        DM->documents.Template(fx.selected);
        QCOMPARE(fx.buffer().IStartDate.value_or(0), dayNumber(start));
        QCOMPARE(fx.buffer().GEndDate.value_or(0), dayNumber(start.addYears(1).addDays(-1)));
    }

    // Rows: the spoiled carnet the template is made from, and whether a live carnet carries its
    // full number.
    void templateNumber_data()
    {
        // Serial 1 is taken in each row, so the ordinary search gives 2. A tag of 4 means that the
        // number of the source was reused.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("yearOffset");
        QTest::addColumn<bool>("liveCopy");
        QTest::addColumn<int>("tag");
        // The number of a spoiled carnet goes to its replacement, even though 2 is free and lower.
        QTest::newRow("spoiled number reused") << int(csSpoiled) << 0 << false << 4;
        // Carnet 8 is live and already carries the full number, so it cannot be used again and the
        // search decides.
        QTest::newRow("spoiled number taken again") << int(csSpoiled) << 0 << true << 2;
        // Last year's number is not carried into this year, although serial 4 itself would be
        // free.
        QTest::newRow("spoiled last year") << int(csSpoiled) << -1 << false << 2;
        // A returned carnet keeps its number for good; its copy needs a new one.
        QTest::newRow("not spoiled") << int(csReturned) << 0 << false << 2;
    }
    void templateNumber()
    {
        QFETCH(int, status);
        QFETCH(int, yearOffset);
        QFETCH(bool, liveCopy);
        QFETCH(int, tag);

        NumberingFixture fx;
        fx.carnet(1, 1);
        fx.carnet(7, 4, status,
                  {{QStringLiteral("G"), yy(yearOffset).toInt()},
                   {QStringLiteral("rFullNum"), fullNumber(4, yearOffset)}});
        // The live carnet has its own id and the full number of the spoiled one.
        if (liveCopy)
            fx.carnet(8, 4, csProject, {{QStringLiteral("rFullNum"), fullNumber(4, yearOffset)}});
        fx.select(7);
        DM->documents.Template(fx.selected);
        QCOMPARE(int(DM->editBuffer.serial), tag);
        QCOMPARE(fx.buffer().GNumber, qint64(tag));
        QCOMPARE(fx.buffer().rFullNum.value_or(QString()), fullNumber(tag));
    }

    void templateWithoutFreeNumber()
    {
        // All five serials of the range are taken, so the template has no number to get.
        NumberingFixture fx;
        for (int i = 1; i <= 5; ++i)
            fx.carnet(i, i);
        fx.select(3);
        // A mark in the buffer: finding 42 again shows that the method gave up before filling
        // anything.
        fx.buffer().id = 42;
        DM->documents.Template(fx.selected);
        QCOMPARE(int(DM->editBuffer.serial), 0);
        QCOMPARE(fx.buffer().id, qint64(42));
        QCOMPARE(fx.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Администратор должен задать АРМу новый диапазон номеров.")});
    }

    void editFields()
    {
        NumberingFixture fx;
        const QByteArray holder("{\\rtf1 holder}");
        fx.carnet(1, 1);
        // A project of last year with a passed start. It holds values in fields that are cleared
        // for editing, so an empty result cannot come from an empty row.
        fx.carnet(9, 4, csProject,
                  {{QStringLiteral("G"), yy(-1).toInt()},
                   {QStringLiteral("rFullNum"), fullNumber(4, -1)},
                   {QStringLiteral("IStartDate"), dayNumber(today().addDays(-3))},
                   {QStringLiteral("GEndDate"), dayNumber(today().addDays(300))},
                   {QStringLiteral("CountCountryInput"), 2},
                   {QStringLiteral("CountCountryOutput"), 3},
                   {QStringLiteral("Money"), QStringLiteral("USD")},
                   {QStringLiteral("rcMasterHolder"), holder},
                   {QStringLiteral("gLanguage"), QStringLiteral("English")},
                   {QStringLiteral("xoqName"), QByteArray("N\0", 2)},
                   {QStringLiteral("xoqCity"), QStringLiteral("Moscow")},
                   {QStringLiteral("SumMoneyText"), QStringLiteral("one hundred")},
                   {QStringLiteral("UserNameStart"), QStringLiteral("Петров")},
                   {QStringLiteral("UserNameReturn"), QStringLiteral("Петров")},
                   {QStringLiteral("guid"), QStringLiteral("{00000000-0000-0000-0000-000000000009}")},
                   {QStringLiteral("belay_number"), QStringLiteral("B-9")},
                   {QStringLiteral("created"), 45000},
                   {QStringLiteral("modified"), 45200}});
        fx.select(9);
        // Left over from something edited before, and different from the city in the row, so
        // neither of the two may remain.
        fx.buffer().xoqCity = QStringLiteral("stale");

        SetEditFields(DM->Services(), fx.selected);

        const QDate now = today();
        // The serial is within the range and is kept, although the lowest free one would be 2.
        QCOMPARE(int(DM->editBuffer.serial), 4);
        QCOMPARE(DM->editBuffer.EditMode, emEdit);
        QCOMPARE(DM->editBuffer.EditId, 9);
        QCOMPARE(fx.buffer().id, qint64(9));
        QCOMPARE(fx.buffer().GNumber, qint64(4));
        QCOMPARE(fx.buffer().xoqn, QStringLiteral("123"));
        QCOMPARE(fx.buffer().CountCountryInput, qint64(2));
        QCOMPARE(fx.buffer().CountCountryOutput, qint64(3));
        QCOMPARE(fx.buffer().Money.value_or(QString()), QStringLiteral("USD"));
        QCOMPARE(fx.buffer().rcMasterHolder.value_or(QByteArray()), holder);
        QCOMPARE(fx.buffer().SumMoneyText.value_or(QString()), QStringLiteral("one hundred"));
        QCOMPARE(fx.buffer().STATUS, qint64(csProject));
        QCOMPARE(fx.buffer().guid, QStringLiteral("{00000000-0000-0000-0000-000000000009}"));
        QCOMPARE(fx.buffer().belay_number.value_or(QString()), QStringLiteral("B-9"));
        // The row was given no belay_date, yet the field is present with 0, so its presence is
        // checked apart from its value.
        QVERIFY(fx.buffer().belay_date);
        QCOMPARE(fx.buffer().belay_date.value_or(0), qint64(0));
        QCOMPARE(fx.buffer().created.value_or(0), qint64(45000));
        QCOMPARE(fx.buffer().modified.value_or(0), qint64(45200));
        // The passed start moves to today and the end to a year later to the day.
        QCOMPARE(fx.buffer().IStartDate.value_or(0), dayNumber(now));
        // No day is taken off here, as Template does: 10 May 2025 gives 10 May 2026. The end
        // stored in the row, 300 days ahead, is dropped.
        QCOMPARE(fx.buffer().GEndDate.value_or(0), dayNumber(now.addYears(1)));
        QCOMPARE(fx.buffer().UserNameStart.value_or(QString()), kUser);
        // Return name, language and the two chamber texts end up without a value although the row
        // has them; they are not carried into the edit.
        QVERIFY(!fx.buffer().UserNameReturn);
        QVERIFY(!fx.buffer().gLanguage);
        QVERIFY(!fx.buffer().xoqName);
        QVERIFY(!fx.buffer().xoqCity);
        QCOMPARE(fx.buffer().G, yy().toLongLong());
        // A project of last year takes the current year.
        QCOMPARE(fx.buffer().rFullNum.value_or(QString()), fullNumber(4));
        // Equal to the modified day of the row, not to its creation day 45000 and not to today.
        QCOMPARE(fx.buffer().LastDate, qint64(45200));
        QVERIFY(fx.errorPlaces().isEmpty());
    }

    void editFieldsKeepsAFutureStart()
    {
        NumberingFixture fx;
        const qlonglong start = dayNumber(today().addDays(5));
        // One day less than the end that a passed start would bring, so finding this value again
        // shows that the end was kept and not counted anew.
        const qlonglong end = dayNumber(today().addDays(5).addYears(1).addDays(-1));
        fx.carnet(9, 2, csProject, {{QStringLiteral("IStartDate"), start}, {QStringLiteral("GEndDate"), end}});
        fx.select(9);
        SetEditFields(DM->Services(), fx.selected);
        QCOMPARE(fx.buffer().IStartDate.value_or(0), start);
        QCOMPARE(fx.buffer().GEndDate.value_or(0), end);
        // The row has no modified day here, and LastDate comes out as 0.
        QCOMPARE(fx.buffer().LastDate, qint64(0));
    }

    void editFieldsNumber_data()
    {
        // A serial inside the range is kept; any of the others is replaced by the lowest free one,
        // which is 2 because carnet 1 holds 1.
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("tag");
        QTest::newRow("in range") << 4 << 4;
        QTest::newRow("zero") << 0 << 2;
        QTest::newRow("above the range") << 9 << 2;
    }
    void editFieldsNumber()
    {
        QFETCH(int, serial);
        QFETCH(int, tag);
        NumberingFixture fx;
        fx.carnet(1, 1);
        // The full number is first formed from the serial under test, so the last comparison also
        // shows that it is rewritten together with a new serial.
        fx.carnet(9, serial);
        fx.select(9);
        SetEditFields(DM->Services(), fx.selected);
        QCOMPARE(int(DM->editBuffer.serial), tag);
        QCOMPARE(fx.buffer().GNumber, qint64(tag));
        QCOMPARE(fx.buffer().rFullNum.value_or(QString()), fullNumber(tag));
    }

    void editFieldsWithoutFreeNumber()
    {
        NumberingFixture fx;
        for (int i = 1; i <= 5; ++i)
            fx.carnet(i, i);
        // Serial 9 lies outside the range and 1 to 5 are taken, so there is neither a number to
        // keep nor a free one.
        fx.carnet(9, 9);
        fx.select(9);
        // The buffer still holds carnet 3 from an earlier edit.
        DM->editBuffer.EditMode = emEdit;
        DM->editBuffer.EditId = 3;
        fx.buffer().id = 3;
        SetEditFields(DM->Services(), fx.selected);
        QCOMPARE(int(DM->editBuffer.serial), 0);
        // The old carnet stays in the buffer untouched, id included. A caller has to look at the
        // mode to learn that carnet 9 was not loaded.
        QCOMPARE(DM->editBuffer.EditId, 3);
        QCOMPARE(DM->editBuffer.EditMode, emNone); // the editor does not open on it
        QCOMPARE(fx.buffer().id, qint64(3));
    }

    // A date that is no day number is reported under its own name and the filling goes on.
    void editFieldsBadDate()
    {
        NumberingFixture fx;
        // SQLite stores text in a column meant for numbers, so such a value can really be met in a
        // row.
        fx.carnet(9, 2, csProject, {{QStringLiteral("GEndDate"), QStringLiteral("never")}});
        fx.select(9);
        SetEditFields(DM->Services(), fx.selected);
        // Exactly one error is expected, and its place names the field, so the broken column can
        // be found from the log.
        QCOMPARE(fx.errorPlaces(),
                 QStringList{QLatin1Char('[') + kUser +
                             QStringLiteral("]CommonCarnet.SetEditFields DM.dsCq.DataSet.FieldByName(\"GEndDate\")|"
                                            "'never' is not a valid integer value")});
        // Number and user are filled in all the same: one unreadable date does not stop the rest.
        QCOMPARE(fx.buffer().rFullNum.value_or(QString()), fullNumber(2));
        QCOMPARE(fx.buffer().UserNameStart.value_or(QString()), kUser);
    }
};

// Supplies main with an application object and runs the slots. The include after it is needed
// because the class with Q_OBJECT is declared in a source file, so its generated code has to be
// compiled in here.
QTEST_MAIN(TestDataModuleNumbering)
#include "tst_DataModuleNumbering.moc"
