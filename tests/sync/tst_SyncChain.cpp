/*
 * Tests TSyncChain without a network or a second program: FakeWorker takes the place of the
 * worker, writes the result files an operation would leave and posts the reply back to the chain
 * through the event loop. A case changes the fake's settings, starts the synchronisation or the
 * restore, lets events run until the chain is idle, and then compares the operations started, the
 * log and the status line. The fixture, the chain and the fake are made anew for each case, while
 * the session, the exchange and the status line are shared by the program, so what a case changes
 * there has to be put back.
 */
#include "sync/SyncChain.h"

#include "carnet/CommonCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "globals/DayNumbers.h"
#include "platform/BackgroundWork.h"
#include "support/CarnetFixture.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDate>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Protocol version 2 passes the chain's check, the three cdb entries match FakeWorker::servers,
// and the line break inside the message lets the plain scenario see it turned into a Windows one.
const QByteArray kGoodHello =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello><exchangeProtocol version=\"2\"/>"
    "<cdb host=\"a\" port=\"1\" path=\"/\"/><cdb host=\"b\" port=\"1\" path=\"/\"/><cdb host=\"c\" port=\"1\" path=\"/\"/>"
    "<message>Первая строка\nвторая</message></hello>";

// A stand-in for the worker: answers every start as the real one would, from settings a test
// changes, writing the result files and posting the reply.
struct FakeWorker
{
    // Not owned. Assigning a new FakeWorker clears it, so it has to be set again before the next
    // run writes a file.
    CarnetFixture *fixture = nullptr;
    QStringList started;          // the command lines, in order
    QByteArray hello = kGoodHello;
    // The wParam answered to both hello operations, 3 and 5; -1 reports a failed request.
    int helloReply = 0;
    QList<int> failingServers;    // operation 4 fails on these
    int servers = 3;
    // How many records the identity file written by operation 4 gets; with 2 the chain treats it
    // as defective and asks the program to end.
    int identityRecords = 1;
    // An empty lastdate leaves the first day of the upload to the database, or to today's date
    // when there are no carnets.
    QByteArray version = "<v><certificate><lastdate></lastdate></certificate></v>";
    QByteArray change = "<changes/>";
    QList<qint64> days;           // the days operation 8 finds carnets on
    int failOperation = 0;        // this operation ends with the failure reply
    int startFailOperation = 0;   // this operation cannot be started
    int postDayReply = 0;         // operation 8 answers this when set
    QByteArray versionAfterUpload; // written over version.xml when no day is left
    std::function<void()> onStart; // called at every start (a break pressed meanwhile)

    void write(const QString &name, const QByteArray &bytes) const
    {
        QVERIFY(writeTestFile(fixture->dataFile(name), bytes));
    }

    // Works out the reply to one command line, as wParam and lParam. An lParam of 2 means the
    // operation answered and wParam carries its result; 1 means the worker itself failed. The
    // fields are the operation, a constant, the message number to answer to and, for some
    // operations, a number of their own.
    std::pair<int, int> run(const QStringList &fields)
    {
        const int op = fields[0].toInt();
        // The default 0 matches no operation, so nothing fails unless a test asks for it.
        if (op == failOperation)
            return {0, 1};
        switch (op) {
        // Both hellos write the same document. An empty one stops the chain after 3 already, while
        // a wrong protocol version is noticed only after 5.
        case 3:
        case 5:
            write(QStringLiteral("hello.xml"), hello);
            return {helloReply, 2};
        case 4: {
            // The reply is -1 when the identity was fetched, the server's own number when that
            // server failed and another is left, and -2 when none is left. With servers 1 and 2
            // failing out of three, 4:1 answers 1, 4:2 answers 2 and 4:3 answers -1; with all
            // three failing, 4:3 answers -2.
            const int n = fields[3].toInt();
            if (n > servers)
                return {-2, 2};
            if (failingServers.contains(n))
                return {n == servers ? -2 : n, 2};
            fixture->writeIdentity(identityRecords);
            return {-1, 2};
        }
        case 6:
            write(QStringLiteral("version.xml"), version);
            return {-1, 2};
        case 7:
            write(QStringLiteral("change.xml"), change);
            return {0, 2};
        case 8: {
            if (postDayReply)
                return {postDayReply, 2};
            // Sends the first day not before the one asked for and answers the day after it, or -1
            // when none is left, so days must be in ascending order. With 46000, 46001 and 46002
            // the replies are 46001, 46002, 46003 and -1: four starts for three days.
            const qint64 from = fields[3].toLongLong();
            for (const qint64 day : days)
                if (day >= from)
                    return {int(day + 1), 2};
            // Written after the last day, because the chain reads version.xml again for the
            // updates; the upload still ran on the readable one.
            if (!versionAfterUpload.isEmpty())
                write(QStringLiteral("version.xml"), versionAfterUpload);
            return {-1, 2};
        }
        case 9:
            // The field is the index of the entry downloaded and the reply is the next one: 0
            // answers 1, which ends a list of one entry.
            return {fields[3].toInt() + 1, 2};
        case 10:
            return {0, 2};
        default:
            // An operation unknown here gets the failure reply, so the chain ends rather than
            // waiting for an answer.
            return {0, 1};
        }
    }

    // The hook keeps pointers to this object and to the chain, so the fake must stay at its
    // address while the chain can start it; the test holds it as a member and resets it by
    // assignment.
    void attach(TSyncChain &chain)
    {
        chain.StartWorker = [this, &chain](const QStringList &fields, QString &error) {
            // Recorded before the start can fail, which is why the scenario of a worker that
            // cannot be started still lists operation 5.
            started << fields.join(QLatin1Char(','));
            if (fields[0].toInt() == startFailOperation) {
                error = QStringLiteral("файл не найден");
                return false;
            }
            // Called before the reply is worked out and queued: a break pressed here falls within
            // the running operation, and anything queued here is handled ahead of the reply.
            if (onStart)
                onStart();
            const auto [wParam, lParam] = run(fields);
            const int message = fields[2].toInt();
            // The reply goes through the event loop, so the chain has returned from its start call
            // before Message() runs; a direct call would nest each step inside the previous one.
            QMetaObject::invokeMethod(
                &chain, [&chain, message, w = wParam, l = lParam] { chain.Message(message, w, l); },
                Qt::QueuedConnection);
            return true;
        };
    }
};

// The operations started, each with its own number field where it has one ("4:2").
QString operations(const QStringList &started)
{
    QStringList ops;
    for (const QString &line : started) {
        const QStringList f = line.split(QLatin1Char(','));
        const int op = f[0].toInt();
        ops << ((op == 4 || op == 6) ? f[0] + QLatin1Char(':') + f[3] : f[0]);
    }
    return ops.join(QLatin1Char(' '));
}

} // namespace

// A case starts the chain, which returns at once, and calls runUntilIdle() to deliver the queued
// replies. The cases drive the chain's own methods, with no view; its hooks for the log, the main
// window and the updater are replaced by lambdas.
class TestSyncChain : public QObject
{
    Q_OBJECT

    TSession session_; // the run state around each case's fixture

    std::unique_ptr<CarnetFixture> fixture_;
    std::unique_ptr<TSyncChain> chain_;
    FakeWorker worker_;
    QStringList log_;

    void runUntilIdle()
    {
        // The number of rounds is bounded, so a chain that never ends fails the case instead of
        // hanging the program.
        for (int i = 0; i < 2000 && chain_->IsRunning(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QVERIFY(!chain_->IsRunning());
    }

private slots:
    void init()
    {
        // The identity scenario sets this flag in the shared session, so it is reset on both sides
        // of a case.
        Session().NeedTerminate = false;
        fixture_ = std::make_unique<CarnetFixture>();
        fixture_->loadAll();
        chain_ = std::make_unique<TSyncChain>(DM->Services());
        chain_->ChangePauseMs = 0;
        chain_->AppendLog = [this](const QString &entry) { log_ << entry; };
        // Refuses to close by default, so a case gets as far as the updater only when it replaces
        // this hook.
        chain_->CloseMainWindow = [] { return false; };
        log_.clear();
        // Assignment resets every setting, the recorded command lines and onStart, but also the
        // fixture pointer, which is why the next lines follow it.
        worker_ = FakeWorker();
        worker_.fixture = fixture_.get();
        worker_.attach(*chain_);
        // The status line is shared by the program; without this a text left by an earlier case
        // could pass for this one's.
        SetStatusText(QString());
        fixture_->dialogs.clear(); // what the data module told while loading
    }

    void cleanup()
    {
        // The chain goes first, as it was built on the services of the data module the fixture set
        // up.
        chain_.reset();
        fixture_.reset();
        Session().NeedTerminate = false;
    }

    // Each scenario changes the fake worker, runs a synchronisation and checks the operations
    // started, the log's closing lines and the status line.
    void syncRuns_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("operations");
        QTest::addColumn<QStringList>("logTail");
        QTest::addColumn<QString>("status");

        const QString done = QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА");
        // The full path: hello, identity from server 1, hello again, version, changes, upload. The
        // version document offers nothing, so no download (9) follows.
        QTest::newRow("whole run, nothing to send or update")
            << "plain" << "3 4:1 5 6:1 7 8" << QStringList{"Проверяем обновления", "нет обновлений", done} << "Идёт передача...";
        QTest::newRow("first hello request failed")
            << "hello-1" << "3" << QStringList{"Ошибка обращения hello", done} << "Ошибка обращения WSync1(hello)";
        // An lParam of 1 is a failure of the worker and gets its own text, unlike a request that
        // the server answered badly.
        QTest::newRow("worker failed at the identity step")
            << "fail-4" << "3 4:1" << QStringList{"Зафиксирована WSyncCod ошибка синхронизации.", done}
            << "Ошибка запуска в программе";
        // The reason after the colon is the error text the fake's StartWorker gave back.
        QTest::newRow("worker cannot be started")
            << "nostart-5" << "3 4:1 5" << QStringList{"Ошиблись с загрузкой: файл не найден", done}
            << "Ошиблись с загрузкой: файл не найден";
        QTest::newRow("servers 1 and 2 fail, the third answers")
            << "servers-12" << "3 4:1 4:2 4:3 5 6:1 7 8" << QStringList{"нет обновлений", done} << "Идёт передача...";
        // The third server's reply of -2 ends the search, so neither the second hello nor a later
        // operation starts.
        QTest::newRow("every server fails")
            << "servers-123" << "3 4:1 4:2 4:3" << QStringList{"не удалось загрузить новый i.cod", done} << "Идёт передача...";
        // The version is judged after the second hello, so the first one and the identity request
        // still run.
        QTest::newRow("protocol version 3")
            << "protocol-3" << "3 4:1 5"
            << QStringList{"Сбой при разборе : Версия протокола 3,а нужно только вторая", done} << "Сбой при разборе";
        QTest::newRow("protocol version missing")
            << "protocol-none" << "3 4:1 5" << QStringList{"Сбой при разборе : Отсутствует версия протокола", done}
            << "Сбой при разборе";
        QTest::newRow("empty hello")
            << "hello-empty" << "3" << QStringList{"Сервер вернул пустую строку на hello", done} << "Идёт передача...";
        QTest::newRow("authfailed hello")
            << "authfailed" << "3" << QStringList{"неверный ключ", done} << "Идёт передача...";
        // Only the closing line is compared here; syncRuns() looks for the texts about the
        // identity file separately, since one of them ends in a part not fixed here.
        QTest::newRow("identity file with two records")
            << "identity-2" << "3 4:1" << QStringList{done} << "Сбой при разборе";
        // The date is needed only to find the first day to upload, so the changes are still
        // requested, and the run stops before operation 8.
        QTest::newRow("lastdate with dashes")
            << "lastdate-dashes" << "3 4:1 5 6:1 7"
            << QStringList{"\"/version\" похоже использует неверный формат даты ", done} << "Идёт передача...";
        QTest::newRow("empty change.xml")
            << "change-empty" << "3 4:1 5 6:1 7" << QStringList{"Сервер вернул пустую строку на change", done}
            << "Идёт передача...";
        QTest::newRow("upload fails")
            << "upload-fails" << "3 4:1 5 6:1 7 8" << QStringList{"Ошибка синхронизации", done} << "Идёт передача...";
        // The document is good at operation 6 and is replaced at the end of the upload, so all
        // operations run and the failure comes from the updates step.
        QTest::newRow("version document unreadable at the updates")
            << "version-broken" << "3 4:1 5 6:1 7 8"
            << QStringList{done} << "Сбой при обновлении";
    }

    void syncRuns()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, operations);
        QFETCH(QStringList, logTail);
        QFETCH(QString, status);

        // Each scenario changes one setting of the fake, apart from "plain", which has no branch
        // here and runs on the defaults.
        if (scenario == "hello-1")
            worker_.helloReply = -1;
        else if (scenario == "fail-4")
            worker_.failOperation = 4;
        else if (scenario == "nostart-5")
            worker_.startFailOperation = 5;
        else if (scenario == "servers-12")
            worker_.failingServers = {1, 2};
        else if (scenario == "servers-123")
            worker_.failingServers = {1, 2, 3};
        else if (scenario == "protocol-3")
            worker_.hello = "<hello><exchangeProtocol version=\"3\"/><cdb host=\"a\" port=\"1\" path=\"/\"/></hello>";
        else if (scenario == "protocol-none")
            worker_.hello = "<hello><exchangeProtocol/><cdb host=\"a\" port=\"1\" path=\"/\"/></hello>";
        else if (scenario == "hello-empty")
            worker_.hello = "";
        else if (scenario == "authfailed")
            worker_.hello = "<dataPacket name=\"authfailed\"><message>неверный ключ</message></dataPacket>";
        else if (scenario == "identity-2")
            worker_.identityRecords = 2;
        else if (scenario == "lastdate-dashes")
            worker_.version = "<v><certificate><lastdate>2024-01-05</lastdate></certificate></v>";
        else if (scenario == "change-empty")
            worker_.change = "";
        else if (scenario == "upload-fails")
            worker_.postDayReply = -3;
        else if (scenario == "version-broken")
            worker_.versionAfterUpload = "<v><versions>";

        // Only begins the run: the first command is out, but its reply waits in the event queue
        // until runUntilIdle().
        chain_->aStart2Execute();
        QVERIFY(chain_->IsRunning());
        runUntilIdle();
        // The local variable fetched above hides the function of the same name, hence the leading
        // colons.
        QCOMPARE(::operations(worker_.started), operations);
        // Checked before the comparison, because with a shorter log the start position of mid()
        // would be negative; the message shows the log as it is.
        QVERIFY2(log_.size() >= logTail.size(), qPrintable(log_.join('|')));
        QCOMPARE(log_.mid(log_.size() - logTail.size()), logTail);
        QCOMPARE(StatusText(), status);
        // Whatever the outcome, the end of a run must give the exchange back, or no later run
        // could start.
        QVERIFY(!TExchange::Instance().IsBusy());

        if (scenario == "protocol-3") {
            // A refused protocol version is also reported as an event; its first string names the
            // step and its last the version received.
            const auto events = fixture_->events.eventsWithId(0x40006502);
            QCOMPARE(events.size(), 1);
            QCOMPARE(events[0].strings.first(), QStringLiteral("TfSync.WSync2"));
            QCOMPARE(events[0].strings.last(), QStringLiteral("3"));
        }
        if (scenario == "authfailed")
            QVERIFY(!log_.join('|').contains("Сбой при разборе"));
        if (scenario == "identity-2") {
            QVERIFY(Session().NeedTerminate);
            QCOMPARE(fixture_->dialogs.messageTexts(), QStringList{"получен дефектный i.cod"});
            QVERIFY(log_.join('|').contains("проблема с файлом "));
            QVERIFY(log_.join('|').contains("TfSync.WSyncCod(): получен дефектный i.cod"));
        }
        if (scenario == "version-broken")
            QVERIFY(log_.join('|').contains("[TfSync.WSyncUpdate] Сбой при обновлении : "));
        if (scenario == "plain") {
            // The messages of the hello document, with Windows line breaks.
            QVERIFY(log_.contains(QStringLiteral("Первая строка\r\nвторая")));
            // Command lines: no program name, the version last.
            QCOMPARE(worker_.started.first(), QStringLiteral("3,1026,1026,1.3.3.5"));
            // Read as operation, constant, message number to answer to, own number, program
            // version. Operation 3 above has no number of its own, so its line is one field
            // shorter.
            QCOMPARE(worker_.started[1], QStringLiteral("4,1026,1027,1,1.3.3.5"));
            QCOMPARE(worker_.started[4], QStringLiteral("7,1026,1030,0,1.3.3.5"));
        }
    }

    void breakDuringUpload()
    {
        worker_.days = {46000, 46001, 46002};
        // A lastdate long before the first issue date makes the upload begin at the issue date,
        // 46000, and so take in all three days.
        worker_.version = "<v><certificate><lastdate>01.01.1900</lastdate></certificate></v>";
        fixture_->insertCarnet({{"STATUS", 7}, {"IStartDate", 46000}, {"LastDate", 46002}});
        // Presses the break when operation 8 starts, while its reply is still to come. That reply,
        // 46001, would otherwise lead to the next day.
        worker_.onStart = [this] {
            if (worker_.started.last().startsWith("8,"))
                chain_->aBreakExecute();
        };
        chain_->aStart2Execute();
        runUntilIdle();
        // The day that was running is still sent; the next one is not started.
        QCOMPARE(::operations(worker_.started), QStringLiteral("3 4:1 5 6:1 7 8"));
        QCOMPARE(log_.mid(log_.size() - 2), (QStringList{"СИНХРОНИЗАЦИЯ ПРЕРВАНА", "СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"}));
        QVERIFY(chain_->BreakFlag());

        // A later run starts normally.
        worker_.onStart = nullptr;
        // The list of command lines keeps growing over runs, so it is emptied to compare the
        // second run alone.
        worker_.started.clear();
        chain_->aStart2Execute();
        QVERIFY(!chain_->BreakFlag());
        runUntilIdle();
        // Four uploads for three days: 46000, 46001 and 46002 are sent, and the start for 46003
        // finds nothing left.
        QCOMPARE(::operations(worker_.started), QStringLiteral("3 4:1 5 6:1 7 8 8 8 8"));
    }

    // A clean date of tomorrow is allowed, but the carnets changed since the server's lastdate
    // have not been uploaded yet: the cleaning spares them and the upload sends them.
    void cleaningSparesWhatTheRunUploads()
    {
        // Three issued carnets, last changed 5 days ago, yesterday and today, with the server's
        // lastdate 3 days ago. The server allows cleaning up to tomorrow, yet just the first may
        // go: the other two changed after lastdate and are still to be sent.
        const QDate today = QDate::currentDate();
        const qint64 issued = DateToDayNumber(today.addDays(-10));
        fixture_->insertCarnet({{"id", 1}, {"guid", "OLD"}, {"STATUS", 9}, {"IStartDate", issued},
                                {"LastDate", DateToDayNumber(today.addDays(-5))}});
        fixture_->insertCarnet({{"id", 2}, {"guid", "Y"}, {"STATUS", 7}, {"IStartDate", issued},
                                {"LastDate", DateToDayNumber(today.addDays(-1))}});
        fixture_->insertCarnet({{"id", 3}, {"guid", "T"}, {"STATUS", 7}, {"IStartDate", issued},
                                {"LastDate", DateToDayNumber(today)}});
        worker_.version = "<v><certificate><lastdate>" + today.addDays(-3).toString("dd.MM.yyyy").toLatin1()
                          + "</lastdate></certificate></v>";
        worker_.change = "<r><clean date=\"" + today.addDays(1).toString("dd.MM.yyyy").toLatin1() + "\"/></r>";
        chain_->aStart2Execute();
        runUntilIdle();
        // The inner query fixes the order by id, so the joined guids can be compared as one text.
        const QVariant left = DM->ASQLite3DBd.scalar(QStringLiteral("select group_concat(guid) from (select guid from Ccod order by id)"));
        QCOMPARE(left.toString(), QStringLiteral("Y,T"));
        // The upload begins at lastdate itself, as it lies between the first issue date and the
        // last change.
        QCOMPARE(DayNumberToDate(quint32(chain_->StartDay())), today.addDays(-3));
    }

    // Many changes are applied a slice at a time, the status line counting them between slices.
    void changesAppliedInSlices()
    {
        QByteArray changes;
        for (int id = 1; id <= 3; ++id)
            changes += "<certificate-change id=\"" + QByteArray::number(id)
                       + "\" newStatus=\"9\" newReferenceNo=\"RU/1/24/0001\" newLanguage=\"1033\" guid=\"G\"/>";
        worker_.change = "<r><changes>" + changes + "</changes></r>";
        // With no time allowed, a slice ends after a single change, which makes the counts 1 of 3
        // and 2 of 3 appear.
        chain_->ChangeSliceMs = 0;
        QStringList shown;
        // The sink refers to a local list and is shared by the program, so it is taken away again
        // before the list goes out of scope.
        SetStatusTextSink([&shown](const QString &text) { shown << text; });
        chain_->aStart2Execute();
        runUntilIdle();
        SetStatusTextSink(nullptr);
        QVERIFY2(shown.contains(QStringLiteral("Применено изменений ЦБД: 1 из 3")), qPrintable(shown.join('|')));
        QVERIFY(shown.contains(QStringLiteral("Применено изменений ЦБД: 2 из 3")));
        // No carnet has the guid G, yet the number of the last change is recorded, so these
        // changes count as dealt with.
        QCOMPARE(DM->options.ReadOption("COMMON_USER", "lastChange"), QStringLiteral("3"));
        QVERIFY(::operations(worker_.started).endsWith(QStringLiteral("7 8")));
    }

    // Long work reading the database on a connection of its own (the export to a file) holds the
    // chain's steps back until it ends; they then go on in order, to the same end.
    void stepsWaitForLongWork()
    {
        // A first run without long work gives the operations and the closing line that the delayed
        // run has to match.
        chain_->aStart2Execute();
        runUntilIdle();
        const QString plain = ::operations(worker_.started);
        const QString plainEnd = log_.last();
        worker_.started.clear();

        // Set in this thread by the timer and read by the background work in its own, hence
        // atomic.
        std::atomic<bool> release{false};
        QStringList startedDuring;
        bool workStarted = false;
        worker_.onStart = [&] {
            // Just the first start queues the long work; the later ones go through undisturbed.
            if (workStarted)
                return;
            workStarted = true;
            // Queued before the worker's reply, so the reply arrives while the work runs.
            QMetaObject::invokeMethod(
                chain_.get(),
                [&] {
                    // The timer is set before the work begins, because run() returns only after
                    // the work has ended; it fires while run() keeps handling events, notes what
                    // was started so far and then lets the work finish.
                    QTimer::singleShot(100, chain_.get(), [&] {
                        startedDuring = worker_.started;
                        release = true;
                    });
                    platform::BackgroundWork::run([&release](platform::BackgroundProgress &) {
                        while (!release)
                            QThread::msleep(1);
                    });
                },
                Qt::QueuedConnection);
        };
        chain_->aStart2Execute();
        runUntilIdle();
        // After 100 ms there is still just the first operation, although its reply was already
        // queued: the chain held the next step back.
        QCOMPARE(startedDuring.size(), 1);
        QCOMPARE(::operations(worker_.started), plain);
        QCOMPARE(log_.last(), plainEnd);
    }

    // A break pressed while the last update downloads installs nothing.
    void breakDuringLastDownload()
    {
        // Country.cod is offered as version 3, so a version of 2 in the session makes it an
        // update. The session is shared, hence the reset to 0 after the run.
        Session().CountryVersion = 2;
        worker_.version = "<v><versions><version name=\"Country.cod\" url=\"/u/Country.cod\" version=\"3\"/></versions></v>";
        bool closeAsked = false;
        bool updaterStarted = false;
        // Records the call and agrees to close, so nothing but the break can be what stops the
        // updater.
        chain_->CloseMainWindow = [&closeAsked] { return closeAsked = true; };
        chain_->StartUpdater = [&updaterStarted](const QString &, QString &) { return updaterStarted = true; };
        worker_.onStart = [this] {
            if (worker_.started.last().startsWith("9,"))
                chain_->aBreakExecute();
        };
        chain_->aStart2Execute();
        runUntilIdle();
        Session().CountryVersion = 0;
        // The download did start, so the break came during it and not before.
        QVERIFY(::operations(worker_.started).endsWith(QStringLiteral(" 9")));
        QVERIFY(!closeAsked);
        QVERIFY(!updaterStarted);
        QVERIFY(fixture_->dialogs.messageTexts().isEmpty());
        QCOMPARE(log_.mid(log_.size() - 2), (QStringList{"СИНХРОНИЗАЦИЯ ПРЕРВАНА", "СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"}));
    }

    // A flood of server messages in the hello: the log shows the first ones and how many more.
    void helloMessagesShownAreBounded()
    {
        // 150 messages against a limit of 100 in the log: the hundredth is shown, the next is not,
        // and the closing note counts the other 50.
        QByteArray hello = "<hello><exchangeProtocol version=\"2\"/><cdb host=\"a\" port=\"1\" path=\"/\"/>";
        for (int i = 1; i <= 150; ++i)
            hello += "<message>сообщение " + QByteArray::number(i) + "</message>";
        worker_.hello = hello + "</hello>";
        chain_->aStart2Execute();
        runUntilIdle();
        QVERIFY(log_.contains(QStringLiteral("сообщение 100")));
        QVERIFY(!log_.contains(QStringLiteral("сообщение 101")));
        QVERIFY(log_.contains(QStringLiteral("Ещё сообщений сервера, не показанных здесь: 50")));
    }

    void startDay_data()
    {
        // The first day of the upload is lastdate held between the first issue date and the last
        // change: 1 January becomes the 10th, 1 February becomes 20 January, and the 15th stays.
        QTest::addColumn<QByteArray>("lastdate");
        QTest::addColumn<QDate>("expected");
        // Carnets issued from 10 January 2024, last changed up to 20 January 2024.
        QTest::newRow("before the first issue date") << QByteArray("01.01.2024") << QDate(2024, 1, 10);
        QTest::newRow("after the last change date") << QByteArray("01.02.2024") << QDate(2024, 1, 20);
        // A month without its leading zero is accepted as well.
        QTest::newRow("short form") << QByteArray("15.1.2024") << QDate(2024, 1, 15);
        QTest::newRow("empty: the first issue date") << QByteArray("") << QDate(2024, 1, 10);
    }

    void startDay()
    {
        QFETCH(QByteArray, lastdate);
        QFETCH(QDate, expected);
        // The two limits come from different carnets: the earliest issue date from this one and
        // the latest change from the next.
        fixture_->insertCarnet({{"id", 1}, {"STATUS", 7}, {"IStartDate", DateToDayNumber(QDate(2024, 1, 10))},
                                {"LastDate", DateToDayNumber(QDate(2024, 1, 12))}});
        fixture_->insertCarnet({{"id", 2}, {"STATUS", 9}, {"IStartDate", DateToDayNumber(QDate(2024, 1, 11))},
                                {"LastDate", DateToDayNumber(QDate(2024, 1, 20))}});
        worker_.version = "<v><certificate><lastdate>" + lastdate + "</lastdate></certificate></v>";
        chain_->aStart2Execute();
        runUntilIdle();
        QCOMPARE(DayNumberToDate(quint32(chain_->StartDay())), expected);
        // The day must also reach the worker, as the own number in the command line of operation
        // 8.
        QVERIFY(worker_.started.contains(QStringLiteral("8,1026,1031,%1,1.3.3.5").arg(DateToDayNumber(expected))));
    }

    void emptyDatabaseStartsThreeDaysBack()
    {
        // With no carnets and an empty lastdate there is nothing to derive the first day from, and
        // the chain falls back to three days before today.
        chain_->aStart2Execute();
        runUntilIdle();
        QCOMPARE(DayNumberToDate(quint32(chain_->StartDay())), QDate::currentDate().addDays(-3));
    }

    void updatesDownloadedThenUpdaterStarted()
    {
        Session().CountryVersion = 2;
        // Of the three entries one is queued: Country.cod is newer than the session's 2, the
        // program's version equals the running one, and the address of support holds a space and
        // is refused with a log line.
        worker_.version = "<v><versions><version name=\"Country.cod\" url=\"/u/Country.cod\" version=\"3\"/>"
                          "<version name=\"program\" url=\"/u/p.zip\" version=\"1.3.3.5\"/>"
                          "<version name=\"support\" url=\"/u/s x.zip\" version=\"4\"/></versions></v>";
        QString argument;
        bool closeAsked = false;
        chain_->CloseMainWindow = [&closeAsked] {
            closeAsked = true;
            return true;
        };
        chain_->StartUpdater = [&argument](const QString &arg, QString &) {
            argument = arg;
            return true;
        };
        chain_->aStart2Execute();
        runUntilIdle();
        QCOMPARE(chain_->UpdateList(), QStringList{"Country.cod%/u/Country.cod*3"});
        // The entry to download comes after the program version, and the own number 0 is its index
        // in the list.
        QCOMPARE(worker_.started.last(), QStringLiteral("9,1026,1032,0,1.3.3.5,Country.cod%/u/Country.cod*3"));
        QVERIFY(closeAsked);
        // The updater gets the same text as the worker did for the download.
        QCOMPARE(argument, QStringLiteral("Country.cod%/u/Country.cod*3"));
        QCOMPARE(fixture_->dialogs.messageTexts(), QStringList{"Сейчас программа будет перезапущена"});
        QVERIFY(log_.contains("Обновление пропущено: недопустимые знаки в записи support%/u/s x.zip*4"));
        QCOMPARE(log_.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
        QVERIFY(!DM->options.ReadOption("COMMON_USER", "LastSync").isEmpty());
        Session().CountryVersion = 0;
    }

    void refusedCloseStartsNoUpdater()
    {
        // The same update as in the case before, but the main window refuses to close: the
        // download takes place, the updater does not start, and the log says why.
        Session().CountryVersion = 2;
        worker_.version = "<v><versions><version name=\"Country.cod\" url=\"/u/Country.cod\" version=\"3\"/></versions></v>";
        bool started = false;
        chain_->CloseMainWindow = [] { return false; };
        chain_->StartUpdater = [&started](const QString &, QString &) { return started = true; };
        chain_->aStart2Execute();
        runUntilIdle();
        QVERIFY(!started);
        QVERIFY(log_.join('|').contains("Программа не закрыта"));
        Session().CountryVersion = 0;
    }

    void restoreChain()
    {
        chain_->aLoadFromFile2Execute();
        // The text is set by the start itself, before any reply is handled.
        QCOMPARE(StatusText(), QStringLiteral("Ожидайте..."));
        runUntilIdle();
        // The restore shares the steps up to the version document with the synchronisation and
        // then goes to operation 10, without changes or upload.
        QCOMPARE(::operations(worker_.started), QStringLiteral("3 4:1 5 6:1 10"));
        QCOMPARE(worker_.started.last(), QStringLiteral("10,1026,1038,1.3.3.5"));
        QCOMPARE(log_.first(), QStringLiteral("Ожидайте..."));
        QCOMPARE(log_.mid(log_.size() - 2), (QStringList{"файл получен", "ОПЕРАЦИЯ ЗАВЕРШЕНА"}));
    }

    void restoreChainTexts()
    {
        // Version 1 is refused like version 3, so the check is for exactly 2.
        worker_.hello = "<hello><exchangeProtocol version=\"1\"/></hello>";
        chain_->aLoadFromFile2Execute();
        runUntilIdle();
        const auto events = fixture_->events.eventsWithId(0x40006502);
        QCOMPARE(events.size(), 1);
        // The event names the restore chain's own step, which tells it apart from the same refusal
        // in a synchronisation, reported as TfSync.WSync2.
        QCOMPARE(events[0].strings.first(), QStringLiteral("TfSync.WLF2"));
        QCOMPARE(log_.last(), QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА"));

        // The restore chain's own failure lines.
        log_.clear();
        // Back to the default settings for a second run in the same case; the fixture pointer is
        // lost with the assignment and has to be set again before a file is written.
        worker_ = FakeWorker();
        worker_.fixture = fixture_.get();
        // The earlier steps succeed, so the failure falls on the restore operation itself.
        worker_.failOperation = 10;
        worker_.attach(*chain_);
        chain_->aLoadFromFile2Execute();
        runUntilIdle();
        QCOMPARE(log_.mid(log_.size() - 2),
                 (QStringList{"Зафиксирована WRestore ошибка восстановления.", "ОПЕРАЦИЯ ЗАВЕРШЕНА"}));
    }

    void oneExchangeAtATime()
    {
        // Someone else holds the exchange: both chains must refuse to start, name the holder in
        // the status line and leave the worker alone.
        QVERIFY(TExchange::Instance().Acquire(QStringLiteral("импорт данных ЦБД")));
        chain_->aStart2Execute();
        QVERIFY(!chain_->IsRunning());
        QVERIFY(StatusText().contains(QStringLiteral("импорт данных ЦБД")));
        chain_->aLoadFromFile2Execute();
        QVERIFY(!chain_->IsRunning());
        QVERIFY(worker_.started.isEmpty());
        // Released by the name it was taken with, so that the run further down can start.
        TExchange::Instance().Release(QStringLiteral("импорт данных ЦБД"));

        // A reply of a chain that does not run changes nothing.
        chain_->Message(TSyncChain::WSync1, 0, 2);
        QVERIFY(log_.isEmpty());
        // Messages with another lParam are ignored.
        chain_->aStart2Execute();
        // The true reply to the first hello is still queued, so this message reaches a chain that
        // is waiting for that very number; its lParam is neither 1 nor 2, and the run goes on to
        // its normal end.
        chain_->Message(TSyncChain::WSync1, 5, 7);
        runUntilIdle();
        QVERIFY(!log_.join('|').contains("Ошибка обращения"));
    }
};

QTEST_MAIN(TestSyncChain)
#include "tst_SyncChain.moc"
