#pragma once
// The exchange worker's run: the command line, the dispatch of the operations, the reply line and
// the worker's event writer.
//
// The command line is one text of comma-separated fields (no program name in front). Field n is the
// n-th run of characters other than ","; an empty field between two commas does not count, and a
// field beyond the last reads as empty text. Fields 1 to 3: operation code (low eight bits),
// receiver, reply message; the fields from 4 on depend on the operation (see TWorkerRun).
//
// The reply is one line "<receiver> <message> <wParam> <lParam>" on stdout: lParam 2 with the
// operation's result, or wParam 0 and lParam 1 when the run failed. Codes 0, 11 and 13 to 255 run
// nothing and print nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// The event source of everything the worker logs.
inline constexpr char kWorkerEventSource[] = "Pelmaro";
// The client certificate subject of every request.
inline constexpr char kWorkerCertSubject[] = "Pelmaro";

// Reports one event under the worker's source (type 0 success, 1 error, 2 warning, 4
// information, 8 audit success). Never raises. Callers never pass a password or the chamber key.
void WriteLog(quint16 eventType, quint16 category, quint32 eventId, const QStringList &strings) noexcept;

// The run state read from the command line. Fields are filled in order, so after a failed read
// the ones read before it keep their values (the reply goes to what is known).
struct TWorkerRun
{
    quint8 operation = 0;
    qint64 receiver = 0;
    qint32 message = 0;
    bool replyKnown = false; // receiver and message were read
    qint32 number = 0;       // server index, last known change, day, item index, start index, project id
    QString programVersion;
    QString dataFile;        // operation 1
    QString updateEntry;     // operation 9
    QString login;           // operation 12
    QString password;        // operation 12: the field holds "*", the value comes from stdin
    QString ownerLogin;      // operation 12
    QString expertName;      // operation 12
    QString projectId;       // operation 12: the project number as typed ("007" stays "007")
};

// A decimal integer from -2^31 to 2^32-1; raises platform::EConvertError otherwise.
qint64 DecimalInteger(const QString &text);

// Field n (from 1) of the command line; empty beyond the last.
QString WorkerField(const QString &commandLine, int n);

// Whether the operation code runs something and replies.
bool WorkerOperationReplies(quint8 operation);

// Reads the fields into run; a number field that is missing or not a decimal integer raises
// platform::EConvertError. readSecret gives the password when field 6 of operation 12 is "*".
void ReadWorkerFields(const QString &commandLine, TWorkerRun &run, const std::function<QString()> &readSecret);

// The command line as it may be logged: operation 12 without the value of field 6.
QString LoggableCommandLine(const QString &commandLine);

// The reply line, with its line end.
QByteArray WorkerReplyLine(qint64 receiver, qint32 message, qint32 wParam, qint32 lParam);

// One whole run: logs the arrival, reads the fields, runs the operation and hands the reply line
// (if any) to writeReply. Never raises; returns the process exit code (always 0).
int RunTamblor(const QString &commandLine, const std::function<QString()> &readSecret,
               const std::function<void(const QByteArray &)> &writeReply);
