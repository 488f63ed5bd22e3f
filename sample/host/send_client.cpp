/*
 * Carries one message to an SMTP server, one step at a time. DeliverMessage opens and closes the
 * socket; Converse takes the steps in protocol order through a Conversation, whose Say and Expect
 * compare the reply with the one code a step accepts. A mismatch before the message is accepted
 * ends the exchange, and Fail leaves the reason in the caller's error string. Sender, recipients
 * and message go out only once TLS is up.
 */
#include "send_client.h"

#include <cstdlib>

#include "net.h"
#include "transport.h"

namespace {

constexpr int kReplySeconds = 60;
constexpr std::size_t kMaxReplyLine = 4096;
constexpr int kMaxReplyLines = 100;

struct Reply {
    int code = 0;
    std::string text;  // every line, LF separated
};

class Conversation {
  public:
    Conversation(SOCKET socket, const ModuleExports& module, std::string& error)
        : transport_(socket, module), error_(error) {}

    Transport& transport() { return transport_; }

    // Reads one reply and checks its code. A multi-line reply continues
    // while lines have a '-' after the code.
    [[nodiscard]] bool Expect(int code, Reply* reply = nullptr) {
        Reply got;
        for (int count = 0; count < kMaxReplyLines; ++count) {
            std::string line;
            if (transport_.ReadLine(line, kMaxReplyLine) != Transport::Read::kLine ||
                line.size() < 3)
                return Fail("connection closed while waiting for a reply");
            got.code = std::atoi(line.substr(0, 3).c_str());
            got.text += line + "\n";
            // "250-SIZE" goes on, while "250 OK" or a bare "250" ends the reply. Each line
            // overwrites got.code, so the last line's code is the one checked.
            if (line.size() == 3 || line[3] != '-') break;
        }
        if (reply) *reply = got;
        if (got.code != code) return Fail("unexpected reply: " + got.text);
        return true;
    }

    [[nodiscard]] bool Say(const std::string& command, int code, Reply* reply = nullptr) {
        if (!transport_.SendAll(command + "\r\n"))
            return Fail("connection lost sending " + command);
        return Expect(code, reply);
    }

    [[nodiscard]] bool Fail(const std::string& reason) {
        error_ = reason;
        return false;
    }

  private:
    Transport transport_;
    // The caller's string, which must outlive this object.
    std::string& error_;
};

bool OffersStartTls(const Reply& ehlo) {
    std::size_t at = 0;
    while ((at = ehlo.text.find("STARTTLS", at)) != std::string::npos) {
        // In "250-STARTTLS" the keyword is found at 4, after the code and its separator. Checking
        // both ends keeps a longer word such as "XSTARTTLS" from counting.
        bool starts_word = at >= 4 && (ehlo.text[at - 1] == '-' || ehlo.text[at - 1] == ' ');
        bool ends_word =
            at + 8 >= ehlo.text.size() || ehlo.text[at + 8] == '\n' || ehlo.text[at + 8] == ' ';
        if (starts_word && ends_word) return true;
        at += 8;
    }
    return false;
}

bool Converse(Conversation& talk, const Delivery& delivery) {
    // With implicit TLS even the server's 220 greeting arrives encrypted, so the handshake must
    // come before the first read.
    if (delivery.implicit_tls && !talk.transport().StartTlsClient())
        return talk.Fail("TLS handshake failed");
    if (!talk.Expect(220)) return false;
    std::string ehlo = "EHLO " + delivery.client_name;
    Reply capabilities;
    if (!talk.Say(ehlo, 250, &capabilities)) return false;
    if (!delivery.implicit_tls) {
        if (!OffersStartTls(capabilities)) {
            // Nothing of the message goes out in plain text.
            (void)talk.Say("QUIT", 221);
            return talk.Fail("server offers no STARTTLS");
        }
        if (!talk.Say("STARTTLS", 220)) return false;
        if (!talk.transport().StartTlsClient()) return talk.Fail("TLS handshake failed");
        // The SMTP session starts over under TLS, so the server has to be greeted again before
        // MAIL.
        if (!talk.Say(ehlo, 250)) return false;
    }
    if (!talk.Say("MAIL FROM:<" + delivery.sender + ">", 250)) return false;
    // One refused recipient stops the delivery before DATA, so none of the others gets the
    // message.
    for (const auto& recipient : delivery.recipients)
        if (!talk.Say("RCPT TO:<" + recipient + ">", 250)) return false;
    if (!talk.Say("DATA", 354)) return false;
    if (!talk.transport().SendAll(DataForm(delivery.message)))
        return talk.Fail("connection lost sending the message");
    if (!talk.Expect(250)) return false;
    // The message is delivered; the answer to QUIT changes nothing.
    (void)talk.Say("QUIT", 221);
    return true;
}

}  // namespace

// "Hi\n.x" becomes "Hi\r\n..x\r\n.\r\n": the added dot keeps a text line from being taken for the
// end of data. An empty message gives just the lone dot line.
std::string DataForm(const std::string& message) {
    std::string data;
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        std::size_t next = end == std::string::npos ? message.size() : end + 1;
        // A last line without LF runs to the end of the message; otherwise the LF is left out
        // here.
        std::string line = message.substr(start, (end == std::string::npos ? next : end) - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '.') data += '.';
        data += line + "\r\n";
        start = next;
    }
    return data + ".\r\n";
}

bool DeliverMessage(const Delivery& delivery, const ModuleExports& module, std::string& error) {
    SOCKET socket = net::ConnectTo(delivery.server_host, delivery.server_port, error);
    if (socket == net::kNoSocket) {
        error = "cannot connect to " + delivery.server_host + ":" +
                std::to_string(delivery.server_port) + ": " + error;
        return false;
    }
    net::SetTimeouts(socket, kReplySeconds);
    bool delivered = false;
    {
        // The inner block destroys the transport while its socket is still open.
        Conversation talk(socket, module, error);
        delivered = Converse(talk, delivery);
    }
    net::Close(socket);
    return delivered;
}
