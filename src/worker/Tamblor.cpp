/*
 * Runs one worker request given as a comma-separated line and answers with a line of four numbers.
 * RunTamblor logs the masked request, lets ReadWorkerFields fill a TWorkerRun, passes it to
 * runOperation and hands the result to writeReply. The error handlers read the same TWorkerRun to
 * address a failure reply. Operation codes appear in runOperation, WorkerOperationReplies and
 * ReadWorkerFields, which have to stay in step.
 */
#include "worker/Tamblor.h"

#include "globals/EventIds.h"
#include "globals/StringTools.h"
#include "globals/EventWriter.h"
#include "globals/SecretMasking.h"
#include "platform/Exception.h"
#include "worker/CentralServerClient.h"
#include "worker/uRollback.h"

#include <limits>
#include <memory>

namespace {

// DecimalInteger accepts more than a qint32 holds: 3000000000 passes there and is refused here for
// qint32. For qint64 only DecimalInteger's limits matter.
template<typename T>
T numberField(const QString &commandLine, int n)
{
    const QString text = WorkerField(commandLine, n);
    const qint64 value = DecimalInteger(text);
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return T(value);
}

int runOperation(const TWorkerRun &run)
{
    switch (run.operation) {
    case 1:
        return TRollback(run.dataFile).Rollback(run.number);
    case 2:
    case 3:
    case 5:
        return TCentralServerClient().ExecuteHello(run.programVersion);
    case 4:
        return TCentralServerClient().ExecuteCod(run.programVersion, run.number);
    case 6:
        return TCentralServerClient().ExecuteVersion(run.programVersion, run.number);
    case 7:
        return TCentralServerClient().ExecuteChange(run.programVersion, run.number);
    case 8:
        return TCentralServerClient().ExecutePostDay(run.programVersion, run.number);
    case 9:
        return TCentralServerClient().ExecuteUpdate(run.programVersion, run.number, run.updateEntry);
    case 10:
        return TCentralServerClient().ExecuteRestore(run.programVersion);
    case 12:
        return TCentralServerClient().GetProject(run.programVersion, run.login, run.password, run.ownerLogin, run.projectId,
                                   run.expertName);
    default:
        throw platform::Exception(QStringLiteral("Нет операции %1").arg(run.operation));
    }
}

} // namespace

// Being noexcept, it can be called inside RunTamblor's catch blocks; an exception leaving it would
// end the process.
void WriteLog(quint16 eventType, quint16 category, quint32 eventId, const QStringList &strings) noexcept
{
    WriteEventLog(QString::fromLatin1(kWorkerEventSource), eventType, category, eventId, strings);
}

// Covers the signed and unsigned 32-bit ranges together, -2147483648 to 4294967295, hence the
// 64-bit result. Empty text raises.
qint64 DecimalInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<quint32>::max())
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString WorkerField(const QString &commandLine, int n)
{
    if (n < 1)
        return QString();
    return WordNW(commandLine, QStringLiteral(","), n);
}

// Decides both whether RunTamblor runs the operation and whether a failure is answered; 0 and 11
// get neither.
bool WorkerOperationReplies(quint8 operation)
{
    return (operation >= 1 && operation <= 10) || operation == 12;
}

void ReadWorkerFields(const QString &commandLine, TWorkerRun &run, const std::function<QString()> &readSecret)
{
    // Only the low byte counts: 257 runs operation 1.
    run.operation = quint8(numberField<qint64>(commandLine, 1) & 0xFF);
    run.receiver = numberField<qint64>(commandLine, 2);
    run.message = numberField<qint32>(commandLine, 3);
    // Set before the operation's own fields are read, so a bad field 4 still gets a failure reply.
    run.replyKnown = true;
    switch (run.operation) {
    case 1:
        run.number = numberField<qint32>(commandLine, 4);
        run.dataFile = WorkerField(commandLine, 5);
        break;
    case 2:
    case 3:
    case 5:
    case 10:
        run.programVersion = WorkerField(commandLine, 4);
        break;
    case 4:
    case 6:
    case 7:
    case 8:
        run.number = numberField<qint32>(commandLine, 4);
        run.programVersion = WorkerField(commandLine, 5);
        break;
    case 9:
        run.number = numberField<qint32>(commandLine, 4);
        run.programVersion = WorkerField(commandLine, 5);
        run.updateEntry = WorkerField(commandLine, 6);
        break;
    case 12:
        run.programVersion = WorkerField(commandLine, 4);
        run.login = WorkerField(commandLine, 5);
        run.password = WorkerField(commandLine, 6);
        // A lone "*" fetches the password through readSecret, keeping it off the command line;
        // without a reader the "*" stays.
        if (run.password == QLatin1String("*") && readSecret)
            run.password = readSecret();
        run.ownerLogin = WorkerField(commandLine, 7);
        // Field 8 is read twice: as a number, to raise on text that is no qint32, and as text for
        // GetProject, so "0042" keeps its zeros.
        run.number = numberField<qint32>(commandLine, 8);
        run.projectId = WorkerField(commandLine, 8).trimmed();
        run.expertName = WorkerField(commandLine, 9);
        break;
    default:
        break;
    }
}

// Operation 12 carries the password in field 6. The code is cut to its low byte as in
// ReadWorkerFields, so 268 is masked too.
QString LoggableCommandLine(const QString &commandLine)
{
    if (quint8(WorkerField(commandLine, 1).toLongLong() & 0xFF) != 12)
        return commandLine;
    // Cut the sixth run of characters other than "," out of the text, leaving the rest as it was.
    int field = 0;
    // Successive commas count no field. "12,5,7,1.0,bob,pw,own" becomes "12,5,7,1.0,bob,,own".
    for (qsizetype i = 0; i < commandLine.size();) {
        if (commandLine.at(i) == QLatin1Char(',')) {
            ++i;
            continue;
        }
        qsizetype end = commandLine.indexOf(QLatin1Char(','), i);
        if (end < 0)
            end = commandLine.size();
        if (++field == 6)
            return commandLine.left(i) + commandLine.mid(end);
        i = end;
    }
    return commandLine;
}

// Result -1 for receiver 5 and message 1024 gives "5 1024 -1 2". RunTamblor passes lParam 2 when
// the operation returned and 1 when it raised, which tells a result of 0 from a failure.
QByteArray WorkerReplyLine(qint64 receiver, qint32 message, qint32 wParam, qint32 lParam)
{
    return QByteArray::number(receiver) + ' ' + QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' '
           + QByteArray::number(lParam) + '\n';
}

int RunTamblor(const QString &commandLine, const std::function<QString()> &readSecret,
               const std::function<void(const QByteArray &)> &writeReply)
{
    WriteLog(EVENTLOG_AUDIT_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
             {QStringLiteral("Вход :") + LoggableCommandLine(commandLine)});
    TWorkerRun run;
    try {
        std::function<QString()> readHidden;
        // Stays empty without a reader, because ReadWorkerFields tests it; a wrapper would pass
        // that test and throw when called.
        if (readSecret)
            readHidden = [&readSecret] {
                const QString secret = readSecret();
                HideSecretInLogs(secret);
                return secret;
            };
        ReadWorkerFields(commandLine, run, readHidden);
        // Given in its field, it is as secret.
        HideSecretInLogs(run.password);
        WriteLog(EVENTLOG_SUCCESS, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("используется CertSubjectName = ") + QString::fromLatin1(kWorkerCertSubject)});
        if (!WorkerOperationReplies(run.operation))
            return 0;
        const int result = runOperation(run);
        writeReply(WorkerReplyLine(run.receiver, run.message, result, 2));
    } catch (const std::exception &e) {
        // A bad field 8 raises after the password is read but before the try block hides it, so it
        // is hidden here ahead of logging the error.
        HideSecretInLogs(run.password);
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("Радикальная ошибка :") + platform::errorMessage(e)});
        // Before the receiver and message are read there is no one to reply to; the caller then
        // takes the missing reply as the failure. Codes without a reply get none.
        if (run.replyKnown && WorkerOperationReplies(run.operation))
            writeReply(WorkerReplyLine(run.receiver, run.message, 0, 1));
    } catch (...) {
        WriteLog(EVENTLOG_ERROR_TYPE, EventCategory::Trace, EventId::ProgramMessage,
                 {QStringLiteral("Радикальная ошибка :")});
        if (run.replyKnown && WorkerOperationReplies(run.operation))
            writeReply(WorkerReplyLine(run.receiver, run.message, 0, 1));
    }
    return 0;
}
