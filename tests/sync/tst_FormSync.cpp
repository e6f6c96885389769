// The synchronisation view, and both chains run against a local HTTPS server: the synchronisation
// with the real worker program, the restore chain with the worker's code run in this process (its
// save dialog is answered by the test).
#include "sync/FormSync.h"

#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "platform/BackgroundWork.h"
#include "platform/SqlConnection.h"
#include "platform/WaitingUpdates.h"
#include "platform/WideBytes.h"
#include "platform/ZipMember.h"
#include "support/CarnetFixture.h"
#include "support/FileHeldDuringWork.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"
#include "sync/SyncChain.h"
#include "updater/Updater.h"
#include "worker/Tamblor.h"
#include "worker/WorkerTestServer.h"

#include <QAction>
#include <QDate>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>


// Each case works on a fresh CarnetFixture and a fresh server whose answers come from route(). A
// case prepares the carnets and version_, triggers an action of a TfSync view, waits for the chain
// to go idle, and then reads the log, the server's list of requests and the stored files.
class TestFormSync : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture

    // Lives as long as the test object, unlike the fixture and the server, which init() makes anew
    // for each case.
    QTemporaryDir certs_;
    std::unique_ptr<CarnetFixture> fixture_;
    std::unique_ptr<TlsTestServer> server_;
    QByteArray identity_; // what the server hands out as i.cod
    // The document served at /cdb/version. init() leaves it as it was, so a case whose chain gets
    // as far as the version request sets its own.
    QByteArray version_;
    QList<QByteArray> saved_; // the upload packets received

    // Answers one request by its path. The hello names this same server with the path /cdb/, which
    // is why the later requests of a run arrive here under /cdb/ and not under /base/.
    QByteArray route(const TlsTestRequest &request)
    {
        // Paths are compared whole, so the query is cut off first: "/cdb/icod?x=1" is answered as
        // "/cdb/icod".
        const QByteArray path = request.target.split('?').first();
        if (path == "/base/sync/hello")
            return httpAnswer(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello><exchangeProtocol version=\"2\"/>"
                                   "<cdb host=\"127.0.0.1\" port=\"" + QByteArray::number(server_->serverPort())
                                   + "\" path=\"/cdb/\"/><message>Добро пожаловать</message></hello>");
        if (path == "/cdb/icod")
            return httpAnswer(200, identity_);
        if (path == "/cdb/version")
            return httpAnswer(200, version_);
        // One change, number 41, for the carnet with guid G1; the synchronisation case looks for
        // its reference number in the database and for 41 as the last change applied.
        if (path == "/cdb/changes")
            return httpAnswer(200, "<changes><changes><certificate-change id=\"41\" newStatus=\"9\" "
                                   "newReferenceNo=\"RU/123/24/0007\" newLanguage=\"1033\" guid=\"G1\"/></changes></changes>");
        if (path == "/cdb/save") {
            // The body is kept so that a case can count the uploads and search them.
            saved_ << request.body;
            return httpAnswer(200, "<answer><status>0</status></answer>");
        }
        if (path == "/cdb/dl/Country.cod")
            return httpAnswer(200, "new countries");
        if (path == "/cdb/dl/r.zip")
            return httpAnswer(200, platform::zipMemberBytes(QStringLiteral("Fenrow"), "new updater", {}, false));
        if (path == "/cdb/dl/s.zip")
            return httpAnswer(200, platform::zipMemberBytes(QStringLiteral("SearchTemplate.docx"), "new template", {}, false));
        if (path == "/cdb/restore")
            return httpAnswer(200, "restore data");
        // A path not listed above gets an HTML error page, so a chain that asks for something
        // unexpected shows it in its log or in the list of requests.
        return httpAnswer(404, "<html>нет</html>");
    }

    // The built worker program, copied into the fixture's program folder, as the exchange's.
    bool useRealWorker()
    {
        // The build folder comes from the environment. Without the variable the path becomes
        // /src/worker/Tamblor, the existence check fails and the calling case stops at its
        // QVERIFY.
        const QString built = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/src/worker/Tamblor");
        const QString worker = fixture_->folder.path() + "/Tamblor";
        // QFile::copy does not overwrite, which suits the fixture made anew for each case; a
        // second call within one case would return false.
        if (!QFile::exists(built) || !QFile::copy(built, worker))
            return false;
        // The exchange is a single object shared by all cases, so cleanup() clears this path
        // again.
        TExchange::Instance().WorkerProgram = worker;
        return true;
    }

    // Runs the event loop while waiting, as the replies of the worker and the chain's steps need
    // it. A timeout marks the case failed but returns from this helper only, so the checks after
    // the call still run.
    void waitIdle(TSyncChain &chain)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!chain.IsRunning(), 120000);
    }

private slots:
    // The order matters: the certificate is there before the server loads it, the server listens
    // before its port goes into the identity, and settings and identity are written before
    // loadAll() reads the program's data.
    void init()
    {
        Session().NeedTerminate = false;
        fixture_ = std::make_unique<CarnetFixture>();
        QVERIFY(makeTestCertificate(certs_.path(), "server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1"));
        server_ = std::make_unique<TlsTestServer>(certs_.path() + "/server.pem", certs_.path() + "/server.key",
                                                  [this](const TlsTestRequest &r) { return route(r); });
        QVERIFY(server_->isListening());
        // The fixture's own settings are kept and the section naming the trusted certificate is
        // added behind them; the leading line break guards against a last line without one.
        const QByteArray settings = readTestFile(fixture_->dataFile("settings.ini"));
        QVERIFY(writeTestFile(fixture_->dataFile("settings.ini"),
                              settings + "\n[Https]\nCaFile=" + certs_.path().toUtf8() + "/server.pem\n"));
        fixture_->writeIdentity(1, true, QStringLiteral("https://127.0.0.1/base/"), server_->serverPort());
        // The server hands back the very identity just written, so the i.cod received during a run
        // keeps pointing at this server.
        identity_ = readTestFile(fixture_->dataFile("i.cod"));
        fixture_->loadAll();
        // Messages shown while loading are dropped, so the cases that compare the message list see
        // just their own.
        fixture_->dialogs.clear();
        saved_.clear();
    }

    // Undoes what outlives a case: the worker path in the shared exchange and the terminate flag
    // of the session. The views are locals of the cases and are gone by now.
    void cleanup()
    {
        TExchange::Instance().WorkerProgram.clear();
        server_.reset();
        fixture_.reset();
        Session().NeedTerminate = false;
    }

    // Checks the enabled state of the actions in three situations: idle, with the exchange held by
    // someone else, and during a run that fails to start its worker.
    void actionsFollowTheChain()
    {
        TfSync view(DM->Services());
        view.show();
        QCOMPARE(HelpLineText(), QStringLiteral("Работа с ЦБД"));
        QCOMPARE(view.aStart2->text(), QStringLiteral("Старт"));
        QCOMPARE(view.aBreak->text(), QStringLiteral("Прервать"));
        QCOMPARE(view.aSaveToFile->text(), QStringLiteral("В файл"));
        QCOMPARE(view.aLoadFromFile2->text(), QStringLiteral("Данные из ЦБД"));
        QVERIFY(view.aStart2->isEnabled());
        QVERIFY(!view.aBreak->isEnabled());

        // Another chain of the program holds the exchange: nothing here may start one.
        QVERIFY(TExchange::Instance().Acquire(QStringLiteral("проект")));
        // The view follows the exchange itself and not just its own chain: taking and releasing it
        // elsewhere switches the actions with no call on the view.
        QVERIFY(!view.aStart2->isEnabled());
        QVERIFY(!view.aLoadFromFile2->isEnabled());
        TExchange::Instance().Release(QStringLiteral("проект"));
        QVERIFY(view.aStart2->isEnabled());

        // A worker that cannot be found ends the run at once, with the log's closing line.
        TExchange::Instance().WorkerProgram = fixture_->folder.path() + "/no-such-worker";
        // The failed start is not handled inside trigger(): the actions below still show a running
        // chain, and the run ends once waitIdle() lets events through.
        view.aStart2->trigger();
        QVERIFY(!view.aStart2->isEnabled());
        QVERIFY(view.aBreak->isEnabled());
        // The export is no exchange with the server: it may run meanwhile.
        QVERIFY(view.aSaveToFile->isEnabled());
        waitIdle(view.Chain());
        QVERIFY(view.aStart2->isEnabled());
        QVERIFY(!view.aBreak->isEnabled());
        const QStringList lines = view.mLog->toPlainText().split('\n');
        // Just the beginning of the line is compared, because the reason after the colon comes
        // from the failed start and is not fixed here.
        QVERIFY2(lines.first().startsWith("Ошиблись с загрузкой: "), qPrintable(lines.join('|')));
        QCOMPARE(lines.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
        // The log only grows: a second run appends.
        view.aStart2->trigger();
        waitIdle(view.Chain());
        QCOMPARE(view.mLog->toPlainText().count("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"), 2);
    }

    void exportToFile()
    {
        fixture_->insertCarnet({{"id", 1}, {"STATUS", 7}, {"Money", "RUB"}, {"xoqName", platform::toWideBytes("Chamber")},
                                {"xoqCity", "City"}, {"created", 45000}, {"modified", 0}, {"IStartDate", 45000}});
        TfSync view(DM->Services());
        const QString target = fixture_->folder.path() + "/send/export.zip.cod";
        // The answer is set before the trigger, since the save dialog opens while trigger() runs.
        fixture_->dialogs.answerPath(target);
        view.aSaveToFile->trigger();
        // No wait is needed: trigger() comes back with the export done, so the file and the
        // closing log line are there already.
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(view.mLog->toPlainText().split('\n').last(), QStringLiteral("Работа завершена."));
        QVERIFY(view.aStart2->isEnabled());
        QVERIFY(view.aSaveToFile->isEnabled());
    }

    // The export reads on a connection of its own: meanwhile the view answers, and the actions
    // that would start a second export or a chain wait for its end.
    void exportLeavesTheViewAnswering()
    {
        fixture_->insertCarnet({{"id", 1}, {"STATUS", 7}, {"Money", "RUB"}, {"IStartDate", 45000}});
        TfSync view(DM->Services());
        const QString target = fixture_->folder.path() + "/send/export.zip.cod";
        fixture_->dialogs.answerPath(target);
        // Another connection holds the file from the moment the work starts: its reading waits
        // until the check below lets go.
        QMap<QString, bool> during;
        // The states are collected in a map and compared after the export, outside the callback.
        FileHeldDuringWork held(QStringLiteral("tst_FormSync_other"), DM->ASQLite3DBd.databaseFile(), &view, [&] {
            during[QStringLiteral("save")] = view.aSaveToFile->isEnabled();
            during[QStringLiteral("start")] = view.aStart2->isEnabled();
            during[QStringLiteral("restore")] = view.aLoadFromFile2->isEnabled();
            // The slot is called directly because trigger() on a disabled action does nothing;
            // this way the slot's own refusal is tested, and the single closing line counted below
            // confirms it.
            view.aSaveToFileExecute(); // no second export inside the first
        });
        view.aSaveToFile->trigger();
        held.release();
        // An empty map would differ from the expected one too, so the case also fails when the
        // callback never ran.
        QCOMPARE(during, (QMap<QString, bool>{{QStringLiteral("save"), false},
                                              {QStringLiteral("start"), false},
                                              {QStringLiteral("restore"), false}}));
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(view.mLog->toPlainText().count(QStringLiteral("Работа завершена.")), 1);
        QVERIFY(view.aStart2->isEnabled());
        QVERIFY(view.aSaveToFile->isEnabled());
    }

    // Runs the whole chain with the worker as a separate process and the server in this one:
    // hello, identity, hello again, version, changes, upload, download, and then the handover to
    // the updater.
    void synchronisationWithTheRealWorker()
    {
        QVERIFY(useRealWorker());

        // Days are counted back from today, so the case does not age. The server's lastdate of 30
        // days ago lies before both, and neither day is left out of the upload.
        const qint64 day1 = DateToDayNumber(QDate::currentDate().addDays(-10));
        const qint64 day2 = DateToDayNumber(QDate::currentDate().addDays(-5));
        const CarnetFixture::Values sent{{"Money", "RUB"}, {"xoqName", platform::toWideBytes("Chamber")},
                                         {"xoqCity", "City"}, {"created", day1}, {"modified", 0}};
        fixture_->insertCarnet(CarnetFixture::Values{{"id", 1}, {"guid", "G1"}, {"STATUS", 7}, {"IStartDate", day1},
                                                     {"LastDate", day1}} + sent);
        fixture_->insertCarnet(CarnetFixture::Values{{"id", 2}, {"guid", "G2"}, {"STATUS", 7}, {"IStartDate", day1},
                                                     {"LastDate", day2}} + sent);
        // The project: status 6 and no issue date. Its guid must not turn up in an upload packet.
        fixture_->insertCarnet(CarnetFixture::Values{{"id", 3}, {"guid", "G3"}, {"STATUS", 6}, {"LastDate", day2}} + sent);
        version_ = "<v><certificate><lastdate>" + QDate::currentDate().addDays(-30).toString("dd.MM.yyyy").toLatin1()
                   + "</lastdate></certificate><versions><version name=\"Country.cod\" url=\"/cdb/dl/Country.cod\" "
                     "version=\"99\"/></versions></v>";

        TfSync view(DM->Services());
        TSyncChain &chain = view.Chain();
        chain.ChangePauseMs = 0;
        QString updaterArgument;
        // Both hooks replace steps that would end the test program: closing the main window is
        // granted at once, and the updater's argument is recorded instead of starting a program.
        chain.CloseMainWindow = [] { return true; };
        chain.StartUpdater = [&updaterArgument](const QString &argument, QString &) {
            updaterArgument = argument;
            return true;
        };
        view.aStart2->trigger();
        waitIdle(chain);

        const QString log = view.mLog->toPlainText();
        QVERIFY2(log.endsWith("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"), qPrintable(log));
        // The stem covers both "Ошибка" and "Ошиблись", so one check catches either wording of a
        // failure.
        QVERIFY2(!log.contains("Ошиб") && !log.contains("Сбой"), qPrintable(log));
        QVERIFY(log.contains("Добро пожаловать"));
        QStringList paths;
        for (const TlsTestRequest &r : std::as_const(server_->requests))
            paths << QString::fromLatin1(r.target.split('?').first());
        // The exact order is the point. Hello is asked twice, before and after the new i.cod is
        // fetched, and the changes come before the two uploads, one for each day on which a carnet
        // was last changed.
        QCOMPARE(paths, (QStringList{"/base/sync/hello", "/cdb/icod", "/base/sync/hello", "/cdb/version", "/cdb/changes",
                                     "/cdb/save", "/cdb/save", "/cdb/dl/Country.cod"}));
        // The change was applied before the upload; the project was never sent.
        QCOMPARE(DM->ASQLite3DBd.scalar("select rFullNum from Ccod where id = 1").toString(), QStringLiteral("RU/123/24/0007"));
        QCOMPARE(DM->options.ReadOption("COMMON_USER", "lastChange"), QStringLiteral("41"));
        QCOMPARE(saved_.size(), 2);
        QVERIFY(!saved_.join().contains("G3"));
        QCOMPARE(readTestFile(fixture_->folder.path() + "/DownLoad/Country.cod"), QByteArray("new countries"));
        // An entry reads name%url*version; the same text went to the worker for the download.
        QCOMPARE(updaterArgument, QStringLiteral("Country.cod%/cdb/dl/Country.cod*99"));
        QCOMPARE(fixture_->dialogs.messageTexts(), QStringList{"Сейчас программа будет перезапущена"});
        QVERIFY(!TExchange::Instance().IsBusy());
    }

    // "Прервать" ends a worker that waits on a server which never answers, and the run ends.
    void breakEndsAWorkerWaitingOnTheNetwork()
    {
        QVERIFY(useRealWorker());
        // Takes the connection and says nothing.
        QTcpServer silent;
        // No port is given, so the system picks a free one, which then goes into the identity.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Replaces the identity from init(), so the first hello goes to the silent socket and not
        // to the test server.
        fixture_->writeIdentity(1, true, QStringLiteral("https://127.0.0.1/base/"), silent.serverPort());

        TfSync view(DM->Services());
        view.aStart2->trigger();
        // The break is pressed only after the worker has connected; earlier it would hit a worker
        // still starting up and not one waiting for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
        QVERIFY(TExchange::Instance().IsRunning());
        view.aBreak->trigger();
        waitIdle(view.Chain());
        QVERIFY(!TExchange::Instance().IsRunning());
        const QStringList lines = view.mLog->toPlainText().split('\n');
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"СИНХРОНИЗАЦИЯ ПРЕРВАНА", "СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"}));
        QVERIFY(!TExchange::Instance().IsBusy());
        QVERIFY(view.aStart2->isEnabled());
    }

    // The main window refused to close, so the downloaded archives were never installed: the next
    // run queues them again although their versions were recorded at the download.
    void archivesOfARefusedCloseComeAgain()
    {
        QVERIFY(useRealWorker());
        // Two archives and no lastdate. Their versions are recorded in the options as
        // restorator.zip and support.zip, which the checks after the first run read.
        version_ = "<v><versions><version name=\"restorator\" url=\"/cdb/dl/r.zip\" version=\"5\"/>"
                   "<version name=\"support\" url=\"/cdb/dl/s.zip\" version=\"2\"/></versions></v>";
        // The expected updater argument: both entries joined by a comma, in the order of the
        // version document.
        const QString archives = QStringLiteral("restorator%/cdb/dl/r.zip*5,support%/cdb/dl/s.zip*2");

        TfSync view(DM->Services());
        TSyncChain &chain = view.Chain();
        chain.ChangePauseMs = 0;
        QStringList updaterArguments;
        chain.StartUpdater = [&updaterArguments](const QString &argument, QString &) {
            updaterArguments << argument;
            return true;
        };
        // The first run downloads both archives but may not close the program, so no updater
        // starts.
        chain.CloseMainWindow = [] { return false; };
        view.aStart2->trigger();
        waitIdle(chain);
        QVERIFY2(view.mLog->toPlainText().contains("Программа не закрыта"), qPrintable(view.mLog->toPlainText()));
        QCOMPARE(updaterArguments, QStringList());
        QCOMPARE(DM->options.ReadOption("COMMON_USER", "restorator.zip"), QStringLiteral("5"));
        QCOMPARE(DM->options.ReadOption("COMMON_USER", "support.zip"), QStringLiteral("2"));

        // The options now hold 5 and 2, the versions the server offers, so a comparison of
        // versions alone would queue nothing; the archives come back because they still wait to be
        // installed.
        chain.CloseMainWindow = [] { return true; };
        view.aStart2->trigger();
        waitIdle(chain);
        QCOMPARE(updaterArguments, QStringList{archives});
        QCOMPARE(chain.UpdateList().join(','), archives);

        // Once the updater has installed them they wait no longer: the next run queues nothing.
        int waits = 0;
        UpdaterHooks hooks;
        // The hooks stand in for the updater's sleep and for starting the program again, so
        // RunUpdater can work inside this process on the fixture's folder.
        hooks.wait = [&waits](int) { ++waits; };
        hooks.start = [](const QString &, const QStringList &, const QString &) { return true; };
        QDir(fixture_->folder.data()).mkpath("help");
        QCOMPARE(RunUpdater(updaterArguments.first(), fixture_->folder.path(), hooks), 0);
        QCOMPARE(readTestFile(fixture_->dataFile("SearchTemplate.docx")), QByteArray("new template"));
        // Installing takes the archives off the waiting list, which is what keeps the third run
        // from queuing them.
        QCOMPARE(platform::WaitingUpdates(fixture_->folder.path()), QStringList());
        view.aStart2->trigger();
        waitIdle(chain);
        QCOMPARE(chain.UpdateList(), QStringList());
        // Still the one argument of the second run: the third started no updater.
        QCOMPARE(updaterArguments.size(), 1);
    }

    void restoreChainWritesItsFile()
    {
        // The restore chain asks for the version document too, but needs neither a lastdate nor
        // updates from it.
        version_ = "<v/>";
        TfSync view(DM->Services());
        TSyncChain &chain = view.Chain();
        // The worker's own code, in this process, so the test answers its save dialog.
        chain.StartWorker = [&chain](const QStringList &fields, QString &) {
            QByteArray reply;
            // Runs to its end before StartWorker returns; what a separate worker would print is
            // gathered in reply.
            RunTamblor(fields.join(','), [] { return QString(); }, [&reply](const QByteArray &line) { reply += line; });
            const auto parsed = ParseWorkerReply(reply);
            // When the reply cannot be read, the failure reply (lParam 1) goes to the message
            // number the chain asked for, so the chain ends instead of waiting until the timeout.
            const TWorkerReply answer = parsed.value_or(TWorkerReply{0, fields[2].toInt(), 0, 1});
            // Queued, so that the chain gets the answer after its start call has returned, as it
            // would from a separate process.
            QMetaObject::invokeMethod(&chain, [&chain, answer] { chain.Message(answer.message, answer.wParam, answer.lParam); },
                                      Qt::QueuedConnection);
            return true;
        };
        const QString target = fixture_->folder.path() + "/DownLoad/DataFromServer.cod";
        fixture_->dialogs.answerPath(target);
        view.aLoadFromFile2->trigger();
        QVERIFY(view.aBreak->isEnabled());
        waitIdle(chain);
        const QStringList lines = view.mLog->toPlainText().split('\n');
        QCOMPARE(lines.first(), QStringLiteral("Ожидайте..."));
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"файл получен", "ОПЕРАЦИЯ ЗАВЕРШЕНА"}));
        // Stored enciphered with the chamber key.
        QByteArray stored = readTestFile(target);
        // Checked before deciphering: a file stored in the clear would equal the served text here.
        QVERIFY(!stored.isEmpty() && stored != "restore data");
        // Deciphers the bytes in place with the fixture's chamber key.
        DecryptCodStream(stored, QByteArray(CarnetFixture::kChamberKey));
        QCOMPARE(stored, QByteArray("restore data"));
        QVERIFY(server_->requests.last().target.startsWith("/cdb/restore"));
    }
};

QTEST_MAIN(TestFormSync)
#include "tst_FormSync.moc"
