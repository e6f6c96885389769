#pragma once
// Zip archives read member by member, and the one-member archive the coded data files use: the
// member is stored without a path, deflated at the maximum level and protected by the traditional
// PKWARE password encryption. Built on libzip; an archive is written through a temporary file
// renamed into place, so a failed save never leaves a half-written archive.
//
// Everything read whole has a bound of its kind (FileLimits.h). A member's size is checked as the
// archive declares it before anything is allocated, and reading stops at it, so a small archive
// that unpacks to gigabytes costs neither the time nor the memory.
#include "platform/Exception.h"
#include "platform/FileLimits.h"
#include "platform/ZipArchiveIo.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Any failure of the archive: unreadable or damaged archive, missing member, wrong password, a
// member or archive larger than its bound.
PELMARO_EXCEPTION(EZipError, Exception);

// A zip archive held in memory for reading.
class ZipReader
{
public:
    // Opens the archive at path, refusing one larger than archiveLimit bytes; the archive stays
    // in its file and a member is read from it when asked for.
    ZipReader(const QString &path, qint64 archiveLimit);
    // An archive given by its bytes; name only names it in messages.
    ZipReader(const QByteArray &bytes, const QString &name);

    qint64 count() const;
    // The member's stored name (as UTF-8 text).
    QString name(qint64 index) const;
    // The index of the member stored as name, found without regard to letter case (the archives
    // were made on a system that ignores it); -1 when there is none.
    qint64 find(const QString &name) const;
    // True when the member is stored as a symbolic link (its content is the link's target).
    bool isLink(qint64 index) const;
    // The member's bytes, decrypted with password when it is encrypted, its checksum verified.
    // A member larger than limit bytes (as declared or as it unpacks) raises EZipError.
    QByteArray read(qint64 index, qint64 limit, const QByteArray &password = QByteArray()) const;
    // The same in pieces of at most a megabyte handed to write, after start has the member's
    // size; nothing of it is held whole. Raises EZipError as read() does, possibly after some
    // pieces were written: the receiver gives them up then.
    void readInPieces(qint64 index, qint64 limit, const std::function<void(qint64 size)> &start,
                      const std::function<void(const char *data, qint64 size)> &write,
                      const QByteArray &password = QByteArray()) const;

private:
    void open(zip_source_t *source, zip_error_t *sourceError);
    [[noreturn]] void fail(const QString &what, zip_error_t *error) const;

    QString path_;
    QByteArray bytes_; // an archive given by its bytes reads from these; kept for its whole life
    zipio::Archive za_;
};

// The bytes of the member `memberName` (found without regard to letter case) of the archive at
// archivePath, at most limit bytes. An encrypted member is decrypted with password; the member's
// checksum is verified. The archive itself may be up to twice the limit (plus a little), as an
// incompressible member grows by the archive's headers.
QByteArray readZipMember(const QString &archivePath, const QString &memberName, const QByteArray &password,
                         qint64 limit = sizeLimit::kDataFile);

// Replaces the file at archivePath by an archive holding the single member memberName with data,
// deflated at level 9 and encrypted with the traditional PKWARE method under password. With
// ownerOnly the file is readable by its owner alone (0600) from the moment it has its name.
void writeZipMember(const QString &archivePath, const QString &memberName, const QByteArray &data,
                    const QByteArray &password, bool ownerOnly = false);

// The bytes of an archive holding the single member memberName with data, deflated at level 9;
// encrypted with the traditional PKWARE method under password when encrypted is set. archivePath
// only names the archive in messages.
QByteArray zipMemberBytes(const QString &memberName, const QByteArray &data, const QByteArray &password,
                          bool encrypted, const QString &archivePath = QString());

} // namespace platform
