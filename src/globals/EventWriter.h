#pragma once
// The system's only logging channel, system error texts, message texts by id, and the named
// mutex that keeps the main program to one running instance.
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Writes events under one event source.
class TzrEventLoggerW
{
public:
    explicit TzrEventLoggerW(const QString &sourceName);
    ~TzrEventLoggerW();
    TzrEventLoggerW(const TzrEventLoggerW &) = delete;
    TzrEventLoggerW &operator=(const TzrEventLoggerW &) = delete;

    const QString &SourceName() const { return sourceName_; }

    // Reports one event with the first `count` strings (at most 65535). Never raises.
    void LogEvent(const QStringList &strings, quint16 eventType, quint16 category, quint32 eventId,
                  int count) noexcept;

private:
    QString sourceName_;
};

// Reports one event under the source with all the strings (possibly none). Never raises.
void WriteEventLog(const QString &source, quint16 eventType, quint16 category, quint32 eventId,
                   const QStringList &strings) noexcept;

// The account the events are attributed to: the effective user's login name, empty when none.
QString CurrentUserSid();

// Text of a Windows error number, ending with "\r\n" like the system's texts; empty when there is
// none. Never raises.
QString SystemErrorText(quint32 code) noexcept;

// Text of message `id` in the message catalogue at modulePath (%VARS% expanded); empty when there
// is none. Never raises.
QString MessageFromModule(const QString &modulePath, quint32 id) noexcept;

// Creates and takes the named mutex for the rest of the process. 0: taken; 183: another instance
// holds it; 1: an exception was raised; any other number: the system's error.
quint32 CreateGlobalMutex(const QString &name);

// The mutex that keeps the main program to one running instance (the updater waits for it).
QString SingleInstanceMutexName();
