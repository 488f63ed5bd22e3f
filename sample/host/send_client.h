// The host's client side: delivers one message to another SMTP server under
// TLS, through STARTTLS or, for a server that speaks TLS at once, directly.
#pragma once

#include <string>
#include <vector>

#include "module_binding.h"

struct Delivery {
    std::string server_host;
    int server_port = 0;
    bool implicit_tls = false;
    std::string client_name = "localhost";
    std::string sender;
    std::vector<std::string> recipients;
    std::string message;  // lines separated by LF or CR LF
};

// Runs the SMTP conversation. True when the server took the message; false
// with the reason (the server's reply, or what failed) in error.
[[nodiscard]] bool DeliverMessage(const Delivery& delivery, const ModuleExports& module,
                                  std::string& error);

// The message as DATA sends it: CR LF line ends, dot-stuffed, ended by the
// lone dot line.
std::string DataForm(const std::string& message);
