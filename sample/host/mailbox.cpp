#include "mailbox.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "files.h"
#include "os.h"
#include "spool.h"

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

std::string JoinRecipients(const std::vector<std::string>& recipients) {
    std::string all;
    for (const auto& each : recipients) all += (all.empty() ? "" : ", ") + each;
    return all;
}

// The pending file holds the length as decimal digits and a line end; a
// file torn by a crash while it was written was never followed by an
// append, so anything else means there is nothing to cut.
[[nodiscard]] bool ReadPendingLength(const std::string& path, long long& length) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char text[32] = {};
    std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    if (got < 2 || text[got - 1] != '\n') return false;
    text[got - 1] = '\0';
    char* end = nullptr;
    errno = 0;
    length = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && length >= 0 && text[0] >= '0' && text[0] <= '9';
}

[[nodiscard]] bool WritePendingLength(const std::string& path, const std::string& directory,
                                      long long length) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::string text = std::to_string(length) + "\n";
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = files::Sync(file) && written;
    written = std::fclose(file) == 0 && written;
    return written && files::SyncDirectory(directory);
}

}  // namespace

std::string MboxHeader(const Envelope& envelope) {
    std::string sender = envelope.sender.empty() ? "MAILER-DAEMON" : envelope.sender;
    // RFC 3848 names: ESMTPS / SMTPS mark a message that came under TLS.
    std::string with = envelope.extended ? "ESMTP" : "SMTP";
    if (envelope.tls) with += "S";
    return "From " + sender + " " + UtcNow("%a %b %e %H:%M:%S %Y") + "\n" + "Return-Path: <" +
           envelope.sender + ">\n" + "X-Envelope-To: " + JoinRecipients(envelope.recipients) +
           "\n" + "Received: from " + envelope.helo + " by " + envelope.receiver + " with " + with +
           "; " + UtcNow("%a, %d %b %Y %H:%M:%S +0000") + "\n";
}

bool Mailbox::CutBackUnfinished() const {
    std::FILE* pending = std::fopen(pending_path_.c_str(), "rb");
    if (pending == nullptr) return false;
    std::fclose(pending);
    std::FILE* file = files::OpenPrivateForAppend(path_);
    if (file == nullptr) return false;
    bool cut = false;
    {
        // Read under the lock: another host on this mailbox may be in the
        // middle of an append; once the lock is ours that append is over,
        // so a pending file still there was left by a crash.
        os::FileLock lock(file);
        long long length = 0;
        if (ReadPendingLength(pending_path_, length)) {
            long long now = files::Length(file);
            cut = now > length && files::Truncate(file, length);
        }
        std::remove(pending_path_.c_str());
        (void)files::SyncDirectory(directory_);
    }
    std::fclose(file);
    return cut;
}

bool Mailbox::Recover() const {
    std::lock_guard<std::mutex> hold(mailbox_lock);
    bool cut = CutBackUnfinished();
    files::MakePrivate(path_);
    return cut;
}

bool Mailbox::Deliver(const Envelope& envelope, Spool& body) const {
    if (!body.ok()) return false;
    std::string header = MboxHeader(envelope);
    std::lock_guard<std::mutex> hold(mailbox_lock);
    std::FILE* file = files::OpenPrivateForAppend(path_);
    if (file == nullptr) return false;
    // Unbuffered: after a failed write no buffered rest may reach the file
    // behind the cut back.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool delivered = false;
    {
        os::FileLock lock(file);
        long long before = files::Length(file);
        if (before >= 0 && WritePendingLength(pending_path_, directory_, before)) {
            // The blank line ends the entry, as mbox readers expect.
            delivered = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                        body.WriteTo(file) && std::fputc('\n', file) != EOF && files::Sync(file);
            if (!delivered && !files::Truncate(file, before)) {
                // The pending file stays, and the next start-up cuts back.
                std::fclose(file);
                return false;
            }
            // Only once the pending file is gone for good does the message
            // count as delivered: a crash before would cut it back.
            bool settled =
                std::remove(pending_path_.c_str()) == 0 && files::SyncDirectory(directory_);
            delivered = delivered && settled;
        }
    }
    return std::fclose(file) == 0 && delivered;
}
