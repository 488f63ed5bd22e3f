/*
 * Hands out memory against a byte budget: TakeBlock lowers left_ before it looks for a block, and
 * GiveBlock raises it again by the size it is told, which must be the size taken. Only blocks of
 * exactly kBlock bytes pass through kept_.
 */
#include "body_memory.h"

std::unique_ptr<char[]> BodyMemory::TakeBlock(std::size_t size) {
    std::size_t left = left_.load(std::memory_order_relaxed);
    do {
        if (left < size) return nullptr;
    } while (!left_.compare_exchange_weak(left, left - size, std::memory_order_relaxed));
    if (size == kBlock) {
        std::lock_guard<std::mutex> hold(kept_lock_);
        if (!kept_.empty()) {
            std::unique_ptr<char[]> block = std::move(kept_.back());
            kept_.pop_back();
            return block;
        }
    }
    // Not cleared: a body writes every byte before it reads one.
    return std::unique_ptr<char[]>(new char[size]);
}

void BodyMemory::GiveBlock(std::unique_ptr<char[]> block, std::size_t size) {
    if (size == kBlock) {
        std::lock_guard<std::mutex> hold(kept_lock_);
        // With keep_ at 2.5 MB, two blocks are kept and a third, which would make 3 MB, is freed
        // below.
        if ((kept_.size() + 1) * kBlock <= keep_) kept_.push_back(std::move(block));
    }
    block.reset();
    left_.fetch_add(size, std::memory_order_relaxed);
}
