#pragma once
// Keeps every event written while it lives, instead of sending it to syslog.
#include "platform/EventLog.h"

#include <QList>

#include <memory>

class CapturingEventSink
{
public:
    CapturingEventSink();  // installs itself
    ~CapturingEventSink(); // puts back the sink that was installed before
    CapturingEventSink(const CapturingEventSink &) = delete;
    CapturingEventSink &operator=(const CapturingEventSink &) = delete;

    QList<platform::Event> events() const;
    // The events with that id, in the order written.
    QList<platform::Event> eventsWithId(quint32 id) const;
    void clear();

private:
    class Recorder;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<platform::EventSink> previous_;
};
