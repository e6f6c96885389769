#include "support/ZipBomb.h"

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr int kChunk = 1024 * 1024;

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// 1 MiB of zeros as raw deflate data that refers to nothing before it (a full flush ends it), so
// it can follow itself any number of times.
QByteArray zeroChunk()
{
    const QByteArray zeros(kChunk, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, kChunk)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = kChunk;
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray zipOfZeros(const QByteArray &name, quint64 size, quint32 declaredSize)
{
    const quint64 chunks = size / kChunk;
    const QByteArray chunk = zeroChunk();
    QByteArray data;
    data.reserve(qsizetype(chunk.size() * chunks + 2));
    const QByteArray zeros(kChunk, '\0');
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), kChunk);
    uLong crc = crc32(0, nullptr, 0);
    for (quint64 i = 0; i < chunks; ++i) {
        data += chunk;
        crc = crc32_combine(crc, chunkCrc, kChunk);
    }
    data.append("\x03\x00", 2); // an empty final block
    const quint32 declared = declaredSize ? declaredSize : quint32(size);

    // From "version needed" to "extra field length": the same in both headers.
    const auto common = [&](QByteArray &out) {
        put16(out, 20);
        put16(out, 0);
        put16(out, 8); // deflate
        put16(out, 0);
        put16(out, 0x21); // 1 January 1980
        put32(out, quint32(crc));
        put32(out, quint32(data.size()));
        put32(out, declared);
        put16(out, quint16(name.size()));
        put16(out, 0);
    };
    QByteArray zip;
    put32(zip, 0x04034b50);
    common(zip);
    zip += name;
    zip += data;

    const quint32 central = quint32(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20); // made by
    common(zip);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    put32(zip, 0);
    zip += name;
    const quint32 centralSize = quint32(zip.size()) - central;

    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, centralSize);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}
