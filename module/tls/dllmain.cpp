#include "startup.h"
#include "winapi.h"

namespace {

// The loader follows a refused attach with a detach; only a successful
// start-up is ever followed by shut-down.
bool started = false;

}  // namespace

// The library entry point: start-up on process attach (a failure makes the
// load fail), shut-down on process detach; thread notifications change
// nothing.
extern "C"
#ifndef _WIN32
    __attribute__((visibility("default")))
#endif
    BOOL WINAPI
    DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            started = ModuleStartup(instance) != FALSE;
            return started ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            if (started) ModuleShutdown();
            started = false;
            return TRUE;
        default:
            return TRUE;
    }
}
