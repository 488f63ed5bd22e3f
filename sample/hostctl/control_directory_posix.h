// POSIX: the control socket lies in a directory of its own inside the
// host's directory, private to the host's user (mode 0700), so that no
// other user can put a socket of theirs in its place or reach the host's.
// Both ends reach the socket through an open descriptor of that directory
// (/proc/self/fd/N/name): the checks hold for the directory actually used,
// and the address stays short whatever the length of the directory's path
// (sun_path has room for 108 bytes).
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace control_channel {

inline constexpr char kControlDirectory[] = "control";
inline constexpr char kSocketName[] = "control.sock";

// The directory part of a socket address (without its trailing '/').
std::string DirectoryOf(const std::string& address);

// Opens the directory (never through a symbolic link) when it is a
// directory owned by owner with no access for group or others. -1 else.
[[nodiscard]] int OpenPrivateDirectory(const std::string& directory, uid_t owner);

// The address of the named socket inside the open directory.
[[nodiscard]] bool AddressInside(int directory_fd, const char* name, sockaddr_un& address);

// The user at the other end of a connected Unix socket. False when unknown.
[[nodiscard]] bool PeerUser(int socket, uid_t& user);

}  // namespace control_channel
