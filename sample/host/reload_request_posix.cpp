/*
 * Turns SIGHUP into a call of the registered callback.
 */
#include <signal.h>

#include "reload_request.h"

namespace {

void (*reload_callback)() = nullptr;

void OnHangUp(int) {
    if (reload_callback != nullptr) reload_callback();
}

}  // namespace

void InstallReloadHandler(void (*on_reload)()) {
    reload_callback = on_reload;
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    // Restartable system calls interrupted by SIGHUP resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}
