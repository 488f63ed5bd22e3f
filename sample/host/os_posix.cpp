#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "os.h"

namespace os {

namespace {

void (*stop_callback)() = nullptr;

void OnSignal(int) {
    if (stop_callback) stop_callback();
}

}  // namespace

const char* ModuleFileName() {
    return "libseclayer.so";
}

char Separator() {
    return '/';
}

std::string AbsolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

void SetEnvironment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

void UtcTime(std::time_t when, std::tm& utc) {
    gmtime_r(&when, &utc);
}

void InstallStopHandlers(void (*on_stop)()) {
    stop_callback = on_stop;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

namespace {

void MaskControlSignals(int how) {
    sigset_t control;
    sigemptyset(&control);
    for (int number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&control, number);
    pthread_sigmask(how, &control, nullptr);
}

}  // namespace

void BlockControlSignals() {
    MaskControlSignals(SIG_BLOCK);
}

void UnblockControlSignals() {
    MaskControlSignals(SIG_UNBLOCK);
}

void LimitAllocatorPools() {
    if (getenv("MALLOC_ARENA_MAX") != nullptr) return;
    cpu_set_t usable;
    int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    mallopt(M_ARENA_MAX, 2 * (cores > 0 ? cores : 1));
}

void ReleaseUnusedStack() {
    // The stack's usable range, looked up once per thread (the lookup takes
    // a lock and system calls); empty when it cannot be had.
    struct Range {
        std::uintptr_t lowest = 0, highest = 0;
    };
    thread_local Range stack = [] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return Range{};
        void* address = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        bool known = pthread_attr_getstack(&attributes, &address, &size) == 0 &&
                     pthread_attr_getguardsize(&attributes, &guard) == 0;
        pthread_attr_destroy(&attributes);
        const auto base = reinterpret_cast<std::uintptr_t>(address);
        return known ? Range{base + guard, base + size} : Range{};
    }();
    // Room below this frame for the call that releases and its own calls:
    // those pages are in use while it runs.
    constexpr std::uintptr_t kInUseBelow = 2 * 1024;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The frame address, not a local's: a sanitizer may keep locals on a
    // stack of its own, elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here <= stack.lowest + kInUseBelow || here > stack.highest) return;
    std::uintptr_t top = (here - kInUseBelow) & ~(page - 1);
    std::uintptr_t bottom = (stack.lowest + page - 1) & ~(page - 1);
    if (top > bottom) madvise(reinterpret_cast<void*>(bottom), top - bottom, MADV_DONTNEED);
}

FileLock::FileLock(std::FILE* file) : file_(file) {
    locked_ = flock(fileno(file_), LOCK_EX) == 0;
}

FileLock::~FileLock() {
    if (locked_) flock(fileno(file_), LOCK_UN);
}

}  // namespace os
