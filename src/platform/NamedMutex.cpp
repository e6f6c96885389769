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
    QString safe = name;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                          || u == '.' || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return dataFolder() + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

quint32 createNamedMutex(const QString &name)
{
    const QByteArray path = QFile::encodeName(namedMutexPath(name));
    // Read-only is enough for flock, so another account can take the mutex over a file it cannot
    // write. Close-on-exec keeps started programs (the worker, the updater) from inheriting it.
    int fd;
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
        return err == EWOULDBLOCK ? quint32(kErrorAlreadyExists) : windowsErrorFromErrno(err);
    }
    // The descriptor stays open on purpose: closing it would release the mutex.
    return 0;
}

} // namespace platform
