// A real TLS handshake against a loaded module copy: its SSLaccept on one
// end of a loopback pair, an OpenSSL client on the other.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.h"

namespace startup_testing {

// What a client saw of the server's certificates.
struct Served {
    std::string common_name;  // of the server's certificate; "" when the handshake failed
    int certificates = 0;     // how many the server sent, its own included
    bool verified = false;    // the chain verifies against the trusted root alone
};

// A handshake with a client that asks for security level 1 and, given a
// trusted root, checks the chain against it (and nothing else) without
// refusing the handshake when it does not verify.
Served ServedTo(const testing_support::ModuleCopy& module,
                const std::filesystem::path& trusted_root = {});

// The subject common name of the certificate the module served, or "" when
// the handshake failed. The client verifies nothing: it only observes what
// the shared TLS context holds.
std::string ServedCommonName(const testing_support::ModuleCopy& module);

}  // namespace startup_testing
