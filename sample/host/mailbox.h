// The host's mailbox: one mbox file in its directory to which every
// accepted message is appended whole, or not at all.
#pragma once

#include <string>
#include <vector>

class Spool;

struct Envelope {
    std::string helo;      // the name the client gave in HELO or EHLO
    std::string receiver;  // the host's own name, as its greeting gives it
    std::string sender;
    std::vector<std::string> recipients;
    bool tls = false;
    bool extended = false;  // EHLO rather than HELO
};

inline constexpr char kMailboxFile[] = "mailbox.mbox";
// Beside the mailbox while a message is being appended: the length the
// mailbox had before, to cut it back to when the append did not finish.
inline constexpr char kMailboxPendingFile[] = "mailbox.mbox.pending";

class Mailbox {
  public:
    // directory ends in its separator.
    explicit Mailbox(std::string directory)
        : directory_(std::move(directory)),
          path_(directory_ + kMailboxFile),
          pending_path_(directory_ + kMailboxPendingFile) {}

    // At start-up: cuts back a message that a crash left half appended, and
    // makes the mailbox private. True when something had to be cut.
    bool Recover() const;

    // Appends the spooled body under an mbox "From " line and the envelope's
    // headers, under a lock, so that messages from many connections (and
    // processes) never interleave. True only once the whole message is
    // durable on the disk; on any failure the mailbox is left as it was.
    [[nodiscard]] bool Deliver(const Envelope& envelope, Spool& body) const;

    const std::string& directory() const { return directory_; }
    const std::string& path() const { return path_; }

  private:
    [[nodiscard]] bool CutBackUnfinished() const;

    std::string directory_;
    std::string path_;
    std::string pending_path_;
};

// The lines above a message's body in the mailbox.
std::string MboxHeader(const Envelope& envelope);
