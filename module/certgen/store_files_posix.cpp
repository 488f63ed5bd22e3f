// POSIX file operations of a generation.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store_files.h"

bool RemoveStoreFile(const char* path) {
    return unlink(path) == 0 || errno == ENOENT;
}

bool CreatePrivateFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return close(fd) == 0;
}

bool SyncFile(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

BackupResult BackupStoreFile(const char* path, const char* backup) {
    struct stat status {};
    if (stat(path, &status) != 0)
        return errno == ENOENT ? BackupResult::NoFile : BackupResult::Failed;
    if (!S_ISREG(status.st_mode)) return BackupResult::Failed;
    // A second name for the same file (a symbolic link itself, not its
    // target): path stays in place, so the rename that replaces it later
    // stays atomic.
    return link(path, backup) == 0 ? BackupResult::Made : BackupResult::Failed;
}

bool ReplaceStoreFile(const char* source, const char* target) {
    return rename(source, target) == 0;
}

void SyncDirectory(const char* directory) {
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void SeedRandomFromScreen() {}

#endif
