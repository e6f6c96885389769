#include "carnet/WorkerProcess.h"

#include "platform/Exception.h"
#include "platform/WriteSection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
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
    // Without the execute permission the script could not be started as a program.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Runs the worker and waits for its queued reply.
std::optional<TWorkerReply> run(TWorkerProcess &worker, const QString &program, const QStringList &fields,
                                const QByteArray &secret = QByteArray())
{
    // Empty both when the worker does not start and when no reply comes within ten seconds. The
    // callback is set before Start() so that no reply can be missed.
    std::optional<TWorkerReply> got;
    worker.onReply = [&got](const TWorkerReply &reply) { got = reply; };
    if (!worker.Start(program, fields, secret))
        return std::nullopt;
    (void)QTest::qWaitFor([&got] { return got.has_value(); }, 10000);
    return got;
}

// This test program stands in for a worker that is ended from outside (its fields:
// "stub-write" or "stub-wait", receiver, message, folder). It tells the test where it is by a
// file in the folder; its result is the file "result" there.
constexpr int kStubResultSize = 4 * 1024 * 1024;

// Only the file's existence matters as a signal; it stays empty.
void touch(const QString &path)
{
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly);
}

// Plays the worker in the child process. The marker file is created only once the state it
// announces has been reached, because the test asks for the end as soon as it sees the file.
int runStub(const QStringList &fields)
{
    // Has to come before either marker file, so that the request to end already finds this
    // handling in place.
    platform::EndOnTerminateOutsideWrites();
    const QString folder = fields.value(3);
    auto writeResult = [&folder] {
        // QSaveFile writes to a temporary file and renames it on commit, so "result" is either
        // complete or absent.
        QSaveFile result(folder + QStringLiteral("/result"));
        if (result.open(QIODevice::WriteOnly)) {
            result.write(QByteArray(kStubResultSize, 'r'));
            result.commit();
        }
    };
    if (fields.value(0) == QLatin1String("stub-write")) {
        // Opened before the marker and held until the end of this block, so the request to end
        // always falls inside the write section.
        const platform::WriteSection writing;
        touch(folder + QStringLiteral("/writing"));
        // The end is asked for in the middle of the write; the write still completes.
        for (int i = 0; i < 2000 && !platform::TerminationPending(); ++i)
            QThread::msleep(10);
        writeResult();
    } else {
        // Waits as a worker waits on a server that does not answer.
        touch(folder + QStringLiteral("/waiting"));
        // 2000 steps of 10 ms make about 20 seconds, longer than the test waits, so the process
        // has to be ended from outside and must not reach the write below.
        for (int i = 0; i < 2000; ++i)
            QThread::msleep(10);
        writeResult();
    }
    // This line would parse as a reply with lParam 2. The test expects 1, which shows that the
    // process ended before it could answer.
    std::printf("%s %s 0 2\n", qPrintable(fields.value(1)), qPrintable(fields.value(2)));
    return 0;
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
        // The parser takes the line with LF, with CRLF or without a line end. It needs exactly
        // four numbers that fit their types: 4294967296 is 2 to the power of 32 and too large for
        // a qint32. The zeros in the invalid rows are fillers that are not compared.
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
        // The comma separates the fields, so a path such as "/a,b/file" would reach the worker as
        // two fields; it is refused with an exception, and so is an empty field.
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
        // The space in the path checks that the fields arrive as a single argument. If they were
        // split there, "$1" would end at "/x".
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
        // A well-formed line, but for receiver 8 when the request named 7, so it counts as no
        // reply.
        QTest::newRow("other receiver") << QByteArray("echo '8 1025 -1 2'");
    }
    void endWithoutReplyIsTheFailureReply()
    {
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        TWorkerProcess worker;
        // The failure reply takes its receiver and message from the second and third fields, here
        // 7 and 1025, and carries 0 and 1 as its result.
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
        // The script reads one line from standard input and reports through its reply whether the
        // bytes matched: "1 2" if they did, "0 1" if not.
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
        // A program that cannot be started is reported by the return value and the error text, not
        // by a failure reply. The short wait afterwards gives a wrongly queued reply time to show
        // up.
        QVERIFY(!worker.Start(dir.filePath(QStringLiteral("Tamblor")), {"1", "7", "1025", "0", "f"}));
        QVERIFY(!worker.StartErrorText().isEmpty());
        QTest::qWait(20);
        QVERIFY(!called);
    }

    // Ending a worker: at once while it waits, only after the write it is in while it writes.
    void endWaitsForTheCurrentWrite_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("resultWritten");
        QTest::newRow("waiting on the network") << "stub-wait" << "waiting" << false;
        QTest::newRow("writing its result") << "stub-write" << "writing" << true;
    }
    void endWaitsForTheCurrentWrite()
    {
        QFETCH(QString, mode);
        QFETCH(QString, marker);
        QFETCH(bool, resultWritten);
        QTemporaryDir dir;
        TWorkerProcess worker;
        std::optional<TWorkerReply> got;
        worker.onReply = [&got](const TWorkerReply &reply) { got = reply; };
        // Starts this same executable; main() sees the "stub-" argument and runs the stub instead
        // of the tests.
        QVERIFY(worker.Start(QCoreApplication::applicationFilePath(), {mode, "7", "1025", dir.path()}));
        // Waiting for the marker makes sure that End() meets the worker in the state under test
        // and not during its start.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(marker)), 10000);
        worker.End();
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        // Ended, it does not answer: the chain gets the failure reply.
        QCOMPARE(got->lParam, 1);
        QVERIFY(!worker.IsRunning());
        // The full 4 MB must be there, so the write was not cut short.
        if (resultWritten)
            QCOMPARE(QFileInfo(dir.filePath("result")).size(), qint64(kStubResultSize));
        QCOMPARE(QFile::exists(dir.filePath("result")), resultWritten);
    }

    // The program's end waits for a worker in the middle of its write.
    void destructionLetsTheWriteFinish()
    {
        QTemporaryDir dir;
        {
            // The inner block destroys the worker object in the middle of the write. The size is
            // checked right after it without waiting, so the destructor itself has to block until
            // the process has finished writing.
            TWorkerProcess worker;
            QVERIFY(worker.Start(QCoreApplication::applicationFilePath(), {"stub-write", "7", "1025", dir.path()}));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("writing")), 10000);
        }
        QCOMPARE(QFileInfo(dir.filePath("result")).size(), qint64(kStubResultSize));
    }

    void realWorkerAnswersTheFailureReplyForAMissingFile()
    {
        const QString program = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/src/worker/Tamblor");
        // Needs the real worker in the build folder named by the environment variable; without it
        // the case is skipped, not failed.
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

int main(int argc, char **argv)
{
    // Decided before any Qt application or test object exists, so the child never runs the tests.
    // The argument is split at commas again, which is how the stub gets back its mode, receiver,
    // message and folder.
    if (argc == 2 && QByteArray(argv[1]).startsWith("stub-"))
        return runStub(QString::fromLocal8Bit(argv[1]).split(QLatin1Char(',')));
    QCoreApplication app(argc, argv);
    tst_WorkerProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WorkerProcess.moc"
