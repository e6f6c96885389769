#pragma once
// The system's event log: one event at a time, handed to a replaceable sink. The default sink is
// syslog(3); tests install a sink of their own.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

namespace platform {

// Event types as the log stores them.
enum EventType : quint16 {
    EventSuccess = 0,
    EventError = 1,
    EventWarning = 2,
    EventInformation = 4,
    EventAuditSuccess = 8,
    EventAuditFailure = 16,
};

struct Event
{
    QString source;      // event source, the syslog ident
    quint16 type = 0;    // EventType
    quint16 category = 0;
    quint32 id = 0;      // message id, its text lives in the message catalogue
    QStringList strings; // insertion strings, possibly none
    QString user;        // login name of the writing account, empty when unknown
};

class EventSink
{
public:
    virtual ~EventSink() = default;
    // May be called from any thread; exceptions are caught by writeEvent().
    virtual void write(const Event &event) = 0;
};

// Replaces the sink every event goes to; nullptr restores the syslog sink.
void setEventSink(std::shared_ptr<EventSink> sink);
// The installed sink, nullptr while the syslog sink is in use.
std::shared_ptr<EventSink> eventSink();

// Hands the event to the current sink. Never raises: a failing sink loses the event.
void writeEvent(const Event &event) noexcept;

// Login name of the effective user of the process, empty when it cannot be had.
QString currentLoginName();

// The longest event text the syslog sink sends, in UTF-8 bytes: one datagram to the system log
// must hold it with its header, or the event is lost whole.
inline constexpr qsizetype kMaxSyslogTextBytes = 32 * 1024;

// How the syslog sink renders an event: "[category] 0xID: s1 | s2", followed by " — " and the
// catalogue text of the id when there is one. A longer text than kMaxSyslogTextBytes is cut at a
// character's end and says so at its end, with the length it had.
QString syslogText(const Event &event, const QString &catalogueText);
// syslog priority (facility LOG_USER) for an event type.
int syslogPriority(quint16 type);

} // namespace platform
