#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include "platform/ProgramFolder.h"

#include "WorkerTestServer.h"
#include "support/CapturingEventSink.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QTest>

namespace {

const QByteArray kKey = "K3Y-secret-77";
const QString kPassword = QStringLiteral("pa55 wörd&x");
const QByteArray kProject = QString("<project id=\"42\">Проект</project>").toUtf8();

} // namespace

class TestCentralServerClientProject : public QObject
{
    Q_OBJECT

    WorkerFixture worker_;

    QByteArray route(const SeenRequest &request)
    {
        const QByteArray path = request.target.split('?').first();
        if (path == "/proj/get")
            return httpAnswer(200, kProject);
        if (path == "/")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message/></dataPacket>");
        // Pointing elsewhere with the query it got, password included.
        if (path == "/moved")
            return httpRedirect(302, "https://127.0.0.1:" + QByteArray::number(worker_.port()) + "/proj/get"
                                         + request.target.mid(path.size()));
        return httpAnswer(404, "<html>нет</html>");
    }

    void writeHello(const QByteArray &oskamPath)
    {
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
    }

    void init()
    {
        QVERIFY(worker_.freshProgramFolder(kKey));
        QVERIFY(writeTestFile(worker_.program().data() + "/serv.xml", "previous"));
    }

    void query()
    {
        TCentralServerClient oskam;
        QCOMPARE(oskam.ProjectQuery("a&b c", "p w", "owner", "42", "Ё", true),
                 QByteArray("xoqNumber=077&armNumber=5&authKey=" + kKey
                            + "&expertName=%D0%81&expertLogin=a%26b%20c&expertPassword=p%20w"
                              "&projectOwnerLogin=owner&projectId=42"));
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

        const QString line = "12,77,1030,1.3.3.5,log&in x,*,owner,042,Эксперт";
        QTest::newRow("stored") << QByteArray("/proj/get/") << line << QByteArray("77 1030 0 2\n") << kProject
                                << QStringList()
                                << QByteArray("/proj/get?xoqNumber=077&armNumber=5&authKey=" + kKey + "&expertName=%D0%AD");
        QTest::newRow("authfailed at path /") << QByteArray("/") << line << QByteArray("77 1030 -1 2\n")
                                              << QByteArray("previous") << QStringList(" ")
                                              << QByteArray("/?xoqNumber=077");
        QTest::newRow("not found") << QByteArray("/missing") << line << QByteArray("77 1030 -1 2\n")
                                   << QByteArray("previous") << QStringList() << QByteArray("/missing?");
        // The expert's login and password are not sent on: the redirect fails the request.
        QTest::newRow("redirected") << QByteArray("/moved") << line << QByteArray("77 1030 -1 2\n")
                                    << QByteArray("previous") << QStringList() << QByteArray("/moved?");
        QTest::newRow("no oskam") << QByteArray() << line << QByteArray("77 1030 -1 2\n") << QByteArray("previous")
                                  << QStringList() << QByteArray();
        QTest::newRow("project id not a number") << QByteArray("/proj/get") << "12,77,1030,1.3.3.5,a,*,o,x42,E"
                                                 << QByteArray("77 1030 0 1\n") << QByteArray("previous")
                                                 << QStringList() << QByteArray();
    }

    void project()
    {
        QFETCH(QByteArray, oskamPath);
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, target);
        writeHello(oskamPath);
        ScriptedDialogs dialogs;
        CapturingEventSink sink;
        QByteArray reply;
        RunTamblor(commandLine, [] { return kPassword; }, [&](const QByteArray &l) { reply += l; });
        QTEST(reply, "reply");
        QTEST(readTestFile(worker_.program().data() + "/serv.xml"), "serv");
        QTEST(dialogs.messageTexts(), "messages");
        if (target.isEmpty()) {
            QVERIFY(worker_.server().requests.isEmpty());
        } else {
            QCOMPARE(worker_.server().requests.size(), 1);
            const SeenRequest request = worker_.server().requests.first();
            QVERIFY2(request.target.startsWith(target), request.target);
            QCOMPARE(request.headers.value("user-agent"), QByteArray("Dozazi"));
            QVERIFY(request.target.contains("&expertLogin=log%26in%20x&expertPassword=pa55%20w%C3%B6rd%26x&"));
            QVERIFY(request.target.endsWith("&projectOwnerLogin=owner&projectId=042"));
            QVERIFY(anyEventHolds(sink.events(), "&authKey=&expertName="));
            QVERIFY(anyEventHolds(sink.events(), "&expertPassword=&projectOwnerLogin="));
        }
        QVERIFY(!anyEventHolds(sink.events(), QString::fromLatin1(kKey)));
        QVERIFY(!anyEventHolds(sink.events(), kPassword));
        QVERIFY(!anyEventHolds(sink.events(), "pa55"));
    }
};

QTEST_MAIN(TestCentralServerClientProject)
#include "tst_CentralServerClientProject.moc"
