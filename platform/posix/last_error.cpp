// The last-error code: one per thread. Living in the one platform library of
// the process, it is the same code for the module and the host.
#include "posix_winapi.h"

namespace {
thread_local DWORD last_error = 0;
}

WINPLAT_API void WINAPI SetLastError(DWORD code) {
    last_error = code;
}

WINPLAT_API DWORD WINAPI GetLastError(void) {
    return last_error;
}
