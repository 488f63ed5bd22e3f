#include "profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "posix_durable_file.h"
#include "win32_errors.h"

namespace {

constexpr std::size_t kSuffixLength = 6;

std::string Join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    path += '/';
    path += name;
    return path;
}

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

// The file's temporaries are ".NAME.XXXXXX" beside it. A writer holds an
// exclusive lock on its temporary from before the temporary has a name until
// it has been renamed, so one that can be locked belongs to no live writer.
void RemoveDeadTemporaries(const std::string& directory, const std::string& prefix) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kSuffixLength || name.substr(0, prefix.size()) != prefix)
            continue;
        const std::string path = Join(directory, name);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

std::string RandomSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kSuffixLength] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (auto& byte : random) byte = static_cast<unsigned char>(std::rand());
    }
    std::string suffix;
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

// A writer's temporary: made without a name where the file system can
// (O_TMPFILE), locked, and named only when complete, so that a writer that
// dies before leaves nothing and one that dies after leaves a complete file
// that the next writer removes.
class Temporary {
  public:
    ~Temporary() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    [[nodiscard]] bool Create(const std::string& directory, const std::string& prefix) {
        fd_ = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) return flock(fd_, LOCK_EX) == 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        // Named from the start: locked at once, and a cleaner that comes
        // between makes this write fail, never damages the file.
        std::string pattern = Join(directory, prefix);
        pattern.append(kSuffixLength, 'X');
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        fd_ = mkostemp(buffer.data(), O_CLOEXEC);  // created 0600
        if (fd_ < 0) return false;
        name_ = buffer.data();
        return flock(fd_, LOCK_EX) == 0;
    }

    [[nodiscard]] bool Name(const std::string& directory, const std::string& prefix) {
        if (!name_.empty()) return true;
        std::string self = "/proc/self/fd/";
        self += std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = Join(directory, prefix);
            candidate += RandomSuffix();
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                    0 ||
                linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0) {
                name_ = candidate;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    void Remove() {
        if (!name_.empty()) unlink(name_.c_str());
        name_.clear();
    }
    void Renamed() { name_.clear(); }

  private:
    int fd_ = -1;
    std::string name_;
};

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
    std::string prefix = ".";
    prefix += BaseNameOf(target);
    prefix += '.';
    struct stat existing {};
    bool replaces = stat(file_name, &existing) == 0;
    if (!replaces && errno != ENOENT) {
        FailWith(errno);
        return false;
    }
    RemoveDeadTemporaries(directory, prefix);
    Temporary temporary;
    if (!temporary.Create(directory, prefix)) {
        FailWith(errno);
        return false;
    }
    bool ok = (!replaces || fchmod(temporary.fd(), existing.st_mode & 07777) == 0) &&
              WriteAll(temporary.fd(), bytes) && DurableSyncFile(temporary.fd()) &&
              temporary.Name(directory, prefix);
    const DurableReplaceResult replaced =
        ok ? DurableReplace(temporary.name().c_str(), file_name, directory.c_str())
           : kDurableNotReplaced;
    const int error_number = errno;
    if (replaced == kDurableNotReplaced) {
        temporary.Remove();
        FailWith(error_number);
        return false;
    }
    temporary.Renamed();
    // In place but perhaps not for good: reported as a failed write, so that
    // no caller counts on it surviving a power failure.
    if (replaced == kDurableNotSynced) {
        FailWith(error_number);
        return false;
    }
    return true;
}
