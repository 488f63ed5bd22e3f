// POSIX: a Unix socket in a directory of the host's directory that only
// the host's user can enter, answering only that user and root.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control_channel.h"
#include "control_directory_posix.h"
#include "control_server.h"
#include "host_texts.h"
#include "hostbase.h"

namespace {

// How long Run may sit in poll before it looks at stop_ again, and so about how long Stop waits
// when no client is being served.
constexpr int kStopCheckMs = 200;
constexpr int kClientWaitSeconds = 5;

// A socket file that nobody answers on is left over from a host that did
// not stop cleanly; one that answers belongs to a running host.
bool AnotherHostAnswers(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = probe >= 0 &&
                   connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    return answers;
}

// Reads byte by byte up to the newline, which is dropped. A closed connection, a timeout or
// kMaxLine characters without a newline gives an empty string, so a partial request never reaches
// the handler.
std::string ReadRequest(int client) {
    std::string line;
    char c = 0;
    while (line.size() < control_channel::kMaxLine && recv(client, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

// Only the host's own user and root may ask.
bool MayAsk(int client) {
    uid_t user = 0;
    // A peer whose user cannot be determined is refused too, without a log line.
    if (!control_channel::PeerUser(client, user)) return false;
    if (user == geteuid() || user == 0) return true;
    char line[128];
    std::snprintf(line, sizeof line, host_texts::kControlPeerRefused, static_cast<unsigned>(user));
    WriteLog(-1, line);
    return false;
}

}  // namespace

// The members are set only after the last check has passed, so a false return leaves them
// untouched.
bool ControlServer::Start(const std::string& address, Handler handler, std::string& error) {
    std::string place = control_channel::DirectoryOf(address);
    // A directory left from an earlier run is fine here; OpenPrivateDirectory below decides
    // whether it may be used.
    if (mkdir(place.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        error = "cannot make " + place + ": " + std::strerror(errno);
        return false;
    }
    int directory = control_channel::OpenPrivateDirectory(place, geteuid());
    if (directory < 0) {
        error = place + " is not a directory private to the host's user";
        return false;
    }
    sockaddr_un local{};
    if (!control_channel::AddressInside(directory, control_channel::kSocketName, local)) {
        close(directory);
        error = "no address for " + address;
        return false;
    }
    if (AnotherHostAnswers(local)) {
        close(directory);
        error = "another host answers on " + address;
        return false;
    }
    // bind fails while the name exists, even if nobody listens on it. The probe has to come first,
    // or a running host would lose its socket name.
    unlinkat(directory, control_channel::kSocketName, 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // listen comes last, so no client can connect before the file's mode is 0600.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        chmod(local.sun_path, S_IRUSR | S_IWUSR) != 0 || listen(listener, 8) != 0) {
        // The text is built before the close calls, which may change errno.
        error = "cannot open " + address + ": " + std::strerror(errno);
        if (listener >= 0) close(listener);
        close(directory);
        return false;
    }
    directory_ = directory;
    address_ = address;
    handler_ = std::move(handler);
    channel_ = listener;
    // Run reads channel_ and handler_ without a lock, so the thread starts only once they are set.
    thread_ = std::thread(&ControlServer::Run, this);
    return true;
}

void ControlServer::Run() {
    int listener = static_cast<int>(channel_);
    while (!stop_) {
        pollfd wait{listener, POLLIN, 0};
        // Zero means a quiet interval and -1 an error such as a signal; both lead back to the
        // check of stop_.
        if (poll(&wait, 1, kStopCheckMs) <= 0) continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (!MayAsk(client)) {
            close(client);
            continue;
        }
        // One thread serves the clients in turn, so a silent client would hold up the others and
        // Stop; each recv or send gives up after five seconds without progress.
        timeval bound{kClientWaitSeconds, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        // If the client has already gone, MSG_NOSIGNAL makes the send fail instead of raising
        // SIGPIPE.
        std::string answer = handler_(ReadRequest(client)) + "\n";
        (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(client);
    }
}

void ControlServer::Stop() {
    // Makes Stop harmless without a Start and when the destructor calls it again.
    if (!thread_.joinable()) return;
    stop_ = true;
    // Run uses the listener until it returns, so nothing is closed before the join. The socket's
    // name is removed through directory_, which therefore closes last.
    thread_.join();
    close(static_cast<int>(channel_));
    unlinkat(static_cast<int>(directory_), control_channel::kSocketName, 0);
    close(static_cast<int>(directory_));
    channel_ = -1;
    directory_ = -1;
}
