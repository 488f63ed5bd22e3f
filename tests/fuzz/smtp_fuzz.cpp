// The sample host's SMTP conversation fed any client bytes over a socket
// pair: every reply is a well-formed SMTP reply line, and every message the
// host acknowledged with its 250 after DATA is in the mailbox, exactly once.
// No module is loaded, so STARTTLS is refused as it is while the interface
// is down.
//
// Input: the client's bytes, sent in one go before the client stops sending.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "body_memory.h"
#include "hostbase_sample.h"
#include "mailbox.h"
#include "module_binding.h"
#include "smtp_session.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Broken(const char* what, const std::string& replies) {
    std::fprintf(stderr, "property broken: %s\nreplies:\n%s\n", what, replies.c_str());
    std::abort();
}

struct Host {
    fs::path dir;
    ModuleBinding module;  // never loaded: no TLS
    // Room for a body in memory, as in the host.
    BodyMemory body_memory{1024 * 1024};
    SessionSettings settings;
    Host() {
        char name[] = "/tmp/seclayer-smtp-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        dir = name;
        HostbaseSetDirectory(dir.c_str());
        settings.host_name = "fuzz.example.test";
        settings.timeout = std::chrono::seconds(2);
        settings.session_limit = std::chrono::seconds(5);
        // Small limits, so that short inputs reach them.
        settings.max_message_bytes = 2000;
        settings.max_recipients = 3;
        settings.body_memory = &body_memory;
    }
    ~Host() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Host& TheHost() {
    static Host host;
    return host;
}

// libFuzzer's timer signal goes to the main thread only, so that it
// interrupts none of the host's calls or the client's sends.
void BlockTimerSignal() {
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, nullptr);
}

std::string ReadWhole(const fs::path& path) {
    std::string all;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            all.append(chunk, got);
        std::fclose(file);
    }
    return all;
}

std::string ReadAll(int fd) {
    std::string all;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        // libFuzzer's timer signal interrupts calls here.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return all;
        all.append(chunk, static_cast<std::size_t>(got));
    }
}

void WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // the host has closed
        data += put;
        size -= static_cast<size_t>(put);
    }
}

// "ddd text" or "ddd-text" lines, each ending in CR LF, the code from 2xx
// to 5xx and one code across the lines of a multi-line reply. Returns the
// number of "250 OK message stored" replies.
int CheckReplies(const std::string& replies) {
    int stored = 0;
    std::size_t at = 0;
    std::string continued;  // the code of an unfinished multi-line reply
    while (at < replies.size()) {
        std::size_t end = replies.find("\r\n", at);
        if (end == std::string::npos) Broken("reply without CR LF", replies);
        const std::string line = replies.substr(at, end - at);
        at = end + 2;
        if (line.size() < 4 || line[0] < '2' || line[0] > '5' || !std::isdigit(line[1]) ||
            !std::isdigit(line[2]) || (line[3] != ' ' && line[3] != '-'))
            Broken("malformed reply line", replies);
        if (line.find_first_of("\r\n") != std::string::npos) Broken("bare CR or LF", replies);
        if (!continued.empty() && line.compare(0, 3, continued) != 0)
            Broken("code changes inside a reply", replies);
        continued = line[3] == '-' ? line.substr(0, 3) : std::string();
        if (line == "250 OK message stored") ++stored;
    }
    if (!continued.empty()) Broken("multi-line reply without its last line", replies);
    return stored;
}

int MessagesInMailbox(const fs::path& mailbox) {
    // A message starts at a "From " line; the host quotes body lines that
    // start so.
    const std::string text = ReadWhole(mailbox);
    int messages = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 5, "From ") == 0) ++messages;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host& host = TheHost();
    const fs::path mailbox_file = host.dir / kMailboxFile;
    std::error_code ignored;
    fs::remove(mailbox_file, ignored);
    fs::remove(host.dir / kHostLogFile, ignored);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    const Mailbox mailbox(host.dir.string() + "/");
    std::thread server([&] {
        BlockTimerSignal();
        RunSmtpSession(pair[1], host.settings, host.module, mailbox, nullptr);
        close(pair[1]);
    });
    std::thread client([&] {
        BlockTimerSignal();
        WriteAll(pair[0], data, size);
        shutdown(pair[0], SHUT_WR);
    });
    const std::string replies = ReadAll(pair[0]);
    client.join();
    server.join();
    close(pair[0]);

    if (replies.rfind("220 fuzz.example.test ", 0) != 0) Broken("no greeting first", replies);
    const int stored = CheckReplies(replies);
    if (MessagesInMailbox(mailbox_file) != stored)
        Broken("stored messages and 250 replies differ",
               replies + "mailbox:\n" + ReadWhole(mailbox_file));
    return 0;
}
