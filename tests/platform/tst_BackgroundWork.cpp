#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "platform/SqlConnection.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using platform::BackgroundProgress;
using platform::BackgroundWork;

namespace {

// Spins until the flag is set (the test sets it from the calling thread's events).
void waitFor(const std::atomic<bool> &flag)
{
    while (!flag.load())
        QThread::msleep(1);
}

} // namespace

class tst_BackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void workRunsOffTheCallingThreadWhileItsEventsGoOn()
    {
        QThread *workThread = nullptr;
        std::atomic<bool> release{false};
        bool runningSeen = false;
        // The work ends only when an event of the calling thread has run: a blocked window would
        // never get there.
        QTimer::singleShot(20, this, [&] {
            runningSeen = BackgroundWork::isRunning();
            release = true;
        });
        QSignalSpy changes(&BackgroundWork::instance(), &BackgroundWork::runningChanged);
        BackgroundWork::run([&](BackgroundProgress &) {
            workThread = QThread::currentThread();
            waitFor(release);
        });
        QVERIFY(workThread != nullptr);
        QVERIFY(workThread != QThread::currentThread());
        QVERIFY(runningSeen);
        QVERIFY(!BackgroundWork::isRunning());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    void progressReachesTheCallingThreadAndEndsWithTheLastValue()
    {
        QList<QPair<qint64, qint64>> seen;
        bool onCallingThread = true;
        std::atomic<bool> half{false};
        BackgroundWork::run(
            [&](BackgroundProgress &progress) {
                progress.report(5, 10);
                waitFor(half);
                progress.report(10, 10);
            },
            [&](qint64 done, qint64 total) {
                onCallingThread = onCallingThread && QThread::currentThread() == thread();
                seen.append({done, total});
                if (done == 5)
                    half = true;
            });
        QVERIFY(onCallingThread);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), qMakePair(qint64(5), qint64(10)));
        QCOMPARE(seen.last(), qMakePair(qint64(10), qint64(10)));
        // Each value once: nothing is shown again unchanged.
        QCOMPARE(seen.size(), 2);
    }

    void failuresOfTheWorkReachTheCaller()
    {
        QVERIFY_THROWS_EXCEPTION(platform::EDatabaseError, BackgroundWork::run([](BackgroundProgress &) {
            throw platform::EDatabaseError(QStringLiteral("disk I/O error"));
        }));
        QVERIFY(!BackgroundWork::isRunning());
        // Nothing of the failed run stays in the way of the next.
        bool ran = false;
        BackgroundWork::run([&ran](BackgroundProgress &) { ran = true; });
        QVERIFY(ran);
    }

    void aSecondRunIsRefusedWhileOneIsUnderWay()
    {
        QString refusal;
        std::atomic<bool> release{false};
        QTimer::singleShot(0, this, [&] {
            try {
                BackgroundWork::run([](BackgroundProgress &) {});
            } catch (const platform::Exception &e) {
                refusal = e.message();
            }
            release = true;
        });
        BackgroundWork::run([&](BackgroundProgress &) { waitFor(release); });
        QCOMPARE(refusal, QStringLiteral("Дождитесь окончания текущей операции!"));
    }

    void theWorkReadsTheFileOnAConnectionOfItsOwn()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("work.sqb"));
        platform::SqlConnection window(QStringLiteral("tst_BackgroundWork_window"));
        window.setDatabaseFile(file);
        window.open();
        window.exec(QStringLiteral("create table t (v INTEGER)"));
        window.exec(QStringLiteral("insert into t values (41), (1)"));
        // The window's own statement stays open meanwhile, as a list's does.
        QSqlQuery list = window.exec(QStringLiteral("select v from t"));
        QVERIFY(list.next());

        qint64 sum = 0;
        QString name;
        BackgroundWork::run([&](BackgroundProgress &) {
            const auto own = BackgroundWork::openConnection(file);
            name = own->connectionName();
            sum = own->scalar(QStringLiteral("select sum(v) from t")).toLongLong();
        });
        QCOMPARE(sum, 42);
        QVERIFY(name != window.connectionName());
        // Gone with the work: nothing is left registered under its name.
        QVERIFY(!QSqlDatabase::contains(name));
    }

    // A hold keeps the program busy between its own runs: no other run starts, running stays
    // true throughout and changes once at each end.
    void aHoldSpansItsRunsAndTheWaitsBetween()
    {
        QSignalSpy changes(&BackgroundWork::instance(), &BackgroundWork::runningChanged);
        {
            BackgroundWork::Hold hold;
            QVERIFY(BackgroundWork::isRunning());
            QVERIFY(!BackgroundWork::isWorking());
            QVERIFY_THROWS_EXCEPTION(platform::Exception, BackgroundWork::run([](BackgroundProgress &) {}));
            QVERIFY_THROWS_EXCEPTION(platform::Exception, BackgroundWork::Hold());
            bool workingSeen = false;
            hold.run([&](BackgroundProgress &) { workingSeen = true; });
            hold.run([](BackgroundProgress &) {});
            QVERIFY(workingSeen);
            QVERIFY(BackgroundWork::isRunning());
            QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                     hold.run([](BackgroundProgress &) { throw platform::Exception(QStringLiteral("x")); }));
            QVERIFY(BackgroundWork::isRunning());
        }
        QVERIFY(!BackgroundWork::isRunning());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }
};

QTEST_MAIN(tst_BackgroundWork)
#include "tst_BackgroundWork.moc"
