// A message's body on its way into the mailbox, kept until the message is
// complete so that only a whole message is appended. It is held in memory
// while the host's body memory gives room and the body stays within a
// bound, so that it is written once, straight into the mailbox; beyond
// that it goes on in an anonymous temporary file, so that memory does not
// grow with the message.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BodyMemory;

class Spool {
  public:
    // The most of one body held in memory.
    static constexpr std::size_t kMaxInMemory = 16 * 1024 * 1024;

    // memory: what all bodies may hold (null: every body goes to a file);
    // directory: where the file is made, ending in its separator.
    Spool(const std::string& directory, BodyMemory* memory,
          std::size_t max_in_memory = kMaxInMemory);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Adds one line of the body (dot-unstuffed, without its line end),
    // mbox-quoted: a line starting "From " would start a new message for
    // an mbox reader, so it gets a '>' in front.
    void AddLine(std::string_view line);

    // The bytes the body takes in the mailbox so far.
    std::size_t size() const { return size_; }

    // False once the file could not be made or written.
    bool ok() const { return !failed_; }
    // Whether the whole body is still in memory.
    bool in_memory() const { return file_ == nullptr; }

    // Writes the whole body to the end of the stream. False on a read or
    // write error.
    [[nodiscard]] bool WriteTo(std::FILE* into);

  private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
        std::size_t used;
    };

    [[nodiscard]] bool Hold(std::size_t more);
    void Spill();
    void GiveBack();
    void Append(std::string_view text);
    void WritePending();
    [[nodiscard]] bool CopyFileTo(std::FILE* into);

    std::string directory_;
    BodyMemory* memory_;
    std::size_t max_in_memory_;
    // The body while in memory, and what memory_ gave for it.
    std::vector<Block> blocks_;
    std::size_t held_ = 0;
    std::size_t filling_ = 0;  // the block the next bytes go to
    std::FILE* file_ = nullptr;
    // Lines not yet written to the file: they go in large writes, since a
    // stream call per line would take the stream's lock for every line.
    std::string pending_;
    std::size_t size_ = 0;
    bool failed_ = false;
};
