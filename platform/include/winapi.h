// The Win32 calls the module and the sample host make. On Win32 they are the
// platform's own; elsewhere our stand-ins in platform/posix provide them.
#pragma once

#ifdef _WIN32
// WinSock 2 before windows.h, which would otherwise bring in WinSock 1.
#include <winsock2.h>

#include <windows.h>
#include "win32_extras.h"
#else
#include "posix_winapi.h"
#include "posix_winuser.h"
#endif
