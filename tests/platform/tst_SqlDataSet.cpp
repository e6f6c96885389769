/*
 * Checks how SqlDataSet reads, moves through, filters and refreshes a query, on a database file in
 * a temporary folder. init fills table t with 2000 rows before each test function and data row,
 * and cleanup deletes the connection after it, so a test may change the table freely. Ids run from
 * 1 to 2000 without gaps, so expected row numbers can be worked out from them.
 */
#include "platform/SqlDataSet.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestSqlDataSet : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    SqlConnection *db_ = nullptr;

private slots:
    void init()
    {
        db_ = new SqlConnection(QStringLiteral("test"));
        db_->setDatabaseFile(dir_.filePath(QStringLiteral("t.sqb")));
        db_->open();
        // dir_ lives as long as the test object, so the file still holds the table of the previous
        // test.
        db_->exec(QStringLiteral("DROP TABLE IF EXISTS t"));
        db_->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, data BLOB)"));
        // One transaction covers all 2000 inserts; without the commit below they would be rolled
        // back when tr goes out of scope. The data column is not inserted and stays NULL.
        SqlTransaction tr(*db_);
        Params p;
        p.add(QStringLiteral("id"), ParamType::Integer);
        p.add(QStringLiteral("name"), ParamType::Text);
        for (int i = 1; i <= 2000; ++i) {
            p.at(0).setAsInteger(i);
            p.at(1).setAsText(QStringLiteral("Строка %1").arg(i));
            db_->exec(QStringLiteral("INSERT INTO t (id, name) VALUES (:id, :name)"), p);
        }
        tr.commit();
    }
    void cleanup()
    {
        delete db_;
        db_ = nullptr;
    }

    void opensWithoutReadingEveryRow()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM t ORDER BY id DESC"));
        ds.setReadByPages(true);
        ds.open();
        QVERIFY(ds.model()->rowCount() < 2000);
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), 2000);
        QCOMPARE(ds.value(QStringLiteral("name")).toString(), QStringLiteral("Строка 2000"));
        QVERIFY(!ds.value(QStringLiteral("data")).isValid()); // NULL
        QVERIFY(!ds.value(QStringLiteral("nosuch")).isValid());
    }

    void locateFetchesFurtherRowsAndKeepsRowWhenMissing()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM t ORDER BY id DESC"));
        ds.setReadByPages(true);
        ds.open();
        QSignalSpy scrolled(&ds, &SqlDataSet::afterScroll);
        QVERIFY(ds.locate(QStringLiteral("id"), 3));
        // Row 0 holds id 2000, so id 3 is at row 2000 - 3 = 1997. Reading on to it must give one
        // afterScroll, not one for each page.
        QCOMPARE(ds.row(), 1997);
        QCOMPARE(scrolled.count(), 1);
        QVERIFY(!ds.locate(QStringLiteral("id"), 99999));
        QCOMPARE(ds.row(), 1997);
        // The data column is NULL throughout, and NULL must not match an empty string.
        QVERIFY(!ds.locate(QStringLiteral("data"), QStringLiteral("")));
    }

    // No statement stays open between pages: another connection may write while the list is
    // half read, and a row it deleted meanwhile is left out when its page is read.
    void pagesLeaveNoStatementOpen_data()
    {
        QTest::addColumn<bool>("byPages");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("by pages") << true << false;
        QTest::newRow("by pages, filtered") << true << true;
        QTest::newRow("every row at once") << false << false;
    }
    void pagesLeaveNoStatementOpen()
    {
        QFETCH(bool, byPages);
        QFETCH(bool, filtered);
        // Ids 1, 3, ... 1999 get the name "odd", so the filter leaves 1000 rows.
        db_->exec(QStringLiteral("UPDATE t SET name = 'odd' WHERE id % 2 = 1"));
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM t ORDER BY id DESC"));
        ds.setReadByPages(byPages);
        if (filtered)
            ds.setFilter(QStringLiteral("name"), QStringLiteral("odd"));
        ds.open();
        const int all = filtered ? 1000 : 2000;
        QCOMPARE(ds.model()->rowCount(), !byPages ? all : SqlRowsModel::kPage);

        SqlConnection other(QStringLiteral("test-other"));
        other.setDatabaseFile(db_->databaseFile());
        other.open();
        // A read statement left open on db_ could hold a lock that makes this delete or its commit
        // fail. Id 1999 is in the page already read, id 1 at the very end.
        other.startTransaction();
        other.exec(QStringLiteral("DELETE FROM t WHERE id = 1 OR id = 1999"));
        other.commit();
        other.close();

        QSignalSpy failed(&ds, &SqlDataSet::readFailed);
        // recordCount() reads the remaining pages, so a failing read would be caught by the spy
        // here.
        const int rows = ds.recordCount();
        QCOMPARE(failed.count(), 0);
        // Read whole at open, the list still holds both; read by pages, the later page lacks 1.
        QCOMPARE(rows, !byPages ? all : all - 1);
        ds.last();
        // With id 1 gone the last row by pages is 2, or 3 when just odd ids are listed. Id 1999
        // still comes first in the filtered list, since rows already read are kept.
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), !byPages ? 1 : filtered ? 3 : 2);
        ds.first();
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), filtered ? 1999 : 2000);
    }

    void navigationAndRefresh()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT id FROM t WHERE id <= :max ORDER BY id"));
        ds.params().add(QStringLiteral("max"), ParamType::Integer).setAsInteger(3);
        ds.open();
        QCOMPARE(ds.recordCount(), 3);
        ds.next();
        ds.next();
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), 3);
        ds.next();
        QVERIFY(ds.eof());
        // next() on the last row sets eof() but leaves the row at 2, and refresh() returns to it.
        QCOMPARE(ds.row(), 2);
        ds.refresh();
        QCOMPARE(ds.row(), 2);
        // A changed parameter takes effect on refresh(). With no rows the current row is -1.
        ds.params().paramByName(QStringLiteral("max")).setAsInteger(0);
        ds.refresh();
        QVERIFY(ds.isEmpty());
        QVERIFY(ds.eof());
        QCOMPARE(ds.row(), -1);
    }

    void filterIsBoundAndKeepsTheOrder()
    {
        db_->exec(QStringLiteral("UPDATE t SET name = 'O''Брайен' WHERE id IN (5, 7)"));
        SqlDataSet ds(db_);
        // The filter has to go in ahead of the lower-case "order by"; with the order kept, id 7
        // comes before 5.
        ds.setSql(QStringLiteral("select * from t order by id desc"));
        ds.setFilter(QStringLiteral("name"), QStringLiteral("O'Брайен"));
        QCOMPARE(ds.filterText(), QStringLiteral("name='O''Брайен'"));
        ds.open();
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(ds.value(QStringLiteral("id")).toInt(), 7);
        ds.setFilter(QString(), QVariant());
        QVERIFY(ds.filterText().isEmpty());
        ds.open();
        QCOMPARE(ds.recordCount(), 2000);
        // A field name cannot be bound like a value, so one that is not a plain name is refused at
        // once.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.setFilter(QStringLiteral("name; drop"), 1));
    }

    void badStatementRaisesAndStaysClosed()
    {
        SqlDataSet ds(db_);
        ds.setSql(QStringLiteral("SELECT * FROM missing"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.open());
        QVERIFY(!ds.isActive());
    }

    void transactionRollsBackUnlessCommitted()
    {
        {
            // tr is destroyed without commit(), which must undo the delete.
            SqlTransaction tr(*db_);
            db_->exec(QStringLiteral("DELETE FROM t"));
        }
        QCOMPARE(db_->scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 2000);
        QVERIFY(db_->tableExists(QStringLiteral("T")));
        QVERIFY(!db_->tableExists(QStringLiteral("Options")));
    }
};

QTEST_GUILESS_MAIN(TestSqlDataSet)
#include "tst_SqlDataSet.moc"
