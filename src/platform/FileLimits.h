#pragma once
// Bounds on what the system reads whole into memory, per kind of file. Each is far above the
// largest real file of its kind; a file or member past its bound is refused with a clear error
// before anything of it is allocated or written.
#include <QString>
#include <QtGlobal>

namespace platform::sizeLimit {

inline constexpr qint64 kMiB = 1024 * 1024;

// Identity file, settings and users, dictionaries, update package members: from kilobytes to a
// few megabytes.
inline constexpr qint64 kDataFile = 256 * kMiB;
// Restore data and the export of every carnet: about 1 GB for 100 000 carnets. 4 GiB is also
// the bound of the data-file cipher.
inline constexpr qint64 kAllCarnets = 4096 * kMiB;
// An update archive and each of its members (programs, report templates, help pages): tens of
// megabytes.
inline constexpr qint64 kUpdateArchive = 1024 * kMiB;
// A Word document: each of its parts, and all of them together.
inline constexpr qint64 kWordDocument = 256 * kMiB;

// A project read whole: the server's project document, an RTF project file (tens of kilobytes).
inline constexpr qint64 kProject = 64 * kMiB;

// The message for something past its bound: "<what> больше допустимого размера (N МБ)".
inline QString tooLargeText(const QString &what, qint64 limit)
{
    return QStringLiteral("%1 больше допустимого размера (%2 МБ)").arg(what).arg(limit / kMiB);
}

} // namespace platform::sizeLimit
