// WriteLog and WriteDebugLog: whole lines appended to host.log and
// debug.log in the host's directory. Each line goes to the file in a
// single call while the file stays open (log_file.h), so lines from many
// threads never interleave and a crash loses none that was written.
#include <mutex>
#include <string>

#include "host_directory.h"
#include "hostbase_sample.h"
#include "log_file.h"

namespace {

// One lock for both files: it guards the open files, not the writes.
std::mutex log_lock;
LogFile host_log;
LogFile debug_log;

void AppendLine(LogFile& log, const char* file_name, const char* line) {
    std::string whole = std::string(line ? line : "") + "\n";
    std::string path = HostFile(file_name);
    std::lock_guard<std::mutex> hold(log_lock);
    log.Append(path, whole);
}

}  // namespace

// The file calls inside change the thread's last-error code; a caller that
// logs a failure and then reads its code must still find its own.
HOSTBASE_API int WINAPI WriteLog(int /*channel*/, const char* line) {
    const DWORD kept = GetLastError();
    AppendLine(host_log, kHostLogFile, line);
    SetLastError(kept);
    return 1;
}

HOSTBASE_API int WINAPI WriteDebugLog(int /*channel*/, const char* line) {
    const DWORD kept = GetLastError();
    if (HostDebugEnabled()) AppendLine(debug_log, kHostDebugLogFile, line);
    SetLastError(kept);
    return 1;
}
