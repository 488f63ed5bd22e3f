// sample_host send: one message to another SMTP server through SSLconnect.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "host_setup.h"
#include "host_texts.h"
#include "net.h"
#include "send_action.h"
#include "send_client.h"

namespace {

constexpr char kDefaultMessage[] =
    "Subject: Test message from the sample host\n"
    "\n"
    "This message was delivered over TLS by the sample host.\n";

[[nodiscard]] bool ReadMessage(const std::string& file, std::string& message) {
    // An empty name selects the built-in text, so a send needs no message file.
    if (file.empty()) {
        message = kDefaultMessage;
        return true;
    }
    // Binary mode leaves CR LF as it stands; DataForm settles the line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    message.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int Send(const Options& options) {
    Delivery delivery;
    // Read first, so that an unreadable file ends the run before the module is bound or a
    // connection made.
    if (!ReadMessage(options.message_file, delivery.message)) {
        std::fprintf(stderr, "%s%s\n", host_texts::kCannotRead, options.message_file.c_str());
        return 1;
    }
    std::string directory = SettleHostDirectory(options);
    ModuleBinding module;
    if (!BindModule(options, directory, module)) return 1;
    delivery.server_host = options.server_host;
    delivery.server_port = options.server_port;
    delivery.implicit_tls = options.implicit_tls;
    // The host's own name is what the server gets in EHLO.
    delivery.client_name = options.host_name;
    delivery.sender = options.sender;
    delivery.recipients = options.recipients;
    std::string error;
    bool delivered = DeliverMessage(delivery, module.exports(), error);
    // DeliverMessage has destroyed its transport by now, so the exports are no longer in use.
    // Unloading comes before the result is looked at, so a failed delivery passes through it too.
    module.Unload();
    net::Cleanup();
    if (!delivered) {
        std::fprintf(stderr, "%s%s\n", host_texts::kNotDelivered, error.c_str());
        return 1;
    }
    std::printf(host_texts::kDelivered, options.server_host.c_str(), options.server_port);
    std::printf("\n");
    return 0;
}
