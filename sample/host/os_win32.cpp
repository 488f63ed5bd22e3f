/*
 * Answers the os interface with Win32 and C runtime calls. A console event reaches the host
 * through one callback pointer, which InstallStopHandlers fills before it registers the handler
 * that reads it. The signal, allocator and stack functions do nothing, so shared code calls them
 * on either platform.
 */
#include <io.h>

#include <cstdlib>

#include "os.h"
#include "winapi.h"

namespace os {

namespace {

void (*stop_callback)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (stop_callback) stop_callback();
        return TRUE;
    }
    return FALSE;
}

HANDLE OsHandle(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

const char* ModuleFileName() {
    return "seclayer.dll";
}

char Separator() {
    return '\\';
}

std::string AbsolutePath(const std::string& path) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // A path that does not fit yields the needed size, not below sizeof full; then, as after a 0,
    // path comes back unchanged.
    return length > 0 && length < sizeof full ? std::string(full) : path;
}

void SetEnvironment(const char* name, const std::string& value) {
    // _putenv_s keeps the C runtime's copy and the process's block in step.
    _putenv_s(name, value.c_str());
}

void UtcTime(std::time_t when, std::tm& utc) {
    gmtime_s(&utc, &when);
}

void InstallStopHandlers(void (*on_stop)()) {
    stop_callback = on_stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The process heap keeps no pool per thread that would need a bound.
void BlockControlSignals() {}

void UnblockControlSignals() {}

void LimitAllocatorPools() {}

void ReleaseUnusedStack() {}

FileLock::FileLock(std::FILE* file) : file_(file) {
    OVERLAPPED whole{};
    // The range from offset 0 covers bytes appended later.
    locked_ = LockFileEx(OsHandle(file_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}

FileLock::~FileLock() {
    OVERLAPPED whole{};
    if (locked_) UnlockFileEx(OsHandle(file_), 0, MAXDWORD, MAXDWORD, &whole);
}

}  // namespace os
