// CreateDirectoryA: one directory, no parents. Owner-only, since the store
// directory holds the private key and the scrambled pass phrase.
#include <sys/stat.h>

#include <cerrno>

#include "posix_winapi.h"
#include "win32_errors.h"

WINPLAT_API BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID /*security_attributes*/) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(path, 0700) == 0) return TRUE;
    // A missing parent is a missing path on Win32, not a missing file.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return FALSE;
}
