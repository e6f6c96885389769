#pragma once
// What every fuzz target shares: an application object for the Qt classes that want one, and no
// event reaching syslog.
#include "platform/EventLog.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

class NullSink : public platform::EventSink
{
public:
    void write(const platform::Event &) override {}
};

inline void setUpOnce()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool sink = (platform::setEventSink(std::make_shared<NullSink>()), true);
    (void)sink;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
