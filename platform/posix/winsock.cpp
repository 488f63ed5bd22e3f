// WinSock start-up and the few socket calls whose POSIX form differs.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "posix_winapi.h"
#include "win32_errors.h"

namespace {

std::mutex startup_lock;
int startup_count = 0;         // under startup_lock
bool sigpipe_handled = false;  // under startup_lock
// How many coming WSAStartup calls are to fail; atomic because it is lowered outside startup_lock.
std::atomic<int> failures_to_simulate{0};

// Win32 sockets never raise a signal; a POSIX write to a socket whose peer
// has gone raises SIGPIPE, which would end the host. Left alone when the
// program has chosen a disposition of its own.
void IgnoreSigpipeOnce() {
    if (sigpipe_handled) return;
    // Set before the checks, so an attempt that fails or leaves the disposition alone is not
    // repeated by a later WSAStartup.
    sigpipe_handled = true;
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
    // With SA_SIGINFO the handler is in sa_sigaction, so sa_handler is compared only without it.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Takes one off the counter if it is above zero. A failed exchange reloads left: with a count of 1
// and two callers racing, one gets true and the other then sees 0 and gets false.
[[nodiscard]] bool TakeSimulatedFailure() {
    int left = failures_to_simulate.load();
    while (left > 0)
        if (failures_to_simulate.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

void Describe(WSADATA& data) {
    std::memset(&data, 0, sizeof data);
    data.wVersion = MAKEWORD(1, 1);
    data.wHighVersion = MAKEWORD(1, 1);
    std::strcpy(data.szDescription, "POSIX sockets");
    std::strcpy(data.szSystemStatus, "Running");
}

}  // namespace

WINPLAT_API void PlatformFailWSAStartup(int count) {
    failures_to_simulate.store(count);
}

WINPLAT_API int WINAPI WSAStartup(WORD /*version*/, WSADATA* data) {
    // Fails before the count goes up, so a simulated failure must not be paired with a WSACleanup.
    if (TakeSimulatedFailure()) return WSASYSNOTREADY;
    if (data == nullptr) return WSAEFAULT;
    std::lock_guard guard(startup_lock);
    IgnoreSigpipeOnce();
    ++startup_count;
    Describe(*data);
    return 0;
}

WINPLAT_API int WINAPI WSACleanup(void) {
    std::lock_guard guard(startup_lock);
    // A clean-up without a start-up fails here, which keeps the count from going below zero.
    if (startup_count == 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --startup_count;
    return 0;
}

WINPLAT_API int PlatformWinsockUsers(void) {
    std::lock_guard guard(startup_lock);
    return startup_count;
}

WINPLAT_API int WINAPI closesocket(SOCKET socket) {
    if (close(socket) == 0) return 0;
    // EBADF is picked out because the general table would turn it into ERROR_ACCESS_DENIED.
    SetLastError(errno == EBADF ? WSAENOTSOCK : Win32ErrorFromErrno(errno));
    return SOCKET_ERROR;
}

WINPLAT_API int WINAPI ioctlsocket(SOCKET socket, long command, u_long* argument) {
    if (argument == nullptr) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (command != FIONREAD) {
        SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // FIONREAD stores an int, and the caller's u_long may be wider, so the value goes through a
    // local.
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0) {
        SetLastError(errno == EBADF ? WSAENOTSOCK : Win32ErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    *argument = static_cast<u_long>(waiting);
    return 0;
}
