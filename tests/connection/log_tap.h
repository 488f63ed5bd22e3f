// A host whose log calls leave a last-error code of their own behind, as a
// host's file calls on Win32 do (opening an existing log file: 183). The
// module sets a failure's code after logging it, so the host still reads the
// module's code right after the call; with this host the tests see that
// order on every platform.
#pragma once

#include "winapi.h"

namespace connection_testing {

// The code every WriteLog and WriteDebugLog leaves behind.
inline constexpr DWORD kLogCallsCode = 183;

// Puts the log calls that the module (or this program, for the module's
// code linked in) makes into hostbase behind the ones here: each still
// writes its line through hostbase, then sets kLogCallsCode. On POSIX this
// program's own WriteLog and WriteDebugLog already stand in front of
// hostbase's for every module, and the call does nothing. True when the
// log calls are tapped.
bool TapHostLogs(HMODULE module);

}  // namespace connection_testing
