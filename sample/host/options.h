// The sample host's command line.
//
//   sample_host [serve] [--dir DIR] [--module FILE] [--plain-port N]
//               [--implicit-port N] [--name HOST] [--debug] [--stop-on-stdin-close]
//               [--grace SECONDS] [--max-connections N] [--timeout SECONDS]
//               [--session-limit SECONDS] [--max-message-bytes N]
//               [--reload-grace SECONDS] [--test-refuse-threads FILE]
//   sample_host send --server HOST:PORT --from A --to B [--to C...] [--file MSG]
//               [--implicit-tls] [--dir DIR] [--module FILE] [--debug]
//   sample_host configure [--dir DIR] [--module FILE]
//   sample_host reload [--dir DIR]
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class Action { kServe, kSend, kConfigure, kReload, kHelp };

struct Options {
    Action action = Action::kServe;
    std::string directory;    // empty: hostbase's default directory
    std::string module_file;  // empty: the module file in the directory
    int plain_port = 2525;
    int implicit_port = 4465;
    std::string host_name = "localhost";
    bool debug = false;
    bool stop_on_stdin_close = false;
    int grace_seconds = 10;  // for open connections at a stop
    int max_connections = 100;
    // RFC 5321 4.5.3.2.7: at least 5 minutes while waiting for a command.
    int timeout_seconds = 300;
    int session_limit_seconds = 3600;
    // How long a reload leaves TLS sessions that wait for a command.
    int reload_grace_seconds = 5;
    // The largest message DATA takes; 0: the session's default.
    std::size_t max_message_bytes = 0;
    // For tests: while this file exists, no thread can be had for a new
    // connection, as when the system has none to give.
    std::string refuse_threads_file;
    // send
    std::string server_host;
    int server_port = 0;
    std::string sender;
    std::vector<std::string> recipients;
    std::string message_file;
    bool implicit_tls = false;
};

// Parses argv. False with the reason in error for an unknown or incomplete
// option.
[[nodiscard]] bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* UsageText();
