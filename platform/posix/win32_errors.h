// Turns a POSIX errno value into the Win32 error code a caller of the
// stand-ins expects from GetLastError.
#pragma once

#include "posix_winapi.h"

[[nodiscard]] DWORD Win32ErrorFromErrno(int error_number);
