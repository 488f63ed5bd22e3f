// The host's mailbox: one mbox file in its directory to which every
// accepted message is appended whole.
#pragma once

#include <string>
#include <vector>

struct Envelope {
    std::string helo;  // the name the client gave in HELO or EHLO
    std::string sender;
    std::vector<std::string> recipients;
    bool tls = false;
    bool extended = false;  // EHLO rather than HELO
};

inline constexpr char kMailboxFile[] = "mailbox.mbox";

class Mailbox {
  public:
    explicit Mailbox(std::string path) : path_(std::move(path)) {}

    // Appends the message (its lines as received, already dot-unstuffed,
    // separated by LF) under an mbox "From " line and a Received header.
    // Each message is written with one call under a lock, so messages from
    // many connections (and processes) never interleave. False when it
    // could not be written.
    [[nodiscard]] bool Append(const Envelope& envelope, const std::string& message) const;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The whole mbox entry for a message, as Append writes it.
std::string MboxEntry(const Envelope& envelope, const std::string& message);
