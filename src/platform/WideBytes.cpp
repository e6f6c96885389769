/*
 * Converts unit by unit without checking surrogate pairs, so zeros and lone surrogates survive the
 * way there and back.
 */
#include "platform/WideBytes.h"

#include <QtEndian>

namespace platform {

QByteArray toWideBytes(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), out.data() + 2 * i);
    return out;
}

QString fromWideBytes(const QByteArray &bytes)
{
    const qsizetype whole = bytes.size() / 2;
    // Rounded up: 5 bytes make 3 characters, two from whole pairs and the last from the fifth
    // byte.
    QString out((bytes.size() + 1) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < whole; ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    if (bytes.size() % 2 != 0)
        out[whole] = QChar(ushort(uchar(bytes.back())));
    return out;
}

} // namespace platform
