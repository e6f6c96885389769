/*
 * Talks to the central servers over HTTPS and turns their answers into files in data/ and
 * DownLoad/. The constructor takes the identity and key from i.cod, and the queries are built from
 * them. Order matters: the hello answer is stored first and lists the servers, the version step
 * picks one of them and writes it to params.txt, and the change, day upload, update and restore
 * steps read that record. An answer is read first, then judged by connection error and status,
 * then stored. Most steps report failure by a negative result after logging it, while the
 * constructor and the update step raise.
 */
#include "worker/CentralServerClient.h"

#include "globals/EventIds.h"
#include "globals/StringTools.h"
#include "globals/ThreadWindow.h"
#include "globals/CodedFile.h"
#include "globals/HttpsClient.h"
#include "globals/SecretMasking.h"
#include "globals/EventWriter.h"
#include "globals/FileHelpers.h"
#include "platform/CertificateStore.h"
#include "platform/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/FileInstall.h"
#include "platform/FileLimits.h"
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"
#include "platform/WaitingUpdates.h"
#include "platform/WideBytes.h"
#include "platform/WriteSection.h"
#include "platform/XmlDepth.h"
#include "platform/ZipMember.h"
#include "store/CarnetSchema.h"
#include "store/IdentityFile.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"
#include "store/ServerAnswer.h"
#include "store/UploadPacket.h"
#include "worker/SaveAnswer.h"
#include "worker/Tamblor.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QXmlStreamReader>

#include <climits>
#include <limits>

namespace {

// Handed to each connection made here as the subject of the client certificate to present.
const QString kSubject = QString::fromLatin1(kWorkerCertSubject);

using platform::sizeLimit::kMiB;
// Ceilings of the answers read whole into memory, each far above the real documents of its kind;
// a bigger answer fails the step. Hello, identity file and version document: kilobytes.
constexpr qint64 kDocumentLimit = 4 * kMiB;
// A change element is about 150 bytes: 100 000 changes are some 15 MB.
constexpr qint64 kChangesLimit = 32 * kMiB;
// The save answer: the server's word on each carnet of a day.
constexpr qint64 kSaveAnswerLimit = 16 * kMiB;
// A project with its goods list.
constexpr qint64 kProjectLimit = 16 * kMiB;

// The waits the central servers expect between the steps of a query. The test suite turns them
// off with PELMARO_PROTOCOL_PAUSES=0 (its local servers need none); nothing else sets it.
void protocolPause(unsigned long ms)
{
    // Static, so the variable is read once, at the first pause, and later changes to the
    // environment have no effect. Unset gives an empty string, which differs from "0" and leaves
    // the pauses on.
    static const bool pausesOn = qEnvironmentVariable("PELMARO_PROTOCOL_PAUSES") != QLatin1String("0");
    if (pausesOn)
        QThread::msleep(ms);
}

using platform::dataPath;

// Narrows a parsed number to 32 bits for ports, days and status codes. Anything above 2147483647
// raises instead of wrapping: a plain cast would turn 3000000000 into -1294967296.
qint32 decimal(const QString &text)
{
    const qint64 value = DecimalInteger(text);
    if (value > std::numeric_limits<qint32>::max())
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return qint32(value);
}

// Raises when the file cannot be opened, so a caller can tell a missing file from an empty one,
// which gives an empty array.
QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// The server the version step chose: host, port and path from data/params.txt.
QStringList serverRecord()
{
    // A record such as "srv,443,/sync" splits into three fields in that order. The file is read
    // anew at each call, so a server chosen in between is picked up.
    const QStringList record =
        platform::fromCp1251(readWholeFile(dataPath(QStringLiteral("params.txt")))).split(QLatin1Char(','));
    // Host and port are required because callers take them with at(0) and at(1), which demand that
    // the index exists. The path may be absent: callers take it with value(2), which then gives an
    // empty string.
    if (record.size() < 2)
        throw platform::Exception(QStringLiteral("Неполная запись сервера в params.txt"));
    return record;
}

// A key file others may read is closed to them with a warning, or the run is refused: the same
// rule as the main program's start.
void keepOwnerOnly(const QString &path, const QString &holds)
{
    // A non-empty text means the file's access had to be changed and is logged as the warning; an
    // empty one means there is nothing to report. A refusal is an exception and passes through to
    // the caller.
    const QString madePrivate = MakeOwnerOnlyFile(path, holds);
    if (!madePrivate.isEmpty())
        WriteLog(EVENTLOG_WARNING_TYPE, EventCategory::Trace, EventId::ProgramMessage, {madePrivate});
}

} // namespace

// Replaces a file as a whole: QSaveFile writes to a temporary file and renames it over the target
// in commit(). After a failed open, a short write or a failed commit the old content is still
// there, and the caller gets an exception.
void SaveWorkerFile(const QString &path, const QByteArray &bytes)
{
    // Declared before the file so that it is released after it; the section therefore spans the
    // write, the commit and the clean-up of the temporary file.
    const platform::WriteSection writing;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

// Joins a server's base path and a request path with a single slash between them. "srv/sync/" with
// "/icod" loses everything before the first slash, then the trailing one, and gives "/sync/icod".
// An empty path or "/" gives "/icod". A path without any slash is kept as it is, so "sync" gives
// "sync/icod".
QString ServerObjectPath(const QString &serverPath, const QString &requestPath)
{
    QString path = serverPath;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        path = path.mid(slash);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + requestPath;
}

// Loads the identity the queries need, or raises, so a constructed client has a usable one. File
// access is tightened before the key is read into memory.
TCentralServerClient::TCentralServerClient()
{
    const QString path = dataPath(QStringLiteral("i.cod"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    // Opening was a probe: it gives an unreadable file its own message with the system's reason.
    // LoadIdentityFile below opens the file again by its path, and its failures are reported
    // differently.
    file.close();
    keepOwnerOnly(path, QStringLiteral("ключ палаты"));
    // The key the connection offers with the client certificate is as secret.
    const platform::CertificateStore personal(QStringLiteral("MY"));
    // A key file that keepOwnerOnly refuses raises here and ends the construction, before any
    // connection could offer that key.
    for (const QString &keyFile : personal.keyFiles())
        keepOwnerOnly(keyFile, QStringLiteral("закрытый ключ сертификата"));
    const QString foreign = QStringLiteral("Этот i.cod предназначен для другой программы");
    platform::ClientDataSet record;
    quint32 version = 0;
    try {
        store::LoadIdentityFile(path, record, version);
    } catch (const std::exception &) {
        // Whatever went wrong while loading, the user sees one message: the file is not for this
        // program. The original reason is dropped.
        throw platform::Exception(foreign);
    }
    // A file can load without error and still lack what an exchange needs, so the record is
    // checked before its fields are taken.
    if (!store::IsUsableIdentity(record))
        throw platform::Exception(foreign);
    const store::TIdentity identity = store::IdentityOf(record);
    // Kept as cp1251 bytes, the form in which the queries carry it; GetXMLData converts it back to
    // text for the packet.
    xoqn_ = platform::toCp1251(identity.xoqn);
    xoqk_ = identity.xoqk;
    // Registered in two spellings because log texts are built with both decodings: answers by
    // fromUtf8, queries by fromLatin1. A key with bytes above 127 gives different strings in the
    // two, and masking one would leave the other readable. This must come before the key goes into
    // a query.
    HideSecretInLogs(QString::fromUtf8(xoqk_));
    HideSecretInLogs(QString::fromLatin1(xoqk_));
    sadr_ = identity.sadr;
    numLocale_ = qint32(identity.numLocale);
    sport_ = identity.sport;
}

// Builds the parameters that identify this workstation, for example
// "xoqn=12&plcn=3&xoqk=K&pver=1.0". The result is bytes in cp1251, not text, and it contains the
// key, so it must not go into a log unmasked.
QByteArray TCentralServerClient::ExchangeQuery(const QString &programVersion) const
{
    return "xoqn=" + xoqn_ + "&plcn=" + QByteArray::number(numLocale_) + "&xoqk=" + xoqk_
           + "&pver=" + platform::toCp1251(programVersion);
}

// Prepares a GET request without touching the network. The query is given both as request data and
// in the object path, while pathExtra is added to the object path alone. A port that is no number
// raises here, so callers run this inside a try block or a fetch callback.
void TCentralServerClient::setUp(THttpsConnection &connection, const QString &host, const QString &port, const QString &path,
                   const QString &requestPath, const QByteArray &query, const QByteArray &pathExtra)
{
    connection.SetRequestData(query);
    connection.SetServerName(host);
    connection.SetPort(decimal(port));
    connection.SetCertSubject(kSubject);
    // fromLatin1 maps each byte to the character of the same code, so cp1251 bytes in the query
    // pass through unchanged; decoding them as cp1251 would turn them into Cyrillic letters.
    connection.SetObjectPath(ServerObjectPath(path, requestPath) + QLatin1Char('?') + QString::fromLatin1(query + pathExtra));
}

// Covers the two steps before an answer can be read. False means the failure is already in the
// event log with its step, so callers just return their own failure result.
bool TCentralServerClient::connectAndSend(THttpsConnection &connection, const QString &routine, const QString &requestPath,
                            bool post)
{
    if (!connection.ConnectToHttpsServer(post ? QStringLiteral("POST") : QStringLiteral("GET"))) {
        logRequestFailure(routine, requestPath, "(Syn.ConnectToHttpsServer)", connection.LastError());
        return false;
    }
    // The servers were built around this pause between connecting and sending a query.
    if (!post)
        protocolPause(1000);
    // A true result says that the request went out, not that the server accepted it; that is
    // decided by answerStatusOk after the body has been read.
    if (!connection.SendHttpsRequest()) {
        logRequestFailure(routine, requestPath, "(Syn.SendHttpsRequest)", connection.LastError());
        return false;
    }
    return true;
}

// Puts path and step into one field, as in "/icod (Syn.SendHttpsRequest)", followed by the error
// number and its text. The error is passed in as a value, so callers take it right after the step
// that failed.
void TCentralServerClient::logRequestFailure(const QString &routine, const QString &requestPath, const char *step, quint32 error)
{
    WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
             {routine, requestPath + QLatin1Char(' ') + QLatin1String(step),
              QStringLiteral("[ErrorCode %1]").arg(error) + SystemErrorText(error)});
}

// Decides whether an answer may be stored. Call it after the body has been read, since a transfer
// cut off midway shows in LastError only then. It logs the reason itself when it gives false.
bool TCentralServerClient::answerStatusOk(THttpsConnection &connection, const QString &routine, const QString &request)
{
    // An answer cut off before its end is no document either.
    if (const quint32 error = connection.LastError(); error != 0) {
        logRequestFailure(routine, request, "(Syn.ReadResponse)", error);
        return false;
    }
    // An error page is no document: storing it would replace a good file with it. Nor is a
    // redirect that was not followed (a posted body is never sent on to another address).
    const int status = connection.StatusCode();
    // Accepts 200 to 299. A 302 or a 500 falls through to the log entry below, even when its body
    // arrived complete.
    if (status >= 200 && status < 300)
        return true;
    QString answer = QStringLiteral("HTTP %1").arg(status);
    if (const QByteArray location = connection.ResponseHeader("Location"); !location.isNull()) {
        // Its query may echo ours, keys and passwords included.
        const qsizetype query = location.indexOf('?');
        // Cuts the query off: "/login?xoqk=K" is logged as "/login?…", while an address without a
        // question mark is logged whole.
        answer += QStringLiteral(", Location: ")
                  + (query < 0 ? QString::fromLatin1(location) : QString::fromLatin1(location.left(query)) + QStringLiteral("?…"));
    }
    WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
             {routine, QStringLiteral("\"%1\". ответ сервера: ").arg(request), answer});
    return false;
}

// Fetches the list of servers from the address in the identity file. Gives 0 when hello.xml was
// replaced and -1 otherwise; after a failure an earlier hello.xml stays and CheckHello would still
// read it.
int TCentralServerClient::ExecuteHello(const QString &programVersion)
{
    try {
        THttpsConnection connection;
        connection.SetRequestData(ExchangeQuery(programVersion));
        connection.SetResponseLimit(kDocumentLimit);
        const QString answer = HttpsGet(connection, QStringLiteral("Dozazi"), kSubject, UrlHost(sadr_),
                                        UrlPath(sadr_) + QStringLiteral("/sync/hello"), sport_);
        if (!answerStatusOk(connection, QStringLiteral("TOskam.ExecuteHello"), QStringLiteral("hello")))
            return -1;
        SaveWorkerFile(dataPath(QStringLiteral("hello.xml")), answer.toUtf8());
        return 0;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
        return -1;
    }
}

// Reads the stored hello answer and raises unless it is XML, has an exchangeProtocol element
// directly under the root, and states version 2. Each refusal is logged with its own event before
// it is raised, so a caller that swallows the exception loses no detail.
QDomDocument TCentralServerClient::CheckHello(const QString &routine, bool logFileText)
{
    const QString path = dataPath(QStringLiteral("hello.xml"));
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // The events carry either the whole document or just its location; GetProject asks for the
    // short form.
    const QString shown = logFileText ? QString::fromUtf8(bytes) : QStringLiteral("\\data\\hello.xml");
    QDomDocument document;
    // A file that could not be opened takes the same way out as one that is no XML: both count as
    // a defective answer.
    if (!file.isOpen() || !platform::setXmlContent(document, bytes)) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                 {routine, QStringLiteral("\"hello\". Невнятный ответ сервера: "), shown});
        throw platform::Exception(QStringLiteral("Дефектный ответ на hello"));
    }
    const QDomElement protocol = document.documentElement().firstChildElement(QStringLiteral("exchangeProtocol"));
    if (protocol.isNull()) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolNodeMissing,
                 {routine, QStringLiteral("\"hello\"exchangeProtocol"), shown});
        throw platform::Exception(QStringLiteral("Узел exchangeProtocol не найден"));
    }
    bool ok = false;
    // A missing attribute reads as an empty string, which does not convert, so it lands in the
    // "missing version" branch together with values such as "2.0" or "two".
    const int version = protocol.attribute(QStringLiteral("version")).toInt(&ok, 10);
    if (!ok) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolVersionMissing,
                 {routine, QStringLiteral("\"hello\""), QStringLiteral("exchangeProtocol version=\"2\"")});
        throw platform::Exception(QStringLiteral("Отсутствует версия протокола"));
    }
    if (version != 2) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolVersionUnsupported,
                 {routine, QStringLiteral("\"hello\""), QStringLiteral("exchangeProtocol version=\"2\""),
                  QString::number(version)});
        throw platform::Exception(QStringLiteral("Версия протокола %1,а нужно только вторая").arg(version));
    }
    return document;
}

// Tries the n-th cdb entry of hello.xml, counted from 1, and tells the caller how to go on. -1
// means that fetch stored its result; n means this entry failed but further elements follow, so n
// + 1 is worth trying; -2 means the list is exhausted or hello.xml is unusable. With two entries,
// a failure of the first gives 1 and a failure of the last gives -2.
int TCentralServerClient::fromNthServer(const QString &routine, int n, const std::function<bool(const QDomElement &)> &fetch)
{
    int result = n;
    try {
        const QDomDocument hello = CheckHello(routine);
        int index = 0;
        // Starts as true so that a list with fewer than n entries, where the loop never reaches
        // the assignment below, ends in -2 and not in another round.
        bool atEnd = true;
        for (QDomElement child = hello.documentElement().firstChildElement(); !child.isNull();
             child = child.nextSiblingElement()) {
            // The order of the two tests matters: index grows only for cdb elements, so other
            // children of the root, such as oskam, do not shift the numbering.
            if (child.tagName() != QLatin1String("cdb") || ++index != n)
                continue;
            bool stored = false;
            // The inner try keeps the failure of one entry local. Without it the exception would
            // reach the outer handler, which gives -2 and would end the search although other
            // servers remain.
            try {
                stored = fetch(child);
            } catch (const std::exception &e) {
                // An entry no request can be made of (a host holding a path or a port, a port that
                // is no number), or a failure on our side: the entry is named, then skipped.
                WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                         {routine,
                          QStringLiteral("\"hello\"cdb host=\"%1\" port=\"%2\" path=\"%3\": ")
                              .arg(child.attribute(QStringLiteral("host")), child.attribute(QStringLiteral("port")),
                                   child.attribute(QStringLiteral("path"))),
                          platform::errorMessage(e)});
            }
            if (stored)
                return -1;
            // Looks for any following element, not just a cdb. If only an oskam follows, the
            // result is n, and the call with n + 1 then finds no entry and gives -2.
            atEnd = child.nextSiblingElement().isNull();
            break;
        }
        if (atEnd)
            result = -2;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
        result = -2;
    }
    return result;
}

namespace {

// Whether the answer is the server's error document; logs it then. An answer that is no XML is
// no error: the caller stores it and its reader judges it (an enciphered identity file is no XML).
bool serverAnsweredError(const QString &routine, const QString &request, const QString &answer)
{
    // Stays empty when the answer cannot be parsed, which the test below treats as "no error".
    QString error;
    try {
        error = TCentralServerClient::GetErrorFromServer(answer);
    } catch (const std::exception &) {
    }
    if (error.isEmpty())
        return false;
    WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
             {routine, QLatin1Char('"') + request + QStringLiteral("\". ответ сервера: "), answer});
    return true;
}

} // namespace

// Fetches a new identity file from the n-th server, with the results of fromNthServer. The checks
// run from general to specific: status, error document, then the identity itself. This object
// keeps the identity read by its constructor; a client constructed later takes the new file.
int TCentralServerClient::ExecuteCod(const QString &programVersion, int n)
{
    const QString routine = QStringLiteral("TOskam.ExecuteCod");
    return fromNthServer(routine, n, [&](const QDomElement &server) {
        THttpsConnection connection;
        setUp(connection, server.attribute(QStringLiteral("host")), server.attribute(QStringLiteral("port")),
              server.attribute(QStringLiteral("path")), QStringLiteral("/icod"), ExchangeQuery(programVersion));
        connection.SetResponseLimit(kDocumentLimit);
        if (!connectAndSend(connection, routine, QStringLiteral("/icod")))
            return false;
        QByteArray answer;
        // Read as bytes because the identity file may be enciphered and must be stored exactly as
        // sent. It is decoded as UTF-8 only for the error check.
        connection.ReadResponseData(answer);
        if (!answerStatusOk(connection, routine, QStringLiteral("icod")))
            return false;
        if (serverAnsweredError(routine, QStringLiteral("icod"), QString::fromUtf8(answer)))
            return false;
        // A bad answer must never replace the identity file the workstation runs on.
        const QString fault = store::IdentityFault(answer, xoqn_);
        if (!fault.isEmpty()) {
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                     {routine, QStringLiteral("\"icod\". ответ сервера отклонён: "), fault});
            return false;
        }
        SaveStringToFileW(answer, dataPath(QStringLiteral("i.cod")), true); // it holds the chamber key
        return true;
    });
}

int TCentralServerClient::ExecuteVersion(const QString &programVersion, int n)
{
    const QString routine = QStringLiteral("TOskam.ExecuteVersion");
    return fromNthServer(routine, n, [&](const QDomElement &server) {
        const QString path = server.attribute(QStringLiteral("path"));
        THttpsConnection connection;
        setUp(connection, server.attribute(QStringLiteral("host")), server.attribute(QStringLiteral("port")), path,
              QStringLiteral("/version"), ExchangeQuery(programVersion));
        connection.SetResponseLimit(kDocumentLimit);
        // The server chosen here is the one of the later requests of the exchange.
        SaveWorkerFile(dataPath(QStringLiteral("params.txt")),
                       platform::toCp1251(connection.ServerName() + QLatin1Char(',') + QString::number(connection.Port())
                                          + QLatin1Char(',') + path));
        if (!connectAndSend(connection, routine, QStringLiteral("/version")))
            return false;
        QString answer;
        connection.ReadResponseText(answer);
        if (!answerStatusOk(connection, routine, QStringLiteral("version")))
            return false;
        if (serverAnsweredError(routine, QStringLiteral("version"), answer))
            return false;
        SaveWorkerFile(dataPath(QStringLiteral("version.xml")), answer.toUtf8());
        return true;
    });
}

// Fetches the changes that follow lastKnownChange from the server in params.txt, so ExecuteVersion
// must have chosen one. Gives 0 once change.xml is replaced, and -1 for any failure, with the
// previous change.xml left as it was.
int TCentralServerClient::ExecuteChange(const QString &programVersion, qint32 lastKnownChange)
{
    const QString routine = QStringLiteral("TOskam.ExecuteChange");
    try {
        const QStringList record = serverRecord();
        THttpsConnection connection;
        // The change number goes in as pathExtra and so appears in the address but not in the
        // request data.
        setUp(connection, record.at(0), record.at(1), record.value(2), QStringLiteral("/changes"),
              ExchangeQuery(programVersion), "&lastKnownChange=" + QByteArray::number(lastKnownChange));
        connection.SetResponseLimit(kChangesLimit);
        if (!connectAndSend(connection, routine, QStringLiteral("/changes")))
            return -1;
        QString answer;
        connection.ReadResponseText(answer);
        // Logged before the status is judged, so that the text of a refused answer can be found in
        // the log too.
        WriteLog(EVENTLOG_AUDIT_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecuteChange] changes.xml = ") + answer});
        if (!answerStatusOk(connection, routine, QStringLiteral("change")))
            return -1;
        QString error;
        try {
            error = GetErrorFromServer(answer);
        } catch (const std::exception &e) {
            // Stricter than the icod and version steps: an answer that cannot be examined for an
            // error fails the whole step here, and does not reach change.xml.
            throw platform::Exception(QStringLiteral("TOskam.ExecuteChange:") + platform::errorMessage(e));
        }
        if (!error.isEmpty()) {
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                     {routine, QStringLiteral("\"change\". ответ сервера: "), answer});
            return -1;
        }
        SaveWorkerFile(dataPath(QStringLiteral("change.xml")), answer.toUtf8());
        return 0;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
        return -1;
    }
}

// An empty result means that the answer reports no error. Callers must be ready for an exception
// when the answer cannot be parsed.
QString TCentralServerClient::GetErrorFromServer(const QString &answer)
{
    return store::AuthFailedMessage(answer);
}

namespace {

// A connection of its own to data/Dozazi.sqb, under a name unique in the process. A missing file
// is not created: the worker only works on the main program's database.
class OptionsConnection
{
public:
    // Gives names such as worker-options-0 and worker-options-1, so connections open at the same
    // time do not share one. Relaxed ordering is enough because only the uniqueness of the number
    // counts.
    OptionsConnection() : connection_(QStringLiteral("worker-options-%1").arg(counter_.fetchAndAddRelaxed(1)))
    {
        const QString path = dataPath(store::kDatabaseFileName);
        if (!QFileInfo::exists(path))
            throw platform::Exception(QStringLiteral("Не найдена база данных %1").arg(path));
        connection_.setDatabaseFile(path);
        connection_.open();
    }
    // Runs only for an object whose constructor finished; when the database file is missing, the
    // constructor raises and there is nothing to close.
    ~OptionsConnection() { connection_.close(); }
    platform::SqlConnection &operator*() { return connection_; }

private:
    static inline QAtomicInt counter_;
    platform::SqlConnection connection_;
};

} // namespace

// Two kinds of failure are treated differently. A database that is missing or does not open
// raises, because the connection is made outside the try block; a failed store is only logged as a
// warning, so the caller carries on as if it had succeeded.
void TCentralServerClient::SaveOption(const QString &userName, const QString &paramName, const QString &value)
{
    OptionsConnection connection;
    try {
        const platform::WriteSection writing;
        store::StoreOption(*connection, userName, paramName, value);
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError,
                 {QStringLiteral("function TOskam.SaveOption.SaveOption"), platform::errorMessage(e)});
    }
}

// Raises when the database cannot be opened, as SaveOption does. A failed read is logged and gives
// a null string, so the caller goes on without a value.
QString TCentralServerClient::ReadOption(const QString &userName, const QString &paramName)
{
    OptionsConnection connection;
    try {
        return store::ReadOption(*connection, userName, paramName);
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_WARNING_TYPE, EventCategory::Database, EventId::DatabaseError,
                 {QStringLiteral("function TOskam.ReadOption"), platform::errorMessage(e)});
    }
    return QString();
}

// Writes the upload packet of one day to out and gives the number of rows in it. On failure it
// logs, then raises a platform::Exception with the same message; out may already hold part of a
// packet, which the caller has to discard.
int TCentralServerClient::GetXMLData(qint32 day, const QString &programVersion, QIODevice &out) const
{
    try {
        // ReadOption opens and closes a connection of its own, so it is finished before the
        // connection for the packet is opened.
        const TArmInfo arm = CurrentArmInfo(ReadOption(store::kCommonUser, store::kOptionLastChange));
        OptionsConnection connection;
        return WriteUploadPacket(out, *connection, day, programVersion, platform::fromCp1251(xoqn_), numLocale_, arm,
                                 [](const QString &message) {
                                     WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                                              {QStringLiteral("[TOskam.GetXMLData]ошибка = ") + message});
                                 });
    } catch (const std::exception &e) {
        const QString message = platform::errorMessage(e);
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.GetXMLData] ошибка = ") + message});
        throw platform::Exception(message);
    }
}

// Sends the next day that has something to upload, searching from day. Gives -1 when there is
// none, -3 on failure, and otherwise the day after the one handled: if the search from 100 finds
// 103, the result is 104, from which the caller can continue.
int TCentralServerClient::ExecutePostDay(const QString &programVersion, qint32 day)
{
    const QString routine = QStringLiteral("TOskam.ExecutePostDay");
    const QString requestPath = QStringLiteral("/save");
    constexpr int kPacketAttempts = 9;
    try {
        const QByteArray query = ExchangeQuery(programVersion);
        qint32 found = 0;
        {
            // The block closes this connection before the packet is built and sent, so it is not
            // held open during the transfer.
            OptionsConnection connection;
            const QVariant first = NextUploadDay(*connection, day);
            if (!first.isValid())
                return -1;
            found = decimal(first.toString());
        }
        // The packet goes to a file as it is read and from there, encoded, to the server: a day
        // of any size is never held whole in memory.
        // It holds carnets in the clear: a file without a name, gone with this process however it
        // ends.
        platform::removeOldTemporaryFiles(platform::dataFolder(), QStringLiteral("upload-??????.xml"));
        QFile packet;
        platform::openUnnamedTempFile(packet);
        int rows = 0;
        // Building the packet is tried up to nine times without a wait in between. The ninth
        // failure is passed on to the outer handler and ends in -3. Sending is outside this loop
        // and is tried once.
        for (int attempt = 1;; ++attempt) {
            try {
                // Rewinds and empties the file, since a failed attempt may have left part of a
                // packet that would otherwise remain in front of or behind the new one.
                if (!packet.seek(0) || !packet.resize(0))
                    throw platform::Exception(QStringLiteral("Не удалось записать пакет: ") + packet.errorString());
                rows = GetXMLData(found, programVersion, packet);
                // Pushes buffered data out now, so that a full disk shows up inside the retry loop
                // and not later while the file is being sent.
                if (!packet.flush())
                    throw platform::Exception(QStringLiteral("Не удалось записать пакет: ") + packet.errorString());
                break;
            } catch (const std::exception &) {
                if (attempt >= kPacketAttempts)
                    throw;
            }
        }
        // A day without rows needs no request; it counts as handled and the search can move past
        // it.
        if (rows == 0)
            return found + 1;

        const QStringList record = serverRecord();
        THttpsConnection connection;
        // Set up by hand and not through setUp, because the query travels in the body here: the
        // object path has no question mark and the key does not appear in the address.
        connection.SetServerName(record.at(0));
        connection.SetPort(decimal(record.at(1)));
        connection.SetCertSubject(kSubject);
        connection.SetObjectPath(ServerObjectPath(record.value(2), requestPath));
        // The body is the query followed by the file's content as the value of certBody. The
        // packet was declared before the connection and so outlives it, which matters because the
        // body refers to the file.
        connection.SetRequestBody(UrlEncodedFileBody(query + "&certBody=", packet, true));
        connection.SetResponseLimit(kSaveAnswerLimit);
        if (!connectAndSend(connection, routine, requestPath, true))
            return -3;
        QString answer;
        connection.ReadResponseText(answer);
        WriteLog(EVENTLOG_INFORMATION_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecutePostDay] ответ сервера на отправку = ") + answer});
        if (!answerStatusOk(connection, routine, QStringLiteral("save")))
            return -3;
        // A status that is no number raises and ends in -3, so an unintelligible answer is not
        // taken for an accepted day.
        const qint32 code = decimal(SaveAnswerStatus(answer));
        if (code != 0)
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                     {routine, QStringLiteral("submit certs (Скрипт сообщает об ошибке):"), answer});
        // Status 1 is logged as an error above but still counts as delivered, and the day is
        // passed. Any other non-zero status, such as 2, raises, gives -3 and leaves the day to be
        // sent again.
        if (code != 0 && code != 1)
            throw platform::Exception(QStringLiteral("неприемлемые ошибки в сертификатах"));
        return found + 1;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecutePostDay] ошибка = ") + platform::errorMessage(e)});
        return -3;
    }
}

// Splits one update entry into its parts: "program%/prog.zip*1.5" gives the kind "program", the
// address "/prog.zip", the file name "prog.zip" and the version "1.5". Nothing is validated here;
// ExecuteUpdate checks the file name before using it.
TUpdateEntry ParseUpdateEntry(const QString &entry)
{
    TUpdateEntry result;
    // An entry without a percent sign has no kind, so it gets an empty one and matches none of the
    // archive kinds.
    result.kind = entry.contains(QLatin1Char('%')) ? BeforeNthW(QStringLiteral("%"), entry, 1, 0, true) : QString();
    result.url = WordNW(entry, QStringLiteral("%*"), 2);
    result.fileName = AfterNthW(QStringLiteral("/"), result.url, 0, 0, true);
    result.version = AfterNthW(QStringLiteral("*"), entry, 1, 0, true);
    return result;
}

// Starts the progress count of a download. A negative size means that no length is known; 5000000
// bytes are then assumed so that the bar still moves.
void TCentralServerClient::iSizeResourceExecute(THttpsConnection *, qint32 size)
{
    total_ = size < 0 ? 5000000 : size;
    received_ = 0;
}

// Adds a portion to the count and moves the bar in whole percents times ten: 50 of 200 bytes give
// 25 and then 250, and a complete download gives 1000. With an assumed total the position can pass
// 1000.
void TCentralServerClient::iSizePortionExecute(THttpsConnection *, qint32 bytes)
{
    try {
        received_ += bytes;
        // Data arriving for a resource announced as empty must not reach the integer division
        // below, which would be undefined and usually ends the process.
        if (total_ == 0)
            throw platform::Exception(QStringLiteral("Division by zero"));
        // 64-bit, so that a large download never wraps around to a smaller position.
        const qint64 position = (received_ * 100 / total_) * 10;
        // Limited to the range of a 32-bit integer before the cast, which would otherwise change
        // the value.
        if (window_)
            window_->SetPosition(TThreadWindow::IntToPosition(qint32(qBound(qint64(0), position, qint64(INT_MAX)))));
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.iSizePortionExecute] ошибка = ") + platform::errorMessage(e)});
        // Passed on after logging, so the failure reaches the code that is reading the download.
        throw;
    }
}

// Streams the answer into out, with a progress window if asked. Both callers ignore the result and
// judge the download by answerStatusOk afterwards, which also covers a transfer cut short.
bool TCentralServerClient::readDownload(THttpsConnection &connection, bool withWindow, QIODevice &out)
{
    if (!withWindow)
        return connection.ReadResponseToDevice(out);
    TThreadWindow window;
    window.SetPosition(0);
    // The window is a local object, so this pointer is valid only until the function returns.
    window_ = &window;
    connection.SetOnSizeResource([this](THttpsConnection *sender, qint32 size) { iSizeResourceExecute(sender, size); });
    connection.SetOnSizePortion([this](THttpsConnection *sender, qint32 bytes) { iSizePortionExecute(sender, bytes); });
    // Undoes the wiring however the function is left, also by an exception while reading. It is
    // declared after the window and therefore destroyed before it, so window_ never points to a
    // destroyed window. The connection belongs to the caller and lives on, so its handlers are
    // removed too.
    struct Detach
    {
        TCentralServerClient *self;
        THttpsConnection &connection;
        ~Detach()
        {
            connection.SetOnSizeResource({});
            connection.SetOnSizePortion({});
            self->window_ = nullptr;
        }
    } detach{this, connection};
    return connection.ReadResponseToDevice(out);
}

// Downloads one update entry into DownLoad/ and gives index + 1, the next entry to fetch. Unlike
// the other steps it reports failure by raising. A restorator archive also replaces the Fenrow
// program at once; restorator and support entries are put on the waiting list and their versions
// remembered, while other kinds are only downloaded.
int TCentralServerClient::ExecuteUpdate(const QString &programVersion, qint32 index, const QString &entryText)
{
    const QString routine = QStringLiteral("TOskam.ExecuteUpdate");
    try {
        const TUpdateEntry entry = ParseUpdateEntry(entryText);
        const QByteArray query = ExchangeQuery(programVersion);
        const QString params = platform::fromCp1251(readWholeFile(dataPath(QStringLiteral("params.txt"))));
        WriteLog(EVENTLOG_AUDIT_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecuteUpdate] params.txt = ") + params});
        // The name comes from the server's version document: it must not lead out of DownLoad.
        if (!IsPlainFileName(entry.fileName))
            throw platform::Exception(QStringLiteral("недопустимое имя файла \"%1\"").arg(entry.fileName));
        const QStringList record = serverRecord();
        THttpsConnection connection;
        connection.SetRequestData(query);
        connection.SetServerName(record.at(0));
        connection.SetPort(decimal(record.at(1)));
        connection.SetCertSubject(kSubject);
        // The address from the entry is used as it stands, without the server's base path and
        // without the query, which is given as request data alone.
        connection.SetObjectPath(entry.url);
        connection.SetResponseLimit(platform::sizeLimit::kUpdateArchive);
        if (!connectAndSend(connection, routine, entry.url))
            throw platform::Exception(QStringLiteral("[TOskam.ExecuteUpdate] ошибка получения файла"));

        // This folder has to exist already; ExecuteRestore, in contrast, creates it.
        const QString folder = platform::programFolder() + QStringLiteral("/DownLoad");
        if (!QFileInfo(folder).isDir())
            throw platform::Exception(QStringLiteral("Нет папки %1").arg(folder));
        const QString target = folder + QLatin1Char('/') + entry.fileName;
        // Written as it arrives, and in place only when it came whole.
        QSaveFile file(target);
        // Leaving this function by an exception before commit() discards the temporary file, so an
        // archive downloaded earlier under the same name survives a failed attempt.
        if (!file.open(QIODevice::WriteOnly))
            throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(target, file.errorString()));
        // Archives can be large, so they get the progress window; dictionary files are fetched
        // without one.
        const bool archive = entry.kind == QLatin1String("program") || entry.kind == QLatin1String("restorator")
                             || entry.kind == QLatin1String("support");
        readDownload(connection, archive, file);
        // An error page is no update item: nothing is stored from it.
        if (!answerStatusOk(connection, routine, entry.url))
            throw platform::Exception(QStringLiteral("[TOskam.ExecuteUpdate] ошибка получения файла"));
        // Must come before the steps below, which open the archive by its final name.
        if (!file.commit())
            throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(target, file.errorString()));

        if (entry.kind == QLatin1String("restorator")) {
            // An empty answer can arrive with a good status, so the size is checked separately,
            // before the archive is opened or anything is recorded.
            if (QFileInfo(target).size() == 0)
                throw platform::Exception(QStringLiteral("получен пустой файл \"restorator\""));
            // The updater cannot replace itself: its new program comes out of the archive here.
            // The member is unpacked in pieces straight into the new file, within the updater's bound.
            const platform::ZipReader zip(target, platform::sizeLimit::kUpdateArchive);
            const qint64 member = zip.find(QStringLiteral("Fenrow"));
            // A negative position means that the archive has no such member. The check comes
            // before ReplaceFile, so the installed Fenrow is not touched.
            if (member < 0)
                throw platform::Exception(QStringLiteral("в присланном архиве нет файла Fenrow"));
            platform::ReplaceFile(
                platform::programFolder() + QStringLiteral("/Fenrow"),
                [&zip, member](const platform::InstallSet::ContentWriter &write) {
                    zip.readInPieces(
                        member, platform::sizeLimit::kUpdateArchive,
                        [](qint64 size) {
                            // A member of size zero is treated like a missing one; installing it
                            // would leave an empty file in place of the updater.
                            if (size == 0)
                                throw platform::Exception(QStringLiteral("в присланном архиве нет файла Fenrow"));
                        },
                        write);
                },
                true);
            // Fetched is not installed: the entry waits for the updater, which drops it once installed.
            platform::RecordWaitingUpdate(platform::programFolder(), entryText);
            // Stored after the waiting list entry: if recording that raises, the option keeps its
            // old version and does not claim an update that nobody would install.
            SaveOption(store::kCommonUser, store::kOptionRestoratorZip, entry.version);
            WriteLog(EVENTLOG_SUCCESS, EventCategory::Transfer, EventId::ProgramMessage,
                     {QStringLiteral("файл Fenrow обновлён с сервера")});
        } else if (entry.kind == QLatin1String("support")) {
            // The archive is not opened here, only checked for being empty; its members are
            // unpacked when the updater runs.
            if (QFileInfo(target).size() == 0)
                throw platform::Exception(QStringLiteral("получен пустой файл \"support\""));
            platform::RecordWaitingUpdate(platform::programFolder(), entryText);
            SaveOption(store::kCommonUser, store::kOptionSupportZip, entry.version);
        }
        return index + 1;
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("[TOskam.ExecuteUpdate] ошибка = ") + platform::errorMessage(e);
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage, {text});
        throw platform::Exception(text);
    }
}

// Fetches the stored carnets and saves them, enciphered with the chamber key, where the user
// chooses. Gives -1 on failure and 0 otherwise, also when the user cancels the dialog, so 0 does
// not prove that a file was written.
int TCentralServerClient::ExecuteRestore(const QString &programVersion)
{
    const QString routine = QStringLiteral("TOskam.ExecuteRestore");
    const QString requestPath = QStringLiteral("/restore");
    try {
        const QByteArray query = ExchangeQuery(programVersion);
        const QString params = platform::fromCp1251(readWholeFile(dataPath(QStringLiteral("params.txt"))));
        WriteLog(EVENTLOG_AUDIT_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecuteRestore] params.txt = ") + params});
        const QStringList record = serverRecord();
        THttpsConnection connection;
        setUp(connection, record.at(0), record.at(1), record.value(2), requestPath, query);
        connection.SetResponseLimit(platform::sizeLimit::kAllCarnets);
        if (!connectAndSend(connection, routine, requestPath))
            return -1;
        const QString folder = platform::programFolder() + QStringLiteral("/DownLoad");
        QDir().mkpath(folder);
        // The answer waits deciphered in a file without a name until the user names the file.
        platform::removeOldTemporaryFiles(folder, QStringLiteral("restore-??????.part"));
        QFile received;
        platform::openUnnamedTempFile(received);
        readDownload(connection, true, received);
        if (!answerStatusOk(connection, routine, QStringLiteral("restore")))
            return -1;
        // Closed before the dialog opens, since the user may leave that open for any length of
        // time.
        connection.Close();

        QString path = platform::dialogs().saveFile(QString(), folder + QStringLiteral("/DataFromServer.cod"),
                                                    QStringLiteral("*.cod"));
        // Cancelling is no failure. The received data disappears with its unnamed file and would
        // have to be fetched again.
        if (path.isEmpty())
            return 0;
        // "backup" becomes "backup.cod", while a name with a suffix of its own, such as
        // "backup.txt", is left alone.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".cod");
        QSaveFile file(path);
        // The download left the position at the end of the file; without the rewind there would be
        // nothing to encipher.
        if (!file.open(QIODevice::WriteOnly) || !received.seek(0))
            throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
        // Enciphers from one file into the other. The chosen file is replaced by the commit that
        // follows, so a failure here leaves an existing one intact.
        EncryptCodDevice(received, file, xoqk_);
        if (!file.commit())
            throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
        return 0;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("[TOskam.ExecuteRestore] ошибка = ") + platform::errorMessage(e)});
        return -1;
    }
}

// Builds the query for the project server. With withSecrets false, authKey and expertPassword stay
// in place but empty, which gives a text fit for the log. The user's values are percent-encoded as
// UTF-8, so an ampersand in a password cannot start a new parameter.
QByteArray TCentralServerClient::ProjectQuery(const QString &login, const QString &password, const QString &ownerLogin,
                                const QString &projectId, const QString &expertName, bool withSecrets) const
{
    auto encoded = [](const QString &value) { return UrlEncode(value.toUtf8(), false); };
    return "xoqNumber=" + xoqn_ + "&armNumber=" + QByteArray::number(numLocale_) + "&authKey="
           + (withSecrets ? xoqk_ : QByteArray()) + "&expertName=" + encoded(expertName) + "&expertLogin="
           + encoded(login) + "&expertPassword=" + (withSecrets ? encoded(password) : QByteArray())
           + "&projectOwnerLogin=" + encoded(ownerLogin) + "&projectId=" + encoded(projectId);
}

// Fetches a project into serv.xml; 0 on success, -1 otherwise. The server is the oskam entry of
// hello.xml, so a hello answer must be stored, but params.txt is not needed. Failures to connect
// or send and errors reported by the server are also shown to the user; the rest are only logged.
int TCentralServerClient::GetProject(const QString &, const QString &login, const QString &password, const QString &ownerLogin,
                       const QString &projectId, const QString &expertName)
{
    const QString routine = QStringLiteral("TOskam.GetProject");
    const QString eventRoutine = QStringLiteral("TOskam.GetProject ");
    try {
        const QByteArray query = ProjectQuery(login, password, ownerLogin, projectId, expertName, true);
        const QDomDocument hello = CheckHello(routine, false);
        const QDomElement server = hello.documentElement().firstChildElement(QStringLiteral("oskam"));
        if (server.isNull()) {
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ProtocolNodeMissing,
                     {routine, QStringLiteral("\"hello\"oskam"), QStringLiteral("\\data\\hello.xml")});
            throw platform::Exception(QStringLiteral("Узел oskam не найден"));
        }
        THttpsConnection connection;
        connection.SetServerName(server.attribute(QStringLiteral("host")));
        connection.SetPort(decimal(server.attribute(QStringLiteral("port"))));
        connection.SetUserAgent(QStringLiteral("Dozazi"));
        connection.SetCertSubject(kSubject);
        connection.SetHeaders("Content-Type: text/xml; charset=utf-8");
        connection.SetResponseLimit(kProjectLimit);
        // A redirect is followed as for every GET: the query with the expert's login and password
        // stays behind, only the address the project server names is asked.
        connection.SetObjectPath(ServerObjectPath(server.attribute(QStringLiteral("path")), QString())
                                 + QLatin1Char('?') + QString::fromLatin1(query));
        // Built a second time without the secrets, so the log shows which project was asked for
        // but neither key nor password.
        WriteLog(EVENTLOG_INFORMATION_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QString::fromLatin1(ProjectQuery(login, password, ownerLogin, projectId, expertName, false))});

        // Reads the connection's error when called, so it has to be called directly after the
        // failing step. It returns -1 so that the caller can log, show the message and leave in
        // one statement.
        auto failed = [&](const char *step, const QString &shownStep) {
            const quint32 error = connection.LastError();
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                     {eventRoutine, QLatin1String(step), QStringLiteral("[ErrorCode %1]").arg(error) + SystemErrorText(error)});
            platform::showMessage(platform::MsgKind::Error, shownStep + SystemErrorText(error));
            return -1;
        };
        // The project server expects these pauses before connecting and before sending.
        protocolPause(2000);
        if (!connection.ConnectToHttpsServer(QStringLiteral("GET")))
            return failed("(Syn.ConnectToHttpsServer)", QStringLiteral("ConnectToHttpsServer: "));
        protocolPause(2000);
        if (!connection.SendHttpsRequest())
            return failed("(Syn.SendHttpsRequest)", QStringLiteral("SendHttpsRequest: "));

        QByteArray answer;
        connection.ReadResponseData(answer);
        // Used for the log and the error check; the file is written from the original bytes, so
        // its encoding is not altered.
        const QString text = QString::fromUtf8(answer);
        WriteLog(EVENTLOG_INFORMATION_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                 {eventRoutine, QStringLiteral("проект из oskam: "), text});
        // Evaluated before Close() because it reads the error, status and headers from the
        // connection.
        const bool statusOk = answerStatusOk(connection, routine, QStringLiteral("oskam"));
        connection.Close();
        // An error page is no project: the previous document stays.
        if (!statusOk)
            return -1;
        QString error;
        try {
            error = GetErrorFromServer(text);
        } catch (const std::exception &) {
            // Not XML: no error answer; the project import judges the document.
        }
        if (!error.isEmpty()) {
            WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                     {eventRoutine, QStringLiteral("ошибка из oskam: "), error});
            // This text goes to the screen and not through the event log, so secrets that the
            // server may have echoed are masked here explicitly.
            platform::showMessage(platform::MsgKind::Error, MaskSecrets(error));
            return -1;
        }
        SaveWorkerFile(dataPath(QStringLiteral("serv.xml")), answer);
        return 0;
    } catch (const std::exception &e) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("ошибка TOskam.GetProject = ") + platform::errorMessage(e)});
        return -1;
    }
}
