// smtp_load: a load client for an implicit-TLS SMTP server on loopback, and
// the minimal plain SMTP backend that a TLS proxy in front of it needs.
//
// Each client thread runs connections in a loop: connect, TLS handshake,
// read the greeting, QUIT, read the 221, send close_notify, close. It prints
// one line of name=value figures at the end; bench/compare/compare.py reads
// it. See bench/README.md.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Full, resume, data and latency share RunLoop, which checks the mode where they differ; idle and
// sink have runners of their own. Full has no branch anywhere: it is the loop without pool,
// message body or samples.
enum class Mode { kFull, kResume, kData, kIdle, kLatency, kSink };
enum class Resume { kSessionId, kTicket };

// Filled once by ParseArguments and only read after that, so the client threads share it without a
// lock. The default port of 0 is refused, which makes --port the one option that must be given.
struct Config {
    Mode mode = Mode::kFull;
    int port = 0;
    int threads = 1;
    double seconds = 2;
    int tls_version = TLS1_3_VERSION;
    Resume resume = Resume::kSessionId;
    int sessions = 64;
    long long bytes = 1 << 20;
    int count = 100;
    bool bare = false;  // TLS only, no SMTP: for openssl s_server
    int sources = 8;    // 127.0.0.1..N as source addresses, for more ports
};

// Being noreturn, it can stand in the last else branch of ParseArguments with nothing after it.
// Status 2 keeps a wrong command line apart from the 1 of a run that failed.
[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "smtp_load: %s\n"
                 "usage: smtp_load full|resume|data|idle|latency --port N [--threads T]\n"
                 "                 [--seconds S] [--tls 1.2|1.3] [--resume id|ticket]\n"
                 "                 [--sessions K] [--bytes N] [--count N] [--bare]\n"
                 "       smtp_load sink --port N\n",
                 why);
    std::exit(2);
}

Config ParseArguments(int argc, char** argv) {
    if (argc < 2) Usage("no mode");
    Config config;
    std::string mode = argv[1];
    if (mode == "full")
        config.mode = Mode::kFull;
    else if (mode == "resume")
        config.mode = Mode::kResume;
    else if (mode == "data")
        config.mode = Mode::kData;
    else if (mode == "idle")
        config.mode = Mode::kIdle;
    else if (mode == "latency")
        config.mode = Mode::kLatency;
    else if (mode == "sink")
        config.mode = Mode::kSink;
    else
        Usage("unknown mode");
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        // Has to come before the check for a following value: --bare takes none and may be the
        // last argument.
        if (name == "--bare") {
            config.bare = true;
            continue;
        }
        if (i + 1 >= argc) Usage("option without a value");
        std::string value = argv[++i];
        // atoi and atof turn text that is no number into 0. For the port that is refused below;
        // threads, sessions, count and sources are raised to at least 1, because they serve as
        // divisors, sizes or loop bounds. For --tls, whatever is not "1.2" selects TLS 1.3.
        if (name == "--port")
            config.port = std::atoi(value.c_str());
        else if (name == "--threads")
            config.threads = std::max(1, std::atoi(value.c_str()));
        else if (name == "--seconds")
            config.seconds = std::atof(value.c_str());
        else if (name == "--tls")
            config.tls_version = value == "1.2" ? TLS1_2_VERSION : TLS1_3_VERSION;
        else if (name == "--resume")
            config.resume = value == "ticket" ? Resume::kTicket : Resume::kSessionId;
        else if (name == "--sessions")
            config.sessions = std::max(1, std::atoi(value.c_str()));
        else if (name == "--bytes")
            config.bytes = std::atoll(value.c_str());
        else if (name == "--count")
            config.count = std::max(1, std::atoi(value.c_str()));
        else if (name == "--sources")
            config.sources = std::clamp(std::atoi(value.c_str()), 1, 250);
        else
            Usage(("unknown option " + name).c_str());
    }
    if (config.port <= 0 || config.port > 65535) Usage("--port is needed");
    return config;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A TCP connection to 127.0.0.1:port from 127.0.0.source. Spreading the
// source addresses multiplies the ephemeral ports that sockets in
// TIME_WAIT hold back at thousands of connections per second.
int ConnectLoopback(int port, int source) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Commands such as QUIT are tiny; without this the kernel could hold one back until earlier
    // data is acknowledged, and the wait would show up in the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(source));
    // Must precede bind. As the port is 0, bind would otherwise reserve an ephemeral port before
    // the destination is known; with this option the choice waits until connect, where only the
    // whole pair of addresses and ports has to be unique.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    // Source 0 skips the bind. A failed bind is let pass, and connect then chooses the local
    // address itself.
    if (source > 0) (void)bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Session pool for resumption: K slots used in turn by all threads, each
// holding the newest session the server gave for it.
class SessionPool {
  public:
    // Slots start out null, so the first use of each one makes a full handshake. With 64 slots,
    // about the first 64 connections are therefore not counted as resumed.
    explicit SessionPool(int size) : slots_(static_cast<std::size_t>(size), nullptr) {}
    ~SessionPool() {
        for (SSL_SESSION* s : slots_) SSL_SESSION_free(s);
    }
    // The counter runs on and is reduced by the number of slots: with 64 of them, the 65th call
    // reads 64 and gets slot 0 again. The size must not be 0, which ParseArguments sees to.
    std::size_t Next() { return next_++ % slots_.size(); }
    // Gives the caller a reference of its own, or null for an empty slot. It is counted up under
    // the lock, since a Put by another thread on the same slot could otherwise free the session in
    // between.
    SSL_SESSION* Take(std::size_t slot) {
        std::lock_guard<std::mutex> hold(lock_);
        SSL_SESSION* s = slots_[slot];
        if (s) SSL_SESSION_up_ref(s);
        return s;
    }
    // Takes over the caller's reference and drops the slot's old one; a connection still using the
    // old session holds its own.
    void Put(std::size_t slot, SSL_SESSION* session) {
        std::lock_guard<std::mutex> hold(lock_);
        SSL_SESSION_free(slots_[slot]);
        slots_[slot] = session;
    }

  private:
    std::atomic<std::size_t> next_{0};
    std::mutex lock_;
    std::vector<SSL_SESSION*> slots_;
};

// Added to by all client threads at once. A connection that resumes but breaks off later counts
// under both resumed and failed.
struct Counters {
    std::atomic<long long> connections{0};
    std::atomic<long long> resumed{0};
    std::atomic<long long> failed{0};
    std::atomic<long long> bytes{0};
};

// One client connection: its socket, its TLS object and line reading.
class Connection {
  public:
    // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it and the
    // descriptor needs its own close. Also cleans up after an Open that stopped halfway.
    ~Connection() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) close(fd_);
    }

    // To be called once per object. The clock starts after the TCP connect, so handshake times
    // hold TLS only. The session has to be set before SSL_connect, which offers it;
    // SSL_set_session takes its own reference.
    bool Open(SSL_CTX* context, int port, int source, SSL_SESSION* session) {
        fd_ = ConnectLoopback(port, source);
        if (fd_ < 0) return false;
        connected_at = Clock::now();
        ssl_ = SSL_new(context);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
        if (session) SSL_set_session(ssl_, session);
        if (SSL_connect(ssl_) != 1) return false;
        handshake_at = Clock::now();
        return true;
    }

    bool resumed() const { return SSL_session_reused(ssl_) == 1; }
    // Returns a new reference that the caller must free or hand on, as OneConnection does to the
    // pool.
    SSL_SESSION* Session() const { return SSL_get1_session(ssl_); }

    // Reads one whole reply (its last line has a blank after the code).
    // False on a closed connection or another code than expected.
    bool Reply(const char* code) {
        for (;;) {
            std::size_t end;
            // Reads only while no whole line is buffered; bytes behind the line stay for the next
            // call. For "250-sink\r\n250 8BITMIME\r\n" the first pass finds the line end at 8,
            // removes 10 bytes and goes on because of the hyphen; the second meets the blank and
            // returns true.
            while ((end = buffer_.find("\r\n")) == std::string::npos) {
                char chunk[4096];
                int n = SSL_read(ssl_, chunk, sizeof chunk);
                if (n <= 0) return false;
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            if (line.compare(0, 3, code) != 0) return false;
            // A line of the bare code, with nothing after it, also counts as the last one.
            if (line.size() < 4 || line[3] == ' ') return true;
        }
    }

    bool Send(const std::string& text) { return Send(text.data(), text.size()); }
    bool Send(const char* data, std::size_t size) {
        while (size > 0) {
            // SSL_write takes an int, so a larger size goes out in pieces of at most 1 << 30
            // bytes.
            int n = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // QUIT, its 221, then close_notify. The server may close first.
    bool Quit() {
        bool ok = Send("QUIT\r\n") && Reply("221");
        // Sent even when the reply was wrong, and not waited on for the server's answer. It also
        // marks the connection as ended in order, without which SSL_free would make its session
        // unusable for the pool.
        SSL_shutdown(ssl_);
        return ok;
    }

    // Without SMTP: close_notify, then read until the server's close_notify
    // or its close, which also takes in a TLS 1.3 server's tickets.
    bool EndBare() {
        // Closes only the sending direction, so the reads below still work.
        SSL_shutdown(ssl_);
        char byte;
        while (SSL_read(ssl_, &byte, 1) > 0) {
        }
        return true;
    }

    Clock::time_point connected_at;
    Clock::time_point handshake_at;

  private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

SSL_CTX* MakeClientContext(const Config& config) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // Lowest and highest version are the same, so a server without that version fails the
    // handshake instead of being measured with another one.
    SSL_CTX_set_min_proto_version(context, config.tls_version);
    SSL_CTX_set_max_proto_version(context, config.tls_version);
    SSL_CTX_set_security_level(context, 1);
    // The handshake goes on whatever the certificate check finds, so a self-signed server
    // certificate will do.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // Sessions are kept by the pool, not by a client cache.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // With TLS 1.2 the client then does not ask for a ticket, which leaves the server's session
    // cache as the way to resume.
    if (config.mode == Mode::kResume && config.resume == Resume::kSessionId)
        SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    return context;
}

// The message body for DATA: 76-character lines, as base64 parts have.
std::string MessageChunk() {
    std::string chunk;
    // Each line is 78 bytes with its CR LF, so the loop stops after 770 lines, at 60060 bytes.
    while (chunk.size() < 60000) {
        // The size grows along with i, so the letters go in steps of two: A, C, E up to Y, then A
        // again. No line begins with a dot, so the body needs no dot doubling and cannot contain
        // the end marker.
        for (int i = 0; i < 76; ++i) chunk += static_cast<char>('A' + (i + chunk.size()) % 26);
        chunk += "\r\n";
    }
    return chunk;
}

// Expects the greeting to have been read. Each command waits for its reply before the next one
// goes out.
bool RunData(Connection& connection, long long bytes, Counters& counters) {
    static const std::string chunk = MessageChunk();
    if (!connection.Send("EHLO load.test\r\n") || !connection.Reply("250")) return false;
    if (!connection.Send("MAIL FROM:<load@load.test>\r\n") || !connection.Reply("250"))
        return false;
    if (!connection.Send("RCPT TO:<sink@load.test>\r\n") || !connection.Reply("250")) return false;
    if (!connection.Send("DATA\r\n") || !connection.Reply("354")) return false;
    long long left = bytes;
    while (left > 0) {
        // The default of 1048576 bytes makes 17 whole chunks and a last piece of 27556 bytes.
        std::size_t n = static_cast<std::size_t>(std::min<long long>(left, chunk.size()));
        if (!connection.Send(chunk.data(), n)) return false;
        left -= static_cast<long long>(n);
    }
    // The marker brings its own line end because the last piece may stop inside a line; 27556
    // bytes end 22 characters into one.
    if (!connection.Send("\r\n.\r\n") || !connection.Reply("250")) return false;
    // Added only after the server accepted the message, so a transfer that broke off counts for
    // nothing.
    counters.bytes += bytes;
    return true;
}

// One connection of the loop; true when it went through to the end.
bool OneConnection(const Config& config, SSL_CTX* context, SessionPool* pool, int source,
                   Counters& counters, std::vector<double>* latencies) {
    std::size_t slot = pool ? pool->Next() : 0;
    SSL_SESSION* session = pool ? pool->Take(slot) : nullptr;
    Connection connection;
    bool opened = connection.Open(context, config.port, source, session);
    // Released before the result is looked at, so that both outcomes drop the reference from Take;
    // null is allowed.
    SSL_SESSION_free(session);
    if (!opened) return false;
    if (connection.resumed()) ++counters.resumed;
    if (config.bare) {
        connection.EndBare();
    } else {
        if (!connection.Reply("220")) return false;
        // Points to three vectors in a row: connect to greeting, handshake alone, and handshake
        // end to greeting. Bare connections never get here and leave them empty.
        if (latencies) {
            auto greeted = Clock::now();
            latencies[0].push_back(Milliseconds(greeted - connection.connected_at));
            latencies[1].push_back(Milliseconds(connection.handshake_at - connection.connected_at));
            latencies[2].push_back(Milliseconds(greeted - connection.handshake_at));
        }
        if (config.mode == Mode::kData && !RunData(connection, config.bytes, counters))
            return false;
        if (!connection.Quit()) return false;
    }
    // The newest session: after the greeting a TLS 1.3 server's tickets
    // have arrived.
    if (pool) pool->Put(slot, connection.Session());
    return true;
}

// Sorts its own copy. For an even number it takes the upper of the two middle values: 1, 2, 3, 4
// gives 3.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 100 values and p = 0.9 this is index 90; the min keeps p = 1 inside the vector.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

int RunLoop(const Config& config) {
    SSL_CTX* context = MakeClientContext(config);
    std::unique_ptr<SessionPool> pool;
    if (config.mode == Mode::kResume) pool = std::make_unique<SessionPool>(config.sessions);
    Counters counters;
    bool latency = config.mode == Mode::kLatency;
    // Thread t writes only to entries 3t to 3t + 2, so samples need no lock. The outer vector must
    // not grow while threads run, as they hold pointers into it.
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(config.threads) * 3);
    auto start = Clock::now();
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(config.seconds));
    std::vector<std::thread> threads;
    for (int t = 0; t < config.threads; ++t) {
        // t is copied because the loop changes it; everything else is captured by reference and
        // stays alive until the joins below.
        threads.emplace_back([&, t] {
            int source = 1 + t % config.sources;
            std::vector<double>* mine =
                latency ? &samples[static_cast<std::size_t>(t) * 3] : nullptr;
            // The deadline is checked between connections, so each thread makes at least one, even
            // with --seconds 0, and the last may run past the end. The printed time is therefore
            // measured after the joins.
            do {
                if (OneConnection(config, context, pool.get(), source, counters, mine))
                    ++counters.connections;
                else
                    ++counters.failed;
                // With 8 sources, thread 3 starts at 4 and goes on 5, 6, 7, 8, 1.
                source = 1 + (source % config.sources);
            } while (Clock::now() < deadline);
        });
    }
    for (auto& thread : threads) thread.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("connections=%lld resumed=%lld failed=%lld bytes=%lld seconds=%.3f",
                counters.connections.load(), counters.resumed.load(), counters.failed.load(),
                counters.bytes.load(), seconds);
    if (latency) {
        std::vector<double> all[3];
        // The index modulo 3 is the kind of sample: entry 7 is thread 2's handshake times.
        for (std::size_t i = 0; i < samples.size(); ++i)
            all[i % 3].insert(all[i % 3].end(), samples[i].begin(), samples[i].end());
        std::printf(
            " greeting_ms=%.3f greeting_p90_ms=%.3f handshake_ms=%.3f after_handshake_ms=%.3f "
            "after_handshake_p90_ms=%.3f",
            Median(all[0]), Percentile(all[0], 0.9), Median(all[1]), Median(all[2]),
            Percentile(all[2], 0.9));
    }
    std::printf("\n");
    SSL_CTX_free(context);
    // One finished connection is enough for status 0; failures show only in the printed line.
    return counters.connections > 0 ? 0 : 1;
}

// Opens count connections through the greeting and holds them until
// standard input closes or a line arrives on it, then ends each cleanly.
int RunIdle(const Config& config) {
    SSL_CTX* context = MakeClientContext(config);
    // Held by pointer because a growing vector would copy the Connection objects, and each copy's
    // destructor would free the same socket and TLS object.
    std::vector<std::unique_ptr<Connection>> open;
    long long failed = 0;
    for (int i = 0; i < config.count; ++i) {
        auto connection = std::make_unique<Connection>();
        if (connection->Open(context, config.port, 1 + i % config.sources, nullptr) &&
            (config.bare || connection->Reply("220")))
            open.push_back(std::move(connection));
        else
            ++failed;
    }
    std::printf("open=%zu failed=%lld\n", open.size(), failed);
    // Into a pipe the line would stay in the buffer while this process waits on standard input,
    // and a script waiting for the line would never go on.
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    for (auto& connection : open) config.bare ? connection->EndBare() : connection->Quit();
    // The connections are still in the vector here; each SSL object holds its own reference to the
    // context, so it lives until they are gone.
    SSL_CTX_free(context);
    return failed == 0 ? 0 : 1;
}

// The plain SMTP backend: greeting, replies to every command, DATA read up
// to CR LF . CR LF and dropped. One thread per connection.
void SinkSession(int fd) {
    auto say = [fd](const char* text) {
        return send(fd, text, std::strlen(text), MSG_NOSIGNAL) > 0;
    };
    std::string buffer;
    bool in_data = false;
    say("220 sink ESMTP ready\r\n");
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        bool quit = false;
        // Everything before start has been dealt with. The inner loop takes as many commands and
        // message ends as the buffer holds, then the outer one reads more.
        std::size_t start = 0;
        for (;;) {
            if (in_data) {
                std::size_t end = buffer.find("\r\n.\r\n", start);
                if (end == std::string::npos) {
                    // Keep only what could begin the end marker.
                    start = buffer.size() > 4 ? buffer.size() - 4 : 0;
                    break;
                }
                // Bytes behind the marker are commands again, possibly already in the buffer.
                start = end + 5;
                in_data = false;
                say("250 OK\r\n");
                continue;
            }
            std::size_t end = buffer.find("\r\n", start);
            if (end == std::string::npos) break;
            std::string verb = buffer.substr(start, std::min<std::size_t>(4, end - start));
            // toupper is defined only for unsigned char values and EOF, hence the cast for bytes
            // above 127.
            for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            start = end + 2;
            if (verb == "QUIT") {
                say("221 sink closing\r\n");
                quit = true;
                break;
            }
            if (verb == "DATA") {
                say("354 go ahead\r\n");
                // The marker may follow at once: "\r\n.\r\n" needs the line end
                // before it, which the DATA line just had.
                start -= 2;
                in_data = true;
                continue;
            }
            say(verb == "EHLO" ? "250-sink\r\n250 8BITMIME\r\n" : "250 OK\r\n");
        }
        // Drops what was handled, so during DATA no more than 4 bytes are carried over to the next
        // read, however long the message is.
        buffer.erase(0, start);
        if (quit) break;
    }
    close(fd);
}

int RunSink(const Config& config) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets the sink start again on the same port while connections of an earlier run are still in
    // TIME_WAIT; it has to be set before bind.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(config.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4096) != 0) {
        std::perror("smtp_load sink");
        return 1;
    }
    // Printed only once listen has succeeded, so whoever waits for this line can connect at once.
    std::printf("listening=%d\n", config.port);
    std::fflush(stdout);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The session thread owns the descriptor and closes it. Nothing joins these threads; they
        // last until their peer leaves or the process ends.
        std::thread(SinkSession, fd).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // SSL_write on a connection the server has closed would otherwise raise SIGPIPE and end the
    // whole run; ignored, it comes back as an error and counts as one failed connection.
    signal(SIGPIPE, SIG_IGN);
    Config config = ParseArguments(argc, argv);
    switch (config.mode) {
        case Mode::kSink:
            return RunSink(config);
        case Mode::kIdle:
            return RunIdle(config);
        default:
            return RunLoop(config);
    }
}
