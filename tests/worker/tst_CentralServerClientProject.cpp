/*
 * Tests operation 12, which fetches a project from the server named in hello.xml and stores it as
 * serv.xml. project() writes hello.xml, runs the worker in this process with the password supplied
 * by a callback, and compares the reply, the stored file, the message boxes, the requests and the
 * log. A second TLS server stands for another host that a redirect can point to. Through all of it
 * the key and the password must travel in the first request but stay out of the log and the
 * messages. query() checks the query text on its own.
 */
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include "platform/ProgramFolder.h"

#include "WorkerTestServer.h"
#include "support/CapturingEventSink.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

const QByteArray kKey = "K3Y-secret-77";
// The space, the umlaut and the ampersand each need encoding in a query, and the ampersand needs
// escaping in XML too. A password of plain letters would not show a missing step.
const QString kPassword = QStringLiteral("pa55 wörd&x");
const QByteArray kProject = QString("<project id=\"42\">Проект</project>").toUtf8();

} // namespace

class TestCentralServerClientProject : public QObject
{
    Q_OBJECT

    WorkerFixture worker_;

    // The two echo answers send back what the worker sent, so they tempt it to log or show its own
    // secrets. The authfailed answers come with status 200: the failure is in the document alone.
    QByteArray route(const SeenRequest &request)
    {
        const QByteArray path = request.target.split('?').first();
        if (path == "/proj/get")
            return httpAnswer(200, kProject);
        if (path == "/")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message/></dataPacket>");
        // Pointing on with the query it got, password included.
        if (path == "/moved")
            return httpRedirect(302, "https://127.0.0.1:" + QByteArray::number(worker_.port()) + "/proj/get"
                                         + request.target.mid(path.size()));
        // Pointing to another server, which is given no query.
        if (path == "/moved-away")
            return httpRedirect(307, "https://localhost:" + QByteArray::number(other_->serverPort()) + "/proj/get");
        // An error page, and an authfailed message, that repeat what they were asked.
        if (path == "/echo")
            return httpAnswer(500, "<html>bad request: " + request.target + "</html>");
        if (path == "/echo-auth")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message>no project for "
                                       + QString(kPassword).toHtmlEscaped().toUtf8() + " with " + kKey
                                       + "</message></dataPacket>");
        return httpAnswer(404, "<html>нет</html>");
    }

    // Created in initTestCase() because it needs the fixture's certificate. route() uses it only
    // when a redirect is asked for, by which time it exists.
    std::unique_ptr<TlsTestServer> other_; // the server a redirect points to

    void writeHello(const QByteArray &oskamPath)
    {
        // A null path leaves the oskam element out altogether. This differs from an empty path,
        // which would still write the element.
        QByteArray oskam;
        if (!oskamPath.isNull())
            oskam = "<oskam host=\"127.0.0.1\" port=\"" + QByteArray::number(worker_.port()) + "\" path=\""
                    + oskamPath + "\"/>";
        QVERIFY(writeTestFile(worker_.program().data() + "/hello.xml",
                              "<hello><exchangeProtocol version=\"2\"/>" + oskam + "</hello>"));
    }

private slots:
    void initTestCase()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        QVERIFY(worker_.startServer([this](const SeenRequest &r) { return route(r); }));
        other_ = std::make_unique<TlsTestServer>(worker_.serverCertificate(), worker_.certificates() + "/server.key",
                                                 [](const SeenRequest &) { return httpAnswer(200, kProject); });
        QVERIFY(other_->isListening());
    }

    void init()
    {
        QVERIFY(worker_.freshProgramFolder(kKey));
        // A known earlier content shows that a failed run does not overwrite the stored project.
        QVERIFY(writeTestFile(worker_.program().data() + "/serv.xml", "previous"));
        // This server lives as long as the class, so requests from an earlier row would otherwise
        // be counted in project().
        other_->requests.clear();
    }

    void query()
    {
        TCentralServerClient oskam;
        // Values are percent-encoded one by one: the ampersand in the login becomes %26 and so
        // cannot start a new parameter. The space becomes %20, not a plus sign.
        QCOMPARE(oskam.ProjectQuery("a&b c", "p w", "owner", "42", "Ё", true),
                 QByteArray("xoqNumber=077&armNumber=5&authKey=" + kKey
                            + "&expertName=%D0%81&expertLogin=a%26b%20c&expertPassword=p%20w"
                              "&projectOwnerLogin=owner&projectId=42"));
        // With false the key and the password are left empty while their names stay; this is the
        // form project() finds in the log. The id keeps its leading zeros, as 007 shows.
        QCOMPARE(oskam.ProjectQuery("a", "secret", "o", "007", "e", false),
                 QByteArray("xoqNumber=077&armNumber=5&authKey=&expertName=e&expertLogin=a&expertPassword="
                            "&projectOwnerLogin=o&projectId=007"));
    }

    // Operation 12 through the command line, the password from the secret reader.
    void project_data()
    {
        QTest::addColumn<QByteArray>("oskamPath"); // null: no oskam element
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("serv");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QByteArray>("target"); // the request's path and query start, empty: no request
        QTest::addColumn<int>("followed");      // requests after the first: 1 on this server, 2 on the other

        // The star stands for the password, which the worker then asks of the callback. The
        // project id 042 must reach the server with its leading zero.
        const QString line = "12,77,1030,1.3.3.5,log&in x,*,owner,042,Эксперт";
        const QByteArray stored = "77 1030 0 2\n";
        const QByteArray failed = "77 1030 -1 2\n";
        // The path in hello.xml ends with a slash, but the request goes to /proj/get without it.
        QTest::newRow("stored") << QByteArray("/proj/get/") << line << stored << kProject << QStringList()
                                << QByteArray("/proj/get?xoqNumber=077&armNumber=5&authKey=" + kKey + "&expertName=%D0%AD")
                                << 0;
        // The server's message element is empty, and the box then shows a single space.
        QTest::newRow("authfailed at path /") << QByteArray("/") << line << failed << QByteArray("previous")
                                              << QStringList(" ") << QByteArray("/?xoqNumber=077") << 0;
        // The message box shows what the server said, without the secrets it repeats.
        QTest::newRow("authfailed repeating the secrets")
            << QByteArray("/echo-auth") << line << failed << QByteArray("previous")
            << QStringList("no project for *** with ***") << QByteArray("/echo-auth?") << 0;
        QTest::newRow("not found") << QByteArray("/missing") << line << failed << QByteArray("previous") << QStringList()
                                   << QByteArray("/missing?") << 0;
        QTest::newRow("error page repeating the query") << QByteArray("/echo") << line << failed << QByteArray("previous")
                                                        << QStringList() << QByteArray("/echo?") << 0;
        // A GET's redirect is followed; the query stays behind unless the address itself holds it.
        QTest::newRow("redirected") << QByteArray("/moved") << line << stored << kProject << QStringList()
                                    << QByteArray("/moved?") << 1;
        QTest::newRow("redirected to another server") << QByteArray("/moved-away") << line << stored << kProject
                                                      << QStringList() << QByteArray("/moved-away?") << 2;
        // Without the element there is no address to ask, so no request is made and the reply
        // carries -1. The bad project id in the next row stops the run earlier, with the reply 0
        // and 1.
        QTest::newRow("no oskam") << QByteArray() << line << failed << QByteArray("previous") << QStringList()
                                  << QByteArray() << 0;
        QTest::newRow("project id not a number") << QByteArray("/proj/get") << "12,77,1030,1.3.3.5,a,*,o,x42,E"
                                                 << QByteArray("77 1030 0 1\n") << QByteArray("previous")
                                                 << QStringList() << QByteArray() << 0;
    }

    void project()
    {
        QFETCH(QByteArray, oskamPath);
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, target);
        QFETCH(int, followed);
        writeHello(oskamPath);
        ScriptedDialogs dialogs;
        CapturingEventSink sink;
        QByteArray reply;
        RunTamblor(commandLine, [] { return kPassword; }, [&](const QByteArray &l) { reply += l; });
        QTEST(reply, "reply");
        QTEST(readTestFile(worker_.program().data() + "/serv.xml"), "serv");
        // Rows with an empty list also prove that no message box was opened, for example after the
        // 404.
        QTEST(dialogs.messageTexts(), "messages");
        if (target.isEmpty()) {
            QVERIFY(worker_.server().requests.isEmpty());
        } else {
            // A redirect on the same server adds a second request there. A redirect to the other
            // server leaves one request here and adds one there.
            QCOMPARE(worker_.server().requests.size(), followed == 1 ? 2 : 1);
            QCOMPARE(other_->requests.size(), followed == 2 ? 1 : 0);
            // The exact comparison proves that the query, and the secrets in it, did not go to the
            // other server.
            if (followed == 2)
                QCOMPARE(other_->requests.first().target, QByteArray("/proj/get"));
            const SeenRequest request = worker_.server().requests.first();
            QVERIFY2(request.target.startsWith(target), request.target);
            QCOMPARE(request.headers.value("user-agent"), QByteArray("Dozazi"));
            // The first request carries the real password, with its space, umlaut and ampersand
            // encoded. It is the only place where the password may appear.
            QVERIFY(request.target.contains("&expertLogin=log%26in%20x&expertPassword=pa55%20w%C3%B6rd%26x&"));
            QVERIFY(request.target.endsWith("&projectOwnerLogin=owner&projectId=042"));
            QVERIFY(anyEventHolds(sink.events(), "&authKey=&expertName="));
            QVERIFY(anyEventHolds(sink.events(), "&expertPassword=&projectOwnerLogin="));
        }
        QVERIFY(!anyEventHolds(sink.events(), QString::fromLatin1(kKey)));
        QVERIFY(!anyEventHolds(sink.events(), kPassword));
        // An encoded password would not match the plain text checked above. Its first four letters
        // are the same in both forms, so this check catches either.
        QVERIFY(!anyEventHolds(sink.events(), "pa55"));
    }
};

QTEST_MAIN(TestCentralServerClientProject)
#include "tst_CentralServerClientProject.moc"
