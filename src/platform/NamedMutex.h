#pragma once
// A named mutex between processes: an exclusive flock on <data folder>/<name>.lock. The lock is
// held until the process ends; the kernel releases it when the process dies.
#include <QString>
#include <QtGlobal>

namespace platform {

// The lock file of a mutex name: characters outside [A-Za-z0-9._-] become "_".
QString namedMutexPath(const QString &name);

// Takes the mutex without waiting. 0: this call took it; 183 (kErrorAlreadyExists): it is held,
// by another process or by an earlier call of this one; any other number: the lock file could not
// be opened or locked (a Windows number from windowsErrorFromErrno).
quint32 createNamedMutex(const QString &name);

} // namespace platform
