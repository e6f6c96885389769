/*
 * Tests the worker's command line from reading its fields to the finished process.
 * ReadWorkerFields() and LoggableCommandLine() are called directly, then RunTamblor() runs in this
 * process with replies and events collected by runInProcess(). The process tests start a copy of
 * the built program through the class's runWorker() and talk to it over standard output and a
 * local TLS server. That copy has one program folder for the whole class, prepared in
 * initTestCase(), so a test that writes an identity removes the files it leaves there.
 */
#include "worker/Tamblor.h"

#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include "WorkerTestDatabase.h"
#include "WorkerTestServer.h"
#include "support/CapturingEventSink.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


// Lets a TWorkerRun be a column of test data, as fields_data() needs.
Q_DECLARE_METATYPE(TWorkerRun)

namespace {

// Builds the expected result of a line read to its end, which is why replyKnown is true. The text
// fields for file, entry and project stay empty unless a row sets them.
TWorkerRun run(quint8 op, qint64 receiver, qint32 message, qint32 number, const QString &version)
{
    TWorkerRun r;
    r.operation = op;
    r.receiver = receiver;
    r.message = message;
    r.number = number;
    r.programVersion = version;
    r.replyKnown = true;
    return r;
}

// fields() sees only what is compared here. A field added to TWorkerRun has to be added here as
// well, or a wrong value in it would pass unnoticed.
bool operator==(const TWorkerRun &a, const TWorkerRun &b)
{
    return a.operation == b.operation && a.receiver == b.receiver && a.message == b.message && a.number == b.number
           && a.programVersion == b.programVersion && a.dataFile == b.dataFile && a.updateEntry == b.updateEntry
           && a.login == b.login && a.password == b.password && a.ownerLogin == b.ownerLogin
           && a.expertName == b.expertName && a.replyKnown == b.replyKnown;
}

struct RunResult
{
    QList<QByteArray> replies;
    QList<platform::Event> events;
};

RunResult runInProcess(const QString &commandLine)
{
    // The sink is created before the run so that the first event is caught as well. The password
    // given to the worker is the text that passwordNeverLogged() searches for.
    CapturingEventSink sink;
    RunResult result;
    RunTamblor(commandLine, [] { return QStringLiteral("pa55word"); },
               [&](const QByteArray &line) { result.replies << line; });
    result.events = sink.events();
    return result;
}

} // namespace

class TestTamblor : public QObject
{
    Q_OBJECT

    // A copy of the built worker in its own program folder.
    WorkerFixture fixture_;
    // The path of the copy. initTestCase() sets it, and an empty path stops the class there.
    QString worker_;

    // Runs the worker copy, serving the event loop (a test server may answer it) until it ends.
    QByteArray runWorker(const QString &commandLine, QByteArray *errors = nullptr,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // A local event loop is used because the test server runs in this process: a blocking wait
        // would keep it from answering the worker. The loop ends when the process finishes or
        // after 60 seconds, and what was written until then is returned.
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        process.start(worker_, {commandLine});
        // Closes the worker's standard input, so a read from it ends at once and does not wait for
        // text.
        process.closeWriteChannel();
        // If the program cannot be started, the loop is not entered and the output is empty.
        if (process.waitForStarted())
            loop.exec();
        if (errors)
            *errors = process.readAllStandardError();
        return process.readAllStandardOutput();
    }

private slots:
    void initTestCase()
    {
        fixture_.freshProgramFolder();
        worker_ = fixture_.copyBuiltWorker();
        QVERIFY2(!worker_.isEmpty(), "build the Tamblor target first");
    }

    void fields_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<TWorkerRun>("expected");

        QTest::newRow("hello") << "2,1234,1026,1.3.3.5" << run(2, 1234, 1026, 0, "1.3.3.5");
        // Some operations have a number before the version and some do not. Here the fourth field
        // is the index 2; for operations 2 and 10 the fourth field is already the version.
        QTest::newRow("identity file: index then version") << "4,1234,1027,2,1.3.3.5" << run(4, 1234, 1027, 2, "1.3.3.5");
        QTest::newRow("changes") << "7,1,2,-15,1.3.3.5" << run(7, 1, 2, -15, "1.3.3.5");
        QTest::newRow("restore: version in field 4") << "10,9,8,1.3.3.5" << run(10, 9, 8, 0, "1.3.3.5");
        // 258 is 256 + 2, so its low eight bits give operation 2.
        QTest::newRow("low eight bits of the code") << "258,5,6,1.3.3.5" << run(2, 5, 6, 0, "1.3.3.5");
        // Fields are counted without the empty ones: 2, 1234, 1026 and the version are the first
        // four, however many commas lie between them.
        QTest::newRow("empty fields do not count") << ",,2,,,1234,1026,,1.3.3.5,," << run(2, 1234, 1026, 0, "1.3.3.5");
        QTest::newRow("missing version is empty") << "6,1,2,3" << run(6, 1, 2, 3, "");
        // The fourth field is "x", which could not be read as a number. That no error comes shows
        // it is not looked at.
        QTest::newRow("nothing-code reads only three fields") << "11,1,2,x" << run(11, 1, 2, 0, "");

        // For an import the fifth field is the data file, so the version stays empty. The space in
        // the path must not split it.
        TWorkerRun import = run(1, 1, 2, 7, "");
        import.dataFile = "/tmp/a b/data.cod";
        QTest::newRow("import") << "1,1,2,7,/tmp/a b/data.cod" << import;
        // The entry is taken whole, with its leading percent sign; splitting it is left to a later
        // step.
        TWorkerRun update = run(9, 1, 2, 0, "1.3.3.5");
        update.updateEntry = "%https://x/y.zip*1.3.3.6";
        QTest::newRow("update item") << "9,1,2,0,1.3.3.5,%https://x/y.zip*1.3.3.6" << update;
        // The number of this operation is the project id, 44, which comes second to last, after
        // the owner. The star is replaced by what the secret reader returns.
        TWorkerRun project = run(12, 1, 2, 44, "1.3.3.5");
        project.login = "ivanov";
        project.password = "pa55word";
        project.ownerLogin = "owner";
        project.expertName = "Иванов И.И.";
        QTest::newRow("project, password from stdin") << "12,1,2,1.3.3.5,ivanov,*,owner,44,Иванов И.И." << project;
    }

    void fields()
    {
        QFETCH(QString, commandLine);
        QFETCH(TWorkerRun, expected);
        TWorkerRun actual;
        ReadWorkerFields(commandLine, actual, [] { return QStringLiteral("pa55word"); });
        QVERIFY(actual == expected);
    }

    // A bad number stops the reading there; what was read before it stays for the reply.
    void badNumbers_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<qint64>("receiver");
        QTest::addColumn<qint32>("message");

        QTest::newRow("code not a number") << "x,1234,1025" << qint64(0) << 0;
        QTest::newRow("receiver not a number") << "2,w,1025,1.3.3.5" << qint64(0) << 0;
        QTest::newRow("two commas move the version up") << "4,1234,1027,,1.3.3.5" << qint64(1234) << 1027;
        QTest::newRow("index missing") << "6,1234,1027" << qint64(1234) << 1027;
        // 4294967296 is 2 to the power of 32, which would become 0 if it were cut to 32 bits. It
        // is refused instead.
        QTest::newRow("index beyond 32 bits") << "7,1234,1027,4294967296,1.3.3.5" << qint64(1234) << 1027;
    }

    void badNumbers()
    {
        QFETCH(QString, commandLine);
        QFETCH(qint64, receiver);
        QFETCH(qint32, message);
        TWorkerRun actual;
        // The secret reader is empty, which is enough because none of these lines gets as far as a
        // password. The object is examined after the exception, so it must keep the fields already
        // read.
        QVERIFY_THROWS_EXCEPTION(platform::EConvertError, ReadWorkerFields(commandLine, actual, {}));
        QCOMPARE(actual.receiver, receiver);
        QCOMPARE(actual.message, message);
    }

    void loggedCommandLine()
    {
        // The password is the sixth field of operation 12. It is removed but its commas stay, so
        // the logged line keeps its shape.
        QCOMPARE(LoggableCommandLine("12,1,2,1.3.3.5,ivanov,pa55word,owner,44,Expert"),
                 QString("12,1,2,1.3.3.5,ivanov,,owner,44,Expert"));
        // 268 is 256 + 12 and runs as operation 12, so its password has to be hidden too.
        QCOMPARE(LoggableCommandLine("268,1,2,1.3.3.5,ivanov,pa55word,owner,44,Expert"),
                 QString("268,1,2,1.3.3.5,ivanov,,owner,44,Expert"));
        // The password is found by counting non-empty fields, just as the reading does. Counting
        // commas would miss it here because of the empty third field.
        QCOMPARE(LoggableCommandLine("12,1,,2,1.3.3.5,ivanov,*,,owner,44,Expert"),
                 QString("12,1,,2,1.3.3.5,ivanov,,,owner,44,Expert"));
        QCOMPARE(LoggableCommandLine("4,1,2,,3,1.3.3.5"), QString("4,1,2,,3,1.3.3.5"));
    }

    // The runs without an identity file: what is replied and logged.
    void replies_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("lastEvent");

        // Codes without an operation reply nothing, and the last event is the one about the
        // certificate name. 267 is 256 + 11 and so behaves like 11.
        for (const char *code : {"0", "11", "13", "255", "267"})
            QTest::newRow(code) << QString("%1,1234,1025").arg(code) << QByteArray()
                                << "используется CertSubjectName = Pelmaro";
        QTest::newRow("code not a number") << "x,1234,1025" << QByteArray()
                                           << "Радикальная ошибка :'x' is not a valid integer value";
        // Receiver and message are known here, so the failure can be replied with 0 and 1. When
        // either of them is unreadable, as in the rows with "x" and "m", nothing is replied.
        QTest::newRow("hello without identity") << "2,1234,1026,1.3.3.5" << QByteArray("1234 1026 0 1\n")
                                                << "Радикальная ошибка :";
        QTest::newRow("version becomes the index") << "4,1234,1027,,1.3.3.5" << QByteArray("1234 1027 0 1\n")
                                                   << "Радикальная ошибка :'1.3.3.5' is not a valid integer value";
        QTest::newRow("message not a number") << "2,1234,m,1.3.3.5" << QByteArray()
                                              << "Радикальная ошибка :'m' is not a valid integer value";
        // 257 is 256 + 1, an import. It fails because the new program folder holds no database.
        QTest::newRow("import without working copy") << "257,1234,1030,0,/x" << QByteArray("1234 1030 0 1\n")
                                                     << "Радикальная ошибка :Не найдена база данных";
    }

    void replies()
    {
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, reply);
        QFETCH(QString, lastEvent);
        TempProgramFolder program;
        const RunResult result = runInProcess(commandLine);
        QCOMPARE(result.replies.join(), reply);
        QVERIFY(!result.events.isEmpty());
        // The first event holds the command line as given. This holds for these rows because none
        // of them is operation 12, whose password would be taken out.
        QCOMPARE(result.events.first().strings, QStringList{"Вход :" + commandLine});
        QCOMPARE(result.events.first().source, QString("Pelmaro"));
        // Only the start is compared, so a row may leave out the part of the message that follows.
        QVERIFY2(result.events.last().strings.value(0).startsWith(lastEvent),
                 qPrintable(result.events.last().strings.value(0)));
    }

    void passwordNeverLogged()
    {
        TempProgramFolder program;
        const RunResult result = runInProcess("12,1,2,1.3.3.5,ivanov,*,owner,44,Expert");
        // The run fails after the password has been supplied, so this covers the log of a failing
        // run, where an error text might repeat its input.
        QCOMPARE(result.replies.join(), QByteArray("1 2 0 1\n"));
        for (const platform::Event &event : result.events)
            QVERIFY(!event.strings.join(' ').contains("pa55word"));
    }

    // The built program: its only stdout is the reply line.
    void processReply_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("nothing") << "0,1234,1025" << QByteArray();
        QTest::newRow("failure reply") << "2,1234,1026,1.3.3.5" << QByteArray("1234 1026 0 1\n");
    }

    void processReply()
    {
        // The whole output is compared, so any extra text on standard output fails the test.
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, reply);
        QCOMPARE(runWorker(commandLine), reply);
    }

    // The hello request of the built program against a local server: the document is stored and
    // the reply carries result 0.
    void processHello()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        const QByteArray hello = "<hello><exchangeProtocol version=\"2\"/><message>Привет</message></hello>";
        // The server outlives this function as part of the fixture, so the answer is captured by
        // value.
        QVERIFY(fixture_.startServer([hello](const SeenRequest &) { return httpAnswer(200, hello); }));
        platform::setProgramFolder(fixture_.program().path()); // the data-file settings are read from there
        QVERIFY(fixture_.writeIdentity("https://127.0.0.1/chamber", fixture_.port()));
        QByteArray errors;
        QCOMPARE(runWorker("5,77,1040,1.3.3.5", &errors), QByteArray("77 1040 0 2\n"));
        QCOMPARE(readTestFile(fixture_.program().data() + "/hello.xml"), hello);
        QCOMPARE(fixture_.server().requests.size(), 1);
        // The path of the identity's address comes first, and the worker adds /sync/hello to it.
        QCOMPARE(fixture_.server().requests.first().target, QByteArray("/chamber/sync/hello"));
        QCOMPARE(fixture_.server().requests.first().headers.value("user-agent"), QByteArray("Dozazi"));

        // Nobody listening: the operation's failure result, and still nothing else on stdout.
        QVERIFY(fixture_.writeIdentity("https://127.0.0.1/chamber", closedLocalPort()));
        QCOMPARE(runWorker("3,77,1041,1.3.3.5"), QByteArray("77 1041 -1 2\n"));
        // The other tests use the same folder, and processReply() expects a failure that a working
        // identity would change.
        QFile::remove(fixture_.program().data() + "/i.cod");
    }

    // A whole exchange of the built program against a local server: hello, version, changes, the
    // upload of a day (its body sent as it is read) and a download written as it arrives.
    void processWholeExchange()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        // The %1 is the port of the second address, filled in when the request is answered because
        // the port is not known before the server has started.
        const QByteArray hello = "<hello><exchangeProtocol version=\"2\"/><cdb host=\"127.0.0.1\" port=\"%1\" "
                                 "path=\"/carnet/\"/></hello>";
        const QByteArray version = "<version><item kind=\"Country.cod\"/></version>";
        const QByteArray changes = "<changes-document><changes/></changes-document>";
        QByteArray dictionary;
        // The content is a run of different multiples of 7919, a little over 300000 bytes, so a
        // lost or swapped piece would show in the comparison.
        for (int i = 0; dictionary.size() < 300000; ++i)
            dictionary += QByteArray::number(i * 7919) + ';';
        QVERIFY(fixture_.startServer([this, hello, version, changes, dictionary](const SeenRequest &r) {
            const QByteArray path = r.target.split('?').first();
            if (path == "/chamber/sync/hello")
                return httpAnswer(200, QByteArray(hello).replace("%1", QByteArray::number(fixture_.port())));
            if (path == "/carnet/version")
                return httpAnswer(200, version);
            if (path == "/carnet/changes")
                return httpAnswer(200, changes);
            if (path == "/carnet/save")
                return httpAnswer(200, "<answer><status>0</status></answer>");
            if (path == "/dict/Country.cod")
                return httpAnswer(200, dictionary);
            return httpAnswer(404, "<html/>");
        }));
        platform::setProgramFolder(fixture_.program().path());
        QVERIFY(fixture_.writeIdentity("https://127.0.0.1/chamber", fixture_.port()));
        // The download in the last run needs this folder and does not create it.
        QVERIFY(QDir().mkpath(fixture_.program().path() + "/DownLoad"));
        {
            // The block ends this Database object before the worker process opens the same file.
            // Both carnets belong to day 100, which is uploaded below.
            Database db(fixture_.program().data() + "/Dozazi.sqb", "exchange-setup");
            db.carnet(1, 100, 9);
            db.carnet(2, 100, 7);
            db.goods(1, "1", "Camera", 1, 2.5, 100, "DE");
        }
        // The hello run comes first because its answer holds the address that the version, changes
        // and save requests go to. The order also fixes which request is which in the list below.
        QCOMPARE(runWorker("2,77,1040,1.3.3.5"), QByteArray("77 1040 0 2\n"));
        // The reply carries -1 here, yet the version document is stored, as the comparison with
        // version.xml shows.
        QCOMPARE(runWorker("6,77,1041,1,1.3.3.5"), QByteArray("77 1041 -1 2\n"));
        QCOMPARE(runWorker("7,77,1042,0,1.3.3.5"), QByteArray("77 1042 0 2\n"));
        // The day passed is 100 and the reply gives 101, the next one. The download below likewise
        // gets 3 and replies 4.
        QCOMPARE(runWorker("8,77,1043,100,1.3.3.5"), QByteArray("77 1043 101 2\n"));
        QCOMPARE(runWorker("9,77,1044,3,1.3.3.5,Country.cod%/dict/Country.cod*17"), QByteArray("77 1044 4 2\n"));

        QCOMPARE(readTestFile(fixture_.program().data() + "/version.xml"), version);
        QCOMPARE(readTestFile(fixture_.program().data() + "/change.xml"), changes);
        QCOMPARE(readTestFile(fixture_.program().path() + "/DownLoad/Country.cod"), dictionary);
        QCOMPARE(fixture_.server().requests.size(), 5);
        // Each of the five runs made one request, so index 3 is the upload, the fourth run.
        const SeenRequest &upload = fixture_.server().requests.at(3);
        QCOMPARE(upload.method, QByteArray("POST"));
        // The searched text has ten characters, hence the 10 below. The packet is the last
        // parameter, so it reaches to the end of the body.
        const qsizetype at = upload.body.indexOf("&certBody=");
        QVERIFY(at > 0);
        QByteArray encoded = upload.body.mid(at + 10);
        // Plus signs are turned into spaces before the percent decoding. The other way round, a
        // real plus sent as %2B would become a space too.
        const QByteArray packet = QByteArray::fromPercentEncoding(encoded.replace('+', ' '));
        QVERIFY(packet.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dataPacket"));
        // One row for each of the two carnets of the day.
        QCOMPARE(packet.count("<row "), 2);
        QVERIFY(packet.contains("<commodity itemOrder=\"1\""));
        // The packet's temporary file is gone.
        QCOMPARE(QDir(fixture_.program().data()).entryList({"upload-*"}, QDir::Files), QStringList());
        // The folder is shared with the other process tests, some of which expect no identity and
        // no stored documents.
        for (const char *name : {"i.cod", "Dozazi.sqb", "hello.xml", "version.xml", "change.xml", "params.txt"})
            QFile::remove(fixture_.program().data() + "/" + name);
    }

    // The worker finds the client certificate in the user data folder the main program uses.
    void processClientCertificateFromTheSharedUserFolder()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        const QByteArray hello = "<hello><exchangeProtocol version=\"2\"/></hello>";
        QVERIFY(fixture_.startServer([hello](const SeenRequest &) { return httpAnswer(200, hello); }));
        const QString certs = fixture_.certificates();
        QVERIFY(makeTestCertificate(certs, "client", "/O=Chamber/CN=Pelmaro 077-5"));
        // From here on the server asks for this client certificate, so the run below has to find
        // it in the user's folder.
        fixture_.server().requireClientCertificate(certs + "/client.pem");
        platform::setProgramFolder(fixture_.program().path());
        QVERIFY(fixture_.writeIdentity("https://127.0.0.1/chamber", fixture_.port()));
        QTemporaryDir home;
        const QString store = home.path() + "/share/Brosquel/Pelmaro/MY";
        QVERIFY(QDir().mkpath(store));
        // The file holds the certificate followed by its private key, as both are needed to prove
        // the identity.
        QVERIFY(writeTestFile(store + "/chamber.pem",
                              readTestFile(certs + "/client.pem") + readTestFile(certs + "/client.key")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The changed folders are set for the child process alone, so the real user's folder and
        // this test process are not affected.
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.path() + "/share");
        QCOMPARE(runWorker("5,77,1042,1.3.3.5", nullptr, environment), QByteArray("77 1042 0 2\n"));
        QCOMPARE(fixture_.server().requests.size(), 1);
        // The server saw the common name of the certificate made above, which proves that it was
        // sent.
        QCOMPARE(fixture_.server().requests.first().peerSubject, QString("Pelmaro 077-5"));
        QFile::remove(fixture_.program().data() + "/i.cod");
    }
};

QTEST_MAIN(TestTamblor)
#include "tst_Tamblor.moc"
