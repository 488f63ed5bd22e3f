#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "log_file.h"

struct LogFile::State {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::chrono::steady_clock::time_point checked;
};

namespace {

// A host logs a line per connection: looking for a removed or rotated file
// before each would cost a system call per line, and rotation needs no
// more than this to be noticed.
constexpr auto kCheckEvery = std::chrono::seconds(1);

// Still the file at path? One stat, much cheaper than an open and a close.
[[nodiscard]] bool StillThere(const std::string& path, dev_t device, ino_t inode) {
    struct stat now {};
    return stat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

}  // namespace

void LogFile::Append(const std::string& path, const std::string& text) {
    if (!state_) state_ = new State;
    State& s = *state_;
    auto now = std::chrono::steady_clock::now();
    bool look = s.fd >= 0 && s.path == path && now - s.checked >= kCheckEvery;
    if (look) s.checked = now;
    if (s.fd >= 0 && (s.path != path || (look && !StillThere(path, s.device, s.inode)))) {
        close(s.fd);
        s.fd = -1;
    }
    if (s.fd < 0) {
        // The log shows the host's traffic: readable by its user only.
        s.fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (s.fd < 0) return;
        struct stat opened {};
        if (fstat(s.fd, &opened) != 0) {
            close(s.fd);
            s.fd = -1;
            return;
        }
        s.path = path;
        s.device = opened.st_dev;
        s.inode = opened.st_ino;
        s.checked = now;
    }
    // O_APPEND: each write lands whole at the end, also beside other writers.
    (void)!write(s.fd, text.data(), text.size());
}
