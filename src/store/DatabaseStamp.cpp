/*
 * Compares two snapshots of a file's stat data: StampClosed writes one to a side file,
 * ClosedCleanly takes the other at the next open. Both come from fileState, so a change to its
 * format makes existing stamps fail to match. StampClosed has to follow the last write to the
 * database.
 */
#include "store/DatabaseStamp.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace store {

namespace {

QByteArray fileState(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
           + QByteArray::number(qlonglong(st.st_size)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + ' '
           + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qlonglong(st.st_ctim.tv_sec))
           + ' ' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

} // namespace

QString ClosedStampPath(const QString &database)
{
    return database + QStringLiteral(".closed");
}

bool ClosedCleanly(const QString &database)
{
    const QString stamp = ClosedStampPath(database);
    QByteArray kept;
    QFile file(stamp);
    if (file.open(QIODevice::ReadOnly))
        kept = file.read(256);
    file.close();
    QFile::remove(stamp);
    const QByteArray now = fileState(database);
    // A missing stamp and a failed stat both give empty bytes, which must not count as a match.
    return !kept.isEmpty() && kept == now;
}

void StampClosed(const QString &database)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - 1, now.tv_nsec}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(database).constData(), times, 0) != 0)
        return;
    // Taken after utimensat, which itself changes both the modification and the inode change time.
    const QByteArray state = fileState(database);
    if (state.isEmpty())
        return;
    QSaveFile file(ClosedStampPath(database));
    if (file.open(QIODevice::WriteOnly) && file.write(state) == state.size())
        file.commit();
}

} // namespace store
