// Where a request goes: the redirects that would take its body to another place, and the proxy of
// http_proxy for https requests.
#include "globals/HttpsClient.h"

#include "support/TempProgramFolder.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The text of a whole HTTP response. Content-Length follows extraHeaders directly, so each extra
// header must end with its own CRLF or the two lines would run together; answer(200, "here") gives
// a Content-Length of 4.
QByteArray answer(int status, const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nConnection: close\r\n"
           + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// An HTTP proxy that opens CONNECT tunnels and keeps the request lines it was given.
class TunnelProxy : public QTcpServer
{
public:
    TunnelProxy()
    {
        // One newConnection signal may stand for several waiting clients, so the loop takes them
        // until none is left.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection())
                serve(client);
        });
        // No port is given, so the system picks a free one; callers read it from serverPort().
        listen(QHostAddress::LocalHost);
    }

    // The first line of every request head received, refused ones included; tunnelled bytes never
    // get here.
    QList<QByteArray> requestLines;

private:
    // The state of the target socket is the state of the tunnel: unconnected while the head is
    // gathered, connecting after CONNECT was read, connected while bytes are passed both ways.
    void serve(QTcpSocket *client)
    {
        // A child of the client socket, so the deleteLater on disconnect frees both ends.
        auto *target = new QTcpSocket(client);
        // Shared, because the readyRead handler runs several times and must add to the same bytes;
        // the handler holds it for as long as it is connected.
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // The 200 is sent only once the target is reached, so a client that waits for it starts
        // TLS when the relay below is ready.
        connect(target, &QTcpSocket::connected, client,
                [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
        connect(target, &QTcpSocket::readyRead, client, [client, target] { client->write(target->readAll()); });
        connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::readyRead, client, [this, client, target, head] {
            if (target->state() == QAbstractSocket::ConnectedState) {
                target->write(client->readAll());
                return;
            }
            *head += client->readAll();
            // The head may come in pieces, so nothing is done before its blank line. The state
            // check keeps later bytes from starting a second connection while the first is still
            // being made.
            if (!head->contains("\r\n\r\n") || target->state() != QAbstractSocket::UnconnectedState)
                return;
            // Kept before it is checked, so that a plain GET sent to the proxy would show in the
            // list too, and not only get a 400.
            const QByteArray line = head->left(head->indexOf("\r\n"));
            requestLines << line;
            const QList<QByteArray> words = line.split(' ');
            const QByteArray authority = words.value(1);
            const qsizetype colon = authority.lastIndexOf(':');
            if (words.value(0) != "CONNECT" || colon < 0) {
                client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            target->connectToHost(QString::fromLatin1(authority.left(colon)), authority.mid(colon + 1).toUShort());
        });
    }
};

// With http_proxy these are all the variables the tests set; they are cleared around each row, so
// neither the machine's own settings nor an earlier row can change the route.
const char *const kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                       "no_proxy",   "NO_PROXY"};

} // namespace

class TestHttpsClientRouting : public QObject
{
    Q_OBJECT

    QTemporaryDir certs_;
    std::unique_ptr<TempProgramFolder> program_;
    std::unique_ptr<TlsTestServer> server_;
    // Its answer is the same for every path, so the text "elsewhere" proves that a redirect was
    // followed.
    std::unique_ptr<TlsTestServer> other_; // where some redirects point

    // Answers for server_. Both redirect prefixes have six characters, so mid(6) is the status:
    // "/away-307" gives 307. The port of other_ is read at request time, so other_ must exist
    // before such a path is asked for, though not when server_ is made.
    QByteArray route(const TlsTestRequest &request)
    {
        const QByteArray path = request.target.split('?').first();
        // To another server: the same machine under another name (and port), or on another port.
        if (path.startsWith("/away-") || path.startsWith("/port-"))
            return answer(path.mid(6).toInt(), "moved",
                          "Location: https://" + QByteArray(path.startsWith("/away-") ? "localhost" : "127.0.0.1") + ':'
                              + QByteArray::number(other_->serverPort()) + "/text?q=1\r\n");
        // A relative Location, so scheme, host and port stay the same; the second request falls
        // through to "here".
        if (path == "/same-307")
            return answer(307, "moved", "Location: /text\r\n");
        return answer(200, "here");
    }

    // A GET of the path on the first server with the body; the text read.
    QString get(THttpsConnection &connection, const QString &path, const QByteArray &body)
    {
        // The address and not "localhost", since the "/away-" redirects count on that name being
        // another host.
        connection.SetServerName(QStringLiteral("127.0.0.1"));
        connection.SetPort(server_->serverPort());
        connection.SetObjectPath(path);
        connection.SetRequestData(body);
        QString text;
        if (connection.ConnectToHttpsServer(QStringLiteral("GET")) && connection.SendHttpsRequest())
            connection.ReadResponseText(text);
        // Stays a null string when connecting or sending fails, which the rows with an error
        // expect.
        return text;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class.
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        qputenv("XDG_DATA_HOME", certs_.path().toUtf8() + "/home");
        QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
        // One certificate serves both servers and names both the host and the address, so a
        // followed redirect to localhost can't fail on the name.
        QVERIFY(makeTestCertificate(certs_.path(), QStringLiteral("server"), QStringLiteral("/CN=localhost"),
                                    QStringLiteral("DNS:localhost,IP:127.0.0.1")));
        const QString certificate = certs_.path() + QStringLiteral("/server.pem");
        const QString key = certs_.path() + QStringLiteral("/server.key");
        program_ = std::make_unique<TempProgramFolder>();
        QVERIFY(writeTestFile(program_->data() + QStringLiteral("/settings.ini"),
                              "[Https]\nCaFile=" + certificate.toUtf8() + "\n"));
        server_ = std::make_unique<TlsTestServer>(certificate, key, [this](const TlsTestRequest &r) { return route(r); });
        other_ = std::make_unique<TlsTestServer>(certificate, key,
                                                 [](const TlsTestRequest &) { return answer(200, "elsewhere"); });
        QVERIFY(server_->isListening());
        QVERIFY(other_->isListening());
    }

    // Runs before each data row, so the request counts in the tests are those of one row.
    void init()
    {
        for (const char *name : kProxyVariables)
            qunsetenv(name);
        server_->requests.clear();
        other_->requests.clear();
    }

    // Runs after a failed row as well; a failing check leaves the test function at once, so
    // clearing at its end would not be enough.
    void cleanup()
    {
        for (const char *name : kProxyVariables)
            qunsetenv(name);
    }

    // A redirect that keeps the body (the query with the chamber key) goes only to the same
    // scheme, host and port; to any other place it is the answer, and that place is asked nothing.
    void redirectsThatKeepTheBody_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The expected text also chooses the branch of checks in the test: "moved" for a redirect
        // handed back, "elsewhere" for one followed to other_, "here" for one followed on server_.
        QTest::addColumn<QString>("text");
        for (const char *status : {"307", "308"}) {
            QTest::addRow("%s to another host: the answer", status)
                << QString("/away-") + status << QByteArray("xoqk=K3Y") << "moved";
            QTest::addRow("%s to another port: the answer", status)
                << QString("/port-") + status << QByteArray("xoqk=K3Y") << "moved";
            // With no body there is nothing to carry to another place, so the same redirect is
            // followed.
            QTest::addRow("%s without a body: followed", status) << QString("/away-") + status << QByteArray()
                                                                  << "elsewhere";
        }
        QTest::newRow("302: followed without the body") << "/away-302" << QByteArray("xoqk=K3Y") << "elsewhere";
        QTest::newRow("307 to the same place: followed with it") << "/same-307" << QByteArray("xoqk=K3Y") << "here";
    }
    void redirectsThatKeepTheBody()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        THttpsConnection connection;
        QCOMPARE(get(connection, path, body), text);
        // A redirect that isn't followed is an ordinary answer, not an error.
        QCOMPARE(connection.LastError(), 0u);
        QCOMPARE(server_->requests.first().body, body);
        if (text == QLatin1String("moved")) {
            QCOMPARE(connection.StatusCode(), path.mid(6).toInt());
            const QByteArray location = connection.ResponseHeader("Location");
            QVERIFY(location.startsWith("https://"));
            QVERIFY(location.endsWith(":" + QByteArray::number(other_->serverPort()) + "/text?q=1"));
            QCOMPARE(server_->requests.size(), 1);
            QCOMPARE(other_->requests.size(), 0);
        } else if (text == QLatin1String("elsewhere")) {
            QCOMPARE(connection.StatusCode(), 200);
            QCOMPARE(other_->requests.size(), 1);
            // The query of the Location must survive the redirect, while the body must not.
            QCOMPARE(other_->requests.first().target, QByteArray("/text?q=1"));
            QCOMPARE(other_->requests.first().body, QByteArray());
        } else {
            // Two requests, "/same-307" and then "/text", both with the body.
            QCOMPARE(server_->requests.size(), 2);
            QCOMPARE(server_->requests.last().body, body);
        }
    }

    // libcurl takes no proxy for https from http_proxy; the system's other clients do, when no
    // proxy is named for https. no_proxy holds for it too.
    void proxyOfHttpProxy_data()
    {
        QTest::addColumn<QByteArray>("variable"); // besides http_proxy, set to a port nobody listens on
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<quint32>("error");
        QTest::newRow("only http_proxy: through it") << QByteArray() << true << 0u;
        QTest::newRow("no_proxy names the server: direct") << QByteArray("no_proxy") << false << 0u;
        QTest::newRow("NO_PROXY names the server: direct") << QByteArray("NO_PROXY") << false << 0u;
        // The named proxy refuses connections, so the error shows that it was chosen; had
        // http_proxy won, the tunnel would have worked and the text arrived.
        for (const char *named : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            QTest::addRow("%s named: that one", named) << QByteArray(named) << false << ERROR_INTERNET_CANNOT_CONNECT;
    }
    void proxyOfHttpProxy()
    {
        QFETCH(QByteArray, variable);
        QFETCH(bool, throughProxy);
        QFETCH(quint32, error);
        // New for each row, so its list starts empty. It lives in the test's thread and so answers
        // only while get() lets events run.
        TunnelProxy proxy;
        QVERIFY(proxy.isListening());
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.serverPort()));
        // The server is second in the list, so the whole list has to be searched, not just its
        // start.
        if (variable.toLower() == "no_proxy")
            qputenv(variable.constData(), "example.org,127.0.0.1");
        else if (!variable.isEmpty()) {
            // Listening for a moment yields a port that was free; once closed, a connection to it
            // is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            qputenv(variable.constData(), "http://127.0.0.1:" + QByteArray::number(port));
        }
        THttpsConnection connection;
        const QString text = get(connection, QStringLiteral("/text"), "xoqk=K3Y");
        QCOMPARE(connection.LastError(), error);
        QCOMPARE(text, error == 0 ? QStringLiteral("here") : QString());
        // Exactly one CONNECT with the server's address and port, or no contact with the proxy at
        // all.
        QCOMPARE(proxy.requestLines,
                 throughProxy ? QList<QByteArray>{"CONNECT 127.0.0.1:" + QByteArray::number(server_->serverPort())
                                                  + " HTTP/1.1"}
                              : QList<QByteArray>());
        QCOMPARE(server_->requests.size(), error == 0 ? 1 : 0);
    }
};

QTEST_MAIN(TestHttpsClientRouting)
#include "tst_HttpsClientRouting.moc"
