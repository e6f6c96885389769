#include "globals/HttpsClient.h"

#include "globals/EventWriter.h"
#include "platform/CertificateStore.h"

#include "support/TempProgramFolder.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <functional>
#include <memory>

namespace {

using Request = TlsTestRequest;
using HttpsTestServer = TlsTestServer;

// Joins a complete answer by hand, so that a test controls each header the client sees. Every
// answer made here says "Connection: close". With withLength false nothing but the close marks the
// end of the body, which is how the tests get an answer of unannounced size. extraHeaders must end
// each of its lines with "\r\n", because the next header or the blank line follows directly.
QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                  const QByteArray &contentType = "text/plain; charset=utf-8", bool withLength = true,
                  const QByteArray &extraHeaders = QByteArray())
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType
                      + "\r\nConnection: close\r\n" + extraHeaders;
    // The length counts bytes, not characters: the 13 characters of the "/text" greeting are 24
    // bytes in UTF-8, and 24 is announced.
    if (withLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// The parts of a multipart/form-data body: name -> (file name, content).
QHash<QByteArray, QPair<QByteArray, QByteArray>> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QHash<QByteArray, QPair<QByteArray, QByteArray>> parts;
    // Takes everything after "boundary=" (9 characters) to the end of the header, so the boundary
    // has to be the last parameter and unquoted. In the body each delimiter is the boundary with
    // "--" before it.
    const QByteArray boundary = "--" + contentType.mid(contentType.indexOf("boundary=") + 9);
    QList<QByteArray> pieces;
    qsizetype from = 0;
    // Splits the body at each delimiter. "--B\r\nH\r\n\r\nv\r\n--B--\r\n" gives three pieces: an
    // empty one, "\r\nH\r\n\r\nv\r\n" and "--\r\n"; only the middle one begins with a line end and
    // so counts as a part.
    for (qsizetype at = body.indexOf(boundary); at >= 0; at = body.indexOf(boundary, from)) {
        pieces << body.mid(from, at - from);
        from = at + boundary.size();
    }
    pieces << body.mid(from);
    for (const QByteArray &piece : pieces) {
        if (!piece.startsWith("\r\n"))
            continue; // the preamble and the closing "--"
        // For the piece "\r\nH\r\n\r\nv\r\n" headEnd is 3, the head is the one character from 2,
        // "H", and the content starts at 7 as "v\r\n" before its last two bytes are dropped. Just
        // these two bytes go, so a content that itself ends with a line end keeps it.
        const qsizetype headEnd = piece.indexOf("\r\n\r\n");
        const QByteArray head = piece.mid(2, headEnd - 2);
        QByteArray content = piece.mid(headEnd + 4);
        content.chop(2); // the line end before the next boundary
        // Finds the first name=" in the part's headers. The same characters also end filename=",
        // so the field name must stand before the file name, or the file name would be taken for
        // it.
        const qsizetype nameAt = head.indexOf("name=\"") + 6;
        const QByteArray name = head.mid(nameAt, head.indexOf('"', nameAt) - nameAt);
        QByteArray fileName;
        // A part without a file name keeps an empty one here, which is how the caller tells a
        // plain field from an upload.
        if (const qsizetype fileAt = head.indexOf("filename=\""); fileAt >= 0)
            fileName = head.mid(fileAt + 10, head.indexOf('"', fileAt + 10) - fileAt - 10);
        // A name that comes twice keeps its last part, because insert() replaces the value.
        parts.insert(name, {fileName, content});
    }
    return parts;
}

// Makes 70000 bytes of counted numbers, "0,1,2,...", the same on each call, so the server and the
// tests can build it independently and compare. The running numbers make a lost, doubled or
// misplaced piece show up as a difference, which a repeated byte would not. The loop overshoots by
// part of a number at most and left() trims that.
QByteArray bigBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 70000; ++i)
        body += QByteArray::number(i) + ',';
    return body.left(70000);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a "_data" twin
// once for each row of it. The members below are shared by all of them, so a test that changes
// server behaviour or settings relies on init() to undo it before the next row.
class TestHttpsClient : public QObject
{
    Q_OBJECT

    QTemporaryDir work_;
    // Folder below work_ with a "name.pem" and "name.key" for each certificate made in
    // initTestCase(); it goes away with work_.
    QString certs_;
    std::unique_ptr<TempProgramFolder> program_;
    // The server most tests talk to. It can be created only after its certificate files exist,
    // hence the pointer. Tests that need another certificate or a demand for a client certificate
    // start a server of their own.
    std::unique_ptr<HttpsTestServer> server_;

    // Gives the answer for one request by its path alone, except that "/big" also looks at the
    // query, "/form" at the body and "/private" at the credentials. Paths without a branch, such
    // as "/echo", "/upload" and "/", get 200 with "echo". droppedConnectionsAndCutAnswers_data()
    // also calls it directly to measure an answer.
    QByteArray route(const Request &request)
    {
        // "/big?nolength" is routed as "/big", while the whole target still decides whether a
        // length is announced.
        const QByteArray path = request.target.split('?').first();
        if (path == "/text")
            return answer(200, "OK", QStringLiteral("Привет, мир ✓").toUtf8());
        if (path == "/big")
            return answer(200, "OK", bigBody(), "application/octet-stream", !request.target.contains("nolength"));
        // HTTP/1.0 without a Content-Length: the client can find the end of this body only from
        // the connection being closed, which answersEndedByTheClose() depends on.
        if (path == "/http10")
            return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + bigBody();
        if (path == "/missing")
            return answer(404, "Not Found", "<html><body>нет</body></html>", "text/html; charset=utf-8");
        // Chunk sizes are hexadecimal, so "10" announces the 16 bytes that follow, and the chunk
        // of size 0 ends the body. The headers with their blank line are 92 bytes, a number the
        // cut position of 100 in a later test builds on.
        if (path == "/chunked")
            return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                   "10\r\n0123456789abcdef\r\n0\r\n\r\n";
        if (path == "/form") {
            const auto parts = parseMultipart(request.headers.value("content-type"), request.body);
            QByteArray summary;
            // The names are listed here because a QHash has no fixed order, and the test compares
            // the summary as one string. A part that did not arrive shows as an empty file name
            // and content, such as "plain=:;".
            for (const QByteArray &name : {QByteArray("plain"), QByteArray("upload")})
                summary += name + '=' + parts.value(name).first + ':' + parts.value(name).second + ';';
            return answer(200, "OK", summary);
        }
        if (path == "/private") {
            // Without the right credentials the answer is a 401 with a challenge, so a client that
            // waits to be asked needs two requests to get the welcome, and a client with wrong
            // ones gets the same 401 again.
            if (request.headers.value("authorization") == "Basic " + QByteArray("expert:secret").toBase64())
                return answer(200, "OK", "welcome");
            return answer(401, "Unauthorized", "who are you", "text/plain", true,
                          "WWW-Authenticate: Basic realm=\"chamber\"\r\n");
        }
        if (path == "/moved")
            return answer(302, "Found", "", "text/plain", true,
                          "Location: https://127.0.0.1:" + QByteArray::number(server_->serverPort()) + "/text\r\n");
        // "/moved-303" gives 303 from its eighth character on. "/moved-to-http" begins the same
        // way, but "to-http" is not a number, toInt() returns 0, and the request goes on to its
        // own branch further down.
        if (path.startsWith("/moved-"))
            if (const int status = path.mid(7).toInt(); status >= 300)
                return answer(status, "Moved", "moved", "text/plain", true, "Location: /text\r\n");
        // Points at itself, so following it can end only by the client's own limit on redirects.
        if (path == "/loop")
            return answer(302, "Found", "", "text/plain", true, "Location: /loop\r\n");
        if (path == "/moved-to-http")
            return answer(302, "Found", "", "text/plain", true,
                          "Location: http://127.0.0.1:" + QByteArray::number(server_->serverPort()) + "/text\r\n");
        return answer(200, "OK", "echo");
    }

    // Path of a file made for the named certificate: cert("server", ".key") is "server.key" in
    // certs_.
    QString cert(const QString &name, const char *extension = ".pem") const
    {
        return certs_ + QLatin1Char('/') + name + QLatin1String(extension);
    }

    // Writes the settings file anew with this single entry, so an earlier value never lingers. A
    // relative value is taken from the data folder and an absolute path is used as given. As
    // QVERIFY returns only from this helper, a failed write marks the test as failed but the
    // test's next lines still run.
    void setCaFile(const QByteArray &value)
    {
        QVERIFY(writeTestFile(program_->data() + QStringLiteral("/settings.ini"), "[Https]\nCaFile=" + value + "\n"));
    }

    // A connection to the test server with the path, ready to connect.
    void prepare(THttpsConnection &connection, const QString &path, quint16 port = 0)
    {
        connection.SetServerName(QStringLiteral("127.0.0.1"));
        // Port 0 stands for the shared server; a test with a server of its own passes that
        // server's port.
        connection.SetPort(port ? port : server_->serverPort());
        connection.SetObjectPath(path);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class, since none of them can work
        // without certificates.
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        // The variable is the base of the per-user data folders on Linux. It is turned to the
        // temporary folder, and the organization and application names are set, before
        // certificateStoreFolder() is asked for a path below, so that the test does not work with
        // the real user's store.
        qputenv("XDG_DATA_HOME", work_.path().toUtf8() + "/home");
        QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
        certs_ = work_.path() + QStringLiteral("/certs");
        QVERIFY(QDir().mkpath(certs_));
        const QString local = QStringLiteral("DNS:localhost,IP:127.0.0.1");
        QVERIFY(makeTestCertificate(certs_, QStringLiteral("server"), QStringLiteral("/CN=localhost"), local));
        // Carries the same names as the server's certificate but is left out of ca.pem, so a
        // refusal of it can only be about trust.
        QVERIFY(makeTestCertificate(certs_, QStringLiteral("rogue"), QStringLiteral("/CN=localhost"), local));
        // The opposite case of "rogue": it is put into ca.pem and is therefore trusted, which
        // leaves the name as the only thing to refuse.
        QVERIFY(makeTestCertificate(certs_, QStringLiteral("wrongname"), QStringLiteral("/CN=other.example"),
                                    QStringLiteral("DNS:other.example")));
        QVERIFY(makeTestCertificate(certs_, QStringLiteral("client"), QStringLiteral("/O=Chamber/CN=Pelmaro Test Client")));
        QVERIFY(makeTestCertificate(certs_, QStringLiteral("other"), QStringLiteral("/CN=Someone Else")));
        QVERIFY(makeTestPkcs12(certs_, QStringLiteral("client")));

        // The user's store "MY": another certificate first, then ours as PKCS#12.
        const QString my = platform::certificateStoreFolder(QStringLiteral("MY"));
        QVERIFY(QDir().mkpath(my));
        // Certificate and key go into one PEM file here, while the client's pair comes as PKCS#12,
        // so both forms of a store entry are searched. attachClientCertificate() expects to find
        // this one as "Someone Else".
        QVERIFY(writeTestFile(my + QStringLiteral("/a-other.pem"), readTestFile(cert(QStringLiteral("other")))
                                                                   + readTestFile(cert(QStringLiteral("other"), ".key"))));
        QVERIFY(QFile::copy(cert(QStringLiteral("client"), ".p12"), my + QStringLiteral("/b-client.p12")));

        program_ = std::make_unique<TempProgramFolder>();
        // The chamber network's authorities, relative to data/.
        QVERIFY(writeTestFile(program_->data() + QStringLiteral("/ca.pem"),
                          readTestFile(cert(QStringLiteral("server"))) + readTestFile(cert(QStringLiteral("wrongname")))));
        // The lambda runs when a request comes in, by which time server_ is set, so route() can
        // ask it for its port when it builds a redirect.
        server_ = std::make_unique<HttpsTestServer>(cert(QStringLiteral("server")), cert(QStringLiteral("server"), ".key"),
                                                    [this](const Request &request) { return route(request); });
        QVERIFY(server_->isListening());
    }

    // Runs before each row as well as before each test, so counts of requests start at zero and no
    // disturbance set by one row reaches the next.
    void init()
    {
        setCaFile("ca.pem");
        server_->requests.clear();
        server_->endWithoutCloseNotify(false);
        // -1 means no cut. 0 would not do, as it is the value that drops the connection before the
        // first byte of an answer.
        server_->cutAnswersAfter(-1);
        server_->trickleAnswers(0, 0);
        server_->holdConnectionsAfterClose(0);
    }

    void cleanupTestCase()
    {
        server_.reset();
        program_.reset();
    }

    void httpsGetText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("requested");
        QTest::newRow("path") << "/text" << QByteArray("/text");
        // Double slashes are reduced to one in the query as well as in the path, so
        // "//text?a=1//2" is requested as "/text?a=1/2". A caller can therefore not send "//"
        // inside a query value as it stands.
        QTest::newRow("double slashes") << "//text?a=1//2" << QByteArray("/text?a=1/2");
        QTest::newRow("empty path") << "" << QByteArray("/");
    }
    // Runs the one-call routine from start to end. What was set on the connection before the call,
    // here the request data, stays in force, while the call itself supplies the user agent, the
    // server, the path and the port.
    void httpsGetText()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, requested);
        THttpsConnection connection;
        connection.SetRequestData("xoqn=077&plcn=1");
        const QString text = HttpsGet(connection, QStringLiteral("Dozazi"), QStringLiteral("Pelmaro"),
                                      QStringLiteral("127.0.0.1"), path, server_->serverPort());
        QCOMPARE(server_->requests.size(), 1);
        const Request &request = server_->requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, requested);
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Dozazi"));
        // The query goes with a GET as its body, with the default content type.
        QCOMPARE(request.body, QByteArray("xoqn=077&plcn=1"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // The server certificate is not ours to give: none offered to a server that asks none.
        QVERIFY(request.peerSubject.isEmpty());
        // The double-slash row gets the greeting because its query is cut off before routing; the
        // empty path arrives as "/" and gets "echo".
        QCOMPARE(text, requested.startsWith("/text") ? QStringLiteral("Привет, мир ✓") : QStringLiteral("echo"));
        QCOMPARE(connection.LastError(), 0u);
        QCOMPARE(connection.StatusCode(), 200);
    }

    // Looks first at the values of a connection nobody has set up, then sends two requests from it
    // to see how the header block reaches the server.
    void defaultsAndHeaders()
    {
        THttpsConnection connection;
        QCOMPARE(connection.UserAgent(), QStringLiteral("agent of the Brosquel"));
        QCOMPARE(connection.Port(), 443);
        QCOMPARE(connection.CertStoreKind(), quint8(0));
        QCOMPARE(connection.Headers(), QByteArray("Content-Type: application/x-www-form-urlencoded"));

        prepare(connection, QStringLiteral("/echo"));
        // An empty header block takes the default Content-Type away too; the client must not put
        // one back for a request without a body.
        connection.SetHeaders(QByteArray());
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QCOMPARE(server_->requests.last().headers.value("user-agent"), QByteArray("agent of the Brosquel"));
        QVERIFY(!server_->requests.last().headers.contains("content-type"));
        QVERIFY(server_->requests.last().body.isEmpty());

        // The block is split at the line ends into separate headers, and "  two words " arrives
        // without the blanks around it. requests.last() is used because this is already the second
        // request recorded.
        connection.SetHeaders("X-One: 1\r\nX-Two:  two words \r\n");
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QCOMPARE(server_->requests.last().headers.value("x-one"), QByteArray("1"));
        QCOMPARE(server_->requests.last().headers.value("x-two"), QByteArray("two words"));
    }

    void postMultipartBody()
    {
        THttpsConnection connection;
        TMultiPartFormDataStream &form = connection.MultipartBody();
        form.Fields().Add("plain", "значение");
        auto *file = new QBuffer;
        // The length is given because the content holds a zero byte, at which the plain
        // constructor would stop: 6 + 2 + 6 + 1 + 3 = 18. With a line end inside as well, it shows
        // that the upload passes as raw bytes.
        const QByteArray content("line 1\r\nline 2\0end", 18);
        file->setData(content);
        file->open(QIODevice::ReadOnly);
        form.Fields().AddFile("upload", "/tmp/dir/day.xml", "text/xml", file, true);
        const QByteArray body = form.readAll();
        prepare(connection, QStringLiteral("/form"));
        // The header has to come from the same form object as the body, because it names the
        // boundary that separates the parts in it.
        connection.SetHeaders("Content-Type: " + form.ContentType());
        connection.SetRequestData(body);
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("POST")));
        QVERIFY(connection.SendHttpsRequest());
        QString text;
        connection.ReadResponseText(text);
        QCOMPARE(server_->requests.last().method, QByteArray("POST"));
        // The upload was added under "/tmp/dir/day.xml", but only "day.xml" may reach the server:
        // the folder is not sent. The plain field has no file name, hence nothing between "=" and
        // ":".
        QCOMPARE(text.toUtf8(), "plain=:значение;upload=day.xml:" + content + ';');
    }

    void rawDownloadWithProgress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint32>("announced");
        QTest::newRow("with its length") << "/big" << 70000;
        // When the server announces no length the size callback still comes, with -1.
        QTest::newRow("without a length") << "/big?nolength" << -1;
    }
    // Pins down the order and the sums of the two progress callbacks: the size is told once,
    // before any piece, and the pieces add up to the body.
    void rawDownloadWithProgress()
    {
        QFETCH(QString, path);
        QFETCH(qint32, announced);
        THttpsConnection connection;
        QList<qint32> sizes;
        QList<qint32> pieces;
        connection.SetOnSizeResource([&](THttpsConnection *sender, qint32 size) {
            QCOMPARE(sender, &connection);
            // No piece may have been reported yet, so a caller can prepare its progress display
            // from the size before it counts. A failing check in here returns only from the
            // lambda, but the test is marked as failed.
            QVERIFY(pieces.isEmpty());
            sizes << size;
        });
        connection.SetOnSizePortion([&](THttpsConnection *, qint32 count) { pieces << count; });
        prepare(connection, path);
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QByteArray data;
        connection.ReadResponseData(data);
        QCOMPARE(data, bigBody());
        QCOMPARE(sizes, QList<qint32>{announced});
        qint64 sum = 0;
        for (const qint32 count : pieces) {
            // Pieces are never empty and never above 32768 bytes, so 70000 bytes need at least
            // three, for example 32768 + 32768 + 4464.
            QVERIFY(count > 0 && count <= 32768);
            sum += count;
        }
        QCOMPARE(sum, qint64(70000));
        QVERIFY(pieces.size() >= 3);
        QCOMPARE(connection.LastError(), 0u);
    }

    // Every reader keeps to the size limit: an answer announced bigger is refused before any of it
    // is read, one that grows past it without a length is cut off; the limit itself passes.
    void answersWithinTheSizeLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reader"); // text, data or device
        QTest::addColumn<bool>("whole");
        QTest::addColumn<qint64>("taken"); // bytes handed on at most
        for (const char *name : {"text", "data", "device"}) {
            const QString reader = QString::fromLatin1(name);
            const QByteArray r = reader.toLatin1();
            // The body is 70000 bytes. A limit of 70000 lets it pass; 69999 is one too few, and
            // the announced length alone is enough to refuse it with nothing handed on; with a
            // limit of 40000 and no length the excess shows only while reading, so up to 40000
            // bytes may already have been delivered.
            QTest::newRow(r + ", exactly the limit") << "/big" << qint64(70000) << reader << true << qint64(70000);
            QTest::newRow(r + ", announced beyond") << "/big" << qint64(69999) << reader << false << qint64(0);
            QTest::newRow(r + ", grows beyond") << "/big?nolength" << qint64(40000) << reader << false << qint64(40000);
        }
    }
    // Puts one body through each of the three readers and expects the same verdict and error
    // number from all of them.
    void answersWithinTheSizeLimit()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(QString, reader);
        QFETCH(bool, whole);
        QFETCH(qint64, taken);
        THttpsConnection connection;
        connection.SetResponseLimit(limit);
        qint64 portions = 0;
        connection.SetOnSizePortion([&](THttpsConnection *, qint32 count) { portions += count; });
        prepare(connection, path);
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QByteArray got;
        bool ok = false;
        if (reader == QLatin1String("text")) {
            QString text;
            ok = connection.ReadResponseText(text);
            got = text.toUtf8();
        } else if (reader == QLatin1String("data")) {
            ok = connection.ReadResponseData(got);
        } else {
            // The buffer writes straight into got, so the checks below see what reached the device
            // even when the read fails.
            QBuffer out(&got);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ok = connection.ReadResponseToDevice(out);
        }
        QCOMPARE(ok, whole);
        QCOMPARE(connection.LastError(), whole ? 0u : ERROR_FILE_TOO_LARGE);
        // A refused answer may leave nothing or a beginning of the body, never more than the limit
        // and never altered bytes. A caller has to go by the returned value, not by whether data
        // is there.
        QVERIFY(got.size() <= taken);
        QVERIFY(bigBody().startsWith(got));
        if (whole)
            QCOMPARE(got, bigBody());
        // For bytes and for a device the reported pieces have to match what was delivered, also
        // after a refusal. The text reader is left out of this comparison.
        if (reader != QLatin1String("text"))
            QCOMPARE(portions, qint64(got.size()));
    }

    // Besides the silence limit, the whole request has a time limit that grows with the bytes
    // moved: a server that trickles bytes is given up, a slow but steady one is not.
    void totalTimeLimit_data()
    {
        QTest::addColumn<qint64>("piece");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<qint64>("minRate");
        QTest::addColumn<bool>("whole");
        // 1 byte each 40 ms is 25 bytes a second, far below the minimum rate: given up soon after
        // the second, long before the answer's 170-odd bytes could have come.
        QTest::newRow("a trickle of bytes") << qint64(1) << 40 << qint64(1000) << false;
        // 2 000 bytes each 40 ms (50 000 a second) earn more time than they take.
        QTest::newRow("slow but steady") << qint64(2000) << 40 << qint64(10000) << true;
    }
    // Sets the silence limit far above the 40 ms between pieces, so that only the limit on the
    // whole request can end it.
    void totalTimeLimit()
    {
        QFETCH(qint64, piece);
        QFETCH(int, intervalMs);
        QFETCH(qint64, minRate);
        QFETCH(bool, whole);
        server_->trickleAnswers(piece, intervalMs);
        THttpsConnection connection;
        THttpsTimeLimits limits;
        limits.silenceMs = 60000;
        // The steady row needs at least 35 pieces of 2000 bytes, about 1.4 seconds, which is more
        // than this second. It can pass only because the limit grows with the bytes received.
        limits.totalMs = 1000;
        limits.minBytesPerSecond = minRate;
        connection.SetTimeLimits(limits);
        prepare(connection, piece == 1 ? QStringLiteral("/text") : QStringLiteral("/big"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QByteArray data;
        // The trickle sends the headers byte by byte too, so the time may run out in either step.
        // The && keeps the read from running after a failed send, and so from replacing the error
        // number checked next.
        const bool ok = connection.SendHttpsRequest() && connection.ReadResponseData(data);
        QCOMPARE(ok, whole);
        QCOMPARE(connection.LastError(), whole ? 0u : ERROR_INTERNET_TIMEOUT);
        if (whole)
            QCOMPARE(data, bigBody());
    }

    // A body device is sent as it is read, never held whole, and comes whole to the server.
    void streamedFormBody()
    {
        QByteArray raw;
        // 7 has no common factor with 256, so the bytes go through all 256 values again and again
        // and each of them is encoded. The "a b&c" added after the loop puts a blank and an
        // ampersand side by side with plain letters, as in ordinary form text.
        for (int i = 0; i < 200000; ++i)
            raw += char(i * 7 % 256);
        raw += "a b&c";
        const QString file = program_->data() + QStringLiteral("/packet.xml");
        QVERIFY(writeTestFile(file, raw));
        THttpsConnection connection;
        connection.SetRequestBody(UrlEncodedFileBody("xoqn=077&certBody=", file, true));
        prepare(connection, QStringLiteral("/upload"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("POST")));
        QVERIFY(connection.SendHttpsRequest());
        QString text;
        QVERIFY(connection.ReadResponseText(text));
        QCOMPARE(server_->requests.size(), 1);
        // The expected body is encoded in one go in memory with the same flag, so the streamed
        // encoding has to equal it byte for byte, across the borders of the blocks it is read in
        // as well.
        QCOMPARE(server_->requests.first().body, "xoqn=077&certBody=" + UrlEncode(raw, true));
        // The length goes out in the headers, ahead of the body. The size after encoding, where an
        // escaped byte takes three characters, must therefore be known before the file has been
        // sent.
        QCOMPARE(server_->requests.first().headers.value("content-length"),
                 QByteArray::number(server_->requests.first().body.size()));
    }

    // A request is made once: a connection that drops is a failed request, never sent again; an
    // answer cut off before its end is a failed read.
    void droppedConnectionsAndCutAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("cutAfter");
        QTest::addColumn<bool>("answered"); // the headers came
        const QByteArray upload = "xoqn=077&certBody=" + QByteArray(3000, 'x');
        // Measures the headers of the "/text" answer by asking route() itself, with 4 for the
        // blank line: 99 bytes. A cut at head + 5 thus lets 5 of the 24 announced body bytes
        // through, and the row stays right if the headers change.
        const int head = int(route(Request{"GET", "/text", {}, {}, {}}).indexOf("\r\n\r\n") + 4);
        QTest::newRow("dropped, upload") << "/text" << QByteArray("POST") << upload << 0 << false;
        QTest::newRow("dropped, query body") << "/text" << QByteArray("GET") << QByteArray("xoqn=077") << 0 << false;
        QTest::newRow("dropped, no body") << "/text" << QByteArray("GET") << QByteArray() << 0 << false;
        // 20 bytes end inside the second header line, so no complete set of headers ever arrives
        // and the request itself fails.
        QTest::newRow("dropped inside the headers") << "/text" << QByteArray("POST") << upload << 20 << false;
        QTest::newRow("shorter than its length") << "/text" << QByteArray("POST") << upload << head + 5 << true;
        // After 92 bytes of headers and the 4 bytes of the size line, a cut at 100 leaves 4 of the
        // chunk's 16 bytes.
        QTest::newRow("cut inside a chunk") << "/chunked" << QByteArray("GET") << QByteArray("q=1") << 100 << true;
    }
    // Separates the two moments of failure: without complete headers SendHttpsRequest() fails,
    // with them it succeeds and the reader fails. Both give the same error number, so only the
    // failing step tells them apart.
    void droppedConnectionsAndCutAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(int, cutAfter);
        QFETCH(bool, answered);
        server_->cutAnswersAfter(cutAfter);
        THttpsConnection connection;
        prepare(connection, path);
        connection.SetRequestData(body);
        QVERIFY(connection.ConnectToHttpsServer(QString::fromLatin1(verb)));
        QCOMPARE(connection.SendHttpsRequest(), answered);
        QCOMPARE(connection.LastError(), answered ? 0u : ERROR_INTERNET_CONNECTION_ABORTED);
        if (answered) {
            QByteArray data;
            QVERIFY(!connection.ReadResponseData(data));
            QCOMPARE(connection.LastError(), ERROR_INTERNET_CONNECTION_ABORTED);
            // Reading again after the failed read must fail too, rather than hand out the rest as
            // if it were an answer.
            QString text;
            QVERIFY(!connection.ReadResponseText(text));
        }
        // The server counts the requests, so a silent second attempt would show as 2. This matters
        // for uploads, which the server may have acted on before the connection dropped.
        QCOMPARE(server_->requests.size(), 1);
        QCOMPARE(server_->requests.first().body, body);

        // The GET routine raises for every one of them, naming the step.
        server_->requests.clear();
        THttpsConnection viaGet;
        viaGet.SetRequestData(body);
        try {
            HttpsGet(viaGet, QStringLiteral("Dozazi"), QStringLiteral("Pelmaro"), QStringLiteral("127.0.0.1"), path,
                     server_->serverPort());
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            // The message names the call that failed, which follows from whether the headers came.
            const QString step = answered ? QStringLiteral("ReadResponseText") : QStringLiteral("SendHttpsRequest");
            QCOMPARE(e.message(), step + QStringLiteral(": [ErrorCode 12030]") + SystemErrorText(12030));
        }
        QCOMPARE(server_->requests.size(), 1);
    }

    // An answer without a length ends where the server closes: it is read when the TLS session
    // closes, whether the TCP connection goes with it or lingers (longer than the silence limit,
    // so that waiting for it fails the read). A TCP close without TLS's close_notify is what a cut
    // connection looks like: such an answer is cut (12030). An answer whose end is known (its
    // length, its last chunk) is whole however the connection ends.
    void answersEndedByTheClose_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("closeNotify");
        QTest::addColumn<bool>("whole");
        QTest::newRow("TLS and TCP closed together") << "/http10" << 0 << true << true;
        QTest::newRow("TCP held after the TLS close") << "/http10" << 90000 << true << true;
        QTest::newRow("TCP closed without close_notify") << "/http10" << 0 << false << false;
        QTest::newRow("with a length, without close_notify") << "/big" << 0 << false << true;
        QTest::newRow("chunked, without close_notify") << "/chunked" << 0 << false << true;
    }
    // The flag is turned round for the server, whose switch asks for an end without close_notify.
    void answersEndedByTheClose()
    {
        QFETCH(QString, path);
        QFETCH(int, holdMs);
        QFETCH(bool, closeNotify);
        QFETCH(bool, whole);
        server_->holdConnectionsAfterClose(holdMs);
        server_->endWithoutCloseNotify(!closeNotify);
        THttpsConnection connection;
        THttpsTimeLimits limits;
        // A reader that waited for the TCP close would sit through the 90 seconds of the held row
        // and be ended by this limit after 5 seconds; one that stops at the TLS close finishes at
        // once.
        limits.silenceMs = 5000;
        connection.SetTimeLimits(limits);
        QList<qint32> sizes;
        connection.SetOnSizeResource([&](THttpsConnection *, qint32 size) { sizes << size; });
        prepare(connection, path);
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QByteArray data;
        QCOMPARE(connection.ReadResponseData(data), whole);
        QCOMPARE(connection.LastError(), whole ? 0u : ERROR_INTERNET_CONNECTION_ABORTED);
        if (path == "/http10") {
            // The HTTP/1.0 answer has no length to announce. In its cut row the data is not
            // compared, since the failed read alone is what counts there.
            QCOMPARE(sizes, QList<qint32>{-1});
            if (whole)
                QCOMPARE(data, bigBody());
        } else {
            QCOMPARE(data, path == "/big" ? bigBody() : QByteArray("0123456789abcdef"));
        }
    }

    // The reader gives the content without the chunk framing: neither the size lines nor the
    // closing chunk may appear in the text.
    void chunkedAnswerWhole()
    {
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/chunked"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QString text;
        QVERIFY(connection.ReadResponseText(text));
        QCOMPARE(text, QStringLiteral("0123456789abcdef"));
    }

    // A 404 counts as a successful exchange: sending succeeds, no error number is set and the page
    // can be read. Callers have to look at StatusCode() themselves to notice it.
    void errorStatusIsAnAnswer()
    {
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/missing"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QCOMPARE(connection.StatusCode(), 404);
        QString text;
        connection.ReadResponseText(text);
        QCOMPARE(text, QStringLiteral("<html><body>нет</body></html>"));
        QCOMPARE(connection.LastError(), 0u);
    }

    void serverCredentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("given when asked") << "expert" << "secret" << 200 << "welcome";
        QTest::newRow("refused ones given once") << "expert" << "wrong" << 401 << "who are you";
        QTest::newRow("none") << "" << "" << 401 << "who are you";
    }
    // A 401 is an answer like any other, so the send succeeds in all three rows. With wrong
    // credentials the server would go on refusing forever, so the client has to stop and hand over
    // the refusal.
    void serverCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, text);
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/private"));
        connection.SetUserName(user);
        connection.SetPassword(password);
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QCOMPARE(connection.StatusCode(), status);
        QString answerText;
        connection.ReadResponseText(answerText);
        QCOMPARE(answerText, text);
    }

    // A GET follows a redirect to https (without its body unless the status keeps the request as
    // it was); a request of any other verb never goes on: the redirect is its answer.
    void redirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("bodyAgain"); // the followed request carried the body
        QTest::newRow("to https: followed") << "/moved" << QByteArray("GET") << true << 0u << 200 << 2 << false;
        // The refusal comes before anything is sent to the plain address, so the server has seen
        // one request, and the status is 0 although a 302 was received.
        QTest::newRow("to http: refused") << "/moved-to-http" << QByteArray("GET") << false
                                          << ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR << 0 << 1 << false;
        QTest::newRow("303 followed without the body") << "/moved-303" << QByteArray("GET") << true << 0u << 200 << 2
                                                       << false;
        QTest::newRow("307 followed with the body") << "/moved-307" << QByteArray("GET") << true << 0u << 200 << 2
                                                    << true;
        QTest::newRow("308 followed with the body") << "/moved-308" << QByteArray("GET") << true << 0u << 200 << 2
                                                    << true;
        // The first request and ten followed ones make 11; the next redirect is not followed and
        // the request fails.
        QTest::newRow("without end") << "/loop" << QByteArray("GET") << false << ERROR_HTTP_REDIRECT_FAILED << 0
                                     << 11 << false;
        for (const int status : {301, 302, 303, 307, 308})
            QTest::newRow(QByteArray("POST, " + QByteArray::number(status) + " is the answer").constData())
                << "/moved-" + QString::number(status) << QByteArray("POST") << true << 0u << status << 1 << false;
    }
    // Compares both ends of a redirect: what the connection shows afterwards and each request the
    // server received.
    void redirects()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, verb);
        QFETCH(bool, sent);
        QFETCH(quint32, error);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(bool, bodyAgain);
        THttpsConnection connection;
        prepare(connection, path);
        connection.SetRequestData("xoqn=077");
        QVERIFY(connection.ConnectToHttpsServer(QString::fromLatin1(verb)));
        QCOMPARE(connection.SendHttpsRequest(), sent);
        QCOMPARE(connection.LastError(), error);
        QCOMPARE(connection.StatusCode(), status);
        QString text;
        connection.ReadResponseText(text);
        const bool followed = verb == "GET" && status == 200;
        // Three outcomes: a followed GET shows the text of the final page, a POST shows the body
        // of the redirect itself, and a failed request shows nothing.
        QCOMPARE(text, followed ? QStringLiteral("Привет, мир ✓") : sent ? QStringLiteral("moved") : QString());
        // The headers belong to the last answer only. After following, the redirect's Location is
        // gone; for a POST it remains, so the caller can act on it; after a failure there is none.
        QCOMPARE(connection.ResponseHeader("Location"), followed || !sent ? QByteArray() : QByteArray("/text"));
        QCOMPARE(server_->requests.size(), requests);
        QCOMPARE(server_->requests.first().method, verb);
        QCOMPARE(server_->requests.first().body, QByteArray("xoqn=077"));
        if (requests == 2) {
            QCOMPARE(server_->requests.last().method, QByteArray("GET"));
            QCOMPARE(server_->requests.last().target, QByteArray("/text"));
            QCOMPARE(server_->requests.last().body, bodyAgain ? QByteArray("xoqn=077") : QByteArray());
            // The Content-Type goes together with the body: a request that drops the body must not
            // go on describing one.
            QCOMPARE(server_->requests.last().headers.contains("content-type"), bodyAgain);
        }
    }

    void failedRequests_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("serverCertificate"); // empty: nobody listens
        QTest::addColumn<quint32>("error");
        QTest::newRow("connection refused") << "127.0.0.1" << "" << ERROR_INTERNET_CANNOT_CONNECT;
        QTest::newRow("unknown host") << "nosuchhost.invalid" << "" << ERROR_INTERNET_NAME_NOT_RESOLVED;
        QTest::newRow("untrusted certificate") << "127.0.0.1" << "rogue" << ERROR_INTERNET_INVALID_CA;
        QTest::newRow("certificate of another name") << "127.0.0.1" << "wrongname" << ERROR_INTERNET_SEC_CERT_CN_INVALID;
    }
    // Each row fails at a different point before an HTTP answer: resolving the name, connecting,
    // trusting the certificate or matching its name. Opening succeeds in all of them, because the
    // network is first touched on sending.
    void failedRequests()
    {
        QFETCH(QString, host);
        QFETCH(QString, serverCertificate);
        QFETCH(quint32, error);
        std::unique_ptr<HttpsTestServer> server;
        quint16 port = 0;
        if (serverCertificate.isEmpty()) {
            // Listening makes the system choose a free port. The probe is closed at the end of
            // this block, so the port number is kept but connecting to it is refused.
            QTcpServer probe; // a port nobody listens on
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        } else {
            server = std::make_unique<HttpsTestServer>(cert(serverCertificate), cert(serverCertificate, ".key"),
                                                       [](const Request &) { return answer(200, "OK", "secret"); });
            port = server->serverPort();
        }
        THttpsConnection connection;
        connection.SetServerName(host);
        connection.SetPort(port);
        connection.SetObjectPath(QStringLiteral("/"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(!connection.SendHttpsRequest());
        QCOMPARE(connection.LastError(), error);
        QVERIFY(!SystemErrorText(error).isEmpty());
        QString text;
        // Reading after a failed request is allowed and leaves the text empty.
        connection.ReadResponseText(text);
        QVERIFY(text.isEmpty());
        if (server)
            QVERIFY(server->requests.isEmpty()); // nothing was said to a server we do not trust

        // The GET routine tells the step, the number and its text.
        THttpsConnection again;
        try {
            HttpsGet(again, QStringLiteral("Dozazi"), QStringLiteral("Pelmaro"), host, QStringLiteral("/"), port);
            QFAIL("no exception");
        } catch (const EqvHttpsException &) {
            QFAIL("wrong exception");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("SendHttpsRequest: [ErrorCode %1]").arg(error) + SystemErrorText(error));
        }
    }

    void authorityFileSetting()
    {
        // Without the chamber's authority the test server is not trusted.
        setCaFile("");
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/text"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(!connection.SendHttpsRequest());
        QCOMPARE(connection.LastError(), ERROR_INTERNET_INVALID_CA);

        // An absolute path serves as well.
        setCaFile(cert(QStringLiteral("server")).toUtf8());
        // The same connection that was just refused now succeeds, so the setting has to be read
        // again by each ConnectToHttpsServer() and not once per object or program.
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());

        // A named file that is missing or holds no certificate stops the request before it starts.
        setCaFile("missing.pem");
        // The failure comes from opening, not from sending, and the two cases keep different
        // numbers: 2 for a file that is not there, an invalid certificate for one that holds none.
        QVERIFY(!connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QCOMPARE(connection.LastError(), 2u);
        THttpsConnection viaGet;
        try {
            HttpsGet(viaGet, QStringLiteral("a"), QStringLiteral("Pelmaro"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("/"), server_->serverPort());
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("ConnectToHttpsServer: [ErrorCode 2]") + SystemErrorText(2));
        }
        QVERIFY(writeTestFile(program_->data() + QStringLiteral("/empty.pem"), "no certificate here\n"));
        setCaFile("empty.pem");
        QVERIFY(!connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QCOMPARE(connection.LastError(), ERROR_INTERNET_SEC_INVALID_CERT);
    }

    void clientCertificate_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<quint8>("storeKind");
        QTest::addColumn<QString>("sent"); // empty: the request fails
        // The search takes part of the subject in any letter case: "pelmaro test" finds "Pelmaro
        // Test Client", passing over the other certificate in the store.
        QTest::newRow("found by part of its subject") << "pelmaro test" << quint8(0) << "Pelmaro Test Client";
        QTest::newRow("no such subject") << "Nobody" << quint8(0) << "";
        // "Pelmaro" would be found in store 0, so this failure shows that the search stays within
        // the chosen store.
        QTest::newRow("another store") << "Pelmaro" << quint8(2) << "";
    }
    void clientCertificate()
    {
        QFETCH(QString, subject);
        QFETCH(quint8, storeKind);
        QFETCH(QString, sent);
        // A server of its own, because the demand for a client certificate would break the tests
        // that send none. It answers with the subject it was shown, so the text proves which
        // certificate was sent.
        HttpsTestServer server(cert(QStringLiteral("server")), cert(QStringLiteral("server"), ".key"),
                               [](const Request &request) { return answer(200, "OK", request.peerSubject.toUtf8()); });
        server.requireClientCertificate(cert(QStringLiteral("client")));
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/"), server.serverPort());
        connection.SetCertSubject(subject);
        connection.SetCertStoreKind(storeKind);
        // Opening succeeds even when the certificate cannot be found; the lack of it is reported
        // by SendHttpsRequest().
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QString text;
        if (!sent.isEmpty()) {
            QVERIFY(connection.SendHttpsRequest());
            connection.ReadResponseText(text);
            QCOMPARE(text, sent);
            QCOMPARE(server.requests.size(), 1);
            return;
        }
        QVERIFY(!connection.SendHttpsRequest());
        // The failed search is what went wrong; the request is gone.
        QCOMPARE(connection.LastError(), platform::kErrorCertificateNotFound);
        QVERIFY(!SystemErrorText(connection.LastError()).isEmpty());
        QVERIFY(server.requests.isEmpty());
        connection.ReadResponseText(text);
        QVERIFY(text.isEmpty());
        // Reading from the closed request sets a new error number over the first one. LastError()
        // therefore has to be taken right after the call that failed.
        QCOMPARE(connection.LastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }

    // Follows the attaching on its own, without contacting the server: it needs an open request,
    // and a search that finds nothing closes that request again.
    void attachClientCertificate()
    {
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/"));
        QVERIFY(!connection.AttachClientCertificate()); // nothing open
        QCOMPARE(connection.LastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

        connection.SetCertSubject(QStringLiteral("Someone"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.AttachClientCertificate());
        QCOMPARE(connection.FindClientCertificate()->subject, QStringLiteral("Someone Else"));

        connection.SetCertSubject(QStringLiteral("Nobody"));
        // The first certificate was attached, but the failed search does not fall back on it; the
        // request is closed, so sending finds nothing open.
        QVERIFY(!connection.AttachClientCertificate());
        QCOMPARE(connection.LastError(), platform::kErrorCertificateNotFound);
        QVERIFY(!connection.SendHttpsRequest()); // closed
        QCOMPARE(connection.LastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }

    void serverName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("port") << "host:8443" << "[Set ServerName]: found symbol \":\"";
        QTest::newRow("path") << "host/sync" << "[Set ServerName]: found symbol \"/\"";
        // The colon comes first in "host:1/x", yet the slash is the one reported, so the message
        // follows the order of the tests and not the position in the name.
        QTest::newRow("slash tested first") << "host:1/x" << "[Set ServerName]: found symbol \"/\"";
    }
    void serverName()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        THttpsConnection connection;
        // A valid name set first shows that a refused one changes nothing.
        connection.SetServerName(QStringLiteral("kept"));
        try {
            connection.SetServerName(name);
            QFAIL("no exception");
        } catch (const EqvHttpsException &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(connection.ServerName(), QStringLiteral("kept"));
        // The one-call routine lets the same exception through for a bad name; the empty other
        // arguments play no part in it.
        QVERIFY_THROWS_EXCEPTION(EqvHttpsException,
                                 HttpsGet(connection, QString(), QString(), name, QString(), 443));
    }

    void refusedSettings()
    {
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/"));
        // 65536 is one above the highest port. The setter takes it and opening raises the error,
        // while the store kind below is refused by its setter at once.
        connection.SetPort(65536);
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, connection.ConnectToHttpsServer(QStringLiteral("GET")));
        connection.SetPort(-1);
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, connection.SetCertStoreKind(4));

        // No plain HTTP, whatever the flags say.
        connection.SetPort(server_->serverPort());
        // Setting the flags replaces them all, and this value does not include the one that asks
        // for TLS, so opening is refused.
        connection.SetRequestFlags(INTERNET_FLAG_RELOAD);
        QVERIFY(!connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QCOMPARE(connection.LastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);

        // Nothing to send before a request is open.
        THttpsConnection fresh;
        QVERIFY(!fresh.SendHttpsRequest());
        QCOMPARE(fresh.LastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        QByteArray data;
        QList<qint32> sizes;
        fresh.SetOnSizeResource([&](THttpsConnection *, qint32 size) { sizes << size; });
        // Reading without a request is harmless for the data, but the size callback still fires
        // with -1, so a handler must expect it even when nothing was sent.
        fresh.ReadResponseData(data);
        QVERIFY(data.isEmpty());
        QCOMPARE(sizes, QList<qint32>{-1});
    }

    // The first answer is deliberately left unread. Opening again must drop it, or the second read
    // would return the greeting instead of the error page.
    void secondRequestOnTheSameObject()
    {
        THttpsConnection connection;
        prepare(connection, QStringLiteral("/text"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        connection.SetObjectPath(QStringLiteral("/missing"));
        QVERIFY(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        QVERIFY(connection.SendHttpsRequest());
        QString text;
        connection.ReadResponseText(text);
        QCOMPARE(text, QStringLiteral("<html><body>нет</body></html>"));
    }

    // Each row is one failure as libcurl and OpenSSL describe it: the curl code, the result of the
    // certificate check, the error text and whether a client certificate was offered.
    void errorNumbers_data()
    {
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<long>("verifyResult");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<quint32>("number");
        const int verification = CURLE_PEER_FAILED_VERIFICATION;
        const int handshake = CURLE_SSL_CONNECT_ERROR;
        QTest::newRow("timeout") << int(CURLE_OPERATION_TIMEDOUT) << 0L << "" << false << ERROR_INTERNET_TIMEOUT;
        QTest::newRow("closed before the answer") << int(CURLE_GOT_NOTHING) << 0L << "" << false
                                                  << ERROR_INTERNET_CONNECTION_ABORTED;
        QTest::newRow("closed inside the answer") << int(CURLE_PARTIAL_FILE) << 0L << "" << false
                                                  << ERROR_INTERNET_CONNECTION_ABORTED;
        QTest::newRow("reset") << int(CURLE_RECV_ERROR) << 0L << "Connection reset by peer" << false
                               << ERROR_INTERNET_CONNECTION_ABORTED;
        QTest::newRow("not sent twice") << int(CURLE_SEND_FAIL_REWIND) << 0L << "" << false
                                        << ERROR_INTERNET_CONNECTION_ABORTED;
        // The curl code is the same for all the rows on certificate checks; the verification
        // result decides between them. In the row on another name that result says nothing
        // definite, so the text has to.
        QTest::newRow("untrusted") << verification << long(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) << "" << false
                                   << ERROR_INTERNET_INVALID_CA;
        QTest::newRow("expired") << verification << long(X509_V_ERR_CERT_HAS_EXPIRED) << "" << false
                                 << ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        QTest::newRow("revoked") << verification << long(X509_V_ERR_CERT_REVOKED) << "" << false
                                 << ERROR_INTERNET_SEC_CERT_REVOKED;
        QTest::newRow("another name") << verification << long(X509_V_ERR_UNSPECIFIED)
                                      << "SSL: no alternative certificate subject name matches target host name"
                                      << false << ERROR_INTERNET_SEC_CERT_CN_INVALID;
        // In TLS 1.3 the client may finish its handshake before the server complains, so the
        // demand surfaces as a receive error. The text has to be tested before the code, or this
        // would pass for a dropped connection like the "reset" row.
        QTest::newRow("TLS 1.3 certificate demand")
            << int(CURLE_RECV_ERROR) << 0L
            << "OpenSSL SSL_read: error:0A00045C:SSL routines::tlsv13 alert certificate required, errno 0" << false
            << ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
        // This row and the next have the same code and text. Only the last input differs: with no
        // certificate offered the failure is read as a demand for one, with one offered it stays a
        // general channel error.
        QTest::newRow("TLS 1.2 demand, none offered")
            << handshake << 0L << "error:0A000410:SSL routines::sslv3 alert handshake failure" << false
            << ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
        QTest::newRow("TLS 1.2 failure with one offered")
            << handshake << 0L << "error:0A000410:SSL routines::sslv3 alert handshake failure" << true
            << ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        QTest::newRow("our certificate refused")
            << handshake << 0L << "error:0A000418:SSL routines::tlsv1 alert unknown ca" << true
            << ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
        QTest::newRow("other TLS failure") << handshake << 0L << "no shared cipher" << false
                                           << ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        QTest::newRow("not HTTP") << int(CURLE_WEIRD_SERVER_REPLY) << 0L << "" << false
                                  << ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    // Calls the translation directly, without a server, since many of these failures are hard to
    // bring about on purpose. Each number must also have a text, because the exception messages
    // are put together from both.
    void errorNumbers()
    {
        QFETCH(int, curlCode);
        QFETCH(long, verifyResult);
        QFETCH(QString, text);
        QFETCH(bool, offered);
        QFETCH(quint32, number);
        QCOMPARE(InternetErrorNumber(curlCode, verifyResult, text, offered), number);
        QVERIFY(!SystemErrorText(number).isEmpty());
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpsClient)
#include "tst_HttpsClient.moc"
