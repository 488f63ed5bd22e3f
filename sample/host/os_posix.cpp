#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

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

FileLock::FileLock(std::FILE* file) : file_(file) {
    locked_ = flock(fileno(file_), LOCK_EX) == 0;
}

FileLock::~FileLock() {
    if (locked_) flock(fileno(file_), LOCK_UN);
}

}  // namespace os
