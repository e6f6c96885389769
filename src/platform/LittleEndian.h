#pragma once
// Little-endian integers appended to a byte buffer, as zip headers store them.
#include <QByteArray>
#include <QtEndian>

namespace platform {

inline void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace platform
