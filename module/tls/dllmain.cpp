#include "startup.h"
#include "winapi.h"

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
            return ModuleStartup(instance);
        case DLL_PROCESS_DETACH:
            ModuleShutdown();
            return TRUE;
        default:
            return TRUE;
    }
}
