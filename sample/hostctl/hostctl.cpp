// The sample hostctl: asks the running sample host about its servers over
// the control channel of its directory. No host running: not active, and a
// start request goes nowhere.
#include "hostctl.h"

#include <string>

#include "control_channel.h"
#include "control_client.h"

namespace {

int Ask(const char* verb, const char* server_name) {
    if (server_name == nullptr || *server_name == '\0') return 0;
    std::string address = control_channel::AddressFor(control_channel::DefaultHostDirectory());
    std::string answer = control_channel::AskHost(address, std::string(verb) + " " + server_name);
    return answer == control_channel::kAnswerYes ? 1 : 0;
}

}  // namespace

HOSTCTL_API int WINAPI QPiIsServerActive(const char* server_name) {
    return Ask(control_channel::kAskActive, server_name);
}

HOSTCTL_API int WINAPI QPiStartServer(const char* server_name) {
    return Ask(control_channel::kAskStart, server_name);
}
