/*
 * Runs the worker's exchange steps against a local HTTPS server and checks what they ask, store,
 * return and log. A test prepares the files a step reads (i.cod, hello.xml or params.txt) in a
 * fresh program folder and runs the step on a new client. It then compares the result code, the
 * requests the server saw, the stored file and the captured events. The steps feed each other
 * through those files: the hello stores hello.xml, the identity and version steps pick a cdb entry
 * from it by index, and the version step records its server in params.txt for the changes step.
 * The answers come from one routing method that looks only at the request's path, so a test
 * chooses its answer by the path it writes into the files.
 */
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include "globals/EventIds.h"
#include "globals/HttpsClient.h"

#include "support/IdentityFiles.h"

#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"
#include "store/CarnetSchema.h"

#include "WorkerTestServer.h"
#include "platform/CertificateStore.h"
#include "support/CapturingEventSink.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The key is a text that occurs nowhere else in the test data, so finding it in the strings of an
// event proves that the client logged it.
const QByteArray kKey = "K3Y-secret-77";
// Holds Cyrillic text, so that comparing the stored hello.xml with it byte for byte also shows
// that the UTF-8 of the answer is kept as it came.
const QByteArray kHello = QString("<hello><exchangeProtocol version=\"2\"/><message>Привет</message></hello>").toUtf8();
// Must stay below kKey: objects of one source file are initialised in the order of their
// definitions, and this one is built from the key.
const QByteArray kQuery = "xoqn=077&plcn=5&xoqk=" + kKey + "&pver=1.3.3.5";

} // namespace

// The result codes differ by step. The hello and the changes return 0 on success and -1 on
// failure. The identity and version steps return -1 when the document was stored, 1 when this
// server failed but another element follows its cdb in hello.xml, and -2 when none follows, no
// such cdb exists or the hello document itself is refused.
class TestCentralServerClient : public QObject
{
    Q_OBJECT

    WorkerFixture worker_;
    // A pointer, because this server needs the certificate and key files, which exist only once
    // initTestCase has started the worker's own server.
    std::unique_ptr<TlsTestServer> other_; // another host a redirect points to

    // Chooses the answer by exact path; the first folder names the behaviour a test wants, such as
    // /auth or /big. To add a case, add a path here and write it into the identity, a cdb entry or
    // params.txt.
    QByteArray route(const SeenRequest &request)
    {
        // The identity, version and changes requests carry the query in their address, so it is
        // cut off first: "/carnet/icod?xoqn=077&..." is matched as "/carnet/icod".
        const QByteArray path = request.target.split('?').first();
        if (path == "/hello/sync/hello" || path == "/sync/hello")
            return httpAnswer(200, kHello);
        // Points back to this same server by an https address, the kind of redirect a hello may
        // follow.
        if (path == "/moved/sync/hello")
            return httpRedirect(301, "https://127.0.0.1:" + QByteArray::number(worker_.port()) + "/hello/sync/hello");
        // Two paths for one identity: "/icod" is what an empty cdb path leads to.
        if (path == "/carnet/icod" || path == "/icod")
            return httpAnswer(200, servedIdentity());
        // Two records, where the client demands exactly one.
        if (path == "/two/icod")
            return httpAnswer(200, CodedIdentity(2, QStringLiteral("077"), kKey, 5));
        // One valid record, but for 078, while the identity in the program folder is for 077.
        if (path == "/other/icod")
            return httpAnswer(200, CodedIdentity(1, QStringLiteral("078"), kKey, 5));
        // The length 12 takes in the literal's closing zero: 2 bytes, the 8 letters of "identity",
        // 0xff and the zero.
        if (path == "/junk/icod")
            return httpAnswer(200, QByteArray("\x01\x02identity\xff", 12));
        // A refusal arrives with status 200, so the client can tell it from a real document only
        // by reading the XML.
        if (path == "/auth/icod" || path == "/auth/version")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message>Ключ отозван</message></dataPacket>");
        if (path == "/empty/icod")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message/></dataPacket>");
        if (path == "/carnet/version")
            return httpAnswer(200, "<version n=\"7\">версия</version>");
        // A redirect keeping the request to another host, with the query it got.
        if (path == "/away-307/sync/hello" || path == "/away-308/sync/hello")
            return httpRedirect(path.mid(6, 3).toInt(), "https://localhost:" + QByteArray::number(other_->serverPort())
                                                            + "/sync/hello?" + request.body);
        // Answers that repeat the request, the chamber key included.
        if (path == "/echo/changes")
            return httpAnswer(500, "<html>bad request " + request.target + " with " + request.body + "</html>");
        // The same repetition with status 200, so that the text reaches the log by another route
        // than an error status does.
        if (path == "/echo-auth/changes")
            return httpAnswer(200, "<dataPacket name=\"authfailed\"><message>refused: " + request.body
                                       + "</message></dataPacket>");
        if (path == "/carnet/changes")
            return httpAnswer(200, "<changes>изменения</changes>");
        if (path == "/plain/changes")
            return httpAnswer(200, "not xml");
        // The /big paths serve well-formed documents, so that their size is the only reason to
        // refuse them.
        if (path == "/big/sync/hello")
            return httpAnswer(200, document("hello", 5 * 1024 * 1024));
        if (path == "/big/version")
            return httpAnswer(200, document("version", 5 * 1024 * 1024));
        if (path == "/many/changes")
            return httpAnswer(200, manyChanges());
        if (path == "/big/changes")
            return httpAnswer(200, document("changes", 40 * 1024 * 1024));
        // Paths that tests leave unserved on purpose, such as /base/sync/hello and /missing/icod,
        // end here.
        return httpAnswer(404, "<html>нет</html>");
    }

    // A well-formed document of about the size.
    static QByteArray document(const QByteArray &name, qsizetype size)
    {
        // One piece is 1019 bytes: 9 for the opening tag, 1000 for the text and 10 for the closing
        // tag.
        const QByteArray message = "<message>" + QByteArray(1000, 'x') + "</message>";
        QByteArray text = "<" + name + "><exchangeProtocol version=\"2\"/>";
        // The loop passes the size by at most 1018 bytes and the closing tag is short, so 2000
        // spare bytes avoid a costly reallocation of a large buffer.
        text.reserve(size + 2000);
        // The result is a little larger than asked, never smaller. For "hello" and 5 242 880 bytes
        // the start takes 38 bytes, 5146 pieces bring it to 5 243 812, and the closing tag to 5
        // 243 820.
        while (text.size() < size)
            text += message;
        return text + "</" + name + ">";
    }

    // A changes document of 100 000 changes as the server writes them.
    static QByteArray manyChanges()
    {
        // Built on the first call and kept, since the same text is served and later compared with
        // the stored file.
        static const QByteArray text = [] {
            QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<changes-document>\n  <clean date=\"01.01.2020\"/>\n"
                           "  <changes>\n";
            // The numbers keep their width, so the lines are equally long. The last one, i =
            // 99999, has id 1099999, a guid ending in 100000099999 and the reference number 1000 +
            // 999 = 1999.
            for (int i = 0; i < 100000; ++i)
                t += "    <certificate-change id=\"" + QByteArray::number(1000000 + i) + "\" guid=\"{8F0C2A4B-1D3E-4F5A-9B6C-"
                     + QByteArray::number(100000000000LL + i) + "}\" newStatus=\"9\" newReferenceNo=\"RU/077/26/"
                     + QByteArray::number(1000 + i % 9000) + "\" newLanguage=\"1033\"/>\n";
            return t + "  </changes>\n</changes-document>\n";
        }();
        return text;
    }

    // Made once: the zip inside is encrypted with a random header.
    static QByteArray servedIdentity()
    {
        // Building it again would give other bytes, and the comparison of the stored i.cod with
        // the served one would fail.
        static const QByteArray bytes = CodedIdentity(1, QStringLiteral("077"), kKey, 5);
        return bytes;
    }

    // Port 0 stands for the worker's server. The values are put in unescaped, so a test can pass
    // hosts that are no valid host names.
    QByteArray cdb(const QByteArray &path, quint16 port = 0, const QByteArray &host = "127.0.0.1") const
    {
        return "<cdb host=\"" + host + "\" port=\"" + QByteArray::number(port ? port : worker_.port())
               + "\" path=\"" + path + "\"/>";
    }

    // Writes the document a successful hello would have left, so the later steps can be tested
    // without one. A failed QVERIFY returns from this helper only: the test is marked as failed,
    // but its caller goes on.
    void writeHello(const QByteArray &children)
    {
        QVERIFY(writeTestFile(worker_.program().data() + "/hello.xml", "<hello>" + children + "</hello>"));
    }

private slots:
    // Runs once before the tests and their data functions, which is why rows may already use the
    // server's port.
    void initTestCase()
    {
        // A skip in initTestCase skips the whole test class, so without openssl no test runs
        // against a missing server.
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        // The handler may use other_ although it is still null here: it does so only for the /away
        // paths, which no request asks for before the tests start.
        QVERIFY(worker_.startServer([this](const SeenRequest &r) { return route(r); }));
        // Shares the certificate and key of the worker's server. It would answer a redirected
        // hello properly, so a client that wrongly followed one would get a usable document and
        // the test would notice.
        other_ = std::make_unique<TlsTestServer>(worker_.serverCertificate(), worker_.certificates() + "/server.key",
                                                 [](const SeenRequest &) { return httpAnswer(200, kHello); });
        QVERIFY(other_->isListening());
    }

    // Runs before each data row, not just each test. The files a step leaves behind would
    // otherwise decide the result of the next row.
    void init()
    {
        QVERIFY(worker_.freshProgramFolder(kKey));
        // This server lives through all the tests, so its list must be emptied for the count of 0
        // requests to mean anything.
        other_->requests.clear();
    }

    // What stands before the first slash is taken for a host and dropped: "host/x/y/" gives
    // "/x/y/icod" and "a/b" gives "/b/icod". A text without a slash is kept whole, and a slash at
    // the end is not doubled.
    void objectPath_data()
    {
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rooted, trailing slash") << "/carnet/" << "/carnet/icod";
        QTest::newRow("no slash") << "carnet" << "carnet/icod";
        QTest::newRow("empty") << "" << "/icod";
        QTest::newRow("a/b") << "a/b" << "/b/icod";
        QTest::newRow("host/path/") << "host/x/y/" << "/x/y/icod";
    }

    void objectPath()
    {
        QFETCH(QString, serverPath);
        QFETCH(QString, expected);
        QCOMPARE(ServerObjectPath(serverPath, "/icod"), expected);
    }

    // The client takes its key, numbers and port from i.cod when it is constructed, so a file made
    // for another program already stops the constructor.
    void identity()
    {
        TCentralServerClient oskam;
        QCOMPARE(oskam.ExchangeQuery("1.3.3.5"), kQuery);
        QCOMPARE(oskam.sport(), int(worker_.port()));

        QByteArray foreign = "<DATAPACKET><ROWDATA/></DATAPACKET>";
        QVERIFY(prepareWorkerData(worker_.program().data(), "x", foreign));
        // The macro checks only the type of the exception and does not hand it over, so the
        // construction is repeated below to compare the message. This line ensures that the
        // repeated one throws as well.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TCentralServerClient());
        try {
            TCentralServerClient();
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("Этот i.cod предназначен для другой программы"));
        }
    }

    // The worker applies the main program's rule to the files holding keys: the identity file and
    // a client key in the user's store, readable by others, are closed to them with a warning.
    void keyFilesOthersMayRead()
    {
        // The two files are the program's identity and a key in the user's certificate store,
        // which lies at its own path and may have to be created first.
        const QString identity = worker_.program().data() + "/i.cod";
        const QString store = platform::certificateStoreFolder("MY");
        QVERIFY(QDir().mkpath(store));
        const QString key = store + "/client.pem";
        QVERIFY(QFile::copy(worker_.certificates() + "/server.key", key));
        // Opens both files for reading by group and others, the state the client has to correct.
        for (const QString &path : {identity, key})
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // The sink has to be in place before the client is made, or warnings raised during
        // construction would be missed.
        CapturingEventSink sink;
        TCentralServerClient oskam;
        QCOMPARE(oskam.ExchangeQuery("1.3.3.5"), kQuery);
        const QList<platform::Event> events = sink.eventsWithId(EventId::ProgramMessage);
        for (const QString &path : {identity, key}) {
            // Qt reports the rights of the current user beside those of the owner, so a file only
            // its owner may read and write shows both pairs of flags.
            QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            QVERIFY(std::any_of(events.cbegin(), events.cend(), [&path](const platform::Event &e) {
                return e.type == EVENTLOG_WARNING_TYPE && e.strings.value(0).contains(path);
            }));
        }
        // Leaves no client key in the store for the tests that follow.
        QVERIFY(QFile::remove(key));
    }

    // Three outcomes have to stay distinct: the server's text, a single blank for a refusal
    // without text, and an empty string for no refusal. The blank lets a caller that tests for an
    // empty string still see the refusal.
    void authfailed_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("with message") << "<dataPacket name=\"authfailed\"><message>Нет</message></dataPacket>" << "Нет";
        QTest::newRow("empty message") << "<dataPacket name=\"authfailed\"><message/></dataPacket>" << " ";
        QTest::newRow("no message") << "<dataPacket name=\"authfailed\"/>" << " ";
        QTest::newRow("other name") << "<dataPacket name=\"ok\"><message>x</message></dataPacket>" << "";
        QTest::newRow("other element") << "<packet name=\"authfailed\"><message>x</message></packet>" << "";
    }

    void authfailed()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QCOMPARE(TCentralServerClient::GetErrorFromServer(answer), error);
        // Text that is no XML throws instead of returning an empty string, which would read as
        // "not refused".
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TCentralServerClient::GetErrorFromServer("no xml"));
        // An answer nested deeper than any document is refused before a tree is built of it.
        const QString deep = QStringLiteral("<dataPacket name=\"authfailed\">") + QStringLiteral("<m>").repeated(60000)
                             + QStringLiteral("</m>").repeated(60000) + QStringLiteral("</dataPacket>");
        // The 60 000 nested elements are well-formed, so the message must name the nesting; a
        // general parse error would not pass.
        try {
            TCentralServerClient::GetErrorFromServer(deep);
            QFAIL("a deep answer was read");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().contains(QStringLiteral("вложенность XML")), qPrintable(e.message()));
        }
    }

    // The hello request on the identity's server: where it goes and what is stored.
    void hello_data()
    {
        QTest::addColumn<QByteArray>("sadr");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("event"); // the start of the error event's string, empty: none
        QTest::addColumn<int>("cutAfter");  // bytes of the answer the server sends; -1: all

        QTest::newRow("scheme and path") << QByteArray("https://127.0.0.1/hello/") << false << 0
                                         << QByteArray("/hello/sync/hello") << QString() << -1;
        // An address without scheme or path is accepted, and the object is then asked for at the
        // root.
        QTest::newRow("bare host") << QByteArray("127.0.0.1") << false << 0 << QByteArray("/sync/hello") << QString()
                                   << -1;
        QTest::newRow("error page") << QByteArray("https://127.0.0.1/base") << false << -1
                                    << QByteArray("/base/sync/hello") << QString() << -1;
        // Nothing listens on the port, so no request is seen and the target stays empty.
        QTest::newRow("nobody listening") << QByteArray("127.0.0.1/hello") << true << -1 << QByteArray()
                                          << "ошибка = SendHttpsRequest: [ErrorCode 12029]" << -1;
        // Asked once, nothing stored.
        QTest::newRow("connection dropped") << QByteArray("127.0.0.1/hello") << false << -1
                                            << QByteArray("/hello/sync/hello")
                                            << "ошибка = SendHttpsRequest: [ErrorCode 12030]" << 0;
        // Five bytes short, the answer keeps its headers and loses "ello>". The Content-Length
        // promises more than arrives, so the failure comes while reading the body, not while
        // sending as in the row above.
        QTest::newRow("answer cut short") << QByteArray("127.0.0.1/hello") << false << -1
                                          << QByteArray("/hello/sync/hello")
                                          << "ошибка = ReadResponseText: [ErrorCode 12030]"
                                          << int(httpAnswer(200, kHello).size() - 5);
    }

    void hello()
    {
        QFETCH(QByteArray, sadr);
        QFETCH(bool, closed);
        QFETCH(int, result);
        QFETCH(QByteArray, target);
        QFETCH(QString, event);
        QFETCH(int, cutAfter);
        // The address comes from i.cod, so it has to be written before the client is constructed
        // below.
        QVERIFY(worker_.writeIdentity(sadr, closed ? closedLocalPort() : worker_.port(), kKey));
        CapturingEventSink sink;
        worker_.server().cutAnswersAfter(cutAfter);
        const int answered = TCentralServerClient().ExecuteHello("1.3.3.5");
        // Restored before the first check, because a failing QCOMPARE leaves the function at once
        // and the server would go on cutting answers in later rows.
        worker_.server().cutAnswersAfter(-1);
        QCOMPARE(answered, result);
        // After a failure the file must read as empty: a partly received answer must not be left
        // where the next steps look for hello.xml.
        QCOMPARE(readTestFile(worker_.program().data() + "/hello.xml"), result == 0 ? kHello : QByteArray());
        // Exactly one request also shows that a dropped connection is not tried again.
        QCOMPARE(worker_.server().requests.size(), target.isEmpty() ? 0 : 1);
        if (!target.isEmpty()) {
            QCOMPARE(worker_.server().requests.first().target, target);
            // The hello sends its query in the body only; the exact comparison of the target above
            // proves that the key is not in the address.
            QCOMPARE(worker_.server().requests.first().body, kQuery);
            QCOMPARE(worker_.server().requests.first().headers.value("user-agent"), QByteArray("Dozazi"));
        }
        if (!event.isEmpty()) {
            const QList<platform::Event> events = sink.eventsWithId(EventId::ProgramMessage);
            QVERIFY(!events.isEmpty());
            QVERIFY2(events.last().strings.value(0).startsWith(event), qPrintable(events.last().strings.value(0)));
        }
        // Checked in each row, whatever its outcome, over events of all ids and not just the
        // expected one.
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // The hello is a GET: it follows a redirect within https.
    void helloFollowsARedirect()
    {
        // The identity names only /moved; the client reaches /hello/sync/hello through the 301,
        // hence two requests and the document of the second.
        QVERIFY(worker_.writeIdentity("https://127.0.0.1/moved", worker_.port(), kKey));
        QCOMPARE(TCentralServerClient().ExecuteHello("1.3.3.5"), 0);
        QCOMPARE(readTestFile(worker_.program().data() + "/hello.xml"), kHello);
        QCOMPARE(worker_.server().requests.size(), 2);
        QCOMPARE(worker_.server().requests.first().target, QByteArray("/moved/sync/hello"));
        QCOMPARE(worker_.server().requests.last().target, QByteArray("/hello/sync/hello"));
        QCOMPARE(worker_.server().requests.last().headers.value("user-agent"), QByteArray("Dozazi"));
    }

    // A redirect that would take the hello's body, with the chamber key, to another host fails
    // the hello, naming the status and where it pointed; that host is asked nothing.
    void helloNotRedirectedElsewhere_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void helloNotRedirectedElsewhere()
    {
        QFETCH(int, status);
        // The path makes the server answer with the status of the row: "/away-307" has "307" at
        // position 6, from where route() reads it.
        QVERIFY(worker_.writeIdentity("https://127.0.0.1/away-" + QByteArray::number(status), worker_.port(), kKey));
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecuteHello("1.3.3.5"), -1);
        QVERIFY(!QFile::exists(worker_.program().data() + "/hello.xml"));
        QCOMPARE(worker_.server().requests.size(), 1);
        QCOMPARE(worker_.server().requests.first().body, kQuery);
        // The target differs in host name and port, and not even a request without the body may
        // arrive there.
        QCOMPARE(other_->requests.size(), 0);
        const QList<platform::Event> failed = sink.eventsWithId(EventId::ServerExchange);
        QCOMPARE(failed.size(), 1);
        // The server put the whole query, key included, into the Location. The event must show
        // where the redirect pointed but end in "?…" in place of the query.
        QCOMPARE(failed.first().strings,
                 QStringList({"TOskam.ExecuteHello", "\"hello\". ответ сервера: ",
                              QStringLiteral("HTTP %1, Location: https://localhost:%2/sync/hello?…")
                                  .arg(status)
                                  .arg(other_->serverPort())}));
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // Which cdb the index picks, and the result and events for each hello document.
    void identityFile_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("target");  // the request's path, empty: none made
        QTest::addColumn<quint32>("eventId");    // an error event expected, 0: none
        QTest::addColumn<QString>("eventText");  // a text among its strings

        const QByteArray v2 = "<exchangeProtocol version=\"2\"/>";
        // The index counts cdb elements only, from 1: the second cdb is the fourth child here,
        // after the protocol, the first cdb and the message.
        const QByteArray two = v2 + cdb("/carnet/") + "<message>m</message>" + cdb("carnet");
        QTest::newRow("first cdb") << two << 1 << -1 << QByteArray("/carnet/icod") << 0u << QString();
        // The path "carnet/icod" goes on the wire with the leading "/" HTTP requires.
        QTest::newRow("second cdb") << two << 2 << -1 << QByteArray("/carnet/icod") << 0u << QString();
        QTest::newRow("no third cdb") << two << 3 << -2 << QByteArray() << 0u << QString();
        QTest::newRow("index 0") << two << 0 << -2 << QByteArray() << 0u << QString();
        QTest::newRow("empty path") << v2 + cdb("") << 1 << -1 << QByteArray("/icod") << 0u << QString();
        QTest::newRow("authfailed, not last")
            << v2 + cdb("/auth") + cdb("/carnet") << 1 << 1 << QByteArray("/auth/icod") << EventId::ServerExchange
            << "\"icod\". ответ сервера: ";
        // The same refusal as in the row above, but nothing follows the cdb, so the result turns
        // from 1 to -2.
        QTest::newRow("authfailed, last child") << v2 + cdb("/auth") << 1 << -2 << QByteArray("/auth/icod")
                                                << EventId::ServerExchange << "Ключ отозван";
        // Any element after the cdb makes the result 1, even one that is no cdb. The event text is
        // empty, so only the event's presence is checked.
        QTest::newRow("empty authfailed message") << v2 + cdb("/empty") + "<message/>" << 1 << 1
                                                  << QByteArray("/empty/icod") << EventId::ServerExchange << QString();
        QTest::newRow("error page") << v2 + cdb("/missing") + "<message/>" << 1 << 1 << QByteArray("/missing/icod")
                                    << EventId::ServerExchange << "HTTP 404";
        // An entry no request can be made of is named in an event and skipped.
        QTest::newRow("host with a colon") << v2 + cdb("/carnet", 0, "127.0.0.1:1") + "<message/>" << 1 << 1
                                           << QByteArray() << EventId::ServerExchange
                                           << "\"hello\"cdb host=\"127.0.0.1:1\"";
        // The expected text holds a "|" because the test joins the event's strings with it: the
        // entry and the reason must stand in two neighbouring strings.
        QTest::newRow("host as a file address")
            << v2 + cdb("/carnet", 0, "file:///etc/passwd") + "<message/>" << 1 << 1 << QByteArray()
            << EventId::ServerExchange << "host=\"file:///etc/passwd\" port=\"" + QString::number(worker_.port())
                                              + "\" path=\"/carnet\": |[Set ServerName]: found symbol \"/\"";
        // Must be refused as a whole: cutting the host at the slash would leave a valid address
        // and send the key there.
        QTest::newRow("host with a path and query") << v2 + cdb("/carnet", 0, "127.0.0.1/../x?y=") << 1 << -2
                                                    << QByteArray() << EventId::ServerExchange
                                                    << "host=\"127.0.0.1/../x?y=\"";
        QTest::newRow("port no number") << v2 + "<cdb host=\"127.0.0.1\" port=\"44x\" path=\"/carnet\"/><message/>"
                                        << 1 << 1 << QByteArray() << EventId::ServerExchange << "port=\"44x\"";
        // The protocol is checked before the entries, so the valid cdb beside it is not asked.
        QTest::newRow("protocol 3") << "<exchangeProtocol version=\"3\"/>" + cdb("/carnet") << 1 << -2 << QByteArray()
                                    << EventId::ProtocolVersionUnsupported << "3";
        QTest::newRow("no protocol") << cdb("/carnet") << 1 << -2 << QByteArray() << EventId::ProtocolNodeMissing
                                     << "\"hello\"exchangeProtocol";
        QTest::newRow("no version") << "<exchangeProtocol/>" + cdb("/carnet") << 1 << -2 << QByteArray()
                                    << EventId::ProtocolVersionMissing << "exchangeProtocol version=\"2\"";
        QTest::newRow("not well-formed") << v2 + "<cdb" << 1 << -2 << QByteArray() << EventId::ServerExchange
                                         << "\"hello\". Невнятный ответ сервера: ";
        // A bad identity never replaces ours: that server counts as failed.
        QTest::newRow("identity with two records") << v2 + cdb("/two") + cdb("/carnet") << 1 << 1 << QByteArray("/two/icod")
                                                   << EventId::ServerExchange << "ровно одну запись";
        // The server's file is readable and complete; it is refused only because 078 is not the
        // 077 of the present identity.
        QTest::newRow("identity of another chamber") << v2 + cdb("/other") + cdb("/carnet") << 1 << 1
                                                     << QByteArray("/other/icod") << EventId::ServerExchange << "другой палате";
        QTest::newRow("identity not readable") << v2 + cdb("/junk") << 1 << -2 << QByteArray("/junk/icod")
                                               << EventId::ServerExchange << "не читается";
    }

    void identityFile()
    {
        QFETCH(QByteArray, children);
        QFETCH(int, n);
        QFETCH(int, result);
        QFETCH(QByteArray, target);
        QFETCH(quint32, eventId);
        QFETCH(QString, eventText);
        writeHello(children);
        // Read before the step, since the encrypted file cannot be built again with the same bytes
        // for the comparison.
        const QByteArray before = readTestFile(worker_.program().data() + "/i.cod");
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecuteCod("1.3.3.5", n), result);

        QCOMPARE(worker_.server().requests.size(), target.isEmpty() ? 0 : 1);
        if (!target.isEmpty()) {
            // Unlike the hello, this request carries the query in both the address and the body.
            QCOMPARE(worker_.server().requests.first().target, target + '?' + kQuery);
            QCOMPARE(worker_.server().requests.first().body, kQuery);
            QCOMPARE(worker_.server().requests.first().headers.value("user-agent"), QByteArray("agent of the Brosquel"));
        }
        // Only -1 means that the identity was replaced. For 1 and -2 the old file must be
        // unchanged, or the worker would lose the key it needs to ask the next server.
        QCOMPARE(readTestFile(worker_.program().data() + "/i.cod"),
                 result == -1 ? servedIdentity() : before);
        if (eventId) {
            const QList<platform::Event> events = sink.eventsWithId(eventId);
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first().strings.value(0), QString("TOskam.ExecuteCod"));
            QVERIFY2(events.first().strings.join('|').contains(eventText), qPrintable(events.first().strings.join('|')));
        }
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // CheckHello lets the exception out to its caller, while ExecuteCod turns the same document
    // into -2 and an event, as the row "protocol 3" shows. It reads hello.xml itself; the argument
    // is only the name of the calling step.
    void protocolVersionMessage()
    {
        writeHello("<exchangeProtocol version=\"3\"/>");
        CapturingEventSink sink;
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TCentralServerClient::CheckHello("TOskam.ExecuteVersion"));
        try {
            TCentralServerClient::CheckHello("TOskam.ExecuteVersion");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("Версия протокола 3,а нужно только вторая"));
        }
    }

    // A server nobody answers on: the failure is logged with its error number, never with the key.
    void connectionFails()
    {
        // The message after the cdb makes the result 1 and not -2.
        writeHello("<exchangeProtocol version=\"2\"/>" + cdb("/carnet", closedLocalPort()) + "<message/>");
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecuteCod("1.3.3.5", 1), 1);
        const QList<platform::Event> events = sink.eventsWithId(EventId::ServerExchange);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().strings.value(1), QString("/icod (Syn.SendHttpsRequest)"));
        QVERIFY(events.first().strings.value(2).startsWith("[ErrorCode 12029]"));
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    void version()
    {
        // The first server refuses and the second answers, so the two calls below take the path of
        // a worker that goes on to the next index after a 1.
        writeHello("<exchangeProtocol version=\"2\"/>" + cdb("/auth") + cdb("/carnet/"));
        QCOMPARE(TCentralServerClient().ExecuteVersion("1.3.3.5", 1), 1);
        // The server is recorded even when its request failed; the next index overwrites it.
        QCOMPARE(readTestFile(worker_.program().data() + "/params.txt"),
                 "127.0.0.1," + QByteArray::number(worker_.port()) + ",/auth");
        QVERIFY(!QFile::exists(worker_.program().data() + "/version.xml"));
        // The new client knows nothing of the first call; what carries over lies in the files, and
        // -1 is the success here.
        QCOMPARE(TCentralServerClient().ExecuteVersion("1.3.3.5", 2), -1);
        QCOMPARE(readTestFile(worker_.program().data() + "/params.txt"),
                 "127.0.0.1," + QByteArray::number(worker_.port()) + ",/carnet/");
        QCOMPARE(readTestFile(worker_.program().data() + "/version.xml"), QString("<version n=\"7\">версия</version>").toUtf8());

        // Then the changes from the recorded server.
        CapturingEventSink sink;
        // No server is passed: host, port and path come from params.txt, where the recorded
        // "/carnet/" becomes "/carnet/changes".
        QCOMPARE(TCentralServerClient().ExecuteChange("1.3.3.5", 41), 0);
        // The number of the last known change is added to the address only; the body stays the
        // plain query.
        QCOMPARE(worker_.server().requests.last().target, "/carnet/changes?" + kQuery + "&lastKnownChange=41");
        QCOMPARE(worker_.server().requests.last().body, kQuery);
        QCOMPARE(readTestFile(worker_.program().data() + "/change.xml"), QString("<changes>изменения</changes>").toUtf8());
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // Every document has a size limit above the real ones of its kind: beyond it the step fails
    // and keeps no part of the answer.
    void documentsBeyondTheirLimits_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("event"); // held by the strings of an event, empty: none
        QTest::newRow("hello of 5 MB") << "hello" << QByteArray("/big") << -1 << "hello.xml"
                                       << "ReadResponseText: [ErrorCode 223]Размер файла превышает";
        // The version gives -2 and not -1 because its cdb is the last child, so there is no
        // further server to try.
        QTest::newRow("version of 5 MB") << "version" << QByteArray("/big") << -2 << "version.xml"
                                         << "version (Syn.ReadResponse) [ErrorCode 223]";
        // The counterpart to the refused rows: a large but real list of changes has to pass, so
        // the limit for changes must lie between this document and 40 MB.
        QTest::newRow("100 000 changes") << "changes" << QByteArray("/many") << 0 << "change.xml" << QString();
        QTest::newRow("changes of 40 MB") << "changes" << QByteArray("/big") << -1 << "change.xml"
                                          << "change (Syn.ReadResponse) [ErrorCode 223]";
    }
    void documentsBeyondTheirLimits()
    {
        QFETCH(QString, step);
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        QFETCH(QString, file);
        QFETCH(QString, event);
        CapturingEventSink sink;
        // Each step gets its server from a different file: the hello from i.cod, the version from
        // hello.xml and the changes from params.txt.
        int answered = 0;
        if (step == QLatin1String("hello")) {
            QVERIFY(worker_.writeIdentity("127.0.0.1" + path, worker_.port(), kKey));
            answered = TCentralServerClient().ExecuteHello("1.3.3.5");
        } else if (step == QLatin1String("version")) {
            writeHello("<exchangeProtocol version=\"2\"/>" + cdb(path));
            answered = TCentralServerClient().ExecuteVersion("1.3.3.5", 1);
        } else {
            QVERIFY(worker_.writeParams(path));
            answered = TCentralServerClient().ExecuteChange("1.3.3.5", 0);
        }
        QCOMPARE(answered, result);
        QCOMPARE(QFile::exists(worker_.program().data() + "/" + file), result == 0);
        // The row with 100 000 changes is the only one that succeeds. A further successful row
        // would need its own expected document here.
        if (result == 0)
            QCOMPARE(readTestFile(worker_.program().data() + "/" + file), manyChanges());
        if (!event.isEmpty())
            QVERIFY2(anyEventHolds(sink.events(), event), qPrintable(event));
    }

    // A server that trickles bytes is given up when the request's time is over, whatever the
    // silence limit.
    void trickledHelloGivesUp()
    {
        // The limits are defaults shared by all connections of the process, so the present ones
        // are kept to be put back.
        const THttpsTimeLimits standard = THttpsConnection::DefaultTimeLimits();
        THttpsTimeLimits shortened;
        // Far longer than the total of 500 ms, so the silence limit cannot be what ends this
        // request.
        shortened.silenceMs = 60000;
        shortened.totalMs = 500;
        shortened.minBytesPerSecond = 1000;
        THttpsConnection::SetDefaultTimeLimits(shortened);
        worker_.server().trickleAnswers(1, 40);
        QVERIFY(worker_.writeIdentity("127.0.0.1/hello", worker_.port(), kKey));
        CapturingEventSink sink;
        const int answered = TCentralServerClient().ExecuteHello("1.3.3.5");
        worker_.server().trickleAnswers(0, 0);
        // Limits and server are reset before the checks, since a failing check returns at once and
        // would leave half a second for the requests of later tests.
        THttpsConnection::SetDefaultTimeLimits(standard);
        QCOMPARE(answered, -1);
        QVERIFY(!QFile::exists(worker_.program().data() + "/hello.xml"));
        QVERIFY(anyEventHolds(sink.events(), "[ErrorCode 12002]Время ожидания операции истекло."));
    }

    // "%1" stands for the server's port. In the last two rows the record is complete, so the
    // failure comes from the answer or from the host name.
    void changesFailures_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("error");
        QTest::newRow("no record") << QByteArray() << "ошибка = ";
        QTest::newRow("one field") << QByteArray("127.0.0.1") << "ошибка = Неполная запись";
        QTest::newRow("not xml") << QByteArray("127.0.0.1,%1,/plain") << "ошибка = TOskam.ExecuteChange:";
        QTest::newRow("host with a slash") << QByteArray("a/b,%1,/carnet") << "ошибка = ";
    }

    void changesFailures()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, error);
        // The row "no record" writes no file at all, which tests a missing params.txt and not an
        // empty one.
        if (!params.isEmpty())
            QVERIFY(writeTestFile(worker_.program().data() + "/params.txt",
                                  params.replace("%1", QByteArray::number(worker_.port()))));
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecuteChange("1.3.3.5", 0), -1);
        QVERIFY(!QFile::exists(worker_.program().data() + "/change.xml"));
        const QList<platform::Event> events = sink.eventsWithId(EventId::ProgramMessage);
        QVERIFY(!events.isEmpty());
        // The step must have reported its failure as the last program message; earlier messages of
        // the same id are ignored.
        QVERIFY2(events.last().strings.value(0).startsWith(error), qPrintable(events.last().strings.value(0)));
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // An answer that repeats the request is logged without the chamber key.
    void changesRepeatingTheQuery_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("error page") << QByteArray("/echo");
        QTest::newRow("authfailed") << QByteArray("/echo-auth");
    }
    void changesRepeatingTheQuery()
    {
        QFETCH(QByteArray, path);
        QVERIFY(worker_.writeParams(path));
        CapturingEventSink sink;
        QCOMPARE(TCentralServerClient().ExecuteChange("1.3.3.5", 0), -1);
        QVERIFY(!QFile::exists(worker_.program().data() + "/change.xml"));
        // Only the value of the key is masked. The fields around it stay, so the log still shows
        // which request the server complained about.
        QVERIFY(anyEventHolds(sink.events(), "&xoqk=***&pver=1.3.3.5"));
        QVERIFY(!anyEventHolds(sink.events(), kKey));
    }

    // Reading must fail until the options table has been created; afterwards an option that was
    // not saved reads as an empty string.
    void options()
    {
        QVERIFY_THROWS_EXCEPTION(platform::Exception, TCentralServerClient::ReadOption("COMMON_USER", "lastChange"));
        {
            // The block closes and destroys this connection before the client opens the same
            // database file.
            platform::SqlConnection db("options-setup");
            db.setDatabaseFile(worker_.program().data() + "/Dozazi.sqb");
            db.open();
            db.exec(store::kCreateOptions2Sql);
            db.close();
        }
        QCOMPARE(TCentralServerClient::ReadOption("COMMON_USER", "lastChange"), QString());
        TCentralServerClient::SaveOption("COMMON_USER", "lastChange", "17");
        // Saving again replaces the value: 17 is overwritten and 18 is read below. Values are kept
        // per user, so the entry for "Пётр" under the same name leaves it alone.
        TCentralServerClient::SaveOption("COMMON_USER", "lastChange", "18");
        TCentralServerClient::SaveOption("Пётр", "lastChange", "Ё");
        QCOMPARE(TCentralServerClient::ReadOption("COMMON_USER", "lastChange"), QString("18"));
        QCOMPARE(TCentralServerClient::ReadOption("Пётр", "lastChange"), QString("Ё"));
    }
};

// The moc include after it is needed because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(TestCentralServerClient)
#include "tst_CentralServerClient.moc"
