#pragma once
// A zip archive holding one file, as the coded data files use it: the member is stored without a
// path, deflated at the maximum level and protected by the traditional PKWARE password encryption.
// Built on libzip, in memory; the archive file is written through a temporary file renamed into
// place, so a failed save never leaves a half-written archive.
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Any failure of the archive: unreadable or damaged archive, missing member, wrong password.
PELMARO_EXCEPTION(EZipError, Exception);

// The bytes of the member `memberName` (found without regard to letter case, as the archives were
// made on a system that ignores it) of the archive at archivePath. An encrypted member is
// decrypted with password; the member's checksum is verified.
QByteArray readZipMember(const QString &archivePath, const QString &memberName, const QByteArray &password);

// Replaces the file at archivePath by an archive holding the single member memberName with data,
// deflated at level 9 and encrypted with the traditional PKWARE method under password.
void writeZipMember(const QString &archivePath, const QString &memberName, const QByteArray &data,
                    const QByteArray &password);

// The bytes of an archive holding the single member memberName with data, deflated at level 9;
// encrypted with the traditional PKWARE method under password when encrypted is set. archivePath
// only names the archive in messages.
QByteArray zipMemberBytes(const QString &memberName, const QByteArray &data, const QByteArray &password,
                          bool encrypted, const QString &archivePath = QString());

} // namespace platform
