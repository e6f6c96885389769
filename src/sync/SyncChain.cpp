/*
 * Runs the two exchanges with the central server, synchronisation and restore, as chains of
 * numbered messages. Message takes both the messages a step posts and the worker's replies, finds
 * the step in a table and hands wParam to its handler; the handler starts the worker process,
 * reads the XML file it left, or posts the next message. A synchronisation goes through hello,
 * identity file, second hello, versions, changes, upload by day and updates; a restore shares the
 * first four and then fetches its data. The program's one exchange is held from the start action
 * until end() or the destructor, so a failed or broken step has to post the end message.
 */
#include "sync/SyncChain.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CarnetOptions.h"
#include "carnet/ExchangeDays.h"
#include "carnet/Workstation.h"
#include "carnet/DataModuleChanges.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "carnet/WorkerProcess.h"
#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "globals/EventWriter.h"
#include "globals/FileHelpers.h"
#include "platform/Dialogs.h"
#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "platform/FileLimits.h"
#include "platform/ProgramFolder.h"
#include "platform/XmlDepth.h"
#include "store/ChangesDocument.h"
#include "store/IdentityFile.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"
#include "store/ServerAnswer.h"
#include "sync/SyncChanges.h"

#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <climits>
#include <utility>

namespace {

// Handed to SystemErrorText for the log line when the updater is missing or could not be started.
constexpr quint32 kFileNotFound = 2;

// Server messages of one hello shown in the log.
constexpr int kMaxShownMessages = 100;

using store::kCommonUser;
// Serves both as the whole status text and as the beginning of the longer log line, which adds the
// error's message.
const QString kParseFailed = QStringLiteral("Сбой при разборе");
const QString kUpdateFailed = QStringLiteral("Сбой при обновлении");

using platform::dataPath;

QDomDocument readXmlFile(const QString &path)
{
    return platform::parseXml(LoadFileToStringW(path));
}

} // namespace

// What tells one step of a chain from another.
struct TSyncChain::Step
{
    // Also sent to the worker as a field, so that its reply comes back under the same number and
    // finds the same step.
    int message;
    Chain chain;
    QString name;          // "WSync1"
    int operation;         // the worker's operation code
    QString workerFailed;  // the log line of a failure reply
    bool qualifiedStart;   // a failed process start is written under "Sync." + the event name

    QString eventName() const { return QStringLiteral("TfSync.") + name + QStringLiteral("()"); }
    QString startEventName() const { return (qualifiedStart ? QStringLiteral("Sync.") : QString()) + eventName(); }
    int endMessage() const { return chain == Chain::Sync ? WSyncEnd : WLFEnd; }
    QString breakLine() const
    {
        return chain == Chain::Sync ? QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА") : QStringLiteral("получение прервано");
    }
};

// The table behind the dispatch. Its entries are static, so the returned reference stays valid for
// good. The hello, identity and version steps go on to message + 1: the message numbers therefore
// have to follow one another in the table's order, from WSync1 up to WSyncChange and from WLF1 up
// to WRestore. A number that is not in the table raises.
const TSyncChain::Step &TSyncChain::step(int message) const
{
    static const QList<Step> steps = {
        {WSync1, Chain::Sync, QStringLiteral("WSync1"), 3, QStringLiteral("Зафиксирована WSync1 ошибка синхронизации."), false},
        {WSyncCod, Chain::Sync, QStringLiteral("WSyncCod"), 4, QStringLiteral("Зафиксирована WSyncCod ошибка синхронизации."), false},
        {WSync2, Chain::Sync, QStringLiteral("WSync2"), 5, QStringLiteral("Зафиксирована WSync2 ошибка синхронизации."), false},
        {WSyncVersion, Chain::Sync, QStringLiteral("WSyncVersion"), 6, QStringLiteral("Зафиксирована WSyncVersion ошибка синхронизации."), false},
        {WSyncChange, Chain::Sync, QStringLiteral("WSyncChange"), 7, QStringLiteral("Зафиксирована WSyncChange ошибка синхронизации."), false},
        {WSyncPostDay, Chain::Sync, QStringLiteral("WSyncPostDay"), 8, QStringLiteral("Зафиксирована WSyncPostDay ошибка синхронизации."), true},
        {WSyncUpdate, Chain::Sync, QStringLiteral("WSyncUpdate"), 9, QStringLiteral("Зафиксирована WSyncUpdate ошибка синхронизации."), true},
        {WLF1, Chain::Restore, QStringLiteral("WLF1"), 3, QStringLiteral("Зафиксирована WLF1 ошибка восстановления."), false},
        {WLFCod, Chain::Restore, QStringLiteral("WLFCod"), 4, QStringLiteral("Зафиксирована WLFCod ошибка получения."), false},
        {WLF2, Chain::Restore, QStringLiteral("WLF2"), 5, QStringLiteral("Зафиксирована WLF2 ошибка получения."), false},
        {WLFVersion, Chain::Restore, QStringLiteral("WLFVersion"), 6, QStringLiteral("Зафиксирована WLFVersion ошибка получения."), false},
        {WRestore, Chain::Restore, QStringLiteral("WRestore"), 10, QStringLiteral("Зафиксирована WRestore ошибка восстановления."), false},
    };
    for (const Step &s : steps)
        if (s.message == message)
            return s;
    throw platform::Exception(QStringLiteral("Неизвестное сообщение %1").arg(message));
}

// Sent to the worker with each operation and compared with the server's versions when the update
// list is built.
QString TSyncChain::ProgramVersion()
{
    return QStringLiteral("1.3.3.5");
}

// The exchange is taken, used and given back under this text, so the calls for one chain have to
// pass the same owner; the restore chain has its own.
QString TSyncChain::SyncOwner()
{
    return QStringLiteral("синхронизация");
}

QString TSyncChain::RestoreOwner()
{
    return QStringLiteral("получение данных из ЦБД");
}

TSyncChain::TSyncChain(const TCarnetServices &services, QObject *parent) : QObject(parent), services_(services) {}

TSyncChain::~TSyncChain()
{
    // A chain destroyed in the middle of a run would otherwise leave the exchange taken for the
    // rest of the program.
    if (running_ != Chain::None)
        TExchange::Instance().Release(running_ == Chain::Sync ? SyncOwner() : RestoreOwner());
}

// ==================================================================== actions

void TSyncChain::begin(Chain chain)
{
    // Called once the exchange has been acquired: from here on running_ tells end() and the
    // destructor that there is something to release. The start day and the applier of an earlier
    // run are dropped so that they cannot reach into this one.
    running_ = chain;
    keptFromDay_.reset();
    applier_.reset();
    // A break belongs to the run it was pressed in.
    break_ = false;
    if (StateChanged)
        StateChanged();
}

void TSyncChain::aStart2Execute()
{
    if (IsRunning())
        return;
    // One exchange at a time in the whole program.
    if (!TExchange::Instance().Acquire(SyncOwner())) {
        SetStatusText(TExchange::Instance().BusyText());
        return;
    }
    SetStatusText(QStringLiteral("Идёт передача..."));
    begin(Chain::Sync);
    // With 1 the hello step starts the worker; 0 would mean that the worker has already answered.
    post(WSync1, 1);
}

void TSyncChain::aBreakExecute()
{
    // Only sets the flag and ends the worker; the run itself ends where breakRun next looks at the
    // flag. That is usually the ended worker's reply. While changes are being applied there is no
    // worker, and the slices run on to their end before the upload step sees the break.
    break_ = true;
    // A server that trickles its answer would hold the worker, and with it the exchange, forever.
    if (running_ != Chain::None) {
        if (EndWorker)
            EndWorker();
        else
            TExchange::Instance().EndWorker(running_ == Chain::Sync ? SyncOwner() : RestoreOwner());
    }
    if (StateChanged)
        StateChanged();
}

void TSyncChain::aLoadFromFile2Execute()
{
    if (IsRunning())
        return;
    if (!TExchange::Instance().Acquire(RestoreOwner())) {
        SetStatusText(TExchange::Instance().BusyText());
        return;
    }
    SetStatusText(QStringLiteral("Ожидайте..."));
    log(QStringLiteral("Ожидайте..."));
    begin(Chain::Restore);
    post(WLF1, 1);
}

// ==================================================================== messages

void TSyncChain::post(int message, qint32 wParam)
{
    // Queued, so the next step runs from the event loop after the current one has returned: steps
    // do not nest, and the window stays alive between them. With this as context Qt drops the call
    // if the chain is destroyed first. The 2 marks an ordinary message, as opposed to 1 for a
    // failed worker.
    QMetaObject::invokeMethod(
        this, [this, message, wParam] { Message(message, wParam, 2); }, Qt::QueuedConnection);
}

// True means that the caller has to return at once and that then will be called later; false means
// that nothing is running and the caller goes on itself.
bool TSyncChain::waitForBackgroundWork(const std::function<void()> &then)
{
    // Long work (the export to a file) reads the database on a connection of its own and would
    // hold the steps' writes back: the chain goes on when it has ended, in the order it stopped.
    if (!platform::BackgroundWork::isRunning())
        return false;
    // The slot has to cut its own connection, but connect returns the handle only after the lambda
    // has been made. Both therefore share it through the pointer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged, this,
                          [connection, then](bool running) {
                              if (running)
                                  return;
                              // Cut before then is called, so that it runs once and a new wait
                              // begun inside it gets a connection of its own.
                              QObject::disconnect(*connection);
                              then();
                          });
    return true;
}

void TSyncChain::log(const QString &entry)
{
    if (AppendLog)
        AppendLog(entry);
}

// The one place where a run stops in the ordinary way, after success, failure and break alike; the
// closing log line therefore appears in each case. A second end message finds no chain running and
// does nothing.
void TSyncChain::end()
{
    const Chain chain = running_;
    if (chain == Chain::None)
        return;
    // Cleared before the exchange is given back, so that whoever hears of the release already sees
    // this chain as stopped.
    running_ = Chain::None;
    applier_.reset();
    TExchange::Instance().Release(chain == Chain::Sync ? SyncOwner() : RestoreOwner());
    log(chain == Chain::Sync ? QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА") : QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА"));
    if (StateChanged)
        StateChanged();
}

// The common end of a failed step: a short text for the status line, a fuller one for the log,
// then the chain's end message. It writes nothing to the event log, which is left to the caller,
// and the end is only queued, so the caller still has to return.
void TSyncChain::failWith(const Step &s, const QString &statusText, const QString &logLine)
{
    SetStatusText(statusText);
    log(logLine);
    post(s.endMessage(), 0);
}

// The entry for posted messages and worker replies. An lParam of 1 reports a failed worker and 2
// an ordinary message; other values are dropped. What wParam means is up to the step: a server
// number, a day, an index or a result.
void TSyncChain::Message(int message, qint32 wParam, qint32 lParam)
{
    if (lParam != 1 && lParam != 2)
        return;
    if (message == WSyncEnd || message == WLFEnd) {
        // Only the chain that runs ends; its parameters are not read.
        if ((message == WSyncEnd) == (running_ == Chain::Sync))
            end();
        return;
    }
    const Step *s = nullptr;
    // A number outside the table is dropped without a trace, since there is no step whose chain
    // could be ended for it.
    try {
        s = &step(message);
    } catch (const std::exception &) {
        return;
    }
    // A message of a chain that does not run (a late one) changes nothing.
    if (s->chain != running_)
        return;
    // The whole call is repeated after the wait, so the checks above are made again: the chain may
    // have ended meanwhile. End messages were handled before this point and do not wait.
    if (waitForBackgroundWork([this, message, wParam, lParam] { Message(message, wParam, lParam); }))
        return;
    try {
        if (lParam == 1) {
            // The worker the break ended answers as a failed one.
            if (breakRun(*s))
                return;
            WriteErrorEvent(s->eventName(), QStringLiteral("Ошибка запуска в программе"));
            failWith(*s, QStringLiteral("Ошибка запуска в программе"), s->workerFailed);
            return;
        }
        // Steps that exist in both chains share a handler, which tells the chains apart by the
        // step it is given.
        switch (message) {
        case WSync1:
        case WSync2:
        case WLF1:
        case WLF2:
            helloStep(*s, wParam);
            break;
        case WSyncCod:
        case WLFCod:
            identityStep(*s, wParam);
            break;
        case WSyncVersion:
        case WLFVersion:
            versionStep(*s, wParam);
            break;
        case WSyncChange:
            changeStep(wParam);
            break;
        case WSyncPostDay:
            postDayStep(wParam);
            break;
        case WSyncUpdate:
            updateStep(wParam);
            break;
        case WRestore:
            restoreStep(wParam);
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        // Nothing may leave a chain hanging in its running state.
        WriteErrorEvent(s->eventName(), platform::errorMessage(e));
        failWith(*s, kParseFailed, kParseFailed + QStringLiteral(" : ") + platform::errorMessage(e));
    }
}

// True means that the run was broken and its end is already posted: the caller has to return
// without posting anything further. Without a break it changes nothing.
bool TSyncChain::breakRun(const Step &s)
{
    if (!break_)
        return false;
    log(s.breakLine());
    post(s.endMessage(), 0);
    return true;
}

// Starts the worker for one step; its reply comes back through Message. False means that the run
// was broken or the start failed, and in both cases the chain's end is already posted.
bool TSyncChain::startWorker(const Step &s, const QStringList &ownFields, const QStringList &after)
{
    if (breakRun(s))
        return false;
    QStringList fields{QString::number(s.operation), QString::number(kReceiver), QString::number(s.message)};
    fields += ownFields;
    fields += ProgramVersion();
    fields += after;
    QString error;
    bool started = false;
    try {
        // A StartWorker function, when set, takes the place of the program's exchange;
        // aBreakExecute treats EndWorker the same way.
        if (StartWorker) {
            started = StartWorker(fields, error);
        } else {
            // The reply can come after the chain has been destroyed; the guarded pointer is then
            // null and the reply is dropped.
            QPointer<TSyncChain> self(this);
            const QString owner = s.chain == Chain::Sync ? SyncOwner() : RestoreOwner();
            started = TExchange::Instance().Start(owner, fields, [self](const TWorkerReply &reply) {
                if (self)
                    self->Message(reply.message, reply.wParam, reply.lParam);
            });
            if (!started)
                error = TExchange::Instance().StartErrorText();
        }
    } catch (const std::exception &e) {
        error = platform::errorMessage(e);
    }
    if (started)
        return true;
    const QString text = QStringLiteral("Ошиблись с загрузкой: ") + error;
    // The update and upload steps are entered here under a name that begins with "Sync.", the
    // others under the plain event name.
    WriteErrorEvent(s.startEventName(), text);
    failWith(s, text, text);
    return false;
}

// ==================================================================== hello

bool TSyncChain::firstHelloCheck(const Step &s, QString &text)
{
    // Reads the answer the worker left in hello.xml. An empty one or a refusal by the server is
    // logged and ends the chain, and the result is false. The text is handed out because
    // secondHelloCheck parses it further.
    text = QString::fromUtf8(LoadFileToStringW(dataPath(QStringLiteral("hello.xml"))));
    if (text.isEmpty()) {
        log(QStringLiteral("Сервер вернул пустую строку на hello"));
        post(s.endMessage(), 0);
        return false;
    }
    QString refusal;
    store::GetErrorFromServer(text, refusal);
    if (!refusal.isEmpty()) {
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Transfer, EventId::ProgramMessage,
                   {QStringLiteral("TfSync.") + s.name + QStringLiteral(" /sync/hello (DM.GetErrorFromServer) ") + text});
        log(refusal);
        post(s.endMessage(), 0);
        return false;
    }
    return true;
}

// The stricter check after the identity file was renewed: the document also has to parse and name
// protocol version 2. There are two ways to fail: false when firstHelloCheck has already ended the
// chain, and an exception for the faults found here, which helloStep turns into the end.
bool TSyncChain::secondHelloCheck(const Step &s)
{
    QString text;
    if (!firstHelloCheck(s, text))
        return false;
    const QString who = QStringLiteral("TfSync.") + s.name;
    const QString hello = QStringLiteral("\"hello\"");
    const QString wanted = QStringLiteral("exchangeProtocol version=\"2\"");
    QDomDocument document;
    if (!platform::setXmlContent(document, text.toUtf8())) {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                   {who, QStringLiteral("\"hello\". Невнятный ответ сервера: "), text});
        throw platform::Exception(QStringLiteral("Дефектный ответ на hello"));
    }
    const QDomElement root = document.documentElement();
    const QDomElement protocol = root.firstChildElement(QStringLiteral("exchangeProtocol"));
    if (protocol.isNull()) {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolNodeMissing,
                   {who, hello, QStringLiteral("exchangeProtocol")});
        throw platform::Exception(QStringLiteral("Узел exchangeProtocol не найден"));
    }
    bool ok = false;
    // " 2 " passes after trimming. "2.0" is no whole number and is reported like a missing
    // version, while "3" gets the message about an unsupported one.
    const int version = protocol.attribute(QStringLiteral("version")).trimmed().toInt(&ok);
    if (!ok) {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolVersionMissing, {who, hello, wanted});
        throw platform::Exception(QStringLiteral("Отсутствует версия протокола"));
    }
    if (version != 2) {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolVersionUnsupported,
                   {who, hello, wanted, QString::number(version)});
        throw platform::Exception(QStringLiteral("Версия протокола %1,а нужно только вторая").arg(version));
    }
    // The log is for people: a server that sends a flood of messages gets the first ones shown.
    qint64 notShown = 0;
    int shown = 0;
    // Message elements are taken from the root's direct children in document order. With 130 of
    // them the first 100 are logged and one further line tells of the other 30.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("message"))
            continue;
        if (shown >= kMaxShownMessages) {
            ++notShown;
            continue;
        }
        ++shown;
        QString message = e.text();
        // The four replacements bring line breaks to "\r\n" and depend on their order. "a\r\nb"
        // becomes "a\r\n\nb", then "a\r\nb", then "a\r\r\nb" and at last "a\r\nb" again; a lone
        // "\r" or "\n" ends as "\r\n" too. Two bare "\n" in a row come out as one break.
        message.replace(QStringLiteral("\r"), QStringLiteral("\r\n"));
        message.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        message.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        message.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
        log(message);
    }
    if (notShown > 0)
        log(QStringLiteral("Ещё сообщений сервера, не показанных здесь: %1").arg(notShown));
    return true;
}

// Called twice in each chain, before and after the identity file is fetched, and each time in two
// phases: 1 starts the worker, 0 says that its answer is there to be checked. Any other value is
// the worker's error.
void TSyncChain::helloStep(const Step &s, qint32 wParam)
{
    const bool second = s.message == WSync2 || s.message == WLF2;
    if (wParam == 1) {
        startWorker(s, {});
        return;
    }
    if (wParam != 0) {
        WriteErrorEvent(s.eventName(), QStringLiteral("Ошибка обращения hello"));
        failWith(s, QStringLiteral("Ошибка обращения ") + s.name + QStringLiteral("(hello)"),
                 QStringLiteral("Ошибка обращения hello"));
        return;
    }
    try {
        QString text;
        const bool passed = second ? secondHelloCheck(s) : firstHelloCheck(s, text);
        // The identity and version steps read this 0 as "no server tried yet" and begin with
        // server 1.
        if (passed)
            post(s.message + 1, 0);
    } catch (const std::exception &e) {
        WriteErrorEvent(s.eventName(), platform::errorMessage(e));
        failWith(s, kParseFailed, kParseFailed + QStringLiteral(" : ") + platform::errorMessage(e));
    }
}

// ==================================================================== identity file and version

bool TSyncChain::reloadIdentity(const Step &s)
{
    // Loads the fetched i.cod into the workstation's data and gives its version to the session.
    // False means that the chain's end is already posted.
    const QString path = dataPath(QStringLiteral("i.cod"));
    try {
        quint32 version = 0;
        store::LoadIdentityFile(path, services_.workstation.cdsI, version);
        Session().SetIdentity(Workstation().withVersion(qint32(version)));
        const bool usable = store::IsUsableIdentity(services_.workstation.cdsI);
        // Set in both directions: a usable file also clears the mark that an earlier defective one
        // left.
        Session().NeedTerminate = !usable;
        if (!usable) {
            platform::showMessage(platform::MsgKind::Error, s.chain == Chain::Sync
                                                                ? QStringLiteral("получен дефектный i.cod")
                                                                : QStringLiteral("дефектный i.cod"));
            // Raised to reach the handler below, so that a defective file and an unreadable one
            // are logged and end the chain in the same way.
            throw platform::Exception(s.eventName() + QStringLiteral(": получен дефектный i.cod"));
        }
        return true;
    } catch (const std::exception &e) {
        WriteErrorEvent(s.eventName(), platform::errorMessage(e));
        SetStatusText(kParseFailed);
        log(QStringLiteral("проблема с файлом ") + QDir::toNativeSeparators(path) + QLatin1Char(' ')
            + platform::errorMessage(e));
        Session().NeedTerminate = true;
        post(s.endMessage(), 0);
        return false;
    }
}

// The worker answers -1 when the file was fetched, -2 when it could not be had, and otherwise the
// number of the server just tried. The first call has 0 and asks for server 1; an answer of 1
// leads to server 2, until -1 or -2 ends the round.
void TSyncChain::identityStep(const Step &s, qint32 wParam)
{
    if (wParam == -2) {
        log(QStringLiteral("не удалось загрузить новый i.cod"));
        post(s.endMessage(), 0);
    } else if (wParam == -1) {
        if (reloadIdentity(s))
            post(s.message + 1, 1);
    } else {
        // The servers of the hello document are tried one after the other from the first.
        startWorker(s, {QString::number(qint64(wParam) + 1)});
    }
}

// Goes round the servers by the same answers as identityStep. On success the next message is
// WSyncChange or WRestore, depending on the chain, and both take 1 as the order to start their
// worker.
void TSyncChain::versionStep(const Step &s, qint32 wParam)
{
    if (wParam == -2) {
        log(QStringLiteral("не удалось загрузить версии"));
        post(s.endMessage(), 0);
    } else if (wParam == -1) {
        post(s.message + 1, 1);
    } else {
        startWorker(s, {QString::number(qint64(wParam) + 1)});
    }
}

// ==================================================================== changes

void TSyncChain::changeStep(qint32 wParam)
{
    const Step &s = step(WSyncChange);
    if (wParam == 1) {
        // An empty or unreadable lastChange counts as 0, as does one past the worker's 32 bits.
        const qint64 stored = ReadLastChange(services_.options);
        // A stored 3000000000 does not fit into 32 bits and is sent as 0 instead of being cut to
        // some other number.
        const qint32 lastChange = std::in_range<qint32>(stored) ? qint32(stored) : 0;
        startWorker(s, {QString::number(lastChange)});
        return;
    }
    if (wParam != 0) {
        WriteErrorEvent(s.eventName(), QStringLiteral("Ошибка обращения change"));
        failWith(s, QStringLiteral("Ошибка обращения WSyncChange(change)"), QStringLiteral("Ошибка обращения change"));
        return;
    }
    QByteArray xml;
    try {
        const QString path = dataPath(QStringLiteral("change.xml"));
        // Refused before it is read: the document's reader would refuse it anyway.
        if (QFileInfo(path).size() > kMaxChangesDocument)
            throw platform::Exception(
                platform::sizeLimit::tooLargeText(QStringLiteral("Документ изменений"), kMaxChangesDocument));
        xml = LoadFileToStringW(path);
    } catch (const std::exception &e) {
        changeFailed(platform::errorMessage(e));
        return;
    }
    // An empty answer ends the whole synchronisation: neither the upload nor the updates follow.
    if (xml.isEmpty()) {
        log(QStringLiteral("Сервер вернул пустую строку на change"));
        post(WSyncEnd, 0);
        return;
    }
    // The pause lets the worker's connection to the database go; the window goes on meanwhile.
    QPointer<TSyncChain> self(this);
    // The document is captured by value because this call has returned long before the timer
    // fires. The chain's state is asked again, as the run may be over by then.
    QTimer::singleShot(ChangePauseMs, this, [self, xml] {
        if (self && self->running_ == Chain::Sync)
            self->beginChanges(xml);
    });
}

// Fixes the first day of the upload, builds the applier with it and applies the first slice. The
// day has to be worked out before the changes touch the database, since it depends on the carnets
// stored there.
void TSyncChain::beginChanges(const QByteArray &xml)
{
    try {
        // The cleaning spares what this run is still to upload. Without a start day it deletes
        // nothing; the upload step then tells what is wrong with version.xml.
        QString failure;
        keptFromDay_ = uploadStartDay(failure);
        // Without a start day the limit is the smallest 64-bit number, and no day lies before it.
        applier_ = std::make_unique<TChangeApplier>(services_, xml, keptFromDay_ ? *keptFromDay_ : LLONG_MIN);
        // A refused cleaning is only logged; the changes are applied all the same.
        if (!applier_->CleanRefusal().isEmpty())
            log(applier_->CleanRefusal());
    } catch (const std::exception &e) {
        applier_.reset();
        changeFailed(platform::errorMessage(e));
        return;
    }
    applyChanges();
}

// Applies the changes for about ChangeSliceMs at a time and calls itself again through the event
// loop until the applier reports the end. Each round asks again whether the applier and the run
// still exist and whether background work has to be waited for.
void TSyncChain::applyChanges()
{
    if (!applier_ || running_ != Chain::Sync)
        return;
    if (waitForBackgroundWork([this] { applyChanges(); }))
        return;
    bool done = false;
    try {
        done = applier_->Step(ChangeSliceMs);
    } catch (const std::exception &e) {
        applier_.reset();
        changeFailed(platform::errorMessage(e));
        return;
    }
    if (done) {
        applier_.reset();
        SetStatusText(QStringLiteral("Идёт передача..."));
        // With -2 the upload step works out its first day itself.
        post(WSyncPostDay, -2);
        return;
    }
    SetStatusText(QStringLiteral("Применено изменений ЦБД: %1 из %2").arg(applier_->Done()).arg(applier_->Total()));
    // The window repaints and takes the user's input before the next slice.
    QPointer<TSyncChain> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->applyChanges();
    });
}

// The common end for faults in the change document and in applying it; the run stops before the
// upload.
void TSyncChain::changeFailed(const QString &message)
{
    WriteErrorEvent(QStringLiteral("TfSync.WSyncChange()"), message);
    SetStatusText(kParseFailed);
    log(QStringLiteral("[TfSync.WSyncChange] Сбой при разборе : ") + message);
    post(WSyncEnd, 0);
}

// ==================================================================== upload by day

std::optional<qint64> TSyncChain::uploadStartDay(QString &failure) const
{
    // The day from which carnets are to be uploaded, taken from the server's version.xml; without
    // a value, failure holds the text for the log. It changes nothing itself and is called twice
    // in a run, before and after the changes.
    QString text;
    try {
        const QDomDocument document = readXmlFile(dataPath(QStringLiteral("version.xml")));
        text = document.documentElement()
                   .firstChildElement(QStringLiteral("certificate"))
                   .firstChildElement(QStringLiteral("lastdate"))
                   .text();
    } catch (const std::exception &e) {
        failure = QStringLiteral("ошибка: ") + platform::errorMessage(e) + QStringLiteral("\r\nпохоже проблема с version.xml\r\n");
        return std::nullopt;
    }
    qint64 day = 0;
    // A missing certificate or lastdate element also gives an empty text, as a null element has
    // none. The upload then begins with the earliest document.
    if (text.isEmpty()) {
        day = qint64(GetMinDateOfDocument(services_.database));
    } else {
        const std::optional<QDate> date = DocumentDate(text);
        if (!date) {
            failure = QStringLiteral("\"/version\" похоже использует неверный формат даты ");
            return std::nullopt;
        }
        day = qint64(DateToDayNumber(*date));
    }
    const qint64 minDay = qint64(GetMinDateOfDocument(services_.database));
    const qint64 maxDay = qint64(GetMaxLastDate(services_.database));
    // Keeps the day within the stored carnets: with days 100 to 200, 50 becomes 100 and 250
    // becomes 200. The upper limit comes last and so wins if the two should cross.
    if (day < minDay)
        day = minDay;
    if (day > maxDay)
        day = maxDay;
    return day;
}

// The second call of uploadStartDay in a run, and the one whose failure is shown in the log and
// ends the chain.
bool TSyncChain::workOutStartDay()
{
    log(QString());
    log(QStringLiteral("передаём сертификаты на сервер"));
    QString failure;
    const std::optional<qint64> day = uploadStartDay(failure);
    if (!day) {
        log(failure);
        post(WSyncEnd, 0);
        return false;
    }
    // The cleaning kept the carnets from that day on for this upload: it must not begin later.
    startDay_ = keptFromDay_ ? std::min(*day, *keptFromDay_) : *day;
    return true;
}

// Goes through the days with one worker per call: -2 begins with the worked-out day, and a day
// number in the reply starts the worker again for that day. With -1 the upload is done and the
// updates follow; -3 is an error that ends the run.
void TSyncChain::postDayStep(qint32 wParam)
{
    const Step &s = step(WSyncPostDay);
    if (wParam == -3) {
        log(QStringLiteral("Ошибка синхронизации"));
        post(WSyncEnd, 0);
        return;
    }
    if (wParam == -1) {
        post(WSyncUpdate, -2);
        return;
    }
    // Asked here as well as in startWorker, so that after a break no start day is worked out and
    // no search is announced in the log.
    if (breakRun(s))
        return;
    qint64 day = wParam;
    if (wParam == -2) {
        if (!workOutStartDay())
            return;
        day = startDay_;
    }
    log(QString());
    // Only the date shown is held at 0 or above: the conversion takes an unsigned number, and -4
    // would turn into 4294967292. The worker gets the day as it is.
    log(QStringLiteral("Ищем сертификаты c ")
        + QLocale().toString(DayNumberToDate(quint32(qMax<qint64>(day, 0))), QLocale::ShortFormat));
    startWorker(s, {QString::number(day)});
}

// ==================================================================== updates

void TSyncChain::buildUpdateList()
{
    // Compares the installed versions with version.xml and leaves what is to be downloaded in
    // updateList_. The break is asked for here because the upload step's -1 comes through without
    // such a check.
    const Step &s = step(WSyncUpdate);
    if (breakRun(s))
        return;
    log(QString());
    log(QStringLiteral("Проверяем обновления"));
    updateList_.clear();
    TUpdateList list;
    try {
        TInstalledVersions installed;
        installed.country = Session().CountryVersion;
        installed.currency = Session().CurrencyVersion;
        installed.language = Session().LanguageVersion;
        installed.program = ProgramVersion();
        installed.restoratorOption = services_.options.ReadOption(store::kCommonUser, store::kOptionRestoratorZip);
        installed.supportOption = services_.options.ReadOption(store::kCommonUser, store::kOptionSupportZip);
        list = BuildUpdateList(LoadFileToStringW(dataPath(QStringLiteral("version.xml"))), installed);
    } catch (const std::exception &e) {
        // An unreadable version document ends the run like any other failure of the step.
        WriteErrorEvent(s.eventName(), platform::errorMessage(e));
        failWith(s, kUpdateFailed, QStringLiteral("[TfSync.WSyncUpdate] Сбой при обновлении : ") + platform::errorMessage(e));
        return;
    }
    if (!list.hasVersions) {
        log(QStringLiteral("нет обновлений"));
        post(WSyncEnd, 0);
        return;
    }
    for (const QString &entry : std::as_const(list.skipped))
        log(QStringLiteral("Обновление пропущено: недопустимые знаки в записи ") + entry);
    updateList_ = list.entries;
    // The day of the last synchronisation is stored as soon as the versions have been compared,
    // even when there is nothing to download. A run that was broken or failed before this point
    // does not count.
    services_.options.SaveOption(store::kCommonUser, store::kOptionLastSync, QString::number(DateToDayNumber(QDate::currentDate())));
    if (updateList_.isEmpty()) {
        post(WSyncEnd, 0);
        return;
    }
    QDir().mkpath(platform::programFolder() + QStringLiteral("/DownLoad"));
    // Begins the downloads with entry 0; the folder has been made just before, ahead of the first
    // worker.
    post(WSyncUpdate, 0);
}

// Here wParam is an order or an index: -2 builds the list, -1 starts the updater, and 0 or more
// names the entry to download. With two entries the values 0 and 1 start a worker, and 2 lies past
// the end and leads on to the updater. Anything below -2 is an error.
void TSyncChain::updateStep(qint32 wParam)
{
    const Step &s = step(WSyncUpdate);
    if (wParam == -2) {
        buildUpdateList();
    } else if (wParam == -1) {
        startUpdater();
    } else if (wParam >= 0 && wParam < updateList_.size()) {
        // The index goes before the program version and the entry itself after it.
        startWorker(s, {QString::number(wParam)}, {updateList_.at(wParam)});
    } else if (wParam >= 0) {
        // The worker downloaded the last entry; a break pressed meanwhile still holds.
        if (breakRun(s))
            return;
        post(WSyncUpdate, -1);
    } else {
        WriteErrorEvent(s.eventName(), QStringLiteral("неверный номер обновления %1").arg(wParam));
        failWith(s, kUpdateFailed,
                 QStringLiteral("[TfSync.WSyncUpdate] Сбой при обновлении : неверный номер обновления %1").arg(wParam));
    }
}

// The last act of a synchronisation with downloads: it tells the user, closes the main window and
// then starts the updater. The order matters, and whatever stops it on the way is logged and leads
// to the end message.
void TSyncChain::startUpdater()
{
    const Step &s = step(WSyncUpdate);
    const QString program = platform::programFolder() + QStringLiteral("/Fenrow");
    // Nothing is installed once the run was broken.
    if (breakRun(s))
        return;
    try {
        platform::showMessage(platform::MsgKind::Information, QStringLiteral("Сейчас программа будет перезапущена"));
        // Without the updater the program must not close: the downloads would wait for nobody.
        if (!StartUpdater && !QFileInfo(program).isExecutable()) {
            log(QStringLiteral("[TfSync.WSyncUpdate] запуск : ") + QDir::toNativeSeparators(program));
            log(SystemErrorText(kFileNotFound));
            post(WSyncEnd, 0);
            return;
        }
        // The updater replaces files of the running program: it starts only once the main window
        // has agreed to close (it refuses while the editor holds unsaved changes). The last
        // worker has answered: the exchange is over and no longer holds the window open.
        TExchange::Instance().Release(SyncOwner());
        // CloseMainWindow replaces the real window when it is set. Otherwise a missing main window
        // counts as not closed, and the updater is not started.
        const bool closed = CloseMainWindow ? CloseMainWindow() : (fMain && fMain->close());
        if (!closed) {
            log(QStringLiteral("Программа не закрыта: обновления будут установлены после следующей синхронизации"));
            post(WSyncEnd, 0);
            return;
        }
        // The entries travel as a single argument: "a" and "b" arrive as "a,b".
        const QString argument = updateList_.join(QLatin1Char(','));
        QString error;
        bool started = false;
        if (StartUpdater) {
            started = StartUpdater(argument, error);
        } else {
            // Started detached, so that it lives on when this program exits.
            started = QProcess::startDetached(program, {argument}, QDir::currentPath());
            if (!started)
                error = SystemErrorText(kFileNotFound);
        }
        if (!started) {
            WriteErrorEvent(s.startEventName(), QStringLiteral("запуск : ") + program + QLatin1Char(' ') + error);
            log(QStringLiteral("[TfSync.WSyncUpdate] запуск : ") + QDir::toNativeSeparators(program));
            log(error);
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(s.eventName(), platform::errorMessage(e));
        SetStatusText(kUpdateFailed);
        log(QStringLiteral("[TfSync.WSyncUpdate] Сбой при обновлении : ") + platform::errorMessage(e));
    }
    // Reached after a successful start too: closing the window does not itself end the chain's
    // run.
    post(WSyncEnd, 0);
}

// ==================================================================== restore data

void TSyncChain::restoreStep(qint32 wParam)
{
    // The versions step sends 1 to start the worker, and the worker answers 0 once the data has
    // been fetched. The chain does not read the received file; it reports it and ends.
    const Step &s = step(WRestore);
    if (wParam == 1) {
        startWorker(s, {});
    } else if (wParam == 0) {
        log(QStringLiteral("файл получен"));
        post(WLFEnd, 0);
    } else {
        WriteErrorEvent(s.eventName(), QStringLiteral("Ошибка обращения restore"));
        failWith(s, QStringLiteral("Ошибка обращения WRestore(restore)"), QStringLiteral("Ошибка обращения restore"));
    }
}
