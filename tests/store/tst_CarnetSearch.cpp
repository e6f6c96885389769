// The search on a small database, where the dialog's tests do not reach: the number of marks and
// the rows the matcher is asked about, the plain-text conversion the caller gives, and a list
// filter on a name that is no column.
#include "store/CarnetSearch.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "support/ScratchDatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestCarnetSearch : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<platform::SqlConnection> db_;

    void addCarnet(int id, int status, qint64 validEnd, const QString &expert, const QByteArray &holder)
    {
        db_->exec(QStringLiteral("insert into Ccod (id, STATUS, GEndDate, IStartDate, UserNameStart, rcMasterHolder, "
                                 "pFilter) values (%1, %2, %3, 0, '%4', '%5', 'TRUE')")
                      .arg(id)
                      .arg(status)
                      .arg(validEnd)
                      .arg(expert, QString::fromLatin1(holder)));
    }
    QList<int> marked(const QString &value) const
    {
        QList<int> ids;
        QSqlQuery q = db_->exec(QStringLiteral("select id from Ccod where pFilter = '%1' order by id").arg(value));
        while (q.next())
            ids.append(q.value(0).toInt());
        return ids;
    }

private slots:
    void init()
    {
        // Only the columns the search reads.
        db_ = openScratchDatabase(dir_, QStringLiteral("carnet-search-test"),
                                  {QStringLiteral("CREATE TABLE Ccod (id INTEGER PRIMARY KEY, GNumber INTEGER, xoqn TEXT, "
                                                  "rcMasterHolder BLOB, rcMasterAddress BLOB, rcRepresentativeName BLOB, "
                                                  "rcUse BLOB, GEndDate INTEGER, IStartDate INTEGER, STATUS INTEGER, "
                                                  "UserNameStart TEXT, pFilter TEXT, G INTEGER, rFullNum TEXT)"),
                                   QStringLiteral("CREATE TABLE Gcod (idC INTEGER, rcf2Goods BLOB)")});
        addCarnet(1, 7, 100, QStringLiteral("A"), "one");
        addCarnet(2, 7, 200, QStringLiteral("A"), "two");
        addCarnet(3, 6, 300, QStringLiteral("B"), "three");
        addCarnet(4, 9, 400, QStringLiteral("A"), "four");
    }
    void cleanup()
    {
        db_->close();
        db_.reset();
    }

    // Within the filter, the carnets outside the dates are marked unseen by the matcher; the ones
    // inside are matched on the caller's plain text. Rows outside the filter keep their mark.
    void marksCountsAndConversion()
    {
        store::TSearchCriteria criteria;
        criteria.country = QStringLiteral("??");
        criteria.validFrom = QDate(1899, 12, 30).addDays(150); // day 150 and later
        criteria.holderName = QStringLiteral("PLAIN");
        QStringList converted;
        const store::PlainTextOf plainText = [&converted](const QByteArray &rtf) {
            converted.append(QString::fromLatin1(rtf));
            return rtf == "four" ? QStringLiteral("plain") : QString();
        };
        int rowsSeen = 0;
        const int count = store::MarkSearchResult(*db_, criteria, QStringLiteral("UserNameStart"), QStringLiteral("A"),
                                                  plainText, [&rowsSeen] { ++rowsSeen; });
        QCOMPARE(count, 2);
        QCOMPARE(rowsSeen, 2);
        QCOMPARE(converted, (QStringList{QStringLiteral("two"), QStringLiteral("four")}));
        QCOMPARE(marked(QStringLiteral("FALSE")), (QList<int>{1, 2}));

        const store::TSearchCounts counts =
            store::CountSearchResult(*db_, QStringLiteral("UserNameStart"), QStringLiteral("A"));
        QCOMPARE(counts.all, 3);
        QCOMPARE(counts.found, 1);
    }

    // A filter on a name that is no column of Ccod reaches no statement: the marks refuse it and
    // leave every row as it was, the counts read as 0.
    void filterOnNoColumn()
    {
        const QString field = QStringLiteral("id = 1 or 1");
        QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                 store::MarkSearchResult(*db_, store::TSearchCriteria(), field, 1,
                                                         [](const QByteArray &) { return QString(); }));
        QCOMPARE(marked(QStringLiteral("FALSE")), QList<int>());
        const store::TSearchCounts counts = store::CountSearchResult(*db_, field, 1);
        QCOMPARE(counts.all, 0);
        QCOMPARE(counts.found, 0);
    }
};

QTEST_GUILESS_MAIN(TestCarnetSearch)
#include "tst_CarnetSearch.moc"
