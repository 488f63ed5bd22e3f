/*
 * A fixed table with no state of its own, used where a failed POSIX call has to be reported
 * through SetLastError.
 */
#include "win32_errors.h"

#include <cerrno>

DWORD Win32ErrorFromErrno(int error_number) {
    switch (error_number) {
        case 0:
            return 0;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
            return ERROR_DISK_FULL;
        default:
            // Every errno not listed above, EIO for example, reads as access denied.
            return ERROR_ACCESS_DENIED;
    }
}
