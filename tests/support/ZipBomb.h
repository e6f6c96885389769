#pragma once
// Zip archives that unpack to far more than they weigh, made without ever holding or compressing
// the unpacked bytes: the member is a run of zero bytes, deflated as one compressed block of 1 MiB
// repeated.
#include <QByteArray>

// An archive holding the single member name: size zero bytes (a multiple of 1 MiB, below 4 GiB),
// declared as declaredSize in its headers (the true size when 0).
QByteArray zipOfZeros(const QByteArray &name, quint64 size, quint32 declaredSize = 0);

// The archive with its end record declaring count members (as many on this disk), whatever it
// holds: what a reader sees before it opens the archive. Empty when there is no end record.
QByteArray withDeclaredMembers(const QByteArray &archive, quint16 count);
