// WriteLog and WriteDebugLog: whole lines appended to host.log and
// debug.log in the host's directory. One lock for both, and each line is
// written with a single call, so lines from many threads never interleave.
#include <cstdio>
#include <mutex>
#include <string>

#include "host_directory.h"
#include "hostbase_sample.h"

namespace {

std::mutex log_lock;

void AppendLine(const char* file_name, const char* line) {
    std::string whole = std::string(line ? line : "") + "\n";
    std::string path = HostFile(file_name);
    std::lock_guard<std::mutex> hold(log_lock);
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(whole.data(), 1, whole.size(), file);
        std::fclose(file);
    }
}

}  // namespace

// The file calls inside change the thread's last-error code; a caller that
// logs a failure and then reads its code must still find its own.
HOSTBASE_API int WINAPI WriteLog(int /*channel*/, const char* line) {
    const DWORD kept = GetLastError();
    AppendLine(kHostLogFile, line);
    SetLastError(kept);
    return 1;
}

HOSTBASE_API int WINAPI WriteDebugLog(int /*channel*/, const char* line) {
    const DWORD kept = GetLastError();
    if (HostDebugEnabled()) AppendLine(kHostDebugLogFile, line);
    SetLastError(kept);
    return 1;
}
