// The register's list on the real schema: the query's order, its own-carnets filter and the
// search's result; the current carnet typed with its goods following it; the list reading itself
// again on the repository's word, on the carnet just saved or else on the one it stood on.
#include "store/CarnetList.h"
#include "store/CarnetRepository.h"
#include "store/CarnetStatus.h"

#include "platform/SqlConnection.h"
#include "support/CarnetRepositoryFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

store::Carnet carnet(qint64 id, const QString &user, qint64 lastDate, const QString &number)
{
    store::Carnet c;
    c.id = id;
    c.xoqn = QStringLiteral("077");
    c.STATUS = store::csProject;
    c.UserNameStart = user;
    c.guid = QStringLiteral("{guid-%1}").arg(id);
    c.rFullNum = number;
    c.LastDate = lastDate;
    return c;
}

QList<store::GoodsRow> goods(int count)
{
    QList<store::GoodsRow> rows;
    for (int i = 1; i <= count; ++i) {
        store::GoodsRow row;
        row.Intf1Num = i;
        row.f1Num = QString::number(i);
        rows.append(row);
    }
    return rows;
}

} // namespace

class TestCarnetList : public QObject, CarnetRepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<store::CarnetList> list_;

    QList<qint64> ids()
    {
        QList<qint64> result;
        platform::SqlDataSet &carnets = list_->carnets();
        const int row = carnets.row();
        for (carnets.first(); !carnets.eof(); carnets.next())
            result.append(carnets.value(QStringLiteral("id")).toLongLong());
        carnets.setRow(row);
        return result;
    }

private slots:
    void init()
    {
        openCarnetDatabase();
        repository_->save(carnet(1, QStringLiteral("Иванов"), 30, QStringLiteral("B")), goods(2), std::nullopt);
        repository_->save(carnet(2, QStringLiteral("Петров"), 10, QStringLiteral("C")), goods(1), std::nullopt);
        repository_->save(carnet(3, QStringLiteral("Иванов"), 20, QStringLiteral("A")), goods(3), std::nullopt);
        list_ = std::make_unique<store::CarnetList>(*db_);
        list_->watch(*repository_);
    }
    void cleanup()
    {
        list_.reset();
        closeCarnetDatabase();
    }

    void opensNewestFirstWithTheGoodsOfTheCurrentCarnet()
    {
        QVERIFY(!list_->isOpen() && !list_->hasCurrent());
        QCOMPARE(list_->currentId(), 0);
        QVERIFY(!list_->current());
        QSignalSpy changed(list_.get(), &store::CarnetList::currentChanged);
        list_->open();
        QCOMPARE(ids(), (QList<qint64>{1, 3, 2}));
        QCOMPARE(list_->currentId(), 1);
        QCOMPARE(list_->current()->fullNumber(), QStringLiteral("B"));
        QCOMPARE(list_->goods().recordCount(), 2);
        QVERIFY(changed.count() > 0);

        QVERIFY(list_->locate(2));
        QCOMPARE(list_->current()->UserNameStart, std::optional<QString>(QStringLiteral("Петров")));
        QCOMPARE(list_->goods().recordCount(), 1);
        QVERIFY(!list_->locate(9));
        QCOMPARE(list_->currentId(), 2);

        list_->close();
        QVERIFY(!list_->isOpen() && !list_->goodsOpen());
    }

    void queryOrdersAndFilters()
    {
        list_->open();
        list_->setQuery(list_->query().sortedBy(QStringLiteral("rFullNum")));
        QVERIFY(list_->isOpen());
        QCOMPARE(ids(), (QList<qint64>{3, 1, 2}));
        QCOMPARE(list_->currentId(), 3); // read again on its first row

        store::CarnetListQuery mine = list_->query();
        mine.mineOnlyUser = QStringLiteral("Иванов");
        list_->setQuery(mine);
        QCOMPARE(ids(), (QList<qint64>{3, 1}));
        QCOMPARE(store::CountListRows(*db_, list_->carnets().statement(), list_->carnets().statementParams()), 2);
        QCOMPARE(list_->carnets().filterText(), QStringLiteral("UserNameStart='Иванов'"));

        // A name is a bound value: quotes in it select nobody and break nothing.
        mine.mineOnlyUser = QStringLiteral("x' or '1'='1");
        list_->setQuery(mine);
        QVERIFY(list_->isEmpty());
        QVERIFY(!list_->current());

        // A closed list takes the query and stays closed.
        list_->close();
        list_->setQuery(store::CarnetListQuery());
        QVERIFY(!list_->isOpen());
        list_->open();
        QCOMPARE(ids(), (QList<qint64>{1, 3, 2}));
    }

    void searchResultAndItsReset()
    {
        db_->exec(QStringLiteral("update Ccod set pFilter = 'FALSE' where id = 3"));
        store::CarnetListQuery found;
        found.searchOnly = true;
        list_->setQuery(found);
        list_->open();
        QCOMPARE(ids(), (QList<qint64>{1, 2}));

        list_->close();
        list_->resetSearchMarks();
        QCOMPARE(db_->scalar(QStringLiteral("select count(*) from Ccod where pFilter = 'TRUE'")).toInt(), 3);
        list_->setQuery(found.defaultOrder());
        list_->open();
        QCOMPARE(ids(), (QList<qint64>{1, 3, 2}));
    }

    void followsTheRepository()
    {
        list_->open();
        QVERIFY(list_->locate(3));

        // A status change: read again, still on the same carnet, which shows its new status.
        repository_->issue(3, QStringLiteral("Иванов"), 25, QStringLiteral("077"), 25);
        QCOMPARE(list_->currentId(), 3);
        QCOMPARE(list_->current()->STATUS, qint64(store::csIssued));

        // A saved carnet becomes the current one, with its goods.
        store::Carnet fresh = carnet(4, QStringLiteral("Петров"), 5, QStringLiteral("D"));
        repository_->save(fresh, goods(4), std::nullopt);
        QCOMPARE(list_->currentId(), 4);
        QCOMPARE(ids(), (QList<qint64>{1, 3, 2, 4}));
        QCOMPARE(list_->goods().recordCount(), 4);

        // The current carnet deleted: the list stands on its first row.
        repository_->deleteProject(4);
        QCOMPARE(list_->currentId(), 1);
        QCOMPARE(list_->goods().recordCount(), 2);

        // A writer outside the repository: read again keeping the current carnet.
        QVERIFY(list_->locate(2));
        db_->exec(QStringLiteral("update Ccod set LastDate = 99 where id = 2"));
        repository_->announceListChanged();
        QCOMPARE(ids(), (QList<qint64>{2, 1, 3}));
        QCOMPARE(list_->currentId(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCarnetList)
#include "tst_CarnetList.moc"
