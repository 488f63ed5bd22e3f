#include <openssl/crypto.h>

#include "openssl_lifetime.h"
#include "seclayer.h"
#include "startup.h"
#include "winapi.h"

// The library entry point: start-up on process attach (a failure makes the
// load fail), shut-down on process detach; thread notifications change
// nothing.
SECLAYER_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return ModuleStartup(instance);
        case DLL_PROCESS_DETACH:
            // The loader follows a refused attach with a detach too;
            // ModuleShutdown undoes only a successful start-up.
            ModuleShutdown();
            // A non-null reserved pointer means the process is ending.
            if (reserved == nullptr) ReleaseModuleOpenSsl();
            return TRUE;
        case DLL_THREAD_DETACH:
            // libcrypto is linked into this module, so nothing else frees a
            // departing host thread's OpenSSL state (its error queue and
            // the like); the module's own state is untouched.
            OPENSSL_thread_stop();
            return TRUE;
        default:
            return TRUE;
    }
}
