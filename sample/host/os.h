// What else differs between the platforms for the sample host, kept in
// os_posix.cpp and os_win32.cpp.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace os {

// The module's file name as the build makes it.
const char* ModuleFileName();

// The platform's path separator.
char Separator();

// The full path of a directory or file (it need not exist).
std::string AbsolutePath(const std::string& path);

// Sets a variable in this process's environment (and its children's).
void SetEnvironment(const char* name, const std::string& value);

void UtcTime(std::time_t when, std::tm& utc);

// Calls on_stop (from any thread) at SIGINT or SIGTERM, or at a console
// Ctrl+C, Ctrl+Break or close. on_stop must be async-signal-safe.
void InstallStopHandlers(void (*on_stop)());

// The host's control signals (POSIX: SIGHUP, SIGINT, SIGTERM) are meant
// for the thread that waits for a stop or a reload. Blocked here in the
// calling thread and so in every thread it starts from then on: a handler
// run on a connection's thread would end a receive that has a timeout
// (never restarted) and with it the connection. Nothing to do on Win32,
// whose console handler runs on a thread of its own.
void BlockControlSignals();
// Lets them reach the calling thread again.
void UnblockControlSignals();

// Bounds the memory allocator's per-thread pools to two per core the
// process may run on. Most connection threads wait for their client; a pool
// for each of them (by default up to eight per core of the machine) costs
// memory on every idle connection and saves no time. Left as it is when the
// administrator set MALLOC_ARENA_MAX.
void LimitAllocatorPools();

// Gives the system back the pages of the calling thread's stack below the
// part it uses now: a TLS handshake's deep calls touch far more of it than
// a thread waiting for its client needs, and the pages would stay with the
// thread however long it waits. Nothing on Win32.
void ReleaseUnusedStack();

// An exclusive lock on an open file, held for the object's lifetime, so
// that other processes appending to the same file wait their turn.
class FileLock {
  public:
    explicit FileLock(std::FILE* file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    std::FILE* file_;
    bool locked_ = false;
};

}  // namespace os
