#pragma once
// A zip archive of one member written front to back while its data is still being made, for data
// too large to hold in memory (the export of all carnets). The member is deflated; its checksum
// and sizes follow the data in a data descriptor and stand in the central directory, so nothing
// written is ever sought back to and the archive can go straight through a stream cipher. Any zip
// reader opens it. No zip64: a member or archive beyond 4 GiB raises EZipError.
#include "platform/ZipMember.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class ZipStreamWriter
{
public:
    // sink takes every piece of the archive in order. level: zlib's deflate level (1 to 9).
    ZipStreamWriter(const QString &memberName, std::function<void(const QByteArray &)> sink, int level = 6,
                    const QDateTime &modified = QDateTime::currentDateTime());
    ~ZipStreamWriter();
    ZipStreamWriter(const ZipStreamWriter &) = delete;
    ZipStreamWriter &operator=(const ZipStreamWriter &) = delete;

    // The next bytes of the member.
    void write(const QByteArray &data);
    void write(const char *data, qsizetype size);
    // Ends the member and writes the central directory; nothing may be written after it.
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace platform
