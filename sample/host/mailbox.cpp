#include "mailbox.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "os.h"

namespace {

std::mutex mailbox_lock;

std::string UtcNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    os::UtcTime(now, utc);
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// mboxo: a body line starting with "From " would start a new message.
std::string QuotedBody(const std::string& message) {
    std::string body;
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        std::size_t next = end == std::string::npos ? message.size() : end + 1;
        if (message.compare(start, 5, "From ") == 0) body += '>';
        body.append(message, start, next - start);
        start = next;
    }
    if (!body.empty() && body.back() != '\n') body += '\n';
    return body;
}

std::string JoinRecipients(const std::vector<std::string>& recipients) {
    std::string all;
    for (const auto& each : recipients) all += (all.empty() ? "" : ", ") + each;
    return all;
}

}  // namespace

std::string MboxEntry(const Envelope& envelope, const std::string& message) {
    std::string sender = envelope.sender.empty() ? "MAILER-DAEMON" : envelope.sender;
    // RFC 3848 names: ESMTPS / SMTPS mark a message that came under TLS.
    std::string with = envelope.extended ? "ESMTP" : "SMTP";
    if (envelope.tls) with += "S";
    return "From " + sender + " " + UtcNow("%a %b %e %H:%M:%S %Y") + "\n" + "Return-Path: <" +
           envelope.sender + ">\n" + "X-Envelope-To: " + JoinRecipients(envelope.recipients) +
           "\n" + "Received: from " + envelope.helo + " by sample-host with " + with + "; " +
           UtcNow("%a, %d %b %Y %H:%M:%S +0000") + "\n" + QuotedBody(message) + "\n";
}

bool Mailbox::Append(const Envelope& envelope, const std::string& message) const {
    std::string entry = MboxEntry(envelope, message);
    std::lock_guard<std::mutex> hold(mailbox_lock);
    std::FILE* file = std::fopen(path_.c_str(), "ab");
    if (file == nullptr) return false;
    bool written = false;
    {
        os::FileLock lock(file);
        written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
        written = std::fflush(file) == 0 && written;
    }
    return std::fclose(file) == 0 && written;
}
