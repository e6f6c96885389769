/*
 * Runs the worker's download operation (code 9) and restore operation (code 10) inside the test
 * process against a local TLS server, then checks what a run leaves behind. route() picks the
 * server's answer by the request path. runWorker() passes a command line to RunTamblor() and
 * returns the reply, with the logged events on request; the tests compare these with the DownLoad
 * folder, the stored options and the requests the server saw. init() prepares the program folder,
 * params and options table before each test and data row. The entry parser, the file name check
 * and the progress counters are called directly.
 */
#include "worker/CentralServerClient.h"
#include "worker/Tamblor.h"

#include "globals/StringTools.h"
#include "globals/CodedFile.h"
#include "globals/FileHelpers.h"
#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"
#include "platform/WaitingUpdates.h"
#include "store/CarnetSchema.h"

#include "WorkerTestServer.h"
#include "support/CapturingEventSink.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// Long enough for the data-file cipher.
const QByteArray kKey = "K3Y-secret-77-0123456789abcdef0123456789";

// A plain zip archive holding the one member.
QByteArray zipWith(const QString &folder, const QByteArray &memberName, const QByteArray &data)
{
    // The archive is built as a file in the folder and read back from there. A failed open returns
    // an empty array, which initTestCase() reports as a failure.
    const QString path = folder + "/" + QString::fromUtf8(memberName) + ".zip";
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    // The last argument, 0, leaves the buffer with the caller. libzip reads it while zip_close()
    // writes the archive, so data has to live until then.
    zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    zip_file_add(archive, memberName.constData(), source, ZIP_FL_ENC_UTF_8);
    zip_close(archive);
    return readTestFile(path);
}

} // namespace

class TestCentralServerClientDownload : public QObject
{
    Q_OBJECT

    WorkerFixture worker_;
    // Both archives are built in initTestCase(), after the server has started. That order works
    // because route() reads them when a request comes in, and update_data() runs later still when
    // it takes them as expected content.
    QByteArray restorator_;
    QByteArray otherArchive_;

    QByteArray route(const SeenRequest &request)
    {
        // The path is compared without its query, so an answer does not depend on the parameters
        // the worker adds. A path that matches nothing below ends in the 404, which the "not
        // found" row and restoreNotFound() need.
        const QByteArray path = request.target.split('?').first();
        if (path == "/carnet/files/carnet_1_4.zip")
            return httpAnswer(200, "program archive");
        if (path == "/carnet/dict/Country.cod")
            return httpAnswer(200, "countries");
        if (path == "/carnet/files/support.zip")
            return httpAnswer(200, "support archive");
        if (path == "/carnet/files/restorator.zip")
            return httpAnswer(200, restorator_);
        if (path == "/carnet/files/other.zip")
            return httpAnswer(200, otherArchive_);
        // Ended only by the close of the connection: no length, no chunks.
        if (path == "/carnet/close/Country.cod")
            return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + closeEnded();
        // Whatever the name after this prefix, the answer is a success with an empty body. The
        // update rows use p.zip and s.zip to compare how an empty file is taken for two kinds.
        if (path.startsWith("/carnet/empty/"))
            return httpAnswer(200, {});
        if (path == "/carnet/restore")
            return httpAnswer(200, "restore packet");
        return httpAnswer(404, "<html>нет</html>");
    }

    static QByteArray closeEnded()
    {
        // The body is the same on each call, so the server can send it and a test can compute what
        // to expect. Whole lines are added until the size reaches 100000 or more, then the tail is
        // cut to give exactly 100000 bytes.
        QByteArray body;
        for (int i = 0; body.size() < 100000; ++i)
            body += "country " + QByteArray::number(i) + '\n';
        return body.left(100000);
    }

    QString downloaded(const QString &name) const { return worker_.program().path() + "/DownLoad/" + name; }

    // Runs the worker's operation in this process; its reply line.
    QByteArray runWorker(const QString &commandLine, QList<platform::Event> *events = nullptr)
    {
        // The sink has to exist before the run to catch its events. Reply lines are joined into
        // one array, so a second, unexpected line would make a comparison with a single line fail.
        CapturingEventSink sink;
        QByteArray reply;
        RunTamblor(commandLine, [] { return QString(); }, [&](const QByteArray &line) { reply += line; });
        if (events)
            *events = sink.events();
        return reply;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, since the tests below depend on the
        // server and its certificates.
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        QVERIFY(worker_.startServer([this](const SeenRequest &r) { return route(r); }));
        restorator_ = zipWith(worker_.certificates(), "Fenrow", "new updater");
        otherArchive_ = zipWith(worker_.certificates(), "Other.exe", "something else");
        QVERIFY(!restorator_.isEmpty() && !otherArchive_.isEmpty());
    }

    void init()
    {
        // This runs before each data row too. The fresh folder comes first because the database
        // below is created inside it.
        QVERIFY(worker_.freshProgramFolder(kKey));
        QVERIFY(worker_.writeParams("/carnet/"));
        platform::SqlConnection db("download-options-setup");
        db.setDatabaseFile(worker_.program().data() + "/Dozazi.sqb");
        db.open();
        db.exec(store::kCreateOptions2Sql);
        db.close();
        // The value "old" shows whether a run touched this option: a successful restorator update
        // replaces it, and a failed one must leave it. The option support.zip gets no value here,
        // so rows that do not set it expect an empty string.
        TCentralServerClient::SaveOption("COMMON_USER", "restorator.zip", "old");
    }

    void updateEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("version");
        QTest::newRow("program") << "program%/carnet/files/carnet_1_4.zip*1.4.0.1" << "program"
                                 << "/carnet/files/carnet_1_4.zip" << "carnet_1_4.zip" << "1.4.0.1";
        QTest::newRow("dictionary") << "Country.cod%/carnet/dict/Country.cod*17" << "Country.cod"
                                    << "/carnet/dict/Country.cod" << "Country.cod" << "17";
        // Without a percent sign the address is not recognised as one: url takes the text after
        // the star, "2", the same as version, and the file name stays empty.
        QTest::newRow("no kind") << "/a/b.zip*2" << "" << "2" << "" << "2";
    }

    void updateEntry()
    {
        QFETCH(QString, entry);
        const TUpdateEntry parsed = ParseUpdateEntry(entry);
        QTEST(parsed.kind, "kind");
        QTEST(parsed.url, "url");
        QTEST(parsed.fileName, "fileName");
        QTEST(parsed.version, "version");
    }

    void plainFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        // The refused names include forms without a forward slash: two dots alone, backslashes and
        // a drive letter with a colon. They must be refused on platforms where they would be
        // ordinary characters as well.
        QTest::newRow("archive") << "carnet_1_4.zip" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("backslash") << "..\\..\\x.exe" << false;
        QTest::newRow("drive") << "C:x.exe" << false;
    }

    void plainFileName()
    {
        QFETCH(QString, name);
        QTEST(IsPlainFileName(name), "plain");
    }

    // Each entry through the worker's command line: the reply, the file in DownLoad and the options.
    void update_data()
    {
        // In the reply, 77 and 1025 repeat the receiver and message of the command line in
        // update(). A success then gives 4, one above the 3 passed there, followed by 2; a failure
        // gives 0 and 1.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("file");      // the file in DownLoad, empty: none expected
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("support");   // the option support.zip afterwards
        QTest::addColumn<QString>("restorator");
        QTest::addColumn<QString>("logged");    // a text some event holds

        QTest::newRow("program") << "program%/carnet/files/carnet_1_4.zip*1.4.0.1" << QByteArray("77 1025 4 2\n")
                                 << "carnet_1_4.zip" << QByteArray("program archive") << "" << "old"
                                 << "params.txt = 127.0.0.1";
        QTest::newRow("dictionary") << "Country.cod%/carnet/dict/Country.cod*17" << QByteArray("77 1025 4 2\n")
                                    << "Country.cod" << QByteArray("countries") << "" << "old" << "";
        QTest::newRow("support") << "support%/carnet/files/support.zip*3.1" << QByteArray("77 1025 4 2\n")
                                 << "support.zip" << QByteArray("support archive") << "3.1" << "old" << "";
        // An empty file is accepted for a program but refused for support in the next row. In both
        // cases the empty file is left in DownLoad; the refused one leaves its option unset.
        QTest::newRow("empty program") << "program%/carnet/empty/p.zip*1" << QByteArray("77 1025 4 2\n") << "p.zip"
                                       << QByteArray() << "" << "old" << "";
        QTest::newRow("empty support") << "support%/carnet/empty/s.zip*1" << QByteArray("77 1025 0 1\n") << "s.zip"
                                       << QByteArray() << "" << "old" << "получен пустой файл \"support\"";
        QTest::newRow("restorator") << "restorator%/carnet/files/restorator.zip*2.0" << QByteArray("77 1025 4 2\n")
                                    << "restorator.zip" << restorator_ << "" << "2.0"
                                    << "файл Fenrow обновлён с сервера";
        // The download itself succeeds and the archive stays in DownLoad, but it holds Other.exe
        // instead of the updater. The run therefore fails and the option keeps "old", so the
        // version is not recorded as installed.
        QTest::newRow("restorator without updater")
            << "restorator%/carnet/files/other.zip*2.0" << QByteArray("77 1025 0 1\n") << "other.zip" << otherArchive_
            << "" << "old" << "в присланном архиве нет файла Fenrow";
        QTest::newRow("not found") << "program%/carnet/files/missing.zip*1" << QByteArray("77 1025 0 1\n") << ""
                                   << QByteArray() << "" << "old" << "ошибка получения файла";
        // The last part of the address is "..", which is no plain file name. It is refused before
        // the server is asked, as the request check at the end of update() confirms.
        QTest::newRow("name leaving the folder") << "program%/carnet/files/..*1" << QByteArray("77 1025 0 1\n") << ""
                                                 << QByteArray() << "" << "old" << "недопустимое имя файла";
    }

    void update()
    {
        QFETCH(QString, entry);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        QList<platform::Event> events;
        QTEST(runWorker("9,77,1025,3,1.3.3.5," + entry, &events), "reply");
        // The whole listing is compared, not just the expected name, so a leftover temporary file
        // would fail the row as well.
        const QStringList stored = QDir(worker_.program().path() + "/DownLoad").entryList(QDir::Files);
        if (file.isEmpty()) {
            QCOMPARE(stored, QStringList());
        } else {
            QCOMPARE(stored, QStringList(file));
            QCOMPARE(readTestFile(downloaded(file)), content);
        }
        QTEST(TCentralServerClient::ReadOption("COMMON_USER", "support.zip"), "support");
        QTEST(TCentralServerClient::ReadOption("COMMON_USER", "restorator.zip"), "restorator");
        // A fetched archive waits for the updater: its option alone would count it as installed.
        const bool waits = QTest::currentDataTag() == QByteArray("support") || QTest::currentDataTag() == QByteArray("restorator");
        // The waiting list holds the entry text exactly as it was passed, with kind, address and
        // version. A refused support or restorator archive must not appear in it, which is why the
        // row is chosen by its full tag.
        QCOMPARE(platform::WaitingUpdates(worker_.program().path()), waits ? QStringList{entry} : QStringList());
        const bool updaterReplaced = QFile::exists(worker_.program().path() + "/Fenrow");
        QCOMPARE(updaterReplaced, QTest::currentDataTag() == QByteArray("restorator"));
        if (updaterReplaced) {
            QCOMPARE(readTestFile(worker_.program().path() + "/Fenrow"), QByteArray("new updater"));
            // zipWith() gives the archive member no execute permission, so the worker has to set
            // it when it replaces the updater. Without it the new updater could not be started.
            QVERIFY(QFileInfo(worker_.program().path() + "/Fenrow").permissions() & QFileDevice::ExeOwner);
        }
        if (!logged.isEmpty())
            QVERIFY2(anyEventHolds(events, logged), qPrintable(logged));
        // The key must not reach the log in any row, whether the run succeeds or fails.
        QVERIFY(!anyEventHolds(events, QString::fromLatin1(kKey)));
        // The second word of the entry, split at percent sign and star, is the address:
        // "Country.cod%/carnet/dict/Country.cod*17" gives "/carnet/dict/Country.cod". It has to be
        // requested unchanged. If no request came, value(0) yields an empty one and the comparison
        // fails without reading past the list.
        if (QTest::currentDataTag() == QByteArray("name leaving the folder"))
            QVERIFY(worker_.server().requests.isEmpty());
        else
            QCOMPARE(worker_.server().requests.value(0).target, WordNW(entry, "%*", 2).toUtf8());
    }

    // An item without a length is whole only when the server ended TLS with its close_notify: a
    // connection that just closes may have been cut, and the item in DownLoad stays as it was.
    void updateEndedByTheClose_data()
    {
        QTest::addColumn<int>("cutAfter"); // bytes of the answer sent, -1: all
        QTest::addColumn<bool>("closeNotify");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("TLS closed by the server") << -1 << true << QByteArray("77 1025 4 2\n");
        // The body alone has 100000 bytes, so 60000 ends the answer in the middle of it. In the
        // next row all the bytes arrive, yet the result is the same failure, because without a
        // length the client cannot tell the two apart.
        QTest::newRow("cut without close_notify") << 60000 << false << QByteArray("77 1025 0 1\n");
        QTest::newRow("all of it without close_notify") << -1 << false << QByteArray("77 1025 0 1\n");
    }
    void updateEndedByTheClose()
    {
        QFETCH(int, cutAfter);
        QFETCH(bool, closeNotify);
        QFETCH(QByteArray, reply);
        // An earlier download lies in place, so a refused one can be seen to leave its content
        // alone.
        QVERIFY(writeTestFile(downloaded("Country.cod"), "old countries"));
        worker_.server().cutAnswersAfter(cutAfter);
        worker_.server().endWithoutCloseNotify(!closeNotify);
        QList<platform::Event> events;
        const QByteArray replied = runWorker("9,77,1025,3,1.3.3.5,Country.cod%/carnet/close/Country.cod*17", &events);
        // The server is shared by all tests of the class. Its settings are put back before the
        // first comparison, because a failing QCOMPARE returns at once and would leave later tests
        // with a server that cuts its answers.
        worker_.server().cutAnswersAfter(-1);
        worker_.server().endWithoutCloseNotify(false);
        QCOMPARE(replied, reply);
        QCOMPARE(QDir(worker_.program().path() + "/DownLoad").entryList(QDir::Files), QStringList("Country.cod"));
        const bool whole = reply == "77 1025 4 2\n";
        QCOMPARE(readTestFile(downloaded("Country.cod")), whole ? closeEnded() : QByteArray("old countries"));
        // Checked in both directions: the error code must be logged for an incomplete item and
        // must be absent for a complete one.
        QCOMPARE(anyEventHolds(events, "[ErrorCode 12030]"), !whole);
    }

    // openssl's own server answers files as HTTP/1.0 without a length and ends TLS cleanly.
    void updateFromOpensslServer()
    {
        QTemporaryDir served;
        QVERIFY(writeTestFile(served.path() + "/Country.cod", closeEnded()));
        QProcess server;
        server.setWorkingDirectory(served.path());
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free port, which openssl then prints. With -WWW it
        // serves files from its working directory, set above to the folder that holds Country.cod.
        server.start("openssl", {"s_server", "-accept", "127.0.0.1:0", "-cert", worker_.serverCertificate(), "-key",
                                 worker_.certificates() + "/server.key", "-WWW"});
        QByteArray said;
        // Output can arrive in pieces, so the loop also waits for the line end; otherwise the port
        // number could be read with digits missing. After ten seconds without output the test
        // fails and shows what openssl said.
        while (!said.contains("ACCEPT 127.0.0.1:") || !said.endsWith('\n')) {
            QVERIFY2(server.waitForReadyRead(10000), said.constData());
            said += server.readAll();
        }
        const qsizetype at = said.indexOf("ACCEPT 127.0.0.1:") + 17;
        const quint16 port = said.mid(at, said.indexOf('\n', at) - at).trimmed().toUShort();
        QVERIFY(port > 0);
        // Replaces the params from init(), so that this run goes to the openssl process and not to
        // the fixture's server.
        QVERIFY(worker_.writeParams("/", port));
        QCOMPARE(runWorker("9,77,1025,3,1.3.3.5,Country.cod%/Country.cod*17"), QByteArray("77 1025 4 2\n"));
        QCOMPARE(readTestFile(downloaded("Country.cod")), closeEnded());
        server.kill();
        server.waitForFinished();
    }

    void updateNeedsDownLoadFolder()
    {
        // The download does not create a missing folder: it fails and leaves the folder missing.
        // The restore operation differs, see restoreCancelled().
        QVERIFY(QDir(worker_.program().path() + "/DownLoad").removeRecursively());
        QCOMPARE(runWorker("9,77,1025,3,1.3.3.5,Country.cod%/carnet/dict/Country.cod*17"),
                 QByteArray("77 1025 0 1\n"));
        QVERIFY(!QFileInfo::exists(worker_.program().path() + "/DownLoad"));
    }

    void progress()
    {
        TCentralServerClient oskam;
        // A size of -1 gives a total of 5000000. Giving a new size also starts the received count
        // again, so the 100 bytes reported next are gone after the second size.
        oskam.iSizeResourceExecute(nullptr, -1);
        QCOMPARE(oskam.progressTotal(), qint64(5000000));
        oskam.iSizePortionExecute(nullptr, 100);
        oskam.iSizeResourceExecute(nullptr, 50 * 1024 * 1024);
        QCOMPARE(oskam.progressReceived(), qint64(0));
        // Past 21 MB the received count times 100 no longer fits 32 bits.
        oskam.iSizePortionExecute(nullptr, 45 * 1024 * 1024);
        // The portion is 47185920 bytes, and 100 times that is 4718592000, above even the unsigned
        // 32-bit limit of 4294967295.
        QCOMPARE(oskam.progressReceived(), qint64(45 * 1024 * 1024));

        CapturingEventSink sink;
        // With a total of 0 no share can be worked out: the next portion throws, and the error is
        // logged under the method's name before it reaches the caller.
        oskam.iSizeResourceExecute(nullptr, 0);
        QVERIFY_THROWS_EXCEPTION(std::exception, oskam.iSizePortionExecute(nullptr, 10));
        QVERIFY(anyEventHolds(sink.events(), "[TOskam.iSizePortionExecute] ошибка = "));
    }

    void restore()
    {
        ScriptedDialogs dialogs;
        // The chosen path has no extension; the worker adds .cod, as the file read below shows.
        const QString chosen = worker_.program().path() + "/DownLoad/mine";
        dialogs.answerPath(chosen);
        QList<platform::Event> events;
        QCOMPARE(runWorker("10,77,1026,1.3.3.5", &events), QByteArray("77 1026 0 2\n"));
        QByteArray stream = readTestFile(chosen + ".cod");
        QVERIFY(!stream.isEmpty());
        // The packet is stored encrypted, so the file must differ from what the server sent.
        // DecryptCodStream() changes the array in place, and with the folder's key it must give
        // the packet back.
        QVERIFY(stream != "restore packet");
        DecryptCodStream(stream, kKey);
        QCOMPARE(stream, QByteArray("restore packet"));
        QCOMPARE(worker_.server().requests.value(0).target.split('?').first(), QByteArray("/carnet/restore"));
        QVERIFY(!anyEventHolds(events, QString::fromLatin1(kKey)));
    }

    void restoreCancelled()
    {
        ScriptedDialogs dialogs; // no path scripted: the dialog is cancelled
        QVERIFY(QDir(worker_.program().path() + "/DownLoad").removeRecursively());
        // Cancelling gives the same reply as a completed restore, so only the folder's content
        // tells the two apart.
        QCOMPARE(runWorker("10,77,1026,1.3.3.5"), QByteArray("77 1026 0 2\n"));
        QVERIFY(QFileInfo(worker_.program().path() + "/DownLoad").isDir()); // made for the dialog
        QCOMPARE(QDir(worker_.program().path() + "/DownLoad").entryList(QDir::Files), QStringList());
    }

    void restoreNotFound()
    {
        ScriptedDialogs dialogs;
        const QString chosen = worker_.program().path() + "/DownLoad/DataFromServer.cod";
        dialogs.answerPath(chosen);
        // route() has no answer under this path, so the request gets a 404. The reply then carries
        // -1, and no file may appear under the chosen name.
        QVERIFY(worker_.writeParams("/elsewhere/"));
        QCOMPARE(runWorker("10,77,1026,1.3.3.5"), QByteArray("77 1026 -1 2\n"));
        QVERIFY(!QFileInfo::exists(chosen));
    }
};

QTEST_MAIN(TestCentralServerClientDownload)
#include "tst_CentralServerClientDownload.moc"
