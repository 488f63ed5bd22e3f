// A real TLS handshake against a loaded module copy: its SSLaccept on one
// end of a loopback pair, an OpenSSL client on the other.
#pragma once

#include <string>

#include "test_support.h"

namespace startup_testing {

// The subject common name of the certificate the module served, or "" when
// the handshake failed. The client asks for security level 1 and verifies
// nothing: it only observes what the shared TLS context holds.
std::string ServedCommonName(const testing_support::ModuleCopy& module);

}  // namespace startup_testing
