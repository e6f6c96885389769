/*
 * Puts a recorder in place of the platform's event sink and hands out copies of what it has
 * collected. The recorder's mutex guards the list, so events can be written on one thread while
 * another reads. Sinks that overlap must end in reverse order, as each puts back the one it found.
 */
#include "support/CapturingEventSink.h"

#include <QMutex>

class CapturingEventSink::Recorder : public platform::EventSink
{
public:
    void write(const platform::Event &event) override
    {
        QMutexLocker lock(&mutex);
        events.append(event);
    }

    mutable QMutex mutex;
    QList<platform::Event> events;
};

CapturingEventSink::CapturingEventSink()
    : recorder_(std::make_shared<Recorder>()), previous_(platform::eventSink())
{
    platform::setEventSink(recorder_);
}

CapturingEventSink::~CapturingEventSink()
{
    platform::setEventSink(previous_);
}

QList<platform::Event> CapturingEventSink::events() const
{
    QMutexLocker lock(&recorder_->mutex);
    return recorder_->events;
}

QList<platform::Event> CapturingEventSink::eventsWithId(quint32 id) const
{
    QList<platform::Event> found;
    // Walks a copy taken under the lock, so the lock is not held during the search.
    for (const platform::Event &event : events())
        if (event.id == id)
            found.append(event);
    return found;
}

void CapturingEventSink::clear()
{
    QMutexLocker lock(&recorder_->mutex);
    recorder_->events.clear();
}
