#include "platform/NamedMutex.h"

#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

QString namedMutexPath(const QString &name)
{
    return namedMutexPath(name, dataFolder());
}

QString namedMutexPath(const QString &name, const QString &folder)
{
    QString safe = name;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                          || u == '.' || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return folder + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

namespace {

// Opens the lock file and tries the lock once: 0 with fd set, or the error number.
quint32 tryLock(const QString &lockPath, int &fd)
{
    const QByteArray path = QFile::encodeName(lockPath);
    // Read-only is enough for flock, so another account can take the mutex over a file it cannot
    // write. Close-on-exec keeps started programs (the worker, the updater) from inheriting it.
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) // with O_CREAT, ENOENT means a missing folder
        return errno == ENOENT ? quint32(kErrorPathNotFound) : windowsErrorFromErrno(errno);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        fd = -1;
        return err == EWOULDBLOCK ? quint32(kErrorAlreadyExists) : windowsErrorFromErrno(err);
    }
    return 0;
}

} // namespace

quint32 createNamedMutex(const QString &name)
{
    int fd = -1;
    // The descriptor stays open on purpose: closing it would release the mutex.
    return tryLock(namedMutexPath(name), fd);
}

NamedMutexLock::~NamedMutexLock()
{
    release();
}

quint32 NamedMutexLock::acquire(const QString &lockPath, int timeoutMilliseconds, int pollMilliseconds,
                                const std::function<void(int)> &pause)
{
    release();
    int waited = 0;
    for (;;) {
        const quint32 result = tryLock(lockPath, fd_);
        if (result != kErrorAlreadyExists)
            return result;
        if (waited >= timeoutMilliseconds)
            return kErrorTimeout;
        pause(pollMilliseconds);
        waited += pollMilliseconds;
    }
}

void NamedMutexLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace platform
