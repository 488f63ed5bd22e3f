// Bounds on a test socket's blocking calls, so that a peer that never
// answers fails a test instead of hanging it.
#pragma once

#include "winapi.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace testing_support {

// Sets SO_RCVTIMEO or SO_SNDTIMEO (option) to the given number of seconds.
inline void LimitSocketWaits(SOCKET socket, int option, int seconds) {
#ifdef _WIN32
    DWORD milliseconds = static_cast<DWORD>(seconds) * 1000;
    setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
#else
    timeval limit{seconds, 0};
    setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit);
#endif
}

}  // namespace testing_support
