#pragma once
// Wide text as the database and the blob fields keep it: UTF-16 little-endian code units, with no
// length, terminator or byte-order mark.
#include <QByteArray>
#include <QString>

namespace platform {

// The UTF-16LE bytes of the text (twice as many bytes as characters).
QByteArray toWideBytes(const QString &text);
// The text of UTF-16LE bytes; an odd byte count gains a zero high byte for its last character.
QString fromWideBytes(const QByteArray &bytes);

} // namespace platform
