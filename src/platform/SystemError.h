#pragma once
// Our layers report failures with the Windows error numbers the rest of the system expects
// (callers compare with 183, print them with their text). This turns an errno into one.
#include <QtGlobal>

namespace platform {

// Windows error numbers used by our layers.
inline constexpr quint32 kErrorFileNotFound = 2;
inline constexpr quint32 kErrorPathNotFound = 3;
inline constexpr quint32 kErrorTooManyOpenFiles = 4;
inline constexpr quint32 kErrorAccessDenied = 5;
inline constexpr quint32 kErrorNotEnoughMemory = 8;
inline constexpr quint32 kErrorSharingViolation = 32;
inline constexpr quint32 kErrorInvalidParameter = 87;
inline constexpr quint32 kErrorBrokenPipe = 109;
inline constexpr quint32 kErrorDiskFull = 112;
inline constexpr quint32 kErrorInvalidName = 123;
inline constexpr quint32 kErrorAlreadyExists = 183;
inline constexpr quint32 kErrorFilenameTooLong = 206;
inline constexpr quint32 kErrorIoDevice = 1117;
inline constexpr quint32 kErrorTimeout = 1460;

// The Windows number for an errno; an errno without one is returned unchanged, except those whose
// value is itself one of the numbers above (they would be misread), which become kErrorIoDevice.
quint32 windowsErrorFromErrno(int err);

} // namespace platform
