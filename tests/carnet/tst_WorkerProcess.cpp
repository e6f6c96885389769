#include "carnet/WorkerProcess.h"

#include "platform/Exception.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>


namespace {

// A worker stand-in: a shell script with the given body; "$1" is the field text.
QString fakeWorker(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath(QStringLiteral("worker.sh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Runs the worker and waits for its queued reply.
std::optional<TWorkerReply> run(TWorkerProcess &worker, const QString &program, const QStringList &fields,
                                const QByteArray &secret = QByteArray())
{
    std::optional<TWorkerReply> got;
    worker.onReply = [&got](const TWorkerReply &reply) { got = reply; };
    if (!worker.Start(program, fields, secret))
        return std::nullopt;
    (void)QTest::qWaitFor([&got] { return got.has_value(); }, 10000);
    return got;
}

} // namespace

class tst_WorkerProcess : public QObject
{
    Q_OBJECT
private slots:
    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint32>("wParam");
        QTest::addColumn<qint32>("lParam");
        QTest::newRow("step") << QByteArray("7 1025 5 2\n") << true << 5 << 2;
        QTest::newRow("finished") << QByteArray("7 1025 -1 2") << true << -1 << 2;
        QTest::newRow("failure") << QByteArray("7 1025 0 1\r\n") << true << 0 << 1;
        QTest::newRow("three fields") << QByteArray("7 1025 0") << false << 0 << 0;
        QTest::newRow("five fields") << QByteArray("7 1025 0 1 1") << false << 0 << 0;
        QTest::newRow("not a number") << QByteArray("7 1025 x 2") << false << 0 << 0;
        QTest::newRow("out of range") << QByteArray("7 1025 4294967296 2") << false << 0 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    }
    void parseReply()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto reply = ParseWorkerReply(line);
        QCOMPARE(reply.has_value(), valid);
        if (valid) {
            QCOMPARE(reply->receiver, qint64(7));
            QCOMPARE(reply->message, 1025);
            QTEST(reply->wParam, "wParam");
            QTEST(reply->lParam, "lParam");
        }
    }

    void commandLineRefusesCommasAndEmptyFields()
    {
        QCOMPARE(WorkerCommandLine({"1", "7", "1025", "0", "/data/DataFromServer"}),
                 QStringLiteral("1,7,1025,0,/data/DataFromServer"));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, WorkerCommandLine({"1", "7", "1025", "0", "/a,b/file"}));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, WorkerCommandLine({"1", "", "1025"}));
    }

    void replyOfTheWorkerIsDelivered()
    {
        QTemporaryDir dir;
        // Echoes the field text to a file and answers as the worker does.
        const QString program = fakeWorker(dir, "printf '%s' \"$1\" > \"$(dirname \"$0\")/args\"\n"
                                                "echo '7 1025 5 2'");
        TWorkerProcess worker;
        const auto reply = run(worker, program, {"1", "7", "1025", "0", "/x y/file"});
        QVERIFY(reply);
        QCOMPARE(reply->wParam, 5);
        QCOMPARE(reply->lParam, 2);
        QFile args(dir.filePath(QStringLiteral("args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("1,7,1025,0,/x y/file"));
    }

    void endWithoutReplyIsTheFailureReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("silent") << QByteArray("exit 0");
        QTest::newRow("crash") << QByteArray("kill -9 $$");
        QTest::newRow("garbage") << QByteArray("echo hello");
        QTest::newRow("other receiver") << QByteArray("echo '8 1025 -1 2'");
    }
    void endWithoutReplyIsTheFailureReply()
    {
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        TWorkerProcess worker;
        const auto reply = run(worker, fakeWorker(dir, body), {"1", "7", "1025", "0", "f"});
        QVERIFY(reply);
        QCOMPARE(reply->receiver, qint64(7));
        QCOMPARE(reply->message, 1025);
        QCOMPARE(reply->wParam, 0);
        QCOMPARE(reply->lParam, 1);
    }

    void secretGoesToStdin()
    {
        QTemporaryDir dir;
        const QString program = fakeWorker(dir, "read secret\n"
                                                "[ \"$secret\" = 'пароль' ] && echo '7 12 1 2' || echo '7 12 0 1'");
        TWorkerProcess worker;
        const auto reply = run(worker, program, {"12", "7", "12", "0", "*"}, QStringLiteral("пароль").toUtf8());
        QVERIFY(reply);
        QCOMPARE(reply->wParam, 1);
        QCOMPARE(reply->lParam, 2);
    }

    void missingProgramDoesNotStart()
    {
        QTemporaryDir dir;
        TWorkerProcess worker;
        bool called = false;
        worker.onReply = [&called](const TWorkerReply &) { called = true; };
        QVERIFY(!worker.Start(dir.filePath(QStringLiteral("Tamblor")), {"1", "7", "1025", "0", "f"}));
        QVERIFY(!worker.StartErrorText().isEmpty());
        QTest::qWait(20);
        QVERIFY(!called);
    }

    void realWorkerAnswersTheFailureReplyForAMissingFile()
    {
        const QString program = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/src/worker/Tamblor");
        if (!QFile::exists(program))
            QSKIP("the worker is not built");
        QTemporaryDir dir;
        TWorkerProcess worker;
        const auto reply = run(worker, program, {"1", "7", "1025", "0", dir.filePath(QStringLiteral("none"))});
        QVERIFY(reply);
        QCOMPARE(reply->receiver, qint64(7));
        QCOMPARE(reply->message, 1025);
    }
};

QTEST_GUILESS_MAIN(tst_WorkerProcess)
#include "tst_WorkerProcess.moc"
