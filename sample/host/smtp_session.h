// One SMTP conversation with a client, on the plain port (STARTTLS offered
// while the SSL interface is started) or on the implicit-TLS port.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "mailbox.h"
#include "module_binding.h"

class BodyMemory;
class Watchdog;

struct SessionSettings {
    std::string host_name = "localhost";
    bool implicit_tls = false;
    std::size_t max_message_bytes = 10 * 1024 * 1024;
    std::size_t max_recipients = 100;
    // How long the host waits for a command, for the next piece of message
    // data, or for a TLS handshake; RFC 5321 4.5.3.2.7 asks for at least 5
    // minutes while waiting for a command.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
    // How long a whole conversation may last.
    std::chrono::milliseconds session_limit = std::chrono::hours(1);
    // What message bodies of all sessions may hold in memory (null: every
    // body goes to a spool file).
    BodyMemory* body_memory = nullptr;
};

// Runs the whole conversation on the connected socket and returns when it
// ends; the caller closes the socket. The watchdog (may be null) bounds the
// TLS handshakes. receive_timeout: what the caller set the socket's
// receive timeout to (zero: not known), so that it is not set again.
void RunSmtpSession(SOCKET socket, const SessionSettings& settings, ModuleBinding& module,
                    const Mailbox& mailbox, Watchdog* watchdog,
                    std::chrono::milliseconds receive_timeout = std::chrono::milliseconds(0));
