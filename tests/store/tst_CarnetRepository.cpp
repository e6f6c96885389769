// The repository on the real schema: a carnet and its goods come back from the database exactly
// as they were saved (NULLs, empty rich texts and all), a save that fails leaves nothing and
// signals nothing, and each change tells the views what changed.
#include "store/CarnetRepository.h"
#include "store/CarnetStatus.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "support/CarnetRepositoryFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Mixes filled, empty and unset fields so that one round trip covers each kind. Money, IStartDate
// and belay_date stay unset and must come back as NULL.
store::Carnet project(qint64 id)
{
    store::Carnet carnet;
    carnet.id = id;
    carnet.GNumber = 17;
    carnet.xoqn = QStringLiteral("077");
    carnet.NumLocale = 2;
    carnet.CountCountryInput = 1;
    carnet.Language = 1;
    carnet.rcMasterHolder = QByteArray("{\\rtf1 ООО}");
    carnet.rcUse = QByteArray(""); // an empty rich text is an empty blob, not NULL
    carnet.GEndDate = 46000;
    carnet.STATUS = store::csProject;
    carnet.UserNameStart = QStringLiteral("Иванов");
    carnet.guid = QStringLiteral("{guid-%1}").arg(id);
    carnet.G = 26;
    carnet.rFullNum = QStringLiteral("RU/077/26/0017");
    carnet.xoqName = QByteArray("\x1f\x04\x20\x04", 4);
    carnet.LastDate = 46001;
    return carnet;
}

QList<store::GoodsRow> goods(int count)
{
    QList<store::GoodsRow> rows;
    for (int i = 1; i <= count; ++i) {
        store::GoodsRow row;
        row.Intf1Num = i;
        row.f1Num = QString::number(i);
        row.rcf2Goods = QByteArray("{\\rtf1 товар}");
        row.f3Count = i * 10;
        row.f4Weight = 1.25 * i;
        row.f6Country = QStringLiteral("RU");
        rows.append(row); // f5Value stays NULL
    }
    return rows;
}

} // namespace

class TestCarnetRepository : public QObject, CarnetRepositoryFixture
{
    Q_OBJECT

private slots:
    // The tests reuse ids such as 5 and 6, so each one starts with its own database.
    void init()
    {
        openCarnetDatabase();
    }
    void cleanup()
    {
        closeCarnetDatabase();
    }

    void savedCarnetComesBackTheSame()
    {
        // A spy counts only what is emitted after it is attached, so both must exist before the
        // save.
        QSignalSpy saved(repository_.get(), &store::CarnetRepository::carnetSaved);
        QSignalSpy listChanged(repository_.get(), &store::CarnetRepository::listChanged);
        repository_->save(project(5), goods(3), std::nullopt);

        const std::optional<store::Carnet> back = repository_->load(5);
        QVERIFY(back);
        QCOMPARE(*back, project(5));
        // An empty blob must come back as a value that is empty; read as NULL it would leave the
        // optional without a value.
        QVERIFY(back->rcUse && back->rcUse->isEmpty());
        QVERIFY(!back->Money && !back->IStartDate && !back->belay_date);

        // save gives every goods row the id of its carnet, so the expected rows need idC = 5
        // before they can match.
        QList<store::GoodsRow> expected = goods(3);
        for (store::GoodsRow &row : expected)
            row.idC = 5;
        QCOMPARE(repository_->goods(5), expected);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toLongLong(), 5);
        QCOMPARE(listChanged.count(), 1);
        // An unknown id is no error: load gives no carnet and goods an empty list.
        QVERIFY(!repository_->load(6));
        QVERIFY(repository_->goods(6).isEmpty());
    }

    void saveReplacesTheProjectOrChangesNothing()
    {
        repository_->save(project(5), goods(2), std::nullopt);
        store::Carnet edited = project(6);
        edited.rFullNum = QStringLiteral("RU/077/26/0018");
        // The last argument names the carnet being replaced. Carnet 5 goes together with its two
        // goods rows, and 6 stands in its place with one.
        repository_->save(edited, goods(1), 5);
        QVERIFY(!repository_->load(5));
        QVERIFY(repository_->goods(5).isEmpty());
        QCOMPARE(repository_->load(6)->fullNumber(), QStringLiteral("RU/077/26/0018"));
        QCOMPARE(repository_->goods(6).size(), 1);

        // An issued carnet is never replaced: nothing is written and nothing signalled.
        repository_->issue(6, QStringLiteral("Петров"), 46002, QStringLiteral("077"), 46002);
        // Attached after the two successful saves, so the count below belongs to the refused one
        // alone.
        QSignalSpy saved(repository_.get(), &store::CarnetRepository::carnetSaved);
        // The refusal comes from the status of carnet 6, the one to be replaced; project 7 is a
        // valid carnet in itself.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, repository_->save(project(7), goods(1), 6));
        QVERIFY(!repository_->load(7));
        QVERIFY(repository_->goods(7).isEmpty());
        // The goods of the issued carnet must still be there, so no part of the replacement may
        // remain after the failure.
        QCOMPARE(repository_->goods(6).size(), 1);
        QCOMPARE(saved.count(), 0);
    }

    void statusChangesSignalTheCarnet()
    {
        repository_->save(project(5), goods(1), std::nullopt);
        // The first save is over by now, so the two signals counted below are those of issue and
        // returnCarnet.
        QSignalSpy changed(repository_.get(), &store::CarnetRepository::carnetChanged);
        QSignalSpy listChanged(repository_.get(), &store::CarnetRepository::listChanged);

        // Issuing also writes the given xoqn over the one saved with the project: 077 becomes 078.
        repository_->issue(5, QStringLiteral("Петров"), 46002, QStringLiteral("078"), 46002);
        QCOMPARE(repository_->load(5)->STATUS, qint64(store::csIssued));
        QCOMPARE(repository_->load(5)->xoqn, QStringLiteral("078"));
        repository_->returnCarnet(5, QStringLiteral("Петров"), 46003, 46003);
        QCOMPARE(repository_->load(5)->UserNameReturn, std::optional<QString>(QStringLiteral("Петров")));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(listChanged.count(), 2);

        // A change the row's status no longer allows signals nothing.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, repository_->spoil(5, 46004));
        // Carnet 5 has been returned, which rules out deleting it just as it rules out spoiling
        // it.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, repository_->deleteProject(5));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(listChanged.count(), 2);

        // A carnet still in project status can be deleted, and its goods rows have to go with it.
        repository_->save(project(8), goods(2), std::nullopt);
        repository_->deleteProject(8);
        QVERIFY(!repository_->load(8));
        QVERIFY(repository_->goods(8).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCarnetRepository)
#include "tst_CarnetRepository.moc"
