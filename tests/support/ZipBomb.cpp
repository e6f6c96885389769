/*
 * Builds a one-member zip archive by hand: a single 1 MiB chunk of zeros is deflated once, its
 * compressed bytes are repeated, and the zip headers are written around them. The checksum of the
 * whole is combined from the chunk's own, so the unpacked data never has to exist in memory. A
 * second function patches the member counts in the end record of an archive already built.
 */
#include "support/ZipBomb.h"

#include "platform/LittleEndian.h"

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr int kChunk = 1024 * 1024;

using platform::appendLe16;
using platform::appendLe32;

// 1 MiB of zeros as raw deflate data that refers to nothing before it (a full flush ends it), so
// it can follow itself any number of times.
QByteArray zeroChunk()
{
    const QByteArray zeros(kChunk, '\0');
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header and trailer, the form a zip
    // member holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, kChunk)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = kChunk;
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // The full flush ends on a byte boundary and resets the dictionary; without it the repeated
    // copies would not join into one valid stream.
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
        // Extends the checksum by one chunk from the two checksums and the length alone: for 3 MiB
        // this runs three times and reads no data.
        crc = crc32_combine(crc, chunkCrc, kChunk);
    }
    data.append("\x03\x00", 2); // an empty final block
    const quint32 declared = declaredSize ? declaredSize : quint32(size);

    // From "version needed" to "extra field length": the same in both headers.
    const auto common = [&](QByteArray &out) {
        appendLe16(out, 20);
        appendLe16(out, 0);
        appendLe16(out, 8); // deflate
        appendLe16(out, 0);
        appendLe16(out, 0x21); // 1 January 1980
        appendLe32(out, quint32(crc));
        appendLe32(out, quint32(data.size()));
        appendLe32(out, declared);
        appendLe16(out, quint16(name.size()));
        appendLe16(out, 0);
    };
    QByteArray zip;
    appendLe32(zip, 0x04034b50);
    common(zip);
    zip += name;
    zip += data;

    // The central directory starts where the local header, name and data end; the end record below
    // repeats this offset.
    const quint32 central = quint32(zip.size());
    appendLe32(zip, 0x02014b50);
    appendLe16(zip, 20); // made by
    common(zip);
    appendLe16(zip, 0);
    appendLe16(zip, 0);
    appendLe16(zip, 0);
    appendLe32(zip, 0);
    appendLe32(zip, 0);
    zip += name;
    const quint32 centralSize = quint32(zip.size()) - central;

    appendLe32(zip, 0x06054b50);
    appendLe16(zip, 0);
    appendLe16(zip, 0);
    appendLe16(zip, 1);
    appendLe16(zip, 1);
    appendLe32(zip, centralSize);
    appendLe32(zip, central);
    appendLe16(zip, 0);
    return zip;
}

QByteArray withDeclaredMembers(const QByteArray &archive, quint16 count)
{
    const qsizetype end = archive.lastIndexOf("PK\x05\x06");
    // 22 bytes is the fixed part of an end record; a signature with less behind it cannot be
    // patched.
    if (end < 0 || end + 22 > archive.size())
        return {};
    QByteArray out = archive;
    qToLittleEndian<quint16>(count, out.data() + end + 8);
    qToLittleEndian<quint16>(count, out.data() + end + 10);
    return out;
}
