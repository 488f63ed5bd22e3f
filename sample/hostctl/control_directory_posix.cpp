/*
 * Ties the control socket to a checked directory: the path is opened once, the checks run on that
 * descriptor, and the socket address is built from its number, so a later swap of the path has no
 * effect. The caller owns the descriptor and keeps it open while using the address.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control_directory_posix.h"

namespace control_channel {

std::string DirectoryOf(const std::string& address) {
    std::size_t cut = address.rfind('/');
    if (cut == std::string::npos) return ".";
    // "/x" gives "/", and "/h/control" gives "/h".
    return cut == 0 ? "/" : address.substr(0, cut);
}

int OpenPrivateDirectory(const std::string& directory, uid_t owner) {
    int fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != owner ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool AddressInside(int directory_fd, const char* name, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    int length = std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s",
                               directory_fd, name);
    // snprintf returns the length it needed, so a value reaching the buffer's size means the
    // address was cut short.
    return length > 0 && static_cast<std::size_t>(length) < sizeof address.sun_path;
}

bool PeerUser(int socket, uid_t& user) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    user = peer.uid;
    return true;
}

}  // namespace control_channel
