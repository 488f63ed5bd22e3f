/*
 * Turns the command line into an Options, or into a short error text for the caller to print. The
 * first argument may name an action; a loop then takes the remaining arguments one by one, passing
 * numbers and server addresses to small parsers that refuse trailing characters and values out of
 * range. Fields that no argument mentions keep the values they came with. Options are not checked
 * against the action, apart from what send requires at the end.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace {

// Accepts 0 to 65535, and serves the two grace periods as well as the ports. The empty text needs
// its own test, since strtol reads it as 0 with nothing left over; "25x" fails because end stops
// at the x. A number too large for long comes back as LONG_MAX and fails the range.
[[nodiscard]] bool ParsePort(const std::string& text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// "host:port", "[v6]:port".
[[nodiscard]] bool ParseServer(const std::string& text, std::string& host, int& port) {
    // The last colon, because an IPv6 address has colons of its own: "[::1]:25" splits into
    // "[::1]" and "25", and the brackets are then taken off.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Port 0 is fine to listen on but not to connect to. host has been written by now even if the
    // port is refused.
    return ParsePort(text.substr(colon + 1), port) && port != 0;
}

// Unlike ParsePort this refuses 0: a count or a time limit given here is at least 1.
[[nodiscard]] bool ParseCount(const std::string& text, int& count) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 1000000) return false;
    count = static_cast<int>(value);
    return true;
}

[[nodiscard]] bool ParseBytes(const std::string& text, std::size_t& bytes) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the value round, so "-18446744073709551615" would
    // pass as 1 without the test for it. The upper bound is 2 to the 40th, 1099511627776 bytes.
    if (text.empty() || text[0] == '-' || *end != '\0' || value < 1 || value > (1ull << 40))
        return false;
    bytes = static_cast<std::size_t>(value);
    return true;
}

}  // namespace

// Kept in step with ParseOptions by hand: an option added there has to be added here too.
const char* UsageText() {
    return "usage: sample_host [serve] [--dir DIR] [--module FILE] [--plain-port N]\n"
           "                   [--implicit-port N] [--name HOST] [--debug] "
           "[--stop-on-stdin-close]\n"
           "                   [--grace SECONDS] [--max-connections N] [--timeout SECONDS]\n"
           "                   [--session-limit SECONDS] [--max-message-bytes N]\n"
           "                   [--reload-grace SECONDS] [--test-refuse-threads FILE]\n"
           "       sample_host send --server HOST:PORT --from A --to B [--to C...] [--file MSG]\n"
           "                   [--implicit-tls] [--dir DIR] [--module FILE] [--debug]\n"
           "       sample_host configure [--dir DIR] [--module FILE]\n"
           "       sample_host reload [--dir DIR]\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    int first = 1;
    // "serve" only moves the start of the loop and leaves the action at its default, so "serve
    // --debug" and "--debug" mean the same. An action word is recognised only as the first
    // argument; further on it is an unknown option.
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) first = 2;
    if (argc > 1 && std::strcmp(argv[1], "send") == 0) options.action = Action::kSend, first = 2;
    if (argc > 1 && std::strcmp(argv[1], "configure") == 0)
        options.action = Action::kConfigure, first = 2;
    if (argc > 1 && std::strcmp(argv[1], "reload") == 0)
        options.action = Action::kReload, first = 2;
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        // Takes the argument after the option and moves i onto it, so that the loop's own step
        // lands on the next option. False when the option came last.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        bool ok = true;
        // Parsing goes on after --help, so a bad option behind it is still an error.
        if (name == "--help" || name == "-h")
            options.action = Action::kHelp;
        else if (name == "--dir")
            ok = value(options.directory);
        else if (name == "--module")
            ok = value(options.module_file);
        else if (name == "--plain-port")
            ok = value(text) && ParsePort(text, options.plain_port);
        else if (name == "--implicit-port")
            ok = value(text) && ParsePort(text, options.implicit_port);
        else if (name == "--name")
            ok = value(options.host_name) && !options.host_name.empty();
        else if (name == "--debug")
            options.debug = true;
        else if (name == "--grace")
            ok = value(text) && ParsePort(text, options.grace_seconds);
        else if (name == "--reload-grace")
            ok = value(text) && ParsePort(text, options.reload_grace_seconds);
        else if (name == "--max-connections")
            ok = value(text) && ParseCount(text, options.max_connections);
        else if (name == "--timeout")
            ok = value(text) && ParseCount(text, options.timeout_seconds);
        else if (name == "--session-limit")
            ok = value(text) && ParseCount(text, options.session_limit_seconds);
        else if (name == "--max-message-bytes")
            ok = value(text) && ParseBytes(text, options.max_message_bytes);
        else if (name == "--test-refuse-threads")
            ok = value(options.refuse_threads_file) && !options.refuse_threads_file.empty();
        else if (name == "--stop-on-stdin-close")
            options.stop_on_stdin_close = true;
        else if (name == "--server")
            ok = value(text) && ParseServer(text, options.server_host, options.server_port);
        else if (name == "--from")
            ok = value(options.sender);
        else if (name == "--to") {
            // May be repeated, each use adding one recipient; for the other options that take a
            // value the last use wins.
            ok = value(text) && !text.empty();
            if (ok) options.recipients.push_back(text);
        } else if (name == "--file")
            ok = value(options.message_file);
        else if (name == "--implicit-tls")
            options.implicit_tls = true;
        else {
            error = "unknown option " + name;
            return false;
        }
        // One message covers both a missing value and one that a parser refused.
        if (!ok) {
            error = "bad or missing value for " + name;
            return false;
        }
    }
    // Checked after the loop because the options may come in any order. ParseServer never accepts
    // an empty host, so an accepted --server satisfies the first test. With --help the action is
    // no longer kSend, and "send --help" needs neither option.
    if (options.action == Action::kSend &&
        (options.server_host.empty() || options.recipients.empty())) {
        error = "send needs --server and --to";
        return false;
    }
    return true;
}
