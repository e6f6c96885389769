#pragma once
// A named mutex between processes: an exclusive flock on <data folder>/<name>.lock. The lock is
// held until the process ends; the kernel releases it when the process dies.
#include <QString>
#include <QtGlobal>

#include <functional>

namespace platform {

// The lock file of a mutex name in folder (the program's data folder unless given): characters
// outside [A-Za-z0-9._-] become "_".
QString namedMutexPath(const QString &name);
QString namedMutexPath(const QString &name, const QString &folder);

// Takes the mutex without waiting. 0: this call took it; 183 (kErrorAlreadyExists): it is held,
// by another process or by an earlier call of this one; any other number: the lock file could not
// be opened or locked (a Windows number from windowsErrorFromErrno).
quint32 createNamedMutex(const QString &name);

// A mutex taken for a while and given back: by release() or when the object goes.
class NamedMutexLock
{
public:
    NamedMutexLock() = default;
    ~NamedMutexLock();
    NamedMutexLock(const NamedMutexLock &) = delete;
    NamedMutexLock &operator=(const NamedMutexLock &) = delete;

    // Takes the mutex whose lock file is lockPath, trying again after each pause(ms) of
    // pollMilliseconds while it is held, until timeoutMilliseconds have passed. 0: taken;
    // 1460 (ERROR_TIMEOUT): still held at the end; another number: the system's error.
    quint32 acquire(const QString &lockPath, int timeoutMilliseconds, int pollMilliseconds,
                    const std::function<void(int)> &pause);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

} // namespace platform
