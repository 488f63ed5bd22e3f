// One SMTP conversation with a client, on the plain port (STARTTLS offered
// while the SSL interface is started) or on the implicit-TLS port.
#pragma once

#include <cstddef>
#include <string>

#include "mailbox.h"
#include "module_binding.h"

struct SessionSettings {
    std::string host_name = "localhost";
    bool implicit_tls = false;
    std::size_t max_message_bytes = 10 * 1024 * 1024;
    std::size_t max_recipients = 100;
};

// Runs the whole conversation on the connected socket and returns when it
// ends; the caller closes the socket.
void RunSmtpSession(SOCKET socket, const SessionSettings& settings, ModuleBinding& module,
                    const Mailbox& mailbox);
