#include "sync/SyncChanges.h"

#include "carnet/ChangesDocument.h"
#include "globals/ZrDateTime.h"
#include "platform/Exception.h"
#include "support/CarnetFixture.h"

#include <QDate>
#include <QtTest>

#include <memory>

namespace {

qint64 day(int y, int m, int d)
{
    return qint64(DateToDayNumber(QDate(y, m, d)));
}

QByteArray change(int id, const QByteArray &guid, const QByteArray &status = "9",
                  const QByteArray &number = "RU/123/24/0001", const QByteArray &language = "1033")
{
    return "<certificate-change id=\"" + QByteArray::number(id) + "\" newStatus=\"" + status + "\" newReferenceNo=\""
           + number + "\" newLanguage=\"" + language + "\" guid=\"" + guid + "\"/>";
}

QByteArray document(const QByteArray &changes, const QByteArray &clean = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + clean + "<changes>" + changes + "</changes></root>";
}

} // namespace

class TestSyncChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<CarnetFixture> fixture_;

    QVariant column(const QString &guid, const QString &name)
    {
        platform::Params p;
        p.add(QStringLiteral("g")).setValue(guid);
        return DM->ASQLite3DBd.scalar(QStringLiteral("select %1 from Ccod where guid = :g").arg(name), p);
    }
    qint64 count(const QString &sql) { return DM->ASQLite3DBd.scalar(sql).toLongLong(); }
    QString lastChange() { return DM->ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")); }
    void setLastChange(int id) { DM->SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), QString::number(id)); }

private slots:
    void init()
    {
        fixture_ = std::make_unique<CarnetFixture>();
        fixture_->loadAll();
        fixture_->insertCarnet({{"id", 1}, {"guid", "G1"}, {"STATUS", 7}, {"rFullNum", "RU/123/24/0001"}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "G2"}, {"STATUS", 7}});
    }
    void cleanup() { fixture_.reset(); }

    void onlyChangesAfterLastChange()
    {
        setLastChange(6);
        ApplyChangeDocument(document(change(5, "G1", "10") + change(6, "G1", "10") + change(7, "G2", "9")));
        QCOMPARE(column("G1", "STATUS").toInt(), 7);
        QCOMPARE(column("G2", "STATUS").toInt(), 9);
        QCOMPARE(lastChange(), QStringLiteral("7"));
        // The same document again changes nothing.
        DM->ASQLite3DBd.exec(QStringLiteral("update Ccod set STATUS = 7"));
        ApplyChangeDocument(document(change(7, "G2", "9")));
        QCOMPARE(column("G2", "STATUS").toInt(), 7);
    }

    void numberLanguageAndGuid()
    {
        ApplyChangeDocument(document(change(1, "G1   ", "8", "RU/77/24/0012", "1036") + change(2, "nobody", "10")));
        QCOMPARE(column("G1", "rFullNum").toString(), QStringLiteral("RU/77/24/0012"));
        QCOMPARE(column("G1", "GNumber").toInt(), 12);
        QCOMPARE(column("G1", "G").toInt(), 24);
        QCOMPARE(column("G1", "STATUS").toInt(), 8);
        QCOMPARE(column("G1", "Language").toInt(), 1036);
        QCOMPARE(column("G1", "gLanguage").toString(), LanguageNameOf(1036));
        QVERIFY(!LanguageNameOf(1036).isEmpty());
        // An unknown guid changes no carnet and still moves lastChange on.
        QCOMPARE(lastChange(), QStringLiteral("2"));
    }

    // A fault stops the application at that change; what came before stays applied.
    void faultStopsAtItsChange_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("message");
        QTest::newRow("status not a number") << change(2, "G2", "x") << "'x' is not a valid integer value";
        QTest::newRow("language not in the dictionary") << change(2, "G2", "9", "RU/1/24/0001", "1049")
                                                        << "языка 1049 нет в справочнике языков";
        QTest::newRow("id not a number") << QByteArray("<certificate-change id=\"z\"/>") << "'z'";
    }

    void faultStopsAtItsChange()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, message);
        try {
            ApplyChangeDocument(document(change(1, "G1", "10") + bad + change(3, "G2", "10")));
            QFAIL("no failure");
        } catch (const std::exception &e) {
            QVERIFY2(platform::errorMessage(e).contains(message), qPrintable(platform::errorMessage(e)));
        }
        QCOMPARE(column("G1", "STATUS").toInt(), 10);
        QCOMPARE(column("G2", "STATUS").toInt(), 7);
        QCOMPARE(lastChange(), QStringLiteral("1"));
    }

    void cleaning()
    {
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        fixture_->insertCarnet({{"id", 1}, {"guid", "A"}, {"STATUS", 7}, {"LastDate", day(2024, 1, 8)}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "B"}, {"STATUS", 9}, {"LastDate", day(2024, 1, 9)}});
        fixture_->insertCarnet({{"id", 3}, {"guid", "C"}, {"STATUS", 7}, {"LastDate", day(2024, 1, 10)}});
        fixture_->insertCarnet({{"id", 4}, {"guid", "P"}, {"STATUS", 6}, {"LastDate", day(2024, 1, 8)}});
        for (int id = 1; id <= 4; ++id)
            fixture_->insertGoods(id, {{"Intf1Num", 1}});
        ApplyChangeDocument(document(QByteArray(), "<clean date=\"10.01.2024\"/>"));
        QCOMPARE(count("select count(*) from Ccod"), 2);
        QVERIFY(column("C", "id").isValid());
        // A project was never sent: the server cannot give it back, so it stays.
        QVERIFY(column("P", "id").isValid());
        QCOMPARE(count("select count(*) from Gcod"), 2);
        QCOMPARE(count("select count(*) from Gcod where idC in (1, 2)"), 0);
    }

    void cleaningRefused_data()
    {
        QTest::addColumn<QByteArray>("clean");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("not before the first day") << QByteArray("<clean date=\"01.01.2000\"/>") << qint64(2);
        QTest::newRow("later than tomorrow") << "<clean date=\"" + QDate::currentDate().addDays(2).toString("dd.MM.yyyy").toLatin1() + "\"/>" << qint64(2);
        QTest::newRow("no date") << QByteArray("<clean date=\"31.02.2024\"/>") << qint64(2);
    }

    void cleaningRefused()
    {
        QFETCH(QByteArray, clean);
        QFETCH(qint64, remaining);
        try {
            ApplyChangeDocument(document(QByteArray(), clean));
        } catch (const std::exception &) {
        }
        QCOMPARE(count("select count(*) from Ccod"), remaining);
    }

    void emptyTableAndEmptyDocument()
    {
        DM->ASQLite3DBd.exec(QStringLiteral("delete from Ccod"));
        ApplyChangeDocument(document(QByteArray(), "<clean date=\"10.01.2024\"/>"));
        ApplyChangeDocument("<root/>");
        QCOMPARE(count("select count(*) from Ccod"), 0);
    }
};

QTEST_MAIN(TestSyncChanges)
#include "tst_SyncChanges.moc"
