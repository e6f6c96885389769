// The carnet store on a small database: the save replaces a project's rows or leaves both tables
// as they were, each status change or deletion touches only a row in the status it expects, and
// the read-only questions answer for the statuses and the user asked about.
#include "store/CarnetQueries.h"
#include "store/CarnetStore.h"

#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "support/ScratchDatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Ccod without UNIQUE on id, so that a doubled project can be built.
const QStringList kSchema = {
    "CREATE TABLE Ccod (id INTEGER NOT NULL, GNumber INTEGER, xoqn TEXT, NumLocale INTEGER, "
    "CountCountryInput INTEGER, CountCountryTransit INTEGER, Language INTEGER, Money TEXT, rcMasterHolder BLOB, "
    "rcMasterAddress BLOB, rcRepresentativeName BLOB, rcRepresentativeAdr BLOB, rcUse BLOB, GEndDate INTEGER, "
    "IStartDate INTEGER, STATUS INTEGER, UserNameStart TEXT, UserNameReturn TEXT, pFilter TEXT, gLanguage TEXT, "
    "guid TEXT, G INTEGER, rFullNum TEXT, SumMoneyText TEXT, xoqName BLOB, xoqCity TEXT, LastDate INTEGER, "
    "CountCountryOutput INTEGER, belay_date INTEGER, belay_number TEXT, created INTEGER, modified INTEGER)",
    "CREATE TABLE Gcod (idC INTEGER, Intf1Num INTEGER, f1Num TEXT, rcf2Goods BLOB, f3Count INTEGER, "
    "f4Weight FLOAT, f5Value FLOAT, f6Country TEXT)",
    "CREATE TRIGGER refuseBadGoods BEFORE INSERT ON Gcod WHEN NEW.f1Num = 'bad' BEGIN SELECT RAISE(ABORT, 'bad'); END",
};

// Begins with the full parameter list of the insert and fills only the four values the tests look
// at, so the statement can still bind every name. A test that needs another user, date or serial
// changes the returned list before it inserts the row, as queries() does.
platform::Params carnetRow(qint64 id, int status, const QString &number)
{
    platform::Params params = store::CarnetInsertParams();
    params.paramByName(QStringLiteral("id")).setAsInteger(id);
    params.paramByName(QStringLiteral("STATUS")).setAsInteger(status);
    params.paramByName(QStringLiteral("rFullNum")).setAsText(number);
    params.paramByName(QStringLiteral("UserNameStart")).setAsText(QStringLiteral("Иванов"));
    return params;
}

// The goods number decides the outcome of the insert: the text "bad" sets off the trigger in
// kSchema, which aborts the statement, while any other text passes. contents() later shows the
// same number.
platform::Params goodsRow(qint64 idC, const QString &number)
{
    platform::Params params = store::GoodsInsertParams();
    params.paramByName(QStringLiteral("idC")).setAsInteger(idC);
    params.paramByName(QStringLiteral("f1Num")).setAsText(number);
    params.paramByName(QStringLiteral("f4Weight")).setAsFloat(1.5);
    return params;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each data row of
// one, so a test can assume empty tables and use fixed ids such as 1 or 2 without meeting another
// test's rows.
class TestCarnetStore : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Set between init() and cleanup() and null otherwise. It is declared after dir_, so it is
    // destroyed first and the connection is gone before the directory is removed.
    std::unique_ptr<platform::SqlConnection> db_;

    // One carnet row with one goods row.
    void addCarnet(qint64 id, int status, const QString &goods = QStringLiteral("1"))
    {
        // The two rows are tied only by the same number in Ccod.id and Gcod.idC; the schema has no
        // foreign key. Id 5 gets the full number "A/123/26/5" and, by default, one goods row
        // numbered "1".
        store::InsertCarnet(*db_, carnetRow(id, status, QStringLiteral("A/123/26/%1").arg(id)));
        store::InsertGoods(*db_, goodsRow(id, goods));
    }
    QVariant carnetValue(qint64 id, const QString &column) const
    {
        // A column name cannot be bound as a parameter, so it is put into the statement text, and
        // callers pass names of Ccod columns only. The id is bound.
        platform::Params params;
        params.add(QStringLiteral("id"), platform::ParamType::Integer).setAsInteger(id);
        return db_->scalar(QStringLiteral("select %1 from Ccod where id = :id").arg(column), params);
    }
    // "id:STATUS:goods numbers" of every carnet, in id order.
    QStringList contents() const
    {
        // A carnet without goods has a null list and ends in a bare colon, as "1:8:". Two carnets
        // sharing id 2, with one goods row each, both show as "2:6:1,1", because the subquery goes
        // by id alone. Goods whose carnet is gone do not show here, so a test for leftovers has to
        // ask Gcod itself.
        QStringList rows;
        QSqlQuery q = db_->exec(QStringLiteral(
            "select id, STATUS, (select group_concat(f1Num) from Gcod where idC = Ccod.id) from Ccod order by id"));
        while (q.next())
            rows << QStringLiteral("%1:%2:%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return rows;
    }

private slots:
    void init()
    {
        db_ = openScratchDatabase(dir_, QStringLiteral("carnet-store-test"), kSchema);
    }
    void cleanup()
    {
        db_->close();
        db_.reset();
    }

    // Every parameter has its place in the statement and every placeholder its parameter: the
    // worker fills the same statements by name.
    void insertStatementsBindEveryParameter()
    {
        const QList<QPair<QString, platform::Params>> statements = {
            {store::kInsertCarnetSql, store::CarnetInsertParams()},
            {store::kInsertGoodsSql, store::GoodsInsertParams()},
        };
        // The names are compared as ordered lists, so a parameter that is present but in another
        // position fails too.
        for (const auto &[sql, params] : statements) {
            QStringList names;
            for (const platform::Param &p : params)
                names << p.name();
            // The text between the first pair of brackets is the column list: "INSERT INTO T (a,b)
            // VALUES (:a,:b)" would give "a,b".
            const QString columns = sql.section(QLatin1Char('('), 1, 1).section(QLatin1Char(')'), 0, 0);
            // Takes what follows "VALUES (" and drops the last two characters of the statement,
            // which stand behind the last placeholder. A statement with a longer or shorter ending
            // would spoil the last name and fail the comparison.
            QStringList placeholders = sql.section(QLatin1String("VALUES ("), 1).chopped(2).split(QLatin1Char(','));
            // The carnet statement writes this value as a literal, so it has no parameter to match
            // and is taken out before the comparison. The column count below adds it back as one.
            placeholders.removeAll(QStringLiteral("'TRUE'"));
            // Cuts the leading colon. A blank after a comma would be cut in its place, so the
            // value list has to be written without blanks.
            for (QString &p : placeholders)
                p.remove(0, 1);
            QCOMPARE(placeholders, names);
            QCOMPARE(columns.split(QLatin1Char(',')).size(), names.size() + (sql.contains(QLatin1String("'TRUE'")) ? 1 : 0));
        }
        // Runs both statements for real. The test sets no mark itself, so the TRUE read back comes
        // from the literal in the statement.
        addCarnet(5, 6);
        QCOMPARE(carnetValue(5, QStringLiteral("pFilter")).toString(), QStringLiteral("TRUE"));
        QCOMPARE(contents(), QStringList{QStringLiteral("5:6:1")});
    }

    void saveNewAndReplace()
    {
        addCarnet(3, 6, QStringLiteral("old"));
        addCarnet(4, 7);
        // Returns the goods step that SaveCarnet calls later. The inner lambda copies id and
        // number, because the parameters of the outer one no longer exist by then.
        const auto goods = [this](qint64 id, const QString &number) {
            return [this, id, number] { store::InsertGoods(*db_, goodsRow(id, number)); };
        };
        // Without an id to replace nothing is deleted: projects 3 and 4 stay and 8 is added.
        store::SaveCarnet(*db_, std::nullopt, carnetRow(8, 6, QStringLiteral("new")), goods(8, QStringLiteral("n")));
        // The edited project 3 comes back under id 9 with new goods; the old rows are gone.
        store::SaveCarnet(*db_, 3, carnetRow(9, 6, QStringLiteral("A/123/26/9")), goods(9, QStringLiteral("e")));
        QCOMPARE(contents(), (QStringList{QStringLiteral("4:7:1"), QStringLiteral("8:6:n"), QStringLiteral("9:6:e")}));
    }

    // A refused or failed save leaves both tables as they were.
    void refusedSaveWritesNothing_data()
    {
        // The id serves both as the project to replace and as the id of the new row; "goods" is
        // the number of the second goods row.
        QTest::addColumn<qint64>("replaced");
        QTest::addColumn<QString>("goods");
        QTest::addColumn<QString>("error");
        QTest::newRow("id 0") << qint64(0) << "1" << "id = 0";
        // Id 2 stands in Ccod twice, so replacing it would delete two rows. The number at the end
        // of the message is that count.
        QTest::newRow("two projects") << qint64(2) << "1" << "Слишком много удалять для update (delete + insert) 2";
        // Carnet 4 has status 7, and a save may replace only a row in status 6.
        QTest::newRow("issued carnet") << qint64(4) << "1" << "Ошибка программиста. Попытка удалить лишний документ.";
        // The latest failure of the four: project 3 can be replaced and the first goods row goes
        // in, then the trigger aborts the second. The old rows come back only if the deletion and
        // both inserts share one transaction.
        QTest::newRow("goods insert fails") << qint64(3) << "bad" << "bad";
    }
    void refusedSaveWritesNothing()
    {
        QFETCH(qint64, replaced);
        QFETCH(QString, goods);
        QFETCH(QString, error);
        addCarnet(2, 6);
        addCarnet(2, 6);
        addCarnet(3, 6);
        addCarnet(4, 7);
        const QStringList before = contents();
        try {
            store::SaveCarnet(*db_, replaced, carnetRow(replaced, 6, QStringLiteral("x")), [&] {
                store::InsertGoods(*db_, goodsRow(replaced, QStringLiteral("2")));
                store::InsertGoods(*db_, goodsRow(replaced, goods));
            });
            // Reached only when no exception came. Without it a save that wrongly succeeds would
            // get past the error check.
            QFAIL("the save went through");
        } catch (const std::exception &e) {
            // Looks for a part of the message, since a database error can carry more text than the
            // trigger's own word.
            QVERIFY2(platform::errorMessage(e).contains(error), qPrintable(platform::errorMessage(e)));
        }
        QCOMPARE(contents(), before);
        // A transaction left open would show the old rows as well, so equal contents alone do not
        // prove that the save ended it.
        QVERIFY(!db_->inTransaction());
    }

    // Each change reaches only a carnet in the status it expects; any other is left alone with
    // "not found or changed".
    void statusChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        // Holds the new STATUS as text, "refused" when the call must throw, or an empty text when
        // the carnet is deleted and has no status left to read.
        QTest::addColumn<QString>("after"); // "" when refused
        QTest::newRow("delete project") << "delete" << 6 << "";
        QTest::newRow("delete issued") << "delete" << 7 << "refused";
        QTest::newRow("issue project") << "issue" << 6 << "7";
        QTest::newRow("issue issued") << "issue" << 7 << "refused";
        QTest::newRow("return issued") << "return" << 7 << "9";
        // A return takes a carnet in status 7 or 8, while spoiling takes only 7, as the "spoil
        // overdue" row shows.
        QTest::newRow("return overdue") << "return" << 8 << "9";
        QTest::newRow("return project") << "return" << 6 << "refused";
        QTest::newRow("return returned") << "return" << 9 << "refused";
        QTest::newRow("spoil issued") << "spoil" << 7 << "10";
        QTest::newRow("spoil overdue") << "spoil" << 8 << "refused";
        QTest::newRow("spoil project") << "spoil" << 6 << "refused";
    }
    void statusChanges()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, after);
        addCarnet(1, status);
        addCarnet(2, 6); // a neighbour that must never change
        const QStringList before = contents();
        // The numbers 900 to 903 all differ, so the checks at the end can tell which argument
        // landed in which column. A change name other than the first three runs SpoilCarnet.
        const auto run = [&](qint64 id) {
            if (change == QLatin1String("delete"))
                store::DeleteProject(*db_, id);
            else if (change == QLatin1String("issue"))
                store::IssueCarnet(*db_, id, QStringLiteral("Петров"), 900, QStringLiteral("321"), 901);
            else if (change == QLatin1String("return"))
                store::ReturnCarnet(*db_, id, QStringLiteral("Петров"), 900, 902);
            else
                store::SpoilCarnet(*db_, id, 903);
        };
        // No row has id 77. A statement that matches nothing is no SQL error, so the store has to
        // notice it and throw.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, run(77));
        if (after == QLatin1String("refused")) {
            try {
                run(1);
                QFAIL("the change went through");
            } catch (const platform::Exception &e) {
                QCOMPARE(e.message(), QStringLiteral("карнет не найден или его статус уже изменился"));
            }
            QCOMPARE(contents(), before);
            return;
        }
        run(1);
        // Carnet 1 comes first in id order. After a deletion the whole list must be the neighbour;
        // otherwise the first entry is skipped and checked by column below.
        QCOMPARE(contents().mid(after.isEmpty() ? 0 : 1), QStringList{QStringLiteral("2:6:1")});
        if (after.isEmpty()) {
            // contents() starts from Ccod and would not show goods left behind by the deletion.
            QCOMPARE(db_->scalar(QStringLiteral("select count(*) from Gcod where idC = 1")).toInt(), 0);
            return;
        }
        QCOMPARE(carnetValue(1, QStringLiteral("STATUS")).toString(), after);
        // LastDate takes the day of the change: 900 for an issue or a return, 903 for spoiling,
        // which has a single day for both LastDate and modified.
        QCOMPARE(carnetValue(1, QStringLiteral("LastDate")).toInt(), change == QLatin1String("spoil") ? 903 : 900);
        // Spoiling records no user, so the name stays empty and the check is skipped. addCarnet()
        // wrote another name into UserNameStart, so the value found after an issue comes from the
        // change.
        const QString user = change == QLatin1String("issue")    ? QStringLiteral("UserNameStart")
                             : change == QLatin1String("return") ? QStringLiteral("UserNameReturn")
                                                                 : QString();
        if (!user.isEmpty())
            QCOMPARE(carnetValue(1, user).toString(), QStringLiteral("Петров"));
        if (change == QLatin1String("issue")) {
            QCOMPARE(carnetValue(1, QStringLiteral("xoqn")).toString(), QStringLiteral("321"));
            QCOMPARE(carnetValue(1, QStringLiteral("created")).toInt(), 901);
        } else {
            QCOMPARE(carnetValue(1, QStringLiteral("modified")).toInt(), change == QLatin1String("spoil") ? 903 : 902);
        }
    }
    // The read-only questions: the statuses counted as out, the user limit, the serial range of
    // a year and the earliest days.
    void queries()
    {
        // The other days follow from the end day, so each expected value can be worked out: end
        // day 100 gives start day 90 and change day 101. G is the year that FirstCarnetInRange
        // takes as its first number.
        const auto add = [this](qint64 id, int status, const QString &user, int serial, int endDay) {
            platform::Params row = carnetRow(id, status, QStringLiteral("A/123/26/%1").arg(serial));
            row.paramByName(QStringLiteral("LastDate")).setAsInteger(endDay + 1);
            row.paramByName(QStringLiteral("UserNameStart")).setAsText(user);
            row.paramByName(QStringLiteral("G")).setAsInteger(26);
            row.paramByName(QStringLiteral("GNumber")).setAsInteger(serial);
            row.paramByName(QStringLiteral("GEndDate")).setAsInteger(endDay);
            row.paramByName(QStringLiteral("IStartDate")).setAsInteger(endDay - 10);
            store::InsertCarnet(*db_, row);
        };
        // With no rows the day questions give null, which a caller can tell from day 0, while the
        // counts give 0.
        QVERIFY(store::EarliestEndDay(*db_).isNull());
        QVERIFY(store::LatestChangeDay(*db_).isNull() && store::EarliestChangeDay(*db_).isNull());
        QCOMPARE(store::CountCarnets(*db_), 0);
        QCOMPARE(store::CountCarnetsOut(*db_, std::nullopt), 0);
        add(1, 7, QStringLiteral("Иванов"), 15, 100);
        add(2, 8, QStringLiteral("Петров"), 12, 50);
        add(3, 6, QStringLiteral("Петров"), 30, 40);
        add(4, 10, QStringLiteral("Петров"), 5, 45);

        // Statuses 7 and 8 count as out, which leaves carnets 1 and 2; only status 8 is overdue,
        // which leaves carnet 2.
        QCOMPARE(store::CountCarnetsOut(*db_, std::nullopt), 2);
        QCOMPARE(store::CountCarnetsOut(*db_, QStringLiteral("Иванов")), 1);
        QCOMPARE(store::CountCarnetsOverdue(*db_, std::nullopt), 1);
        QCOMPARE(store::CountCarnetsOverdue(*db_, QStringLiteral("Иванов")), 0);

        // The call that builds the statement also fills its parameters, so both have to come from
        // the same call.
        const auto listed = [this](qint64 endsBefore, const std::optional<QString> &user) {
            platform::Params params;
            QSqlQuery q = db_->exec(store::CarnetsOutListSql(endsBefore, user, params), params);
            QStringList numbers;
            while (q.next())
                numbers << q.value(QStringLiteral("rFullNum")).toString();
            return numbers;
        };
        // A limit of 0 means no limit, since carnets ending on days 100 and 50 are both listed.
        // With 60 only the one ending on day 50 remains.
        QCOMPARE(listed(0, std::nullopt), (QStringList{QStringLiteral("A/123/26/15"), QStringLiteral("A/123/26/12")}));
        QCOMPARE(listed(60, std::nullopt), QStringList{QStringLiteral("A/123/26/12")});
        QCOMPARE(listed(0, QStringLiteral("Иванов")), QStringList{QStringLiteral("A/123/26/15")});

        // Any status counts as using a serial, spoiled ones too.
        QCOMPARE(store::FirstCarnetInRange(*db_, 26, 1, 14).value_or(QString()), QStringLiteral("A/123/26/5"));
        // Serials 5, 12, 15 and 30 are in use. Range 1 to 14 holds 12 and 5 and gives the lower
        // one, though it was added later; 16 to 29 lies between two used serials and gives
        // nothing.
        QCOMPARE(store::FirstCarnetInRange(*db_, 26, 13, 29).value_or(QString()), QStringLiteral("A/123/26/15"));
        QVERIFY(!store::FirstCarnetInRange(*db_, 26, 16, 29));
        QVERIFY(!store::FirstCarnetInRange(*db_, 25, 1, 99));

        // These two take projects in: carnet 3 in status 6 has the lowest end day, 40, and so the
        // lowest start day, 30. Without it the first paper is carnet 4, 45 - 10 = 35.
        QCOMPARE(store::EarliestEndDay(*db_).toInt(), 40);
        QCOMPARE(store::EarliestIssueDay(*db_).toInt(), 30);
        // The first paper: projects are none.
        QCOMPARE(store::EarliestPaperDay(*db_).toInt(), 35);
        // Change days are end days plus one: 100 gives the latest, 101, and 40 the earliest, 41.
        QCOMPARE(store::LatestChangeDay(*db_).toInt(), 101);
        QCOMPARE(store::EarliestChangeDay(*db_).toInt(), 41);
        QCOMPARE(store::CountCarnets(*db_), 4);
        QCOMPARE(store::CountCarnetsNotProjects(*db_), 3);
    }

    // The start's pass turns only issued carnets past their end, only the user's when given.
    void overduePass()
    {
        // Adds no goods, so each entry of contents() ends in a bare colon.
        const auto add = [this](qint64 id, int status, const QString &user, qint64 endDay) {
            platform::Params row = carnetRow(id, status, QString::number(id));
            row.paramByName(QStringLiteral("UserNameStart")).setAsText(user);
            row.paramByName(QStringLiteral("GEndDate")).setAsInteger(endDay);
            store::InsertCarnet(*db_, row);
        };
        add(1, 7, QStringLiteral("Иванов"), 99);
        add(2, 7, QStringLiteral("Петров"), 99);
        add(3, 7, QStringLiteral("Иванов"), 100); // ends today: not yet overdue
        add(4, 6, QStringLiteral("Иванов"), 50);
        add(5, 9, QStringLiteral("Иванов"), 50);
        // Today is day 100 and the comparison is strict: of this user's carnets in status 7 the
        // one ending on day 99 turns and the one ending on day 100 stays.
        QCOMPARE(store::MarkOverdueCarnets(*db_, 100, QStringLiteral("Иванов")), 1);
        QCOMPARE(contents(), (QStringList{"1:8:", "2:7:", "3:7:", "4:6:", "5:9:"}));
        QCOMPARE(store::MarkOverdueCarnets(*db_, 100, std::nullopt), 1);
        QCOMPARE(carnetValue(2, QStringLiteral("STATUS")).toInt(), 8);
        // A repeated pass changes nothing, because the carnets it turned are now in status 8 and
        // no longer match.
        QCOMPARE(store::MarkOverdueCarnets(*db_, 100, std::nullopt), 0);
        // With true the statement gains the user condition. Whoever runs this text has to bind
        // :today and :user under exactly these names.
        QCOMPARE(store::MarkOverdueCarnetsSql(true),
                 QStringLiteral("update Ccod SET STATUS = 8 where STATUS = 7 and GEndDate < :today and UserNameStart = :user"));
    }
};

// Gives the program a main() with a QCoreApplication, so the tests run without a display. The moc
// file is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCarnetStore)
#include "tst_CarnetStore.moc"
