#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files.h"
#include "posix_durable_file.h"

namespace files {

std::FILE* OpenPrivateForAppend(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "ab");
    if (file == nullptr) close(fd);
    return file;
}

void MakePrivate(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        chmod(path.c_str(), status.st_mode & S_IRWXU);
}

std::FILE* OpenAnonymous(const std::string& directory) {
    std::string pattern = directory + ".spool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp makes the file 0600; unlinked at once, it has no name left
    // for a crash to leave behind.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name.data());
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

long long Length(std::FILE* file) {
    struct stat status {};
    if (std::fflush(file) != 0 || fstat(fileno(file), &status) != 0) return -1;
    return static_cast<long long>(status.st_size);
}

bool Sync(std::FILE* file) {
    return std::fflush(file) == 0 && DurableSyncFile(fileno(file));
}

bool Truncate(std::FILE* file, long long length) {
    // What the stream still buffers belongs to the failed write: drop it.
    std::fflush(file);
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0 &&
           DurableSyncFile(fileno(file));
}

Copy AppendInSystem(std::FILE* from, std::FILE* into, long long size) {
    if (std::fflush(from) != 0 || std::fflush(into) != 0) return Copy::kFailed;
    int in = fileno(from);
    int out = fileno(into);
    // copy_file_range refuses a file open for appending; the caller holds
    // the file's lock, so writing at its end is the same.
    int flags = fcntl(out, F_GETFL);
    if (flags < 0) return Copy::kUnsupported;
    struct stat status {};
    if (fstat(out, &status) != 0) return Copy::kFailed;
    if ((flags & O_APPEND) != 0 && fcntl(out, F_SETFL, flags & ~O_APPEND) != 0)
        return Copy::kUnsupported;
    loff_t in_at = 0;
    loff_t out_at = status.st_size;
    Copy result = Copy::kDone;
    while (in_at < size) {
        ssize_t n = copy_file_range(in, &in_at, out, &out_at, static_cast<size_t>(size - in_at), 0);
        if (n > 0) continue;
        bool unsupported = n < 0 && in_at == 0 &&
                           (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                            errno == EINVAL || errno == EBADF);
        result = unsupported ? Copy::kUnsupported : Copy::kFailed;
        break;
    }
    if ((flags & O_APPEND) != 0 && fcntl(out, F_SETFL, flags) != 0 && result == Copy::kDone)
        result = Copy::kFailed;
    // The stream's own idea of its position is stale now; appending ignores it.
    return result;
}

bool SyncDirectory(const std::string& directory) {
    return DurableSyncDirectory(directory.c_str()) != 0;
}

void KeepRunningAtFileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace files
