/*
 * Works out the host's directory afresh on each call: an override from HostbaseSetDirectory wins,
 * then a non-empty SAMPLE_HOST_DIR, then the running program's directory. The lock keeps the
 * override's flag and text in step, while the debug switch is a separate atomic.
 */
#include "host_directory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hostbase_sample.h"

namespace {

std::mutex directory_lock;
std::string directory_override;
bool has_override = false;
// -1 leaves the choice to SAMPLE_HOST_DEBUG; 0 or 1 overrides it.
std::atomic<int> debug_override{-1};

std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += kDirectorySeparator;
    return dir;
}

std::string ProgramDirectory() {
    char name[1024] = {};
    GetModuleFileNameA(nullptr, name, sizeof name);
    char* cut = std::strrchr(name, '\\');
    if (!cut) cut = std::strrchr(name, '/');
    if (!cut) return std::string();
    // Cuts after the separator: "/opt/host/app" gives "/opt/host/".
    cut[1] = '\0';
    return name;
}

}  // namespace

std::string HostDirectory() {
    std::lock_guard<std::mutex> hold(directory_lock);
    if (has_override) return directory_override;
    if (const char* env = std::getenv("SAMPLE_HOST_DIR"); env && *env) return WithSeparator(env);
    return ProgramDirectory();
}

std::string HostFile(const char* name) {
    return HostDirectory() + name;
}

bool HostDebugEnabled() {
    int forced = debug_override.load();
    if (forced >= 0) return forced != 0;
    const char* env = std::getenv("SAMPLE_HOST_DEBUG");
    return env && std::strcmp(env, "1") == 0;
}

HOSTBASE_API void WINAPI HostbaseSetDirectory(const char* directory) {
    std::lock_guard<std::mutex> hold(directory_lock);
    // Kept apart from the text, since "" is an override too: HostFile then gives bare names.
    has_override = directory != nullptr;
    directory_override = directory ? WithSeparator(directory) : std::string();
}

HOSTBASE_API void WINAPI HostbaseSetDebug(int enabled) {
    debug_override = enabled ? 1 : 0;
}
