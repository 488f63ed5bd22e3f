#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool SyncDirectory(const std::string& directory) {
    return DurableSyncDirectory(directory.c_str()) != 0;
}

void KeepRunningAtFileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace files
