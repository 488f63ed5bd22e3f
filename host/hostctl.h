// The host's server control library, bound by name at load time.
#pragma once

#include "winapi.h"

#ifdef HOSTCTL_BUILD
#ifdef _WIN32
#define HOSTCTL_API extern "C" __declspec(dllexport)
#else
#define HOSTCTL_API extern "C" __attribute__((visibility("default")))
#endif
#else
#define HOSTCTL_API extern "C"
#endif

// QPiIsServerActive: non-zero when the host's server of that name runs.
HOSTCTL_API int WINAPI QPiIsServerActive(const char* server_name);

// QPiStartServer: asks the host to start the server of that name. The
// result is ignored by every caller.
HOSTCTL_API int WINAPI QPiStartServer(const char* server_name);
