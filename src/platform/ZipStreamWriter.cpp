#include "platform/ZipStreamWriter.h"

#include "platform/LittleEndian.h"

#include <zlib.h>

#include <limits>

namespace platform {

namespace {

constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kDataDescriptor = 0x08074b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint16 kVersion = 20;          // deflate
constexpr quint16 kFlags = 0x0008 | 0x0800; // sizes in the data descriptor; UTF-8 name
constexpr quint16 kDeflated = 8;
constexpr qsizetype kOutPiece = 64 * 1024;

using platform::appendLe16;
using platform::appendLe32;

// MS-DOS time and date of the member, as zip keeps them.
quint16 dosTime(const QTime &t)
{
    return quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

quint16 dosDate(const QDate &d)
{
    return d.year() < 1980 ? quint16((1 << 5) | 1) : quint16(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
}

} // namespace

struct ZipStreamWriter::State
{
    QByteArray name;
    std::function<void(const QByteArray &)> sink;
    z_stream z{};
    bool zOpen = false;
    bool finished = false;
    quint16 time = 0;
    quint16 date = 0;
    quint32 crc = 0;
    quint64 plainSize = 0;
    quint64 packedSize = 0;
    quint64 written = 0; // bytes given to the sink
    QByteArray out;      // the deflater's output, one buffer for every piece

    // The fields both headers of the member share: version needed, flags, method, time, date.
    void putEntryFields(QByteArray &out) const
    {
        appendLe16(out, kVersion);
        appendLe16(out, kFlags);
        appendLe16(out, kDeflated);
        appendLe16(out, time);
        appendLe16(out, date);
    }

    void pass(const QByteArray &bytes)
    {
        written += quint64(bytes.size());
        if (written > std::numeric_limits<quint32>::max())
            throw EZipError(QStringLiteral("Архив больше 4 ГБ"));
        sink(bytes);
    }

    // Runs the deflater over what it was given, passing on what it makes.
    void deflateAll(int flush)
    {
        int result = Z_OK;
        do {
            // The room of the last piece again, unless the sink kept that piece.
            out.resize(kOutPiece);
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            result = ::deflate(&z, flush);
            if (result == Z_STREAM_ERROR)
                throw EZipError(QStringLiteral("Ошибка сжатия"));
            const qsizetype made = out.size() - qsizetype(z.avail_out);
            if (made > 0) {
                packedSize += quint64(made);
                out.resize(made);
                pass(out);
            }
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
};

ZipStreamWriter::ZipStreamWriter(const QString &memberName, std::function<void(const QByteArray &)> sink, int level,
                                 const QDateTime &modified)
    : d(std::make_unique<State>())
{
    d->name = memberName.toUtf8();
    d->sink = std::move(sink);
    d->time = dosTime(modified.time());
    d->date = dosDate(modified.date());
    d->crc = quint32(crc32(0, nullptr, 0));
    // Raw deflate (negative window bits): zip keeps no zlib header.
    if (deflateInit2(&d->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError(QStringLiteral("Не удалось подготовить сжатие"));
    d->zOpen = true;

    QByteArray header;
    appendLe32(header, kLocalHeader);
    d->putEntryFields(header);
    appendLe32(header, 0); // checksum and sizes: in the data descriptor
    appendLe32(header, 0);
    appendLe32(header, 0);
    appendLe16(header, quint16(d->name.size()));
    appendLe16(header, 0);
    header += d->name;
    d->pass(header);
}

ZipStreamWriter::~ZipStreamWriter()
{
    if (d->zOpen)
        deflateEnd(&d->z);
}

void ZipStreamWriter::write(const QByteArray &data)
{
    write(data.constData(), data.size());
}

void ZipStreamWriter::write(const char *data, qsizetype size)
{
    if (d->finished)
        throw EZipError(QStringLiteral("Архив уже закрыт"));
    constexpr qsizetype piece = 1 << 30; // zlib counts in uInt
    for (qsizetype done = 0; done < size;) {
        const qsizetype len = std::min(piece, size - done);
        const auto *bytes = reinterpret_cast<const Bytef *>(data + done);
        d->crc = quint32(crc32(d->crc, bytes, uInt(len)));
        d->plainSize += quint64(len);
        if (d->plainSize > std::numeric_limits<quint32>::max())
            throw EZipError(QStringLiteral("Файл в архиве больше 4 ГБ"));
        d->z.next_in = const_cast<Bytef *>(bytes);
        d->z.avail_in = uInt(len);
        d->deflateAll(Z_NO_FLUSH);
        done += len;
    }
}

void ZipStreamWriter::finish()
{
    if (d->finished)
        return;
    d->z.next_in = nullptr;
    d->z.avail_in = 0;
    d->deflateAll(Z_FINISH);
    deflateEnd(&d->z);
    d->zOpen = false;
    d->finished = true;

    QByteArray tail;
    appendLe32(tail, kDataDescriptor);
    appendLe32(tail, d->crc);
    appendLe32(tail, quint32(d->packedSize));
    appendLe32(tail, quint32(d->plainSize));
    const quint64 directoryAt = 30 + quint64(d->name.size()) + d->packedSize + 16;

    appendLe32(tail, kCentralHeader);
    appendLe16(tail, kVersion); // made by
    d->putEntryFields(tail);
    appendLe32(tail, d->crc);
    appendLe32(tail, quint32(d->packedSize));
    appendLe32(tail, quint32(d->plainSize));
    appendLe16(tail, quint16(d->name.size()));
    appendLe16(tail, 0); // extra field
    appendLe16(tail, 0); // comment
    appendLe16(tail, 0); // disk
    appendLe16(tail, 0); // internal attributes
    appendLe32(tail, 0); // external attributes
    appendLe32(tail, 0); // the local header's offset: the member is the first
    tail += d->name;
    const quint64 directorySize = 46 + quint64(d->name.size());

    appendLe32(tail, kEndOfDirectory);
    appendLe16(tail, 0);
    appendLe16(tail, 0);
    appendLe16(tail, 1);
    appendLe16(tail, 1);
    appendLe32(tail, quint32(directorySize));
    appendLe32(tail, quint32(directoryAt));
    appendLe16(tail, 0);
    d->pass(tail);
}

} // namespace platform
