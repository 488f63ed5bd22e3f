#include "smtp_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "host_texts.h"
#include "hostbase.h"
#include "net.h"
#include "smtp_input.h"
#include "spool.h"
#include "transport.h"
#include "watchdog.h"

namespace {

// RFC 5321 limits a command line to 512 octets and a text line to 1000;
// both are taken with some room to spare.
constexpr std::size_t kMaxCommandLine = 2048;
constexpr std::size_t kMaxDataLine = 64 * 1024;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "FROM:<a@b> SIZE=10" with prefix "FROM:" -> "a@b", parameters "SIZE=10".
// False when malformed.
[[nodiscard]] bool PathArgument(const std::string& argument, const char* prefix, std::string& path,
                                std::string& parameters) {
    std::string head(prefix);
    if (Upper(argument.substr(0, head.size())) != head) return false;
    std::string rest = Trim(argument.substr(head.size()));
    if (rest.empty() || rest[0] != '<') return false;
    std::size_t close = rest.find('>');
    if (close == std::string::npos) return false;
    path = rest.substr(1, close - 1);
    parameters = Trim(rest.substr(close + 1));
    return path.find_first_of("<> ") == std::string::npos;
}

class SmtpSession {
  public:
    SmtpSession(SOCKET socket, const SessionSettings& settings, ModuleBinding& module,
                const Mailbox& mailbox, Watchdog* watchdog,
                std::chrono::milliseconds receive_timeout)
        : settings_(settings),
          module_(module),
          mailbox_(mailbox),
          watchdog_(watchdog),
          socket_(socket),
          session_end_(Transport::Clock::now() + settings.session_limit),
          transport_(socket, module.exports(), &module.gate()) {
        transport_.SetLimits(settings_.timeout, session_end_, receive_timeout);
    }

    void Run() {
        try {
            Converse();
        } catch (const std::bad_alloc&) {
            WriteLog(-1, host_texts::kNoMemoryInSession);
            (void)transport_.SendAll(host_texts::kOutOfMemoryReply,
                                     sizeof host_texts::kOutOfMemoryReply - 1);
        }
    }

  private:
    void Converse() {
        if (settings_.implicit_tls && !StartImplicitTls()) return;
        if (!Reply(WithHost(host_texts::kGreeting))) return;
        while (!quit_) {
            std::string line;
            Transport::Read read =
                transport_.ReadLine(line, kMaxCommandLine, Transport::Wait::kWholeLine);
            if (read == Transport::Read::kClosed) return;
            if (read == Transport::Read::kTimedOut) return TimedOut();
            if (read == Transport::Read::kReloading) return EndForReload();
            if (read == Transport::Read::kLine && ReloadEnds(line)) return EndForReload();
            bool sent =
                read == Transport::Read::kTooLong ? Reply(host_texts::kLineTooLong) : Command(line);
            if (!sent) return;
        }
    }

    void TimedOut() { (void)Reply(WithHost(host_texts::kTimeoutReply)); }

    // A pending reload ends a TLS session at its next command; QUIT is
    // answered as usual, since the client is leaving anyway.
    bool ReloadEnds(const std::string& line) const {
        if (!transport_.tls() || module_.gate().Asks() == TlsGate::Ask::kNothing) return false;
        return Upper(line.substr(0, line.find(' '))) != "QUIT";
    }

    void EndForReload() {
        char reply[320];
        int length = std::snprintf(reply, sizeof reply, host_texts::kReloadingReply,
                                   settings_.host_name.c_str());
        if (length > 0 && static_cast<std::size_t>(length) < sizeof reply) (void)Reply(reply);
    }

    bool StartImplicitTls() {
        // Waits for a reload in progress, so that the newcomer is served by
        // the module loaded afresh.
        if (transport_.EnterGate(true) != TlsGate::Entry::kEntered || !module_.IsServerActive()) {
            WriteLog(-1, host_texts::kImplicitRefused);
            return false;
        }
        return Handshake();
    }

    // SSLaccept under the host's deadlines: each of the module's reads waits
    // at most what is left, and the watchdog ends a trickled handshake.
    bool Handshake() {
        auto deadline = std::min(Transport::Clock::now() + settings_.timeout, session_end_);
        Watchdog::Armed armed(watchdog_, socket_, deadline);
        transport_.BoundReceives(deadline);
        return transport_.StartTlsServer();
    }

    bool Reply(const std::string& text) { return transport_.SendAll(text + "\r\n"); }
    // A reply whose format names this host once ("%s").
    std::string WithHost(const char* format) const {
        std::string text(format);
        return text.replace(text.find("%s"), 2, settings_.host_name);
    }

    bool Command(const std::string& line) {
        if (smtp_input::HasForbiddenCharacter(line)) return Reply(host_texts::kForbiddenInCommand);
        std::size_t blank = line.find(' ');
        std::string verb = Upper(line.substr(0, blank));
        std::string argument = blank == std::string::npos ? "" : Trim(line.substr(blank + 1));
        if (verb == "EHLO" || verb == "HELO") return Hello(verb == "EHLO", argument);
        if (verb == "STARTTLS") return StartTls(argument);
        if (verb == "MAIL") return Mail(argument);
        if (verb == "RCPT") return Recipient(argument);
        if (verb == "DATA") return Data(argument);
        if (verb == "RSET") return ResetTransaction(), Reply(host_texts::kOk);
        if (verb == "NOOP") return Reply(host_texts::kOk);
        if (verb == "QUIT") return quit_ = true, Reply(WithHost(host_texts::kClosing));
        return Reply(host_texts::kNotRecognized);
    }

    // Still offered while a reload is pending: the request is then refused
    // for now, which tells the client to come back, where leaving STARTTLS
    // out would tell it that this server has no TLS.
    bool TlsOffered() const {
        if (settings_.implicit_tls || transport_.tls()) return false;
        return module_.gate().Asks() != TlsGate::Ask::kNothing || module_.IsServerActive();
    }

    bool Hello(bool extended, const std::string& argument) {
        if (argument.empty())
            return Reply(extended ? host_texts::kEhloSyntax : host_texts::kHeloSyntax);
        ResetTransaction();
        envelope_.helo = argument;
        envelope_.extended = extended;
        greeted_ = true;
        std::string first = WithHost(host_texts::kGreets) + argument;
        if (!extended) return Reply(host_texts::kLastLine + first);
        // One send for the whole multi-line reply.
        std::string reply = host_texts::kNextLine + first + "\r\n" + host_texts::kNextLine +
                            host_texts::kSizeKeyword + std::to_string(settings_.max_message_bytes) +
                            "\r\n";
        if (TlsOffered())
            reply += host_texts::kNextLine + std::string(host_texts::kStartTlsKeyword) + "\r\n";
        return Reply(reply + host_texts::kLastLine + host_texts::k8BitMimeKeyword);
    }

    bool StartTls(const std::string& argument) {
        if (!argument.empty()) return Reply(host_texts::kStartTlsSyntax);
        if (transport_.tls() || settings_.implicit_tls) return Reply(host_texts::kTlsActive);
        // Held from before the 220, so that no reload can begin between the
        // yes and the handshake; during a reload, no yes at all.
        switch (transport_.EnterGate(false)) {
            case TlsGate::Entry::kReloading:
                return Reply(host_texts::kTlsNotAvailableForNow);
            case TlsGate::Entry::kUnavailable:
                return Reply(host_texts::kTlsNotAvailable);
            case TlsGate::Entry::kEntered:
                break;
        }
        if (!module_.IsServerActive()) {
            transport_.LeaveGate();
            return Reply(host_texts::kTlsNotAvailable);
        }
        if (!Reply(host_texts::kReadyForTls)) return false;
        // A client must wait for the 220 before its handshake; whatever it
        // sent along with STARTTLS is dropped by the transport, unanswered.
        if (!Handshake()) return false;
        // The conversation starts afresh under TLS (RFC 3207 section 4.2).
        greeted_ = false;
        ResetTransaction();
        envelope_ = Envelope{};
        return true;
    }

    bool Mail(const std::string& argument) {
        if (!greeted_) return Reply(host_texts::kHelloFirst);
        if (in_transaction_) return Reply(host_texts::kSenderGiven);
        std::string sender;
        std::string parameters;
        if (!PathArgument(argument, "FROM:", sender, parameters))
            return Reply(host_texts::kMailSyntax);
        switch (smtp_input::CheckDeclaredSize(parameters, settings_.max_message_bytes)) {
            case smtp_input::DeclaredSize::kMalformed:
                return Reply(host_texts::kSizeSyntax);
            case smtp_input::DeclaredSize::kOver:
                return Reply(host_texts::kSizeOverLimit);
            case smtp_input::DeclaredSize::kNone:
            case smtp_input::DeclaredSize::kWithin:
                break;
        }
        envelope_.sender = sender;
        in_transaction_ = true;
        return Reply(host_texts::kOk);
    }

    bool Recipient(const std::string& argument) {
        if (!in_transaction_) return Reply(host_texts::kMailFirst);
        std::string recipient;
        std::string parameters;
        if (!PathArgument(argument, "TO:", recipient, parameters) || recipient.empty())
            return Reply(host_texts::kRcptSyntax);
        if (envelope_.recipients.size() >= settings_.max_recipients)
            return Reply(host_texts::kTooManyRecipients);
        envelope_.recipients.push_back(recipient);
        return Reply(host_texts::kOk);
    }

    bool Data(const std::string& argument) {
        if (!argument.empty()) return Reply(host_texts::kDataSyntax);
        if (envelope_.recipients.empty()) return Reply(host_texts::kRcptFirst);
        if (!Reply(host_texts::kStartData)) return false;
        // The body goes to the spool as it comes; the data is read to its
        // end whatever happens, so that no part of it is taken as commands.
        Spool spool(mailbox_.directory(), settings_.body_memory);
        smtp_input::DataReader data;
        bool too_big = false;
        for (;;) {
            // Into the transport's buffer, valid until the next read.
            std::string_view line;
            Transport::Read read = transport_.ReadLine(line, kMaxDataLine);
            if (read == Transport::Read::kClosed) return false;
            if (read == Transport::Read::kTimedOut) return TimedOut(), false;
            if (read == Transport::Read::kReloading) return EndForReload(), false;
            if (read == Transport::Read::kTooLong) too_big = true;
            bool crlf = transport_.last_line_crlf();
            if (data.Take(line, crlf) == smtp_input::DataReader::Step::kEnd) break;
            if (spool.size() + line.size() + 1 > settings_.max_message_bytes) too_big = true;
            if (!too_big && !data.forbidden()) spool.AddLine(line);
        }
        Envelope envelope = envelope_;
        envelope.tls = transport_.tls();
        envelope.receiver = settings_.host_name;
        ResetTransaction();
        if (data.forbidden()) return Reply(host_texts::kForbiddenInData);
        if (too_big) return Reply(host_texts::kMessageTooBig);
        if (!mailbox_.Deliver(envelope, spool)) return Reply(host_texts::kNotStored);
        return Reply(host_texts::kStored);
    }

    void ResetTransaction() {
        in_transaction_ = false;
        envelope_.sender.clear();
        envelope_.recipients.clear();
    }

    const SessionSettings& settings_;
    ModuleBinding& module_;
    const Mailbox& mailbox_;
    Watchdog* watchdog_;
    SOCKET socket_;
    Transport::Clock::time_point session_end_;
    Transport transport_;
    Envelope envelope_;
    bool greeted_ = false;
    bool in_transaction_ = false;
    bool quit_ = false;
};

}  // namespace

void RunSmtpSession(SOCKET socket, const SessionSettings& settings, ModuleBinding& module,
                    const Mailbox& mailbox, Watchdog* watchdog,
                    std::chrono::milliseconds receive_timeout) {
    SmtpSession(socket, settings, module, mailbox, watchdog, receive_timeout).Run();
}
