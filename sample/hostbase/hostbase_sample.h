// What the sample hostbase offers beyond the host's contract, for the sample
// host and the tests: where its files live and whether it records debug
// lines. Its directory holds strings.txt (the string table), host.log and
// debug.log. By default it is SAMPLE_HOST_DIR when that is set, else the
// directory of the running program; debug lines are recorded when
// SAMPLE_HOST_DEBUG is 1.
#pragma once

#include "hostbase.h"

// Sets the host's directory (ending in a separator or not). Null: default.
HOSTBASE_API void WINAPI HostbaseSetDirectory(const char* directory);

// Records debug lines (non-zero) or drops them (0).
HOSTBASE_API void WINAPI HostbaseSetDebug(int enabled);

// The name of the string table file in the host's directory.
inline constexpr char kHostStringsFile[] = "strings.txt";
inline constexpr char kHostLogFile[] = "host.log";
inline constexpr char kHostDebugLogFile[] = "debug.log";
