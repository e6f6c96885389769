/*
 * Translates in two steps. The first switch maps errno values with a Windows counterpart and
 * returns at once, and the second decides whether a value left over may pass through as it is.
 */
#include "platform/SystemError.h"

#include <cerrno>

namespace platform {

quint32 windowsErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EBUSY:
    case ETXTBSY:
        return kErrorSharingViolation;
    case EINVAL:
        return kErrorInvalidParameter;
    case EPIPE:
        return kErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case EEXIST:
        return kErrorAlreadyExists;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EIO:
        return kErrorIoDevice;
    default:
        break;
    }
    // Only values the first switch did not map get here. On Linux ESRCH is 3, which a caller would
    // read as kErrorPathNotFound, so it becomes 1117; a value that matches none of these cases
    // keeps its number.
    switch (quint32(err)) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorTooManyOpenFiles:
    case kErrorAccessDenied:
    case kErrorNotEnoughMemory:
    case kErrorSharingViolation:
    case kErrorInvalidParameter:
    case kErrorBrokenPipe:
    case kErrorDiskFull:
    case kErrorInvalidName:
    case kErrorAlreadyExists:
    case kErrorFilenameTooLong:
        return kErrorIoDevice;
    default:
        return quint32(err);
    }
}

} // namespace platform
