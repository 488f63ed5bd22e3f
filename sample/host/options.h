// The sample host's command line.
//
//   sample_host [serve] [--dir DIR] [--module FILE] [--plain-port N]
//               [--implicit-port N] [--name HOST] [--debug] [--stop-on-stdin-close]
//               [--grace SECONDS]
//   sample_host send --server HOST:PORT --from A --to B [--to C...] [--file MSG]
//               [--implicit-tls] [--dir DIR] [--module FILE] [--debug]
//   sample_host configure [--dir DIR] [--module FILE]
//   sample_host reload [--dir DIR]
#pragma once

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
