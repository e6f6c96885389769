// The built worker killed with SIGKILL in the middle of an upload and of a restore download: what
// it held in the clear is gone after the next start of a program.
#include "platform/PrivateTemp.h"

#include "WorkerTestDatabase.h"
#include "WorkerTestServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

// Every file below the folder, as paths relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

// The files below the folder whose bytes hold the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList holding;
    for (const QString &file : filesBelow(folder))
        if (readTestFile(folder + QLatin1Char('/') + file).contains(text))
            holding << file;
    return holding;
}

} // namespace

class TestWorkerKilled : public QObject
{
    Q_OBJECT

    WorkerFixture fixture_;
    QString worker_;
    QByteArray answer_;
    int restoreStatus_ = 200;

    // Starts the worker and serves the test server until the worker holds a file of at least the
    // size open in the private folder (named or not: Qt makes a temporary file without a name
    // until one is asked for); returns the folder the file is in, empty when none came in time.
    QString startAndWaitFor(QProcess &process, const QString &commandLine, qint64 size)
    {
        process.start(worker_, {commandLine});
        process.closeWriteChannel();
        if (!process.waitForStarted())
            return QString();
        const QString root = platform::privateTempRoot() + QLatin1Char('/');
        const QString descriptors = QStringLiteral("/proc/%1/fd").arg(process.processId());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && process.state() == QProcess::Running) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            for (const QString &fd : QDir(descriptors).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                const QFileInfo open(descriptors + QLatin1Char('/') + fd);
                const QString target = open.symLinkTarget();
                if (target.startsWith(root) && open.size() >= size)
                    return target.left(target.indexOf(QLatin1Char('/'), root.size()));
            }
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        QVERIFY(fixture_.startServer([this](const SeenRequest &r) {
            const QByteArray path = r.target.split('?').first();
            if (path == "/carnet/save")
                return httpAnswer(200, "<answer><status>0</status></answer>");
            if (path == "/carnet/restore")
                return httpAnswer(restoreStatus_, answer_);
            return httpAnswer(404, "<html/>");
        }));
        QVERIFY(fixture_.freshProgramFolder("K3Y-secret-77"));
        QVERIFY(fixture_.writeParams("/carnet/"));
        worker_ = fixture_.copyBuiltWorker();
        QVERIFY2(!worker_.isEmpty(), "build the Tamblor target first");
        Database db(fixture_.program().data() + "/Dozazi.sqb", "killed-setup");
        for (int id = 1; id <= 50; ++id)
            db.carnet(id, 100, 7, {{"rcUse", QByteArray("Holder of carnet ") + QByteArray::number(id)}});
    }

    void killedMidExchange_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("intervalMs");
        // The upload's answer comes a byte at a time: the worker waits with its packet written.
        QTest::newRow("upload") << "8,77,1043,100,1.3.3.5" << qint64(1000) << 1 << 100;
        // The restore data come in slowly: the worker is killed with part of them on the disk.
        QTest::newRow("restore download") << "10,77,1044,1.3.3.5" << qint64(32768) << 2048 << 50;
    }
    void killedMidExchange()
    {
        QFETCH(QString, commandLine);
        QFETCH(qint64, size);
        QFETCH(int, piece);
        QFETCH(int, intervalMs);
        answer_ = QByteArray(256 * 1024, 'r');
        fixture_.server().trickleAnswers(piece, intervalMs);
        QProcess worker;
        const QString folder = startAndWaitFor(worker, commandLine, size);
        worker.kill();
        QVERIFY(worker.waitForFinished(10000));
        fixture_.server().trickleAnswers(0, 0);
        QVERIFY2(!folder.isEmpty(), "the worker never held its temporary file in the private folder");
        QVERIFY(QFileInfo(folder).isDir());
        // Nothing of it beside the program's files.
        QCOMPARE(QDir(fixture_.program().data()).entryList({"upload-*"}, QDir::Files), QStringList());
        QCOMPARE(QDir(fixture_.program().path() + "/DownLoad").entryList(QDir::Files), QStringList());

        // The next start of a program (here the worker again, with nothing to do).
        QProcess next;
        next.start(worker_, {QStringLiteral("11,1,2,x")});
        next.closeWriteChannel();
        QVERIFY(next.waitForFinished(20000));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(filesBelow(platform::privateTempRoot()), QStringList());
    }

    // "Прервать" (SIGTERM) or a kill while the upload waits on the network: nothing of the day's
    // packet can be read afterwards, even before any program starts again.
    void uploadPacketGoneWithTheWorker_data()
    {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("SIGKILL") << false;
    }
    void uploadPacketGoneWithTheWorker()
    {
        QFETCH(bool, terminate);
        fixture_.server().trickleAnswers(1, 100);
        QProcess worker;
        const QString folder = startAndWaitFor(worker, QStringLiteral("8,77,1043,100,1.3.3.5"), 1000);
        if (terminate)
            worker.terminate();
        else
            worker.kill();
        QVERIFY(worker.waitForFinished(10000));
        fixture_.server().trickleAnswers(0, 0);
        QVERIFY2(!folder.isEmpty(), "the worker never held its packet in the private folder");
        // The packet's root element names the program's version; the database does not.
        const QByteArray packet = "ProgramFullVersion=";
        QCOMPARE(filesHolding(platform::privateTempRoot(), packet), QStringList());
        QCOMPARE(filesHolding(fixture_.program().path(), packet), QStringList());
    }

    // A packet an earlier version left beside the data is removed by the next upload.
    void oldPacketBesideTheDataGoes()
    {
        QVERIFY(writeTestFile(fixture_.program().data() + "/upload-a1B2c3.xml", "<carnets/>"));
        QVERIFY(writeTestFile(fixture_.program().data() + "/upload-keep.xml", "not ours"));
        QProcess worker;
        worker.start(worker_, {QStringLiteral("8,77,1043,100,1.3.3.5")});
        worker.closeWriteChannel();
        QEventLoop loop;
        connect(&worker, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(worker.state(), QProcess::NotRunning);
        QCOMPARE(QDir(fixture_.program().data()).entryList({"upload-*"}, QDir::Files), QStringList("upload-keep.xml"));
    }
};

QTEST_MAIN(TestWorkerKilled)
#include "tst_WorkerKilled.moc"
