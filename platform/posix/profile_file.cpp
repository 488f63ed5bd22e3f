#include "profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "win32_errors.h"

namespace {

std::string DirectoryOf(const std::string& file_name) {
    auto slash = file_name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file_name.substr(0, slash);
}

std::string BaseNameOf(const std::string& file_name) {
    auto slash = file_name.rfind('/');
    return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

[[nodiscard]] bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The rename is durable only once the directory itself is synced.
void SyncDirectory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A missing directory is a missing path in Win32 terms.
void FailWith(int error_number) {
    SetLastError(error_number == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error_number));
}

}  // namespace

ReadOutcome ReadWholeFile(const char* file_name, std::string& bytes) {
    bytes.clear();
    int fd = open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error_number = errno;
            close(fd);
            errno = error_number;
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return ReadOutcome::Read;
}

bool ReplaceFile(const char* file_name, const std::string& bytes) {
    const std::string target(file_name);
    const std::string directory = DirectoryOf(target);
    struct stat existing {};
    bool replaces = stat(file_name, &existing) == 0;
    if (!replaces && errno != ENOENT) {
        FailWith(errno);
        return false;
    }
    std::string temp = directory + "/." + BaseNameOf(target) + ".XXXXXX";
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    int fd = mkostemp(temp_name.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) {
        FailWith(errno);
        return false;
    }
    bool ok = (!replaces || fchmod(fd, existing.st_mode & 07777) == 0) && WriteAll(fd, bytes) &&
              fsync(fd) == 0;
    int error_number = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    if (ok && rename(temp_name.data(), file_name) != 0) {
        ok = false;
        error_number = errno;
    }
    if (!ok) {
        unlink(temp_name.data());
        FailWith(error_number);
        return false;
    }
    SyncDirectory(directory);
    return true;
}
