// The numbering look-ups on the real schema: the lowest free serial of a range (spoiled numbers,
// other years and duplicates), the carnet that already carries a number, and the stored days.
#include "store/CarnetNumbering.h"
#include "store/CarnetRepository.h"
#include "store/CarnetStatus.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "support/CarnetRepositoryFixture.h"

#include <QtTest>

namespace {

// Makes a carnet whose printed number follows from year and serial, while the guid follows from
// the id. Two carnets with the same year and serial therefore share a number but remain separate
// rows.
store::Carnet carnet(qint64 id, qint64 year, qint64 serial, qint64 status = store::csProject)
{
    store::Carnet c;
    c.id = id;
    c.G = year;
    c.GNumber = serial;
    c.STATUS = status;
    c.xoqn = QStringLiteral("077");
    c.guid = QStringLiteral("{guid-%1}").arg(id);
    // The serial is padded to four digits: year 26 and serial 1 give RU/077/26/0001.
    c.rFullNum = QStringLiteral("RU/077/%1/%2").arg(year).arg(serial, 4, 10, QLatin1Char('0'));
    return c;
}

} // namespace

// QObject has to stay the first base class, as moc requires. The fixture supplies db_ and
// repository_.
class TestCarnetNumbering : public QObject, CarnetRepositoryFixture
{
    Q_OBJECT

    void add(const store::Carnet &c) { repository_->save(c, {}, std::nullopt); }

private slots:
    // Runs before every data row too; the rows count their ids from 1 again and so need a database
    // without the previous row's carnets.
    void init()
    {
        openCarnetDatabase();
    }
    void cleanup()
    {
        closeCarnetDatabase();
    }

    // Rows: "serial" of this year, "serial s" spoiled, "serial p" of the year before.
    void lowestFreeSerial_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<qint64>("lo");
        QTest::addColumn<qint64>("hi");
        QTest::addColumn<qint64>("free");
        QTest::newRow("empty") << "" << qint64(1) << qint64(5) << qint64(1);
        QTest::newRow("gap") << "1 2 4" << qint64(1) << qint64(5) << qint64(3);
        QTest::newRow("spoiled is free") << "1 2s 3" << qint64(1) << qint64(5) << qint64(2);
        QTest::newRow("other year") << "1p 2p" << qint64(1) << qint64(5) << qint64(1);
        // Serial 1 is held twice but takes one place: counting rows instead of distinct serials
        // would give 4, not 3.
        QTest::newRow("duplicates") << "1 1 2" << qint64(1) << qint64(5) << qint64(3);
        // Serials 1 and 2 lie below lo and are ignored; 3 is taken, so 4 is the answer.
        QTest::newRow("below the range") << "1 2 3" << qint64(3) << qint64(5) << qint64(4);
        // A full range gives hi + 1, here 3, so a caller has to compare the result with hi before
        // using it.
        QTest::newRow("all taken") << "1 2" << qint64(1) << qint64(2) << qint64(3);
    }
    void lowestFreeSerial()
    {
        QFETCH(QString, rows);
        QFETCH(qint64, lo);
        QFETCH(qint64, hi);
        QFETCH(qint64, free);
        qint64 id = 0;
        // Skipping empty parts makes the empty string mean no carnets at all. The loop takes a
        // copy because the suffix is cut off below.
        for (QString row : rows.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool spoiled = row.endsWith(QLatin1Char('s'));
            const bool lastYear = row.endsWith(QLatin1Char('p'));
            if (spoiled || lastYear)
                row.chop(1);
            // The suffix is gone by now: "2s" is saved as serial 2, spoiled, and "1p" as serial 1
            // of year 25. Ids come from the counter, so repeated serials do not collide.
            add(carnet(++id, lastYear ? 25 : 26, row.toLongLong(), spoiled ? store::csSpoiled : store::csProject));
        }
        QCOMPARE(store::LowestFreeSerial(*db_, 26, lo, hi), free);
    }

    void numberLookups()
    {
        // With no carnets the result is null rather than 0.
        QVERIFY(store::HighestCarnetId(*db_).isNull());
        add(carnet(3, 26, 1));
        add(carnet(7, 26, 2, store::csSpoiled));
        store::Carnet dated = carnet(9, 26, 3);
        dated.GEndDate = 46000;
        add(dated);
        // These carnets are not saved; they only serve to spell the number as the stored ones do.
        const QString first = carnet(3, 26, 1).fullNumber();
        const QString spoiled = carnet(7, 26, 2).fullNumber();

        QCOMPARE(store::HighestCarnetId(*db_).toLongLong(), 9);
        // The second argument is the id to leave out of the search; no carnet has id 0, so here
        // nothing is left out.
        QCOMPARE(store::CarnetWithNumber(*db_, 0, first), std::optional<QString>(first));
        QCOMPARE(store::CarnetWithNumber(*db_, 3, first), std::nullopt); // its own row
        // A spoiled carnet no longer holds its number, in agreement with LowestFreeSerial.
        QCOMPARE(store::CarnetWithNumber(*db_, 0, spoiled), std::nullopt);
        QCOMPARE(store::LiveCarnetsWithNumber(*db_, first), 1);
        QCOMPARE(store::LiveCarnetsWithNumber(*db_, spoiled), 0);

        QCOMPARE(store::StoredCarnetDay(*db_, 9, QStringLiteral("GEndDate")).toLongLong(), 46000);
        QVERIFY(store::StoredCarnetDay(*db_, 9, QStringLiteral("IStartDate")).isNull());
        // The two empty answers differ: an unset day in an existing row is a valid but null
        // QVariant, a missing row gives an invalid one. isNull is true for both, so only isValid
        // tells them apart.
        QVERIFY(!store::StoredCarnetDay(*db_, 10, QStringLiteral("GEndDate")).isValid());
        // A column that does not hold a day is refused, even though it exists in the table.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, store::StoredCarnetDay(*db_, 9, QStringLiteral("rFullNum")));
    }
};

QTEST_GUILESS_MAIN(TestCarnetNumbering)
#include "tst_CarnetNumbering.moc"
