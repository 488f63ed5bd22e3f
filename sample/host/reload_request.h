// Reload requests from outside the host: SIGHUP on POSIX, as stunnel and
// Postfix take it. Win32 has no such signal; the control channel's reload
// request serves on both platforms.
#pragma once

// Calls on_reload (from a signal handler: it must be async-signal-safe).
void InstallReloadHandler(void (*on_reload)());
