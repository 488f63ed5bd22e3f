// The local control channel between the sample host and its hostctl: where
// it lies and what passes over it. One request per connection, one line
// each way: "ACTIVE <server>", "START <server>" or "RELOAD <server>", answered "1" or "0".
#pragma once

#include <string>

namespace control_channel {

inline constexpr char kAskActive[] = "ACTIVE";
inline constexpr char kAskStart[] = "START";
// The sample host's own request: load the module afresh once no TLS
// connection is open.
inline constexpr char kAskReload[] = "RELOAD";
inline constexpr char kAnswerYes[] = "1";
inline constexpr char kAnswerNo[] = "0";
// Longer requests are refused unread: a server name is a short word.
inline constexpr std::size_t kMaxLine = 256;

// The host's directory as hostbase finds it by default: SAMPLE_HOST_DIR when
// it is set, else the directory of the running program.
std::string DefaultHostDirectory();

// The channel's address for a host directory: a Unix socket path on POSIX,
// a named pipe name on Win32. Equal for every spelling of one directory.
std::string AddressFor(const std::string& host_directory);

// FNV-1a over the text, as 16 hex digits: a short, stable name part.
std::string HashText(const std::string& text);

// "ACTIVE SSL" -> verb "ACTIVE", server "SSL". False for a malformed line.
[[nodiscard]] bool ParseRequest(const std::string& line, std::string& verb, std::string& server);

}  // namespace control_channel
