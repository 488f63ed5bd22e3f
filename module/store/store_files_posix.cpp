// POSIX file operations of the store.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix_durable_file.h"
#include "store_files.h"

namespace {

void SleepMilliseconds(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

bool RemoveStoreFile(const char* path) {
    if (!StoreCallAllowed(StoreCall::Remove, path)) return false;
    return unlink(path) == 0 || errno == ENOENT;
}

bool CreatePrivateFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return close(fd) == 0;
}

bool CreatePublicFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return close(fd) == 0;
}

bool SyncFile(std::FILE* file) {
    return DurableSyncFile(fileno(file)) != 0;
}

bool SyncStoreFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = DurableSyncFile(fd) != 0;
    return close(fd) == 0 && synced;
}

BackupResult BackupStoreFile(const char* path, const char* backup) {
    struct stat status {};
    if (stat(path, &status) != 0)
        return errno == ENOENT ? BackupResult::NoFile : BackupResult::Failed;
    if (!S_ISREG(status.st_mode)) return BackupResult::Failed;
    if (!StoreCallAllowed(StoreCall::Backup, backup)) return BackupResult::Failed;
    // A second name for the same file (a symbolic link itself, not its
    // target): path stays in place, so the rename that replaces it later
    // stays atomic.
    return link(path, backup) == 0 ? BackupResult::Made : BackupResult::Failed;
}

bool ReplaceStoreFile(const char* source, const char* target) {
    if (!StoreCallAllowed(StoreCall::Rename, target)) return false;
    return rename(source, target) == 0;
}

bool SyncDirectory(const char* directory) {
    return DurableSyncDirectory(directory) != 0;
}

bool StoreNameExists(const char* path) {
    struct stat status {};
    return lstat(path, &status) == 0;
}

ReadResult ReadStoreFile(const char* path, std::string& bytes) {
    bytes.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return ReadResult::Read;
}

bool WriteNewStoreFile(const char* path, const std::string& bytes) {
    return DurableWriteNew(path, bytes.data(), bytes.size(), 0600) != 0;
}

StoreLock::~StoreLock() {
    Release();
}

// flock, not a classic fcntl lock: that one drops as soon as the process
// closes any descriptor of the file, and does not exclude two descriptors
// of one process.
StoreLock::Result StoreLock::Acquire(const char* path, int wait_ms) {
    Release();
    const long deadline = NowMilliseconds() + wait_ms;
    for (;;) {
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return Result::Unavailable;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the lock file as it lets go; a
            // lock on a file that no longer has the name excludes nobody.
            struct stat held {
            }, named{};
            if (fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                handle_ = fd;
                path_ = path;
                held_ = true;
                // Notes that cannot be read might name anything: the lock
                // is not taken on them.
                if (ReadNotes()) return Result::Held;
                Release();
                return Result::Unavailable;
            }
            close(fd);
            continue;
        }
        const int error_number = errno;
        close(fd);
        if (error_number != EWOULDBLOCK && error_number != EINTR) return Result::Unavailable;
        if (NowMilliseconds() >= deadline) return Result::Busy;
        SleepMilliseconds(10);
    }
}

void StoreLock::Release() {
    if (!held_) return;
    // Removed while still held, so that nobody takes a lock on it afterwards.
    if (notes_.empty() && StoreCallAllowed(StoreCall::Remove, path_.c_str())) unlink(path_.c_str());
    close(handle_);
    handle_ = kNoLockHandle;
    held_ = false;
    notes_.clear();
}

bool StoreLock::ReadNotes() {
    notes_.clear();
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        ssize_t got = pread(handle_, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return ParseNotes(text, notes_);
}

bool StoreLock::AppendNote(const std::string& name) {
    const std::string line = name + "\n";
    struct stat status {};
    if (fstat(handle_, &status) != 0) return false;
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t written = pwrite(handle_, line.data() + done, line.size() - done,
                                 status.st_size + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return DurableSyncFile(handle_) != 0;
}

bool StoreLock::TruncateNotes() {
    return ftruncate(handle_, 0) == 0 && DurableSyncFile(handle_) != 0;
}
