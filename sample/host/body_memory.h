// How much memory the message bodies of all connections may hold at once.
// A body within it is written once, straight into the mailbox; a body that
// finds it spent goes to a spool file instead, so that many large messages
// at once cannot take the host's memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class BodyMemory {
  public:
    // The size of the blocks kept for reuse.
    static constexpr std::size_t kBlock = 1024 * 1024;

    // limit: what all bodies may hold; keep: how much of what they give
    // back is kept for the next bodies instead of going back to the system.
    explicit BodyMemory(std::size_t limit, std::size_t keep = 0) : left_(limit), keep_(keep) {}
    BodyMemory(const BodyMemory&) = delete;
    BodyMemory& operator=(const BodyMemory&) = delete;

    // A block of size bytes taken from what is left; null (nothing taken)
    // when less is left.
    [[nodiscard]] std::unique_ptr<char[]> TakeBlock(std::size_t size);
    // Gives back a block taken before.
    void GiveBlock(std::unique_ptr<char[]> block, std::size_t size);

    std::size_t left() const { return left_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::size_t> left_;
    std::size_t keep_;
    // Blocks of kBlock bytes given back: a large body would otherwise have
    // the system find and clear fresh pages for every one of its bytes.
    std::mutex kept_lock_;
    std::vector<std::unique_ptr<char[]>> kept_;
};
