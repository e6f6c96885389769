/*
 * Passes each event to the current sink and holds the default one, which renders it as text and
 * sends it to syslog. writeEvent() takes the installed sink, or the syslog sink when none is
 * installed, and calls it outside sinkMutex. That mutex guards the installed pointer alone, so a
 * sink has to do its own locking.
 */
#include "platform/EventLog.h"

#include "platform/MessageCatalogue.h"

#include <QMutex>

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

class SyslogSink : public EventSink
{
public:
    void write(const Event &event) override
    {
        // Rendered before the lock is taken, so the catalogue lookup does not hold up other
        // writers.
        const QByteArray text = syslogText(event, cachedMessage(messageCataloguePath(), event.id)).toUtf8();
        // openlog keeps the ident pointer and the settings are process-wide: one event at a time,
        // and the log stays open until an event of another source comes.
        QMutexLocker lock(&mutex_);
        const QByteArray ident = event.source.toUtf8();
        if (!open_ || ident != ident_) {
            // The old log is closed before ident_ changes, because syslog still points into that
            // buffer until then.
            if (open_)
                closelog();
            ident_ = ident;
            openlog(ident_.constData(), LOG_PID, LOG_USER);
            open_ = true;
        }
        // The text goes in as an argument, so a percent sign in an event is not read as a format
        // directive.
        syslog(syslogPriority(event.type), "%s", text.constData());
    }

private:
    QMutex mutex_;
    QByteArray ident_;
    bool open_ = false;
};

QMutex sinkMutex;
std::shared_ptr<EventSink> installedSink;

std::shared_ptr<EventSink> defaultSink()
{
    static const std::shared_ptr<EventSink> sink = std::make_shared<SyslogSink>();
    return sink;
}

} // namespace

void setEventSink(std::shared_ptr<EventSink> sink)
{
    QMutexLocker lock(&sinkMutex);
    installedSink = std::move(sink);
}

std::shared_ptr<EventSink> eventSink()
{
    QMutexLocker lock(&sinkMutex);
    return installedSink;
}

void writeEvent(const Event &event) noexcept
{
    try {
        // This copy keeps the sink alive through write() even if another thread replaces it
        // meanwhile.
        std::shared_ptr<EventSink> sink = eventSink();
        if (!sink)
            sink = defaultSink();
        sink->write(event);
    } catch (...) {
        // Logging must never disturb the caller.
    }
}

namespace {

QString lookUpLoginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    // A user without an entry gives return code 0 and a null result, hence both checks.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace

QString currentLoginName()
{
    // The effective user does not change while the process runs; looked up once.
    static const QString name = lookUpLoginName();
    return name;
}

QString syslogText(const Event &event, const QString &catalogueText)
{
    // Category 3, id 31 and strings a, b give "[3] 0x0000001f: a | b". The strings are put in
    // last, so a "%1" inside them stays as it is.
    QString text = QStringLiteral("[%1] 0x%2: %3")
                       .arg(event.category)
                       .arg(event.id, 8, 16, QLatin1Char('0'))
                       .arg(event.strings.join(QStringLiteral(" | ")));
    if (!catalogueText.isEmpty())
        text += QStringLiteral(" — ") + catalogueText;
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxSyslogTextBytes)
        return text;
    const QByteArray note = QStringLiteral(" … [текст события сокращён: %1 байт из %2]")
                                .arg(kMaxSyslogTextBytes)
                                .arg(utf8.size())
                                .toUtf8();
    // The note's own bytes count towards the limit. In UTF-8 a continuation byte has the top bits
    // 10: if a two-byte letter fills bytes 99 and 100 and keep is 100, it steps back to 99 and the
    // whole letter goes.
    qsizetype keep = kMaxSyslogTextBytes - note.size();
    while (keep > 0 && (uchar(utf8.at(keep)) & 0xC0) == 0x80) // not inside a character
        --keep;
    utf8.truncate(keep);
    return QString::fromUtf8(utf8 + note);
}

// Success, information and unknown types share the default, LOG_INFO.
int syslogPriority(quint16 type)
{
    switch (type) {
    case EventError:
        return LOG_USER | LOG_ERR;
    case EventWarning:
    case EventAuditFailure:
        return LOG_USER | LOG_WARNING;
    case EventAuditSuccess:
        return LOG_USER | LOG_NOTICE;
    default:
        return LOG_USER | LOG_INFO;
    }
}

} // namespace platform
