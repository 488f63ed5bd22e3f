// How much memory the message bodies of all connections may hold at once.
// A body within it is written once, straight into the mailbox; a body that
// finds it spent goes to a spool file instead, so that many large messages
// at once cannot take the host's memory.
#pragma once

#include <atomic>
#include <cstddef>

class BodyMemory {
  public:
    explicit BodyMemory(std::size_t limit) : left_(limit) {}
    BodyMemory(const BodyMemory&) = delete;
    BodyMemory& operator=(const BodyMemory&) = delete;

    // Takes bytes from what is left; false (nothing taken) when less is left.
    [[nodiscard]] bool Take(std::size_t bytes);
    // Gives back bytes taken before.
    void Give(std::size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

    std::size_t left() const { return left_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::size_t> left_;
};
