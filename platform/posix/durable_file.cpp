/*
 * Gets file contents and directory entries onto stable storage with fsync. A file made by
 * DurableWriteNew can be handed to DurableReplace, which renames it over the target and then syncs
 * the directory, because a rename is durable only once its directory is.
 */
#include "posix_durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

[[nodiscard]] bool WriteAll(int fd, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so one is supplied.
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

WINPLAT_API int DurableSyncFile(int fd) {
    while (fsync(fd) != 0)
        if (errno != EINTR) return 0;
    return 1;
}

WINPLAT_API int DurableSyncDirectory(const char* directory) {
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int synced = DurableSyncFile(fd);
    // Saved because close may overwrite the errno left by fsync.
    const int error_number = errno;
    close(fd);
    errno = error_number;
    return synced;
}

WINPLAT_API int DurableWriteNew(const char* path, const void* bytes, std::size_t size,
                                unsigned mode) {
    // O_EXCL refuses an existing path, and returning here keeps the unlink below from removing
    // that file.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return 0;
    bool ok = WriteAll(fd, static_cast<const char*>(bytes), size) && DurableSyncFile(fd);
    int error_number = errno;
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok) return 1;
    if (error_number == 0) error_number = errno;
    unlink(path);
    errno = error_number;
    return 0;
}

WINPLAT_API DurableReplaceResult DurableReplace(const char* temporary, const char* target,
                                                const char* directory) {
    if (rename(temporary, target) != 0) return kDurableNotReplaced;
    // kDurableNotSynced means the target is already replaced.
    return DurableSyncDirectory(directory) ? kDurableReplaced : kDurableNotSynced;
}
