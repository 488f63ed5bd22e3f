// The hostctl side of the control channel.
#pragma once

#include <string>

namespace control_channel {

// Sends one request line to the host listening at the address and returns
// its answer line; empty when no host answers (none running, or it went
// away). Waits a few seconds at most for a host that does not answer.
std::string AskHost(const std::string& address, const std::string& request);

}  // namespace control_channel
