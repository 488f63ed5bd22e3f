// A message's body on its way into the mailbox: written to an anonymous
// temporary file line by line as it arrives, so that memory does not grow
// with the message and a message is appended only once it is complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class Spool {
  public:
    // An anonymous file in the directory (ending in its separator).
    explicit Spool(const std::string& directory);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Adds one line of the body (dot-unstuffed, without its line end),
    // mbox-quoted: a line starting "From " would start a new message for
    // an mbox reader, so it gets a '>' in front.
    void AddLine(const std::string& line);

    // The bytes the body takes in the mailbox so far.
    std::size_t size() const { return size_; }

    // False once the file could not be made or written.
    bool ok() const { return file_ != nullptr && !failed_; }

    // Copies the whole body to the stream. False on a read or write error.
    [[nodiscard]] bool CopyTo(std::FILE* into);

  private:
    void WritePending();

    std::FILE* file_;
    // Lines not yet written: they go to the file in large writes, since a
    // stream call per line would take the stream's lock for every line.
    std::string pending_;
    std::size_t size_ = 0;
    bool failed_ = false;
};
