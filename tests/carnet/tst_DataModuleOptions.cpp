/*
 * Checks option storage, server refusal parsing and the carnet date queries against a real SQLite
 * database. Every test builds its own Loaded fixture, so no row or event passes from one test to
 * the next. A test calls the data module's functions, then looks at the result from two sides: the
 * stored rows, read by plain SQL, and the events the fixture captured. Closing the database,
 * dropping a table or adding a trigger brings about the failures, and the tests fix which of them
 * are logged, thrown or passed over in silence.
 */
#include "carnet/DataModuleCarnet.h"
#include "carnet/ExchangeDays.h"
#include "store/ServerAnswer.h"

#include "globals/DayNumbers.h"
#include "platform/WideBytes.h"

#include "support/CarnetFixture.h"

#include <QDate>
#include <QTest>

namespace {

// Failed option calls and a failed GetMinDateOfDocument share this id, so the tests tell them
// apart by the first string of the event.
constexpr quint32 kSqlWarning = 0x40000653;

// Signed, because GetMaxLastDate is compared with today() - 3; the tests of the earliest date cast
// it to quint32, as QCOMPARE wants both sides of one type.
qint32 today()
{
    return qint32(DateToDayNumber(QDate::currentDate()));
}

// Binds both values as blobs, since SQLite never finds a text equal to a blob: a key bound as text
// would match no row.
platform::Params keyOf(const QString &user, const QString &name)
{
    platform::Params p;
    p.add(QStringLiteral("u"), platform::ParamType::Blob).setAsBlob(platform::toWideBytes(user));
    p.add(QStringLiteral("n"), platform::ParamType::Blob).setAsBlob(platform::toWideBytes(name));
    return p;
}

// A fixture whose data module has loaded everything (a new, empty database).
struct Loaded : CarnetFixture
{
    // Events written while loading are dropped, so a later check for an empty log speaks only of
    // the test's own calls.
    Loaded()
    {
        loadAll();
        events.clear();
    }
};

} // namespace

class TestDataModuleOptions : public QObject
{
    Q_OBJECT
private slots:
    void saveOptionKeepsOneRowPerPair()
    {
        Loaded f;
        // The second save must replace the first, and the third differs only in the user, so a key
        // that ignored the user would overwrite the value.
        DM->options.SaveOption(QStringLiteral("Петров"), QStringLiteral("AccountOskam"), QStringLiteral("первый"));
        DM->options.SaveOption(QStringLiteral("Петров"), QStringLiteral("AccountOskam"), QStringLiteral("второй"));
        DM->options.SaveOption(QStringLiteral("Сидоров"), QStringLiteral("AccountOskam"), QStringLiteral("чужой"));

        // Counted by SQL, because ReadOption returns one value and could not show that a second
        // row exists.
        const QVariant rows = DM->ASQLite3DBd.scalar(
            QStringLiteral("select count(*) from Options2 where UserName = :u and ParamName = :n"),
            keyOf(QStringLiteral("Петров"), QStringLiteral("AccountOskam")));
        QCOMPARE(rows.toInt(), 1);
        QCOMPARE(DM->options.ReadOption(QStringLiteral("Петров"), QStringLiteral("AccountOskam")), QStringLiteral("второй"));
        QCOMPARE(DM->options.ReadOption(QStringLiteral("Сидоров"), QStringLiteral("AccountOskam")), QStringLiteral("чужой"));

        // Every column holds the UTF-16 bytes of its text.
        const QVariant value = DM->ASQLite3DBd.scalar(
            QStringLiteral("select Value from Options2 where UserName = :u and ParamName = :n"),
            keyOf(QStringLiteral("Петров"), QStringLiteral("AccountOskam")));
        // The type is checked first, since toByteArray would also turn a text value into bytes and
        // hide a wrong column type.
        QCOMPARE(value.typeId(), QMetaType::QByteArray);
        QCOMPARE(value.toByteArray(), platform::toWideBytes(QStringLiteral("второй")));
        // Looks at the whole table, so the row of the other user is covered too; a NULL would also
        // be counted, as its typeof is 'null'.
        QCOMPARE(DM->ASQLite3DBd.scalar(QStringLiteral("select count(*) from Options2 where typeof(UserName) <> 'blob' "
                                                        "or typeof(ParamName) <> 'blob' or typeof(Value) <> 'blob'"))
                     .toInt(),
                 0);
        QVERIFY(f.events.events().isEmpty());
    }

    void readingAMissingOptionIsQuiet()
    {
        Loaded f;
        // Filled beforehand, so the test fails if ReadOption leaves its output untouched when no
        // row is found.
        QString value = QStringLiteral("left over");
        DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), value);
        QVERIFY(value.isEmpty());
        QVERIFY(f.events.events().isEmpty());
    }

    void failuresAreLoggedAsWarnings()
    {
        Loaded f;
        DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), QStringLiteral("7"));
        // With the connection closed both calls below fail; neither may throw, and the read must
        // still clear its output.
        DM->ASQLite3DBd.close();

        QString value = QStringLiteral("x");
        DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), value);
        QVERIFY(value.isEmpty());
        DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), QStringLiteral("8"));

        // The events come in call order: the read first, then the save.
        const auto events = f.events.eventsWithId(kSqlWarning);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].type, EVENTLOG_WARNING_TYPE);
        QCOMPARE(events[0].category, quint16(6));
        QCOMPARE(events[0].strings.value(0), QStringLiteral("function Data.TDM.ReadOption"));
        QCOMPARE(events[1].strings.value(0), QStringLiteral("function Data.TDM.SaveOption"));

        // A failed write changed nothing.
        DM->ASQLite3DBd.open();
        // The value is still 7 from before the close, not the 8 of the failed save.
        QCOMPARE(DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")), QStringLiteral("7"));
    }

    void refusedInsertKeepsTheOldValue()
    {
        Loaded f;
        DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("LastSync"), QStringLiteral("45000"));
        // The delete goes through, the insert is refused: both must go back.
        const QString bad = QString::fromLatin1(platform::toWideBytes(QStringLiteral("bad")).toHex());
        // The value is compared as a hex blob literal because the column holds bytes; only "bad"
        // is refused, so other inserts still work. RAISE(ABORT) undoes just the failing statement
        // and leaves an open transaction open, so the earlier delete comes back only if SaveOption
        // rolls back itself.
        DM->ASQLite3DBd.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Options2 WHEN NEW.Value = x'%1' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                 .arg(bad));
        DM->options.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("LastSync"), QStringLiteral("bad"));
        QCOMPARE(f.events.eventsWithId(kSqlWarning).size(), 1);
        QCOMPARE(DM->options.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("LastSync")), QStringLiteral("45000"));
        // A transaction left open here would swallow later writes and make the next BEGIN fail.
        QVERIFY(!DM->ASQLite3DBd.inTransaction());
    }

    void serverAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refusal with a reason")
            << QStringLiteral("<dataPacket name=\"authfailed\"><message>Неверный пароль</message></dataPacket>")
            << QStringLiteral("Неверный пароль");
        QTest::newRow("first message counts")
            << QStringLiteral("<dataPacket name=\"authfailed\"><other/><message>a</message><message>b</message></dataPacket>")
            << QStringLiteral("a");
        // A refusal without text gives a single space, so the result stays distinct from the empty
        // string of an answer that is no refusal.
        QTest::newRow("empty message") << QStringLiteral("<dataPacket name=\"authfailed\"><message/></dataPacket>")
                                       << QStringLiteral(" ");
        QTest::newRow("no message") << QStringLiteral("<?xml version=\"1.0\"?><dataPacket name=\"authfailed\"/>")
                                    << QStringLiteral(" ");
        // In this row and the two after it a message is present, but the packet name or the root
        // element does not fit, so the text must come back empty.
        QTest::newRow("another packet") << QStringLiteral("<dataPacket name=\"save\"><message>x</message></dataPacket>")
                                        << QString();
        QTest::newRow("no name") << QStringLiteral("<dataPacket><message>x</message></dataPacket>") << QString();
        QTest::newRow("another root") << QStringLiteral("<answer name=\"authfailed\"><message>x</message></answer>")
                                      << QString();
    }
    void serverAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        Loaded f;
        QString text = QStringLiteral("left over");
        store::GetErrorFromServer(answer, text);
        QCOMPARE(text, expected);
    }

    void malformedAnswerRaises()
    {
        Loaded f;
        QString text = QStringLiteral("left over");
        // The answer breaks off inside an attribute. The output is already cleared when the
        // exception leaves, so no old text survives a failed parse.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, store::GetErrorFromServer(QStringLiteral("<dataPacket name="), text));
        QVERIFY(text.isEmpty());
        // An empty answer is not well-formed XML either and raises in the same way.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, store::GetErrorFromServer(QString(), text));
    }

    void earliestIssueDate()
    {
        Loaded f;
        // Without a carnet to count, the result falls back to today's day number.
        QCOMPARE(GetMinDateOfDocument(DM->ASQLite3DBd), quint32(today()));

        // Projects do not count, nor do carnets without an issue day.
        f.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("STATUS"), csProject}, {QStringLiteral("IStartDate"), 40000}});
        QCOMPARE(GetMinDateOfDocument(DM->ASQLite3DBd), quint32(today()));
        f.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("STATUS"), csIssued}, {QStringLiteral("IStartDate"), 0}});
        QCOMPARE(GetMinDateOfDocument(DM->ASQLite3DBd), quint32(today()));

        f.insertCarnet({{QStringLiteral("id"), 3}, {QStringLiteral("STATUS"), csIssued}, {QStringLiteral("IStartDate"), 45200}});
        f.insertCarnet({{QStringLiteral("id"), 4}, {QStringLiteral("STATUS"), csReturned}, {QStringLiteral("IStartDate"), 45100}});
        f.insertCarnet({{QStringLiteral("id"), 5}, {QStringLiteral("STATUS"), csIssued}});
        // With row 2 gone, 45200 and 45100 are left beside the project and the carnet given no
        // day. The returned carnet counts like an issued one and supplies the minimum, 45100.
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod where id = 2"));
        QCOMPARE(GetMinDateOfDocument(DM->ASQLite3DBd), 45100u);
        QVERIFY(f.events.events().isEmpty());
    }

    void earliestIssueDateFailure()
    {
        Loaded f;
        // SQLite refuses to drop a table while an open query still reads it, so the list is closed
        // first.
        DM->carnetList.close();
        DM->ASQLite3DBd.exec(QStringLiteral("drop table Ccod"));
        // Unlike the option calls, this function both logs the failure and throws; the exception
        // carries a general text and the event names the function.
        try {
            GetMinDateOfDocument(DM->ASQLite3DBd);
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("error in GetMinDateOfDocument"));
        }
        const auto events = f.events.eventsWithId(kSqlWarning);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].strings.value(0), QStringLiteral("function DataModuleCarnet.TDM.GetMinDateOfDocument"));
    }

    void latestChange()
    {
        Loaded f;
        // An empty table gives the day three days before today.
        QCOMPARE(GetMaxLastDate(DM->ASQLite3DBd), today() - 3);
        f.insertCarnet({{QStringLiteral("id"), 1}, {QStringLiteral("LastDate"), 45000}});
        f.insertCarnet({{QStringLiteral("id"), 2}, {QStringLiteral("LastDate"), 45010}});
        QCOMPARE(GetMaxLastDate(DM->ASQLite3DBd), 45010);

        // A closed database gives the same fallback and no event, so the caller cannot tell it
        // from an empty table.
        DM->ASQLite3DBd.close();
        QCOMPARE(GetMaxLastDate(DM->ASQLite3DBd), today() - 3);
        QVERIFY(f.events.events().isEmpty());
    }
};

QTEST_MAIN(TestDataModuleOptions)
#include "tst_DataModuleOptions.moc"
